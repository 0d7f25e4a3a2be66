#!/usr/bin/python3
"""Checks the one signature of a document signed with an RSA-PSS method: SignedInfo canonicalised with
lxml, the value verified with the pinned public key. The MGF1 methods name their hash (MGF1 over it, salt
as long as the digest); rsa-pss reads its RSAPSSParams (digest, MGF1 digest, salt length, trailer field),
each absent one taking its published default (SHA-256, SHA-256, the digest's length, 1). Exits 0 when it
verifies; prints the parameters it used.

usage: verify_dsig_pss.py SIGNED.xml PUB.pem"""
import base64
import sys

from lxml import etree
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

DS = "http://www.w3.org/2000/09/xmldsig#"
MORE = "http://www.w3.org/2007/05/xmldsig-more#"
HASHES = {"sha1": hashes.SHA1, "sha224": hashes.SHA224, "sha256": hashes.SHA256, "sha384": hashes.SHA384,
          "sha512": hashes.SHA512}
DIGEST_URIS = {"http://www.w3.org/2000/09/xmldsig#sha1": hashes.SHA1,
               "http://www.w3.org/2001/04/xmldsig-more#sha224": hashes.SHA224,
               "http://www.w3.org/2001/04/xmlenc#sha256": hashes.SHA256,
               "http://www.w3.org/2001/04/xmldsig-more#sha384": hashes.SHA384,
               "http://www.w3.org/2001/04/xmlenc#sha512": hashes.SHA512}


def digest_of(parent, default):
    dm = parent.find("{%s}DigestMethod" % DS)
    return default if dm is None else DIGEST_URIS[dm.get("Algorithm")]


doc = etree.parse(sys.argv[1])
sig = doc.find(".//{%s}Signature" % DS)
si = sig.find("{%s}SignedInfo" % DS)
sm = si.find("{%s}SignatureMethod" % DS)
method = sm.get("Algorithm")
if method == MORE + "rsa-pss":
    params = sm.find("{%s}RSAPSSParams" % MORE)
    h, mgf_h, salt, trailer = hashes.SHA256, hashes.SHA256, None, 1
    if params is not None:
        h = digest_of(params, hashes.SHA256)
        mgf = params.find("{%s}MaskGenerationFunction" % MORE)
        if mgf is not None:
            if mgf.get("Algorithm", MORE + "MGF1") != MORE + "MGF1":
                sys.exit("not MGF1: " + mgf.get("Algorithm"))
            mgf_h = digest_of(mgf, hashes.SHA256)
        if params.findtext("{%s}SaltLength" % MORE) is not None:
            salt = int(params.findtext("{%s}SaltLength" % MORE).strip())
        if params.findtext("{%s}TrailerField" % MORE) is not None:
            trailer = int(params.findtext("{%s}TrailerField" % MORE).strip())
    h, mgf_h = h(), mgf_h()
    if salt is None:
        salt = h.digest_size
    if trailer != 1:
        sys.exit("trailer field %d" % trailer)
elif method.startswith(MORE) and method.endswith("-rsa-MGF1"):
    h = HASHES[method[len(MORE):-len("-rsa-MGF1")]]()
    mgf_h, salt = h, h.digest_size
else:
    sys.exit("not a PSS method: " + method)
data = etree.tostring(si, method="c14n")
value = base64.b64decode(sig.findtext("{%s}SignatureValue" % DS))
key = serialization.load_pem_public_key(open(sys.argv[2], "rb").read())
key.verify(value, data, padding.PSS(mgf=padding.MGF1(mgf_h), salt_length=salt), h)
print(h.name, mgf_h.name, salt)

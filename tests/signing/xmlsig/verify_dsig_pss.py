#!/usr/bin/python3
"""Checks the one signature of a document signed with an RSA-PSS MGF1 method: SignedInfo canonicalised
with lxml, the value verified with the pinned public key (MGF1 over the method's hash, salt as long as the
digest). Exits 0 when it verifies.

usage: verify_dsig_pss.py SIGNED.xml PUB.pem"""
import base64
import sys

from lxml import etree
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

DS = "http://www.w3.org/2000/09/xmldsig#"
HASHES = {"sha1": hashes.SHA1, "sha224": hashes.SHA224, "sha256": hashes.SHA256, "sha384": hashes.SHA384,
          "sha512": hashes.SHA512}

doc = etree.parse(sys.argv[1])
sig = doc.find(".//{%s}Signature" % DS)
si = sig.find("{%s}SignedInfo" % DS)
method = si.find("{%s}SignatureMethod" % DS).get("Algorithm")
prefix = "http://www.w3.org/2007/05/xmldsig-more#"
if not (method.startswith(prefix) and method.endswith("-rsa-MGF1")):
    sys.exit("not an MGF1 method: " + method)
h = HASHES[method[len(prefix):-len("-rsa-MGF1")]]()
data = etree.tostring(si, method="c14n")
value = base64.b64decode(sig.findtext("{%s}SignatureValue" % DS))
key = serialization.load_pem_public_key(open(sys.argv[2], "rb").read())
key.verify(value, data, padding.PSS(mgf=padding.MGF1(h), salt_length=h.digest_size), h)

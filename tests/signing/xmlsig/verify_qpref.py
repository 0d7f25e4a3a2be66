#!/usr/bin/python3
"""Independent check of a signature whose qualifying properties stand outside it, reached through a
QualifyingPropertiesReference in its Object: every reference digest recomputed with lxml's C14N (an
empty URI is the document without the signature, "#id" the element of that Id anywhere in the
document), the signature value with the pinned public key, and the links between the signature, the
reference in its Object, the QualifyingProperties it names (Target) and the SignedProperties that
SignedInfo covers. Prints the first failure and exits 1; exits 0 when everything holds.

usage: verify_qpref.py SIGNED.xml PUB.pem
"""
import base64
import hashlib
import sys

from lxml import etree
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

from verify_xades import DS, ETSI, Failure, b64, c14n, c14n_subset, check, children, names, q, without_last_signature

SP_TYPE = "http://uri.etsi.org/01903#SignedProperties"


def by_id(doc, ident):
    found = doc.xpath("//*[@Id=$i]", i=ident)
    check(len(found) == 1, "%d elements with Id %r" % (len(found), ident))
    return found[0]


def main(argv):
    raw = open(argv[1], "rb").read()
    parser = etree.XMLParser(remove_blank_text=False, no_network=True, huge_tree=True)
    doc = etree.fromstring(raw, parser).getroottree()
    root = doc.getroot()
    sigs = [s for s in root if s.tag == q(DS, "Signature")]
    check(sigs, "no ds:Signature child of the document element")
    sig = sigs[-1]
    sig_id = sig.get("Id") or ""
    check(sig_id, "no signature Id")
    check(names(sig) == ["SignedInfo", "SignatureValue", "KeyInfo", "Object"], "signature children %r" % names(sig))
    si, sv, ki, obj = children(sig)

    # The Object carries only the reference to the qualifying properties held elsewhere.
    check(names(obj) == ["QualifyingPropertiesReference"], "Object children %r" % names(obj))
    qpr = children(obj)[0]
    check(etree.QName(qpr).namespace == ETSI, "QualifyingPropertiesReference namespace")
    uri = qpr.get("URI") or ""
    check(uri.startswith("#"), "QualifyingPropertiesReference URI %r" % uri)
    qp = by_id(doc, uri[1:])
    check(qp.tag == q(ETSI, "QualifyingProperties"), "the reference names %s" % qp.tag)
    check(qp.get("Target") == "#" + sig_id, "Target %r for signature %r" % (qp.get("Target"), sig_id))
    check(sig not in qp.iterancestors() and qp not in sig.iter(), "QualifyingProperties inside the signature")
    sp = qp.find(q(ETSI, "SignedProperties"))
    check(sp is not None and sp.get("Id"), "no SignedProperties with an Id")

    refs = [r for r in si if r.tag == q(DS, "Reference")]
    typed = [r for r in refs if r.get("Type") == SP_TYPE]
    check(len(typed) == 1 and typed[0].get("URI") == "#" + sp.get("Id"), "SignedProperties reference")

    for i, r in enumerate(refs):
        check(r.find(q(DS, "DigestMethod")).get("Algorithm") == DS + "sha1", "digest method of reference %d" % i)
        ref_uri = r.get("URI")
        if ref_uri == "":
            data = c14n(without_last_signature(doc))
        else:
            check(ref_uri.startswith("#"), "reference URI %r" % ref_uri)
            data = c14n_subset(by_id(doc, ref_uri[1:]))
        check(r.findtext(q(DS, "DigestValue")) == b64(hashlib.sha1(data).digest()), "digest of reference %d" % i)

    pub = serialization.load_pem_public_key(open(argv[2], "rb").read())
    try:
        pub.verify(base64.b64decode(sv.text or "", validate=True), c14n_subset(si), padding.PKCS1v15(),
                   hashes.SHA1())
    except Exception:
        raise Failure("signature value does not verify with the pinned key")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Failure as f:
        print("FAIL: %s" % f)
        sys.exit(1)

#!/usr/bin/python3
"""Prints the exclusive canonical form of the first XML-DSig Signature element of each file given, base64
texts joined into one line, and exits 0 when all are equal: how a signature read back and written again
is compared with the one read."""
import sys
from lxml import etree

DS = "http://www.w3.org/2000/09/xmldsig#"
BASE64 = {"SignatureValue", "X509Certificate", "X509CRL", "X509SKI", "DigestValue", "Modulus", "Exponent"}


def canonical(path):
    doc = etree.parse(path)
    sig = doc.find(".//{%s}Signature" % DS)
    for kv in list(sig.iter("{%s}KeyValue" % DS)):
        for e in kv.iter():
            if e.text is not None and not e.text.strip() and len(e):
                e.text = None
            if e is not kv and e.tail is not None and not e.tail.strip():
                e.tail = None
    for e in sig.iter():
        if isinstance(e.tag, str) and etree.QName(e).localname in BASE64 and e.text:
            e.text = "".join(e.text.split())
    return etree.tostring(sig, method="c14n", exclusive=True)


forms = [canonical(p) for p in sys.argv[1:]]
for f in forms:
    print(f.decode("utf-8"))
sys.exit(0 if all(f == forms[0] for f in forms) else 1)

#!/usr/bin/python3
"""Independent check of a signed invoice: the exact shape of the XAdES-EPES signature, every reference
digest recomputed with lxml's C14N, the signature value with the pinned public key (and, given the
private key, byte-equal to a PKCS#1 v1.5 signature made here), and the certificate fields against the
certificate file. Prints the first failure and exits 1; exits 0 when everything holds.

With --countersigned the signature may carry counter-signatures: its UnsignedProperties and the Id of
its SignatureValue, which no reference of the signature covers, are set aside before the checks.

usage: verify_xades.py [--countersigned] SIGNED.xml PUB.pem CERT.pem [KEY.pem]
"""
import base64
import copy
import hashlib
import re
import subprocess
import sys

from lxml import etree
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

DS = "http://www.w3.org/2000/09/xmldsig#"
ETSI = "http://uri.etsi.org/01903/v1.3.2#"
NS = {"ds": DS, "etsi": ETSI}
SHA1 = DS + "sha1"
POLICY_PATH = "/politica_de_firma_formato_facturae/politica_de_firma_formato_facturae_v3_1.pdf"


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def q(ns, local):
    return "{%s}%s" % (ns, local)


def c14n(node):
    return etree.tostring(node, method="c14n", exclusive=False, with_comments=False)


XML_NS = "http://www.w3.org/XML/1998/namespace"


def c14n_subset(el):
    """Canonical XML 1.0 of an element as a document subset: lxml renders the namespaces in scope, and
    the xml:* attributes of the ancestors (nearest first) are inherited as the recommendation says."""
    added = []
    anc = el.getparent()
    while anc is not None:
        for name, value in anc.attrib.items():
            if name.startswith("{%s}" % XML_NS) and name not in el.attrib:
                el.set(name, value)
                added.append(name)
        anc = anc.getparent()
    try:
        return c14n(el)
    finally:
        for name in added:
            del el.attrib[name]


def without_last_signature(doc):
    """A copy of the document without its last top-level signature (the enveloped-signature transform)."""
    whole = copy.deepcopy(doc)
    wroot = whole.getroot()
    last = [s for s in wroot if s.tag == q(DS, "Signature")][-1]
    # lxml keeps the text after an element as its tail: it stays in the document.
    if last.tail:
        prev = last.getprevious()
        if prev is not None:
            prev.tail = (prev.tail or "") + last.tail
        else:
            wroot.text = (wroot.text or "") + last.tail
    wroot.remove(last)
    return whole


def b64(data):
    return base64.b64encode(data).decode()


def children(el):
    return [c for c in el if isinstance(c.tag, str)]


def expect_shape(el, ns, local, attrs, prefix):
    check(el.tag == q(ns, local), "element %s expected, found %s" % (local, el.tag))
    check(el.prefix == prefix, "%s has prefix %r" % (local, el.prefix))
    check(dict(el.attrib) == attrs, "%s attributes %r, expected %r" % (local, dict(el.attrib), attrs))


def names(el):
    return [etree.QName(c).localname for c in children(el)]


def main(argv):
    countersigned = "--countersigned" in argv
    argv = [a for a in argv if a != "--countersigned"]
    signed, pub_path, cert_path = argv[1], argv[2], argv[3]
    key_path = argv[4] if len(argv) > 4 else None
    raw = open(signed, "rb").read()
    check(raw.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark")
    parser = etree.XMLParser(remove_blank_text=False, resolve_entities=True, no_network=True, huge_tree=True)
    doc = etree.fromstring(raw, parser).getroottree()
    root = doc.getroot()
    sigs = [s for s in root if s.tag == q(DS, "Signature")]
    check(sigs, "no ds:Signature child of the document element")
    sig = sigs[-1]
    if countersigned:
        for up in sig.findall(".//{%s}UnsignedProperties" % ETSI):
            up.getparent().remove(up)
        value = sig.find("{%s}SignatureValue" % DS)
        if value is not None and "Id" in value.attrib:
            del value.attrib["Id"]

    # Exact shape, prefixes, no white space between elements.
    for el in sig.iter():
        if not isinstance(el.tag, str):
            raise Failure("comment or PI inside the signature")
        if len(el) and el.text is not None:
            raise Failure("text inside %s" % el.tag)
        for c in el:
            if c.tail is not None:
                raise Failure("text after %s" % c.tag)
        ns = etree.QName(el).namespace
        check(ns in (DS, ETSI), "foreign element %s" % el.tag)
        check(el.prefix == ("ds" if ns == DS else "etsi"), "wrong prefix on %s" % el.tag)
    sig_id = sig.get("Id")
    check(re.fullmatch(r"Signature-(0|[1-9][0-9]{0,9})", sig_id or "") and int(sig_id[10:]) < 2147483647,
          "Signature Id %r" % sig_id)
    check(sig.nsmap.get("ds") == DS and len(sig.nsmap) - len(root.nsmap) <= 1, "namespace declarations")
    check(names(sig) == ["SignedInfo", "SignatureValue", "KeyInfo", "Object"], "signature children %r" % names(sig))
    si, sv, ki, obj = children(sig)
    expect_shape(si, DS, "SignedInfo", {}, "ds")
    check(names(si) == ["CanonicalizationMethod", "SignatureMethod", "Reference", "Reference", "Reference"],
          "SignedInfo children %r" % names(si))
    cm, sm, r1, r2, r3 = children(si)
    expect_shape(cm, DS, "CanonicalizationMethod", {"Algorithm": "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"}, "ds")
    expect_shape(sm, DS, "SignatureMethod", {"Algorithm": DS + "rsa-sha1"}, "ds")
    expect_shape(r1, DS, "Reference", {"Id": "Ref1", "URI": ""}, "ds")
    check(names(r1) == ["Transforms", "DigestMethod", "DigestValue"], "reference 1 children")
    tr = children(children(r1)[0])
    check(len(tr) == 1 and tr[0].get("Algorithm") == DS + "enveloped-signature" and not children(tr[0]),
          "reference 1 transforms")
    expect_shape(r2, DS, "Reference", {"URI": "#Certificate1"}, "ds")
    sp = obj.find("etsi:QualifyingProperties/etsi:SignedProperties", NS)
    check(sp is not None, "no SignedProperties")
    sp_id = sp.get("Id") or ""
    check(re.fullmatch(r"SignedProperties-(0|[1-9][0-9]{0,9})", sp_id), "SignedProperties Id %r" % sp_id)
    expect_shape(r3, DS, "Reference", {"Type": "http://uri.etsi.org/01903#SignedProperties", "URI": "#" + sp_id}, "ds")
    for r in (r1, r2, r3):
        dm = r.find("ds:DigestMethod", NS)
        check(dict(dm.attrib) == {"Algorithm": SHA1} and not children(dm), "DigestMethod")
    for r in (r2, r3):
        check(names(r) == ["DigestMethod", "DigestValue"], "reference children %r" % names(r))

    # Digests recomputed here.
    digests = [hashlib.sha1(c14n(without_last_signature(doc))).digest()]
    check(ki.get("Id") == "Certificate1" and dict(ki.attrib) == {"Id": "Certificate1"}, "KeyInfo Id")
    digests.append(hashlib.sha1(c14n_subset(ki)).digest())
    digests.append(hashlib.sha1(c14n_subset(sp)).digest())
    for i, (r, d) in enumerate(zip((r1, r2, r3), digests)):
        check(r.findtext("ds:DigestValue", namespaces=NS) == b64(d), "digest of reference %d" % (i + 1))

    # Signature value with the pinned key.
    pub = serialization.load_pem_public_key(open(pub_path, "rb").read())
    value = base64.b64decode(sv.text or "", validate=True)
    check(dict(sv.attrib) == {} and "\n" not in (sv.text or ""), "SignatureValue form")
    try:
        pub.verify(value, c14n_subset(si), padding.PKCS1v15(), hashes.SHA1())
    except Exception:
        raise Failure("signature value does not verify with the pinned key")
    if key_path:
        key = serialization.load_pem_private_key(open(key_path, "rb").read(), password=None)
        check(key.sign(c14n_subset(si), padding.PKCS1v15(), hashes.SHA1()) == value, "signature value differs")

    # KeyInfo: key value and certificate.
    cert = x509.load_pem_x509_certificate(open(cert_path, "rb").read())
    der = cert.public_bytes(serialization.Encoding.DER)
    check(names(ki) == ["KeyValue", "X509Data"], "KeyInfo children %r" % names(ki))
    nums = pub.public_numbers()
    mod = nums.n.to_bytes((nums.n.bit_length() + 7) // 8, "big")
    exp = nums.e.to_bytes((nums.e.bit_length() + 7) // 8, "big")
    check(ki.findtext("ds:KeyValue/ds:RSAKeyValue/ds:Modulus", namespaces=NS) == b64(mod), "Modulus")
    check(ki.findtext("ds:KeyValue/ds:RSAKeyValue/ds:Exponent", namespaces=NS) == b64(exp), "Exponent")
    check(names(ki.find("ds:X509Data", NS)) == ["X509Certificate"], "X509Data children")
    check(ki.findtext("ds:X509Data/ds:X509Certificate", namespaces=NS) == b64(der), "X509Certificate")

    # Qualifying properties.
    check(names(obj) == ["QualifyingProperties"] and dict(obj.attrib) == {}, "Object")
    qp = children(obj)[0]
    expect_shape(qp, ETSI, "QualifyingProperties", {"Target": "#" + sig_id}, "etsi")
    check(qp.nsmap.get("etsi") == ETSI, "etsi declaration")
    check(names(qp) == ["SignedProperties"], "no UnsignedProperties expected")
    check(names(sp) == ["SignedSignatureProperties", "SignedDataObjectProperties"], "SignedProperties children")
    ssp, sdop = children(sp)
    check(dict(ssp.attrib) == {} and dict(sdop.attrib) == {}, "Ids on SignedProperties children")
    check(names(ssp) == ["SigningTime", "SigningCertificate", "SignaturePolicyIdentifier", "SignerRole"],
          "SignedSignatureProperties children %r" % names(ssp))
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", ssp.findtext("etsi:SigningTime", namespaces=NS) or ""),
          "SigningTime")
    certs = ssp.findall("etsi:SigningCertificate/etsi:Cert", NS)
    check(len(certs) == 1 and dict(certs[0].attrib) == {}, "one Cert")
    check(names(certs[0]) == ["CertDigest", "IssuerSerial"], "Cert children")
    check(certs[0].find("etsi:CertDigest/ds:DigestMethod", NS).get("Algorithm") == SHA1, "CertDigest method")
    check(certs[0].findtext("etsi:CertDigest/ds:DigestValue", namespaces=NS) == b64(hashlib.sha1(der).digest()),
          "CertDigest value")
    issuer = subprocess.run(
        ["openssl", "x509", "-in", cert_path, "-noout", "-issuer", "-nameopt",
         "esc_2253,esc_ctrl,utf8,dump_nostr,dump_unknown,dump_der,sep_comma_plus_space,dn_rev,sname"],
        capture_output=True, check=True).stdout.decode().strip()
    issuer = issuer[len("issuer="):].strip().replace("emailAddress=", "E=")
    check(certs[0].findtext("etsi:IssuerSerial/ds:X509IssuerName", namespaces=NS) == issuer,
          "X509IssuerName %r, openssl %r" % (certs[0].findtext("etsi:IssuerSerial/ds:X509IssuerName", namespaces=NS), issuer))
    check(certs[0].findtext("etsi:IssuerSerial/ds:X509SerialNumber", namespaces=NS) == str(cert.serial_number),
          "X509SerialNumber")
    pid = ssp.find("etsi:SignaturePolicyIdentifier/etsi:SignaturePolicyId", NS)
    check(names(pid) == ["SigPolicyId", "SigPolicyHash"], "SignaturePolicyId children")
    ident = pid.find("etsi:SigPolicyId/etsi:Identifier", NS)
    check(dict(ident.attrib) == {} and re.fullmatch(r"https?://[^/]+" + re.escape(POLICY_PATH), ident.text or ""),
          "policy identifier %r" % ident.text)
    check(pid.findtext("etsi:SigPolicyId/etsi:Description", namespaces=NS) == "Política de Firma FacturaE v3.1",
          "policy description")
    check(pid.find("etsi:SigPolicyHash/ds:DigestMethod", NS).get("Algorithm") == SHA1, "policy hash method")
    check(pid.findtext("etsi:SigPolicyHash/ds:DigestValue", namespaces=NS) == "Ohixl6upD6av8N7pEvDABhEL6hM=",
          "policy hash")
    roles = ssp.findall("etsi:SignerRole/etsi:ClaimedRoles/etsi:ClaimedRole", NS)
    check(len(roles) == 1 and roles[0].text == "emisor" and not children(roles[0]), "ClaimedRole")
    dof = sdop.findall("etsi:DataObjectFormat", NS)
    check(len(dof) == 1 and dict(dof[0].attrib) == {"ObjectReference": "#Ref1"}, "DataObjectFormat")
    check(names(dof[0]) == ["Description", "MimeType"], "DataObjectFormat children")
    check(dof[0].findtext("etsi:Description", namespaces=NS) == "Factura electrónica", "format description")
    check(dof[0].findtext("etsi:MimeType", namespaces=NS) == "text/xml", "mime type")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Failure as f:
        print("FAIL: %s" % f)
        sys.exit(1)

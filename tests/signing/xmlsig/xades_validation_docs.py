#!/usr/bin/python3
"""Writes the validation data of the XAdES-C and X-L forms into a signed document, from certificates, a
CRL and OCSP responses that openssl made, with digests and names computed here (hashlib, cryptography):
an author of such documents independent of the library under test.

  xades_validation_docs.py SIGNED.xml OUT.xml DIR
      DIR holds ca.pem, ee.pem, crl.der, ocsp.der. OUT gets UnsignedProperties in the QualifyingProperties
      of the first signature with CompleteCertificateRefs (CA and end entity, SHA-256), CompleteRevocationRefs
      (the CRL by SHA-1 with its identifier, the response by SHA-256 with its responder by name),
      CertificateValues and RevocationValues.
  xades_validation_docs.py info DIR
      Prints what the tests compare with: the responder of ocsp.der and ocspkey.der, the production times
      and the CRL numbers of crl.der and crl-nonumber.der.
"""
import base64
import hashlib
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives.serialization import Encoding
from cryptography.x509 import ocsp
from lxml import etree

DS = "http://www.w3.org/2000/09/xmldsig#"
XADES = "http://uri.etsi.org/01903/v1.3.2#"
DER_ENCODING = "http://uri.etsi.org/01903/v1.2.2#DER"
DIGESTS = {"sha1": DS + "sha1", "sha256": "http://www.w3.org/2001/04/xmlenc#sha256"}
SHORT = {"2.5.4.3": "CN", "2.5.4.6": "C", "2.5.4.10": "O", "2.5.4.11": "OU"}


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def name_text(name):
    # Most significant entry last, as X509IssuerName is usually written: "CN=.., O=.., C=ES".
    return ", ".join("%s=%s" % (SHORT[a.oid.dotted_string], a.value) for a in reversed(list(name)))


def b64(data):
    return base64.b64encode(data).decode("ascii")


def utc(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def sub(parent, ns, name, text=None, **attrs):
    e = etree.SubElement(parent, "{%s}%s" % (ns, name), **attrs)
    if text is not None:
        e.text = text
    return e


def digest(parent, algorithm, data):
    d = sub(parent, XADES, "DigestAlgAndValue") if parent.tag != "{%s}CertDigest" % XADES else parent
    sub(d, DS, "DigestMethod", Algorithm=DIGESTS[algorithm])
    sub(d, DS, "DigestValue", b64(hashlib.new(algorithm, data).digest()))


def build(signed, out, folder):
    ca_pem, ee_pem = read(folder, "ca.pem"), read(folder, "ee.pem")
    ca, ee = x509.load_pem_x509_certificate(ca_pem), x509.load_pem_x509_certificate(ee_pem)
    crl_der, ocsp_der = read(folder, "crl.der"), read(folder, "ocsp.der")
    crl = x509.load_der_x509_crl(crl_der)
    resp = ocsp.load_der_ocsp_response(ocsp_der)

    doc = etree.parse(signed)
    qp = doc.find(".//{%s}QualifyingProperties" % XADES)
    up = sub(qp, XADES, "UnsignedProperties")
    usp = sub(up, XADES, "UnsignedSignatureProperties")

    refs = sub(sub(usp, XADES, "CompleteCertificateRefs", Id="CertRefs-1"), XADES, "CertRefs")
    for cert in (ca, ee):
        c = sub(refs, XADES, "Cert")
        digest(sub(c, XADES, "CertDigest"), "sha256", cert.public_bytes(Encoding.DER))
        serial = sub(c, XADES, "IssuerSerial")
        sub(serial, DS, "X509IssuerName", name_text(cert.issuer))
        sub(serial, DS, "X509SerialNumber", str(cert.serial_number))

    revocation = sub(usp, XADES, "CompleteRevocationRefs")
    crl_ref = sub(sub(revocation, XADES, "CRLRefs"), XADES, "CRLRef")
    digest(crl_ref, "sha1", crl_der)
    ident = sub(crl_ref, XADES, "CRLIdentifier", URI="http://ca.example/ca.crl")
    sub(ident, XADES, "Issuer", name_text(crl.issuer))
    sub(ident, XADES, "IssueTime", utc(crl.last_update))
    number = crl.extensions.get_extension_for_class(x509.CRLNumber).value.crl_number
    sub(ident, XADES, "Number", str(number))
    ocsp_ref = sub(sub(revocation, XADES, "OCSPRefs"), XADES, "OCSPRef")
    ident = sub(ocsp_ref, XADES, "OCSPIdentifier")
    sub(sub(ident, XADES, "ResponderID"), XADES, "ByName", name_text(resp.responder_name))
    sub(ident, XADES, "ProducedAt", utc(resp.produced_at))
    digest(ocsp_ref, "sha256", ocsp_der)

    values = sub(usp, XADES, "CertificateValues")
    for cert in (ca, ee):
        sub(values, XADES, "EncapsulatedX509Certificate", b64(cert.public_bytes(Encoding.DER)), Encoding=DER_ENCODING)
    revocation_values = sub(usp, XADES, "RevocationValues", Id="RV-1")
    sub(sub(revocation_values, XADES, "CRLValues"), XADES, "EncapsulatedCRLValue", b64(crl_der), Encoding=DER_ENCODING)
    sub(sub(revocation_values, XADES, "OCSPValues"), XADES, "EncapsulatedOCSPValue", b64(ocsp_der),
        Encoding=DER_ENCODING)
    doc.write(out, xml_declaration=True, encoding="UTF-8")


def info(folder):
    for name in ("ocsp.der", "ocspkey.der"):
        resp = ocsp.load_der_ocsp_response(read(folder, name))
        by_name = name_text(resp.responder_name) if resp.responder_name is not None else ""
        by_key = b64(resp.responder_key_hash) if resp.responder_key_hash is not None else ""
        print("%s name=%s key=%s produced=%s" % (name, by_name, by_key, utc(resp.produced_at)))
    for name in ("crl.der", "crl-nonumber.der"):
        crl = x509.load_der_x509_crl(read(folder, name))
        try:
            number = crl.extensions.get_extension_for_class(x509.CRLNumber).value.crl_number
        except x509.ExtensionNotFound:
            number = "none"
        print("%s issuer=%s time=%s number=%s" % (name, name_text(crl.issuer), utc(crl.last_update), number))


if __name__ == "__main__":
    if sys.argv[1] == "info":
        info(sys.argv[2])
    else:
        build(sys.argv[1], sys.argv[2], sys.argv[3])

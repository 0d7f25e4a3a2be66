#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target into OUTPUT_DIR/<target>/, from the tests' fixtures
and from files made here with openssl, qpdf and python (each tool only when present).

Usage: make_seeds.py SOURCE_DIR OUTPUT_DIR
"""
import contextlib
import glob
import io
import os
import shutil
import subprocess
import sys
import tempfile
import struct
import zipfile


def put(out, target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def have(tool):
    return shutil.which(tool) is not None


def xml_seeds(src, out):
    files = sorted(glob.glob(os.path.join(src, "tests/data/xml/c14n/*.xml")))
    invoice = ('<?xml version="1.0" encoding="UTF-8"?>\n<fe:Facturae xmlns:fe="http://www.facturae.es/'
               'Facturae/2014/v3.2.1/Facturae" xmlns:ds="http://www.w3.org/2000/09/xmldsig#">'
               '<FileHeader><SchemaVersion>3.2.1</SchemaVersion></FileHeader><Invoices><Invoice>'
               '<InvoiceTotal>121.00</InvoiceTotal><Item>Café &amp; té</Item></Invoice></Invoices>'
               '</fe:Facturae>\n').encode("utf-8")
    dtd = (b'<?xml version="1.0"?>\n<!DOCTYPE a [<!ENTITY e "x&#38;y"><!ATTLIST a b CDATA "d">]>'
           b'<a>&e;<![CDATA[<c>]]><?pi data?><!-- c --></a>')
    latin1 = '<?xml version="1.0" encoding="ISO-8859-1"?><a>año</a>'.encode("latin-1")
    utf16 = '<?xml version="1.0" encoding="UTF-16"?><a b="ñ">texto</a>'.encode("utf-16")
    samples = [(os.path.basename(p), read(p)) for p in files]
    samples += [("invoice.xml", invoice), ("dtd.xml", dtd), ("latin1.xml", latin1), ("utf16.xml", utf16)]
    for i, (name, data) in enumerate(samples):
        put(out, "xml_load", name, data)
        # The canonicaliser's two leading bytes pick the method, subset element and prefix list.
        put(out, "xml_c14n", name, bytes([i % 256, i % 5]) + data)


def signature_seeds(out):
    ds = "http://www.w3.org/2000/09/xmldsig#"
    digest = ('<ds:DigestMethod Algorithm="%ssha1"/><ds:DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue>'
              % ds)
    signed_info = ('<ds:SignedInfo><ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#">'
                   '<ec:InclusiveNamespaces xmlns:ec="http://www.w3.org/2001/10/xml-exc-c14n#" PrefixList="p"/>'
                   '</ds:CanonicalizationMethod><ds:SignatureMethod Algorithm="%srsa-sha1"/>'
                   '<ds:Reference URI=""><ds:Transforms><ds:Transform Algorithm="%senveloped-signature"/>'
                   '<ds:Transform Algorithm="http://www.w3.org/TR/1999/REC-xpath-19991116"><ds:XPath>'
                   'not(ancestor-or-self::ds:Signature)</ds:XPath></ds:Transform></ds:Transforms>%s</ds:Reference>'
                   '<ds:Reference URI="#o"><ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2002/06/'
                   'xmldsig-filter2"><f:XPath xmlns:f="http://www.w3.org/2002/06/xmldsig-filter2" '
                   'Filter="subtract">//p:x</f:XPath></ds:Transform></ds:Transforms>%s</ds:Reference>'
                   '</ds:SignedInfo>' % (ds, ds, digest, digest))
    key_info = ('<ds:KeyInfo Id="k"><ds:KeyName>k</ds:KeyName><ds:KeyValue><ds:RSAKeyValue><ds:Modulus>xA7SEU+e'
                '</ds:Modulus><ds:Exponent>AQAB</ds:Exponent></ds:RSAKeyValue></ds:KeyValue><ds:X509Data>'
                '<ds:X509IssuerSerial><ds:X509IssuerName>CN=a, C=ES</ds:X509IssuerName><ds:X509SerialNumber>12'
                '</ds:X509SerialNumber></ds:X509IssuerSerial><ds:X509SubjectName>CN=a</ds:X509SubjectName>'
                '<ds:X509SKI>AAAA</ds:X509SKI></ds:X509Data></ds:KeyInfo>')
    xades = ('<ds:Object><xades:QualifyingProperties xmlns:xades="http://uri.etsi.org/01903/v1.3.2#" Target="#s">'
             '<xades:SignedProperties Id="sp"><xades:SignedSignatureProperties><xades:SigningTime>'
             '2026-12-17T08:00:00.000Z</xades:SigningTime><xades:SigningCertificate><xades:Cert><xades:CertDigest>'
             + digest + '</xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName>CN=a</ds:X509IssuerName>'
             '<ds:X509SerialNumber>1</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert>'
             '</xades:SigningCertificate><xades:SignaturePolicyIdentifier><xades:SignaturePolicyId>'
             '<xades:SigPolicyId><xades:Identifier>urn:p</xades:Identifier></xades:SigPolicyId>'
             '<xades:SigPolicyHash>' + digest + '</xades:SigPolicyHash></xades:SignaturePolicyId>'
             '</xades:SignaturePolicyIdentifier><xades:SignerRole><xades:ClaimedRoles><xades:ClaimedRole>emisor'
             '</xades:ClaimedRole></xades:ClaimedRoles></xades:SignerRole></xades:SignedSignatureProperties>'
             '<xades:SignedDataObjectProperties><xades:DataObjectFormat ObjectReference="#r"><xades:MimeType>'
             'text/xml</xades:MimeType></xades:DataObjectFormat></xades:SignedDataObjectProperties>'
             '</xades:SignedProperties><xades:UnsignedProperties><xades:UnsignedSignatureProperties>'
             '<xades:SignatureTimeStamp/></xades:UnsignedSignatureProperties></xades:UnsignedProperties>'
             '</xades:QualifyingProperties></ds:Object>')
    body = ('<ds:Signature xmlns:ds="%s" xmlns:p="urn:p" Id="s">%s<ds:SignatureValue>AAAA</ds:SignatureValue>%s%s'
            '<ds:Object Id="o"><ds:Manifest Id="m"><ds:Reference URI="#a">%s</ds:Reference></ds:Manifest>'
            '<ds:SignatureProperties><ds:SignatureProperty Target="#s"><p:x/></ds:SignatureProperty>'
            '</ds:SignatureProperties></ds:Object></ds:Signature>' % (ds, signed_info, key_info, xades, digest))
    put(out, "xml_signature", "signature.xml", body.encode("utf-8"))
    # The validation data of the later forms among the unsigned signature properties.
    der = 'Encoding="http://uri.etsi.org/01903/v1.2.2#DER"'
    validation = ('<ds:Signature xmlns:ds="%s" Id="v"><ds:Object><x:QualifyingProperties '
                  'xmlns:x="http://uri.etsi.org/01903/v1.3.2#" xmlns:n="http://uri.etsi.org/01903/v1.4.1#" '
                  'Target="#v"><x:UnsignedProperties><x:UnsignedSignatureProperties Id="u">'
                  '<x:SignatureTimeStamp><x:EncapsulatedTimeStamp>AAAA</x:EncapsulatedTimeStamp></x:SignatureTimeStamp>'
                  '<x:CompleteCertificateRefs><x:CertRefs><x:Cert><x:CertDigest>%s</x:CertDigest><x:IssuerSerial>'
                  '<ds:X509IssuerName>CN=a, C=ES</ds:X509IssuerName><ds:X509SerialNumber>4097</ds:X509SerialNumber>'
                  '</x:IssuerSerial></x:Cert></x:CertRefs></x:CompleteCertificateRefs>'
                  '<n:CompleteCertificateRefsV2><x:Cert><x:CertDigest>%s</x:CertDigest></x:Cert>'
                  '</n:CompleteCertificateRefsV2><x:CompleteRevocationRefs><x:CRLRefs><x:CRLRef>'
                  '<x:DigestAlgAndValue>%s</x:DigestAlgAndValue><x:CRLIdentifier URI="http://c/c.crl">'
                  '<x:Issuer>CN=a</x:Issuer><x:IssueTime>2026-12-17T10:00:00Z</x:IssueTime><x:Number>4096</x:Number>'
                  '</x:CRLIdentifier></x:CRLRef></x:CRLRefs><x:OCSPRefs><x:OCSPRef><x:OCSPIdentifier>'
                  '<x:ResponderID><x:ByKey>FN69tFYRVE9X2z7wuGKAbGiK6B4=</x:ByKey></x:ResponderID>'
                  '<x:ProducedAt>2026-12-17T10:00:00Z</x:ProducedAt></x:OCSPIdentifier>'
                  '<x:DigestAlgAndValue>%s</x:DigestAlgAndValue></x:OCSPRef></x:OCSPRefs><x:OtherRefs><x:OtherRef>'
                  '<p/></x:OtherRef></x:OtherRefs></x:CompleteRevocationRefs><x:SigAndRefsTimeStamp/>'
                  '<x:CertificateValues><x:EncapsulatedX509Certificate %s>MAMCAQE=</x:EncapsulatedX509Certificate>'
                  '<x:OtherCertificate><p/></x:OtherCertificate></x:CertificateValues><x:RevocationValues>'
                  '<x:CRLValues><x:CRLValue>MAMCAQE=</x:CRLValue><x:EncapsulatedCRLValue %s>MAA=</x:EncapsulatedCRLValue>'
                  '</x:CRLValues><x:OCSPValues><x:EncapsulatedOCSPValue %s>MAMKAQY=</x:EncapsulatedOCSPValue>'
                  '</x:OCSPValues><x:OtherValues><x:OtherValue><p/></x:OtherValue></x:OtherValues></x:RevocationValues>'
                  '<n:TimeStampValidationData/><n:ArchiveTimeStamp/></x:UnsignedSignatureProperties>'
                  '</x:UnsignedProperties></x:QualifyingProperties></ds:Object></ds:Signature>'
                  % (ds, digest, digest, digest, digest, der, der, der))
    put(out, "xml_signature", "validation.xml", validation.encode("utf-8"))
    put(out, "xml_signature", "nested.xml", ('<ds:Signature xmlns:ds="%s"><ds:Object><ds:Signature><ds:Object/>'
                                            '</ds:Signature></ds:Object></ds:Signature>' % ds).encode("utf-8"))


def openssl(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def key_seeds(out):
    if not have("openssl"):
        return
    with tempfile.TemporaryDirectory() as d:
        openssl(["genrsa", "-out", "k1.pem", "1024"], d)
        openssl(["rsa", "-in", "k1.pem", "-traditional", "-out", "pkcs1.pem"], d)
        openssl(["rsa", "-in", "k1.pem", "-traditional", "-outform", "DER", "-out", "pkcs1.der"], d)
        openssl(["pkcs8", "-topk8", "-nocrypt", "-in", "k1.pem", "-outform", "DER", "-out", "p8.der"], d)
        openssl(["pkcs8", "-topk8", "-in", "k1.pem", "-passout", "pass:secreto", "-out", "p8enc.pem"], d)
        openssl(["pkcs8", "-topk8", "-in", "k1.pem", "-passout", "pass:secreto", "-v1", "PBE-SHA1-3DES",
                 "-outform", "DER", "-out", "p8enc_v1.der"], d)
        openssl(["rsa", "-in", "k1.pem", "-traditional", "-aes128", "-passout", "pass:secreto",
                 "-out", "pkcs1enc.pem"], d)
        openssl(["rsa", "-in", "k1.pem", "-pubout", "-outform", "DER", "-out", "spki.der"], d)
        openssl(["req", "-x509", "-key", "k1.pem", "-subj", "/C=ES/O=Prueba/CN=Certificado de prueba",
                 "-days", "30", "-outform", "DER", "-out", "cert.der"], d)
        openssl(["x509", "-inform", "DER", "-in", "cert.der", "-out", "cert.pem"], d)
        files = {n: read(os.path.join(d, n)) for n in os.listdir(d)}
    for name, data in files.items():
        # Byte 1 picks the pass phrase "secreto" in the key target.
        put(out, "key_loaders", name, b"\x01" + data)
        if name.endswith(".pem"):
            put(out, "base64_pem", name, b"\x10" + data)
        else:
            put(out, "asn1", name, data)
    body = b"".join(files["cert.pem"].splitlines()[1:-1])
    put(out, "base64_pem", "plain.b64", b"\x05" + body)
    put(out, "base64_pem", "wrapped.b64", b"\x85" + files["cert.pem"].split(b"\n", 1)[1])
    xml_key = (b"<RSAKeyValue><Modulus>xA7SEU+e0yQH5rm9kbCDN9o3aPIo7HbP7tX6WOocLZAtNfyxSZDU16ksL6W"
               b"jubafOqNEpcwR3RdFsT7bCqnXPBe5ELh5u4VEy19MzxkXRgrMvavzyBpVRgBUwUlV5foK5hhmbktQhyNdy"
               b"/6LpQRhDUDsTvK+g9Ucj47es9AQJ3U=</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>")
    put(out, "key_loaders", "key.xml", b"\x00" + xml_key)


@contextlib.contextmanager
def files_made_by(src, script):
    """A scratch folder holding the files a test script of the tree makes with openssl; None when the
    script or its tools are missing or it fails."""
    path = os.path.join(src, script)
    if not (have("bash") and have("openssl") and os.path.exists(path)):
        yield None
        return
    with tempfile.TemporaryDirectory() as d:
        made = subprocess.run(["bash", path, d], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield d if made.returncode == 0 else None


def certificate_seeds(src, out):
    """The certificate tests' files, made by their own script (openssl, pk12util, keytool)."""
    with files_made_by(src, "tests/signing/pki/make_cert_files.sh") as d:
        if d is None:
            return
        rules = {
            "certificate": ["*.der", "ee.b64*"],
            "pem": ["pem_*.pem", "ec_key.pem"],
            "pkcs12": ["*.p12"],
            "pkcs7": ["*.p7b", "*.p7s", "encrypted.p7"],
        }
        for target, patterns in rules.items():
            for pattern in patterns:
                for p in glob.glob(os.path.join(d, pattern)):
                    # A file of hundreds of thousands of key-derivation rounds takes minutes under the
                    # sanitizers: left out of the seeds.
                    if os.path.basename(p) == "nss_p.p12":
                        continue
                    put(out, target, os.path.basename(p), read(p))


def pkcs7_content_seeds(src, out):
    """Every PKCS#7 content type: openssl's enveloped, encrypted, digested and streamed signed messages,
    and the python3-made compressed and time-stamped ones; the first byte picks the bare type."""
    script = os.path.join(src, "tests/signing/pki/pkcs7/make_pkcs7_fixtures.py")
    if not (have("openssl") and os.path.exists(script)):
        return
    with tempfile.TemporaryDirectory() as d:
        openssl(["req", "-x509", "-newkey", "rsa:1024", "-noenc", "-keyout", "k.pem", "-out", "c.pem",
                 "-days", "30", "-subj", "/CN=Semilla"], d)
        with open(os.path.join(d, "data.bin"), "wb") as f:
            f.write(b"contenido de prueba " * 20)
        openssl(["cms", "-encrypt", "-binary", "-in", "data.bin", "-recip", "c.pem", "-outform", "DER",
                 "-out", "enveloped.der"], d)
        openssl(["cms", "-encrypt", "-binary", "-in", "data.bin", "-recip", "c.pem", "-keyopt",
                 "rsa_padding_mode:oaep", "-outform", "DER", "-out", "oaep.der"], d)
        openssl(["cms", "-digest_create", "-binary", "-in", "data.bin", "-outform", "DER", "-out", "digested.der"], d)
        openssl(["cms", "-sign", "-binary", "-stream", "-nodetach", "-in", "data.bin", "-signer", "c.pem",
                 "-inkey", "k.pem", "-outform", "DER", "-out", "signed.der"], d)
        openssl(["cms", "-EncryptedData_encrypt", "-binary", "-in", "data.bin", "-aes128", "-secretkey",
                 "000102030405060708090a0b0c0d0e0f", "-outform", "DER", "-out", "encrypted.der"], d)
        subprocess.run(["/usr/bin/python3", script, d], check=True, stdout=subprocess.DEVNULL)
        for name in ["enveloped.der", "oaep.der", "digested.der", "signed.der", "encrypted.der",
                     "compressed.der", "compressed3.der", "timestamped.der"]:
            put(out, "pkcs7_content", name, b"\x00" + read(os.path.join(d, name)))


def key_file_seeds(src, out):
    """The key-file tests' files, each behind the certificate whose key it holds."""
    with files_made_by(src, "tests/signing/pki/make_key_files.sh") as d:
        if d is None:
            return
        cert = read(os.path.join(d, "ee.der"))
        head = len(cert).to_bytes(2, "big") + cert
        for pattern in ["*.pvk", "*.msblob", "ee_pk8*.der", "ee_pkcs1.der", "*.net", "*.p15", "ee.key"]:
            for p in glob.glob(os.path.join(d, pattern)):
                put(out, "key_files", os.path.basename(p), head + read(p))


def pdf_seeds(src, out):
    here = os.path.join(src, "tests/signing/pdf")
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([sys.executable, os.path.join(here, "make_fixtures.py"), d], check=True,
                       stdout=subprocess.DEVNULL)
        if have("openssl"):
            subprocess.run([sys.executable, os.path.join(here, "make_signed.py"), d], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pdfs = sorted(glob.glob(os.path.join(d, "*.pdf")))
        if have("qpdf"):
            for p in list(pdfs):
                base = p[:-4]
                subprocess.run(["qpdf", "--object-streams=generate", p, base + "-objstm.pdf"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(["qpdf", "--qdf", "--object-streams=disable", p, base + "-qdf.pdf"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Embedded files, for the signing target's attachment paths.
            with open(os.path.join(d, "nota.txt"), "wb") as f:
                f.write(b"nota\n")
            subprocess.run(["qpdf", pdfs[0], "--add-attachment", os.path.join(d, "nota.txt"), "--mimetype=text/plain",
                            "--", os.path.join(d, "attached.pdf")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pdfs = sorted(glob.glob(os.path.join(d, "*.pdf")))
        for p in pdfs:
            data = read(p)
            put(out, "pdf_load", os.path.basename(p), data)
            put(out, "pdf_sign", os.path.basename(p), data)
            # The object parser starts after the header: the objects themselves.
            put(out, "pdf_objects", os.path.basename(p), data[data.find(b"\n") + 1:])
    put(out, "pdf_objects", "tokens.txt", b"<< /A [1 2.5 (s\\)t) <4142> /N#20 true null 3 0 R] >> "
        b"4 0 obj << /Length 5 0 R >> stream\nabc\nendstream endobj % c\n")


def script_seeds(src, out):
    paths = glob.glob(os.path.join(src, "app/resources/scripts/*.fs"))
    paths += glob.glob(os.path.join(src, "app/resources/migrations/*.fs"))
    paths += glob.glob(os.path.join(src, "tests/platform/script/pascal/*.pas"))
    for p in sorted(paths):
        put(out, "script", os.path.basename(p), read(p))


def data_seeds(out):
    put(out, "data_packet", "lines.xml", (
        '<?xml version="1.0" standalone="yes"?>\n<DATAPACKET Version="2.0"><METADATA><FIELDS>'
        '<FIELD attrname="Fecha" fieldtype="date"/><FIELD attrname="Concepto" fieldtype="string" WIDTH="40"/>'
        '<FIELD attrname="Importe" fieldtype="r8" SUBTYPE="Money"/><FIELD attrname="N" fieldtype="i4"/>'
        '</FIELDS><PARAMS><PARAM Name="Otro" Value="1"/></PARAMS></METADATA><ROWDATA>'
        '<ROW Fecha="20261217" Concepto="Café &amp; té" Importe="12.5" N="3"/><ROW N="-1"/>'
        '</ROWDATA></DATAPACKET>').encode("utf-8"))
    put(out, "data_packet", "empty.xml", b'<?xml version="1.0"?><DATAPACKET><METADATA><FIELDS>'
        b'<FIELD attrname="A" fieldtype="string"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>')


def zip_seeds(out):
    def archive(entries):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in entries:
                z.writestr(name, data)
        return buf.getvalue()
    put(out, "zip", "informes.zip", archive([("Factura.fr3", b"<xml/>" * 40), ("sub/Recibo.fr3", b"r")]))
    put(out, "zip", "folder.zip", archive([("carpeta/", b""), ("carpeta/a.txt", b"hola")]))
    put(out, "zip", "escape.zip", archive([("../fuera.txt", b"no")]))
    put(out, "zip", "stored.zip", archive([("a", b"")]))
    # The entry filter: Unix mode and announced size (little-endian), then the name.
    for label, mode, size, name in (("template", 0o100644, 10, "INFORMES/16.fr3"),
                                    ("params", 0, 300, "INFORMES/5.txt"),
                                    ("root", 0o100644, 10, "DB.db"),
                                    ("link", 0o120777, 11, "INFORMES/enlace.fr3"),
                                    ("escape", 0, 1, "INFORMES/../cfg.ini"),
                                    ("windows", 0, 1, "INFORMES\\2.Sencilla.fr3"),
                                    ("folder", 0o040755, 0, "INFORMES/")):
        put(out, "zip_entry", label, struct.pack("<Ii", mode, size) + name.encode("utf-8"))


def template_seeds(src, out):
    for p in sorted(glob.glob(os.path.join(src, "app/resources/INFORMES/*.fr3"))):
        put(out, "template_reader", os.path.basename(p), read(p))
    put(out, "template_reader", "hostile.fr3", (
        '<report title="x"><query name="Q"><sql>BEGIN</sql><param name="P" source="frxDBDataset1.ID"/></query>'
        '<band type="master" dataset="Q" height="5" visible="TFDQuery.Create(nil)"><text x="0" y="0" w="9" h="5">'
        '[vxFileExists(\'/etc/passwd\')]</text></band></report>').encode("utf-8"))


def user_sql_seeds(out):
    for i, sql in enumerate([
            "SELECT * FROM CLIENTES WHERE Nombre LIKE 'A%' ORDER BY Nombre",
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n",
            "BEGIN; DELETE FROM CLIENTES", "SAVEPOINT s", "ATTACH 'x.db' AS o", "VACUUM INTO 'copia.db'",
            "PRAGMA query_only = 1", "PRAGMA writable_schema = 1", "SELECT load_extension('x')",
            "UPDATE CLIENTES SET Email = NULL", "CREATE TEMP TABLE t (a)", "SELECT * FROM pragma_table_info('CLIENTES')"]):
        put(out, "user_sql", "q%02d.sql" % i, sql.encode("utf-8"))


def ini_seeds(out):
    put(out, "ini", "cfg.ini", "[Directory]\r\nPath=/home/usuario/Documentos/datos\r\n".encode("utf-8"))
    put(out, "ini", "mixed.ini", b"; comentario\n[A]\nx = 1\ny=true\n\n[B]\n=vacio\nz\n[A]\nx=2\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    xml_seeds(src, out)
    signature_seeds(out)
    key_seeds(out)
    certificate_seeds(src, out)
    pkcs7_content_seeds(src, out)
    key_file_seeds(src, out)
    pdf_seeds(src, out)
    script_seeds(src, out)
    data_seeds(out)
    zip_seeds(out)
    ini_seeds(out)
    template_seeds(src, out)
    user_sql_seeds(out)
    put(out, "asn1", "tiny.der", bytes.fromhex("3009020101a1040202ffff"))


if __name__ == "__main__":
    main()

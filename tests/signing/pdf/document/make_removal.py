#!/usr/bin/env python3
"""Writes the form the removal tests start from: a one-page document whose /AcroForm holds a parent
field with a signed kid (a detached CMS made by `openssl cms -sign` over the two byte ranges) and an
empty signature field; both widgets are in the page's /Annots, the kid has an appearance stream.
The cross-reference table ends its entries in CR LF, so that later signatures are appended.

Usage: make_removal.py OUTPUT.pdf CERT.pem KEY.pem
"""
import subprocess
import sys
import tempfile

SIG_HEX = 8192


def build(objs):
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offs = []
    for i, o in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\r\n0 %d\r\n0000000000 65535 f\r\n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n\r\n" % o for o in offs)
    out += b"trailer\r\n<< /Size %d /Root 1 0 R >>\r\nstartxref\r\n%d\r\n%%%%EOF\r\n" % (len(objs) + 1, x)
    return out


def main(out_path, cert, key):
    content = b"BT /F1 18 Tf 72 720 Td (Factura con firmas) Tj ET"
    placeholder = b"[0 0000000000 0000000000 0000000000]"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R] /SigFlags 3 >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 10 0 R >> >> /Annots [6 0 R 7 0 R] >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /T (Grupo) /Kids [6 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /Parent 5 0 R /T (Hijo) /V 8 0 R /F 132 "
        b"/Rect [0 0 0 0] /P 3 0 R /AP << /N 9 0 R >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Vacio) /F 132 /Rect [0 0 0 0] /P 3 0 R >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20250101120000Z) "
        b"/ByteRange " + placeholder + b" /Contents <" + b"0" * SIG_HEX + b"> >>",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] /Length 0 >>\nstream\n\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    data = build(objs)
    p = data.index(b"/Contents <") + len(b"/Contents ")
    c = SIG_HEX + 2
    br = b"[0 %010d %010d %010d]" % (p, p + c, len(data) - p - c)
    data = data.replace(placeholder, br, 1)
    with tempfile.TemporaryDirectory() as d:
        with open(d + "/ranges", "wb") as f:
            f.write(data[:p] + data[p + c:])
        subprocess.run(["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-signer", cert, "-inkey", key,
                        "-in", d + "/ranges", "-outform", "DER", "-out", d + "/sig"], check=True)
        sig = open(d + "/sig", "rb").read().hex().upper().encode()
    data = data[:p + 1] + sig + data[p + 1 + len(sig):]
    with open(out_path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:4])

#!/usr/bin/env python3
"""Writes PDF files for the reader tests that other tools do not make here.

  signed.pdf     a one-page document with a signature field whose /Sig dictionary holds a /ByteRange
                 and a /Contents hex string with a detached CMS made by `openssl cms -sign` over the
                 two byte ranges (a new throw-away EC key and self-signed certificate each run)
  predictor.pdf  a gray image compressed with Flate and /Predictor 15, whose rows use every PNG row
                 filter (None, Sub, Up, Average, Paeth), and a content stream with /Predictor 12
Usage: make_signed.py OUTPUT_DIR       (signed.pdf is left out when openssl fails)
"""
import os
import re
import subprocess
import sys
import zlib

SIG_HEX = 8192  # room for the CMS, in hex digits


def classic(objs, root=1, extra=b""):
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offs = []
    for i, o in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offs)
    out += b"trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, root, extra, x)
    return out


def stream(d, data):
    return d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def signed_pdf(d):
    content = b"BT /F1 18 Tf 72 720 Td (Factura firmada) Tj ET"
    placeholder_br = b"/ByteRange [0 0000000000 0000000000 0000000000]"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"
        b" /Contents 4 0 R /Annots [6 0 R] >>",
        stream(b"<<", content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /FT /Sig /T (Firma1) /V 7 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P 3 0 R >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240101120000Z) "
        + placeholder_br + b" /Contents <" + b"0" * SIG_HEX + b"> >>",
    ]
    pdf = classic(objs)
    start = pdf.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
    end = start + SIG_HEX + 2
    br = b"/ByteRange [0 %010d %010d %010d]" % (start, end, len(pdf) - end)
    pdf = pdf.replace(placeholder_br, br)
    with open(os.path.join(d, "signed-ranges.bin"), "wb") as f:
        f.write(pdf[:start] + pdf[end:])
    key, cert = os.path.join(d, "signed-key.pem"), os.path.join(d, "signed-cert.pem")
    run = lambda *a: subprocess.run(a, capture_output=True, check=True)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", cert, "-subj", "/CN=Firma Prueba/O=Talvoran Test/C=ES", "-days", "3650")
    der = run("openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", os.path.join(d, "signed-ranges.bin"),
              "-signer", cert, "-inkey", key, "-md", "sha256").stdout
    hexsig = der.hex().encode()
    if len(hexsig) > SIG_HEX:
        raise SystemExit("signature too large")
    pdf = pdf[:start + 1] + hexsig + b"0" * (SIG_HEX - len(hexsig)) + pdf[end - 1:]
    return pdf


def png_rows(rows, width):
    """Encodes rows cycling through the five PNG row filters (one byte per pixel)."""
    out = b""
    prev = bytes(width)
    for i, r in enumerate(rows):
        f = i % 5
        enc = bytearray()
        for j in range(width):
            a = r[j - 1] if j else 0
            b = prev[j]
            c = prev[j - 1] if j else 0
            if f == 0:
                p = 0
            elif f == 1:
                p = a
            elif f == 2:
                p = b
            elif f == 3:
                p = (a + b) // 2
            else:
                pp = a + b - c
                pa, pb, pc = abs(pp - a), abs(pp - b), abs(pp - c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            enc.append((r[j] - p) & 0xFF)
        out += bytes([f]) + bytes(enc)
        prev = r
    return out


def predictor_pdf():
    w = h = 40
    rows = [bytes(((x * 7 + y * 13) ^ (x * y)) & 0xFF for x in range(w)) for y in range(h)]
    img = zlib.compress(png_rows(rows, w))
    content = b"q 200 0 0 200 72 500 cm /Im1 Do Q BT /F1 18 Tf 72 460 Td (Imagen con predictor) Tj ET\n"
    # The content stream as rows of 16 bytes (the last one padded with spaces).
    cols = 16
    content += b" " * (-len(content) % cols)
    crow = [content[i:i + cols] for i in range(0, len(content), cols)]
    cdata = zlib.compress(png_rows(crow, cols))
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >>"
        b" /XObject << /Im1 6 0 R >> >> /Contents 4 0 R >>",
        stream(b"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns %d >>" % cols, cdata),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray"
               b" /BitsPerComponent 8 /Filter [/FlateDecode] /DecodeParms << /Predictor 15 /Columns %d >>"
               % (w, h, w), img),
    ]
    return classic(objs)


def main():
    d = sys.argv[1]
    with open(os.path.join(d, "predictor.pdf"), "wb") as f:
        f.write(predictor_pdf())
    try:
        data = signed_pdf(d)
    except (OSError, subprocess.CalledProcessError) as e:
        print("signed.pdf left out:", e, file=sys.stderr)
        return
    with open(os.path.join(d, "signed.pdf"), "wb") as f:
        f.write(data)


main()

#!/usr/bin/env python3
"""Writes small PDF files the way other producers do, for the reader tests.

  update.pdf   classic tables whose entries end in space + LF, with an incremental update (/Prev)
  xrefstm.pdf  a cross-reference stream, /W [1 2 1], no /Index, Flate with the PNG Up predictor
  hybrid.pdf   a classic table whose trailer names a cross-reference stream through /XRefStm
Usage: make_fixtures.py OUTPUT_DIR
"""
import os
import sys
import zlib

CONTENT = b"BT /F1 24 Tf 72 720 Td (Prueba de lectura) Tj ET"


def base_objects():
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(CONTENT) + CONTENT + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]


def body(objs, start=1, out=b""):
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (start + i) + o + b"\nendobj\n"
    return out, offsets


def update_pdf():
    out, offs = body(base_objects(), 1, b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    x1 = len(out)
    out += b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offs)
    out += b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % x1
    # The update replaces the font and adds an info dictionary.
    o5 = len(out)
    out += b"5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"
    o6 = len(out)
    out += b"6 0 obj\n<< /Title (Actualizada) >>\nendobj\n"
    x2 = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n5 2\n%010d 00000 n \n%010d 00000 n \n" % (o5, o6)
    out += b"trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (x1, x2)
    return out


def png_up(rows, width):
    out = b""
    prev = bytes(width)
    for r in rows:
        out += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(r, prev))
        prev = r
    return out


def xrefstm_pdf():
    out, offs = body(base_objects(), 1, b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    xpos = len(out)
    rows = [bytes([0, 0, 0, 0xFF])] + [bytes([1, o >> 8, o & 0xFF, 0]) for o in offs] + [bytes([1, xpos >> 8, xpos & 0xFF, 0])]
    data = zlib.compress(png_up(rows, 4))
    out += b"6 0 obj\n<< /Type /XRef /Size 7 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode"
    out += b" /DecodeParms << /Predictor 12 /Columns 4 >> /Length %d >>\nstream\n" % len(data)
    out += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xpos
    return out


def hybrid_pdf():
    out, offs = body(base_objects(), 1, b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    xs = len(out)
    rows = b"".join(bytes([1, o >> 8, o & 0xFF, 0]) for o in offs) + bytes([1, xs >> 8, xs & 0xFF, 0])
    out += b"6 0 obj\n<< /Type /XRef /Size 7 /W [1 2 1] /Index [1 6] /Length %d >>\nstream\n" % len(rows)
    out += rows + b"\nendstream\nendobj\n"
    x = len(out)
    out += b"xref\r\n0 7\r\n0000000000 65535 f\r\n" + b"".join(b"%010d 00000 n\r\n" % o for o in offs + [xs])
    out += b"trailer\r\n<< /Size 7 /Root 1 0 R /XRefStm %d >>\r\nstartxref\r\n%d\r\n%%%%EOF\r\n" % (xs, x)
    return out


def main():
    d = sys.argv[1]
    for name, make in (("update.pdf", update_pdf), ("xrefstm.pdf", xrefstm_pdf), ("hybrid.pdf", hybrid_pdf)):
        with open(os.path.join(d, name), "wb") as f:
            f.write(make())


main()

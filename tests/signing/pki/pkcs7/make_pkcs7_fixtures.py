#!/usr/bin/python3
"""Writes, into the folder given, PKCS#7 structures no command-line tool here makes, built field by
field from their published ASN.1 with a small DER writer:
  compressed.der   ContentInfo of CompressedData: zlib-compressed content in one OCTET STRING
  compressed3.der  the same with the compressed bytes split over a constructed OCTET STRING of three
  compressed.src   the uncompressed content
  timestamped.der  ContentInfo of TimestampedData: dataUri, metadata (hash-protected, file name, media
                   type), content, two evidence records each with a CRL-shaped SEQUENCE
"""
import os
import sys
import zlib


def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def oid(dotted):
    parts = [int(p) for p in dotted.split(".")]
    out = bytes([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def seq(*items):
    return tlv(0x30, b"".join(items))


DATA = "1.2.840.113549.1.7.1"
ZLIB = "1.2.840.113549.1.9.16.3.8"
COMPRESSED = "1.2.840.113549.1.9.16.1.9"
TIMESTAMPED = "1.2.840.113549.1.9.16.1.31"

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
source = ("Albarán 17: tornillos M6 x 200, arandelas x 400. " * 40).encode("utf-8")
packed = zlib.compress(source)
with open(os.path.join(out, "compressed.src"), "wb") as f:
    f.write(source)
with open(os.path.join(out, "compressed.zlib"), "wb") as f:
    f.write(packed)


def compressed(octets):
    body = seq(tlv(0x02, b"\x00"), seq(oid(ZLIB)), seq(oid(DATA), tlv(0xA0, octets)))
    return seq(oid(COMPRESSED), tlv(0xA0, body))


with open(os.path.join(out, "compressed.der"), "wb") as f:
    f.write(compressed(tlv(0x04, packed)))
third = len(packed) // 3
pieces = [packed[:third], packed[third:2 * third], packed[2 * third:]]
with open(os.path.join(out, "compressed3.der"), "wb") as f:
    f.write(compressed(tlv(0x24, b"".join(tlv(0x04, p) for p in pieces))))

token = seq(oid("1.2.840.113549.1.7.2"), tlv(0xA0, seq(tlv(0x02, b"\x03"))))
crl1 = seq(seq(tlv(0x02, b"\x01")), seq(oid("1.2.840.113549.1.1.11")), tlv(0x03, b"\x00\x01"))
crl2 = seq(seq(tlv(0x02, b"\x02")), seq(oid("1.2.840.113549.1.1.11")), tlv(0x03, b"\x00\x02"))
meta = seq(tlv(0x01, b"\xff"), tlv(0x0C, "factura-€.pdf".encode("utf-8")), tlv(0x16, b"application/pdf"))
body = seq(tlv(0x02, b"\x01"), tlv(0x16, b"https://example.es/f.pdf"), meta, tlv(0x04, b"%PDF-1.7 contenido"),
           tlv(0xA0, seq(token, crl1) + seq(token, crl2)))
with open(os.path.join(out, "timestamped.der"), "wb") as f:
    f.write(seq(oid(TIMESTAMPED), tlv(0xA0, body)))

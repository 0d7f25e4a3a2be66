#!/usr/bin/python3
"""The key files no command-line tool writes, built with the cryptography package: the NET container,
PKCS#15 key objects (good, with a damaged wrap length and with damaged check bytes), and a CRL."""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives import padding

password = sys.argv[1].encode()


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body


def seq(*items):
    return tlv(0x30, b"".join(items))


def integer(v):
    b = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big")
    return tlv(0x02, b)


def oid(dotted):
    parts = [int(x) for x in dotted.split(".")]
    body = bytes([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        enc = [p & 0x7F]
        p >>= 7
        while p:
            enc.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(enc)
    return tlv(0x06, body)


def octets(b):
    return tlv(0x04, b)


key = serialization.load_pem_private_key(open("ee.key", "rb").read(), None)
pk8 = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                        serialization.BestAvailableEncryption(password))
open("ee.net", "wb").write(seq(octets(b"private-key"), pk8))
plain8 = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                           serialization.NoEncryption())
open("ee_plain.net", "wb").write(seq(octets(b"private-key"), plain8))


def des3_cbc(k, iv, data, encrypt=True):
    c = Cipher(algorithms.TripleDES(k), modes.CBC(iv))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def pkcs15(length_byte=24, damage_check=False):
    nums = key.private_numbers()
    salt, iterations = os.urandom(8), 1000
    kek = PBKDF2HMAC(hashes.SHA1(), 24, salt, iterations).derive(password)
    cek = os.urandom(24)
    check = bytes(b ^ 0xFF for b in cek[:3])
    if damage_check:
        check = bytes([check[0] ^ 0x01]) + check[1:]
    block = bytes([length_byte]) + check + cek
    block += os.urandom((-len(block)) % 8)
    if len(block) < 16:
        block += os.urandom(8)
    wrap_iv = os.urandom(8)
    # Password-based key wrap: encrypt twice, the second pass chained from the first's last block.
    first = des3_cbc(kek, wrap_iv, block)
    wrapped = des3_cbc(kek, first[-8:], first)
    values = seq(*[tlv(0x02, v.to_bytes((v.bit_length() + 7) // 8, "big"))
                   for v in (nums.p, nums.q, nums.dmp1, nums.dmq1, nums.iqmp)])
    pad = padding.PKCS7(64).padder()
    content_iv = os.urandom(8)
    enc = des3_cbc(cek, content_iv, pad.update(values) + pad.finalize())
    pwri = tlv(0xA3, integer(0)
               + tlv(0xA0, oid("1.2.840.113549.1.5.12") + seq(octets(salt), integer(iterations)))
               + seq(oid("1.2.840.113549.1.9.16.3.9"), seq(oid("1.2.840.113549.3.7"), octets(wrap_iv)))
               + octets(wrapped))
    enveloped = tlv(0xA2, integer(3) + tlv(0x31, pwri)
                    + seq(oid("1.2.840.113549.1.7.1"), seq(oid("1.2.840.113549.3.7"), octets(content_iv)),
                          tlv(0x80, enc)))
    inner = seq(tlv(0xA1, seq(enveloped)))
    body = seq(tlv(0xA0, tlv(0xA0, inner)), seq(octets(b"label")))
    return seq(oid("1.2.840.113549.1.15.3.1"), tlv(0xA0, seq(integer(0), body)))


open("ee.p15", "wb").write(pkcs15())
open("ee_badlen.p15", "wb").write(pkcs15(length_byte=16))
open("ee_badcheck.p15", "wb").write(pkcs15(damage_check=True))

ca_key = serialization.load_pem_private_key(open("ca.key", "rb").read(), None)
ca = x509.load_pem_x509_certificate(open("ca.pem", "rb").read())
now = datetime.datetime(2026, 1, 1)
crl = (x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(now)
       .next_update(now + datetime.timedelta(days=30))
       .add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(5).revocation_date(now).build())
       .sign(ca_key, hashes.SHA256()))
open("ca.crl", "wb").write(crl.public_bytes(serialization.Encoding.DER))

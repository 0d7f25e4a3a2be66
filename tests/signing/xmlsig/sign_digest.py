#!/usr/bin/python3
"""Signs a digest with a PEM private key, as a remote signer holding the key would: RSA gives the
PKCS#1 v1.5 signature (RSA-PSS with MGF1 over the hash when a salt length is given), DSA and EC keys
the DER SEQUENCE of r and s. Prints the signature in hex.

Several digests separated by commas give one signature a line, in their order.

Usage: sign_digest.py KEY.pem DIGEST_HEX[,DIGEST_HEX...] HASH_NAME [PSS_SALT_LENGTH]"""
import sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, padding, rsa, utils

key = serialization.load_pem_private_key(open(sys.argv[1], "rb").read(), None)
algorithm = utils.Prehashed({"sha1": hashes.SHA1(), "sha256": hashes.SHA256(), "sha384": hashes.SHA384(),
                             "sha512": hashes.SHA512()}[sys.argv[3]])


def sign(digest):
    if isinstance(key, rsa.RSAPrivateKey) and len(sys.argv) > 4:
        h = algorithm._algorithm
        return key.sign(digest, padding.PSS(mgf=padding.MGF1(h), salt_length=int(sys.argv[4])), algorithm)
    if isinstance(key, rsa.RSAPrivateKey):
        return key.sign(digest, padding.PKCS1v15(), algorithm)
    if isinstance(key, dsa.DSAPrivateKey):
        return key.sign(digest, algorithm)
    return key.sign(digest, ec.ECDSA(algorithm))


for d in sys.argv[2].split(","):
    print(sign(bytes.fromhex(d)).hex())

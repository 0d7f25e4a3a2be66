#!/bin/bash
# Makes the keys and certificates the CMS tests sign and encrypt with, using openssl, in the folder given:
# a root CA; signers with RSA keys of 1024, 2048 and 3072 bits; a signer with a negative serial number;
# a second 2048-bit signer. Each signer as <name>.pem (certificate), <name>.key (PKCS#1 key) and
# <name>_full.pem (both).
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
S=openssl
$S req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 3650 -subj "/C=ES/O=Prueba CA/CN=Raiz CMS" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
make_signer() {  # name bits serial
  $S genrsa -traditional -out "$1.key" "$2" 2>/dev/null
  $S req -new -key "$1.key" -out "$1.csr" -subj "/C=ES/O=Empresa S.L./CN=Firmante $1" 2>/dev/null
  printf "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment\nsubjectKeyIdentifier=hash\n" > "$1.ext"
  $S x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$3" -out "$1.pem" -days 365 -extfile "$1.ext" 2>/dev/null
  cat "$1.pem" "$1.key" > "$1_full.pem"
}
make_signer r1024 1024 101
make_signer r2048 2048 0x00F0123456789A
make_signer r3072 3072 303
make_signer neg 2048 -32767
make_signer second 2048 404
head -c 1048576 /dev/urandom > data.bin
echo ok > done

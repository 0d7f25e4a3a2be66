#!/bin/bash
# Makes the private-key files and certificates the key-file and writer tests read, with openssl and
# /usr/bin/python3 (cryptography), into the folder given.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
S=openssl
L="-provider legacy -provider default"
P=secreto

$S req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 3650 -subj "/C=ES/O=Prueba CA/CN=Prueba Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
$S req -newkey rsa:2048 -noenc -keyout ee.key -out ee.csr -subj "/C=ES/O=Empresa S.L./CN=Firmante Prueba" 2>/dev/null
$S x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial 77 -out ee.pem -days 825 \
  -extfile <(printf "basicConstraints=CA:FALSE\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n") 2>/dev/null
$S x509 -in ee.pem -outform DER -out ee.der
$S x509 -in ca.pem -outform DER -out ca.der
$S genrsa -out other.key 2048 2>/dev/null

# The key in every form, and the PKCS#1 DER every loaded key is compared with.
$S rsa -in ee.key -traditional -outform DER -out ee_pkcs1.der 2>/dev/null
$S rsa -in ee.key -outform PVK -pvk-strong -passout pass:$P -out ee_strong.pvk $L 2>/dev/null
$S rsa -in ee.key -outform PVK -pvk-weak -passout pass:$P -out ee_weak.pvk $L 2>/dev/null
$S rsa -in ee.key -outform PVK -pvk-none -out ee_none.pvk 2>/dev/null
$S rsa -in ee.key -outform MSBLOB -out ee.msblob 2>/dev/null
$S pkcs8 -topk8 -nocrypt -in ee.key -outform DER -out ee_pk8.der
$S pkcs8 -topk8 -v2 aes-256-cbc -passout pass:$P -in ee.key -outform DER -out ee_pk8_aes.der
$S pkcs8 -topk8 -v1 PBE-SHA1-3DES -passout pass:$P -in ee.key -outform DER -out ee_pk8_3des.der
$S rsa -in other.key -outform PVK -pvk-none -out other.pvk 2>/dev/null
$S pkcs8 -topk8 -nocrypt -in other.key -outform DER -out other_pk8.der
# Encryption really applied (openssl writes plain output when a legacy cipher is unavailable).
test "$(od -An -tu4 -j12 -N4 ee_strong.pvk | tr -d ' ')" = 1
$S asn1parse -inform DER -in ee_pk8_3des.der | grep -q pbeWithSHA1And3-KeyTripleDES-CBC

/usr/bin/python3 "$here/make_key_files.py" "$P"
echo ok > done

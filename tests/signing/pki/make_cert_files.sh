#!/bin/bash
# Makes the certificate files the loader tests read, with openssl (and pk12util and keytool when they
# are installed), into the folder given, and writes table.txt there: one line per file,
#   file|password|code|key|format
# password: P "secreto", U "contraseña€", E empty, W a wrong one; code: what LoadFromFileAuto answers;
# key: 1 when the certificate must come with its private key; format: what detection answers.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
P='secreto'
U='contraseña€'
S="openssl"
log() { echo "$*" >> table.txt; }
: > table.txt

subj_ca="/C=ES/O=Prueba CA/CN=Prueba Root CA"
# Three levels: root, intermediate, end entity, each with key identifiers.
$S req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 3650 -subj "$subj_ca" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
$S req -newkey rsa:2048 -noenc -keyout int.key -out int.csr -subj "/C=ES/O=Prueba CA/CN=Prueba Intermedia" 2>/dev/null
printf "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n" > int.ext
$S x509 -req -in int.csr -CA ca.pem -CAkey ca.key -set_serial 4096 -out int.pem -days 1825 -extfile int.ext 2>/dev/null
$S req -newkey rsa:2048 -noenc -keyout ee.key -out ee.csr \
  -subj "/C=ES/O=Empresa S.L./CN=Firmante Prueba/emailAddress=firmante@example.es" 2>/dev/null
cat > ee.ext <<'X'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
extendedKeyUsage=clientAuth,emailProtection,1.3.6.1.4.1.99.1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
subjectAltName=email:firmante@example.es,DNS:firma.example.es,IP:192.168.1.1,IP:2001:db8::1,URI:http://example.es/a
crlDistributionPoints=URI:http://crl.example.es/a.crl
authorityInfoAccess=OCSP;URI:http://ocsp.example.es
X
$S x509 -req -in ee.csr -CA int.pem -CAkey int.key -set_serial 0x0123456789ABCDEF -out ee.pem -days 825 -extfile ee.ext 2>/dev/null
$S x509 -in ee.pem -outform DER -out ee.der
cat int.pem ca.pem > chain.pem

# Special certificates: a negative serial, version 1, an elliptic-curve key.
$S x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial -32767 -out neg.pem -days 30 \
  -extfile <(printf "subjectKeyIdentifier=hash\n") 2>/dev/null
$S x509 -in neg.pem -outform DER -out neg.der
$S x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial 7 -out v1.pem -days 30 2>/dev/null
$S x509 -in v1.pem -outform DER -out v1.der
$S req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout ec.key -out ec.pem -days 30 \
  -subj "/C=ES/CN=Prueba EC" 2>/dev/null
cat ec.pem ec.key > ec_key.pem

log "ee.der|E|0|0|1"
log "neg.der|E|0|0|1"
log "v1.der|E|0|0|1"
# base64 of the DER: one line, 64 columns, UTF-16LE
base64 -w0 ee.der > ee.b64line
base64 -w64 ee.der > ee.b64wrap
iconv -f ASCII -t UTF-16LE ee.b64wrap > ee.b64u16
log "ee.b64line|E|0|0|1"
log "ee.b64wrap|E|0|0|1"
log "ee.b64u16|E|0|0|1"

# PEM: certificate with its key in every form, before or after.
$S rsa -in ee.key -traditional -out ee_rsa.key 2>/dev/null
cat ee.pem ee_rsa.key > pem_rsa_after.pem
cat ee_rsa.key ee.pem > pem_rsa_before.pem
$S rsa -in ee.key -traditional -des3 -passout "pass:$P" -out ee_rsa_3des.key 2>/dev/null
grep -q Proc-Type ee_rsa_3des.key
cat ee.pem ee_rsa_3des.key > pem_rsa_3des.pem
$S rsa -in ee.key -traditional -aes256 -passout "pass:$P" -out ee_rsa_aes.key 2>/dev/null
grep -q Proc-Type ee_rsa_aes.key
cat ee.pem ee_rsa_aes.key > pem_rsa_aes.pem
$S pkey -in ee.key -out ee_pk8.key
cat ee.pem ee_pk8.key > pem_pk8.pem
$S pkcs8 -topk8 -in ee.key -passout "pass:$P" -out ee_pk8_enc.key
cat ee.pem ee_pk8_enc.key > pem_pk8_pbes2.pem
$S pkcs8 -topk8 -v1 PBE-SHA1-3DES -in ee.key -passout "pass:$P" -out ee_pk8_p12.key
cat ee.pem ee_pk8_p12.key > pem_pk8_p12scheme.pem
cat ee.pem ca.key > pem_other_key.pem
cat ca.pem ee.pem ee.key > pem_ca_first.pem
sed 's/$/\r/' pem_rsa_after.pem > pem_crlf.pem
cat ee.pem > pem_cert_only.pem
log "pem_rsa_after.pem|E|0|1|2"
log "pem_rsa_before.pem|E|0|1|2"
log "pem_crlf.pem|E|0|1|2"
log "pem_cert_only.pem|E|0|0|2"
log "pem_rsa_3des.pem|P|0|1|2"
log "pem_rsa_3des.pem|W|7426|0|2"
log "pem_rsa_aes.pem|P|0|1|2"
log "pem_pk8.pem|E|0|1|2"
log "pem_pk8_pbes2.pem|P|0|1|2"
log "pem_pk8_pbes2.pem|W|7426|0|2"
log "pem_pk8_p12scheme.pem|P|0|1|2"
log "pem_other_key.pem|E|20483|0|2"
log "pem_ca_first.pem|E|20483|0|2"
log "ec_key.pem|E|0|0|2"

# PKCS#12: legacy ciphers with a SHA-1 MAC, and the tools' current defaults.
p12() { local name=$1 pass=$2; shift 2; $S pkcs12 -export -in ee.pem -inkey ee.key -certfile chain.pem -passout "pass:$pass" -out "$name" "$@"; }
p12 legacy_p.p12 "$P" -legacy
p12 legacy_3des_p.p12 "$P" -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1
p12 legacy_rc4_p.p12 "$P" -legacy -keypbe PBE-SHA1-RC4-128 -certpbe PBE-SHA1-RC4-40 -macalg sha1
p12 legacy_u.p12 "$U" -legacy
p12 legacy_e.p12 "" -legacy
p12 modern_p.p12 "$P"
p12 modern_u.p12 "$U"
p12 modern_e.p12 ""
p12 nomac_p.p12 "$P" -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -nomac
p12 plain_mac_p.p12 "$P" -keypbe NONE -certpbe NONE -macalg sha1
p12 iter1_p.p12 "$P" -legacy -iter 1
$S pkcs12 -export -in ee.pem -certfile chain.pem -nokeys -passout "pass:$P" -out nokeys_p.p12
$S pkcs12 -export -in ca.pem -inkey ca.key -certfile ee.pem -passout "pass:$P" -out cakey_p.p12
$S pkcs12 -export -in ee.pem -inkey ee.key -certfile chain.pem -passout "pass:$P" -legacy -keypbe PBE-SHA1-2DES \
  -certpbe PBE-SHA1-2DES -out twokey_p.p12
log "legacy_p.p12|P|0|1|3"
log "legacy_p.p12|W|7955|0|3"
log "legacy_3des_p.p12|P|0|1|3"
log "legacy_rc4_p.p12|P|0|1|3"
log "legacy_u.p12|U|0|1|3"
log "legacy_e.p12|E|0|1|3"
log "modern_p.p12|P|0|1|3"
log "modern_p.p12|W|7955|0|3"
log "modern_u.p12|U|0|1|3"
log "modern_e.p12|E|0|1|3"
log "nomac_p.p12|P|0|1|3"
log "plain_mac_p.p12|P|0|1|3"
log "plain_mac_p.p12|W|7953|0|3"
log "iter1_p.p12|P|0|1|3"
log "nokeys_p.p12|P|0|0|3"
log "cakey_p.p12|P|0|1|3"
log "twokey_p.p12|P|20489|0|0"
if command -v pk12util > /dev/null && command -v certutil > /dev/null; then
  mkdir -p nssdb
  certutil -N -d sql:nssdb --empty-password
  pk12util -i legacy_p.p12 -d sql:nssdb -W "$P" > /dev/null
  nick=$(certutil -L -d sql:nssdb | awk -F'  +' '/u,u,u/{print $1; exit}')
  pk12util -o nss_p.p12 -n "$nick" -d sql:nssdb -W "$P" > /dev/null
  log "nss_p.p12|P|0|1|3"
fi
if command -v keytool > /dev/null; then
  keytool -importkeystore -srckeystore legacy_p.p12 -srcstoretype PKCS12 -srcstorepass "$P" \
    -destkeystore java_p.p12 -deststoretype PKCS12 -deststorepass "$P" -noprompt > /dev/null 2>&1
  log "java_p.p12|P|0|1|3"
fi

# PKCS#7 certificate sets.
$S crl2pkcs7 -nocrl -certfile ca.pem -certfile ee.pem -certfile int.pem -outform DER -out set.p7b
$S crl2pkcs7 -nocrl -certfile ee.pem -certfile int.pem -certfile ca.pem -out set_pem.p7b
base64 -w64 set.p7b > set_b64.p7b
log "set.p7b|E|0|0|4"
log "set_pem.p7b|E|0|0|4"
log "set_b64.p7b|E|0|0|4"
: > empty.bin
printf 'not a certificate at all\n' > junk.txt
log "empty.bin|E|20489|0|0"
log "junk.txt|E|20489|0|0"

# A CRL from a small CA, a streamed BER SignedData, an EncryptedData.
mkdir -p ca/newcerts
: > ca/index.txt
echo 1000 > ca/crlnumber
cat > ca.cnf <<X
[ca]
default_ca = d
[d]
database = ca/index.txt
new_certs_dir = ca/newcerts
certificate = ca.pem
private_key = ca.key
crlnumber = ca/crlnumber
default_md = sha256
default_crl_days = 30
policy = p
[p]
commonName = supplied
X
printf 'V\t301231000000Z\t\t1000\tunknown\t/CN=x\n' > ca/index.txt
$S ca -config ca.cnf -revoke int.pem -crl_reason keyCompromise 2>/dev/null || true
$S ca -config ca.cnf -gencrl -out ca.crl.pem 2>/dev/null
$S crl -in ca.crl.pem -outform DER -out ca.crl
printf 'Contenido firmado de la prueba\n' > content.txt
$S cms -sign -nodetach -stream -binary -in content.txt -signer ee.pem -inkey ee.key -outform DER -out streamed.p7s
$S cms -EncryptedData_encrypt -aes-128-cbc -secretkey 000102030405060708090A0B0C0D0E0F -in content.txt \
  -outform DER -out encrypted.p7
$S crl2pkcs7 -in ca.crl.pem -certfile ca.pem -outform DER -out set_crl.p7b

# A CA with name constraints and two certificates below it, one inside and one outside them.
$S req -x509 -newkey rsa:2048 -noenc -keyout nc.key -out nc.pem -days 30 -subj "/CN=Prueba NC" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -addext "nameConstraints=critical,permitted;DNS:.example.es,permitted;email:.example.es,permitted;IP:192.168.0.0/255.255.0.0,excluded;email:malo.example.es" 2>/dev/null
$S req -newkey rsa:2048 -noenc -keyout nc_ee.key -out nc_ee.csr -subj "/CN=Dentro" 2>/dev/null
$S x509 -req -in nc_ee.csr -CA nc.pem -CAkey nc.key -set_serial 11 -out nc_in.pem -days 30 \
  -extfile <(printf "subjectAltName=DNS:www.example.es,email:a@b.example.es,IP:192.168.5.1\n") 2>/dev/null
$S x509 -req -in nc_ee.csr -CA nc.pem -CAkey nc.key -set_serial 12 -out nc_out.pem -days 30 \
  -extfile <(printf "subjectAltName=DNS:www.example.es,email:x@malo.example.es\n") 2>/dev/null
$S x509 -req -in nc_ee.csr -CA nc.pem -CAkey nc.key -set_serial 13 -out nc_out2.pem -days 30 \
  -extfile <(printf "subjectAltName=DNS:www.example.com\n") 2>/dev/null

# Certificate policies with a CPS pointer and a user notice.
cat > pol.ext <<'X'
[ext]
certificatePolicies=@p1,1.3.6.1.4.1.99.3
[p1]
policyIdentifier=1.3.6.1.4.1.99.2
CPS.1=http://example.es/cps
userNotice.1=@n1
[n1]
explicitText="Texto de la politica"
organization="Empresa S.L."
noticeNumbers=1,2
X
$S x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial 21 -out pol.pem -days 30 -extfile pol.ext -extensions ext 2>/dev/null

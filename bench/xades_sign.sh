#!/usr/bin/env bash
# Side by side: a 5 MB FacturaE invoice signed by VxSignXML (through dlopen, from a small C driver) and
# by xmlsec1 --sign over the same signature as a template, same RSA-2048 key, same run. Prints the
# processor time (median and spread of 5 runs; the machine is shared) and peak RSS of each, and the ratios.
set -euo pipefail
build=${BUILD_DIR:-build-bench}
lib=$(realpath "$build/app/libvxXades.so")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=bench 2>/dev/null
cat cert.pem key.pem > signer.pem
/usr/bin/python3 - <<'PY'
lines = []
for i in range(24000):
    lines.append("      <InvoiceLine><ItemDescription>Art\u00edculo %d de prueba &amp; servicio</ItemDescription>"
                 "<Quantity>%d.00</Quantity><UnitPriceWithoutTax>%d.50</UnitPriceWithoutTax>"
                 "<TotalCost>%d.00</TotalCost></InvoiceLine>" % (i, i % 7 + 1, i % 100, i))
doc = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<fe:Facturae xmlns:fe="http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml">\n'
       '  <FileHeader><SchemaVersion>3.2.2</SchemaVersion></FileHeader>\n'
       '  <Invoices><Invoice><Items>\n' + "\n".join(lines) + '\n  </Items></Invoice></Invoices>\n</fe:Facturae>\n')
open("big.xml", "w", encoding="utf-8").write(doc)
PY

cat > driver.c <<'C'
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
typedef int32_t (*Sign)(const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*);
static void u16(const char* s, uint16_t* out) { while ((*out++ = (uint8_t)*s++)) {} }
int main(int argc, char** argv) {
    uint16_t a[4][4096];
    for (int i = 0; i < 4; ++i) u16(argv[i + 2], a[i]);
    void* h = dlopen(argv[1], RTLD_NOW);
    if (!h) { fprintf(stderr, "%s\n", dlerror()); return 2; }
    int32_t rc = ((Sign)dlsym(h, "VxSignXML"))(a[0], a[1], a[2], a[3]);
    dlclose(h);
    return rc != 0;
}
C
cc -O2 -o driver driver.c -ldl

./driver "$lib" signer.pem "" big.xml ours.xml
# The template: our signature with its digests and value emptied.
/usr/bin/python3 - <<'PY'
import re
t = open("ours.xml", encoding="utf-8-sig").read()
t = re.sub(r"<ds:DigestValue>[^<]*</ds:DigestValue>", "<ds:DigestValue></ds:DigestValue>", t)
t = re.sub(r"(<ds:SignatureValue[^>]*>)[^<]*(</ds:SignatureValue>)", r"\1\2", t)
open("template.xml", "w", encoding="utf-8").write(t)
PY

runs=${RUNS:-5}  # more on a busy machine
stats() {  # processor time (user + system) of $runs runs: "median fastest slowest peak-RSS-KB"
    local list=() m=0 t
    for _ in $(seq "$runs"); do
        /usr/bin/time -o time.txt -f "%U %S %M" "$@" >/dev/null 2>&1
        read -r u s k <time.txt
        list+=("$(awk -v u="$u" -v s="$s" 'BEGIN{printf "%.3f", u+s}')")
        ((k > m)) && m=$k
    done
    t=$(printf "%s\n" "${list[@]}" | sort -g | tr '\n' ' ')
    set -- $t
    echo "${@:$(((runs + 1) / 2)):1} $1 ${@:$runs:1} $m"
}
read -r om of os orss < <(stats ./driver "$lib" signer.pem "" big.xml ours.xml)
read -r xm xf xs xrss < <(stats xmlsec1 --sign --privkey-pem key.pem,cert.pem --output peer.xml template.xml)
xmlsec1 --verify --enabled-key-data key-name --pubkey-cert-pem cert.pem ours.xml >/dev/null 2>&1 && v=ok || v=FAILED
printf "input %s bytes; processor time (user + system) of %d runs each: median [fastest, slowest]\n" \
    "$(stat -c %s big.xml)" "$runs"
printf "VxSignXML      %6.2f s [%5.2f, %5.2f]  peak %8d KB  (xmlsec1 --verify of our output: %s)\n" "$om" "$of" "$os" "$orss" "$v"
printf "xmlsec1 --sign %6.2f s [%5.2f, %5.2f]  peak %8d KB\n" "$xm" "$xf" "$xs" "$xrss"
awk -v a="$om" -v b="$xm" -v c="$orss" -v d="$xrss" \
    'BEGIN{printf "ratio time %.2fx, peak RSS %.2fx (aim: <= 0.5x, <= 1.0x)\n", a/b, c/d}'
# The rows of the closing table of run-bench (bench/support/table_row.h).
awk -v a="$om" -v b="$xm" -v af="$of" -v as="$os" -v bf="$xf" -v bs="$xs" -v c="$orss" -v d="$xrss" 'BEGIN{
    printf "@row\tXAdES 5 MB sign, whole process vs xmlsec1\t%.4f\t%.4f\t%.4f\t<= 0.5\n", a/b, af/bs, as/bf
    printf "@row\tXAdES 5 MB sign, peak RSS vs xmlsec1\t%.4f\t%.4f\t%.4f\t<= 1.0\n", c/d, c/d, c/d }'

#!/bin/sh
# Builds the XML load fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in BUILD_DIR/xml-fuzz and
# runs it for a bounded time on small invoices written here. Exits 77 (skipped) when clang or libFuzzer
# is missing.
# Usage: run_fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -u
src=$1
out=$2/xml-fuzz
secs=${3:-20}
here=$src/tests/signing/xmlsig

cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then echo "clang++ missing: skipped"; exit 77; fi
if ! ls "$("$cxx" -print-resource-dir 2>/dev/null)"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
    echo "libFuzzer runtime missing: skipped"; exit 77
fi

mkdir -p "$out"
cmake -S "$here/fuzz" -B "$out/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_SOURCE_DIR="$src" >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$out/build" -j3 >"$out/build.log" 2>&1 || { tail -50 "$out/build.log"; exit 1; }

seeds=$out/seeds
rm -rf "$seeds" "$out/work" && mkdir -p "$seeds" "$out/work" "$out/artifacts"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<fe:Facturae xmlns:fe="urn:f">\n  <A b="x&#9;y">Ca\303\261a &amp; &#x20AC;</A>\n</fe:Facturae>\n' >"$seeds/invoice.xml"
printf '<?xml version="1.0"?>\n<!DOCTYPE r [<!ENTITY e "&#233;<i/>"><!ATTLIST r id ID #IMPLIED a CDATA "d">]>\n<!--c--><?p x?><r id=" k ">&e;<![CDATA[<x>]]></r>\n' >"$seeds/dtd.xml"
printf '<?xml version="1.0" encoding="ISO-8859-1"?><r xml:lang="es"><s xmlns="urn:d" xmlns:p="urn:p" p:a="1">\351</s></r>' >"$seeds/latin1.xml"
printf '\377\376<\000r\000/\000>\000' >"$seeds/utf16.xml"

# A crash, leak, sanitizer report or hang (-timeout) ends the run with a non-zero status and leaves the
# input in artifacts/.
"$out/build/xml_load_fuzzer" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/work" "$seeds" >"$out/run.log" 2>&1
status=$?
tail -25 "$out/run.log"
exit $status

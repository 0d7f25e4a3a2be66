#!/bin/sh
# Builds the four loader fuzzers (DER certificate, PEM, PKCS#12, PKCS#7) with clang (libFuzzer,
# AddressSanitizer, UBSan) in BUILD_DIR/pki-fuzz and runs each for a bounded time on seeds made by the
# certificate-file script. Exits 77 (skipped) when clang or libFuzzer is missing.
# Usage: run_fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS per fuzzer]
set -u
src=$1
out=$2/pki-fuzz
secs=${3:-5}
here=$src/tests/signing/pki

cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then echo "clang++ missing: skipped"; exit 77; fi
if ! ls "$("$cxx" -print-resource-dir 2>/dev/null)"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
    echo "libFuzzer runtime missing: skipped"; exit 77
fi

mkdir -p "$out"
cmake -S "$here/fuzz" -B "$out/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_SOURCE_DIR="$src" >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$out/build" -j3 >"$out/build.log" 2>&1 || { tail -50 "$out/build.log"; exit 1; }

files=$out/files
rm -rf "$files" && bash "$here/make_cert_files.sh" "$files" >/dev/null 2>&1 || exit 1
status=0
for t in certificate pem pkcs12 pkcs7; do
    seeds=$out/seeds-$t
    rm -rf "$seeds" "$out/work-$t" && mkdir -p "$seeds" "$out/work-$t" "$out/artifacts"
    case $t in
        certificate) cp "$files"/*.der "$files"/ee.b64* "$seeds"/ ;;
        pem) cp "$files"/pem_*.pem "$files"/ec_key.pem "$seeds"/ ;;
        # Files with hundreds of thousands of iterations take minutes under the sanitizers: left out.
        pkcs12) cp "$files"/*.p12 "$seeds"/ && rm -f "$seeds"/nss_p.p12 ;;
        pkcs7) cp "$files"/*.p7b "$files"/*.p7s "$files"/encrypted.p7 "$seeds"/ ;;
    esac
    # A crash, leak, sanitizer report or hang (-timeout) ends the run with a non-zero status and leaves
    # the input in artifacts/.
    "$out/build/${t}_fuzzer" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" "$out/work-$t" "$seeds" || status=1
done
exit $status

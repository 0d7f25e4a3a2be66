#!/bin/sh
# Builds the loader fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in BUILD_DIR/pdf-fuzz and
# runs it for a bounded time on seeds made here: the python fixtures, their qpdf forms and, when
# Ghostscript is present, a ps2pdf file. Exits 77 (skipped) when clang or libFuzzer is missing.
# Usage: run_fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -u
src=$1
out=$2/pdf-fuzz
secs=${3:-20}
here=$src/tests/signing/pdf

cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then echo "clang++ missing: skipped"; exit 77; fi
rt=$("$cxx" -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a
if [ ! -f "$rt" ] && ! ls "$("$cxx" -print-resource-dir 2>/dev/null)"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
    echo "libFuzzer runtime missing: skipped"; exit 77
fi
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }

mkdir -p "$out"
cmake -S "$here/fuzz" -B "$out/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_SOURCE_DIR="$src" >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$out/build" -j4 >"$out/build.log" 2>&1 || { tail -50 "$out/build.log"; exit 1; }

seeds=$out/seeds
rm -rf "$seeds" "$out/work" && mkdir -p "$seeds" "$out/work" "$out/artifacts"
python3 "$here/make_fixtures.py" "$seeds" || exit 1
python3 "$here/make_signed.py" "$seeds" || exit 1
rm -f "$seeds"/*.pem "$seeds"/*.bin
if command -v ps2pdf >/dev/null; then
    printf '%%!PS\n/Helvetica findfont 12 scalefont setfont 72 720 moveto (Fuzz) show showpage\n' >"$seeds/doc.ps"
    (cd "$seeds" && ps2pdf doc.ps gs.pdf) && rm -f "$seeds/doc.ps"
fi
if command -v qpdf >/dev/null; then
    for f in "$seeds"/*.pdf; do
        b=${f%.pdf}
        qpdf --object-streams=generate "$f" "$b-objstm.pdf" >/dev/null 2>&1
        qpdf --qdf --object-streams=disable "$f" "$b-qdf.pdf" >/dev/null 2>&1
    done
fi
ls "$seeds"

# A crash, leak, sanitizer report or hang (-timeout) ends the run with a non-zero status and leaves the
# input in artifacts/.
# FUZZER names the target: pdf_load_fuzzer (the loader) or pdf_sign_fuzzer (the signing road).
fuzzer=${FUZZER:-pdf_load_fuzzer}
mkdir -p "$out/work-$fuzzer"
"$out/build/$fuzzer" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$fuzzer-" "$out/work-$fuzzer" "$seeds"

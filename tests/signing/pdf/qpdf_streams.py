#!/usr/bin/env python3
"""Writes the stream data of a PDF as qpdf decodes it: one file OUTDIR/N-G.bin per stream that qpdf
decoded completely (its /Filter is gone from the dictionary qpdf prints), and one line "N G" for each.

Usage: qpdf_streams.py FILE OUTDIR
"""
import base64
import json
import os
import subprocess
import sys


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                          "--decode-level=generalized", path], capture_output=True, check=False)
    objects = json.loads(out.stdout)["qpdf"][1]
    for key, val in objects.items():
        if not key.startswith("obj:") or "stream" not in val:
            continue
        st = val["stream"]
        if "/Filter" in st["dict"] or "data" not in st:
            continue
        num, gen, _ = key[4:].split()
        with open(os.path.join(outdir, "%s-%s.bin" % (num, gen)), "wb") as f:
            f.write(base64.b64decode(st["data"]))
        print(num, gen)


main()

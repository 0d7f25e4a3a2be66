#!/usr/bin/env python3
"""Runs the peers' checks of signed PDF files side by side and leaves each verdict beside its file:

  FILE.pdfsig   the output of `pdfsig -nocert FILE`
  FILE.qpdf     the exit status of `qpdf --check FILE` on the first line, then its output
  FILE.cms      the exit status of `openssl cms -verify` over the last signature's two byte ranges
                (with the /Contents bytes as the CMS and CA as trust anchor) on the first line, then
                its output; status 99 when the last /ByteRange does not cover all but /Contents

Usage: check_signed.py CA FILE...
"""
import concurrent.futures
import os
import re
import subprocess
import sys


def run(args):
    p = subprocess.run(args, capture_output=True)
    return p.returncode, (p.stdout + p.stderr).decode("utf-8", "replace")


def check(ca, path):
    rc, out = run(["pdfsig", "-nocert", path])
    with open(path + ".pdfsig", "w") as f:
        f.write(out)
    rc, out = run(["qpdf", "--check", path])
    with open(path + ".qpdf", "w") as f:
        f.write("%d\n%s" % (rc, out))
    d = open(path, "rb").read()
    ranges = re.findall(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)", d)
    rc, out = 99, "no /ByteRange"
    if ranges:
        a, b, c, e = map(int, ranges[-1])
        if a == 0 and c + e == len(d) and d[b:b + 1] == b"<" and d[c - 1:c] == b">":
            open(path + ".ranges", "wb").write(d[a:a + b] + d[c:c + e])
            open(path + ".der", "wb").write(bytes.fromhex(d[b + 1:c - 1].decode()))
            rc, out = run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path + ".der",
                           "-content", path + ".ranges", "-CAfile", ca, "-purpose", "any", "-out", os.devnull])
        else:
            out = "the byte ranges do not cover all but /Contents"
    with open(path + ".cms", "w") as f:
        f.write("%d\n%s" % (rc, out))


def main():
    ca, files = sys.argv[1], sys.argv[2:]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for f in pool.map(lambda p: check(ca, p), files):
            pass


if __name__ == "__main__":
    main()

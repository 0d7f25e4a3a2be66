#!/usr/bin/env python3
"""Prints one line per object of a PDF as qpdf reads it: "N G kind detail".

kind is dict/stream (detail: sorted keys), array (detail: length), name/int/real/string/bool/null/ref.
The PDF tests print the same summary from our own reader and compare the two.
"""
import json
import subprocess
import sys


def kind(v):
    if isinstance(v, dict):
        return "dict " + " ".join(sorted(v.keys()))
    if isinstance(v, list):
        return "array %d" % len(v)
    if isinstance(v, bool):
        return "bool"
    if v is None:
        return "null"
    if isinstance(v, int):
        return "int %d" % v
    if isinstance(v, float):
        return "real"
    if isinstance(v, str):
        if v.startswith("/"):
            return "name"
        if v.startswith("u:") or v.startswith("b:"):
            return "string"
        if v.endswith(" R"):
            return "ref"
    return "other"


def main():
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", sys.argv[1]], capture_output=True, check=False)
    data = json.loads(out.stdout)
    objects = data["qpdf"][1]
    lines = []
    for key, val in objects.items():
        if not key.startswith("obj:"):
            continue
        num, gen, _ = key[4:].split()
        if "stream" in val:
            lines.append((int(num), int(gen), "stream " + " ".join(sorted(val["stream"]["dict"].keys()))))
        else:
            lines.append((int(num), int(gen), kind(val["value"])))
    for n, g, k in sorted(lines):
        print(n, g, k)


main()

#!/usr/bin/python3
"""Reads a Norma 58 remittance independently of the writer and checks its structure.

The file is ISO-8859-1 without byte-order mark, records of 162 bytes each ending with CR LF.
Usage: norma58_oracle.py FILE. Prints a JSON summary of the records (fields by position) and exits
with 1 and a message on the first structural fault.
"""
import json
import sys

LAYOUT = {
    "5170": [("presenter", 5, 16), ("date", 17, 22), ("name", 29, 68), ("entity", 89, 92), ("office", 93, 96)],
    "5370": [("ordering", 5, 16), ("date", 17, 22), ("charge", 23, 28), ("name", 29, 68), ("entity", 69, 72),
             ("office", 73, 76), ("control", 77, 78), ("account", 79, 88), ("code", 97, 98), ("postal", 151, 159)],
    "5670": [("ordering", 5, 16), ("customer", 17, 28), ("name", 29, 68), ("entity", 69, 72), ("office", 73, 76),
             ("control", 77, 78), ("account", 79, 88), ("amount", 89, 98), ("one", 105, 114), ("concept", 115, 154),
             ("due", 155, 160)],
    "5870": [("ordering", 5, 16), ("amount", 89, 98), ("count", 105, 114), ("records", 115, 124)],
    "5970": [("presenter", 5, 16), ("parties", 69, 72), ("amount", 89, 98), ("count", 105, 114),
             ("records", 115, 124)],
}
# Everything outside the named fields must be blank.
BLANKS = {
    "5170": [(23, 28), (69, 88), (97, 162)],
    "5370": [(89, 96), (99, 150), (160, 162)],
    "5670": [(99, 104), (161, 162)],
    "5870": [(17, 88), (99, 104), (125, 162)],
    "5970": [(17, 68), (73, 88), (99, 104), (125, 162)],
}


def fail(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    if data.startswith(b"\xef\xbb\xbf"):
        fail("byte-order mark")
    # Read byte by byte: records of 162 bytes, each followed by CR LF, and nothing else.
    lines = []
    pos = 0
    while pos < len(data):
        rec, end = data[pos:pos + 162], data[pos + 162:pos + 164]
        if end != b"\r\n":
            fail("record %d at byte %d is not 162 bytes followed by CR LF" % (len(lines) + 1, pos))
        bad = [b for b in rec if b < 0x20 or 0x7F <= b < 0xA0]
        if bad:
            fail("record %d holds control bytes %r" % (len(lines) + 1, bytes(bad)))
        lines.append(rec.decode("iso-8859-1"))
        pos += 164
    if not lines:
        fail("empty file")
    records = []
    for n, line in enumerate(lines, 1):
        kind = line[:4]
        if kind not in LAYOUT:
            fail("line %d: unknown record %r" % (n, kind))
        for a, b in BLANKS[kind]:
            if line[a - 1:b].strip():
                fail("line %d (%s): positions %d-%d not blank: %r" % (n, kind, a, b, line[a - 1:b]))
        rec = {"kind": kind}
        for name, a, b in LAYOUT[kind]:
            rec[name] = line[a - 1:b]
        records.append(rec)
    kinds = [r["kind"] for r in records]
    if kinds[:2] != ["5170", "5370"] or kinds[-2:] != ["5870", "5970"] or set(kinds[2:-2]) - {"5670"}:
        fail("record order %s" % kinds)
    items = records[2:-2]
    total = sum(int(r["amount"]) for r in items)
    t58, t59 = records[-2], records[-1]
    for r in items:
        if r["one"] != "0000000001":
            fail("5670 field 105-114 is %r" % r["one"])
        if r["ordering"] != records[1]["ordering"]:
            fail("5670 ordering party differs from its header")
    checks = [
        (int(t58["amount"]), total), (int(t59["amount"]), total),
        (int(t58["count"]), len(items)), (int(t59["count"]), len(items)),
        (int(t58["records"]), len(items) + 2), (int(t59["records"]), len(items) + 4),
        (t59["parties"], "0001"), (t58["ordering"], records[1]["ordering"]), (t59["presenter"], records[0]["presenter"]),
    ]
    for got, want in checks:
        if got != want:
            fail("totals: %r != %r" % (got, want))
    print(json.dumps(records, ensure_ascii=False))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Evaluates XPath expressions with lxml and prints one line per expression, in the form the XPath
tests of the document model print their own results: N: node ids, S: UTF-8 hex, B: boolean, F: number."""
import sys
from lxml import etree

NS = dict(arg.split("=", 1) for arg in sys.argv[3:])


def children(parent):
    out = []
    if parent.text:
        out.append(("text", parent))
    for c in parent:
        out.append(("node", c))
        if c.tail:
            out.append(("tail", c))
    return out


def top_level(root):
    before = list(root.itersiblings(preceding=True))[::-1]
    after = list(root.itersiblings())
    return before + [root] + after


def index_of(kind, ref, parent):
    for i, (k, n) in enumerate(children(parent), 1):
        if k == kind and n is ref:
            return i
    raise ValueError("not found")


def node_id(n):
    if isinstance(n, etree._ElementUnicodeResult):
        p = n.getparent()
        if n.is_attribute:
            return node_id(p) + "@" + n.attrname
        if n.is_text:
            return node_id(p) + "/" + str(index_of("text", p, p))
        return node_id(p.getparent()) + "/" + str(index_of("tail", p, p.getparent()))
    p = n.getparent()
    if p is None:
        root = n.getroottree().getroot()
        return "/" + str([x is n for x in top_level(root)].index(True) + 1)
    return node_id(p) + "/" + str(index_of("node", n, p))


def fmt(v):
    if isinstance(v, bool):
        return "B:" + ("true" if v else "false")
    if isinstance(v, float):
        return "F:" + ("NaN" if v != v else "%.17g" % v)
    if isinstance(v, list):
        return "N:" + " ".join(node_id(x) for x in v)
    return "S:" + str(v).encode("utf-8").hex()


doc = etree.parse(sys.argv[1])
for line in open(sys.argv[2], encoding="utf-8"):
    expr = line.rstrip("\n")
    try:
        print(fmt(doc.xpath(expr, namespaces=NS)))
    except etree.XPathError as e:
        print("E:" + type(e).__name__)

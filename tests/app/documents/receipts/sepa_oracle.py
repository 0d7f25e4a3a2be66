#!/usr/bin/python3
"""Checks a pain.008.001.02 message as a bank's intake does, beyond what the schema says.

Usage: sepa_oracle.py FILE... Exits with 1 and a message on the first fault: counts and control sums
(decimal arithmetic) of every payment block and of the group header, one block per collection date
and none before the creation date, unique message, block and end-to-end identifiers, names and
remittance texts in the SEPA Latin characters (the XML specials allowed, escaped in the file), mandate
references in them with no XML special, IBANs
and the creditor identifier by python-stdnum; given several files, as one intake that has seen them
all, no message or block identifier repeated from an earlier file. Prints "ok" otherwise.
"""
import re
import sys
from decimal import Decimal

from lxml import etree
from stdnum import iban
from stdnum.eu import at_02

NS = {"p": "urn:iso:std:iso:20022:tech:xsd:pain.008.001.02"}
LATIN = re.compile(r"^[A-Za-z0-9/\-?:().,'+ &<>\"]*$")
MANDATE = re.compile(r"^[A-Za-z0-9/\-?:().,'+ ]{1,35}$")


def fail(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)


def texts(node, path):
    return [x.text or "" for x in node.xpath(path, namespaces=NS)]


def main():
    seen = {"//p:GrpHdr/p:MsgId": set(), "//p:PmtInfId": set()}
    for name in sys.argv[1:]:
        doc = etree.parse(name)
        for path, earlier in seen.items():
            ids = set(texts(doc, path))
            if ids & earlier:
                fail("%s: %s already seen in an earlier file: %s" % (name, path, sorted(ids & earlier)))
            earlier |= ids
        check(doc)
    print("ok", end="")


def check(doc):
    header = doc.xpath("//p:GrpHdr", namespaces=NS)[0]
    created = texts(header, "p:CreDtTm")[0][:10]
    blocks = doc.xpath("//p:PmtInf", namespaces=NS)
    total, count = Decimal(0), 0
    dates = []
    for b in blocks:
        amounts = [Decimal(a) for a in texts(b, "p:DrctDbtTxInf/p:InstdAmt")]
        if int(texts(b, "p:NbOfTxs")[0]) != len(amounts):
            fail("block %s: NbOfTxs %s for %d transactions" % (texts(b, "p:PmtInfId")[0], texts(b, "p:NbOfTxs")[0],
                                                              len(amounts)))
        if Decimal(texts(b, "p:CtrlSum")[0]) != sum(amounts):
            fail("block %s: CtrlSum %s, transactions sum %s" % (texts(b, "p:PmtInfId")[0], texts(b, "p:CtrlSum")[0],
                                                               sum(amounts)))
        if any(a <= 0 for a in amounts):
            fail("block %s: an amount that is not positive" % texts(b, "p:PmtInfId")[0])
        total += sum(amounts)
        count += len(amounts)
        dates += texts(b, "p:ReqdColltnDt")
    if int(texts(header, "p:NbOfTxs")[0]) != count or Decimal(texts(header, "p:CtrlSum")[0]) != total:
        fail("group header: %s / %s for %d transactions summing %s" % (texts(header, "p:NbOfTxs")[0],
                                                                     texts(header, "p:CtrlSum")[0], count, total))
    if len(set(dates)) != len(dates):
        fail("two blocks for one collection date: %s" % dates)
    if any(d < created for d in dates):
        fail("collection date before the creation date %s: %s" % (created, dates))
    for path in ("//p:PmtInfId", "//p:EndToEndId"):
        ids = texts(doc, path)
        if len(set(ids)) != len(ids):
            fail("repeated %s: %s" % (path, ids))
    for t in texts(doc, "//p:Nm") + texts(doc, "//p:Ustrd"):
        if not LATIN.match(t):
            fail("text outside the SEPA characters: %r" % t)
    for m in texts(doc, "//p:MndtId"):
        if not MANDATE.match(m):
            fail("mandate reference outside the SEPA characters: %r" % m)
    for i in texts(doc, "//p:IBAN"):
        if not iban.is_valid(i):
            fail("IBAN %s" % i)
    for i in texts(doc, "//p:CdtrSchmeId//p:Othr/p:Id") + texts(doc, "//p:InitgPty//p:Othr/p:Id"):
        if not at_02.is_valid(i):
            fail("creditor identifier %s" % i)


if __name__ == "__main__":
    main()

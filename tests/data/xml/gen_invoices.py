#!/usr/bin/env python3
"""Writes a FacturaE-like invoice for the XML tests: namespaces, attributes that need escaping, CRLF line
ends, comments, processing instructions, CDATA and characters above U+FFFF.

usage: gen_invoices.py <lines> <output file> [crlf]
"""
import sys


def invoice(lines, eol):
    out = []
    w = out.append
    w('<?xml version="1.0" encoding="UTF-8"?>' + eol)
    w('<?xml-stylesheet type="text/xsl" href="factura.xsl"?>' + eol)
    w('<!-- factura generada para pruebas -->' + eol)
    w('<fe:Facturae xmlns:fe="http://www.facturae.es/Facturae/2014/v3.2.1/Facturae" '
      'xmlns:ds="http://www.w3.org/2000/09/xmldsig#" xmlns:x="urn:extra">' + eol)
    w('  <FileHeader><SchemaVersion>3.2.1</SchemaVersion><Modality>I</Modality>'
      '<InvoiceIssuerType>EM</InvoiceIssuerType></FileHeader>' + eol)
    w('  <Parties>' + eol)
    for role, name in (("SellerParty", "Compa\u00f1\u00eda Ib\u00e9rica & Hijos <S.L.>"),
                       ("BuyerParty", "Jos\u00e9 \"Pepe\" O'Brien \U0001F600")):
        esc = name.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
        w('    <%s x:ref="%s" note=\'it&apos;s "%s"\'>' % (role, esc, role) + eol)
        w('      <TaxIdentification><PersonTypeCode>J</PersonTypeCode>'
          '<TaxIdentificationNumber>B12345678</TaxIdentificationNumber></TaxIdentification>' + eol)
        w('      <CorporateName>%s</CorporateName>' % name.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") + eol)
        w('    </%s>' % role + eol)
    w('  </Parties>' + eol)
    w('  <Invoices><Invoice>' + eol)
    w('    <InvoiceHeader><InvoiceNumber>F-2024/0001</InvoiceNumber></InvoiceHeader>' + eol)
    w('    <Items>' + eol)
    for i in range(lines):
        price = "%d.%02d" % (10 + i % 90, i % 100)
        w('      <InvoiceLine x:n="%d">' % i + eol)
        w('        <ItemDescription>Art\u00edculo %d \u2013 \u00abcaf\u00e9\u00bb %s</ItemDescription>'
          % (i, "\U0001D11E" if i % 7 == 0 else "&amp; m\u00e1s") + eol)
        w('        <Quantity>%d</Quantity><UnitPriceWithoutTax>%s</UnitPriceWithoutTax>' % (1 + i % 5, price) + eol)
        if i % 10 == 3:
            w('        <!-- l\u00ednea %d revisada -->' % i + eol)
        if i % 10 == 5:
            w('        <AdditionalLineItemInformation><![CDATA[<nota> & "comillas" ]]></AdditionalLineItemInformation>' + eol)
        if i % 25 == 7:
            w('        <?proceso paso="%d"?>' % i + eol)
        w('      </InvoiceLine>' + eol)
    w('    </Items>' + eol)
    w('  </Invoice></Invoices>' + eol)
    w('</fe:Facturae>' + eol)
    w('<!-- fin -->' + eol)
    return "".join(out)


def main():
    lines = int(sys.argv[1])
    eol = "\r\n" if len(sys.argv) > 3 and sys.argv[3] == "crlf" else "\n"
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(invoice(lines, eol))


if __name__ == "__main__":
    main()

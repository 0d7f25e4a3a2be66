#!/usr/bin/env python3
"""Writes the delivered report templates and parameter definitions into app/resources/INFORMES/.

The templates are the program's own XML report format (platform/report/README.md). Run from the
repository root: python3 tools/gen_report_templates.py; edit this file, not its output.
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app', 'resources', 'INFORMES')
MONEY = '#,##0.00 €'
# Unit prices and quantities are printed as stored (prices keep up to four decimals, quantities up
# to four): quantity times price then gives the line's amount on paper too.
PRICE = '#,##0.00## €'
QTY = '#,##0.####'
PCT = '0.##'

HEADER = ""  # the templates are data the user may edit: no generator note inside them


def q(field, ds='frxQR1'):
    return '[%s."%s"]' % (ds, field)


def company_block(logo=True):
    """The company's picture and data, top left of every page one."""
    c = 'frxDBDataset1'
    image = f'''    <image x="0" y="0" w="45" h="22" field='{c}."ImagenCabecera"'/>\n''' if logo else ''
    return image + f'''    <text x="48" y="0" w="90" h="7" size="13" bold="1">{q("Nombre", c)}</text>
    <text x="48" y="7" w="90" h="4.5" size="9">{q("Direccion", c)}</text>
    <text x="48" y="11.5" w="90" h="4.5" size="9">{q("CodigoPostal", c)} {q("Ciudad", c)} ({q("Provincia", c)})</text>
    <text x="48" y="16" w="90" h="4.5" size="9">NIF: {q("NIF", c)}   Tel.: {q("Telefono", c)}</text>
    <text x="48" y="20.5" w="90" h="4.5" size="9">{q("Email", c)}</text>
'''


def page_footer():
    c = 'frxDBDataset1'
    return f'''  <band type="pagefooter" height="9">
    <line x1="0" y1="1" x2="190" y2="1" width="0.2" color="#808080"/>
    <text x="0" y="2" w="150" h="4" size="7" color="#606060">{q("RegistroMercantil", c)}</text>
    <text x="150" y="2" w="40" h="4" size="8" align="right">Página [Page] de [TotalPages]</text>
  </band>
'''


def document(title, partner, rectifying=False, variant=False):
    """A commercial document: header row frxQR1, lines frxQR2, instalments frxQR3."""
    accent = '#2f5d8a' if not variant else '#5a5a5a'
    rect = ''
    if rectifying:
        rect = f'''    <text x="0" y="58" w="190" h="5" bold="1">Rectifica a la factura: {q("ID_INGRESOSRectificacion")}</text>
    <text x="0" y="63" w="190" h="5" stretch="1">Motivo: {q("MotivoRectificacion")}</text>
'''
    title_height = 70 if rectifying else 60
    logo = company_block(logo=not variant)
    return HEADER + f'''<report title="{title}">
  <page/>
  <band type="title" height="{title_height}">
{logo}    <text x="95" y="0" w="95" h="10" size="{16 if len(title) <= 12 else 13}" bold="1" align="right" color="{accent}">{title.upper()}</text>
    <text x="120" y="11" w="70" h="5" align="right">Número: {q("Numero")}</text>
    <text x="120" y="16" w="70" h="5" align="right">Fecha: {q("Fecha")}</text>
    <rect x="100" y="28" w="90" h="28" width="0.3" color="{accent}"/>
    <text x="102" y="29" w="86" h="4" size="7" color="{accent}">{partner.upper()}</text>
    <text x="102" y="33" w="86" h="5" bold="1">{q("Nombre")}</text>
    <text x="102" y="38" w="86" h="5">{q("Direccion")}</text>
    <text x="102" y="43" w="86" h="5">{q("CodigoPostal")} {q("Ciudad")}</text>
    <text x="102" y="48" w="86" h="5">{q("Provincia")}</text>
    <text x="102" y="51" w="86" h="5">NIF: {q("NIF")}</text>
    <text x="0" y="33" w="95" h="5">Forma de pago: {q("Nombre_2")}</text>
{rect}  </band>
  <band type="pageheader" height="7" size="8" bold="1">
    <rect x="0" y="0" w="190" h="6" fill="{accent}" width="0"/>
    <text x="1" y="0" w="27" h="6" color="#ffffff">Código</text>
    <text x="28" y="0" w="78" h="6" color="#ffffff">Descripción</text>
    <text x="106" y="0" w="18" h="6" align="right" color="#ffffff">Cantidad</text>
    <text x="124" y="0" w="22" h="6" align="right" color="#ffffff">Precio</text>
    <text x="146" y="0" w="12" h="6" align="right" color="#ffffff">Dto.</text>
    <text x="158" y="0" w="10" h="6" align="right" color="#ffffff">IVA</text>
    <text x="168" y="0" w="22" h="6" align="right" color="#ffffff">Importe</text>
  </band>
  <band type="master" dataset="frxQR2" height="5.5" size="9">
    <text x="1" y="0" w="27" h="5">{q("ID_PRODUCTOS", "frxQR2")}</text>
    <text x="28" y="0" w="78" h="5" stretch="1">{q("Descripcion", "frxQR2")}</text>
    <text x="106" y="0" w="18" h="5" align="right" format="{QTY}">{q("Cantidad", "frxQR2")}</text>
    <text x="124" y="0" w="22" h="5" align="right" format="{PRICE}">{q("Precio", "frxQR2")}</text>
    <text x="146" y="0" w="12" h="5" align="right" format="{PCT}">{q("Descuento", "frxQR2")}</text>
    <text x="158" y="0" w="10" h="5" align="right" format="{PCT}">{q("IVA", "frxQR2")}</text>
    <text x="168" y="0" w="22" h="5" align="right" format="{MONEY}">{q("Importe", "frxQR2")}</text>
    <line x1="0" y1="5.4" x2="190" y2="5.4" width="0.1" color="#c0c0c0"/>
  </band>
  <band type="groupfooter" height="38" size="9">
    <text x="0" y="3" w="110" h="16" stretch="1">{q("Observaciones")}</text>
    <text x="112" y="2" w="22" h="5" bold="1" align="right">Base</text>
    <text x="134" y="2" w="12" h="5" bold="1" align="right">% IVA</text>
    <text x="146" y="2" w="22" h="5" bold="1" align="right">IVA</text>
    <text x="168" y="2" w="22" h="5" bold="1" align="right">R.E.</text>
    <text x="112" y="7" w="22" h="5" align="right" format="{MONEY}">{q("BaseImponible1")}</text>
    <text x="134" y="7" w="12" h="5" align="right" format="{PCT}">{q("IVA1")}</text>
    <text x="146" y="7" w="22" h="5" align="right" format="{MONEY}">{q("TotalIVA1")}</text>
    <text x="168" y="7" w="22" h="5" align="right" format="{MONEY}" visible='(frxQR1."TotalRE1" &gt; 0) or (frxQR1."TotalRE1" &lt; 0)'>{q("TotalRE1")}</text>
    <text x="112" y="12" w="22" h="5" align="right" format="{MONEY}" visible='((frxQR1."BaseImponible2" &gt; 0) or (frxQR1."BaseImponible2" &lt; 0)) or ((frxQR1."TotalIVA2" &gt; 0) or (frxQR1."TotalIVA2" &lt; 0))'>{q("BaseImponible2")}</text>
    <text x="134" y="12" w="12" h="5" align="right" format="{PCT}" visible='((frxQR1."BaseImponible2" &gt; 0) or (frxQR1."BaseImponible2" &lt; 0)) or ((frxQR1."TotalIVA2" &gt; 0) or (frxQR1."TotalIVA2" &lt; 0))'>{q("IVA2")}</text>
    <text x="146" y="12" w="22" h="5" align="right" format="{MONEY}" visible='((frxQR1."BaseImponible2" &gt; 0) or (frxQR1."BaseImponible2" &lt; 0)) or ((frxQR1."TotalIVA2" &gt; 0) or (frxQR1."TotalIVA2" &lt; 0))'>{q("TotalIVA2")}</text>
    <text x="168" y="12" w="22" h="5" align="right" format="{MONEY}" visible='(frxQR1."TotalRE2" &gt; 0) or (frxQR1."TotalRE2" &lt; 0)'>{q("TotalRE2")}</text>
    <text x="112" y="17" w="22" h="5" align="right" format="{MONEY}" visible='((frxQR1."BaseImponible3" &gt; 0) or (frxQR1."BaseImponible3" &lt; 0)) or ((frxQR1."TotalIVA3" &gt; 0) or (frxQR1."TotalIVA3" &lt; 0))'>{q("BaseImponible3")}</text>
    <text x="134" y="17" w="12" h="5" align="right" format="{PCT}" visible='((frxQR1."BaseImponible3" &gt; 0) or (frxQR1."BaseImponible3" &lt; 0)) or ((frxQR1."TotalIVA3" &gt; 0) or (frxQR1."TotalIVA3" &lt; 0))'>{q("IVA3")}</text>
    <text x="146" y="17" w="22" h="5" align="right" format="{MONEY}" visible='((frxQR1."BaseImponible3" &gt; 0) or (frxQR1."BaseImponible3" &lt; 0)) or ((frxQR1."TotalIVA3" &gt; 0) or (frxQR1."TotalIVA3" &lt; 0))'>{q("TotalIVA3")}</text>
    <text x="168" y="17" w="22" h="5" align="right" format="{MONEY}" visible='(frxQR1."TotalRE3" &gt; 0) or (frxQR1."TotalRE3" &lt; 0)'>{q("TotalRE3")}</text>
    <text x="112" y="22" w="56" h="5" align="right" visible='(frxQR1."TotalIRPF" &gt; 0) or (frxQR1."TotalIRPF" &lt; 0)'>Retención IRPF ({q("IRPF")} %)</text>
    <text x="168" y="22" w="22" h="5" align="right" format="{MONEY}" visible='(frxQR1."TotalIRPF" &gt; 0) or (frxQR1."TotalIRPF" &lt; 0)'>[-frxQR1."TotalIRPF"]</text>
    <rect x="124" y="28" w="66" h="8" fill="{accent}" width="0"/>
    <text x="126" y="28" w="20" h="8" size="11" bold="1" color="#ffffff">TOTAL</text>
    <text x="146" y="28" w="43" h="8" size="11" bold="1" align="right" color="#ffffff" format="{MONEY}">{q("TOTAL")}</text>
  </band>
  <band type="groupheader" height="7" group="1" size="9" bold="1">
    <text x="0" y="1" w="80" h="5">Vencimientos</text>
    <text x="80" y="1" w="30" h="5">Fecha</text>
    <text x="110" y="1" w="30" h="5" align="right">Importe</text>
  </band>
  <band type="master" dataset="frxQR3" height="5" size="9">
    <text x="0" y="0" w="80" h="5">{q("Concepto", "frxQR3")}</text>
    <text x="80" y="0" w="30" h="5">{q("Fecha", "frxQR3")}</text>
    <text x="110" y="0" w="30" h="5" align="right" format="{MONEY}">{q("Importe", "frxQR3")}</text>
  </band>
  <band type="summary" height="8" size="8">
    <text x="0" y="3" w="190" h="5" color="#606060" wrap="1">{q("RGPD", "frxDBDataset1")}</text>
  </band>
{page_footer()}</report>
'''


def receipt():
    d = 'frxDBDataset2'
    return HEADER + f'''<report title="Recibo">
  <page/>
  <band type="title" height="100">
{company_block()}    <rect x="0" y="28" w="190" h="68" width="0.4" color="#2f5d8a"/>
    <text x="4" y="30" w="80" h="9" size="16" bold="1" color="#2f5d8a">RECIBO</text>
    <text x="90" y="30" w="96" h="6" align="right">Nº {q("Numero", d)}-{q("Posicion", d)}</text>
    <text x="4" y="42" w="40" h="6">Importe:</text>
    <text x="44" y="42" w="50" h="6" size="12" bold="1" format="{MONEY}">{q("Importe", d)}</text>
    <text x="100" y="42" w="40" h="6">Vencimiento:</text>
    <text x="140" y="42" w="46" h="6" bold="1">{q("Fecha_1", d)}</text>
    <text x="4" y="50" w="40" h="6">Concepto:</text>
    <text x="44" y="50" w="142" h="6">{q("Concepto", d)}</text>
    <text x="4" y="58" w="40" h="6">Factura:</text>
    <text x="44" y="58" w="60" h="6">{q("Numero", d)} de {q("Fecha", d)}</text>
    <text x="4" y="66" w="40" h="6">Librado:</text>
    <text x="44" y="66" w="142" h="6" bold="1">{q("Nombre_1", d)}</text>
    <text x="44" y="71" w="142" h="5">{q("Direccion_1", d)}</text>
    <text x="44" y="76" w="142" h="5">{q("CodigoPostal_1", d)} {q("Ciudad_1", d)}  NIF: {q("NIF_1", d)}</text>
    <text x="4" y="83" w="40" h="6">Domiciliación:</text>
    <text x="44" y="83" w="142" h="6">{q("NumeroCuenta_1", d)}</text>
    <text x="4" y="89" w="182" h="6" size="8">Lugar y fecha de expedición: {q("Ciudad", "frxDBDataset1")}, [Date]</text>
  </band>
</report>
'''


def listing(title, query, columns, group=None, params='', summary='', chart=None, landscape=False):
    """A list of rows of an own query with column titles, optional groups and totals."""
    width = 277 if landscape else 190
    orient = ' orientation="landscape"' if landscape else ''
    head, row, sums = [], [], []
    x = 0.0
    for (caption, field, w, fmt, total) in columns:
        align = ' align="right"' if fmt else ''
        f = f' format="{fmt}"' if fmt else ''
        head.append(f'    <text x="{x:g}" y="0" w="{w:g}" h="6"{align} color="#ffffff">{caption}</text>')
        row.append(f'    <text x="{x:g}" y="0" w="{w:g}" h="5"{align}{f}>[Q."{field}"]</text>')
        if total:
            sums.append((x, w, field, f))
        x += w
    p = ''.join(f'    <param name="{n}" source="{s}"/>\n' for n, s in params)
    out = HEADER + f'''<report title="{title}">
  <page{orient}/>
  <query name="Q"><sql>{query}</sql>
{p}  </query>
  <band type="title" height="16">
    <text x="0" y="0" w="{width - 60:g}" h="8" size="14" bold="1" color="#2f5d8a">{title}</text>
    <text x="{width - 60:g}" y="0" w="60" h="5" size="8" align="right">{q("Nombre", "frxDBDataset1")}</text>
    <text x="{width - 60:g}" y="5" w="60" h="5" size="8" align="right">[Date]</text>
    <text x="0" y="9" w="{width:g}" h="5" size="9" color="#404040">{summary}</text>
  </band>
  <band type="pageheader" height="7" size="8" bold="1">
    <rect x="0" y="0" w="{width:g}" h="6" fill="#2f5d8a" width="0"/>
{chr(10).join(head)}
  </band>
'''
    if chart:
        out = out.replace('  <band type="pageheader"', f'''  <band type="title" height="75">
    <chart x="0" y="2" w="{width:g}" h="70" dataset="Q" label="{chart[0]}" value="{chart[1]}" format="#,##0"/>
  </band>
  <band type="pageheader"''', 1)
    if group:
        gfield, gcaption = group
        out += f'''  <band type="groupheader" height="7" group='Q."{gfield}"' bold="1">
    <text x="0" y="1" w="{width:g}" h="5" color="#2f5d8a">{gcaption}: [Q."{gfield}"]</text>
  </band>
'''
    out += f'''  <band type="master" dataset="Q" height="5" size="9">
{chr(10).join(row)}
  </band>
'''
    total_texts = ''.join(
        f'    <text x="{x:g}" y="1" w="{w:g}" h="5" align="right"{f}>[SUM(Q."{field}")]</text>\n'
        for x, w, field, f in sums)
    if group:
        out += f'''  <band type="groupfooter" height="8" size="9" bold="1">
    <line x1="0" y1="0.5" x2="{width:g}" y2="0.5" width="0.1" color="#808080"/>
{total_texts}  </band>
'''
    out += f'''  <band type="groupfooter" height="9" size="9" bold="1">
    <line x1="0" y1="0.5" x2="{width:g}" y2="0.5" width="0.3"/>
    <text x="0" y="1" w="60" h="5">Total: [COUNT(Q)] registros</text>
{total_texts}  </band>
'''
    out += page_footer().replace('x2="190"', f'x2="{width:g}"').replace('x="150" y="2" w="40"', f'x="{width - 40:g}" y="2" w="40"')
    return out + '</report>\n'


DATES = [('Desde', 'frxDBDataset2.FechaDesde'), ('Hasta', 'frxDBDataset2.FechaHasta')]
DATE_TXT = ('Tipo=Fecha,Nombre=FechaDesde,Etiqueta=Desde la fecha,Valor=01/01/2024\n'
            'Tipo=Fecha,Nombre=FechaHasta,Etiqueta=Hasta la fecha,Valor=31/12/2030\n')
TABLE = '{table:frxDBDataset2.Documentos}'
RANGE = 'Desde el [frxDBDataset2."FechaDesdeLABEL"] hasta el [frxDBDataset2."FechaHastaLABEL"]'


def files():
    docs = {
        '1.fr3': document('Presupuesto', 'Cliente'),
        '2.fr3': document('Factura', 'Cliente'),
        '2.Sencilla.fr3': document('Factura', 'Cliente', variant=True),
        '3.fr3': document('Factura rectificativa', 'Cliente', rectifying=True),
        '4.fr3': document('Albarán', 'Cliente'),
        '10.fr3': document('Ticket', 'Cliente'),
        '12.fr3': document('Pedido de compra', 'Proveedor'),
        '13.fr3': document('Albarán de compra', 'Proveedor'),
        '14.fr3': document('Factura de compra', 'Proveedor'),
        '16.fr3': receipt(),
    }
    sales_docs = 'Valores=INGRESOS;PRESUPUESTOS;ALBARANES;TPV'
    purchase_docs = 'Valores=GASTOS;PEDIDOS_COMPRA;ALBARANES_COMPRA'
    docs['5.fr3'] = listing(
        'Gráfico del beneficio',
        "SELECT Mes, SUM(V) AS Ventas, SUM(C) AS Compras, SUM(V) - SUM(C) AS Beneficio FROM ("
        "SELECT strftime('%Y-%m', Fecha) AS Mes, TOTAL AS V, 0.0 AS C FROM INGRESOS WHERE Fecha BETWEEN :Desde AND :Hasta "
        "UNION ALL SELECT strftime('%Y-%m', Fecha), 0.0, TOTAL FROM GASTOS WHERE Fecha BETWEEN :Desde AND :Hasta) "
        "GROUP BY Mes ORDER BY Mes",
        [('Mes', 'Mes', 40, '', False), ('Ventas', 'Ventas', 50, MONEY, True), ('Compras', 'Compras', 50, MONEY, True),
         ('Beneficio', 'Beneficio', 50, MONEY, True)],
        params=DATES, summary=RANGE, chart=('Mes', 'Beneficio'))
    docs['5.txt'] = DATE_TXT
    for key, title, partner, txt_docs in (('6', 'Lista de documentos de venta', 'Cliente', sales_docs),
                                          ('11', 'Lista de documentos de compra', 'Proveedor', purchase_docs)):
        docs[key + '.fr3'] = listing(
            title,
            f"SELECT ID_{TABLE} AS Numero, Fecha, Nombre, NIF, "
            f"COALESCE(BaseImponible1,0.0) + COALESCE(BaseImponible2,0.0) + COALESCE(BaseImponible3,0.0) AS Base, "
            f"COALESCE(TotalIVA1,0.0) + COALESCE(TotalIVA2,0.0) + COALESCE(TotalIVA3,0.0) AS IVA, "
            f"COALESCE(TotalRE1,0.0) + COALESCE(TotalRE2,0.0) + COALESCE(TotalRE3,0.0) AS RE, "
            f"-COALESCE(TotalIRPF,0.0) AS IRPF, TOTAL "
            f"FROM {TABLE} WHERE Fecha BETWEEN :Desde AND :Hasta ORDER BY Fecha, 1",
            [('Número', 'Numero', 22, '', False), ('Fecha', 'Fecha', 18, '', False), (partner, 'Nombre', 44, '', False),
             ('NIF', 'NIF', 20, '', False), ('Base', 'Base', 20, MONEY, True), ('IVA', 'IVA', 18, MONEY, True),
             ('R.E.', 'RE', 14, MONEY, True), ('IRPF', 'IRPF', 14, MONEY, True), ('Total', 'TOTAL', 20, MONEY, True)],
            params=DATES, summary='[frxDBDataset2."Documentos"] - ' + RANGE)
        docs[key + '.txt'] = DATE_TXT + f'Tipo=Texto,Nombre=Documentos,Etiqueta=Documentos,{txt_docs}\n'
    for key, title, table, label in (('7', 'Lista de clientes', 'CLIENTES', 'Cliente'),
                                     ('9', 'Lista de proveedores', 'PROVEEDORES', 'Proveedor')):
        docs[key + '.fr3'] = listing(
            title,
            f"SELECT ID_{table} AS Codigo, Nombre, NIF, Ciudad, Provincia, Telefono, Email FROM {table} "
            f"ORDER BY CASE WHEN :Orden = '1' THEN ID_{table} ELSE Nombre END",
            [('Código', 'Codigo', 16, '', False), (label, 'Nombre', 50, '', False), ('NIF', 'NIF', 22, '', False),
             ('Ciudad', 'Ciudad', 30, '', False), ('Provincia', 'Provincia', 24, '', False),
             ('Teléfono', 'Telefono', 22, '', False), ('Email', 'Email', 26, '', False)],
            params=[('Orden', 'frxDBDataset2.OrdenLABEL')],
            summary='Ordenada por [frxDBDataset2."Orden"]')
        docs[key + '.txt'] = 'Tipo=Texto,Nombre=Orden,Etiqueta=Ordenar por,Valores=Nombre;Código\n'
    docs['8.fr3'] = listing(
        'Lista de productos',
        "SELECT p.ID_PRODUCTOS, p.Nombre, COALESCE(f.Nombre, p.Familia, '') AS Familia, p.Precio1, p.IVA, p.Stock "
        "FROM PRODUCTOS p LEFT JOIN FAMILIAS f ON f.ID_FAMILIAS = p.Familia "
        "WHERE COALESCE(:Familia, '') = '' OR p.Familia = :Familia ORDER BY 3, p.ID_PRODUCTOS",
        [('Código', 'ID_PRODUCTOS', 30, '', False), ('Nombre', 'Nombre', 90, '', False),
         ('Precio', 'Precio1', 26, PRICE, False), ('IVA', 'IVA', 14, PCT, False), ('Stock', 'Stock', 20, QTY, True)],
        group=('Familia', 'Familia'), params=[('Familia', 'frxDBDataset2.Familia')],
        summary='Familia: [frxDBDataset2."FamiliaLABEL"]')
    docs['8.txt'] = 'Tipo=Texto,Nombre=Familia,Etiqueta=Familia,"Valores=SELECT ID_FAMILIAS, Nombre FROM FAMILIAS ORDER BY Nombre"\n'
    docs['17.fr3'] = listing(
        'Comisiones a comerciales',
        f"SELECT c.Nombre AS Comercial, d.ID_{TABLE} AS Numero, d.Fecha, d.Nombre, "
        f"COALESCE(d.BaseImponible1,0.0) + COALESCE(d.BaseImponible2,0.0) + COALESCE(d.BaseImponible3,0.0) AS Base, "
        f"d.Comision, ROUND((COALESCE(d.BaseImponible1,0.0) + COALESCE(d.BaseImponible2,0.0) + COALESCE(d.BaseImponible3,0.0)) "
        f"* COALESCE(d.Comision,0.0) / 100, 2) AS Importe FROM {TABLE} d JOIN COMERCIALES c ON c.ID_COMERCIALES = d.ID_COMERCIALES "
        f"WHERE d.Fecha BETWEEN :Desde AND :Hasta ORDER BY c.Nombre, d.Fecha",
        [('Número', 'Numero', 28, '', False), ('Fecha', 'Fecha', 22, '', False), ('Cliente', 'Nombre', 70, '', False),
         ('Base', 'Base', 26, MONEY, True), ('% Com.', 'Comision', 16, PCT, False), ('Comisión', 'Importe', 28, MONEY, True)],
        group=('Comercial', 'Comercial'), params=DATES, summary=RANGE)
    docs['17.txt'] = DATE_TXT + 'Tipo=Texto,Nombre=Documentos,Etiqueta=Documentos,Valores=INGRESOS\n'
    for key, title, label, txt_docs in (('18', 'Vencimientos de venta', 'Cliente', 'Valores=INGRESOS'),
                                        ('19', 'Vencimientos de compra', 'Proveedor', 'Valores=GASTOS')):
        docs[key + '.fr3'] = listing(
            title,
            f"SELECT p.Fecha, d.ID_{TABLE} AS Numero, d.Nombre, p.Concepto, p.Importe, "
            f"CASE WHEN p.Pagado = 1 THEN 'Sí' ELSE 'No' END AS Pagado FROM {TABLE}_PLAZOS p "
            f"JOIN {TABLE} d ON d.ID_{TABLE} = p.ID_{TABLE} "
            f"WHERE p.Fecha BETWEEN :Desde AND :Hasta AND (COALESCE(:Pendientes, 0) = 0 OR COALESCE(p.Pagado, 0) = 0) "
            f"ORDER BY p.Fecha, 2",
            [('Vencimiento', 'Fecha', 24, '', False), ('Documento', 'Numero', 28, '', False), (label, 'Nombre', 62, '', False),
             ('Concepto', 'Concepto', 34, '', False), ('Importe', 'Importe', 26, MONEY, True), ('Pagado', 'Pagado', 16, '', False)],
            params=DATES + [('Pendientes', 'frxDBDataset2.Pendientes')], summary=RANGE)
        docs[key + '.txt'] = DATE_TXT + ('Tipo=Sí/No,Nombre=Pendientes,Etiqueta=Solo pendientes de pago\n'
                                         f'Tipo=Texto,Nombre=Documentos,Etiqueta=Documentos,{txt_docs}\n')
    # Each line's amount (VAT included, kept unrounded) counts as the documents print it, so the
    # rows add up to the printed total.
    docs['21.fr3'] = listing(
        'Estadísticas de productos',
        f"SELECT l.ID_PRODUCTOS, MAX(l.Descripcion) AS Descripcion, SUM(l.Cantidad) AS Cantidad, ROUND(SUM(ROUND(l.Importe, 2)), 2) AS Importe "
        f"FROM {TABLE}_DATOS l JOIN {TABLE} d ON d.ID_{TABLE} = l.ID_{TABLE} "
        f"WHERE d.Fecha BETWEEN :Desde AND :Hasta GROUP BY l.ID_PRODUCTOS ORDER BY Importe DESC",
        [('Código', 'ID_PRODUCTOS', 30, '', False), ('Descripción', 'Descripcion', 100, '', False),
         ('Cantidad', 'Cantidad', 26, QTY, True), ('Importe', 'Importe', 34, MONEY, True)],
        params=DATES, summary=RANGE)
    docs['21.txt'] = DATE_TXT + f'Tipo=Texto,Nombre=Documentos,Etiqueta=Documentos,{sales_docs}\n'
    docs['22.fr3'] = listing(
        'Estadísticas de clientes',
        f"SELECT ID_CLIENTES AS Codigo, MAX(Nombre) AS Nombre, COUNT(*) AS Documentos, SUM(TOTAL) AS Total "
        f"FROM {TABLE} WHERE Fecha BETWEEN :Desde AND :Hasta GROUP BY ID_CLIENTES ORDER BY Total DESC",
        [('Código', 'Codigo', 24, '', False), ('Cliente', 'Nombre', 100, '', False),
         ('Documentos', 'Documentos', 30, '#,##0', True), ('Total', 'Total', 36, MONEY, True)],
        params=DATES, summary=RANGE)
    docs['22.txt'] = DATE_TXT + f'Tipo=Texto,Nombre=Documentos,Etiqueta=Documentos,{sales_docs}\n'
    return docs


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, text in sorted(files().items()):
        with open(os.path.join(OUT, name), 'w', encoding='utf-8', newline='\n') as f:
            f.write(text)
    print('%d files in %s' % (len(files()), os.path.normpath(OUT)))


if __name__ == '__main__':
    main()

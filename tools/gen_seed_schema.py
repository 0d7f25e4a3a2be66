#!/usr/bin/env python3
"""Writes app/resources/schema.sql, the tables of the delivered database.

Run from the repository root:  python3 tools/gen_seed_schema.py
Edit this generator, not its output. The document tables repeat one shape per kind, which is why the
schema is generated rather than written by hand.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "app", "resources", "schema.sql")

T = lambda n: f"VARCHAR({n})"  # noqa: E731
MEMO, REAL, INT, BIT, DATE, DATETIME, BLOB = "MEMO", "REAL", "INTEGER", "BIT", "DATE", "DATETIME", "BLOB"

tables = []


def table(name, columns, key=None, extra=None):
    tables.append((name, columns, key, extra or []))


table("CONFIGURACION", [
    ("NombreComercial", T(50)), ("Nombre", T(50)), ("Direccion", T(100)), ("CodigoPostal", T(10)),
    ("Ciudad", T(100)), ("Provincia", T(60)), ("Pais", T(40)), ("NIF", T(18)),
    ("Telefono", T(25)), ("Movil", T(25)), ("Fax", T(25)), ("Web", T(60)), ("Email", T(60)),
    ("NumeroCuenta", MEMO), ("BIC", T(11)), ("Sufijo", T(3)), ("RegistroMercantil", T(255)), ("RGPD", MEMO),
    ("EtiquetaIVA", T(10)), ("EtiquetaNIF", T(10)), ("EtiquetaIRPF", T(10)), ("EtiquetaLote", T(20)),
    ("IVAGeneral", REAL), ("IVAReducido", REAL), ("IVASuperReducido", REAL),
    ("REGeneral", REAL), ("REReducido", REAL), ("RESuperReducido", REAL),
    ("ConIRPF", BIT), ("IRPF", REAL), ("CalcularIRPFGlobal", BIT), ("ConRE", BIT), ("IVAPorDefecto", BIT),
    ("Series", MEMO), ("Plazo", T(100)),
    ("FirmaCertificado", T(255)), ("FirmaCertificadoBlob", BLOB), ("FirmaCertificadoPassword", T(255)),
    ("FirmaCampo", T(50)), ("FirmaRazon", T(100)), ("FirmaLocalizacion", T(100)), ("FirmaContacto", T(100)),
    ("FirmaNombre", T(50)), ("FirmaApellidos", T(100)),
    ("SMTPNombre", T(100)), ("SMTPEmail", T(100)), ("SMTPServidor", T(100)), ("SMTPPuerto", INT),
    ("SMTPTLS", T(3)), ("SMTPUsuario", T(100)), ("SMTPPassword", T(255)),
    ("SMTPEmailCC", T(255)), ("SMTPEmailBCC", T(255)), ("SMTPConfirmacion", BIT), ("SMTPPrioridadAlta", BIT),
    ("SMTPNativo", BIT), ("EmailAsunto", T(255)), ("EmailCuerpo", MEMO), ("AparienciaNativa", BIT),
    ("ImagenFondo", BLOB), ("ImagenCabecera", BLOB), ("ImagenFondoHeight", INT),
    ("ColorCabeceraA", INT), ("ColorCabeceraB", INT),
    ("FuenteCabeceraName", T(50)), ("FuenteCabeceraSize", INT), ("FuenteCabeceraBold", INT),
    ("FuenteCabeceraColor", INT), ("FuenteCabeceraLeft", INT), ("FuenteCabeceraTop", INT),
    ("Idioma", T(20)), ("DecimalesMoneda", INT), ("DecimalesTotalMoneda", INT),
    ("VerTodos", BIT), ("MaximizarVentanas", BIT), ("VerDetalles", BIT), ("NoListaProductos", BIT),
    ("NoVistaPrevia", BIT), ("AvisoPlazos", BIT), ("NoStockMsg", BIT), ("DesactivarDics", BIT),
    ("DocumentosOrigen", BIT), ("FuentesPDF", MEMO), ("DBVersion", INT), ("UpdateBlobs", BIT),
])

table("CAMPOS", [
    ("ID_CAMPOS", "INTEGER PRIMARY KEY AUTOINCREMENT"), ("Tabla", T(50)), ("Campo", T(50)), ("Tipo", T(10)),
    ("Etiqueta", T(100)), ("Valores", MEMO), ("Componente", T(100)), ("Clase", T(100)), ("Propiedades", MEMO),
    ("Deshabilitado", BIT),
])
table("SCRIPTS", [("ID_SCRIPTS", "INTEGER PRIMARY KEY AUTOINCREMENT"), ("Nombre", T(100)), ("Script", MEMO)])
table("INFORMES", [("ID_INFORMES", "INTEGER PRIMARY KEY AUTOINCREMENT"), ("Nombre", T(255)), ("Informe", BLOB),
                   ("Idioma", T(20))])
table("DOCUMENTOS_TIPOS", [
    ("ID_DOCUMENTOS_TIPOS", T(8)), ("Nombre", T(50)), ("Tipo", T(2)), ("Serie", T(10)), ("Stock", BIT),
    ("StockSigno", INT), ("DocumentoFinal", BIT), ("InformeBase", T(100)), ("EmailAsunto", T(255)),
    ("EmailCuerpo", MEMO),
], key=["ID_DOCUMENTOS_TIPOS"])
table("DOCUMENTOS_TIPOS_IDIOMAS", [("ID_DOCUMENTOS_TIPOS", T(8)), ("ID_IDIOMAS", T(6)), ("DescripcionLoc", T(100))],
      key=["ID_DOCUMENTOS_TIPOS", "ID_IDIOMAS"])
table("DOCUMENTOS_ENLACES", [("ID_DOCUMENTOS_TIPOS", T(8)), ("ID_DOCUMENTOS_DESTINO", T(8))],
      key=["ID_DOCUMENTOS_TIPOS", "ID_DOCUMENTOS_DESTINO"])

table("CLIENTES", [
    ("ID_CLIENTES", T(6)), ("NombreComercial", T(50)), ("Nombre", T(50)), ("Direccion", T(100)),
    ("CodigoPostal", T(10)), ("Ciudad", T(100)), ("Provincia", T(60)), ("NIF", T(18)), ("Descuento", REAL),
    ("ConRE", BIT), ("SinIVA", BIT), ("Telefono", T(25)), ("Movil", T(25)), ("Fax", T(25)), ("Email", T(60)),
    ("Web", T(60)), ("NumeroCuenta", T(50)), ("Observaciones", MEMO), ("Contacto", T(50)),
    ("ID_FORMAS_PAGO", T(2)), ("Entidad", T(50)), ("Pais", T(40)), ("Tarifa", INT), ("ID_COMERCIALES", T(3)),
    ("Comision", REAL), ("DiaPago", INT), ("BIC", T(11)), ("SEPAMndId", T(35)), ("SEPAMndDate", DATE),
    ("OrganoGestor", T(10)), ("UnidadTramitadora", T(10)), ("OficinaContable", T(10)),
    ("OrganoProponente", T(10)), ("IdUsuario", T(6)),
], key=["ID_CLIENTES"])
table("PROVEEDORES", [
    ("ID_PROVEEDORES", T(6)), ("NombreComercial", T(50)), ("Nombre", T(50)), ("Direccion", T(100)),
    ("CodigoPostal", T(10)), ("Ciudad", T(100)), ("Provincia", T(60)), ("NIF", T(18)), ("Telefono", T(25)),
    ("Movil", T(25)), ("Fax", T(25)), ("Email", T(60)), ("Web", T(60)), ("NumeroCuenta", T(50)),
    ("Observaciones", MEMO), ("IRPF", REAL), ("SinIVA", BIT), ("ConIRPF", BIT), ("Contacto", T(50)),
    ("ID_FORMAS_PAGO", T(2)), ("Entidad", T(50)), ("Pais", T(40)), ("DiaPago", INT), ("BIC", T(11)),
    ("IdUsuario", T(6)),
], key=["ID_PROVEEDORES"])
table("COMERCIALES", [
    ("ID_COMERCIALES", T(3)), ("Nombre", T(50)), ("Direccion", T(100)), ("CodigoPostal", T(10)),
    ("Ciudad", T(100)), ("Provincia", T(60)), ("NIF", T(18)), ("Comision", REAL), ("Telefono", T(25)),
    ("Movil", T(25)), ("Fax", T(25)), ("Email", T(60)), ("Web", T(60)), ("Observaciones", MEMO),
    ("Pais", T(40)), ("IdUsuario", T(6)),
], key=["ID_COMERCIALES"])
table("PRODUCTOS", [
    ("ID_PRODUCTOS", T(25)), ("Nombre", T(255)), ("Familia", T(50)), ("IVA", REAL), ("PrecioCompra", REAL),
    ("Descuento", REAL), ("Precio1", REAL), ("Precio2", REAL), ("Precio3", REAL), ("PVP1", REAL),
    ("PVP2", REAL), ("PVP3", REAL), ("SinStock", BIT), ("Stock", REAL), ("StockMinimo", REAL),
    ("IVAIncluido", BIT), ("Kit", BIT), ("Comision", REAL), ("Observaciones", MEMO), ("IdUsuario", T(6)),
], key=["ID_PRODUCTOS"])
table("FAMILIAS", [("ID_FAMILIAS", T(3)), ("Nombre", T(50))], key=["ID_FAMILIAS"])
table("FORMAS_PAGO", [("ID_FORMAS_PAGO", T(2)), ("Nombre", T(50)), ("NumeroRecibos", INT), ("PrimerRecibo", INT),
                      ("RestoRecibos", INT), ("Tipo", T(20))], key=["ID_FORMAS_PAGO"])
table("PAISES", [("ID_PAISES", T(6)), ("Nombre", T(100)), ("Nacionalidad", T(50)), ("ID_IDIOMAS", T(6))],
      key=["ID_PAISES"])
table("PROVINCIAS", [("ID_PROVINCIAS", T(6)), ("ID_PAISES", T(6)), ("Nombre", T(60)), ("ID_IDIOMAS", T(6))],
      key=["ID_PROVINCIAS", "ID_PAISES"])
table("BANCOS", [("ID_BANCOS", T(4)), ("Nombre", T(100)), ("BIC", T(11))], key=["ID_BANCOS"])
table("MAILINGS", [
    ("ID_MAILINGS", "varchar(4) PRIMARY KEY"), ("Nombre", "varchar(50)"), ("Asunto", "varchar(100)"),
    ("Fecha", "DATETIME"), ("Destinatarios", "varchar(255)"), ("Prioridad", "int"), ("ConfirmarLectura", "int"),
    ("Enviados", "int"), ("PlaninficarEnvio", "DATETIME"), ("Finalizado", "int"), ("Adjuntos", "varchar(255)"),
    ("Mensaje", "LONGTEXT"), ("MensajeTxt", "LONGTEXT"),
])

# Document kinds: header table, partner, key width, extra header columns.
SALES_EXTRA = [("Tarifa", INT), ("ID_COMERCIALES", T(3)), ("Comision", REAL)]
TRASPASADO = [("Traspasado", BIT)]
EXTERNO = [("DocumentoExterno", T(50))]
MONTHS = ["Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre",
          "Noviembre", "Diciembre"]
documents = [
    ("INGRESOS", "ID_CLIENTES", 12,
     [("Rectificativa", BIT), ("ID_INGRESOSRectificacion", T(12)), ("MotivoRectificacion", T(255))] + SALES_EXTRA,
     True),
    ("PRESUPUESTOS", "ID_CLIENTES", 12, TRASPASADO + SALES_EXTRA, True),
    ("ALBARANES", "ID_CLIENTES", 12, TRASPASADO + SALES_EXTRA, True),
    ("TPV", "ID_CLIENTES", 12, TRASPASADO + SALES_EXTRA + [("TotalEntrega", REAL), ("TotalCambio", REAL)], True),
    ("PEDIDOS_COMPRA", "ID_PROVEEDORES", 12, TRASPASADO + EXTERNO, True),
    ("ALBARANES_COMPRA", "ID_PROVEEDORES", 12, TRASPASADO + EXTERNO, True),
    ("GASTOS", "ID_PROVEEDORES", 12, EXTERNO, True),
    ("INGRESOS_PROGRAMADOS", "ID_CLIENTES", 12,
     SALES_EXTRA + [(m, BIT) for m in MONTHS] + [("DiaEmision", INT)], False),
    # Sales orders: no window uses them; kept for the column migration adds to them.
    ("PEDIDOS", "ID_CLIENTES", 12, TRASPASADO + SALES_EXTRA, True),
]


def header_columns(name, partner, width, extra):
    cols = [(f"ID_{name}", T(width)), ("Fecha", DATE), (partner, T(6)), ("Nombre", T(50)), ("Direccion", T(100)),
            ("CodigoPostal", T(10)), ("Ciudad", T(100)), ("Provincia", T(60)), ("NIF", T(18)),
            ("ConRE", BIT), ("ConIRPF", BIT), ("SinIVA", BIT), ("Pagado", BIT), ("Descuento", REAL), ("IRPF", REAL)]
    for i in (1, 2, 3):
        cols += [(f"BaseImponible{i}", REAL), (f"IVA{i}", REAL), (f"RE{i}", REAL)]
    cols += [("ID_FORMAS_PAGO", T(2)), ("NumeroCuenta", T(50)), ("TOTAL", REAL), ("Observaciones", MEMO),
             ("BIC", T(11))]
    cols += [(f"TotalIVA{i}", REAL) for i in (1, 2, 3)] + [(f"TotalRE{i}", REAL) for i in (1, 2, 3)]
    cols += [("TotalIRPF", REAL), ("TotalDescuento", REAL), ("TotalPendiente", REAL), ("IdUsuario", T(6)),
             ("NombreComercial", "Varchar(50)")]
    return cols + extra


for name, partner, width, extra, instalments in documents:
    table(name, header_columns(name, partner, width, extra), key=[f"ID_{name}"])
    if name == "PEDIDOS":
        continue
    key_col = f"ID_{name}"
    table(f"{name}_DATOS", [
        (f"ID_{name}_DATOS", "INTEGER PRIMARY KEY AUTOINCREMENT"), (key_col, T(width)), ("Posicion", INT),
        ("ID_PRODUCTOS", T(25)), ("Lote", T(50)), ("Descripcion", MEMO), ("Cantidad", REAL), ("Precio", REAL),
        ("Descuento", REAL), ("IVA", REAL), ("Importe", REAL),
    ], extra=[f"CREATE INDEX IX_{name}_DATOS ON {name}_DATOS ({key_col});"])
    if instalments:
        cols = [(f"ID_{name}_PLAZOS", "INTEGER PRIMARY KEY AUTOINCREMENT"), (key_col, T(width)),
                ("Posicion", INT), ("Fecha", DATE), ("Concepto", T(50)), ("Importe", REAL), ("Pagado", BIT)]
        if name == "INGRESOS":
            cols += [("Devuelto", BIT), ("Cancelado", BIT), ("Emitido", BIT)]
        table(f"{name}_PLAZOS", cols, extra=[f"CREATE INDEX IX_{name}_PLAZOS ON {name}_PLAZOS ({key_col});"])


def render():
    out = ["-- Tables of the delivered database.",
           "-- Generated by tools/gen_seed_schema.py; edit the generator, not this file.", ""]
    for name, columns, key, extra in tables:
        lines = [f"  [{c}] {t}" for c, t in columns]
        if key:
            lines.append("  PRIMARY KEY (" + ", ".join(f"[{k}]" for k in key) + ")")
        out.append(f"CREATE TABLE [{name}] (\n" + ",\n".join(lines) + "\n);")
        out.extend(extra)
        out.append("")
    return "\n".join(out)


def main():
    text = render()
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {OUT}: {len(tables)} tables", file=sys.stderr)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks a delivered DB.db with the sqlite3 tool: integrity, every table and column of schema.sql,
and the fixed rows the program relies on.   check_delivered_db.py DB.db schema.sql"""
import re
import subprocess
import sys


def sql(db, text):
    out = subprocess.run(["sqlite3", "-batch", db, text], capture_output=True, text=True, check=True)
    return out.stdout.strip()


def main():
    db, schema = sys.argv[1], sys.argv[2]
    failures = []
    if sql(db, "PRAGMA integrity_check") != "ok":
        failures.append("integrity check failed")
    text = open(schema, encoding="utf-8").read()
    expected = {}
    for m in re.finditer(r"CREATE TABLE \[(\w+)\] \((.*?)\n\);", text, re.S):
        cols = [c for c in re.findall(r"^\s+\[(\w+)\]", m.group(2), re.M)]
        expected[m.group(1)] = cols
    tables = set(sql(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'").split())
    if set(expected) != tables:
        failures.append(f"tables differ: missing {sorted(set(expected) - tables)}, extra {sorted(tables - set(expected))}")
    for table, cols in expected.items():
        have = sql(db, f"SELECT name FROM pragma_table_info('{table}')").split()
        if have != cols:
            failures.append(f"{table}: columns {have} != {cols}")
    required = ["CONFIGURACION", "CAMPOS", "SCRIPTS", "INFORMES", "DOCUMENTOS_TIPOS", "DOCUMENTOS_TIPOS_IDIOMAS",
                "DOCUMENTOS_ENLACES", "CLIENTES", "PROVEEDORES", "COMERCIALES", "PRODUCTOS", "FAMILIAS",
                "FORMAS_PAGO", "PAISES", "PROVINCIAS", "BANCOS", "MAILINGS", "PEDIDOS", "INGRESOS_PROGRAMADOS",
                "INGRESOS_PROGRAMADOS_DATOS"]
    for doc in ["INGRESOS", "PRESUPUESTOS", "ALBARANES", "TPV", "PEDIDOS_COMPRA", "ALBARANES_COMPRA", "GASTOS"]:
        required += [doc, doc + "_DATOS", doc + "_PLAZOS"]
    missing = [t for t in required if t not in tables]
    if missing:
        failures.append(f"missing tables {missing}")
    checks = {
        "SELECT count(*) FROM CONFIGURACION": "1",
        "SELECT DBVersion FROM CONFIGURACION": "6",
        "SELECT group_concat(ID_DOCUMENTOS_TIPOS || ':' || Nombre || ':' || Tipo || ':' || DocumentoFinal, ',') "
        "FROM (SELECT * FROM DOCUMENTOS_TIPOS ORDER BY 1)":
            "AC1:ALBARANES_COMPRA:DC:0,AV1:ALBARANES:DV:0,FV1:INGRESOS:DV:1,GC1:GASTOS:DC:1,"
            "PC1:PEDIDOS_COMPRA:DC:0,PV1:PRESUPUESTOS:DV:0,TV1:TPV:DV:0",
        "SELECT count(*) FROM DOCUMENTOS_TIPOS t JOIN DOCUMENTOS_TIPOS_IDIOMAS i "
        "ON i.ID_DOCUMENTOS_TIPOS = t.ID_DOCUMENTOS_TIPOS AND i.ID_IDIOMAS = 'ES'": "7",
        "SELECT count(*) FROM DOCUMENTOS_ENLACES e JOIN DOCUMENTOS_TIPOS t "
        "ON t.ID_DOCUMENTOS_TIPOS = e.ID_DOCUMENTOS_TIPOS WHERE t.DocumentoFinal = 0": "7",
        "SELECT Nombre FROM PAISES WHERE ID_PAISES = 'ES'": "España",
        "SELECT count(*) FROM PROVINCIAS WHERE ID_PAISES = 'ES'": "52",
        "SELECT BIC FROM BANCOS WHERE ID_BANCOS = '2080'": "CAGLESMM",
        "SELECT count(*) > 0 FROM FORMAS_PAGO": "1",
        "SELECT count(*) FROM BANCOS WHERE length(ID_BANCOS) <> 4": "0",
    }
    for query, want in checks.items():
        got = sql(db, query)
        if got != want:
            failures.append(f"{query!r}: {got!r} != {want!r}")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(expected)} tables checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

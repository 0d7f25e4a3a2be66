#!/usr/bin/python3
"""Decimal oracle of the document calculation (line amounts, VAT groups, general discount,
surcharge, withholding, total).

  price_oracle.py cases                     prints a table of generated documents as JSON
  price_oracle.py check CASES RESULTS       recomputes every case and compares it with what the
                                            program stored (RESULTS: JSON read back with sqlite3);
                                            prints one line per difference, nothing when all agree

Rounding is half away from zero on the decimal a binary value stands for (a value within a small
relative tolerance of a half counts as that half), computed here with exact decimals.
"""
import json
import random
import sys
from decimal import Decimal, ROUND_HALF_EVEN

CONFIG = {"IVAGeneral": 21.0, "IVAReducido": 10.0, "IVASuperReducido": 4.0,
          "REGeneral": 5.2, "REReducido": 1.4, "RESuperReducido": 0.5}

PRODUCTS = {
    "T1": {"IVA": 21.0, "Descuento": 0.0, "Precio1": 10.0, "Precio2": 9.5, "Precio3": 8.125, "PrecioCompra": 6.0},
    "T2": {"IVA": 10.0, "Descuento": 5.0, "Precio1": 3.3333, "Precio2": 3.0, "Precio3": 2.755, "PrecioCompra": 1.5},
    "T3": {"IVA": 4.0, "Descuento": 12.5, "Precio1": 0.015, "Precio2": 0.0149, "Precio3": 1.005, "PrecioCompra": 0.01},
}


# The program's relative tolerance: a binary value within it of a decimal half counts as that half.
MAX_REL_ERR = Decimal(5.481726184209375e-16)


def rnd(x, digits=2):
    """Half away from zero on the decimal value a binary number stands for: the exact binary value
    scaled, widened by the relative tolerance, then taken to the nearest integer."""
    v = Decimal(float(x))  # exact
    p = Decimal(10) ** digits
    y = abs(v) * p + abs(v * MAX_REL_ERR) * p
    r = y.to_integral_value(rounding=ROUND_HALF_EVEN) / p
    return float(-r if v < 0 else r)


def generate():
    rng = random.Random(20261217)
    rates_pool = [21.0, 10.0, 4.0, 0.0, 7.5]
    cases = []

    def line(rates, products=False):
        ln = {"Cantidad": rng.choice([1, 2, 2.5, 3, 7, 12, -1, -3, 0]),
              "Precio": rng.choice([10.0, 0.1, 1.005, 2.675, 19.99, 3.3333, 123.4567, 0.015, 1234.5]),
              "Descuento": rng.choice([0.0, 0.0, 5.0, 12.5, 33.0]),
              "IVA": rng.choice(rates)}
        if products:
            ln["ID_PRODUCTOS"] = rng.choice(sorted(PRODUCTS))
        return ln

    for i in range(60):
        nrates = 1 + i % 3
        rates = rng.sample(rates_pool, nrates)
        c = {"name": "doc%d" % i,
             "DecimalesMoneda": rng.choice([2, 4]),
             "CalcularIRPFGlobal": rng.random() < 0.5,
             "Descuento": rng.choice([0.0, 0.0, 10.0, 3.5, 12.25]),
             "ConRE": rng.random() < 0.4,
             "ConIRPF": rng.random() < 0.4,
             "IRPF": rng.choice([15.0, 7.0, 19.0]),
             "Field": "Cantidad",
             "lines": [line(rates) for _ in range(rng.randint(1, 6))]}
        kind = i % 6
        if kind == 1:  # the user typed line amounts
            c["Field"] = "Importe"
            for ln in c["lines"]:
                ln["Importe"] = rng.choice([24.2, 100.0, 0.99, 12.1, 59.95, -30.0])
        elif kind == 2:  # a tariff applied to product lines
            c["Tarifa"] = rng.choice([1, 2, 3])
            c["lines"] = [line(rates, True) for _ in range(rng.randint(1, 4))]
        elif kind == 3:  # VAT exemption on product lines
            c["SinIVA"] = True
            c["lines"] = [line(rates, True) for _ in range(rng.randint(1, 4))]
        cases.append(c)
    # Fixed cases: no lines, the documented examples, a 100 % line discount with typed amounts.
    cases.append({"name": "sin_lineas", "DecimalesMoneda": 2, "CalcularIRPFGlobal": False, "Descuento": 10.0,
                  "ConRE": True, "ConIRPF": True, "IRPF": 15.0, "Field": "Cantidad", "lines": []})
    cases.append({"name": "irpf_global", "DecimalesMoneda": 2, "CalcularIRPFGlobal": True, "Descuento": 0.0,
                  "ConRE": False, "ConIRPF": True, "IRPF": 15.0, "Field": "Cantidad",
                  "lines": [{"Cantidad": 1, "Precio": 1000.0, "Descuento": 0.0, "IVA": 21.0}]})
    cases.append({"name": "dto_100_importe", "DecimalesMoneda": 2, "CalcularIRPFGlobal": False, "Descuento": 0.0,
                  "ConRE": False, "ConIRPF": False, "IRPF": 0.0, "Field": "Importe",
                  "lines": [{"Cantidad": 2, "Precio": 7.5, "Descuento": 100.0, "IVA": 21.0, "Importe": 30.0},
                            {"Cantidad": 2, "Precio": 1.0, "Descuento": 0.0, "IVA": 21.0, "Importe": 24.2}]})
    cases.append({"name": "solo_cantidad_cero", "DecimalesMoneda": 2, "CalcularIRPFGlobal": False, "Descuento": 5.0,
                  "ConRE": False, "ConIRPF": False, "IRPF": 0.0, "Field": "Cantidad",
                  "lines": [{"Cantidad": 0, "Precio": 7.5, "Descuento": 0.0, "IVA": 21.0, "Importe": 3.0}]})
    return {"products": PRODUCTS, "config": CONFIG, "cases": cases}


def expected(c, products):
    """Lines (Precio, Importe) and header fields as the calculation leaves them."""
    dec = c["DecimalesMoneda"]
    lines = []
    groups = []  # [rate, base]
    for ln in c["lines"]:
        ln = dict(ln)
        if "ID_PRODUCTOS" in ln:
            p = products[ln["ID_PRODUCTOS"]]
            if "Tarifa" in c:
                ln["Precio"] = p["Precio%d" % c["Tarifa"]]
                ln["IVA"] = p["IVA"]
                ln["Descuento"] = p["Descuento"]
            if c.get("SinIVA"):
                ln["IVA"] = 0.0
        q, v, d = ln["Cantidad"], ln["IVA"], ln["Descuento"]
        p = rnd(ln["Precio"], dec)
        if q == 0:
            lines.append({"Precio": ln["Precio"], "Importe": ln.get("Importe")})
            continue
        if c["Field"] == "Importe" and d != 100:
            p = rnd(ln["Importe"] / q / (v / 100 + 1) / (1 - d / 100), dec)
            ln["Precio"] = p
        a = rnd(q * (p * (100 - d) / 100))
        lines.append({"Precio": ln["Precio"], "Importe": a * (v / 100 + 1), "IVA": v})
        for g in groups:
            if g[0] == v:
                g[1] += a
                break
        else:
            groups.append([v, a])
    h = {}
    if not c["lines"]:
        return lines, h, 0
    disc_total = 0.0
    for g in groups:
        disc = rnd(c["Descuento"] / 100 * g[1])
        g[1] = rnd(g[1] - disc)
        disc_total += disc
    re_of = {CONFIG["IVAGeneral"]: CONFIG["REGeneral"], CONFIG["IVAReducido"]: CONFIG["REReducido"],
             CONFIG["IVASuperReducido"]: CONFIG["RESuperReducido"]}
    total = 0.0
    vat = []
    for i, (rate, base) in enumerate(groups[:3], 1):
        h["BaseImponible%d" % i] = base
        h["IVA%d" % i] = rate
        re_rate = re_of.get(rate) if c["ConRE"] else None
        if re_rate is not None:
            h["RE%d" % i] = re_rate
        iva = rnd(base * rate / 100)
        re = rnd(base * (re_rate or 0) / 100)
        vat.append(iva)
        if iva:
            h["TotalIVA%d" % i] = iva
        if re:
            h["TotalRE%d" % i] = re
    irpf_base = sum(g[1] for g in groups[:3])
    if c["CalcularIRPFGlobal"]:
        irpf_base += sum(vat)
    irpf = rnd(c["IRPF"] / 100 * irpf_base) if c["ConIRPF"] else 0.0
    h["IRPF"] = c["IRPF"] if c["ConIRPF"] else 0.0
    if irpf:
        h["TotalIRPF"] = irpf
    total = sum(g[1] for g in groups[:3]) + sum(vat) + sum(h.get("TotalRE%d" % i, 0) for i in (1, 2, 3)) - irpf
    if groups and disc_total:
        h["TotalDescuento"] = disc_total
    h["TOTAL"] = total
    return lines, h, len(groups)


HEADER_FIELDS = ["BaseImponible1", "BaseImponible2", "BaseImponible3", "IVA1", "IVA2", "IVA3", "RE1", "RE2", "RE3",
                 "TotalIVA1", "TotalIVA2", "TotalIVA3", "TotalRE1", "TotalRE2", "TotalRE3", "TotalDescuento",
                 "TotalIRPF", "IRPF", "TOTAL"]


def close(a, b, tol):
    if a is None or b is None:
        return a is None and b is None
    return abs(float(a) - float(b)) <= tol


def check(cases_file, results_file):
    data = json.load(open(cases_file))
    results = json.load(open(results_file))
    problems = []
    for c in data["cases"]:
        name = c["name"]
        got = results.get(name)
        lines, header, ngroups = expected(c, data["products"])
        if ngroups > 3:
            continue  # refused at save: the test checks that on its own
        if got is None:
            problems.append("%s: not stored" % name)
            continue
        for f in HEADER_FIELDS:
            want = header.get(f)
            have = got["header"].get(f)
            if f == "IRPF" and not c["lines"]:
                continue  # nothing is computed for a document without lines
            if not close(want, have, 0.005 if want is None or f.startswith("IVA") or f.startswith("RE") or f == "IRPF" else 0.005):
                problems.append("%s: %s is %r, the oracle says %r" % (name, f, have, want))
            elif want is not None and f not in ("IVA1", "IVA2", "IVA3", "RE1", "RE2", "RE3", "IRPF"):
                # Amounts to the cent: the stored value is the rounded one.
                if rnd(have) != rnd(want) or not close(have, want, 1e-9):
                    problems.append("%s: %s is %r, the oracle says %r" % (name, f, have, want))
        if len(got["lines"]) != len(lines):
            problems.append("%s: %d lines stored, %d expected" % (name, len(got["lines"]), len(lines)))
            continue
        for i, (w, h) in enumerate(zip(lines, got["lines"])):
            if not close(w["Precio"], h["Precio"], 1e-9):
                problems.append("%s line %d: Precio %r, the oracle says %r" % (name, i, h["Precio"], w["Precio"]))
            if not close(w["Importe"], h["Importe"], 1e-9):
                problems.append("%s line %d: Importe %r, the oracle says %r" % (name, i, h["Importe"], w["Importe"]))
            if "IVA" in w and not close(w["IVA"], h["IVA"], 1e-9):
                problems.append("%s line %d: IVA %r, the oracle says %r" % (name, i, h["IVA"], w["IVA"]))
    for p in problems:
        print(p)
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "cases":
        json.dump(generate(), sys.stdout, indent=1)
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)

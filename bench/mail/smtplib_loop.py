#!/usr/bin/python3
"""The peer of mail_bench: N messages with one attachment sent by python's smtplib, one connection per
message as the program does. Usage: smtplib_loop.py PORT COUNT ATTACHMENT; prints the seconds taken."""
import smtplib
import sys
import time
from email.message import EmailMessage


def main():
    port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with open(path, "rb") as f:
        data = f.read()
    start = time.perf_counter()
    for i in range(count):
        msg = EmailMessage()
        msg["From"] = "Peña Distribuciones <facturas@talvoran.example>"
        msg["To"] = "ana@cliente.example"
        msg["Subject"] = "Factura nº %d — Peña" % i
        msg.set_content("Hola,\nadjunto la factura.\n")
        msg.add_attachment(data, maintype="application", subtype="pdf", filename="factura año.pdf")
        with smtplib.SMTP("127.0.0.1", port) as s:
            s.send_message(msg)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A loopback SMTP server for the mail tests (aiosmtpd).

Usage: smtp_peer.py OUTDIR [--starttls CERT KEY] [--implicit CERT KEY] [--auth USER:PASSWORD]
                   [--only-mechanism LOGIN|PLAIN]
Listens on 127.0.0.1 at a free port and prints "PORT <n>" once it accepts connections. Every
message is stored as OUTDIR/<n>.eml with its envelope in OUTDIR/<n>.json; OUTDIR/session.log gets
one line per connection and per AUTH command. Runs until its standard input closes.
"""
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    def log(self, line):
        with open(os.path.join(self.outdir, "session.log"), "a") as f:
            f.write(line + "\n")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # An address starting with "rechazado" is unknown here.
        if address.startswith("rechazado"):
            return "550 5.1.1 Usuario desconocido"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        return "250 OK"


class LoggingSMTP(SMTP):
    def __init__(self, store, **kw):
        super().__init__(store, **kw)
        self.store = store

    def connection_made(self, transport):
        self.store.log("CONNECT")
        super().connection_made(transport)

    async def smtp_AUTH(self, arg):
        self.store.log("AUTH " + (arg or "").split(" ")[0])
        await super().smtp_AUTH(arg)


def main():
    # Refused handshakes are what some tests want; their tracebacks would only be noise.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
    args = sys.argv[1:]
    outdir = args.pop(0)
    store = Store(outdir)
    kw = {"decode_data": False, "hostname": "localhost", "data_size_limit": 0}
    server_ssl = None
    user = password = None
    while args:
        opt = args.pop(0)
        if opt in ("--starttls", "--implicit"):
            ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ctx.load_cert_chain(args.pop(0), args.pop(0))
            if opt == "--starttls":
                kw["tls_context"] = ctx
                kw["require_starttls"] = True
            else:
                server_ssl = ctx
                kw["auth_require_tls"] = False
        elif opt == "--auth":
            user, password = args.pop(0).split(":", 1)
        elif opt == "--only-mechanism":
            only = args.pop(0)
            kw["auth_exclude_mechanism"] = [m for m in ("LOGIN", "PLAIN") if m != only]
        else:
            raise SystemExit("unknown option " + opt)
    if user is not None:
        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            store.log("AUTH-RESULT " + mechanism + " " + ("ok" if ok else "refused"))
            return AuthResult(success=ok, handled=False)
        kw["authenticator"] = authenticator
        kw["auth_required"] = True
    else:
        # Without an account the server offers no AUTH at all.
        kw["auth_exclude_mechanism"] = ["LOGIN", "PLAIN"]

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: LoggingSMTP(store, loop=loop, **kw), "127.0.0.1", 0, ssl=server_ssl))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    def stdin_closed():
        if not sys.stdin.buffer.read1(4096):
            loop.stop()
    loop.add_reader(sys.stdin.fileno(), stdin_closed)
    loop.run_forever()


if __name__ == "__main__":
    main()

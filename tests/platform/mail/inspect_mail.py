#!/usr/bin/python3
"""Describes a stored message as JSON, read by python's own e-mail parser (default policy).

Output: headers (decoded), the tree of content types, and per leaf part its type, Content-ID,
disposition, decoded file name, SHA-256 of the decoded bytes and, for text parts, the text.
"""
import email
import email.policy
import hashlib
import json
import sys


def describe(part):
    node = {"type": part.get_content_type()}
    if part.is_multipart():
        node["parts"] = [describe(p) for p in part.iter_parts()]
        return node
    payload = part.get_payload(decode=True) or b""
    node["sha256"] = hashlib.sha256(payload).hexdigest()
    node["size"] = len(payload)
    node["content_id"] = part.get("Content-ID", "")
    node["disposition"] = part.get_content_disposition() or ""
    node["filename"] = part.get_filename() or ""
    node["charset"] = part.get_content_charset() or ""
    if part.get_content_maintype() == "text":
        node["text"] = part.get_content().replace("\r\n", "\n")
    return node


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    headers = {}
    defects = [str(d) for d in msg.defects]
    for name in ("From", "To", "Cc", "Bcc", "Subject", "Date", "Message-ID", "Disposition-Notification-To",
                 "X-Priority", "Importance", "MIME-Version"):
        if name in msg:
            headers[name] = str(msg[name])
            defects += ["%s: %s" % (name, d) for d in msg[name].defects]
    if "Date" in msg and msg["Date"].datetime is None:
        defects.append("Date: unreadable")
    out = {"headers": headers, "defects": defects, "tree": describe(msg)}
    if "To" in msg:
        out["to_addresses"] = [a.addr_spec for a in msg["To"].addresses]
    if "From" in msg:
        out["from_names"] = [a.display_name for a in msg["From"].addresses]
        out["from_addresses"] = [a.addr_spec for a in msg["From"].addresses]
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

"""Parses a stored mail with Python's email package and prints what the tests compare, one item a line.

usage: mail_parse.py FILE.eml

  defects N            defects the parser found in the message, its headers and its parts
  from TEXT, to TEXT, subject TEXT    the headers, encoded words decoded (UTF-8)
  multipart 0|1
  part TYPE CHARSET    for every leaf part (the message itself when it is not multipart); CHARSET "-"
  filename NAME        the part's file name, "-" when it has none
  payload HEX          the part's bytes after its transfer encoding is undone"""
import email
import email.policy
import sys

sys.dont_write_bytecode = True


def defects(message):
    found = list(message.defects)
    for name, value in message.items():
        found += list(getattr(value, "defects", []))
    return found


def main(path):
    with open(path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    found = []
    for part in message.walk():
        found += defects(part)
    out = sys.stdout
    out.write("defects %d\n" % len(found))
    for d in found:
        out.write("defect %s\n" % type(d).__name__)
    for header in ("from", "to", "subject"):
        out.write("%s %s\n" % (header, str(message.get(header, ""))))
    out.write("multipart %d\n" % (1 if message.is_multipart() else 0))
    for part in message.walk():
        if part.is_multipart():
            continue
        out.write("part %s %s\n" % (part.get_content_type(), part.get_content_charset() or "-"))
        out.write("filename %s\n" % (part.get_filename() or "-"))
        out.write("payload %s\n" % (part.get_payload(decode=True) or b"").hex())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.stdout.reconfigure(encoding="utf-8")
    main(sys.argv[1])

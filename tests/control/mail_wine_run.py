"""Runs the control's mail test under Wine against Debian's aiosmtpd and checks what the server received.

usage: mail_wine_run.py FOLDER COMMAND...

Empties FOLDER, writes the attachment FOLDER/messung.bin, starts mail_smtp_server.py on 127.0.0.1 storing
into FOLDER, runs COMMAND with SANDREL_MAIL_PORT and SANDREL_MAIL_FOLDER set, stops the server, and then
reads the stored mail with Python's email package: exactly one mail, no defects, the envelope of the
greeting's domain setting and the addresses, the text with its lone "." line, the attachment's name and
bytes. Exits with COMMAND's status, or 1 when a check fails."""
import os
import random
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import email  # noqa: E402
import email.policy  # noqa: E402

from mail_parse import defects  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def check(folder, attachment):
    problems = []
    stored = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
    if stored != ["1.eml"]:
        problems.append("stored mails %s, expected only 1.eml" % stored)
    if not stored:
        return problems
    with open(os.path.join(folder, "1.env")) as f:
        envelope = f.read()
    if envelope != "helo pc.example.org\nfrom a@b.de\nto c@d.de\n":
        problems.append("envelope %r" % envelope)
    with open(os.path.join(folder, "1.eml"), "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    found = []
    for part in message.walk():
        found += defects(part)
    if found:
        problems.append("defects %s" % [type(d).__name__ for d in found])
    if str(message["to"]) != "Carla <c@d.de>" or str(message["subject"]) != "Messung":
        problems.append("headers %r %r" % (str(message["to"]), str(message["subject"])))
    parts = [p for p in message.walk() if not p.is_multipart()]
    if len(parts) != 2:
        return problems + ["%d parts" % len(parts)]
    text = parts[0].get_payload(decode=True).replace(b"\r\n", b"\n")
    if text != b"Anbei\n.\nEnde\n":
        problems.append("text %r" % text)
    if parts[1].get_filename() != "messung.bin":
        problems.append("attachment name %r" % parts[1].get_filename())
    if parts[1].get_payload(decode=True) != attachment:
        problems.append("attachment bytes differ")
    return problems


def main(folder, command):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    attachment = bytes(random.Random(3).randrange(256) for _ in range(5000))
    with open(os.path.join(folder, "messung.bin"), "wb") as f:
        f.write(attachment)
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "mail_smtp_server.py"), folder],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = server.stdout.readline().strip().decode()
    if not port:
        print("the mail server did not start (is python3-aiosmtpd installed?)")
        return 1
    env = dict(os.environ, SANDREL_MAIL_PORT=port, SANDREL_MAIL_FOLDER=folder)
    try:
        status = subprocess.call(command, env=env)
    finally:
        server.stdin.close()
        server.wait()
    problems = check(folder, attachment)
    for p in problems:
        print("mail check: " + p)
    if problems:
        return 1
    print("mail check: the stored mail is as sent")
    return status


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2:]))

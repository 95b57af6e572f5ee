"""A mail server for the tests of the control's mail: Debian's aiosmtpd on 127.0.0.1 on a free port.

usage: mail_smtp_server.py FOLDER

Prints the port on the first line of its output, then serves until its standard input closes. Every
message accepted is stored as FOLDER/N.eml (the bytes received after DATA, made plain again by the
server) beside FOLDER/N.env (lines "helo NAME", "from ADDRESS", "to ADDRESS"), numbered from 1; the
.eml file appears only once it is complete. A recipient whose local part starts with "refused" is
answered with 550."""
import asyncio
import os
import sys

sys.dont_write_bytecode = True

from aiosmtpd.smtp import SMTP  # noqa: E402


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refused"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".env", "w") as f:
            f.write("helo %s\nfrom %s\n" % (session.host_name, envelope.mail_from))
            for to in envelope.rcpt_tos:
                f.write("to %s\n" % to)
        with open(base + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".part", base + ".eml")
        return "250 Message accepted"


async def main(folder):
    loop = asyncio.get_running_loop()
    handler = Handler(folder)
    server = await loop.create_server(lambda: SMTP(handler, hostname="mail.test", decode_data=False),
                                      "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    os.makedirs(sys.argv[1], exist_ok=True)
    asyncio.run(main(sys.argv[1]))

#!/usr/bin/env python3
"""A loopback FTP server for the upload tests (pyftpdlib).

It serves one user with write access to --root, listens on 127.0.0.1 on a free
port (written to --port-file once it listens) and appends every command line it
receives to --log. Switches make it misbehave on purpose: refuse a STOR or a CWD,
stop answering, drop the connection, answer every command late, act as a proxy that wants its own log-in first, advertise a
foreign address in PASV replies, open active data connections from a foreign
address, or answer a command with a reply given verbatim (--reply CMD=TEXT, the
TEXT with Python escapes such as \\x01 for bytes that are not text).
"""
import argparse
import codecs
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="shop")
    ap.add_argument("--password", default="geheim")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--banner", default="Test server ready.")
    ap.add_argument("--fail-stor", action="append", default=[], help="reply 550 to STOR of this name")
    ap.add_argument("--fail-cwd", action="append", default=[], help="reply 550 to CWD of this path")
    ap.add_argument("--hang-on", default="", help="stop answering at this command")
    ap.add_argument("--hang-count", type=int, default=1, help="... at its n-th arrival")
    ap.add_argument("--drop-on", default="", help="close the connection at this command")
    ap.add_argument("--drop-count", type=int, default=1, help="... at its n-th arrival")
    ap.add_argument("--delay", type=float, default=0.0, help="seconds before each command is answered")
    ap.add_argument("--proxy-user", default=None, help="act as a proxy wanting this log-in first")
    ap.add_argument("--proxy-pass", default="")
    ap.add_argument("--proxy-host", default="", help="the host expected in USER user@host")
    ap.add_argument("--masquerade", default=None, help="address announced in PASV replies")
    ap.add_argument("--active-from", default=None, help="source address of active data connections")
    ap.add_argument("--reply", action="append", default=[], help="CMD=TEXT: answer CMD with TEXT, as bytes")
    opts = ap.parse_args()

    replies = {}
    for r in opts.reply:
        cmd, _, text = r.partition("=")
        replies[cmd.upper()] = codecs.escape_decode(text.encode("utf-8"))[0]

    log = open(opts.log, "a", buffering=1, encoding="utf-8", errors="surrogateescape")
    seen = {}

    class ForeignActiveDTP(ActiveDTP):
        def connect_af_unspecified(self, addr, source_address=None):
            return ActiveDTP.connect_af_unspecified(self, addr, (opts.active_from, 0))

    class Handler(FTPHandler):
        auth_failed_timeout = 0
        proxy_stage = 0

        def pre_process_command(self, line, cmd, arg):
            log.write(line + "\n")
            seen[cmd] = seen.get(cmd, 0) + 1
            if opts.hang_on and cmd == opts.hang_on and seen[cmd] == opts.hang_count:
                return  # never answer; the client must give up on its own
            if opts.drop_on and cmd == opts.drop_on and seen[cmd] == opts.drop_count:
                self.close()  # the line breaks down: no reply, the connection is gone
                return
            if opts.delay > 0:
                # A slow server: the answer comes later, the others go on meanwhile.
                self.ioloop.call_later(opts.delay, self.answer, line, cmd, arg)
                return
            return self.answer(line, cmd, arg)

        def answer(self, line, cmd, arg):
            if self._closed:
                return  # the client went away while the answer waited
            if cmd in replies:
                super(FTPHandler, self).push(replies[cmd] + b"\r\n")  # the bytes as they are
                return
            if cmd == "STOR" and os.path.basename(arg) in opts.fail_stor:
                self.respond("550 Refused by the test server.")
                return
            if cmd == "CWD" and arg in opts.fail_cwd:
                self.respond("550 No such directory (test server).")
                return
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_USER(self, line):
            if opts.proxy_user is not None:
                if self.proxy_stage == 0:
                    if line == opts.proxy_user:
                        self.proxy_stage = 1
                        self.respond("331 Proxy user ok, send the proxy password.")
                    else:
                        self.respond("530 Proxy log-in refused.")
                    return
                if self.proxy_stage == 1:
                    self.respond("503 Send the proxy password first.")
                    return
                user, _, host = line.rpartition("@")
                if not user or host != opts.proxy_host:
                    self.respond("530 Expected USER user@%s." % opts.proxy_host)
                    return
                line = user
            return FTPHandler.ftp_USER(self, line)

        def ftp_PASS(self, line):
            if opts.proxy_user is not None and self.proxy_stage == 1:
                if line == opts.proxy_pass:
                    self.proxy_stage = 2
                    self.respond("230 Proxy log-in ok, send USER user@host.")
                else:
                    self.proxy_stage = 0
                    self.respond("530 Proxy password wrong.")
                return
            return FTPHandler.ftp_PASS(self, line)

    auth = DummyAuthorizer()
    auth.add_user(opts.user, opts.password, opts.root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.banner = opts.banner.replace("\\n", "\r\n")
    if opts.masquerade:
        Handler.masquerade_address = opts.masquerade
    if opts.active_from:
        Handler.active_dtp = ForeignActiveDTP

    server = FTPServer(("127.0.0.1", 0), Handler)
    parent = os.getppid()

    def watch_parent():
        if os.getppid() != parent:
            os._exit(0)

    server.ioloop.call_every(1, watch_parent)
    tmp = opts.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.address[1]))
    os.rename(tmp, opts.port_file)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())

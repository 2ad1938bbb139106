# A real FTP server for the transfer tests (pyftpdlib, Debian's python3).
# Usage: ftp_server.py ROOT LOG [--masquerade ADDRESS] [--port PORT]
# Prints the control port once it listens (any free one unless PORT is
# given); logs every command at DEBUG level to LOG (passwords masked).
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, log = sys.argv[1], sys.argv[2]
logging.basicConfig(filename=log, level=logging.DEBUG, format="%(message)s")

authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
authorizer.add_user("u", "p", root, perm="elradfmw")
authorizer.add_user("ro", "p", root, perm="elr")
authorizer.add_user("v", "p q+", root, perm="elradfmw")


class Handler(FTPHandler):
    pass


Handler.authorizer = authorizer
# Longer than 75 characters: the greeting becomes "220-..." and "220 ".
Handler.banner = "Quorvanta test server, " + "ready for transfers of every size and kind " * 2
Handler.passive_ports = list(range(61000, 61100))
# Failed logins answer at once rather than after the usual delay.
Handler.auth_failed_timeout = 0.05
options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
if "--masquerade" in options:
    Handler.masquerade_address = options["--masquerade"]

server = FTPServer(("127.0.0.1", int(options.get("--port", 0))), Handler)
print(server.address[1], flush=True)
server.serve_forever(timeout=0.1)

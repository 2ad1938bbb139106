# A scripted FTP server for the dialogues real servers will not hold.
# Usage: ftp_fake.py SCENARIO LOG
# Prints its control port, serves one session and appends every command
# line it receives to LOG. Every file holds the ten bytes "0123456789".
import socket
import sys

scenario, log = sys.argv[1], sys.argv[2]
DATA = b"0123456789"

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
control, _ = listener.accept()
reader = control.makefile("rb")


def send(text):
    control.sendall(text.encode() + b"\r\n")


def record(line):
    with open(log, "a") as f:
        f.write(line + "\n")


if scenario == "silent":
    reader.readline()
    print("done", flush=True)
    sys.exit(0)
if scenario == "badgreeting":
    control.sendall(b"220-first\r\nmiddle line\r\n220 last\r\n")
else:
    send("220 ready")

passive = None
decoy = None
while True:
    raw = reader.readline()
    if not raw:
        break
    line = raw.decode("latin-1").rstrip("\r\n")
    record(line)
    verb = line.split(" ", 1)[0].lower()
    if verb == "user":
        send("230 logged in" if scenario == "nopass" else "331 password please")
    elif verb == "pass":
        send("230 logged in")
    elif verb == "pasv":
        passive = socket.socket()
        passive.bind(("127.0.0.1", 0))
        passive.listen(1)
        port = passive.getsockname()[1]
        if scenario == "pasv5":
            send("227 Entering Passive Mode (127,0,0,1,%d)" % (port // 256))
        elif scenario == "pasv300":
            send("227 Entering Passive Mode (127,0,0,1,300,%d)" % (port % 256))
        elif scenario == "otherhost":
            # A listener where the reply points, which must stay untouched.
            decoy = socket.socket()
            decoy.bind(("127.0.0.3", port))
            decoy.listen(1)
            decoy.setblocking(False)
            send("227 Entering Passive Mode (127,0,0,3,%d,%d)" % (port // 256, port % 256))
        else:
            send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
    elif verb == "type":
        send("200 type set")
    elif verb == "size":
        if scenario == "size150":
            send("550 SIZE not allowed")
        elif scenario == "hugesize":
            send("213 1000000000000")
        else:
            send("213 %d" % len(DATA))
    elif verb == "retr":
        if scenario == "size150":
            send("150 Opening BINARY mode data connection for f (1234 bytes)")
        else:
            send("150 here it comes")
        data, _ = passive.accept()
        data.sendall(DATA)
        data.close()
        send("451 aborted" if scenario == "451" else "226 done")
        if decoy is not None:
            try:
                decoy.accept()
                record("decoy contacted")
            except BlockingIOError:
                pass
    elif verb == "stor":
        send("150 send it")
        data, _ = passive.accept()
        while data.recv(65536):
            pass
        data.close()
        send("226 stored")
    elif verb == "quit":
        send("221 bye")
        break
    else:
        send("502 not here")
print("done", flush=True)

#!/usr/bin/env python3
"""A throw-away PKI for the Windows tests under Wine, made and served natively.

  test_pki.py start DIR [EXE]   make the certificates (and, given EXE, its signed copies), start the relay
  test_pki.py stop DIR          stop the relay that start left running

The cross build has no TLS library, so HTTPS reaches the in-process plain loopback server through a
relay: a Windows test asks the relay's control port (plain HTTP on 127.0.0.1) for
/open?backend=PORT&cert=NAME and gets back the port of a new TLS listener that presents certificate NAME
and forwards the decrypted bytes unchanged to 127.0.0.1:PORT; /close?port=PORT ends it. Every case of
the plain contract then runs over TLS without a second copy of its server.

Files in DIR (the tests read them through Wine's Z: drive):
  root.der                       the root the tests trust in the Wine prefix
  control_port                   the relay's control port
  signed.exe                     EXE signed by "Ryx Test Publisher" (issued by the root)
  tampered.exe                   signed.exe with one byte changed after signing
  other.exe                      EXE signed by "Ryx Other Publisher" (same root)
  stranger.exe                   EXE signed by a "Ryx Test Publisher" of another, untrusted root
  publisher.sha1                 thumbprint of the first publisher's certificate
  stranger-publisher.sha1        thumbprint of the untrusted root's publisher certificate
"""

import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

# The relay ends by itself even if nobody stops it.
LIFETIME_S = 3 * 3600

# Wine's SSL policy compares the host only with the DNS names of subjectAltName (an IP entry never
# matches, and the CN is not read once the extension exists), so the loopback address is also
# written as a DNS name; Windows itself matches the IP entry.
LOOPBACK_SAN = "IP:127.0.0.1,DNS:127.0.0.1"
SERVER_CERTS = {
    # name: (issuer, subjectAltName)
    "good": ("root", LOOPBACK_SAN),
    "untrusted": ("stranger", LOOPBACK_SAN),
    "wrong-host": ("root", "DNS:ryx-elsewhere.test"),
}


def run(*args, cwd):
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit(f"test_pki: {' '.join(args)} failed:\n{done.stdout}")
    return done.stdout


def make_ca(d, name, common_name):
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN={common_name}",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-keyout", f"{name}.key", "-out", f"{name}.pem", cwd=d)


def make_leaf(d, name, common_name, issuer, extensions):
    (d / f"{name}.ext").write_text("\n".join(extensions) + "\n")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={common_name}", "-keyout", f"{name}.key",
        "-out", f"{name}.csr", cwd=d)
    run("openssl", "x509", "-req", "-in", f"{name}.csr", "-CA", f"{issuer}.pem", "-CAkey", f"{issuer}.key",
        "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=d)


def make_files(d, exe):
    make_ca(d, "root", "Ryx Test Root")
    make_ca(d, "stranger", "Ryx Stranger Root")
    run("openssl", "x509", "-in", "root.pem", "-outform", "der", "-out", "root.der", cwd=d)
    for name, (issuer, san) in SERVER_CERTS.items():
        make_leaf(d, f"server-{name}", "ryx-test-server", issuer,
                  [f"subjectAltName={san}", "extendedKeyUsage=serverAuth", "keyUsage=digitalSignature,keyEncipherment"])
    if exe is None:
        return
    signers = (("publisher", "Ryx Test Publisher", "root", "signed.exe"),
               ("other", "Ryx Other Publisher", "root", "other.exe"),
               ("stranger-publisher", "Ryx Test Publisher", "stranger", "stranger.exe"))
    for name, subject, issuer, _ in signers:
        make_leaf(d, name, subject, issuer,
                  ["extendedKeyUsage=codeSigning", "keyUsage=critical,digitalSignature", "basicConstraints=CA:FALSE"])
    for name, _, _, out in signers:
        run("osslsigncode", "sign", "-certs", f"{name}.pem", "-key", f"{name}.key", "-h", "sha256", "-n", "Ryx Test",
            "-in", str(exe), "-out", out, cwd=d)
    # One byte of code, a third of the way in: before the signature at the end and far from the
    # checksum field that Authenticode leaves out of the hash.
    data = bytearray((d / "signed.exe").read_bytes())
    data[len(data) // 3] ^= 0x01
    (d / "tampered.exe").write_bytes(data)
    for name in ("publisher", "stranger-publisher"):
        thumb = run("openssl", "x509", "-in", f"{name}.pem", "-noout", "-fingerprint", "-sha1", cwd=d)
        (d / f"{name}.sha1").write_text(thumb.split("=", 1)[1].strip().replace(":", "").lower() + "\n")


def pipe(tls, plain):
    """Copies both ways until both sides are done; a half-close passes through."""
    socks = [tls, plain]
    open_in = {tls: True, plain: True}
    try:
        while open_in[tls] or open_in[plain]:
            ready = [s for s in socks if open_in[s] and s is tls and tls.pending()]
            if not ready:
                ready, _, _ = select.select([s for s in socks if open_in[s]], [], [], 60)
                if not ready:
                    continue
            for s in ready:
                try:
                    data = s.recv(65536)
                except ssl.SSLWantReadError:
                    continue
                if not data:
                    open_in[s] = False
                    if s is tls:
                        plain.shutdown(socket.SHUT_WR)
                    else:
                        return  # the server's answer is over: closing the TLS side below ends it
                    continue
                (plain if s is tls else tls).sendall(data)
    except OSError:
        pass
    finally:
        plain.close()
        try:
            tls.settimeout(1)
            tls.unwrap()
        except (OSError, ValueError):
            pass
        tls.close()


class Relay:
    def __init__(self, context, backend):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.context = context
        self.backend = backend
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.settimeout(15)
        try:
            tls = self.context.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()  # a client that refuses the certificate ends here
            return
        tls.settimeout(None)
        try:
            plain = socket.create_connection(("127.0.0.1", self.backend), timeout=10)
        except OSError:
            tls.close()
            return
        plain.settimeout(None)
        plain.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pipe(tls, plain)

    def close(self):
        self.listener.close()


def serve(d):
    contexts = {}
    for name in SERVER_CERTS:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(d / f"server-{name}.pem", d / f"server-{name}.key")
        contexts[name] = context
    relays = {}
    lock = threading.Lock()

    class Control(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = dict(urllib.parse.parse_qsl(url.query))
            try:
                if url.path == "/open":
                    relay = Relay(contexts[query["cert"]], int(query["backend"]))
                    with lock:
                        relays[relay.port] = relay
                    return self.answer(200, str(relay.port))
                if url.path == "/close":
                    with lock:
                        relay = relays.pop(int(query["port"]), None)
                    if relay:
                        relay.close()
                    return self.answer(200, "closed")
            except (KeyError, ValueError) as e:
                return self.answer(400, f"bad request: {e}")
            return self.answer(404, "no such operation")

    control = ThreadingHTTPServer(("127.0.0.1", 0), Control)
    control.daemon_threads = True
    threading.Timer(LIFETIME_S, lambda: os._exit(0)).start()
    port_file = d / "control_port"
    port_file.with_suffix(".tmp").write_text(f"{control.server_address[1]}\n")
    port_file.with_suffix(".tmp").rename(port_file)
    control.serve_forever()


def start(d, exe):
    stop(d)
    d.mkdir(parents=True, exist_ok=True)
    for old in d.iterdir():
        old.unlink()
    make_files(d, exe)
    log = open(d / "relay.log", "w")
    child = subprocess.Popen([sys.executable, __file__, "serve", str(d)], stdin=subprocess.DEVNULL, stdout=log,
                             stderr=log, start_new_session=True)
    (d / "relay.pid").write_text(f"{child.pid}\n")
    deadline = time.monotonic() + 20
    while not (d / "control_port").exists():
        if child.poll() is not None or time.monotonic() > deadline:
            sys.exit("test_pki: the relay did not start:\n" + (d / "relay.log").read_text())
        time.sleep(0.05)


def stop(d):
    pid_file = d / "relay.pid"
    if not pid_file.exists():
        return
    pid = int(pid_file.read_text())
    pid_file.unlink()
    try:
        # Only a relay we started: its command line names this script and this folder.
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        if str(d).encode() in cmdline and b"serve" in cmdline:
            os.kill(pid, signal.SIGTERM)
    except (FileNotFoundError, ProcessLookupError):
        pass


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop", "serve"):
        sys.exit(__doc__)
    d = Path(sys.argv[2]).resolve()
    if sys.argv[1] == "start":
        start(d, Path(sys.argv[3]).resolve() if len(sys.argv) > 3 else None)
    elif sys.argv[1] == "stop":
        stop(d)
    else:
        serve(d)


if __name__ == "__main__":
    main()

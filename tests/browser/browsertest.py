"""What the browser tests share: the site on loopback, the desktop they run
on (Parvelio installed under a prefix of their own, a home, an X server and a
private session bus) and the checks on where the files went."""
import glob
import hashlib
import http.server
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
COOKIE = "s3cr3t-session-value"
BODY = hashlib.sha256(b"parvelio").digest() * (3 * 1024 * 1024 // 32)  # 3 MiB, known bytes
HELD_FROM = 64 * 1024
KEPT = "/navegador.bin"  # the file the browser keeps when Parvelio does not answer
LIMIT = 90  # seconds for anything the test waits for
PAGE = ("<!DOCTYPE html><html><body>"
        '<a id="plain" href="/datos.bin">datos</a> '
        '<a id="private" href="/privado.bin">privado</a> '
        '<a id="menu" href="/menu.bin">menu</a> '
        '<a id="blob" download="blob.txt">blob</a> '
        '<a id="kept" href="/navegador.bin">navegador</a>'
        '<p id="text" style="margin-top: 200px">texto</p>'
        "<script>document.getElementById('blob').href = URL.createObjectURL("
        "new Blob(['hola'], {type: 'text/plain'}));</script>"
        "</body></html>").encode()


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def wait_for(what, condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("gave up waiting for " + what)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a browser dropping a connection it no longer needs


class Site:
    """The pages and files on loopback. The browser's request for a file (it
    names its fetch mode, the window's requests do not) gets its head and a
    first piece at once, the rest only when the test is over (or the limit
    passed): the browser cannot finish it before the extension has acted, and
    whatever it kept would show in its folder."""

    def __init__(self):
        self.requests = []  # (path, headers) of every request for a file
        self.lock = threading.Lock()
        self.over = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                site.answer(self)

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def window_requests(self, path):
        """The fields of the window's requests for path."""
        return [h for p, h in self.requests if p == path and "Sec-Fetch-Mode" not in h]

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def answer(self, h):
        path = h.path.split("?")[0]
        if path == "/page.html":
            page = PAGE
            h.send_response(200)
            h.send_header("Content-Type", "text/html; charset=utf-8")
            h.send_header("Set-Cookie", "session=%s; Path=/; HttpOnly" % COOKIE)
            h.send_header("Content-Length", str(len(page)))
            h.end_headers()
            h.wfile.write(page)
            return
        if path not in ("/datos.bin", "/privado.bin", "/menu.bin", KEPT):
            h.send_error(404)
            return
        with self.lock:
            self.requests.append((path, dict(h.headers.items())))
        # The one file the browser is to keep comes whole at once.
        from_browser = "Sec-Fetch-Mode" in h.headers and path != KEPT
        if path == "/privado.bin" and ("session=" + COOKIE) not in h.headers.get("Cookie", ""):
            h.send_error(403)
            return
        start, end = 0, len(BODY) - 1
        ranged = h.headers.get("Range", "")
        if ranged.startswith("bytes="):
            first_byte, _, last_byte = ranged[6:].partition("-")
            start = int(first_byte)
            end = min(int(last_byte), end) if last_byte else end
        h.send_response(206 if ranged else 200)
        h.send_header("Content-Type", "application/octet-stream")
        h.send_header("Content-Disposition", 'attachment; filename="%s"' % path[1:])
        h.send_header("Accept-Ranges", "bytes")
        h.send_header("Content-Length", str(end - start + 1))
        if ranged:
            h.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(BODY)))
        h.end_headers()
        body = BODY[start:end + 1]
        try:
            if from_browser:
                # Enough for the browser to see a download begin, not to finish it.
                h.wfile.write(body[:HELD_FROM])
                h.wfile.flush()
                self.over.wait(LIMIT)
                body = body[HELD_FROM:]
            h.wfile.write(body)
        except OSError:
            pass  # the browser cancelled its copy


class Desktop:
    """Parvelio installed under a prefix of the test's own, a home, an X
    server and a private session bus; os.environ is set for the browser (and
    through it the host and the window) to run on them."""

    def __init__(self, build):
        for program in ("dbus-daemon", "Xvfb"):
            if not shutil.which(program):
                skip(program + " is not installed")
        self.work = tempfile.mkdtemp(prefix="parvelio-browser-")
        self.started = []  # processes of ours to end
        self.prefix = os.path.join(self.work, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", self.prefix], check=True, stdout=subprocess.DEVNULL)
        self.home = os.path.join(self.work, "home")
        self.profile = os.path.join(self.work, "profile")
        self.browser_downloads = os.path.join(self.work, "browser-downloads")
        for folder in (self.home, self.profile, self.browser_downloads):
            os.makedirs(folder)
        self.extension = os.path.join(self.prefix, "share/parvelio/extension")

        env = dict(os.environ)
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "ALL_PROXY"):
            env.pop(name, None)
        env.pop("QT_QPA_PLATFORM", None)  # the window shows itself on the test's X server
        home = self.home
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_STATE_HOME=os.path.join(home, ".state"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.started.append(xvfb)
        display = xvfb.stdout.readline().decode().strip()
        if not display:
            self.close()
            skip("Xvfb did not start")
        env["DISPLAY"] = ":" + display
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.started.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.env = env
        os.environ.clear()
        os.environ.update(env)

    def installed(self, path):
        return os.path.join(self.prefix, path)

    def close(self):
        if hasattr(self, "env"):
            end_window(self.env)
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    def arrived(self, name, content=BODY):
        return arrived(self.prefix, self.home, name, content)

    def report(self, site):
        """What a failure needs to be understood: the requests (names of their
        fields only) and what each folder holds."""
        print("requests:", [(p, h.get("Range"), sorted(h.keys())) for p, h in site.requests])
        for folder in window_folders(self.prefix, self.home) + [self.browser_downloads]:
            print(folder, [(n, os.path.getsize(os.path.join(folder, n))) for n in os.listdir(folder)]
                  if os.path.isdir(folder) else "(none)")

    def check_kept_nothing(self, allowed=()):
        """The browser kept nothing of what Parvelio took, not even a partial
        file; the cookie went to the server only: not into the saved list, a
        control file or any other file of ours."""
        left = sorted(set(os.listdir(self.browser_downloads)) - set(allowed))
        assert not left, "the browser's folder holds %s" % left
        for root in [self.home] + window_folders(self.prefix, self.home):
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    if os.path.islink(path) or os.path.getsize(path) > 1024 * 1024:
                        continue
                    with open(path, "rb") as f:
                        assert COOKIE.encode() not in f.read(), "the cookie is in " + path


def window_folders(prefix, home):
    return [os.path.join(prefix, "bin/Descargas"), os.path.join(home, "Descargas")]


def arrived(prefix, home, name, content=BODY):
    """The file in the window's folder, whole, its control file gone."""
    for folder in window_folders(prefix, home):
        path = os.path.join(folder, name)
        if os.path.exists(path) and not glob.glob(path + ".*"):
            with open(path, "rb") as f:
                if f.read() == content:
                    return path
    return None


def end_window(env):
    """Ends the window the host started, found by its name on the private bus."""
    try:
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "string:org.parvelio.Parvelio"], env=env, capture_output=True, text=True, timeout=10)
        pid = int(out.stdout.split()[-1]) if out.returncode == 0 else 0
    except (OSError, ValueError, subprocess.TimeoutExpired):
        pid = 0
    if pid > 0:
        os.kill(pid, signal.SIGTERM)
        wait_for("the window to end", lambda: not os.path.exists("/proc/%d" % pid), 30)



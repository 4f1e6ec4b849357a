#!/usr/bin/env python3
"""The extension in Debian's Chromium, driven by Selenium under Xvfb with a
private session bus: links clicked in the browser arrive whole through the
window while the browser's own download folder stays empty.

Usage: chromium_extension_test.py BUILD_DIR
Exits 77 (skipped) with the reason when the browser cannot be driven here."""
import glob
import hashlib
import http.server
import json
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
EXTENSION_ID = "jakgfiioolgigcjfncaacalkicjlaebj"
COOKIE = "s3cr3t-session-value"
BODY = hashlib.sha256(b"parvelio").digest() * (3 * 1024 * 1024 // 32)  # 3 MiB, known bytes
HELD_FROM = 64 * 1024
LIMIT = 90  # seconds for anything the test waits for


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
    """The pages and files on loopback. The first request for a file (the
    browser's) gets its head and a first piece at once, the rest only when the test is over
    (or the limit passed): the browser cannot finish it before the extension
    has acted, and whatever it kept would show in its folder."""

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

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def answer(self, h):
        path = h.path.split("?")[0]
        if path == "/page.html":
            page = ("<!DOCTYPE html><html><body>"
                    '<a id="plain" href="/datos.bin">datos</a> '
                    '<a id="private" href="/privado.bin">privado</a> '
                    '<a id="blob" download="blob.txt">blob</a>'
                    "<script>document.getElementById('blob').href = URL.createObjectURL("
                    "new Blob(['hola'], {type: 'text/plain'}));</script>"
                    "</body></html>").encode()
            h.send_response(200)
            h.send_header("Content-Type", "text/html; charset=utf-8")
            h.send_header("Set-Cookie", "session=%s; Path=/; HttpOnly" % COOKIE)
            h.send_header("Content-Length", str(len(page)))
            h.end_headers()
            h.wfile.write(page)
            return
        if path not in ("/datos.bin", "/privado.bin"):
            h.send_error(404)
            return
        with self.lock:
            self.requests.append((path, dict(h.headers.items())))
            first = sum(1 for p, _ in self.requests if p == path) == 1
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
            if first:
                # Enough for the browser to see a download begin, not to finish it.
                h.wfile.write(body[:HELD_FROM])
                h.wfile.flush()
                self.over.wait(LIMIT)
                body = body[HELD_FROM:]
            h.wfile.write(body)
        except OSError:
            pass  # the browser cancelled its copy


def main():
    build = os.path.abspath(sys.argv[1])
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
    except ImportError:
        skip("python3-selenium is not installed")
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        skip("Debian's chromium and chromium-driver are not installed")
    for program in ("dbus-daemon", "Xvfb"):
        if not shutil.which(program):
            skip(program + " is not installed")

    work = tempfile.mkdtemp(prefix="parvelio-browser-")
    started = []  # processes of ours to end
    try:
        run(build, work, started, webdriver, Service, By, chromium, driver_path)
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("PASSED")


def run(build, work, started, webdriver, Service, By, chromium, driver_path):
    prefix = os.path.join(work, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    home = os.path.join(work, "home")
    profile = os.path.join(work, "profile")
    browser_downloads = os.path.join(work, "browser-downloads")
    for folder in (home, profile, browser_downloads):
        os.makedirs(folder)
    # The browser looks for its hosts' manifests in its profile as well: the
    # installed one, as the package puts it in /etc.
    os.makedirs(os.path.join(profile, "NativeMessagingHosts"))
    shutil.copy(os.path.join(prefix, "etc/chromium/native-messaging-hosts/org.parvelio.parvelio.json"),
                os.path.join(profile, "NativeMessagingHosts"))

    env = dict(os.environ)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "ALL_PROXY"):
        env.pop(name, None)
    env.pop("QT_QPA_PLATFORM", None)  # the window shows itself on the test's X server
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_STATE_HOME=os.path.join(home, ".state"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"))

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    started.append(xvfb)
    display = xvfb.stdout.readline().decode().strip()
    if not display:
        skip("Xvfb did not start")
    env["DISPLAY"] = ":" + display
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
    started.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    os.environ.clear()
    os.environ.update(env)  # chromedriver, and through it the browser and the host, take it

    site = Site()
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--user-data-dir=" + profile, "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-gpu", "--disable-quic",
                 "--disable-features=DisableLoadExtensionCommandLineSwitch",
                 "--load-extension=" + os.path.join(prefix, "share/parvelio/extension")):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    options.add_experimental_option("excludeSwitches", ["disable-extensions"])
    options.add_experimental_option("prefs", {"download.default_directory": browser_downloads,
                                              "download.prompt_for_download": False})
    try:
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
    except Exception as e:  # the driver's own words say why
        skip("Chromium could not be driven here: %s" % str(e).splitlines()[0])
    try:
        drive(driver, By, site, prefix, home, browser_downloads, env)
    except AssertionError:
        print("requests:", [(p, h.get("Range"), sorted(h.keys())) for p, h in site.requests])
        for folder in window_folders(prefix, home) + [browser_downloads]:
            print(folder, [(n, os.path.getsize(os.path.join(folder, n))) for n in os.listdir(folder)] if os.path.isdir(folder) else "(none)")
        raise
    finally:
        site.over.set()
        end_window(env, started)
        driver.quit()


def window_folders(prefix, home):
    return [os.path.join(prefix, "bin/Descargas"), os.path.join(home, "Descargas")]


def arrived(prefix, home, name):
    """The file in the window's folder, whole, its control file gone."""
    for folder in window_folders(prefix, home):
        path = os.path.join(folder, name)
        if os.path.exists(path) and not glob.glob(path + ".*"):
            with open(path, "rb") as f:
                if f.read() == BODY:
                    return path
    return None


def drive(driver, By, site, prefix, home, browser_downloads, env):
    driver.get(site.url("/page.html"))
    # The extension is there: its popup, as a page, says Parvelio answers
    # (its window is not open yet: the host will start it).
    driver.get("chrome-extension://%s/popup.html" % EXTENSION_ID)
    status = wait_for("the popup's status", lambda: (
        lambda t: t if "Comprobando" not in t else None)(driver.find_element(By.ID, "status").text), 30)
    assert status.startswith("Parvelio está disponible"), status
    assert driver.find_element(By.ID, "catching").is_selected(), "catching is on by default"

    # Parvelio is not running: the click starts it through the host.
    driver.get(site.url("/page.html"))
    driver.find_element(By.ID, "plain").click()
    wait_for("datos.bin through the window", lambda: arrived(prefix, home, "datos.bin"))

    # A file the server gives only with the browser's cookie, to the open window.
    driver.find_element(By.ID, "private").click()
    wait_for("privado.bin through the window", lambda: arrived(prefix, home, "privado.bin"))
    window_requests = [h for p, h in site.requests if p == "/privado.bin"][1:]
    assert window_requests, "the window asked for privado.bin"
    user_agent = driver.execute_script("return navigator.userAgent")
    for headers in window_requests:
        assert ("session=" + COOKIE) in headers.get("Cookie", ""), headers
        assert headers.get("Referer") == site.url("/page.html"), headers
        assert headers.get("User-Agent") == user_agent, headers

    # A blob: stays with the browser.
    driver.find_element(By.ID, "blob").click()
    wait_for("blob.txt in the browser's folder",
             lambda: os.path.exists(os.path.join(browser_downloads, "blob.txt")), 30)

    # The browser kept nothing of what Parvelio took, not even a partial file.
    # The browser's list keeps nothing of them either: cancelled and erased.
    driver.get("chrome-extension://%s/popup.html" % EXTENSION_ID)
    kept = driver.execute_async_script(
        "const done = arguments[0]; chrome.downloads.search({}, (items) => done(items.map((i) => i.url)));")
    assert all(url.startswith("blob:") for url in kept), kept
    left = sorted(set(os.listdir(browser_downloads)) - {"blob.txt"})
    assert not left, "the browser's folder holds %s" % left
    # The cookie went to the server only: not into the saved list, a control file or any file of ours.
    for root in [os.path.join(home)] + window_folders(prefix, home):
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if "profile" in path or os.path.getsize(path) > 1024 * 1024:
                    continue
                with open(path, "rb") as f:
                    assert COOKIE.encode() not in f.read(), "the cookie is in " + path
    print("ran: popup status, link with the window started by the host, cookie link, blob left to the browser")
    print("not run: the context menu (the driver cannot open the browser's own menu)")


def end_window(env, started):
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


if __name__ == "__main__":
    main()

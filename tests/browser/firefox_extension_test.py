#!/usr/bin/env python3
"""The extension in Debian's Firefox ESR, driven over Marionette (Firefox's
own remote protocol, spoken here directly) under Xvfb with a private session
bus: the extension installed as a temporary add-on, a link clicked in the
browser arrives whole through the window, the browser's folder stays empty.

Usage: firefox_extension_test.py BUILD_DIR
Exits 77 (skipped) with the reason when the browser cannot be driven here."""
import json
import os
import shutil
import socket
import subprocess
import sys
import time

from browsertest import COOKIE, LIMIT, Desktop, Site, skip, wait_for

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class Marionette:
    """Marionette's framing: "length:" then a JSON array, both ways."""

    def __init__(self, port):
        deadline = time.monotonic() + LIMIT
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self.next_id = 0
        self.receive()  # the greeting

    def receive(self):
        length = b""
        while not length.endswith(b":"):
            byte = self.sock.recv(1)
            if not byte:
                raise ConnectionError("Marionette closed")
            length += byte
        size = int(length[:-1])
        data = b""
        while len(data) < size:
            data += self.sock.recv(size - len(data))
        return json.loads(data)

    def call(self, command, params=None):
        self.next_id += 1
        message = json.dumps([0, self.next_id, command, params or {}]).encode()
        self.sock.sendall(str(len(message)).encode() + b":" + message)
        while True:
            reply = self.receive()
            if reply[0] == 1 and reply[1] == self.next_id:
                if reply[2]:
                    raise RuntimeError("%s: %s" % (command, reply[2].get("message", reply[2])))
                return reply[3]

    def find(self, css):
        return self.call("WebDriver:FindElement", {"using": "css selector", "value": css})["value"][ELEMENT]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    firefox = shutil.which("firefox-esr") or shutil.which("firefox")
    if not firefox:
        skip("Debian's firefox-esr is not installed")
    desktop = Desktop(os.path.abspath(sys.argv[1]))
    site = Site()
    browser = None
    try:
        # Firefox looks for its hosts' manifests in the user's home as well:
        # the installed one, as the package puts it in /usr/lib/mozilla.
        hosts = os.path.join(desktop.home, ".mozilla/native-messaging-hosts")
        os.makedirs(hosts)
        shutil.copy(desktop.installed("lib/mozilla/native-messaging-hosts/org.parvelio.parvelio.json"), hosts)
        port = free_port()
        prefs = {
            "marionette.port": port,
            "browser.download.dir": desktop.browser_downloads,
            "browser.download.folderList": 2,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.alwaysOpenPanel": False,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "browser.aboutwelcome.enabled": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True,
            "app.normandy.enabled": False,
            "extensions.update.enabled": False,
            "extensions.getAddons.cache.enabled": False,
            "network.connectivity-service.enabled": False,
            "network.captive-portal-service.enabled": False,
            "browser.safebrowsing.downloads.enabled": False,
            "browser.safebrowsing.malware.enabled": False,
            "browser.safebrowsing.phishing.enabled": False,
            "services.settings.server": "http://127.0.0.1:1/",
            "network.proxy.type": 0,
        }
        with open(os.path.join(desktop.profile, "user.js"), "w") as f:
            for name, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        browser = subprocess.Popen([firefox, "--marionette", "--no-remote", "--profile", desktop.profile],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.started.append(browser)
        try:
            m = Marionette(port)
            m.call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {}}})
        except (OSError, ConnectionError, RuntimeError) as e:
            skip("Firefox could not be driven here: %s" % e)
        try:
            drive(m, site, desktop)
        except AssertionError:
            desktop.report(site)
            raise
    finally:
        site.over.set()
        desktop.close()
    print("PASSED")


def drive(m, site, desktop):
    m.call("Addon:Install", {"path": desktop.extension, "temporary": True})
    # (Marionette may not open the popup's page: moz-extension: is not allowed there.)
    # Parvelio is not running: the click starts it through the host.
    m.call("WebDriver:Navigate", {"url": site.url("/page.html")})
    m.call("WebDriver:ElementClick", {"id": m.find("#plain")})
    wait_for("datos.bin through the window", lambda: desktop.arrived("datos.bin"))

    # The link that needs the browser's cookie, to the open window.
    m.call("WebDriver:ElementClick", {"id": m.find("#private")})
    wait_for("privado.bin through the window", lambda: desktop.arrived("privado.bin"))
    for headers in site.window_requests("/privado.bin"):
        assert ("session=" + COOKIE) in headers.get("Cookie", ""), sorted(headers)
        assert headers.get("Referer") == site.url("/page.html"), headers.get("Referer")
    # Cancelled downloads may take a moment to leave the folder in Firefox.
    wait_for("the browser's folder to be empty", lambda: not os.listdir(desktop.browser_downloads), 30)
    desktop.check_kept_nothing()
    print("ran in Firefox: temporary add-on, link with the window started by the host, cookie link")
    print("not run in Firefox: the popup (Marionette may not open moz-extension: pages), the context menu, blob: links")


if __name__ == "__main__":
    main()

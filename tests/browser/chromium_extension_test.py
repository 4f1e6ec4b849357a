#!/usr/bin/env python3
"""The extension in Debian's Chromium, driven by Selenium under Xvfb with a
private session bus: links clicked in the browser arrive whole through the
window while the browser's own download folder stays empty.

Usage: chromium_extension_test.py BUILD_DIR
Exits 77 (skipped) with the reason when the browser cannot be driven here."""
import json
import os
import shutil
import subprocess
import sys
import time

from browsertest import BODY, COOKIE, PAGE, Desktop, Site, skip, wait_for

EXTENSION_ID = "jakgfiioolgigcjfncaacalkicjlaebj"


def main():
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

    desktop = Desktop(os.path.abspath(sys.argv[1]))
    site = Site()
    try:
        # The browser looks for its hosts' manifests in its profile as well:
        # the installed one, as the package puts it in /etc.
        hosts = os.path.join(desktop.profile, "NativeMessagingHosts")
        os.makedirs(hosts)
        shutil.copy(desktop.installed("etc/chromium/native-messaging-hosts/org.parvelio.parvelio.json"), hosts)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--user-data-dir=" + desktop.profile, "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-gpu", "--disable-quic",
                     "--disable-features=DisableLoadExtensionCommandLineSwitch",
                     "--load-extension=" + desktop.extension):
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium will not start as root without it
        options.add_experimental_option("excludeSwitches", ["disable-extensions"])
        options.add_experimental_option("prefs", {"download.default_directory": desktop.browser_downloads,
                                                  "download.prompt_for_download": False})
        try:
            driver = webdriver.Chrome(service=Service(driver_path), options=options)
        except Exception as e:  # the driver's own words say why
            skip("Chromium could not be driven here: %s" % str(e).splitlines()[0])
        try:
            drive(driver, By, site, desktop)
        except AssertionError:
            desktop.report(site)
            raise
        finally:
            site.over.set()
            driver.quit()
    finally:
        site.over.set()
        desktop.close()
    print("PASSED")


def drive(driver, By, site, desktop):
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
    wait_for("datos.bin through the window", lambda: desktop.arrived("datos.bin"))

    # A file the server gives only with the browser's cookie, to the open window.
    driver.find_element(By.ID, "private").click()
    wait_for("privado.bin through the window", lambda: desktop.arrived("privado.bin"))
    window_requests = site.window_requests("/privado.bin")
    assert window_requests, "the window asked for privado.bin"
    user_agent = driver.execute_script("return navigator.userAgent")
    for headers in window_requests:
        assert ("session=" + COOKIE) in headers.get("Cookie", ""), sorted(headers)
        assert headers.get("Referer") == site.url("/page.html"), headers.get("Referer")
        assert headers.get("User-Agent") == user_agent, headers.get("User-Agent")

    menus = context_menus(driver, By, site, desktop)

    # A blob: stays with the browser.
    driver.find_element(By.ID, "blob").click()
    wait_for("blob.txt in the browser's folder",
             lambda: os.path.exists(os.path.join(desktop.browser_downloads, "blob.txt")), 30)

    # The browser's list keeps nothing of what Parvelio took: cancelled and erased.
    driver.get("chrome-extension://%s/popup.html" % EXTENSION_ID)
    kept = driver.execute_async_script(
        "const done = arguments[0]; chrome.downloads.search({}, (items) => done(items.map((i) => i.url)));")
    assert all(url.startswith("blob:") for url in kept), kept
    desktop.check_kept_nothing(allowed={"blob.txt"})
    parvelio_silent(driver, By, site, desktop)
    print("ran: popup status, link with the window started by the host, cookie link, blob left to the browser,"
          " a silent host leaving the download to the browser, the popup without a host")
    print(menus)


def parvelio_silent(driver, By, site, desktop):
    """A host that never answers: after a second the download goes on in the
    browser, whole. A host that is not there: the popup says why, sandboxes
    included."""
    manifest = os.path.join(desktop.profile, "NativeMessagingHosts", "org.parvelio.parvelio.json")
    silent = os.path.join(desktop.work, "silent-host")
    with open(silent, "w") as f:
        f.write("#!/bin/sh\nexec sleep 60\n")
    os.chmod(silent, 0o755)
    with open(manifest) as f:
        text = json.load(f)
    text["path"] = silent
    with open(manifest, "w") as f:
        json.dump(text, f)
    driver.get(site.url("/page.html"))
    driver.find_element(By.ID, "kept").click()
    kept = os.path.join(desktop.browser_downloads, "navegador.bin")
    wait_for("navegador.bin whole in the browser's folder",
             lambda: os.path.exists(kept) and os.path.getsize(kept) == len(BODY) and
             not [n for n in os.listdir(desktop.browser_downloads) if n.endswith(".crdownload")])
    assert not desktop.arrived("navegador.bin"), "the window has it too"

    os.remove(manifest)
    driver.get("chrome-extension://%s/popup.html" % EXTENSION_ID)
    status = wait_for("the popup's status", lambda: (
        lambda t: t if "Comprobando" not in t else None)(driver.find_element(By.ID, "status").text), 30)
    assert status.startswith("Parvelio no responde") and "Flatpak o Snap" in status, status


def context_menus(driver, By, site, desktop):
    """"Descargar con Parvelio" on a link and on the page: the menu is the
    browser's own, opened by the driver's right click and answered from the
    X server's keyboard (the entry is the only one beginning with "D")."""
    if not shutil.which("xdotool"):
        return "not run: the context menu (xdotool, which presses its keys, is not installed)"
    from selenium.webdriver.common.action_chains import ActionChains

    def windows():
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                               capture_output=True, text=True, timeout=30)
        return set(shown.stdout.split())

    def choose(element, what, arrived):
        # The key goes only to a menu that is up (a top-level window of its
        # own), which comes late on a busy machine. "d" alone chooses the one
        # entry that begins with it; a Return after it would reach the page
        # and follow the link in the browser.
        before = windows()
        ActionChains(driver).context_click(element).perform()
        wait_for("the context menu", lambda: windows() - before)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "d"], check=True, timeout=30)
        wait_for(what, arrived)

    choose(driver.find_element(By.ID, "menu"), "menu.bin through the window", lambda: desktop.arrived("menu.bin"))
    assert not [h for p, h in site.requests if p == "/menu.bin" and "Sec-Fetch-Mode" in h], "the browser asked too"
    choose(driver.find_element(By.ID, "text"), "the page itself through the window",
           lambda: desktop.arrived("page.html", PAGE))
    return "ran: the context menu on a link and on the page"


if __name__ == "__main__":
    main()

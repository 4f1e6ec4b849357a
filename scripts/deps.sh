#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given sets:
#   build  compiler, CMake, Ninja, the OpenSSL and libidn2 headers
#   gui    Qt 6 Widgets and SVG, Qt's translations, the fonts the window draws with
#   test   GoogleTest, Python (a test server), openssl (a private CA per run),
#          the checks of the package (dpkg-dev and file for cpack, lintian, zsh,
#          appstream, desktop-file-utils), dbus-daemon (a private bus for the
#          window's notification test), iproute2 and nftables (a network
#          namespace of a test's own, with one address made silent),
#          Chromium with its driver, Selenium, Firefox ESR, an X server and
#          xdotool for the browser's menu (the browser extension's tests)
#   peers  nginx and a SOCKS5 server (danted), which the tests and scripts
#          start themselves, by path, on loopback; never left running or
#          enabled as system services
#   show   an X server for machines without a display
#   shots  what the screenshot scripts drive the window and take pictures with
#   fresh  debootstrap, for scripts/fresh-root.sh
#   bench  the peer tools the benchmark compares against, and the delayed link
# Root installs directly; another user through sudo when sudo lets it
# without a password (or asks for it at a terminal, for a member of the sudo
# group). Otherwise it prints the one line to run as root, and stops.
set -euo pipefail
# update-rc.d, service and policy-rc.d live in the system folders, which a
# user's PATH often lacks.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

declare -A sets=(
  [build]="build-essential cmake ninja-build libssl-dev libidn2-dev pkgconf"
  [gui]="qt6-base-dev qt6-svg-dev qt6-translations-l10n fonts-dejavu-core"
  [test]="libgtest-dev python3 openssl dpkg-dev file lintian zsh appstream desktop-file-utils dbus-daemon iproute2 nftables chromium chromium-driver python3-selenium firefox-esr xvfb xauth xdotool"
  [peers]="nginx-light dante-server"
  [show]="xvfb xauth"
  [shots]="x11-utils imagemagick xcompmgr xdotool python3"
  [fresh]="debootstrap"
  [bench]="curl wget aria2 axel time python3 vde2 nftables iputils-ping"
)

wanted=()
for set in "$@"; do
  [ -n "${sets[$set]:-}" ] || { echo "deps.sh: unknown set '$set'" >&2; exit 2; }
  for pkg in ${sets[$set]}; do
    case " ${wanted[*]-} " in *" $pkg "*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$pkg")
  done
done
[ ${#wanted[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  elif command -v sudo >/dev/null && [ -t 0 ] && id -nG | grep -qw sudo; then
    as_root=(sudo)
  else
    # This very script, run as root, installs the same packages and keeps
    # nginx from being started or enabled, which a bare apt-get would not.
    self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
    echo "These Debian packages are missing: ${wanted[*]}" >&2
    echo "This user cannot install them (not root, and no sudo that lets it). Run this line as root, then this command again:" >&2
    { printf '  %q' "$self"; printf ' %q' "$@"; echo; } >&2
    exit 1
  fi
fi
# sudo drops most of the environment: env carries the frontend through it.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)

# A package that brings a system service (nginx, danted) must not start it: the
# tests run their own server. policy-rc.d refuses the start during the
# installation; afterwards the service is disabled as well.
service_packages=()
for pkg in "${wanted[@]}"; do
  case $pkg in nginx*) service_packages+=(nginx) ;; dante-server) service_packages+=(danted) ;; esac
done
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ${#service_packages[@]} -gt 0 ] && [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by Parvelio'"'"'s scripts/deps.sh for the length of one installation.\nexit 101\n' |
    "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  made_policy=1
fi
remove_policy() { [ $made_policy = 1 ] && "${as_root[@]}" rm -f "$policy"; return 0; }
trap remove_policy EXIT

echo "Installing ${#wanted[@]} Debian packages and what they need: ${wanted[*]}"
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${wanted[@]}"

for service in "${service_packages[@]}"; do
  if command -v systemctl >/dev/null; then
    "${as_root[@]}" systemctl disable --quiet "$service.service" 2>/dev/null || true
    if [ -d /run/systemd/system ]; then "${as_root[@]}" systemctl stop "$service.service" 2>/dev/null || true; fi
  fi
  if command -v update-rc.d >/dev/null; then "${as_root[@]}" update-rc.d "$service" disable >/dev/null 2>&1 || true; fi
  if [ ! -d /run/systemd/system ] && command -v service >/dev/null; then
    "${as_root[@]}" service "$service" stop >/dev/null 2>&1 || true
  fi
done

#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given sets:
#   build  compiler, CMake, Ninja, GoogleTest, and nginx for the end-to-end test
#   gui    Qt 6 Widgets, the fonts the window draws with, Qt's own Spanish texts
#   peers  the HTTP servers the end-to-end tests download from
#   show   an X server for machines without a display, and screenshots
#   bench  the servers and peer tools the benchmark compares against
set -euo pipefail

declare -A sets=(
  [build]="build-essential cmake ninja-build libgtest-dev python3 nginx-light"
  [gui]="qt6-base-dev qt6-svg-dev fonts-dejavu-core qt6-translations-l10n"
  [peers]="nginx-light"
  [show]="xvfb xauth x11-utils imagemagick xcompmgr xdotool"
  [bench]="nginx-light curl wget aria2 axel time"
)

wanted=()
for set in "$@"; do
  [ -n "${sets[$set]:-}" ] || { echo "deps.sh: unknown set '$set'" >&2; exit 2; }
  for pkg in ${sets[$set]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$pkg")
  done
done
[ ${#wanted[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${wanted[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${wanted[@]}"

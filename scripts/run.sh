#!/usr/bin/env bash
# Installs what is missing, builds Parvelio and opens its window. Without a
# display it runs under a virtual X server (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target parvelio parvelio-get
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  scripts/deps.sh show
  echo "No display: running under xvfb-run."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/parvelio "$@"
fi
exec build/parvelio "$@"

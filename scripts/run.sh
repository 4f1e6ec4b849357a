#!/usr/bin/env bash
# Installs what is missing, builds Parvelio and opens its window. Without a
# display it runs under a virtual X server (xvfb-run). Arguments go to the
# window: URLs given there start at once.
set -euo pipefail
cd "$(dirname "$0")/.."
headless=0 sets=(build gui)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1 sets+=(show)
fi
scripts/deps.sh "${sets[@]}"   # one round: everything missing at once
cmake -S . -B build -G Ninja -DPARVELIO_TESTS=OFF >/dev/null
cmake --build build -j "${PARVELIO_JOBS:-$(nproc)}" --target parvelio parvelio-get
if [ $headless = 1 ]; then
  echo "No display: running under xvfb-run."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/parvelio "$@"
fi
exec build/parvelio "$@"

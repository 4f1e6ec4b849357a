#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# PARVELIO_SANITIZE=1 builds in build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui peers

dir=build sanitize=OFF
if [ "${PARVELIO_SANITIZE:-0}" = 1 ]; then dir=build-asan sanitize=ON; fi
cmake -S . -B "$dir" -G Ninja -DPARVELIO_SANITIZE=$sanitize >/dev/null
cmake --build "$dir" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 300

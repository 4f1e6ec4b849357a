#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# PARVELIO_SANITIZE=1 builds in build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer instead; PARVELIO_SANITIZE=thread in build-tsan
# with ThreadSanitizer, without the window (the threads are the engine's).
# PARVELIO_JOBS caps the build's and the tests' parallel jobs (default: one
# per CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui test peers

# The socket and resolver tests reach loopback by name as well.
if ! getent hosts localhost >/dev/null; then
  echo "test.sh: the name \"localhost\" does not resolve on this machine, and the tests need it." >&2
  echo "Add these lines to /etc/hosts, then run the tests again:" >&2
  printf '  127.0.0.1 localhost\n  ::1 localhost\n' >&2
  exit 1
fi

dir=build sanitize=OFF extra=()
if [ "${PARVELIO_SANITIZE:-0}" = 1 ]; then dir=build-asan sanitize=ON; fi
if [ "${PARVELIO_SANITIZE:-0}" = thread ]; then dir=build-tsan sanitize=thread extra=(-DPARVELIO_GUI=OFF); fi
cmake -S . -B "$dir" -G Ninja -DPARVELIO_SANITIZE=$sanitize -DPARVELIO_TESTS=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "${PARVELIO_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen
# The engine honours the proxy variables as curl does; the machine's own proxy
# must not stand between the tests and their loopback servers.
unset http_proxy https_proxy HTTPS_PROXY no_proxy NO_PROXY
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
ctest --test-dir "$dir" --output-on-failure -j "${PARVELIO_JOBS:-$(nproc)}" --timeout 300

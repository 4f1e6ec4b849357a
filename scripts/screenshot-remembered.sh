#!/usr/bin/env bash
# Takes docs/screenshots/error-reason.png (a failed download selected: its
# reason in the status bar and its tool tip) and docs/screenshots/restored-list.png
# (the next run: the list taken up, the unfinished download paused), from a
# private nginx on 127.0.0.1 under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui show shots peers
. scripts/private-nginx.sh
cmake -S . -B build -G Ninja -DPARVELIO_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target parvelio

work=$(mktemp -d)
trap 'private_nginx_stop "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/program" "$work/state"
head -c 60000000 /dev/urandom >"$work/www/imagen-disco.iso"
head -c 20000 /dev/urandom >"$work/www/notas.txt"
private_nginx_start "$work" "" "limit_rate 150k;"
cp build/parvelio "$work/program/"   # its downloads go beside it, in the scratch folder

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
# shoot.sh PROGRAM ROW PICTURE [URL...]: starts the program with the URLs,
# selects ROW (from 1) and rests the pointer on it, takes PICTURE, and ends
# the program as a session's end does (SIGTERM: it pauses and saves first).
set -eu
program=$1 row=$2 picture=$3
shift 3
"$program" "$@" & pid=$!
for _ in $(seq 100); do wid=$(xdotool search --onlyvisible --name Parvelio 2>/dev/null | head -1) && [ -n "$wid" ] && break; sleep 0.1; done
sleep 4
eval "$(xdotool getwindowgeometry --shell "$wid")"
y=$((Y + 68 + (row - 1) * ${ROW_HEIGHT:-20}))
xdotool mousemove $((X + 300)) "$y" click 1
sleep 0.3
xdotool mousemove $((X + 310)) "$y"    # resting: the row's tool tip
sleep 2
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$picture"
kill -TERM $pid
wait $pid
SHOOT
chmod +x "$work/shoot.sh"
mkdir -p docs/screenshots
mkdir -m 700 "$work/runtime"   # the window's runtime folder, private as Qt wants it
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/shoot.sh" "$work/program/parvelio" 2 docs/screenshots/error-reason.png \
  "$NGINX_URL/imagen-disco.iso" "$NGINX_URL/no-existe.iso" "$NGINX_URL/notas.txt" "http://127.0.0.1:9/cerrado.bin"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/shoot.sh" "$work/program/parvelio" 1 docs/screenshots/restored-list.png
echo "docs/screenshots/error-reason.png docs/screenshots/restored-list.png"

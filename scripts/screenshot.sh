#!/usr/bin/env bash
# Takes docs/screenshots/main-window.png: the window under a virtual X server
# during a five-connection download from a private nginx on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui show shots peers
. scripts/private-nginx.sh
cmake -S . -B build -G Ninja -DPARVELIO_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target parvelio

work=$(mktemp -d)
trap 'private_nginx_stop "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/program"
head -c 60000000 /dev/urandom >"$work/www/imagen-disco.iso"
private_nginx_start "$work" "" "limit_rate 150k;"
cp build/parvelio "$work/program/"   # its downloads go beside it, in the scratch folder

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -eu
"$1" & pid=$!
for _ in $(seq 100); do wid=$(xdotool search --onlyvisible --name Parvelio 2>/dev/null | head -1) && [ -n "$wid" ] && break; sleep 0.1; done
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
bar=$((Y + HEIGHT - 25 - 43))                                  # top of the URL bar
xdotool mousemove $((X + 100)) $((bar + 18)) click 1 type --delay 5 "$2"
xdotool mousemove $((X + WIDTH - 71)) $((bar + 18)) click 1    # "Descargar"
sleep 2
xdotool mousemove $((X + 300)) $((Y + 68)) click 1             # select the row: the toolbar follows it
sleep 3
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$3"
kill $pid
SHOOT
chmod +x "$work/shoot.sh"
mkdir -p docs/screenshots
mkdir -m 700 "$work/runtime"   # the window's runtime folder, private as Qt wants it
mkdir -p "$work/state"   # the list it remembers stays in the scratch folder too
XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a -s "-screen 0 1280x800x24" \
  "$work/shoot.sh" "$work/program/parvelio" "$NGINX_URL/imagen-disco.iso" docs/screenshots/main-window.png
echo "docs/screenshots/main-window.png"

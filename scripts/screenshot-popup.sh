#!/usr/bin/env bash
# Takes docs/screenshots/popup.png: the information popup resting over the
# list during a five-connection download from a private nginx on 127.0.0.1
# (each range served at its own pace, so the map shows them apart). The
# popup's transparency shows when xcompmgr is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui show shots peers
. scripts/private-nginx.sh
cmake -S . -B build -G Ninja -DPARVELIO_GUI=ON -DPARVELIO_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target parvelio

work=$(mktemp -d)
trap 'private_nginx_stop "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/program"
head -c 200000000 /dev/urandom >"$work/www/imagen-disco.iso"
head -c 20000000 /dev/urandom >"$work/www/fuentes.tar.xz"
# Each range at its own pace, so that the map shows them apart.
private_nginx_start "$work" 'map $http_range $rate {
        default 3m;
        "~^bytes=4" 2m;
        "~^bytes=8" 4m;
        "~^bytes=12" 2500k;
        "~^bytes=16" 3500k;
    }' 'limit_rate $rate;'
cp build/parvelio "$work/program/"   # its downloads go beside it, in the scratch folder

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -eu
if command -v xcompmgr >/dev/null; then xcompmgr & comp=$!; fi
"$1" & pid=$!
for _ in $(seq 100); do wid=$(xdotool search --onlyvisible --name Parvelio 2>/dev/null | head -1) && [ -n "$wid" ] && break; sleep 0.1; done
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
bar=$((Y + HEIGHT - 25 - 43))                                  # top of the URL bar
for url in "$2" "$3"; do
  xdotool mousemove $((X + 100)) $((bar + 18)) click 1 key ctrl+a type --delay 5 "$url"
  xdotool mousemove $((X + WIDTH - 71)) $((bar + 18)) click 1  # "Descargar"
  sleep 0.5
done
sleep 4
for dx in 0 10 20; do                                           # rest on the second row
  xdotool mousemove $((X + 150 + dx)) $((Y + 86)); sleep 0.3
done
sleep 2
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$4"
kill $pid ${comp:-}
SHOOT
chmod +x "$work/shoot.sh"
mkdir -p docs/screenshots
mkdir -m 700 "$work/runtime"   # the window's runtime folder, private as Qt wants it
mkdir -p "$work/state"   # the list it remembers stays in the scratch folder too
XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a -s "-screen 0 1280x800x24" \
  "$work/shoot.sh" "$work/program/parvelio" "$NGINX_URL/fuentes.tar.xz" \
  "$NGINX_URL/imagen-disco.iso" docs/screenshots/popup.png
echo "docs/screenshots/popup.png"

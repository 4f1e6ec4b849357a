#!/usr/bin/env bash
# Takes docs/screenshots/popup.png: the information popup resting over the
# list during a five-connection download from a private nginx on 127.0.0.1
# (each range served at its own pace, so the map shows them apart). The
# popup's transparency shows when xcompmgr is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/screenshot-common.sh
shots_prepare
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

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -eu
. "$SHOTS_HELPERS"
if command -v xcompmgr >/dev/null; then xcompmgr & comp=$!; fi
"$1" & pid=$!
shots_wait_window
sleep 1
shots_geometry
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
shots_take "$4"
kill $pid ${comp:-}
SHOOT
shots_run "$work/shoot.sh" "$work/program/parvelio" "$NGINX_URL/fuentes.tar.xz" \
  "$NGINX_URL/imagen-disco.iso" docs/screenshots/popup.png
echo "docs/screenshots/popup.png"

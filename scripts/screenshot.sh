#!/usr/bin/env bash
# Takes docs/screenshots/main-window.png: the window under a virtual X server
# during a five-connection download from a private nginx on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/screenshot-common.sh
shots_prepare
head -c 60000000 /dev/urandom >"$work/www/imagen-disco.iso"
private_nginx_start "$work" "" "limit_rate 150k;"

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -eu
. "$SHOTS_HELPERS"
"$1" & pid=$!
shots_wait_window
sleep 1
shots_geometry
bar=$((Y + HEIGHT - 25 - 43))                                  # top of the URL bar
xdotool mousemove $((X + 100)) $((bar + 18)) click 1 type --delay 5 "$2"
xdotool mousemove $((X + WIDTH - 71)) $((bar + 18)) click 1    # "Descargar"
sleep 2
xdotool mousemove $((X + 300)) $((Y + 68)) click 1             # select the row: the toolbar follows it
sleep 3
shots_take "$3"
kill $pid
SHOOT
shots_run "$work/shoot.sh" "$work/program/parvelio" "$NGINX_URL/imagen-disco.iso" docs/screenshots/main-window.png
echo "docs/screenshots/main-window.png"

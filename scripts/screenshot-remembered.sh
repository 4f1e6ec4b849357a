#!/usr/bin/env bash
# Takes docs/screenshots/error-reason.png (a failed download selected: its
# reason in the status bar and its tool tip) and docs/screenshots/restored-list.png
# (the next run: the list taken up, the unfinished download paused), from a
# private nginx on 127.0.0.1 under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/screenshot-common.sh
shots_prepare
head -c 60000000 /dev/urandom >"$work/www/imagen-disco.iso"
head -c 20000 /dev/urandom >"$work/www/notas.txt"
private_nginx_start "$work" "" "limit_rate 150k;"

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
# shoot.sh PROGRAM ROW PICTURE [URL...]: starts the program with the URLs,
# selects ROW (from 1) and rests the pointer on it, takes PICTURE, and ends
# the program as a session's end does (SIGTERM: it pauses and saves first).
set -eu
. "$SHOTS_HELPERS"
program=$1 row=$2 picture=$3
shift 3
"$program" "$@" & pid=$!
shots_wait_window
sleep 4
shots_geometry
y=$((Y + 68 + (row - 1) * ${ROW_HEIGHT:-20}))
xdotool mousemove $((X + 300)) "$y" click 1
sleep 0.3
xdotool mousemove $((X + 310)) "$y"    # resting: the row's tool tip
sleep 2
shots_take "$picture"
kill -TERM $pid
wait $pid
SHOOT
shots_run "$work/shoot.sh" "$work/program/parvelio" 2 docs/screenshots/error-reason.png \
  "$NGINX_URL/imagen-disco.iso" "$NGINX_URL/no-existe.iso" "$NGINX_URL/notas.txt" "http://127.0.0.1:9/cerrado.bin"
shots_run "$work/shoot.sh" "$work/program/parvelio" 1 docs/screenshots/restored-list.png
echo "docs/screenshots/error-reason.png docs/screenshots/restored-list.png"

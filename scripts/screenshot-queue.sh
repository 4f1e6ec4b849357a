#!/usr/bin/env bash
# Takes docs/screenshots/queue.png (six files added at once: three download,
# three wait "En cola"), docs/screenshots/maximised.png (the same window
# as large as the screen: the URL column takes the width) and
# docs/screenshots/half-screen.png (the window in half of a 1366-pixel
# screen, frame left aside: the last buttons show their pictures alone),
# from a private nginx on 127.0.0.1 under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/screenshot-common.sh
shots_prepare
urls=()
for name in fotos-verano.zip manual.pdf musica.ogg video-boda.mp4 copia.tar.gz mapas.iso; do
  head -c 30000000 /dev/urandom >"$work/www/$name"
done
private_nginx_start "$work" "" "limit_rate 120k;"
for name in fotos-verano.zip manual.pdf musica.ogg video-boda.mp4 copia.tar.gz mapas.iso; do urls+=("$NGINX_URL/$name"); done

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
# shoot.sh PROGRAM QUEUE_PICTURE MAXIMISED_PICTURE HALF_PICTURE URL...
set -eu
. "$SHOTS_HELPERS"
program=$1 queue=$2 maximised=$3 half=$4
shift 4
"$program" "$@" & pid=$!
shots_wait_window
sleep 4
shots_geometry
xdotool mousemove $((X + 300)) $((Y + 68 + 4 * ${ROW_HEIGHT:-20})) click 1   # a waiting row selected
sleep 1.5
shots_take "$queue"
# No window manager here: as large as the screen is what maximising does.
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1280 800
sleep 2.5
shots_geometry
shots_take "$maximised"
xdotool windowsize "$wid" 675 500
sleep 2
shots_geometry
shots_take "$half"
kill -TERM $pid
wait $pid
SHOOT
shots_run "$work/shoot.sh" "$work/program/parvelio" \
  docs/screenshots/queue.png docs/screenshots/maximised.png docs/screenshots/half-screen.png "${urls[@]}"
echo "docs/screenshots/queue.png docs/screenshots/maximised.png docs/screenshots/half-screen.png"

#!/usr/bin/env bash
# Takes docs/screenshots/queue.png (six files added at once: three download,
# three wait "En cola"), docs/screenshots/maximised.png (the same window
# as large as the screen: the URL column takes the width) and
# docs/screenshots/half-screen.png (the window in half of a 1366-pixel
# screen, frame left aside: the last buttons show their pictures alone),
# from a private nginx on 127.0.0.1 under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui show shots peers
. scripts/private-nginx.sh
cmake -S . -B build -G Ninja -DPARVELIO_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target parvelio

work=$(mktemp -d)
trap 'private_nginx_stop "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/program" "$work/state"
urls=()
for name in fotos-verano.zip manual.pdf musica.ogg video-boda.mp4 copia.tar.gz mapas.iso; do
  head -c 30000000 /dev/urandom >"$work/www/$name"
done
private_nginx_start "$work" "" "limit_rate 120k;"
for name in fotos-verano.zip manual.pdf musica.ogg video-boda.mp4 copia.tar.gz mapas.iso; do urls+=("$NGINX_URL/$name"); done
cp build/parvelio "$work/program/"   # its downloads go beside it, in the scratch folder

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
# shoot.sh PROGRAM QUEUE_PICTURE MAXIMISED_PICTURE HALF_PICTURE URL...
set -eu
program=$1 queue=$2 maximised=$3 half=$4
shift 4
"$program" "$@" & pid=$!
for _ in $(seq 100); do wid=$(xdotool search --onlyvisible --name Parvelio 2>/dev/null | head -1) && [ -n "$wid" ] && break; sleep 0.1; done
sleep 4
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 300)) $((Y + 68 + 4 * ${ROW_HEIGHT:-20})) click 1   # a waiting row selected
sleep 1.5
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$queue"
# No window manager here: as large as the screen is what maximising does.
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1280 800
sleep 2.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$maximised"
xdotool windowsize "$wid" 675 500
sleep 2
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$half"
kill -TERM $pid
wait $pid
SHOOT
chmod +x "$work/shoot.sh"
mkdir -p docs/screenshots
mkdir -m 700 "$work/runtime"   # the window's runtime folder, private as Qt wants it
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/shoot.sh" "$work/program/parvelio" \
  docs/screenshots/queue.png docs/screenshots/maximised.png docs/screenshots/half-screen.png "${urls[@]}"
echo "docs/screenshots/queue.png docs/screenshots/maximised.png docs/screenshots/half-screen.png"

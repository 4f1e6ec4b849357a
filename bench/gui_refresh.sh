#!/usr/bin/env bash
# What the window costs while it shows a download. A file is fetched from a
# private nginx on 127.0.0.1 at N connections, each held to RATE by nginx, and
# the fetching process's CPU time (utime + stime from /proc) is read over a
# steady window together with the bytes it wrote to the file. Cases, each a
# fresh process and a fresh download:
#   cli     parvelio-get -q: the same download without a window
#   hidden  parvelio with its window unmapped: receive path and the refresh's
#           text writes, nothing painted
#   list    parvelio shown, the download collapsed, no popup
#   full    parvelio shown, the download expanded into its N connection rows,
#           the pointer resting on them so that the popup is open
#   perf    (PERF=1) the full case again under perf record, whose samples are
#           split between the refresh tick, the painting and the popup's map
#
#   bench/gui_refresh.sh           the measurement (about 4 minutes)
#   bench/gui_refresh.sh --shots   docs/screenshots/list-bars.png: the bars of an
#                                  expanded five-connection download
#
# Environment: N (connections, default 10), SIZE (file, default 400M), RATE
# (nginx limit_rate per connection, default 1m), SETTLE (seconds from the
# start to the measured window, default 8), WINDOW (seconds measured, default
# 20), CASES (default "cli hidden list full"), PERF=1 to add the perf case.
# Results: build-gui-bench/gui.tsv, build-gui-bench/gui.md and one picture of
# the screen per case at the end of its window.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

N=${N:-10}
SIZE=${SIZE:-400M}
RATE=${RATE:-1m}
SETTLE=${SETTLE:-8}
WINDOW=${WINDOW:-20}
CASES=${CASES:-"cli hidden list full"}
PERF=${PERF:-0}
[ "$PERF" = 1 ] && CASES="$CASES perf"

# ---------------------------------------------------------------- inside X --
# Everything below "inside" runs under xvfb-run, with the server's variables set.

# window_of PID: the id of the main window of that process, once it is visible.
window_of() {
  local wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$1" --name '^Parvelio \[' 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "gui_refresh: no window for process $1" >&2; return 1; }
  echo "$wid"
}

# start_download WID URL CONNECTIONS: the count through the scroll bar, the
# URL typed into the URL box, then "Descargar".
start_download() {
  local wid=$1 url=$2 n=$3 X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  # A wheel notch moves the bar one step, up raises the count: down to 1 first.
  xdotool mousemove $((X + WIDTH - 23)) $((Y + 21)) click --repeat 10 --delay 20 5
  [ "$n" -gt 1 ] && xdotool click --repeat $((n - 1)) --delay 20 4
  xdotool mousemove $((X + 100)) $((Y + HEIGHT - 50)) click 1
  xdotool key ctrl+a type --delay 2 "$url"
  xdotool mousemove $((X + WIDTH - 71)) $((Y + HEIGHT - 50)) click 1
}

# Rows of the list, 1-based, in screen pixels; the first row's middle is 68
# pixels below the window's top, rows are 17 pixels apart.
row_y() { echo $(($2 + 68 + 17 * ($1 - 1))); }

# expand_and_rest WID ROW POINTROW: a click on ROW's "+" mark, then the pointer
# off the rows and back on row POINTROW, where it rests: the popup opens a
# second later. (The press closes the popup and the pointer must leave the
# download before it is offered again.)
expand_and_rest() {
  local wid=$1 row=$2 at=$3 X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 16)) "$(row_y "$row" "$Y")" click 1
  sleep 0.5
  xdotool mousemove $((X + 300)) $((Y + HEIGHT - 80))
  sleep 0.3
  xdotool mousemove $((X + 300)) "$(row_y "$at" "$Y")"
  sleep 0.2
  xdotool mousemove $((X + 302)) $(($(row_y "$at" "$Y") + 1))
  sleep 1.6
  xdotool search --onlyvisible --pid "$(xdotool getwindowpid "$wid")" --name '^Form2$' >/dev/null ||
    echo "gui_refresh: the popup did not open" >&2
}

cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
written() { awk '/^wchar:/ { print $2 }' "/proc/$1/io"; }
now() { date +%s.%N; }

# measure CASE PID: CPU and bytes of PID (and of the X server) over WINDOW seconds.
measure() {
  local case=$1 pid=$2 t0 t1 c0 c1 x0 x1 w0 w1
  t0=$(now); c0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$xpid"); w0=$(written "$pid")
  if [ "$case" = perf ]; then
    perf record -q -e cpu-clock -F 1000 --call-graph dwarf,16384 -p "$pid" -o "$out/perf.data" -- sleep "$WINDOW" \
      >/dev/null 2>&1
  else
    sleep "$WINDOW"
  fi
  t1=$(now); c1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$xpid"); w1=$(written "$pid")
  import -window root "$out/case-$case.png" || true
  awk -v c="$case" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
      -v dc=$((c1 - c0)) -v dx=$((x1 - x0)) -v dw=$((w1 - w0)) 'BEGIN {
    t = t1 - t0
    printf "%s\t%.1f\t%.2f\t%.2f\t%.2f\n", c, t, 100 * dc / hz / t, 100 * dx / hz / t, dw / 1048576 / t }' \
    >>"$out/gui.tsv"
  echo "  $(tail -n 1 "$out/gui.tsv")" >&2
}

inside_measure() {
  local url=$1 case pid wid
  # xvfb-run gives no handle on its server: find the Xvfb that serves our display.
  xpid=$(pgrep -n -f "^Xvfb $DISPLAY( |$)")
  : >"$out/gui.tsv"
  rm -f "$out/perf.data"
  for case in $CASES; do
    rm -rf "$work/program/Descargas" "$work/cli-out" && mkdir -p "$work/cli-out"
    echo "gui_refresh: $case" >&2
    if [ "$case" = cli ]; then
      "$parvelio_get" -q -n "$N" -d "$work/cli-out" "$url" & pid=$!
    else
      "$work/program/parvelio" >"$out/parvelio-$case.log" 2>&1 & pid=$!
      wid=$(window_of "$pid")
      sleep 0.5
      start_download "$wid" "$url" "$N"
      case $case in
        hidden) sleep 1; xdotool windowunmap "$wid" ;;
        list) xdotool mousemove 1200 700 ;;   # off the window
        full | perf) sleep 2; expand_and_rest "$wid" 1 3 ;;
      esac
    fi
    sleep "$SETTLE"
    measure "$case" "$pid"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# The list during three downloads: one complete, one expanded into its five
# connection rows, one running collapsed; the pointer away, so no popup.
inside_shots() {
  local big=$1 mid=$2 small=$3 pid wid X Y WIDTH HEIGHT SCREEN WINDOW
  rm -rf "$work/program/Descargas"
  "$work/program/parvelio" >"$out/parvelio-shots.log" 2>&1 & pid=$!
  wid=$(window_of "$pid")
  sleep 0.5
  start_download "$wid" "$small" 3
  sleep 2
  start_download "$wid" "$big" 5
  sleep 1
  start_download "$wid" "$mid" 3
  sleep 12
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 16)) "$(row_y 2 "$Y")" click 1
  xdotool mousemove 1200 700
  sleep 2.5
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shots/list-bars.png"
  kill "$pid"
}

if [ "${1:-}" = --inside ]; then
  shift
  mode=$1 work=$2 out=$3 parvelio_get=$4 shots=$5; shift 5
  "inside_$mode" "$@"
  exit
fi

# --------------------------------------------------------------- outside X --
mode=measure
[ "${1:-}" = --shots ] && mode=shots

"$root/scripts/deps.sh" build gui show shots peers
. "$root/scripts/private-nginx.sh"
if [ "$PERF" = 1 ] && ! command -v perf >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends linux-perf
fi

out=$root/build-gui-bench
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARVELIO_TESTS=OFF >/dev/null
cmake --build "$out" --target parvelio parvelio-get >/dev/null

work=$(mktemp -d /dev/shm/parvelio-gui.XXXXXX)
cleanup() {
  private_nginx_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

# Files on tmpfs, and the downloads too ("Descargas" beside the program).
mkdir -p "$work/www/limited" "$work/tmp" "$work/program"
cp "$out/parvelio" "$work/program/"
if [ $mode = shots ]; then
  head -c 400M /dev/urandom >"$work/www/limited/imagen-disco.iso"
  head -c 200M /dev/urandom >"$work/www/limited/fuentes.tar.xz"
  head -c 3M /dev/urandom >"$work/www/notas.pdf"
  # Each range at its own pace, so that the connection bars stand apart
  # (five ranges of 80 MiB start at 0, 80, 160, 240 and 320 MiB).
  rate='$rate'
  rates='map $http_range $rate { default 1m; "~^bytes=8" 600k; "~^bytes=16" 2m; "~^bytes=25" 1200k; "~^bytes=33" 3m; }'
else
  head -c "$SIZE" /dev/urandom >"$work/www/limited/big.bin"
  rate=$RATE rates=""
fi
private_nginx_start "$work" "$rates" "location /limited/ { limit_rate $rate; }"
base=$NGINX_URL

shots=$root/docs/screenshots
mkdir -p "$shots"
mkdir -m 700 "$work/runtime"   # the window's runtime folder, private as Qt wants it
if [ $mode = shots ]; then
  XDG_RUNTIME_DIR=$work/runtime xvfb-run -a -s "-screen 0 1280x800x24" \
    "$0" --inside shots "$work" "$out" "$out/parvelio-get" "$shots" \
    "$base/limited/imagen-disco.iso" "$base/limited/fuentes.tar.xz" "$base/notas.pdf"
  echo "$shots/list-bars.png"
  exit
fi

XDG_RUNTIME_DIR=$work/runtime xvfb-run -a -s "-screen 0 1280x800x24" \
  "$0" --inside measure "$work" "$out" "$out/parvelio-get" "$shots" "$base/limited/big.bin"

# gui.tsv: case, seconds, process CPU %, X server CPU %, MiB/s written.
{
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
  echo "Command: bench/gui_refresh.sh (N=$N SIZE=$SIZE RATE=$RATE SETTLE=$SETTLE WINDOW=$WINDOW), $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "| case | seconds | process, % of one core | X server, % of one core | MiB/s received |"
  echo "|---|---:|---:|---:|---:|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$out/gui.tsv"
  awk -F'\t' '{ cpu[$1] = $3 }
    END {
      if (("full" in cpu) && ("hidden" in cpu))
        printf "\nRefresh and paint with the popup open (full - hidden): %.2f %% of one core\n", cpu["full"] - cpu["hidden"]
      if (("list" in cpu) && ("hidden" in cpu))
        printf "Painting the collapsed list (list - hidden): %.2f %% of one core\n", cpu["list"] - cpu["hidden"]
      if (("full" in cpu) && ("cli" in cpu))
        printf "Everything but receiving (full - cli): %.2f %% of one core\n", cpu["full"] - cpu["cli"]
    }' "$out/gui.tsv"
  if [ -f "$out/perf.data" ]; then
    echo
    python3 "$here/gui_perf.py" "$out/perf.data" "$WINDOW"
  fi
} >"$out/gui.md"
cat "$out/gui.md"

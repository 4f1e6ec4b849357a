# What the screenshot scripts share. Source it from the top of the tree.
#   shots_prepare        installs what the shots need, builds the window,
#                        makes the scratch folder $work (www, program, state,
#                        runtime) with the program in it, and stops the
#                        private nginx and removes $work on exit
#   shots_run SCRIPT ARG...
#                        runs SCRIPT under a virtual X server, the window's
#                        runtime and state folders in $work
# SCRIPT runs inside the X server and sources "$SHOTS_HELPERS" for:
#   shots_wait_window    sets wid once the window shows
#   shots_geometry       sets X, Y, WIDTH and HEIGHT of the window
#   shots_take PICTURE   saves the window's part of the screen

shots_prepare() {
  scripts/deps.sh build gui show shots peers
  . scripts/private-nginx.sh
  cmake -S . -B build -G Ninja -DPARVELIO_GUI=ON -DPARVELIO_TESTS=OFF >/dev/null
  cmake --build build -j "$(nproc)" --target parvelio
  work=$(mktemp -d)
  trap 'private_nginx_stop "$work"; rm -rf "$work"' EXIT
  mkdir -p "$work/www" "$work/program" "$work/state"   # the list it remembers stays in the scratch folder too
  mkdir -m 700 "$work/runtime"   # the window's runtime folder, private as Qt wants it
  cp build/parvelio "$work/program/"   # its downloads go beside it, in the scratch folder
  mkdir -p docs/screenshots
}

shots_run() {
  chmod +x "$1"
  SHOTS_HELPERS="$PWD/scripts/screenshot-common.sh" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    xvfb-run -a -s "-screen 0 1280x800x24" "$@"
}

shots_wait_window() {
  for _ in $(seq 100); do wid=$(xdotool search --onlyvisible --name Parvelio 2>/dev/null | head -1) && [ -n "$wid" ] && break; sleep 0.1; done
}

shots_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

shots_take() {
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$1"
}

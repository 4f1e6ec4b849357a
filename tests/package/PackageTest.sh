#!/usr/bin/env bash
# Builds the Debian package of the build folder $1, checks what it holds,
# what it depends on and what lintian says of it, unpacks it into a
# temporary root and runs parvelio-get from there.
set -euo pipefail
build=$1
gui=$2   # ON when the window is part of the package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(ls "$work"/out/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"

fail=0
want() { grep -qx "$1" "$work/contents" || { echo "missing from the package: $1"; fail=1; }; }
want /usr/bin/parvelio-get
want /usr/share/man/man1/parvelio-get.1.gz
want /usr/share/bash-completion/completions/parvelio-get
want /usr/share/zsh/vendor-completions/_parvelio-get
want /usr/share/doc/parvelio/copyright
want /usr/share/doc/parvelio/changelog.gz
if [ "$gui" = ON ]; then
  want /usr/bin/parvelio
  want /usr/share/man/man1/parvelio.1.gz
  want /usr/share/applications/parvelio.desktop
  want /usr/share/icons/hicolor/scalable/apps/parvelio.svg
  want /usr/share/metainfo/org.parvelio.Parvelio.metainfo.xml
  want /usr/lib/parvelio/parvelio-browser-host
  want /usr/share/parvelio/extension/manifest.json
  want /etc/chromium/native-messaging-hosts/org.parvelio.parvelio.json
  want /etc/opt/chrome/native-messaging-hosts/org.parvelio.parvelio.json
  want /usr/lib/mozilla/native-messaging-hosts/org.parvelio.parvelio.json
  want /etc/chromium.d/parvelio
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libssl3; do
  case "$depends" in *"$library"*) ;; *) echo "Depends lacks $library: $depends"; fail=1 ;; esac
done
if [ "$gui" = ON ]; then
  for library in libqt6widgets6 libqt6svg6; do
    case "$depends" in *"$library"*) ;; *) echo "Depends lacks $library: $depends"; fail=1 ;; esac
  done
fi

dpkg -x "$deb" "$work/root"
for program in "$work"/root/usr/bin/*; do
  if readelf -S "$program" | grep -Eq '\.(symtab|debug_info)'; then
    echo "not stripped: ${program#"$work/root"}"
    fail=1
  fi
done
version=$("$work/root/usr/bin/parvelio-get" --version | head -n 1)
[ "$version" = "parvelio-get $(dpkg-deb -f "$deb" Version)" ] || { echo "--version from the package says: $version"; fail=1; }
if [ "$gui" = ON ]; then
  # The window's program answers these without a display.
  for option in --version --help; do
    if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/parvelio" $option 2>&1); then
      echo "parvelio $option without a display failed: $out"
      fail=1
    fi
  done
  window_version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/parvelio" --version)
  [ "$window_version" = "parvelio $(dpkg-deb -f "$deb" Version)" ] || { echo "parvelio --version says: $window_version"; fail=1; }
fi
gzip -dc "$work/root/usr/share/man/man1/parvelio-get.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  { echo "the manual page lacks its exit statuses"; fail=1; }
# The bash completion offers the long options and the connection counts.
offered=$(bash -c '
  complete() { :; }; compopt() { :; }
  . "$1"
  COMP_WORDS=(parvelio-get --lim); COMP_CWORD=1; _parvelio_get; echo "${COMPREPLY[*]}"
  COMP_WORDS=(parvelio-get -n ""); COMP_CWORD=2; _parvelio_get; echo "${COMPREPLY[*]}"
' _ "$work/root/usr/share/bash-completion/completions/parvelio-get")
[ "$offered" = $'--limit-rate\n1 2 3 4 5 6 7 8 9 10' ] || { echo "bash completion offers: $offered"; fail=1; }
if command -v zsh >/dev/null; then
  zsh -n "$work/root/usr/share/zsh/vendor-completions/_parvelio-get" || { echo "the zsh completion does not parse"; fail=1; }
fi
# Debian's own checks of a package: no error and no warning. Its scratch
# files (an ELF cache) go into the test's own folder.
if ! command -v lintian >/dev/null; then
  echo "lintian is missing (scripts/deps.sh test installs it)"
  fail=1
elif ! TMPDIR="$work" lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  echo "lintian:"
  grep -v 'running with root privileges' "$work/lintian.log"
  fail=1
fi
exit $fail

#!/usr/bin/env bash
# Tries the README's commands as a new user would, on fresh minimal Debian 12
# roots made with debootstrap (minbase, a normal /etc/hosts), with the
# committed tree (git HEAD):
#   1. a user with passwordless sudo runs ./scripts/test.sh: it installs what
#      it needs through sudo, builds, and every test passes;
#   2. on a second fresh root, a user without sudo runs ./scripts/test.sh and
#      ./scripts/run.sh: each prints one line and stops; root runs the line
#      of test.sh, after which the user's ./scripts/test.sh passes, and so
#      does root's.
# After each run: nothing of the tests' own left in /tmp, no nginx or danted
# start link in /etc/rc?.d and neither running. It prints the time and the size
# of the packages downloaded. Run as root:
#   scripts/fresh-root.sh [FOLDER]   (default: a new folder under /var/tmp;
#                                     it is removed at the end unless given)
# Needs the network to Debian's mirror. PARVELIO_JOBS (default 6) caps the
# build's and the tests' parallel jobs in the roots.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "fresh-root.sh: run as root (debootstrap and chroot need it)" >&2; exit 1; }
scripts/deps.sh fresh
jobs=${PARVELIO_JOBS:-6}
repo=$PWD
if [ $# -gt 0 ]; then
  base=$1 keep=1
  mkdir -p "$base"
else
  base=$(mktemp -d /var/tmp/parvelio-fresh-XXXXXX) keep=0
fi
trap '[ $keep = 1 ] || rm -rf --one-file-system "$base"' EXIT
log=$base/log
# Each run from nothing: what an earlier one left in the folder goes.
rm -rf --one-file-system "$base/pristine" "$base/sudo" "$base/nosudo" "$log"
mkdir -p "$log"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
seconds() { date +%s; }

# One pristine root, copied for each case so that each starts fresh.
start=$(seconds)
debootstrap --variant=minbase bookworm "$base/pristine" >"$log/debootstrap.log" 2>&1 ||
  { tail -20 "$log/debootstrap.log"; echo "debootstrap failed (is Debian's mirror reachable?)"; exit 1; }
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$base/pristine/etc/hosts"
cp /etc/resolv.conf "$base/pristine/etc/resolv.conf"
echo "debootstrap: $(($(seconds) - start)) s, $(du -sh --one-file-system "$base/pristine" | cut -f1) on disk"

# Runs a command line in the root $1, as user $2, in a mount namespace of
# its own (proc, sys, dev and a fresh /run vanish with it), with a
# login's environment (a user's PATH, without /usr/sbin).
in_root() {
  local root=$1 user=$2 line=$3
  unshare -m --propagation private sh -c '
    root=$1; user=$2; line=$3
    # A mount point of its own, so that the tests can make mount namespaces inside.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=755 run "$root/run"
    exec chroot "$root" su - "$user" -c "$line"
  ' _ "$root" "$user" "$line"
}

# Copies the committed tree into the user's home.
give_tree() {
  local root=$1 user=$2
  local home=$root/home/$user
  [ "$user" = root ] && home=$root/root
  mkdir -p "$home/parvelio"
  git -C "$repo" archive HEAD | tar -x -C "$home/parvelio"
  chroot "$root" chown -R "$user:" "${home#"$root"}/parvelio"
}

# What a run must not leave behind.
check_left() {
  local root=$1 what=$2
  local left
  # An X server makes /tmp/.X11-unix, as every booted Debian has it; a
  # socket left inside it still counts.
  left=$(cd "$root/tmp" && ls -A | grep -vx '.X11-unix' || true)
  [ ! -d "$root/tmp/.X11-unix" ] || left="$left$(ls -A "$root/tmp/.X11-unix")"
  [ -z "$left" ] || fail "$what left in /tmp: $left"
  for service in nginx danted; do
    if ls "$root"/etc/rc?.d/S*"$service" >/dev/null 2>&1; then fail "$what left $service enabled: $(ls "$root"/etc/rc?.d/S*"$service")"; fi
  done
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && grep -Eq 'nginx|danted' "$proc/comm" 2>/dev/null; then
      fail "$what left $(cat "$proc/comm") running (pid ${proc#/proc/})"
    fi
  done
}

# Sums apt's "Need to get" lines of a log, in MB.
downloaded() {
  grep -ho 'Need to get [0-9.,]* [kMG]B' "$@" | awk '
    { n = $4; gsub(",", "", n); u = $5
      if (u == "kB") n /= 1000; if (u == "GB") n *= 1000; total += n }
    END { printf "%.0f MB", total }'
}

# 1. A user with passwordless sudo.
root=$base/sudo
cp -a "$base/pristine" "$root"
chroot "$root" apt-get install -y -q --no-install-recommends sudo >"$log/sudo-install.log" 2>&1
chroot "$root" useradd -m -s /bin/bash parvelio
echo "parvelio ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/parvelio"
chmod 440 "$root/etc/sudoers.d/parvelio"
give_tree "$root" parvelio
start=$(seconds)
verdict=passed
in_root "$root" parvelio "cd parvelio && PARVELIO_JOBS=$jobs ./scripts/test.sh" >"$log/sudo-test.log" 2>&1 || verdict=FAILED
echo "with sudo: ./scripts/test.sh $verdict in $(($(seconds) - start)) s; downloaded $(downloaded "$log/sudo-test.log"), $(du -sh --one-file-system "$root" | cut -f1) on disk"
if [ $verdict = FAILED ]; then
  grep -A30 'tests passed, ' "$log/sudo-test.log" || tail -30 "$log/sudo-test.log"
  fail "with sudo: ./scripts/test.sh (log: $log/sudo-test.log)"
fi
check_left "$root" "with sudo"
[ $keep = 1 ] || rm -rf --one-file-system "$root"

# 2. A user without sudo, then root.
root=$base/nosudo
cp -a "$base/pristine" "$root"
chroot "$root" useradd -m -s /bin/bash parvelio
give_tree "$root" parvelio
for command in test.sh run.sh; do
  if in_root "$root" parvelio "cd parvelio && ./scripts/$command" >"$log/nosudo-$command.log" 2>&1; then
    fail "without sudo: ./scripts/$command went on without the packages"
  fi
  lines=$(grep -c '^  /.*/scripts/deps\.sh ' "$log/nosudo-$command.log" || true)
  [ "$lines" = 1 ] || fail "without sudo: ./scripts/$command printed $lines lines to run as root: $(cat "$log/nosudo-$command.log")"
done
line=$(grep -m1 '^  /.*/scripts/deps\.sh ' "$log/nosudo-test.sh.log" | sed 's/^  //')
start=$(seconds)
in_root "$root" root "$line" >"$log/nosudo-root-line.log" 2>&1 || fail "the printed line, as root: $line"
verdict=passed
in_root "$root" parvelio "cd parvelio && PARVELIO_JOBS=$jobs ./scripts/test.sh" >"$log/nosudo-test-after.log" 2>&1 || verdict=FAILED
echo "without sudo: one line each; root ran it, then ./scripts/test.sh $verdict; $(($(seconds) - start)) s for both; downloaded $(downloaded "$log/nosudo-root-line.log")"
if [ $verdict = FAILED ]; then
  grep -A30 'tests passed, ' "$log/nosudo-test-after.log" || tail -30 "$log/nosudo-test-after.log"
  fail "without sudo, after root ran the line: ./scripts/test.sh (log: $log/nosudo-test-after.log)"
fi
check_left "$root" "without sudo"
give_tree "$root" root
start=$(seconds)
verdict=passed
in_root "$root" root "cd parvelio && PARVELIO_JOBS=$jobs ./scripts/test.sh" >"$log/root-test.log" 2>&1 || verdict=FAILED
echo "as root: ./scripts/test.sh $verdict in $(($(seconds) - start)) s"
if [ $verdict = FAILED ]; then
  grep -A30 'tests passed, ' "$log/root-test.log" || tail -30 "$log/root-test.log"
  fail "as root: ./scripts/test.sh (log: $log/root-test.log)"
fi
check_left "$root" "as root"

[ $failed = 0 ] && echo "fresh roots: all passed" || echo "fresh roots: some checks failed (logs: $log)"
if [ $failed = 1 ] && [ $keep = 0 ]; then keep=1; echo "kept for a look: $base"; fi
exit $failed

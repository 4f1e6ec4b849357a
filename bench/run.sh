#!/usr/bin/env bash
# Benchmark: parvelio-get beside curl, wget, aria2c and axel, all fetching from
# a private nginx on 127.0.0.1, in one run on one machine.
#
#   bench/run.sh              full run (about 15 minutes)
#   bench/run.sh --quick      N = 1 5 10 (NS_QUICK), one repetition (REPEAT_QUICK),
#                             no rate-limited case
#   CASES=https bench/run.sh  only the HTTPS case (1 GiB over TLS 1.3 to tmpfs)
#
# Environment: NS (connection counts, default "1 2 3 4 5 6 7 8 9 10"), REPEAT
# (runs per unlimited cell, the median is kept; default 3), EXT4_DIR (a folder
# on ext4 for the disk case; default build-bench/out in the source tree),
# TOOLS (default "parvelio-get curl wget aria2c axel"), PARVELIO_GET (a
# parvelio-get to measure instead of building one), PARVELIO_GET_ALT (a second
# build measured beside it as the tool "parvelio-get-alt", for trying a change;
# PARVELIO_GET_ALT2 and PARVELIO_GET_ALT3 two more, "parvelio-get-alt2" and
# "parvelio-get-alt3", all interleaved in the same sweep).
# Results: build-bench/results.tsv (every run) and build-bench/results.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

NS=${NS:-"1 2 3 4 5 6 7 8 9 10"}
REPEAT=${REPEAT:-3}
TOOLS=${TOOLS:-"parvelio-get curl wget aria2c axel"}
[ -n "${PARVELIO_GET_ALT:-}" ] && TOOLS="$TOOLS parvelio-get-alt"
[ -n "${PARVELIO_GET_ALT2:-}" ] && TOOLS="$TOOLS parvelio-get-alt2"
[ -n "${PARVELIO_GET_ALT3:-}" ] && TOOLS="$TOOLS parvelio-get-alt3"
if [ $quick = 1 ]; then NS=${NS_QUICK:-"1 5 10"}; REPEAT=${REPEAT_QUICK:-1}; fi

"$root/scripts/deps.sh" build peers bench

bench_build=$root/build-bench
cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPARVELIO_GUI=OFF -DPARVELIO_TESTS=OFF >/dev/null
if [ -n "${PARVELIO_GET:-}" ]; then
  parvelio_get=$PARVELIO_GET
elif cmake --build "$bench_build" --target parvelio-get >/dev/null 2>&1; then
  parvelio_get=$bench_build/parvelio-get
else
  echo "bench: parvelio-get does not build yet; measuring the peers only" >&2
  TOOLS=$(echo "$TOOLS" | sed 's/parvelio-get//')
fi

work=$(mktemp -d /dev/shm/parvelio-bench.XXXXXX)
chmod 755 "$work"   # nginx workers run as another user
ext4_dir=${EXT4_DIR:-$bench_build/out}
mkdir -p "$ext4_dir"
[ "$(findmnt -no FSTYPE -T "$ext4_dir")" = ext4 ] ||
  echo "bench: $ext4_dir is not on ext4 ($(findmnt -no FSTYPE -T "$ext4_dir"))" >&2
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work" "$ext4_dir"
}
trap cleanup EXIT

# The served files live on tmpfs, so that the server never waits for a disk.
mkdir -p "$work/www/limited" "$work/tmp" "$work/tmpfs-out"
echo "bench: making the random files" >&2
head -c 1G /dev/urandom >"$work/www/big.bin"
head -c 100M /dev/urandom >"$work/www/mid.bin"
head -c 32M /dev/urandom >"$work/www/limited/small.bin"
declare -A sums
for f in big.bin mid.bin limited/small.bin; do
  sums[$f]=$(sha256sum "$work/www/$f" | cut -d' ' -f1)
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
tls_port=$(free_port)
# A CA of this run and a certificate for localhost that it signed; every tool is told to trust it.
sh "$root/tests/support/make-test-ca.sh" "$work/ca"
ca=$work/ca/ca.pem
sed -e "s|@DIR@|$work|g" -e "s|@PORT@|$port|g" -e "s|@TLSPORT@|$tls_port|g" \
  -e "s|@CERT@|$work/ca/good.pem|g" -e "s|@KEY@|$work/ca/good.key|g" "$here/nginx.conf.in" >"$work/nginx.conf"
nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/mid.bin" -r 0-0 && break
  sleep 0.1
done
base=http://127.0.0.1:$port
plain_base=$base
tls_base=https://localhost:$tls_port

# On a virtual machine the first touch of guest memory is slow; touch enough
# of it now that no tool pays for it, and warm up the server.
head -c 4G /dev/zero >"$work/tmpfs-out/warm" && rm -f "$work/tmpfs-out/warm"
curl -s -o /dev/null "$base/big.bin"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
results=$bench_build/results.tsv
: >"$results"

# fetch TOOL N DIR URL NAME: sets cmd to the command line of one download.
fetch() {
  local tool=$1 n=$2 dir=$3 url=$4 name=$5
  case $tool in
    parvelio-get) cmd=("$parvelio_get" -q -n "$n" --cacert "$ca" -d "$dir" "$url") ;;
    parvelio-get-alt) cmd=("$PARVELIO_GET_ALT" -q -n "$n" --cacert "$ca" -d "$dir" "$url") ;;
    parvelio-get-alt2) cmd=("$PARVELIO_GET_ALT2" -q -n "$n" --cacert "$ca" -d "$dir" "$url") ;;
    parvelio-get-alt3) cmd=("$PARVELIO_GET_ALT3" -q -n "$n" --cacert "$ca" -d "$dir" "$url") ;;
    curl) cmd=(curl -sS --fail --cacert "$ca" -o "$dir/$name" "$url") ;;
    wget) cmd=(wget -q --ca-certificate="$ca" -O "$dir/$name" "$url") ;;
    aria2c) cmd=(aria2c -q -x "$n" -s "$n" -k 1M --file-allocation=none --ca-certificate="$ca"
                 --allow-overwrite=true --auto-file-renaming=false -d "$dir" -o "$name" "$url") ;;
    # axel has no option for a CA file: over TLS it runs without verification.
    axel) cmd=(axel -q -n "$n" -k -o "$dir/$name" "$url") ;;
  esac
}

single() { [ "$1" = curl ] || [ "$1" = wget ]; }

# one CASE TOOL N REP DIR PATH: one measured download, its bytes checked on the first repetition.
one() {
  local case=$1 tool=$2 n=$3 rep=$4 dir=$5 path=$6
  local name=${path##*/}
  rm -f "$dir/$name"*
  sync
  local ok=-
  fetch "$tool" "$n" "$dir" "$base/$path" "$name"
  if "$here/measure.sh" "$results.tmp" "$case	$tool	$n	$rep" -- "${cmd[@]}"; then
    if [ "$rep" = 1 ]; then
      [ "$(sha256sum "$dir/$name" | cut -d' ' -f1)" = "${sums[$path]}" ] && ok=yes || ok=BAD
    fi
  else
    ok=FAILED
  fi
  printf '%s\t%s\n' "$(tail -n 1 "$results.tmp")" "$ok" >>"$results"
  echo "  $(tail -n 1 "$results")" >&2
  rm -f "$dir/$name"*
}

# sweep CASE DIR PATH REPEAT NS: every tool and N once per repetition, so
# that a change in the machine's load falls on all of them alike.
sweep() {
  local case=$1 dir=$2 path=$3 repeat=$4 ns=$5
  echo "bench: $case" >&2
  for rep in $(seq "$repeat"); do
    for n in $ns; do
      for tool in $TOOLS; do
        if single "$tool"; then
          # a single-connection tool runs once per repetition, at the first N
          if [ "$n" = "${ns%% *}" ]; then one "$case" "$tool" 1 "$rep" "$dir" "$path"; fi
        else
          one "$case" "$tool" "$n" "$rep" "$dir" "$path"
        fi
      done
    done
  done
}

CASES=${CASES:-"plain https"}
if [[ " $CASES " == *" plain "* ]]; then
  sweep "1 GiB, tmpfs" "$work/tmpfs-out" big.bin "$REPEAT" "$NS"
  sweep "1 GiB, ext4" "$ext4_dir" big.bin "$REPEAT" "$NS"
  sweep "100 MiB, tmpfs" "$work/tmpfs-out" mid.bin 1 "1 5 10"
  [ $quick = 1 ] || sweep "32 MiB at 1 MiB/s per connection, tmpfs" "$work/tmpfs-out" limited/small.bin 1 "$NS"
fi
if [[ " $CASES " == *" https "* ]]; then
  base=$tls_base
  curl -s --cacert "$ca" -o /dev/null "$base/big.bin"   # warms the TLS server
  sweep "1 GiB over TLS 1.3, tmpfs" "$work/tmpfs-out" big.bin "$REPEAT" "1 5 10"
  base=$plain_base
fi
rm -f "$results.tmp"

{
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB RAM, kernel $(uname -r)"
  echo "Peers: $(curl --version | head -1 | cut -d' ' -f1-2), $(wget --version | head -1 | cut -d' ' -f1-3), $(aria2c --version | head -1), $(axel --version | head -1 | cut -d' ' -f1-2), $(nginx -v 2>&1 | cut -d' ' -f3)"
  echo "Load average before the run: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Command: bench/run.sh $* (NS=\"$NS\" REPEAT=$REPEAT), $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  python3 "$here/table.py" "$results"
} >"$bench_build/results.md"
cat "$bench_build/results.md"

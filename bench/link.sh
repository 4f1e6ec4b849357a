#!/usr/bin/env bash
# Benchmark over a delayed, lossy link: parvelio-get beside curl, wget, aria2c
# and axel, fetching from nginx in a network namespace behind an emulated wire.
# Root only (it makes a namespace, interfaces, routes and nftables rules, and
# removes all of them when it ends, also on failure or Ctrl-C).
#
#   host: client tools, tap A 10.213.77.1/24
#     -> vde_switch --hub A -> wirefilter -d MS+JITTER -> vde_switch --hub B
#     -> tap B -> bridge -> veth -> namespace: nginx on 10.213.77.2:8080
#
# Loss is an nftables netdev ingress rule on tap A (the data's direction, and
# whole frames there), the server's congestion control is set per case in its
# namespace. The round trip is checked with ping while a download runs.
#
# Environment:
#   CASES   default "A B C Cc U K L" (see the case table below)
#   RUNS    default 3                rounds; every tool runs once per round
#   NS      default "1 5 10"         connection counts of the multi-connection tools
#   TOOLS   default "curl wget aria2c aria2c-dc0 axel parvelio-get"
#   JITTER  default 1                ms of random variation of each direction's delay
#   SUBNET  default 10.213.77        a /24 used nowhere else on this machine
#   PARVELIO_GET                     a parvelio-get to measure instead of building one
#   PARVELIO_GET_ALT                 a second build measured beside it as "parvelio-get-alt"
#   PARVELIO_GET_ALT2                a third, "parvelio-get-alt2", at ALT_NS too
#   ALT_NS  default $NS              the connection counts it runs at
#   K_COUNT default 100              downloads of the 1 KiB file per tool and round
#   HOLD    set: build the link of the first case, print its URL, and keep it
#           until interrupted (to look at a tool by hand); nothing is measured
# Runs side by side (another SUBNET) share the host's allowed congestion
# control list: each restores what it found, so start and end them in turn,
# or check net.ipv4.tcp_allowed_congestion_control afterwards.
# Results: build-bench/link-results.tsv (every run, with the bytes fetched
# twice and the TCP connections opened, from nginx's log) and
# build-bench/link-results.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

CASES=${CASES:-"A B C Cc U K L"}
RUNS=${RUNS:-3}
NS=${NS:-"1 5 10"}
TOOLS=${TOOLS:-"curl wget aria2c aria2c-dc0 axel parvelio-get"}
JITTER=${JITTER:-1}
SUBNET=${SUBNET:-10.213.77}
K_COUNT=${K_COUNT:-100}
[ -n "${PARVELIO_GET_ALT:-}" ] && TOOLS="$TOOLS parvelio-get-alt"
[ -n "${PARVELIO_GET_ALT2:-}" ] && TOOLS="$TOOLS parvelio-get-alt2"

# name: round trip ms, loss %, congestion control, file, size in bytes, what it shows
declare -A case_rtt=([A]=50 [B]=50 [C]=100 [Cc]=100 [U]=50 [K]=0 [L]=50)
declare -A case_loss=([A]=0 [B]=0 [C]=1 [Cc]=1 [U]=0 [K]=0 [L]=0)
declare -A case_cc=([A]=bbr [B]=bbr [C]=bbr [Cc]=cubic [U]=bbr [K]=bbr [L]=bbr)
declare -A case_path=([A]=f256.bin [B]=rate2m/f128.bin [C]=f64.bin [Cc]=f8.bin [U]=uneven/f128.bin [K]=f1k.bin [L]=capped/f64.bin)
declare -A case_title=(
  [A]="A: 50 ms, 256 MiB"
  [B]="B: 50 ms, limit_rate 2m per connection, 128 MiB"
  [C]="C: 100 ms, 1 % loss, BBR, 64 MiB"
  [Cc]="Cc: 100 ms, 1 % loss, CUBIC, 8 MiB"
  [U]="U: 50 ms, one connection in five at a tenth of the others' rate (400k, others 4m), 128 MiB"
  [K]="K: 1 KiB file, $K_COUNT downloads in a row, no added delay"
  [L]="L: 50 ms, at most 4 connections per client (limit_conn; 503 beyond), 64 MiB"
)

[ "$(id -u)" -eq 0 ] || { echo "link.sh: run as root (it builds a network namespace)" >&2; exit 2; }
for c in $CASES; do [ -n "${case_rtt[$c]:-}" ] || { echo "link.sh: unknown case '$c'" >&2; exit 2; }; done
"$root/scripts/deps.sh" build peers bench

# Nothing of this machine may use the subnet already.
if ip -o addr | grep -q " $SUBNET\." || ip route | grep -q "^$SUBNET\."; then
  echo "link.sh: $SUBNET.0/24 is in use here; choose another with SUBNET=" >&2
  exit 2
fi

bench_build=$root/build-bench
if [ -n "${PARVELIO_GET:-}" ]; then
  parvelio_get=$PARVELIO_GET
else
  cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPARVELIO_GUI=OFF -DPARVELIO_TESTS=OFF >/dev/null
  cmake --build "$bench_build" --target parvelio-get >/dev/null
  parvelio_get=$bench_build/parvelio-get
fi
mkdir -p "$bench_build"

id=$$
netns=pvlink$id
tap_a=pvla$id tap_b=pvlb$id veth_host=pvlh$id veth_ns=pvln$id bridge=pvlbr$id
nft_table=pvlink$id
host_ip=$SUBNET.1 server_ip=$SUBNET.2
work=$(mktemp -d /dev/shm/parvelio-link.XXXXXX)
chmod 755 "$work"   # nginx workers run as another user
allowed_cc=$(sysctl -n net.ipv4.tcp_allowed_congestion_control)
made=()   # what cleanup must undo, in order of making

stop_pidfile() {  # the process whose id a pid file holds, by that id
  [ -s "$1" ] && kill "$(cat "$1")" 2>/dev/null || true
}
stop_wirefilter() {
  # wirefilter and its "sleep infinity" share a process group of their own.
  if [ -s "$work/wf.pid" ]; then
    local pgid
    pgid=$(awk '{print $5}' "/proc/$(cat "$work/wf.pid")/stat" 2>/dev/null || true)
    [ -n "$pgid" ] && [ "$pgid" -gt 1 ] && kill -- "-$pgid" 2>/dev/null || true
    rm -f "$work/wf.pid"
  fi
}
child="" sampler=""   # the measured download under way (its own process group) and its sampler
cleanup() {
  set +e
  [ -n "$child" ] && kill -- "-$child" 2>/dev/null && wait "$child" 2>/dev/null
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null && wait "$sampler" 2>/dev/null
  [ -s "$work/nginx.pid" ] && ip netns exec "$netns" kill "$(cat "$work/nginx.pid")" 2>/dev/null
  stop_wirefilter
  for thing in "${made[@]}"; do
    case $thing in
      sysctl) sysctl -qw net.ipv4.tcp_allowed_congestion_control="$allowed_cc" ;;
      nft) nft delete table netdev "$nft_table" 2>/dev/null ;;
      route) ip route del prohibit "$SUBNET.0/24" metric 4000 2>/dev/null ;;
      switches) stop_pidfile "$work/swa.pid"; stop_pidfile "$work/swb.pid" ;;
      bridge) ip link del "$bridge" 2>/dev/null ;;
      veth) ip link del "$veth_host" 2>/dev/null ;;
      netns) ip netns del "$netns" 2>/dev/null ;;
    esac
  done
  sleep 0.2
  ip link del "$tap_a" 2>/dev/null; ip link del "$tap_b" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "link.sh: making the files" >&2
mkdir -p "$work/www/rate2m" "$work/www/uneven" "$work/www/capped" "$work/tmp" "$work/out"
head -c 256M /dev/urandom >"$work/www/f256.bin"
head -c 128M /dev/urandom >"$work/www/f128.bin"
head -c 64M /dev/urandom >"$work/www/f64.bin"
head -c 8M /dev/urandom >"$work/www/f8.bin"
head -c 1K /dev/urandom >"$work/www/f1k.bin"
ln "$work/www/f128.bin" "$work/www/rate2m/f128.bin"
ln "$work/www/f128.bin" "$work/www/uneven/f128.bin"
ln "$work/www/f64.bin" "$work/www/capped/f64.bin"
declare -A sums sizes
for c in $CASES; do
  p=${case_path[$c]}
  sums[$c]=$(sha256sum "$work/www/$p" | cut -d' ' -f1)
  sizes[$c]=$(stat -c %s "$work/www/$p")
done

echo "link.sh: building the link" >&2
# A host route for the whole subnet that is never the default route: while
# tap A is up its own route wins; without it the subnet is refused.
made+=(route); ip route add prohibit "$SUBNET.0/24" metric 4000
made+=(netns); ip netns add "$netns"
made+=(veth); ip link add "$veth_host" type veth peer name "$veth_ns"
ip link set "$veth_ns" netns "$netns"
made+=(switches)
vde_switch --hub --tap "$tap_a" --sock "$work/swa" --daemon --pidfile "$work/swa.pid"
vde_switch --hub --tap "$tap_b" --sock "$work/swb" --daemon --pidfile "$work/swb.pid"
for _ in $(seq 50); do ip link show "$tap_a" >/dev/null 2>&1 && ip link show "$tap_b" >/dev/null 2>&1 && break; sleep 0.1; done
made+=(bridge); ip link add "$bridge" type bridge
for dev in "$tap_a" "$tap_b" "$veth_host" "$bridge"; do
  sysctl -qw "net.ipv6.conf.$dev.disable_ipv6=1"
done
ip link set "$tap_b" master "$bridge"
ip link set "$veth_host" master "$bridge"
ip addr add "$host_ip/24" dev "$tap_a"
for dev in "$tap_a" "$tap_b" "$veth_host" "$bridge"; do ip link set "$dev" up; done
ip netns exec "$netns" sysctl -qw "net.ipv6.conf.all.disable_ipv6=1"
ip netns exec "$netns" ip link set lo up
ip netns exec "$netns" ip addr add "$server_ip/24" dev "$veth_ns"
ip netns exec "$netns" ip link set "$veth_ns" up
made+=(nft)
nft add table netdev "$nft_table"
nft add chain netdev "$nft_table" loss "{ type filter hook ingress device \"$tap_a\" priority 0; }"
made+=(sysctl)
case " $allowed_cc " in *" cubic "*) ;; *) sysctl -qw net.ipv4.tcp_allowed_congestion_control="$allowed_cc cubic" ;; esac

sed -e "s|@DIR@|$work|g" -e "s|@ADDR@|$server_ip:8080|g" "$here/link-nginx.conf.in" >"$work/nginx.conf"
ip netns exec "$netns" nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
base=http://$server_ip:8080

# link RTT LOSS CC: the wire for one case.
link() {
  local rtt=$1 loss=$2 cc=$3
  stop_wirefilter
  local half=$((rtt / 2)) jitter=$JITTER
  [ "$rtt" -eq 0 ] && jitter=0
  setsid -f sh -c "sleep infinity | wirefilter -v '$work/swa:$work/swb' -d $half+$jitter --pidfile '$work/wf.pid' >'$work/wf.log' 2>&1"
  for _ in $(seq 50); do [ -s "$work/wf.pid" ] && break; sleep 0.1; done
  [ -s "$work/wf.pid" ] || { echo "link.sh: wirefilter did not start: $(cat "$work/wf.log")" >&2; exit 1; }
  nft flush chain netdev "$nft_table" loss
  [ "$loss" = 0 ] || nft add rule netdev "$nft_table" loss numgen random mod 100 "<" "$loss" drop
  ip netns exec "$netns" sysctl -qw net.ipv4.tcp_congestion_control="$cc"
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 2 "$base/f1k.bin" && return 0
    sleep 0.1
  done
  echo "link.sh: the server does not answer through the link" >&2
  exit 1
}

# ping_under_load CASE: the round trip while curl fetches the case's file.
ping_under_load() {
  local c=$1
  curl -s -o /dev/null --max-time 20 "$base/${case_path[$c]}" &
  local load=$!
  sleep 0.5
  local line
  line=$(ping -q -c 10 -i 0.2 "$server_ip" | tail -n 1)
  # A fast case's download may be over before the pings are: nothing to stop then.
  kill "$load" 2>/dev/null || true
  wait "$load" 2>/dev/null || true
  echo "${case_title[$c]}: ping under load: $line; idle: $(ping -q -c 5 -i 0.2 "$server_ip" | tail -n 1)"
}

# fetch TOOL N DIR URL NAME: sets cmd to the command line of one download.
fetch() {
  local tool=$1 n=$2 dir=$3 url=$4 name=$5
  case $tool in
    parvelio-get) cmd=("$parvelio_get" -q -n "$n" -d "$dir" "$url") ;;
    parvelio-get-alt) cmd=("$PARVELIO_GET_ALT" -q -n "$n" -d "$dir" "$url") ;;
    parvelio-get-alt2) cmd=("$PARVELIO_GET_ALT2" -q -n "$n" -d "$dir" "$url") ;;
    curl) cmd=(curl -sS --fail -o "$dir/$name" "$url") ;;
    wget) cmd=(wget -q -O "$dir/$name" "$url") ;;
    aria2c|aria2c-dc0)
      cmd=(aria2c -q -x "$n" -s "$n" -k1M --file-allocation=none
           --allow-overwrite=true --auto-file-renaming=false -d "$dir" -o "$name" "$url")
      if [ "$tool" = aria2c-dc0 ]; then cmd+=(--disk-cache=0); fi ;;
    axel) cmd=(axel -q -n "$n" -o "$dir/$name" "$url") ;;
  esac
}

# The N values a tool runs at: one connection tools once, aria2c without its
# disk cache once at the largest N.
tool_ns() {
  case $1 in
    curl|wget) echo 1 ;;
    aria2c-dc0) echo "${NS##* }" ;;
    parvelio-get-alt|parvelio-get-alt2) echo "${ALT_NS:-$NS}" ;;
    *) echo "$NS" ;;
  esac
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# one CASE TOOL N RUN: one measured download, its bytes checked, its tail share sampled.
one() {
  local c=$1 tool=$2 n=$3 run=$4
  local dir=$work/out path=${case_path[$c]}
  local name=${path##*/}
  rm -f "$dir"/* "$work/ready" "$work/stop"
  : >"$work/access.log"
  fetch "$tool" "$n" "$dir" "$base/$path" "$name"
  python3 "$here/tail_sampler.py" "$dir/$name" "${sizes[$c]}" "$work/ready" "$work/stop" >"$work/share" &
  sampler=$!
  while [ ! -e "$work/ready" ]; do sleep 0.01; done
  local ok=yes
  # In the background and in a process group of its own, so that an
  # interrupt need not wait for the download and can stop all of it.
  setsid "$here/measure.sh" "$work/run.tsv" "$c	$tool	$n	$run" -- "${cmd[@]}" &
  child=$!
  wait "$child" || ok=FAILED
  child=""
  touch "$work/stop"
  wait "$sampler"
  sampler=""
  if [ $ok = yes ]; then
    [ "$(sha256sum "$dir/$name" 2>/dev/null | cut -d' ' -f1)" = "${sums[$c]}" ] || ok=BAD
  fi
  # nginx logs a request as it ends: one cut short by the tool may come a moment later.
  sleep 0.2
  local twice conns
  read -r twice conns < <(awk -v size="${sizes[$c]}" '
    { sent += $2; seen[$1] = 1 }
    END { n = 0; for (k in seen) n++; over = sent - size; printf "%d %d\n", (over > 0 ? over : 0), n }' "$work/access.log")
  printf '%s\t%s\t%s\t%s\t%s\n' "$(tail -n 1 "$work/run.tsv")" "$(cat "$work/share")" "$ok" "$twice" "$conns" >>"$results"
  echo "  $(tail -n 1 "$results")" >&2
}

# many CASE TOOL N RUN: K_COUNT downloads of the small file in a row, timed as one.
many() {
  local c=$1 tool=$2 n=$3 run=$4
  local dir=$work/out path=${case_path[$c]}
  local name=${path##*/}
  local ok=yes t0 t1
  fetch "$tool" "$n" "$dir" "$base/$path" "$name"
  t0=$(date +%s%N)
  for _ in $(seq "$K_COUNT"); do
    rm -f "$dir"/*
    "${cmd[@]}" >/dev/null 2>&1 || ok=FAILED
  done
  t1=$(date +%s%N)
  if [ $ok = yes ] && [ "$(sha256sum "$dir/$name" | cut -d' ' -f1)" != "${sums[$c]}" ]; then ok=BAD; fi
  rm -f "$dir"/*
  printf '%s\t%s\t%s\t%s\t%s\t-\t-\t0\t-\t%s\t-\t-\n' "$c" "$tool" "$n" "$run" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')" "$ok" >>"$results"
  echo "  $(tail -n 1 "$results")" >&2
}

if [ -n "${HOLD:-}" ]; then
  c=${CASES%% *}
  link "${case_rtt[$c]}" "${case_loss[$c]}" "${case_cc[$c]}"
  echo "link.sh: ${case_title[$c]}: $base/${case_path[$c]} until interrupted" >&2
  setsid sleep infinity &
  child=$!
  wait "$child" || true
  exit 0
fi

# Only a measuring run starts the result files afresh.
results=$bench_build/link-results.tsv
: >"$results"
pings=$bench_build/link-pings.txt
: >"$pings"

for c in $CASES; do
  echo "link.sh: ${case_title[$c]}" >&2
  link "${case_rtt[$c]}" "${case_loss[$c]}" "${case_cc[$c]}"
  [ "$c" = K ] || ping_under_load "$c" | tee -a "$pings" >&2
  for run in $(seq "$RUNS"); do
    for tool in $TOOLS; do
      for n in $(tool_ns "$tool"); do
        if [ "$c" = K ]; then many "$c" "$tool" "$n" "$run"; else one "$c" "$tool" "$n" "$run"; fi
      done
    done
  done
done

{
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
  echo "Load average before the run: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Command: CASES=\"$CASES\" RUNS=$RUNS NS=\"$NS\" JITTER=$JITTER bench/link.sh, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  cat "$pings"
  echo
  python3 "$here/link_table.py" "$results"
} >"$bench_build/link-results.md"
cat "$bench_build/link-results.md"

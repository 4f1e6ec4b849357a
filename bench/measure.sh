#!/usr/bin/env bash
# measure.sh RESULTFILE LABEL -- COMMAND...
# Runs COMMAND under /usr/bin/time and appends one line to RESULTFILE:
# LABEL <tab> wall seconds <tab> user+sys seconds <tab> peak RSS KiB <tab> exit status
set -uo pipefail
out=$1 label=$2; shift 3
tf=$(mktemp)
/usr/bin/time -f '%e %U %S %M' -o "$tf" "$@" >/dev/null 2>"$tf.err"
rc=$?
read -r wall user sys rss < <(tail -n 1 "$tf")
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$wall" "$cpu" "$rss" "$rc" >>"$out"
if [ "$rc" -ne 0 ]; then echo "measure: $label exited $rc: $(head -c 300 "$tf.err")" >&2; fi
rm -f "$tf" "$tf.err"
exit "$rc"

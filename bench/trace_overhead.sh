#!/usr/bin/env bash
# What the wire trace costs: real updates against the device simulator over a pseudo-terminal,
# without and with --trace, 64 and 128 pages each. The host's time per page comes from the
# difference of the two transfer times (so the settle, identification and end marker drop
# out); the ratio with / without shows what recording every byte adds to a page.
# Usage: bench/trace_overhead.sh BUILD_DIR   (for example build/release)
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
use_build "${1:-}"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-trace-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# One real update of PAGES pages; TRACE "yes" records a trace. Prints the transfer time in
# seconds.
transfer_seconds() {
  local pages=$1 trace=$2 run="$WORK/$1-$2"
  mkdir -p "$run/config" "$run/tmp"
  write_firmware "$run/fw" "$pages"
  devsim_or_exit "$run/devsim.out" --expect "$run/fw/bench.bin" --timeout 300
  local sim=$SIM_PID slave=$SIM_TTY
  local extra=()
  [ "$trace" = yes ] && extra=(--trace "$run/wire.trace")
  local status=0
  XDG_CONFIG_HOME="$run/config" TMPDIR="$run/tmp" \
    "$CLI" --port "$slave" --firmware-folder "$run/fw" "${extra[@]}" >"$run/cli.out" 2>&1 ||
    status=$?
  # A console that failed leaves its simulator waiting for its time-out: end it now.
  [ "$status" = 0 ] || kill "$sim" 2>/dev/null || true
  wait "$sim" || true
  # The device must have received the image whole. On a loaded machine the simulator may also
  # complain that bytes came bunched (it reads them late); that is reported, not fatal.
  if [ "$status" != 0 ] || ! grep -q 'match=yes' "$run/devsim.out"; then
    echo "bench: the $pages-page update did not go through:" >&2
    tail -n 3 "$run/cli.out" "$run/devsim.out" >&2
    exit 1
  fi
  grep -c '^complaint:' "$run/devsim.out" >"$run/complaints" || true
  if [ "$trace" = yes ]; then
    # The trace must hold every page: 261 bytes sent per page.
    local sent
    sent=$(awk '$2 == "tx" { for (i = 3; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; ++i) s++ }
                END { print s + 0 }' "$run/wire.trace")
    [ "$sent" -ge $((pages * 261)) ] || { echo "bench: the trace holds $sent bytes sent" >&2; exit 1; }
  fi
  sed -n 's/.*, transfer \([0-9.]*\) s.*/\1/p' "$run/cli.out"
}

off64=$(transfer_seconds 64 no)
on64=$(transfer_seconds 64 yes)
off128=$(transfer_seconds 128 no)
on128=$(transfer_seconds 128 yes)
complaints=$(cat "$WORK"/*/complaints | awk '{ s += $1 } END { print s + 0 }')
awk -v off64="$off64" -v off128="$off128" -v on64="$on64" -v on128="$on128" \
    -v complaints="$complaints" 'BEGIN {
  off = (off128 - off64) * 1000 / 64
  on = (on128 - on64) * 1000 / 64
  printf "wire trace: host time per page without --trace %.2f ms, with --trace %.2f ms\n", off, on
  printf "wire trace: ratio per page with / without: %.3f\n", on / off
  printf "wire trace: 128-page transfer without %.2f s, with %.2f s\n", off128, on128
  if (complaints > 0)
    printf "wire trace: the simulator saw bunched bytes %d times (a loaded machine); rerun when idle\n", complaints
}'

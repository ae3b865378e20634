#!/usr/bin/env bash
# How close the program's transfer comes to the line's limit, measured against the device
# simulator in the same run: two real updates over a pseudo-terminal (64 and 128 pages), the
# host's time per page from the difference of their transfer times, divided by the floor that
# the wire and the fixed pauses allow:
#   20 ms after the address + 257 bytes (data and checksum) at 57600 baud, 10 bits a byte
#   + the simulator's page write and answer delay + the reply byte's own wire time.
# The 128-page run also gives the program's processor time over its whole run (user + system,
# divided by wall time), and how late the transfer's 20 ms and 10 ms pauses returned (the
# console's opt-in pause log, BRISK_UPDATE_PAUSE_LOG).
# Then the same time per page with the simulator playing a USB adapter whose latency timer holds
# each reply byte up to 16 ms (FTDI's default) and 1 ms (what the driver's low-latency mode
# sets), each over the same floor: the cost of the latency timer.
# Usage: bench/transfer_vs_floor.sh BUILD_DIR   (for example build/release)
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
use_build "${1:-}"
PAGE_WRITE_MS=2      # the simulator's default page write time
ANSWER_DELAY_MS=0.2  # the simulator answers this long after the byte that asks for it

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Transfer time in seconds of one real update of PAGES pages, through an adapter of LATENCY ms
# (0: none).
transfer_seconds() {
  local pages=$1 latency=${2:-0} dir="$WORK/fw$1"
  mkdir -p "$WORK/config$1" "$WORK/tmp$1"
  write_firmware "$dir" "$pages"
  devsim_or_exit "$WORK/devsim$1.out" --expect "$dir/bench.bin" --page-write-ms "$PAGE_WRITE_MS" \
    --timeout 300 --adapter-latency "$latency"
  local sim=$SIM_PID slave=$SIM_TTY status=0
  # Timed in a subshell of its own, whose only child is the program: the simulator, which ends
  # during the final pause, must not be counted.
  (
    TIMEFORMAT='%3R %3U %3S'
    time XDG_CONFIG_HOME="$WORK/config$1" TMPDIR="$WORK/tmp$1" \
      BRISK_UPDATE_PAUSE_LOG="$WORK/pauses$1.log" \
      "$CLI" --port "$slave" --firmware-folder "$dir" >"$WORK/cli$1.out" 2>&1
  ) 2>"$WORK/time$1.out" || status=$?
  # A console that failed leaves its simulator waiting for its time-out: end it now.
  [ "$status" -eq 0 ] || kill "$sim" 2>/dev/null || true
  wait "$sim" && [ "$status" -eq 0 ] || {
    echo "bench: the $pages-page update did not go through (console status $status)" >&2
    cat "$WORK/devsim$1.out" "$WORK/cli$1.out" >&2
    exit 1
  }
  sed -n 's/.*, transfer \([0-9.]*\) s.*/\1/p' "$WORK/cli$1.out"
}

t64=$(transfer_seconds 64)
t128=$(transfer_seconds 128)
awk -v t64="$t64" -v t128="$t128" -v w="$PAGE_WRITE_MS" -v a="$ANSWER_DELAY_MS" 'BEGIN {
  byte_ms = 10 * 1000 / 57600
  floor = 20 + 257 * byte_ms + w + a + byte_ms
  per_page = (t128 - t64) * 1000 / 64
  printf "64-page transfer (settle, identification and end included): %.2f s\n", t64
  printf "floor per page: %.2f ms (20 ms + 257 bytes on the wire + %.1f ms device + reply byte)\n", floor, w + a
  printf "host time per page: %.2f ms\n", per_page
  printf "ratio host / floor: %.3f\n", per_page / floor
  printf "64 pages at the floor: %.2f s; measured 64-page transfer / (64 x floor): %.3f\n", 64 * floor / 1000, t64 * 1000 / (64 * floor)
}'

# Processor time over wall time of the whole 128-page update (preparation, transfer, final pause).
read -r wall user sys <"$WORK/time128.out"
awk -v wall="$wall" -v user="$user" -v sys="$sys" 'BEGIN {
  printf "brisk-update-cli, 128-page update: wall %.2f s, user %.2f s, system %.2f s\n", wall, user, sys
  printf "ratio CPU time / wall time: %.3f\n", (user + sys) / wall
}'

# How late each pause of the 128-page transfer returned after the tick count allowed it to end.
for ms in 20 10; do
  awk -v ms="$ms" '$1 == ms { print $2 }' "$WORK/pauses128.log" | sort -g | awk -v ms="$ms" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { printf "%d ms pause overshoot: no pauses logged\n", ms; exit }
      median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%d ms pause overshoot over %d pauses: median %.0f us, worst %.0f us, earliest %.0f us\n", ms, NR, median, v[NR], v[1]
    }'
done

# The adapter's latency timer, at 16 ms and at 1 ms.
floor_ms=$(awk -v w="$PAGE_WRITE_MS" -v a="$ANSWER_DELAY_MS" 'BEGIN {
  byte_ms = 10 * 1000 / 57600; printf "%.4f", 20 + 257 * byte_ms + w + a + byte_ms }')
for latency in 16 1; do
  a64=$(transfer_seconds 64 "$latency")
  a128=$(transfer_seconds 128 "$latency")
  awk -v t64="$a64" -v t128="$a128" -v floor="$floor_ms" -v l="$latency" -v plain="$t128" -v plain64="$t64" 'BEGIN {
    per_page = (t128 - t64) * 1000 / 64
    plain_page = (plain - plain64) * 1000 / 64
    printf "%d ms adapter: host time per page %.2f ms, ratio over the floor %.3f (%+.2f ms a page against no adapter)\n", l, per_page, per_page / floor, per_page - plain_page
  }'
done

#!/usr/bin/env bash
# Station mode against one device at a time, measured with the simulator in the same run:
# the wall time of one console run (one device), then of `--station` with 1, 4 and 8 simulated
# stations, each divided by the one device's; and the processor time (user + system of the
# station and all its sessions, the simulators not counted) per device over the station's wall
# time. Goals: at most 1.05 for 8 stations, at most 0.01 per device.
# Usage: bench/station_scaling.sh BUILD_DIR   (for example build/release)
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
use_build "${1:-}"
PAGES=${STATION_BENCH_PAGES:-64}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-station-bench.XXXXXX")
SIMS=()
cleanup() {
  for pid in "${SIMS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

write_firmware "$WORK/fw" "$PAGES"

# Starts N simulators and writes the port map COM1..COMN of a fresh settings folder $WORK/$1.
start_sims() {
  local name=$1 n=$2 devices=()
  SIMS=()
  mkdir -p "$WORK/$name/tmp"
  for i in $(seq 1 "$n"); do
    devsim_or_exit "$WORK/$name/devsim$i.out" --expect "$WORK/fw/bench.bin" --timeout 300
    SIMS+=("$SIM_PID")
    devices+=("$SIM_TTY")
  done
  write_port_map "$WORK/$name/config" "${devices[@]}"
}

# Waits for the simulators of the last start_sims; fails when one did not accept the image.
check_sims() {
  local name=$1 i=1
  for pid in "${SIMS[@]}"; do
    wait "$pid" || {
      echo "bench: simulator $i of $name did not accept the image" >&2
      cat "$WORK/$name/devsim$i.out" "$WORK/$name/out" >&2
      exit 1
    }
    i=$((i + 1))
  done
  SIMS=()
}

# Runs the console with the given arguments in the settings of $1; prints "wall user+system".
timed() {
  local name=$1
  shift
  local status=0
  (
    TIMEFORMAT='%3R %3U %3S'
    time XDG_CONFIG_HOME="$WORK/$name/config" TMPDIR="$WORK/$name/tmp" \
      "$CLI" "$@" --firmware-folder "$WORK/fw" >"$WORK/$name/out" 2>&1
  ) 2>"$WORK/$name/time" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "bench: $name ended with status $status" >&2
    cat "$WORK/$name/out" >&2
    echo "0 0"
    return
  fi
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$WORK/$name/time"
}

start_sims single 1
read -r single_wall single_cpu < <(timed single /C1)
# A failed run ends the bench at once: its simulators go with the exit, never waited for.
[ "$single_wall" != 0 ] || exit 1
check_sims single
echo "station: one device alone: ${single_wall} s wall, ${single_cpu} s processor ($PAGES pages)"

for n in 1 4 8; do
  start_sims "station$n" "$n"
  args=(--station)
  for i in $(seq 1 "$n"); do args+=(--port "COM$i"); done
  read -r wall cpu < <(timed "station$n" "${args[@]}")
  [ "$wall" != 0 ] || exit 1
  check_sims "station$n"
  awk -v n="$n" -v w="$wall" -v c="$cpu" -v s="$single_wall" 'BEGIN {
    printf "station: %d station(s): %.3f s wall, wall / one device = %.3f (goal <= 1.05 for 8); " \
           "processor per device / wall = %.4f (goal <= 0.01)\n", n, w, w / s, c / n / w
  }'
done

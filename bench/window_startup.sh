#!/usr/bin/env bash
# The window's start-up time to its first paint and its peak memory, each divided by the same
# figure for an empty Qt dialog built in the same tree (goals: at most 1.2 and 1.3).
# The window opens on the demo firmware with a simulated device as its one port, so no box
# comes first. Runs on Xvfb when it is installed, else on the offscreen platform.
# Usage: bench/window_startup.sh BUILD_DIR [RUNS]
set -uo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
use_build "${1:-build/release}"
RUNS=${2:-7}
WINDOW="$BUILD/gui/qt/brisk-update"
EMPTY="$BUILD/gui/qt/empty-qt-dialog"
for program in "$WINDOW" "$EMPTY" "$DEVSIM"; do
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing; build first" >&2
    exit 2
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-bench-window.XXXXXX") || exit 2
DEVSIM_PID=""
XVFB_PID=""
cleanup() {
  [ -n "$DEVSIM_PID" ] && kill "$DEVSIM_PID" 2>/dev/null && wait "$DEVSIM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/tmp"

devsim_or_exit "$WORK/devsim.out" --timeout 600
DEVSIM_PID=$SIM_PID
write_port_map "$WORK/config" "$SIM_TTY"

PLATFORM=offscreen
DISPLAY_ENV=()
. "$ROOT/tools/own_xvfb.sh"
if start_own_xvfb "$WORK" -screen 0 1600x1200x24; then
  PLATFORM=xcb
  DISPLAY_ENV=("DISPLAY=$XVFB_DISPLAY")
fi

# One run: prints "<ms to first paint> <peak kB>".
measure() {
  local start out paint rss
  start=$(date +%s%N)
  out=$(env "${DISPLAY_ENV[@]}" QT_QPA_PLATFORM=$PLATFORM VT_BENCH_FIRST_PAINT=1 \
    XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/tmp" TMPDIR="$WORK/tmp" "$@" 2>&1)
  paint=$(echo "$out" | awk '/^first-paint-ns/ { print $2 }')
  rss=$(echo "$out" | awk '/^peak-rss-kb/ { print $2 }')
  if [ -z "$paint" ] || [ -z "$rss" ]; then
    echo "bench: no first paint from $1: $out" >&2
    return 1
  fi
  awk -v p="$paint" -v s="$start" -v r="$rss" 'BEGIN { printf "%.2f %d\n", (p - s) / 1e6, r }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$WORK/window"
: >"$WORK/empty"
for _ in $(seq 1 "$RUNS"); do
  # Alternate, so both see the same machine load.
  measure "$EMPTY" >>"$WORK/empty" || exit 1
  measure "$WINDOW" --firmware-folder "$ROOT/res/demo" >>"$WORK/window" || exit 1
done

WIN_MS=$(cut -d' ' -f1 "$WORK/window" | median)
EMPTY_MS=$(cut -d' ' -f1 "$WORK/empty" | median)
WIN_KB=$(cut -d' ' -f2 "$WORK/window" | median)
EMPTY_KB=$(cut -d' ' -f2 "$WORK/empty" | median)

echo "== Window start-up ($PLATFORM, median of $RUNS runs each)"
awk -v w="$WIN_MS" -v e="$EMPTY_MS" 'BEGIN { printf "time to first paint: brisk-update %.1f ms, empty Qt dialog %.1f ms, ratio %.2f (goal <= 1.2)\n", w, e, w / e }'
awk -v w="$WIN_KB" -v e="$EMPTY_KB" 'BEGIN { printf "peak memory:         brisk-update %d kB, empty Qt dialog %d kB, ratio %.2f (goal <= 1.3)\n", w, e, w / e }'

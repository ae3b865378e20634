#!/usr/bin/env bash
# A complete update of a simulated device: the device simulator on a pseudo-terminal, the
# console program with the demo firmware in res/demo. Settings and temporary files go to a
# fresh folder, so the user's own settings are never touched.
# Usage: tools/demo.sh BUILD_DIR     (for example build/dev)
# Exit status 0 only when the simulator received the firmware byte for byte.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build/dev}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
CLI="$BUILD/cli/brisk-update-cli"
DEVSIM="$BUILD/tools/devsim/vt36-devsim"
FIRMWARE_DIR="$ROOT/res/demo"

for program in "$CLI" "$DEVSIM"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first (./run build)" >&2
    exit 2
  fi
done

IMAGE_NAME=$(sed -n 2p "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt")
IMAGE="$FIRMWARE_DIR/$IMAGE_NAME"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-demo.XXXXXX") || exit 2
DEVSIM_PID=""
cleanup() {
  if [ -n "$DEVSIM_PID" ] && kill -0 "$DEVSIM_PID" 2>/dev/null; then
    kill "$DEVSIM_PID" 2>/dev/null
    wait "$DEVSIM_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/config" "$WORK/tmp"

echo "== Device simulator"
. "$ROOT/tools/own_devsim.sh"
start_devsim "$WORK/devsim.out" --expect "$IMAGE" --image-out "$WORK/received.bin" --timeout 120
DEVSIM_PID=$SIM_PID
SLAVE=$SIM_TTY
if [ -z "$SLAVE" ]; then
  echo "demo: the simulator did not start" >&2
  cat "$WORK/devsim.out" >&2
  exit 2
fi
echo "simulated device on $SLAVE"
echo "firmware: $IMAGE ($(stat -c %s "$IMAGE") bytes)"
echo

echo "== brisk-update-cli --port $SLAVE --firmware-folder res/demo"
START=$(date +%s.%N)
XDG_CONFIG_HOME="$WORK/config" TMPDIR="$WORK/tmp" \
  "$CLI" --port "$SLAVE" --firmware-folder "$FIRMWARE_DIR"
CLI_STATUS=$?
END=$(date +%s.%N)
echo "brisk-update-cli exit status $CLI_STATUS, wall time $(awk "BEGIN { printf \"%.2f\", $END - $START }") s"
echo

# The simulator ends by itself after a complete transfer; give it a moment, then stop it.
for _ in $(seq 1 100); do
  kill -0 "$DEVSIM_PID" 2>/dev/null || break
  sleep 0.1
done
kill "$DEVSIM_PID" 2>/dev/null
wait "$DEVSIM_PID"
DEVSIM_STATUS=$?
DEVSIM_PID=""

echo "== Device simulator report"
tail -n +2 "$WORK/devsim.out"
echo

if [ "$CLI_STATUS" -eq 0 ] && [ "$DEVSIM_STATUS" -eq 0 ] && [ -f "$WORK/received.bin" ] &&
  cmp -s "$IMAGE" "$WORK/received.bin"; then
  echo "RESULT: the simulated device received the firmware byte for byte."
  exit 0
fi
echo "RESULT: the simulated device did NOT receive the firmware intact" \
  "(brisk-update-cli $CLI_STATUS, simulator $DEVSIM_STATUS)."
exit 1

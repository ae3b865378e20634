#!/usr/bin/env bash
# The window against a simulated device: vt36-devsim on a pseudo-terminal, mapped as COM1 in
# a settings file of its own, and brisk-update opened on the demo firmware in res/demo. Press
# "Begin Update" and watch; close the window with "Done" when it is over.
# Usage: tools/demo-gui.sh BUILD_DIR     (needs a desktop: DISPLAY or WAYLAND_DISPLAY)
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build/dev}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
WINDOW="$BUILD/gui/qt/brisk-update"
DEVSIM="$BUILD/tools/devsim/vt36-devsim"
FIRMWARE_DIR="$ROOT/res/demo"

for program in "$WINDOW" "$DEVSIM"; do
  if [ ! -x "$program" ]; then
    echo "demo-gui: $program is missing; build first (./run build)" >&2
    exit 2
  fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo-gui: no desktop (DISPLAY or WAYLAND_DISPLAY) to open the window on" >&2
  exit 2
fi

IMAGE="$FIRMWARE_DIR/$(sed -n 2p "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt")"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-demo-gui.XXXXXX") || exit 2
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
mkdir -p "$WORK/config/Quorvane Systems" "$WORK/tmp"

. "$ROOT/tools/own_devsim.sh"
start_devsim "$WORK/devsim.out" --expect "$IMAGE" --image-out "$WORK/received.bin" --timeout 3600
DEVSIM_PID=$SIM_PID
SLAVE=$SIM_TTY
if [ -z "$SLAVE" ]; then
  echo "demo-gui: the simulator did not start" >&2
  cat "$WORK/devsim.out" >&2
  exit 2
fi
# The simulated device is COM1 in this run's own settings; the user's settings stay untouched.
printf '[Ports]\nCOM1=%s\n' "$SLAVE" >"$WORK/config/Quorvane Systems/brisk-update.ini"
echo "simulated device on $SLAVE (COM1); firmware: $IMAGE"
echo "In the window: press \"Begin Update\", wait for the message box, then \"Done\"."

XDG_CONFIG_HOME="$WORK/config" TMPDIR="$WORK/tmp" "$WINDOW" --firmware-folder "$FIRMWARE_DIR"

if [ -f "$WORK/received.bin" ] && cmp -s "$IMAGE" "$WORK/received.bin"; then
  echo "RESULT: the simulated device received the firmware byte for byte."
else
  echo "RESULT: no complete firmware reached the simulated device in this run."
fi

#!/usr/bin/env bash
# A session through the accessibility stack, as a screen reader user runs one: the real window on
# Xvfb, a session bus with the AT-SPI registry, simulators behind pseudo-terminals mapped in a
# settings file of the test's own, and a driver script pressing the buttons through AT-SPI
# actions and reading what the window announces.
# - With two arguments, the update dialog: one simulator as COM1, driven by drive_update.py.
# - With the console as third argument, the station window: a second simulator as COM2, which
#   the test leaves unselected, the console found on the PATH, driven by drive_station.py.
# Usage: run_accessibility_test.sh BRISK_UPDATE VT36_DEVSIM [BRISK_UPDATE_CLI]
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
WINDOW=$1
DEVSIM=$2
CLI=${3:-}
for tool in Xvfb xdotool dbus-run-session /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "accessibility test: $tool is missing (./run deps installs it)" >&2
    exit 1
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "accessibility test: python3-pyatspi is missing (./run deps installs it)" >&2
  exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-a11y.XXXXXX") || exit 1
XVFB_PID=""
DEVSIM_PID=""
DEVSIM2_PID=""
cleanup() {
  for pid in "$DEVSIM_PID" "$DEVSIM2_PID" "$XVFB_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/config/Quorvane Systems" "$WORK/tmp" "$WORK/firmware" "$WORK/runtime"
chmod 700 "$WORK/runtime"

# Firmware of its own: 6 pages, so the transfer is short but announces several pages.
printf '2.00 Access\nfw.bin\n' >"$WORK/firmware/Kadro_VT36_Psion_Base.txt"
head -c 1500 /dev/urandom >"$WORK/firmware/fw.bin"
bash "$HERE/../../tools/sign-firmware.sh" "$HERE/../../res/demo/quorvane-demo-DO-NOT-USE.key" \
  "$WORK/firmware" >/dev/null

# A display of our own.
. "$HERE/../../tools/own_xvfb.sh"
if ! start_own_xvfb "$WORK" -screen 0 1280x1024x24; then
  echo "accessibility test: Xvfb did not start" >&2
  cat "$WORK/xvfb.log" >&2
  exit 1
fi

# Starts a simulator with its output in $WORK/$1.out; sets SIM_PID and SIM_TTY (its port).
. "$HERE/../../tools/own_devsim.sh"
start_named_devsim() {
  start_devsim "$WORK/$1.out" --expect "$WORK/firmware/fw.bin" --timeout 300 && return 0
  echo "accessibility test: the simulator $1 did not start" >&2
  cat "$WORK/$1.out" >&2
  return 1
}
start_named_devsim devsim || exit 1
DEVSIM_PID=$SIM_PID
ports="COM1=$SIM_TTY\n"
if [ -n "$CLI" ]; then
  start_named_devsim devsim2 || exit 1
  DEVSIM2_PID=$SIM_PID
  ports="${ports}COM2=$SIM_TTY\n"
  DRIVER=("$HERE/drive_station.py" "$WINDOW" --station)
  NAME="station accessibility test"
  SEARCH_PATH="$(dirname "$CLI"):$PATH"
else
  DRIVER=("$HERE/drive_update.py" "$WINDOW")
  NAME="accessibility test"
  SEARCH_PATH=$PATH
fi
printf '[Ports]\n%b' "$ports" >"$WORK/config/Quorvane Systems/brisk-update.ini"

# The session bus, the accessibility bus and its registry exist only for this run.
DISPLAY="$XVFB_DISPLAY" XDG_CONFIG_HOME="$WORK/config" TMPDIR="$WORK/tmp" \
  XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  NO_AT_BRIDGE=0 GTK_MODULES= PATH="$SEARCH_PATH" \
  dbus-run-session -- /usr/bin/python3 "${DRIVER[@]}" \
  --firmware-folder "$WORK/firmware"
status=$?
if [ "$status" -ne 0 ]; then
  echo "$NAME: the X server's log:" >&2
  cat "$WORK/xvfb.log" >&2
fi

# The simulator exits 0 only when it received the image byte for byte.
devsim_status=1
for _ in $(seq 1 300); do
  if ! kill -0 "$DEVSIM_PID" 2>/dev/null; then
    wait "$DEVSIM_PID"
    devsim_status=$?
    DEVSIM_PID=""
    break
  fi
  sleep 0.1
done
if [ "$devsim_status" -ne 0 ]; then
  echo "accessibility test: the simulator ended with status $devsim_status" >&2
  cat "$WORK/devsim.out" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "$NAME: passed"
exit "$status"

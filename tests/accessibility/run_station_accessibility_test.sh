#!/usr/bin/env bash
# The station window through the accessibility stack, as a screen reader user runs it: the real
# window on Xvfb, a session bus with the AT-SPI registry, two simulators behind pseudo-terminals
# mapped as COM1 and COM2 in a settings file of the test's own, the console beside the window
# found on the PATH, and drive_station.py selecting, updating and reading the results.
# Usage: run_station_accessibility_test.sh BRISK_UPDATE VT36_DEVSIM BRISK_UPDATE_CLI
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
WINDOW=$1
DEVSIM=$2
CLI=$3
for tool in Xvfb dbus-run-session /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "accessibility test: $tool is missing (./run deps installs it)" >&2
    exit 1
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "accessibility test: python3-pyatspi is missing (./run deps installs it)" >&2
  exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-a11y-station.XXXXXX") || exit 1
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

# A display of our own: -displayfd picks a free number. Several X servers may start at once on
# this machine, so a server that lost its number to another is started again.
start_x() {
  rm -f "$WORK/display"
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  display=""
  for _ in $(seq 1 300); do
    display=$(cat "$WORK/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$display" ] && [ -S "/tmp/.X11-unix/X$display" ] && kill -0 "$XVFB_PID" 2>/dev/null
}
display=""
for attempt in 1 2 3; do
  start_x && break
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  display=""
done
if [ -z "$display" ]; then
  echo "accessibility test: Xvfb did not start" >&2
  cat "$WORK/xvfb.log" >&2
  exit 1
fi

"$DEVSIM" --expect "$WORK/firmware/fw.bin" --timeout 300 >"$WORK/devsim.out" 2>&1 &
DEVSIM_PID=$!
slave=""
for _ in $(seq 1 300); do
  slave=$(head -n 1 "$WORK/devsim.out" 2>/dev/null)
  [ -n "$slave" ] && break
  kill -0 "$DEVSIM_PID" 2>/dev/null || break
  sleep 0.1
done
case "$slave" in
  /dev/*) ;;
  *)
    echo "accessibility test: the simulator did not start" >&2
    cat "$WORK/devsim.out" >&2
    exit 1
    ;;
esac
# COM2: a simulator the test leaves unselected; it is never updated.
"$DEVSIM" --expect "$WORK/firmware/fw.bin" --timeout 300 >"$WORK/devsim2.out" 2>&1 &
DEVSIM2_PID=$!
slave2=""
for _ in $(seq 1 300); do
  slave2=$(head -n 1 "$WORK/devsim2.out" 2>/dev/null)
  [ -n "$slave2" ] && break
  kill -0 "$DEVSIM2_PID" 2>/dev/null || break
  sleep 0.1
done
case "$slave2" in
  /dev/*) ;;
  *)
    echo "accessibility test: the second simulator did not start" >&2
    cat "$WORK/devsim2.out" >&2
    exit 1
    ;;
esac
printf '[Ports]\nCOM1=%s\nCOM2=%s\n' "$slave" "$slave2" >"$WORK/config/Quorvane Systems/brisk-update.ini"

# The session bus, the accessibility bus and its registry exist only for this run.
DISPLAY=":$display" XDG_CONFIG_HOME="$WORK/config" TMPDIR="$WORK/tmp" \
  XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  NO_AT_BRIDGE=0 GTK_MODULES= \
  PATH="$(dirname "$CLI"):$PATH" \
  dbus-run-session -- /usr/bin/python3 "$HERE/drive_station.py" "$WINDOW" --station \
  --firmware-folder "$WORK/firmware"
status=$?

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
[ "$status" -eq 0 ] && echo "station accessibility test: passed"
exit "$status"

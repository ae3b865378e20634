#!/usr/bin/env bash
# The Windows build's tests under Wine: one whole update of the simulated device by
# brisk-update-cli.exe over a COM port of the Wine prefix, then every test program.
# Usage: tools/wine/test-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#   (for example build/windows build/dev; the Linux build supplies vt36-devsim)
# The prefix lives in WINDOWS_BUILD_DIR/wineprefix and is set up on first use.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
abs() { case "$1" in /*) echo "$1" ;; *) echo "$ROOT/$1" ;; esac; }
WIN_BUILD=$(abs "${1:-build/windows}")
LINUX_BUILD=$(abs "${2:-build/dev}")
WINE_RUN="$ROOT/tools/wine/wine-run"
DEVSIM="$LINUX_BUILD/tools/devsim/vt36-devsim"
CLI_EXE="$WIN_BUILD/cli/brisk-update-cli.exe"
FIRMWARE_DIR="$ROOT/res/demo"
PORT=5
# Generous limits: a fresh prefix takes seconds, a loaded machine more.
PREFIX_LIMIT_S=600
UPDATE_LIMIT_S=600

export WINEPREFIX="$WIN_BUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY

for f in "$DEVSIM" "$CLI_EXE"; do
  [ -f "$f" ] || { echo "test-windows: $f is missing; build first" >&2; exit 2; }
done

WORK="$WIN_BUILD/whole-update"
DEVSIM_PID=""
SERVER_STARTED=""
cleanup() {
  if [ -n "$DEVSIM_PID" ] && kill -0 "$DEVSIM_PID" 2>/dev/null; then
    kill "$DEVSIM_PID" 2>/dev/null || true
    wait "$DEVSIM_PID" 2>/dev/null || true
  fi
  if [ -n "$SERVER_STARTED" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

quiet_wine() { timeout "$PREFIX_LIMIT_S" "$WINE_RUN" "$@" >/dev/null; }

# The prefix: made once, with the null graphics driver (windows without a display) and no
# close delay.
if [ ! -f "$WINEPREFIX/.vt36-ready" ]; then
  echo "== Wine prefix: $WINEPREFIX (first use; this takes a while)"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout "$PREFIX_LIMIT_S" wineboot -i >/dev/null 2>&1
  quiet_wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f
  quiet_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  timeout "$PREFIX_LIMIT_S" wineserver -w
  touch "$WINEPREFIX/.vt36-ready"
fi

echo "== Whole update under Wine: brisk-update-cli.exe /C$PORT against vt36-devsim"
rm -rf "$WORK"
mkdir -p "$WORK/program"
IMAGE_NAME=$(sed -n 2p "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" | tr -d '\r')
IMAGE="$FIRMWARE_DIR/$IMAGE_NAME"
# The program finds its firmware beside itself, as an installed copy does.
cp "$CLI_EXE" "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$IMAGE" "$WORK/program/"

"$DEVSIM" --expect "$IMAGE" --image-out "$WORK/received.bin" --timeout "$UPDATE_LIMIT_S" \
  >"$WORK/devsim.out" 2>&1 &
DEVSIM_PID=$!
SLAVE=""
for _ in $(seq 1 300); do
  SLAVE=$(head -n 1 "$WORK/devsim.out" 2>/dev/null || true)
  [ -n "$SLAVE" ] && break
  kill -0 "$DEVSIM_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$SLAVE" ]; then
  echo "test-windows: the simulator did not start" >&2
  cat "$WORK/devsim.out" >&2
  exit 1
fi
echo "simulated device on $SLAVE, COM$PORT in the prefix"

# Wine makes COMn from HKLM\Software\Wine\Ports when its server starts: write the mapping,
# let the server end, and start one that stays for the rest of the run.
quiet_wine reg add 'HKLM\Software\Wine\Ports' /v "COM$PORT" /t REG_SZ /d "$SLAVE" /f
timeout "$PREFIX_LIMIT_S" wineserver -w
wineserver -p
SERVER_STARTED=1
quiet_wine reg query 'HKLM\Hardware\DeviceMap\SERIALCOMM' || true

set +e
START=$(date +%s.%N)
( cd "$WORK/program" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$WORK/program/brisk-update-cli.exe" "/C$PORT" ) \
  >"$WORK/cli.out" 2>&1
CLI_STATUS=$?
END=$(date +%s.%N)
for _ in $(seq 1 300); do
  kill -0 "$DEVSIM_PID" 2>/dev/null || break
  sleep 0.1
done
kill "$DEVSIM_PID" 2>/dev/null
wait "$DEVSIM_PID"
DEVSIM_STATUS=$?
DEVSIM_PID=""
set -e

tr -d '\r' <"$WORK/cli.out"
echo "brisk-update-cli.exe exit status $CLI_STATUS ($(awk "BEGIN { printf \"%.1f\", $END - $START }") s);" \
  "simulator: $(tail -n 1 "$WORK/devsim.out")"
if [ "$CLI_STATUS" -ne 0 ] || [ "$DEVSIM_STATUS" -ne 0 ] || ! cmp -s "$IMAGE" "$WORK/received.bin"; then
  echo "test-windows: FAILED: the simulated device did not receive the firmware intact" \
    "(brisk-update-cli.exe $CLI_STATUS, simulator $DEVSIM_STATUS)" >&2
  cat "$WORK/devsim.out" >&2
  exit 1
fi
echo "the simulated device received the firmware byte for byte"
if ls "$WINEPREFIX"/drive_c/users/*/Temp/vt36-update-* >/dev/null 2>&1; then
  echo "test-windows: FAILED: the run left its temporary folder behind" >&2
  exit 1
fi

echo
echo "== Test programs under Wine"
ctest --test-dir "$WIN_BUILD" -j 2 --output-on-failure

#!/usr/bin/env bash
# Pictures of the native Windows dialogs under Wine on a virtual X display (Xvfb): the update
# window as it opens, and the About dialog over it. Written to OUT_DIR as windows-*.png.
# Then the station window (brisk-update.exe --station) at 96 and 120 dpi, each while it updates
# two simulated devices (vt36-devsim from the Linux build) over COM ports of the prefix.
# Usage: tools/wine/screenshots-windows.sh WINDOWS_BUILD_DIR OUT_DIR [LINUX_BUILD_DIR]
# Uses a prefix of its own beside the test prefix, with Wine's X11 driver instead of the null one.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
abs() { case "$1" in /*) echo "$1" ;; *) echo "$ROOT/$1" ;; esac; }
WIN_BUILD=$(abs "${1:-build/windows}")
OUT=$(abs "${2:-build/screenshots}")
GUI_EXE="$WIN_BUILD/gui/win32/brisk-update.exe"
DRIVER_EXE="$WIN_BUILD/tests/update-driver.exe"
STATION_DRIVER_EXE="$WIN_BUILD/tests/station-driver.exe"
CLI_EXE="$WIN_BUILD/cli/brisk-update-cli.exe"
DEVSIM="$(abs "${3:-build/dev}")/tools/devsim/vt36-devsim"
CAPTION="Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update"
LIMIT_S=300
export WINEPREFIX="$WIN_BUILD/wineprefix-x11" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

for f in "$GUI_EXE" "$DRIVER_EXE" "$STATION_DRIVER_EXE" "$CLI_EXE" "$DEVSIM"; do
  [ -f "$f" ] || { echo "screenshots-windows: $f is missing; build first" >&2; exit 2; }
done
mkdir -p "$OUT"
WORK="$WIN_BUILD/screenshots"
rm -rf "$WORK"
mkdir -p "$WORK"
cp "$GUI_EXE" "$CLI_EXE" "$ROOT/res/demo/Kadro_VT36_Psion_Base.txt" "$ROOT/res/demo/"*.bin \
  "$WORK/"

XVFB_PID=""
GUI_PID=""
DEVSIM_PIDS=()
cleanup() {
  [ -n "$GUI_PID" ] && kill "$GUI_PID" 2>/dev/null || true
  for pid in "${DEVSIM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  DISPLAY=${DISPLAY:-} wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A display of our own.
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || { DISPLAY_NUMBER=$n; break; }
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && break
  sleep 0.1
done
# The pointer starts in the middle of the screen, over the dialogs, where it would raise a tool
# tip into the pictures: it waits in a corner instead.
command -v xdotool >/dev/null && xdotool mousemove 0 0 2>/dev/null || true

if [ ! -f "$WINEPREFIX/.vt36-ready" ]; then
  echo "== Wine prefix for pictures: $WINEPREFIX (first use)"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout "$LIMIT_S" wineboot -i >/dev/null 2>&1
  timeout "$LIMIT_S" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  timeout "$LIMIT_S" wineserver -w
  touch "$WINEPREFIX/.vt36-ready"
fi

( cd "$WORK" && wine "$WORK/brisk-update.exe" >/dev/null 2>&1 ) &
GUI_PID=$!
timeout "$LIMIT_S" wine "$DRIVER_EXE" "$CAPTION" "$LIMIT_S" --settle 2>/dev/null | tr -d '\r'
sleep 1  # the first paint of every control; a picture only, no assertion depends on it
import -display "$DISPLAY" -window root "$OUT/windows-update-dialog.png"
timeout "$LIMIT_S" wine "$DRIVER_EXE" "$CAPTION" "$LIMIT_S" --about 2>/dev/null | tr -d '\r'
command -v xdotool >/dev/null && xdotool mousemove 1 1 mousemove 0 0 2>/dev/null || true
sleep 1
import -display "$DISPLAY" -window root "$OUT/windows-about-dialog.png"
kill "$GUI_PID" 2>/dev/null || true
wait "$GUI_PID" 2>/dev/null || true
GUI_PID=""

# The station window at each resolution: the prefix's dpi is read when its server starts.
STATION_PORTS=(21 22)
for dpi in 96 120; do
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  DEVSIM_PIDS=()
  slaves=()
  for n in "${STATION_PORTS[@]}"; do
    rm -f "$WORK/devsim$n.out"
    "$DEVSIM" --timeout "$LIMIT_S" --page-write-ms 40 >"$WORK/devsim$n.out" 2>&1 &
    DEVSIM_PIDS+=($!)
  done
  for n in "${STATION_PORTS[@]}"; do
    slave=""
    for _ in $(seq 1 300); do
      slave=$(head -n 1 "$WORK/devsim$n.out" 2>/dev/null || true)
      [ -n "$slave" ] && break
      sleep 0.1
    done
    [ -n "$slave" ] || { echo "screenshots-windows: vt36-devsim did not start" >&2; exit 1; }
    slaves+=("$slave")
  done
  for i in "${!STATION_PORTS[@]}"; do
    timeout "$LIMIT_S" wine reg add 'HKLM\Software\Wine\Ports' /v "COM${STATION_PORTS[$i]}" \
      /t REG_SZ /d "${slaves[$i]}" /f >/dev/null 2>&1
  done
  timeout "$LIMIT_S" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f >/dev/null 2>&1
  timeout "$LIMIT_S" wineserver -w
  ( cd "$WORK" && wine "$WORK/brisk-update.exe" --station >/dev/null 2>&1 ) &
  GUI_PID=$!
  timeout "$LIMIT_S" wine "$STATION_DRIVER_EXE" unused.csv "$LIMIT_S" --running \
    --ports "COM${STATION_PORTS[0]},COM${STATION_PORTS[1]}" 2>/dev/null |
    tr -d '\r'
  import -display "$DISPLAY" -window root "$OUT/windows-station-$dpi.png"
  wineserver -k 2>/dev/null || true
  wait "$GUI_PID" 2>/dev/null || true
  GUI_PID=""
  for pid in "${DEVSIM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
done
timeout "$LIMIT_S" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
  >/dev/null 2>&1 || true
echo "pictures: $OUT/windows-update-dialog.png $OUT/windows-about-dialog.png" \
  "$OUT/windows-station-96.png $OUT/windows-station-120.png"

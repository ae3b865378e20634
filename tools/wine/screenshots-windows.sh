#!/usr/bin/env bash
# Pictures of the native Windows dialogs under Wine on a virtual X display (Xvfb): the update
# window as it opens, and the About dialog over it. Written to OUT_DIR as windows-*.png.
# Usage: tools/wine/screenshots-windows.sh WINDOWS_BUILD_DIR OUT_DIR
# Uses a prefix of its own beside the test prefix, with Wine's X11 driver instead of the null one.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
abs() { case "$1" in /*) echo "$1" ;; *) echo "$ROOT/$1" ;; esac; }
WIN_BUILD=$(abs "${1:-build/windows}")
OUT=$(abs "${2:-build/screenshots}")
GUI_EXE="$WIN_BUILD/gui/win32/brisk-update.exe"
DRIVER_EXE="$WIN_BUILD/tests/update-driver.exe"
CAPTION="Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update"
LIMIT_S=300
export WINEPREFIX="$WIN_BUILD/wineprefix-x11" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

for f in "$GUI_EXE" "$DRIVER_EXE"; do
  [ -f "$f" ] || { echo "screenshots-windows: $f is missing; build first" >&2; exit 2; }
done
mkdir -p "$OUT"
WORK="$WIN_BUILD/screenshots"
rm -rf "$WORK"
mkdir -p "$WORK"
cp "$GUI_EXE" "$ROOT/res/demo/Kadro_VT36_Psion_Base.txt" "$ROOT/res/demo/"*.bin "$WORK/"

XVFB_PID=""
GUI_PID=""
cleanup() {
  [ -n "$GUI_PID" ] && kill "$GUI_PID" 2>/dev/null || true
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
sleep 1
import -display "$DISPLAY" -window root "$OUT/windows-about-dialog.png"
echo "pictures: $OUT/windows-update-dialog.png $OUT/windows-about-dialog.png"

#!/usr/bin/env bash
# The dialogs' fit on a real X server: a 1280 x 720 screen with a 48-pixel panel along its top
# (the free area a desktop announces in _NET_WORKAREA), a window manager that puts a title bar
# and a border around each window (twm), and the desktop's text size (Xft.dpi) or Qt's scale.
# The About dialog is left out: twm gives a dialog its frame only now and then, and a dialog
# left without one keeps the place the frame allowance gave it, a few pixels off centre.
# Usage: fit_on_x11.sh GUI_TESTS DPI SCALE   (for example ... 96 1, ... 120 1, ... 96 1.5)
set -euo pipefail
GUI_TESTS=$1
DPI=${2:-96}
SCALE=${3:-1}
for tool in Xvfb xdotool twm xprop xrdb xwininfo; do
  command -v "$tool" >/dev/null || { echo "fit_on_x11: $tool is missing (./run deps)" >&2; exit 2; }
done
WORK=$(mktemp -d)
XVFB_PID=""
WM_PID=""
cleanup() {
  for pid in "$WM_PID" "$XVFB_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/../../tools/own_xvfb.sh"
if ! start_own_xvfb "$WORK" -screen 0 1280x720x24 -dpi "$DPI"; then
  echo "fit_on_x11: Xvfb did not start" >&2
  cat "$WORK/xvfb.log" >&2
  exit 2
fi
export DISPLAY="$XVFB_DISPLAY"
echo "Xft.dpi: $DPI" | xrdb -nocpp -merge
# Every font twm asks for is the one every X server has.
cat >"$WORK/twmrc" <<'TWM'
UsePPosition "on"
NoGrabServer
DecorateTransients
BorderWidth 1
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
TWM
twm -f "$WORK/twmrc" >"$WORK/twm.log" 2>&1 &
WM_PID=$!
# The window manager is ready once its icon manager is up.
for _ in $(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"TWM Icon Manager"' && break
  kill -0 "$WM_PID" 2>/dev/null || { echo "fit_on_x11: twm ended" >&2; cat "$WORK/twm.log" >&2; exit 2; }
  sleep 0.1
done
xwininfo -root -tree | grep -q '"TWM Icon Manager"' || { echo "fit_on_x11: twm did not start" >&2; exit 2; }
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 48, 1280, 672"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$SCALE" XDG_RUNTIME_DIR="$WORK" TMPDIR="$WORK" \
  "$GUI_TESTS" --gtest_filter='ScreenFit.TheUpdateWindowFitsItsScreen:ScreenFit.AMessageBoxFitsItsScreen:ScreenFit.GroupFramesShowTheirLeftLine'

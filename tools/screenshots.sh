#!/usr/bin/env bash
# Pictures of the window on a real X server (Xvfb, with a small window manager for the title
# bars): start-up, waiting, transferring, success box, failure box, About, and the station
# window with four stations mid-update; at scale 1 and 2 on a large screen, on a 1366 x 768
# laptop screen at 120 dpi (125 % text, where the window shrinks its dialog font to fit), and at
# scale 1.5 on a 1920 x 1080 screen.
# Usage: tools/screenshots.sh BUILD_DIR
# Output: BUILD_DIR/screenshots/scale1, scale2, laptop-120dpi, scale1.5
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build/dev}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SHOOTER="$BUILD/gui/qt/brisk-update-screenshots"
OUT="$BUILD/screenshots"
if [ ! -x "$SHOOTER" ]; then
  echo "screenshots: $SHOOTER is missing; build first (./run build)" >&2
  exit 2
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vt36-shots.XXXXXX") || exit 2
XVFB_PID=""
WM_PID=""
stop_x() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  WM_PID=""
  XVFB_PID=""
}
cleanup() {
  stop_x
  rm -rf "$WORK"
}
trap cleanup EXIT
. "$ROOT/tools/own_xvfb.sh"
trap 'exit 130' INT TERM

# Windows go where the program puts them; no decoration but the title bar.
cat >"$WORK/twmrc" <<'TWM'
UsePPosition "on"
RandomPlacement
NoGrabServer
NoTitleFocus
NoHighlight
DecorateTransients
BorderWidth 1
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
TWM

status=0
# name, screen size, dots per inch, Qt's scale factor
for config in "scale1 1400x1000 96 1" "scale2 2800x2000 96 2" "laptop-120dpi 1366x768 120 1" \
  "scale1.5 1920x1080 96 1.5"; do
  read -r name size dpi scale <<<"$config"
  rm -rf "$OUT/$name"
  mkdir -p "$OUT/$name"
  if ! start_own_xvfb "$WORK" -screen 0 "${size}x24" -dpi "$dpi"; then
    echo "screenshots: Xvfb did not start" >&2
    cat "$WORK/xvfb.log" >&2
    exit 2
  fi
  display=${XVFB_DISPLAY#:}
  # The desktop's text size, as a desktop sets it (125 % is 120 dpi).
  font_dpi=()
  if command -v xrdb >/dev/null; then
    echo "Xft.dpi: $dpi" | DISPLAY=":$display" xrdb -nocpp -merge
  else
    font_dpi=(QT_FONT_DPI="$dpi")
  fi
  if command -v twm >/dev/null; then
    DISPLAY=":$display" twm -f "$WORK/twmrc" >/dev/null 2>&1 &
    WM_PID=$!
  fi
  echo "== $name: $size at $dpi dpi, scale $scale (display :$display)"
  env "${font_dpi[@]}" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" DISPLAY=":$display" \
    TMPDIR="$WORK" XDG_RUNTIME_DIR="$WORK" "$SHOOTER" "$ROOT/res/demo" "$OUT/$name" || status=1
  stop_x
done
echo "Pictures in $OUT"
exit $status

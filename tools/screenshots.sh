#!/usr/bin/env bash
# Pictures of the window on a real X server (Xvfb, with a small window manager for the title
# bars), at scale 1 and 2: start-up, waiting, transferring, success box, failure box, About.
# Usage: tools/screenshots.sh BUILD_DIR      Output: BUILD_DIR/screenshots/scale1, scale2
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
for scale in 1 2; do
  rm -rf "$OUT/scale$scale"
  mkdir -p "$OUT/scale$scale"
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 "$((1400 * scale))x$((1000 * scale))x24" -nolisten tcp \
    >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  display=""
  for _ in $(seq 1 100); do
    display=$(cat "$WORK/display" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "screenshots: Xvfb did not start" >&2
    cat "$WORK/xvfb.log" >&2
    exit 2
  fi
  if command -v twm >/dev/null; then
    DISPLAY=":$display" twm -f "$WORK/twmrc" >/dev/null 2>&1 &
    WM_PID=$!
  fi
  echo "== scale $scale (display :$display)"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale DISPLAY=":$display" TMPDIR="$WORK" \
    XDG_RUNTIME_DIR="$WORK" "$SHOOTER" "$ROOT/res/demo" "$OUT/scale$scale" || status=1
  stop_x
done
echo "Pictures in $OUT"
exit $status

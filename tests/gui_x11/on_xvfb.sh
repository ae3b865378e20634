#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb on a free display, gone after.
# Usage: on_xvfb.sh COMMAND [ARGS...]
set -euo pipefail
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "on_xvfb: $tool is missing (./run deps)" >&2; exit 2; }
done
WORK=$(mktemp -d)
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/../../tools/own_xvfb.sh"
if ! start_own_xvfb "$WORK" -screen 0 1600x1200x24; then
  echo "on_xvfb: Xvfb did not start" >&2
  cat "$WORK/xvfb.log" >&2
  exit 2
fi
DISPLAY="$XVFB_DISPLAY" "$@"

#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb on a free display (-displayfd), gone after.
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
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
display=""
for _ in $(seq 1 300); do
  display=$(cat "$WORK/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "on_xvfb: Xvfb did not start" >&2
  cat "$WORK/xvfb.log" >&2
  exit 2
fi
DISPLAY=":$display" "$@"

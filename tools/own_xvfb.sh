# shellcheck shell=bash
# An X server of our own for the window's tests, the benches and the pictures: Xvfb on a free
# display. Source this file, then call
#   start_own_xvfb WORK_FOLDER [Xvfb options...]
# It sets XVFB_PID and XVFB_DISPLAY (":N") and returns 0, or returns 1 with the server's log in
# WORK_FOLDER/xvfb.log. The caller ends the server (kill "$XVFB_PID").
#
# Several X servers start at once on this machine (the suite runs its window tests side by side).
# Two Xvfb that start together can both take the same display number, and the loser's clients
# then cannot connect. So starts are taken one at a time under a lock file, and a server counts
# as started only once a client (xdotool) has talked to it; one that has not is started again.
# -noreset: the server keeps what clients set (the desktop's settings) when the last one leaves.

start_own_xvfb() {
  local work=$1
  shift
  local lock=/tmp/.vt36-xvfb-start.lock
  local display attempt
  XVFB_PID=""
  XVFB_DISPLAY=""
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "Xvfb or xdotool is missing (./run deps installs them)" >"$work/xvfb.log"
    return 1
  fi
  exec 9>>"$lock"
  if ! flock -w 120 9; then
    exec 9>&-
    echo "another X server's start held $lock for two minutes" >"$work/xvfb.log"
    return 1
  fi
  for attempt in 1 2 3; do
    rm -f "$work/display"
    Xvfb -displayfd 3 "$@" -noreset -nolisten tcp 3>"$work/display" 9>&- >>"$work/xvfb.log" 2>&1 &
    XVFB_PID=$!
    display=""
    for _ in $(seq 1 300); do
      display=$(cat "$work/display" 2>/dev/null || true)
      [ -n "$display" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$display" ] && kill -0 "$XVFB_PID" 2>/dev/null &&
      DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1; then
      XVFB_DISPLAY=":$display"
      break
    fi
    echo "start $attempt: no client could connect to display :${display:-?}" >>"$work/xvfb.log"
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  flock -u 9
  exec 9>&-
  [ -n "$XVFB_DISPLAY" ]
}

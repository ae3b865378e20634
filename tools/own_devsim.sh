# shellcheck shell=bash disable=SC2034  # the variables set here are the sourcing script's
# A simulated device on a pseudo-terminal of its own, for the demos, the window's tests and the
# benchmarks. Source this file, set DEVSIM to the simulator program, then call
#   start_devsim OUT [simulator options...]
# It starts the simulator in the background with its output in OUT, and sets SIM_PID, and
# SIM_TTY to the device of its pseudo-terminal (the first line it prints). Returns 1 with
# SIM_TTY "" when the simulator ended, or named no device within 30 s; OUT then tells why.
start_devsim() {
  local out=$1
  shift
  "$DEVSIM" "$@" >"$out" 2>&1 &
  SIM_PID=$!
  SIM_TTY=""
  for _ in $(seq 1 300); do
    SIM_TTY=$(head -n 1 "$out" 2>/dev/null || true)
    case "$SIM_TTY" in /dev/*) return 0 ;; esac
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  SIM_TTY=""
  return 1
}

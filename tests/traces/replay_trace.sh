#!/usr/bin/env bash
# Replays one trace kept here against the console: vt36-devsim --replay plays the device's side,
# brisk-update-cli updates it with the firmware the trace was recorded with. Passes when the
# console ends with the exit status and the outcome traces.txt gives for the trace, and the
# simulator finds that the console followed the trace to its end.
#   tests/traces/replay_trace.sh DEVSIM CLI NAME
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
DEVSIM="$1"
CLI="$2"
name="$3"
# shellcheck source=../../tools/own_devsim.sh
source "$here/../../tools/own_devsim.sh"

read -r _ want_status want_outcome < <(grep "^$name " "$here/traces.txt")
if [ -z "${want_status:-}" ]; then
  echo "replay: $name is not in traces.txt"
  exit 1
fi
work=$(mktemp -d)
trap 'kill "${SIM_PID:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/tmp"
if ! start_devsim "$work/devsim.out" --replay "$here/$name.trace" --timeout 120; then
  echo "replay: the simulator did not start:"
  cat "$work/devsim.out"
  exit 1
fi
status=0
XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" "$CLI" --trace "$work/replayed.trace" \
  --port "$SIM_TTY" --firmware-folder "$here/firmware" >"$work/cli.out" 2>&1 || status=$?
sim_status=0
wait "$SIM_PID" || sim_status=$?
outcome=$(sed -n 's/^ *[0-9]* note  outcome: //p' "$work/replayed.trace" | tail -1)

failed=0
if [ "$status" != "$want_status" ]; then
  echo "replay: $name: the console exited with $status, not $want_status"
  failed=1
fi
if [ "$outcome" != "$want_outcome" ]; then
  echo "replay: $name: the outcome is \"$outcome\", not \"$want_outcome\""
  failed=1
fi
if [ "$sim_status" != 0 ]; then
  echo "replay: $name: the console did not follow the trace (simulator's exit status $sim_status)"
  failed=1
fi
echo "---- simulator"
cat "$work/devsim.out"
if [ "$failed" != 0 ]; then
  echo "---- console"
  cat "$work/cli.out"
  echo "---- the replayed session's trace, without the page data"
  grep -v '^ *[0-9]* tx    .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..  |' "$work/replayed.trace"
fi
exit "$failed"

# shellcheck shell=bash disable=SC2154  # here, work and manifest are the sourcing script's
# What record.sh and record_windows.sh share: the cases to record, each case's simulator and
# the line each recorded trace gets in traces.txt. Sourced, not run, by a script that has set
# `here` (this folder), DEVSIM (the simulator), `work` (its scratch folder), `manifest`
# (traces.txt) and CASES (name: the simulator's fault options).

# shellcheck source=../../tools/own_devsim.sh
source "$here/../../tools/own_devsim.sh"

# Sets `names` to the cases named (NAME...), or to every case, in order, when none is.
choose_cases() {
  names=("$@")
  if [ ${#names[@]} -eq 0 ]; then
    mapfile -t names < <(printf '%s\n' "${!CASES[@]}" | sort)
  fi
}

# Starts the simulator of case NAME with OPTIONS... and the case's faults; ends the script when
# there is no such case (2) or the simulator does not start (1, with what it said).
start_case_devsim() {
  local name=$1
  shift
  [ -n "${CASES[$name]+set}" ] || { echo "record: no case $name" >&2; exit 2; }
  # shellcheck disable=SC2086  # the options are words
  start_devsim "$work/devsim.out" "$@" ${CASES[$name]} || {
    cat "$work/devsim.out" >&2
    exit 1
  }
}

stop_case_devsim() {
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
}

# Puts case NAME's line in traces.txt, in place of any earlier one: the exit status STATUS and
# the outcome its trace (here/NAME.trace) ends with. The comments stay first, the cases sorted.
# Ends the script (1) when the trace has no outcome.
note_case() {
  local name=$1 status=$2 outcome
  outcome=$(sed -n 's/^ *[0-9]* note  outcome: //p' "$here/$name.trace" | tr -d '\r' | tail -1)
  [ -n "$outcome" ] || { echo "record: $name: the trace has no outcome" >&2; exit 1; }
  grep -v "^$name " "$manifest" >"$work/manifest" || true
  printf '%s %s %s\n' "$name" "$status" "$outcome" >>"$work/manifest"
  { grep '^#' "$work/manifest"; grep -v '^#' "$work/manifest" | sort; } >"$manifest"
  echo "record: $name: exit status $status, outcome $outcome"
}

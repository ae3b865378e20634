#!/usr/bin/env bash
# Records the traces kept here: the real console updates the real simulator, with the fault
# each case names, and keeps its wire trace; the console's exit status and the outcome the trace
# ends with go into traces.txt, which the suite replays (replay_trace.sh).
#   tests/traces/record.sh BUILD_DIR [NAME...]   (default: every case)
# Record again after a change to what the console sends or how it waits, and read the diff.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
shift
DEVSIM="$build/tools/devsim/vt36-devsim"
CLI="$build/cli/brisk-update-cli"
# shellcheck source=../../tools/own_devsim.sh
source "$here/../../tools/own_devsim.sh"

# name: the simulator's fault options
declare -A CASES=(
  [good_update]=""
  [page_rejected_once]="--reject-page 1"
  [stray_byte_after_page]="--stray-after-page 1"
  [no_version_reply]="--silent-version"
  [invalid_version]="--version-text TQ-PH99-9.99"
  [version_too_slow]="--version-gap-ms 300"
  [no_ready]="--silent-ready"
  [invalid_ready]="--ready-byte 3F"
  [page_rejected_five_times]="--reject-page 1 --reject-count 5"
  [no_page_answer]="--page-write-ms 4000"
)
names=("$@")
[ ${#names[@]} -eq 0 ] && mapfile -t names < <(printf '%s\n' "${!CASES[@]}" | sort)

work=$(mktemp -d)
trap 'kill "${SIM_PID:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
manifest="$here/traces.txt"
touch "$manifest"
for name in "${names[@]}"; do
  [ -n "${CASES[$name]+set}" ] || { echo "record: no case $name" >&2; exit 2; }
  rm -rf "$work/config" "$work/tmp" && mkdir -p "$work/config" "$work/tmp"
  # shellcheck disable=SC2086  # the options are words
  start_devsim "$work/devsim.out" --timeout 120 ${CASES[$name]} || {
    cat "$work/devsim.out" >&2
    exit 1
  }
  status=0
  XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" "$CLI" --trace "$here/$name.trace" \
    --port "$SIM_TTY" --firmware-folder "$here/firmware" >"$work/cli.out" 2>&1 || status=$?
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  outcome=$(sed -n 's/^ *[0-9]* note  outcome: //p' "$here/$name.trace" | tail -1)
  [ -n "$outcome" ] || { echo "record: $name: the trace has no outcome" >&2; exit 1; }
  grep -v "^$name " "$manifest" >"$work/manifest" || true
  printf '%s %s %s\n' "$name" "$status" "$outcome" >>"$work/manifest"
  { grep '^#' "$work/manifest"; grep -v '^#' "$work/manifest" | sort; } >"$manifest"
  echo "record: $name: exit status $status, outcome $outcome"
done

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

work=$(mktemp -d)
trap 'kill "${SIM_PID:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
manifest="$here/traces.txt"
touch "$manifest"
# shellcheck source=record_case.sh
source "$here/record_case.sh"
choose_cases "$@"
for name in "${names[@]}"; do
  start_case_devsim "$name" --timeout 120
  rm -rf "$work/config" "$work/tmp" && mkdir -p "$work/config" "$work/tmp"
  status=0
  XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" "$CLI" --trace "$here/$name.trace" \
    --port "$SIM_TTY" --firmware-folder "$here/firmware" >"$work/cli.out" 2>&1 || status=$?
  stop_case_devsim
  note_case "$name" "$status"
done

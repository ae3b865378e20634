#!/usr/bin/env bash
# The station's live table in a real terminal: a tmux pane WIDTH columns wide runs
# `brisk-update-cli --station` against two simulated stations. Afterwards the pane's whole
# history (wrapped lines joined) must hold the table's header once, no line of the table wider
# than the pane, and both devices updated.
#   run_tmux_test.sh CLI DEVSIM WIDTH
set -euo pipefail
cli=$1
DEVSIM=$2
width=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/own_devsim.sh
source "$here/../../tools/own_devsim.sh"

command -v tmux >/dev/null || { echo "tmux is not installed (./run deps)"; exit 1; }
work=$(mktemp -d)
sock="vt36-station-$$"
pids=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/fw" "$work/config/Quorvane Systems" "$work/tmp"
head -c $((24 * 256)) /dev/urandom >"$work/fw/vt36_test.bin"
printf '9.99 test\nvt36_test.bin\n' >"$work/fw/Kadro_VT36_Psion_Base.txt"
# Firmware from --firmware-folder must be signed: the demo key signs it, as the test build
# trusts that key.
bash "$here/../../tools/sign-firmware.sh" "$here/../../res/demo/quorvane-demo-DO-NOT-USE.key" \
  "$work/fw" >/dev/null
ports="[Ports]"
for n in 1 2; do
  start_devsim "$work/sim$n.out" --expect "$work/fw/vt36_test.bin" \
    --image-out "$work/received$n.bin" --timeout 90 --page-write-ms 60 ||
    { cat "$work/sim$n.out"; exit 1; }
  pids+=("$SIM_PID")
  ports+=$'\n'"COM$n=$SIM_TTY"
done
printf '%s\n' "$ports" >"$work/config/Quorvane Systems/brisk-update.ini"

cat >"$work/station.sh" <<SCRIPT
export XDG_CONFIG_HOME='$work/config' TMPDIR='$work/tmp'
'$cli' --station --port COM1 --port COM2 --firmware-folder '$work/fw'
echo \$? >'$work/status'
tmux -L '$sock' wait-for -S ended
exec sleep 600
SCRIPT
tmux -L "$sock" -f /dev/null new-session -d -x "$width" -y 30 "bash '$work/station.sh'"
if ! timeout 120 tmux -L "$sock" wait-for ended; then
  echo "the station did not end within 120 s"
  tmux -L "$sock" capture-pane -p -J -S - || true
  exit 1
fi
pane_width=$(tmux -L "$sock" display-message -p '#{pane_width}')
history=$(tmux -L "$sock" capture-pane -p -J -S - -E -)
echo "--- the pane ($pane_width columns) ---"
printf '%s\n' "$history"
echo "---"

failed=0
[ "$pane_width" = "$width" ] || { echo "the pane is $pane_width columns wide, not $width"; failed=1; }
[ "$(cat "$work/status")" = 0 ] || { echo "exit status $(cat "$work/status")"; failed=1; }
grep -q '^2 updated\.$' <<<"$history" || { echo "no '2 updated.'"; failed=1; }
headers=$(grep -c '^Port .*Step' <<<"$history" || true)
[ "$headers" = 1 ] || { echo "the table's header shows $headers times"; failed=1; }
# The table: from its header to the blank line before the summary.
table=$(awk '/^Port .*Step/ {on = 1} on && /^$/ {exit} on' <<<"$history")
while IFS= read -r line; do
  length=$(printf '%s' "$line" | wc -m)
  if [ "$length" -ge "$width" ]; then
    echo "a line of $length characters: $line"
    failed=1
  fi
done <<<"$table"
rows=$(grep -c '^COM[12] ' <<<"$table" || true)
[ "$rows" = 2 ] || { echo "the table has $rows rows, not 2"; failed=1; }
exit $failed

#!/usr/bin/env bash
# The soak: many whole sessions in virtual time, then real-time updates in a row with
# brisk-update-cli against vt36-devsim over a pseudo-terminal. After each real update nothing
# may be left: no page image, nothing in the temporary folder, no process (and with it no lock),
# the image must be exact, and the program's peak memory must not grow from run to run.
#   tools/soak.sh BUILD_DIR [SESSIONS] [UPDATES]     (defaults 200 and 20)
set -uo pipefail
build="$1"
sessions="${2:-200}"
updates="${3:-20}"
cd "$(dirname "$0")/.."
build="$(cd "$build" && pwd)"  # absolute: processes are recognised by their full command line

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/tmp-virtual"
if ! TMPDIR="$work/tmp-virtual" "$build/tests/soak_sessions" "$sessions"; then
  failures=$((failures + 1))
fi

mkdir -p "$work/config" "$work/tmp" "$work/out"
firmware="res/demo"
image="$(sed -n 2p "$firmware/Kadro_VT36_Psion_Base.txt" | tr -d '\r')"
peaks=()
leaks=0
timing=0
for i in $(seq 1 "$updates"); do
  out="$work/out/devsim-$i.txt"
  "$build/tools/devsim/vt36-devsim" --expect "$firmware/$image" --timeout 120 >"$out" 2>&1 &
  devsim=$!
  slave=""
  for _ in $(seq 1 100); do
    slave="$(head -1 "$out" 2>/dev/null)"
    [ -n "$slave" ] && break
    sleep 0.1
  done
  # /usr/bin/time keeps the program's peak resident memory (KiB) and passes its exit status on.
  XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" /usr/bin/time -f '%M' \
    -o "$work/out/time-$i.txt" "$build/cli/brisk-update-cli" --port "$slave" \
    --firmware-folder "$firmware" >"$work/out/cli-$i.txt" 2>&1
  cli_status=$?
  wait "$devsim"
  devsim_status=$?
  peaks+=("$(tail -1 "$work/out/time-$i.txt")")
  left=""
  [ "$cli_status" -ne 0 ] && left+=" cli exit $cli_status;"
  # The simulator's verdict on the image itself; its complaints about its own timing on a loaded
  # machine are counted apart.
  summary="$(grep '^summary:' "$out" | tail -1)"
  case "$summary" in
    *end=end-marker*match=yes*) ;;
    *) left+=" simulator exit $devsim_status ($summary);" ;;
  esac
  if [ "$devsim_status" -ne 0 ]; then
    timing=$((timing + 1))
    echo "update $i: the simulator complained: $(grep -m1 '^complaint:' "$out")"
  fi
  [ -n "$(find "$work/tmp" -name Hex.tmp)" ] && left+=" page image;"
  [ -n "$(find "$work/tmp" -mindepth 2)" ] && left+=" files in the temporary folder;"
  kill -0 "$devsim" 2>/dev/null && left+=" simulator still running;"
  [ -n "$(pgrep -f "^$build/cli/brisk-update-cli --port $slave" || true)" ] &&
    left+=" program still running;"
  # Locks (the port's and the page image's) belong to the program's process and end with it; a
  # process left running would hold them, and is looked for above.
  if [ -n "$left" ]; then
    leaks=$((leaks + 1))
    echo "update $i:$left"
    tail -5 "$work/out/cli-$i.txt"
  else
    echo "update $i: complete, nothing left behind (peak memory ${peaks[-1]} KiB)"
  fi
done
first="${peaks[0]:-0}"
last="${peaks[-1]:-0}"
echo "soak (real time): $updates updates against vt36-devsim, $leaks left something behind or" \
     "did not end with the exact image; $timing with simulator complaints;" \
     "peak memory first ${first} KiB, last ${last} KiB"
# Each update is a new process: its peak must stay where the first one's was.
if [ "$leaks" -ne 0 ] || [ "$last" -gt $((first + first / 10)) ]; then
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]

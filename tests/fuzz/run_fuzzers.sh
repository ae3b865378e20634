#!/usr/bin/env bash
# Runs the fuzz targets on every core (libFuzzer's -fork), one target after the other, from the
# corpus kept in the repository, and prints each target's executions, executions per second per
# core and findings.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]   each target for SECONDS
#   tests/fuzz/run_fuzzers.sh --runs N BUILD_DIR [TARGET...]  each target until N executions
# VT_FUZZ_WORKERS sets the number of processes (default: every core, nproc); VT_FUZZ_UNIT names
# what one execution is in the figures ("sessions" for fuzz_device_session's campaign).
#
# A finding (crash, sanitizer report, leak, time-out) is kept in BUILD_DIR/findings/<target>/;
# reproduce it with: BUILD_DIR/tests/fuzz/<target> BUILD_DIR/findings/<target>/<file>
# (VT_FUZZ_TRACE=1 in front shows a device session's exchange). The whole log of a run is
# BUILD_DIR/logs/<target>.log.
#
# The corpus: new inputs of a run go to BUILD_DIR/corpus/<target>/ (kept between runs); after
# the run, a merge (-merge=1) puts into tests/fuzz/corpus/<target>/ only the inputs that reach
# code the seeds do not. The named files there are the hand-made seeds and are never touched;
# the grown part (files named by their SHA-1) is minimised on every merge, by the edges
# reached (-use_counters=0: how often an edge runs is for the fuzzing, not for what is kept);
# an input kept before stays while it still adds to the seeds. It is capped at VT_FUZZ_CORPUS_FILES files (default 300) and VT_FUZZ_CORPUS_BYTES bytes
# (default 262144) per target, the smallest inputs first. VT_FUZZ_MERGE=0 leaves the
# repository's corpus alone.
# Exit status 0 when no target found anything.
set -uo pipefail

runs=""
if [ "${1:-}" = "--runs" ]; then
  runs="$2"
  shift 2
fi
build="$1"
shift
seconds=""
if [ -z "$runs" ]; then
  seconds="$1"
  shift
fi
here="$(cd "$(dirname "$0")" && pwd)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(
    fuzz_device_session
    fuzz_firmware_files
    fuzz_settings_ports
    fuzz_console_args
    fuzz_station_events
    fuzz_station_report
    fuzz_signature
    fuzz_trace_reader
  )
fi
workers="${VT_FUZZ_WORKERS:-$(nproc)}"
max_files="${VT_FUZZ_CORPUS_FILES:-300}"
max_bytes="${VT_FUZZ_CORPUS_BYTES:-262144}"
merge="${VT_FUZZ_MERGE:-1}"
unit="${VT_FUZZ_UNIT:-executions}"  # what one execution is called in the figures
# Time-outs per input are generous: a whole session runs under the sanitizers.
limits=(-timeout=60 -rss_limit_mb=2048)

# The last status line of a fork run: "#EXECS: cov: ... time: SECONDSs job: ...".
last_status() { grep -E '^#[0-9]+: cov:' "$1" | tail -1; }

# Merges this run's inputs into the repository's corpus of target $1 (see above).
merge_corpus() {
  local t="$1" bin="$2" work="$3" repo="$4" log="$5"
  local fresh added kept=0 bytes=0 size f name
  fresh="$(mktemp -d)"
  mkdir -p "$repo"
  # The seeds go in first: the merge adds only what covers more than they do. Then what the
  # repository had grown, so that an input kept before stays while it still counts (fewer
  # changes to commit), then this run's.
  find "$repo" -maxdepth 1 -regextype posix-extended -type f ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$fresh/" \;
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$bin" -merge=1 -use_counters=0 "${limits[@]}" "$fresh" "$repo" >>"$log" 2>&1
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$bin" -merge=1 -use_counters=0 "${limits[@]}" "$fresh" "$work" >>"$log" 2>&1
  find "$repo" -maxdepth 1 -regextype posix-extended -type f -regex '.*/[0-9a-f]{40}' -delete
  added=0
  while read -r size f; do
    name="$(basename "$f")"
    [ -e "$repo/$name" ] && continue  # a seed's copy
    [[ "$name" =~ ^[0-9a-f]{40}$ ]] || continue
    added=$((added + 1))
    if [ "$kept" -lt "$max_files" ] && [ $((bytes + size)) -le "$max_bytes" ]; then
      cp "$f" "$repo/$name"
      kept=$((kept + 1))
      bytes=$((bytes + size))
    fi
  done < <(find "$fresh" -maxdepth 1 -type f -printf '%s %p\n' | sort -n)
  rm -rf "$fresh"
  if [ "$kept" -lt "$added" ]; then
    echo "fuzz: $t: corpus capped: $kept of $added grown inputs kept ($bytes bytes)"
  fi
  echo "fuzz: $t: tests/fuzz/corpus/$t/ holds $(find "$repo" -maxdepth 1 -type f | wc -l) inputs"
}

total_findings=0
summary=()
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/$t"
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  repo="$here/corpus/$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $t is not built ($bin)" >&2
    total_findings=$((total_findings + 1))
    summary+=("$(printf '%-22s not built' "$t")")
    continue
  fi
  mkdir -p "$work" "$findings" "$(dirname "$log")" "$repo"
  # This run's findings only: an earlier run's are in its own log.
  find "$findings" -type f -delete
  if [ -n "$runs" ]; then
    echo "fuzz: $t until $runs $unit on $workers cores"
    budget=(-runs="$runs")
  else
    echo "fuzz: $t for ${seconds} s on $workers cores"
    budget=(-max_total_time="$seconds")
  fi
  # The fork's scratch folders go where the build is, not into a shared /tmp.
  scratch="$(mktemp -d "$build/fork.XXXXXX")"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" TMPDIR="$scratch" \
    "$bin" -fork="$workers" "${budget[@]}" "${limits[@]}" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "$repo" >"$log" 2>&1 &
  pid=$!
  if [ -n "$runs" ]; then
    # A long campaign tells how far it got once a minute.
    while kill -0 "$pid" 2>/dev/null; do
      for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null && sleep 1; done
      line="$(last_status "$log")"
      [ -z "$line" ] && continue
      done_runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
      secs=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$line")
      awk -v n="$done_runs" -v s="$secs" -v w="$workers" -v r="$runs" -v u="$unit" 'BEGIN {
        if (s == 0 || n == 0 || n >= r) exit
        printf "fuzz: %d of %d %s after %d s, %.0f per second per core, %.0f min to go\n",
               n, r, u, s, n / s / w, (r - n) / (n / s) / 60 }'
    done
  fi
  wait "$pid"
  status=$?
  rm -rf "$scratch"
  line="$(last_status "$log")"
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
  secs=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$line")
  per_core=$(awk -v n="${execs:-0}" -v s="${secs:-0}" -v w="$workers" \
             'BEGIN { if (s > 0) printf "%.0f", n / s / w; else print "?" }')
  # libFuzzer also keeps slow-unit-* files: inputs that merely took long, not findings.
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
          -o -name 'oom-*' \) | wc -l)
  [ $status -ne 0 ] && [ "$found" -eq 0 ] && found=1  # stopped for a reason it kept no file of
  total_findings=$((total_findings + found))
  summary+=("$(printf '%-22s %10s %s in %5s s  %6s per second per core  %d findings' \
              "$t" "${execs:-?}" "$unit" "${secs:-?}" "$per_core" "$found")")
  if [ "$found" -ne 0 ]; then
    echo "fuzz: $t found something; the end of its log ($log):"
    grep -v -E '^(#[0-9]+: cov:|INFO:|  NEW_FUNC)' "$log" | tail -40
    find "$findings" -type f ! -name 'slow-unit-*' -printf "fuzz:   %p\n"
  fi
  [ "$merge" != 0 ] && merge_corpus "$t" "$bin" "$work" "$repo" "$log"
done
if [ -n "$runs" ]; then
  echo "fuzz summary (until $runs $unit per target, $workers cores):"
else
  echo "fuzz summary (${seconds} s per target, $workers cores):"
fi
printf '  %s\n' "${summary[@]}"
[ "$total_findings" -eq 0 ]

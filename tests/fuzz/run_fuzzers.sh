#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, starting from the seed corpus kept in
# the repository, and prints each target's executions, executions per second and findings.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# A finding (crash, sanitizer report, leak, time-out) is kept in BUILD_DIR/findings/<target>/;
# reproduce it with: BUILD_DIR/tests/fuzz/<target> BUILD_DIR/findings/<target>/<file>
# Exit status 0 when no target found anything.
set -uo pipefail
build="$1"
seconds="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_device_session fuzz_firmware_files fuzz_settings_ports
                                     fuzz_console_args fuzz_trace_reader)

total_findings=0
summary=()
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/$t"
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  # This run's findings only: an earlier run's are in its own log.
  find "$findings" -type f -delete
  echo "fuzz: $t for ${seconds} s"
  # Time-outs per input are generous: a whole session runs under the sanitizers.
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$work" "$here/corpus/$t" >"$log" 2>&1
  status=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  # libFuzzer also keeps slow-unit-* files: inputs that merely took long, not findings.
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
          -o -name 'oom-*' \) | wc -l)
  [ $status -ne 0 ] && [ "$found" -eq 0 ] && found=1  # stopped for a reason it kept no file of
  total_findings=$((total_findings + found))
  summary+=("$(printf '%-22s %10s executions  %6s per second  %d findings' "$t" "${execs:-?}" \
              "${rate:-?}" "$found")")
  if [ "$found" -ne 0 ]; then
    echo "fuzz: $t found something; the end of its log ($log):"
    tail -40 "$log"
  fi
done
echo "fuzz summary (${seconds} s per target):"
printf '  %s\n' "${summary[@]}"
[ "$total_findings" -eq 0 ]

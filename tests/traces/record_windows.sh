#!/usr/bin/env bash
# Records the Windows programs' traces kept here: brisk-update-cli.exe (or, for the *_window
# cases, brisk-update.exe through its window, its buttons pressed by update-driver.exe) under
# Wine updates the Linux simulator over a COM port Wine maps to its pseudo-terminal (as
# ./run test-windows does), and keeps its wire trace; the exit status and the outcome go into
# traces.txt. The suite replays them against the Linux console: a trace from either system, of
# either front end, replays the same.
#   tests/traces/record_windows.sh WINDOWS_BUILD LINUX_BUILD [NAME...]   (default: every case)
#   (after ./run test-windows: build/windows build/dev)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
win_build="$(cd "$1" && pwd)"
linux_build="$(cd "$2" && pwd)"
shift 2
DEVSIM="$linux_build/tools/devsim/vt36-devsim"
WINE_RUN="$here/../../tools/wine/wine-run"
PORT=5
export WINEPREFIX="$win_build/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY

# name: the simulator's fault options
declare -A CASES=(
  [good_update_windows_console]=""
  [invalid_version_windows_console]="--version-text TQ-PH99-9.99"
  [good_update_windows_window]=""
)

work=$(mktemp -d)
trap 'kill "${SIM_PID:-}" 2>/dev/null || true; wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -p "$work/program"
# The console takes its firmware from its own folder; the window is named it.
cp "$win_build/cli/brisk-update-cli.exe" "$win_build/gui/win32/brisk-update.exe" \
  "$here"/firmware/* "$work/program/"
firmware_win=$("$WINE_RUN" winepath -w "$work/program" 2>/dev/null | tr -d '\r')
manifest="$here/traces.txt"
# shellcheck source=record_case.sh
source "$here/record_case.sh"
choose_cases "$@"
for name in "${names[@]}"; do
  start_case_devsim "$name" --timeout 300
  # Wine maps COMn when its server starts: map the port, then let the server end.
  "$WINE_RUN" reg add 'HKLM\Software\Wine\Ports' /v "COM$PORT" /t REG_SZ /d "$SIM_TTY" /f \
    >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1 || true
  trace_win=$("$WINE_RUN" winepath -w "$work/$name.trace" 2>/dev/null | tr -d '\r')
  status=0
  if [[ $name == *_window ]]; then
    wineserver -p >/dev/null 2>&1 || true
    (cd "$work/program" && export VT36_TRACE="$work/$name.trace" &&
      timeout 300 "$WINE_RUN" ./brisk-update.exe --firmware-folder "$firmware_win" "/C$PORT") \
      >"$work/gui.out" 2>&1 &
    gui=$!
    timeout 300 "$WINE_RUN" "$win_build/tests/update-driver.exe" \
      "Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update" 300 >"$work/driver.out" 2>&1 || true
    wait "$gui" || status=$?
  else
    (cd "$work/program" && timeout 300 "$WINE_RUN" ./brisk-update-cli.exe "/C$PORT" \
      --trace "$trace_win") >"$work/cli.out" 2>&1 || status=$?
  fi
  stop_case_devsim
  wineserver -k >/dev/null 2>&1 || true
  cp "$work/$name.trace" "$here/$name.trace"
  note_case "$name" "$status"
done

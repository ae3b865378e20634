#!/usr/bin/env bash
# The Windows build's tests under Wine: one whole update of a simulated device by
# brisk-update-cli.exe and one by brisk-update.exe through its window (buttons pressed by
# update-driver.exe) on the firmware of a folder named with --firmware-folder, each over a COM
# port of the Wine prefix; the window refusing an unknown option; a log-off during the window's
# transfer; brisk-update-cli.exe --station updating two simulated devices at once, with a
# report; brisk-update.exe --station updating two more through its window (buttons pressed by
# station-driver.exe), its report saved through the window, and a log-off while its sessions
# run, Cancel while its sessions wait, and closing it while they run; the pre-flight check of a free port and a missing one; every test program (the comm
# tests over another port, a line that echoes); and, when INSTALLER names a built setup program,
# a silent install and uninstall.
# Usage: tools/wine/test-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [INSTALLER]
#   (for example build/windows build/dev; the Linux build supplies vt36-devsim)
# The prefix lives in WINDOWS_BUILD_DIR/wineprefix and is set up on first use.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
abs() { case "$1" in /*) echo "$1" ;; *) echo "$ROOT/$1" ;; esac; }
WIN_BUILD=$(abs "${1:-build/windows}")
LINUX_BUILD=$(abs "${2:-build/dev}")
WINE_RUN="$ROOT/tools/wine/wine-run"
DEVSIM="$LINUX_BUILD/tools/devsim/vt36-devsim"
CLI_EXE="$WIN_BUILD/cli/brisk-update-cli.exe"
GUI_EXE="$WIN_BUILD/gui/win32/brisk-update.exe"
DRIVER_EXE="$WIN_BUILD/tests/update-driver.exe"
HOLDER_EXE="$WIN_BUILD/tests/station-child.exe"
STATION_DRIVER_EXE="$WIN_BUILD/tests/station-driver.exe"
INSTALLER="${3:-}"
FIRMWARE_DIR="$ROOT/res/demo"
PORT=5        # the simulated device of the console program
GUI_PORT=6    # the simulated device of the window
ECHO_PORT=7   # a line that echoes, for the comm tests
END_PORT=8    # the simulated device of the window whose user logs off
GONE_PORT=11  # a silent device whose line goes away while the console waits
# The station's devices in groups, each named by the start of its arrays: GROUP_PORTS (their
# COM numbers), GROUP_DEVSIM_PIDS (their simulators), GROUP_SLAVES (their ptys).
STATION_PORTS=(9 10)  # the simulated devices of the station
WINDOW_PORTS=(12 13)  # the simulated devices of the station window
WINDOW_END_PORTS=(14 15)  # the station window's devices whose user logs off
WINDOW_WAIT_PORTS=(16 17)  # silent devices: Cancel, and closing the window, while they wait
STATION_GROUPS=(STATION WINDOW WINDOW_END WINDOW_WAIT)
INSTALL_LIMIT_S=120
# Generous limits: a fresh prefix takes seconds, a loaded machine more.
PREFIX_LIMIT_S=600
UPDATE_LIMIT_S=600

export WINEPREFIX="$WIN_BUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# The folder names of the run are UTF-8, and Wine reads them by the locale.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY

for f in "$DEVSIM" "$CLI_EXE" "$GUI_EXE" "$DRIVER_EXE" "$HOLDER_EXE" "$STATION_DRIVER_EXE"; do
  [ -f "$f" ] || { echo "test-windows: $f is missing; build first" >&2; exit 2; }
done

WORK="$WIN_BUILD/whole-update"
DEVSIM_PID=""
GUI_DEVSIM_PID=""
END_DEVSIM_PID=""
GONE_DEVSIM_PID=""
STATION_DEVSIM_PIDS=()
WINDOW_DEVSIM_PIDS=()
WINDOW_END_DEVSIM_PIDS=()
WINDOW_WAIT_DEVSIM_PIDS=()
# shellcheck disable=SC2034  # the groups' ptys, filled and read through namerefs
STATION_SLAVES=() WINDOW_SLAVES=() WINDOW_END_SLAVES=() WINDOW_WAIT_SLAVES=()
ECHO_PID=""
SERVER_STARTED=""
cleanup() {
  for pid in "$DEVSIM_PID" "$GUI_DEVSIM_PID" "$END_DEVSIM_PID" "$GONE_DEVSIM_PID" "$ECHO_PID" \
    "${STATION_DEVSIM_PIDS[@]}" "${WINDOW_DEVSIM_PIDS[@]}" "${WINDOW_END_DEVSIM_PIDS[@]}" \
    "${WINDOW_WAIT_DEVSIM_PIDS[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  if [ -n "$SERVER_STARTED" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A step that fails under set -e names itself: its line, its command and its status.
trap 'failed_status=$?; if [[ $- == *e* ]]; then
  echo "test-windows: FAILED at line $LINENO (status $failed_status): $BASH_COMMAND" >&2; fi' ERR
# A Wine command whose output is shown only when it fails (reg writes its errors to stdout).
# The output goes to a file, never a pipe: the Wine server and services a command starts keep
# its standard output open after it ends.
quiet_wine() {
  local out status=0
  out=$(mktemp)
  timeout "$PREFIX_LIMIT_S" "$WINE_RUN" "$@" >"$out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$out" >&2
    echo "test-windows: $* returned $status" >&2
  fi
  rm -f "$out"
  return "$status"
}

# The prefix: made once, with the null graphics driver (windows without a display) and no
# close delay.
if [ ! -f "$WINEPREFIX/.vt36-ready" ]; then
  echo "== Wine prefix: $WINEPREFIX (first use; this takes a while)"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout "$PREFIX_LIMIT_S" wineboot -i >/dev/null 2>&1
  quiet_wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f
  quiet_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  timeout "$PREFIX_LIMIT_S" wineserver -w
  touch "$WINEPREFIX/.vt36-ready"
fi
# Wine's own Tahoma and Marlett in the prefix, so "MS Shell Dlg" is the font it stands for
# rather than a host font (the dialogs' places depend on it).
FONTS="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -f "$FONTS/tahoma.ttf" ] && [ -f /usr/share/wine/fonts/tahoma.ttf ]; then
  mkdir -p "$FONTS"
  cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf "$FONTS/"
fi

# One simulated device per program, each behind its own pty and COM port.
rm -rf "$WORK"
# The console program and the window run from a folder whose name lies outside every legacy
# code page, and the window takes its firmware from another such folder.
UNICODE_FOLDER="Prüfung Ordner/Brisk Ω"
CLI_PROGRAM="$WORK/cli/$UNICODE_FOLDER"
GUI_PROGRAM="$WORK/gui/$UNICODE_FOLDER"
GUI_FIRMWARE_DIR="$WORK/gui/Firmware Ω"
mkdir -p "$CLI_PROGRAM" "$GUI_PROGRAM" "$GUI_FIRMWARE_DIR" "$WORK/end/program" "$WORK/gone" \
  "$WORK/station/program"
IMAGE_NAME=$(sed -n 2p "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" | tr -d '\r')
IMAGE="$FIRMWARE_DIR/$IMAGE_NAME"
# The programs find their firmware beside themselves, as an installed copy does.
cp "$CLI_EXE" "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$IMAGE" "$CLI_PROGRAM/"
cp "$GUI_EXE" "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$IMAGE" "$GUI_PROGRAM/"
cp "$GUI_EXE" "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$IMAGE" "$WORK/end/program/"
# The station's folder has a blank in its name: each session is started by that path.
STATION_PROGRAM="$WORK/station/program folder"
mkdir -p "$STATION_PROGRAM"
cp "$CLI_EXE" "$FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$IMAGE" "$STATION_PROGRAM/"
# The window is started on other firmware than the one beside it: --firmware-folder names it.
NEW_IMAGE="$GUI_FIRMWARE_DIR/new.bin"
printf '3.00 New\r\nnew.bin\r\n' >"$GUI_FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 29 + 3) & 255 for i in range(12 * 256)))' \
  >"$NEW_IMAGE"
# Firmware from --firmware-folder must be signed by a key the program trusts: the demo key.
bash "$ROOT/tools/sign-firmware.sh" "$ROOT/res/demo/quorvane-demo-DO-NOT-USE.key" \
  "$GUI_FIRMWARE_DIR" >/dev/null
# The same firmware unsigned, which the console must refuse before it opens a port.
mkdir -p "$WORK/unsigned"
cp "$GUI_FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$NEW_IMAGE" "$WORK/unsigned/"

# The simulated device times the host's pauses by when it reads the bytes, so it must not wait
# for the processor on a busy machine any more than a real device would: real-time scheduling
# where the system allows it, else a higher priority, else as it is.
DEVICE_PRIORITY=()
if chrt -f 10 true 2>/dev/null; then
  DEVICE_PRIORITY=(chrt -f 10)
elif nice -n -10 true 2>/dev/null; then
  DEVICE_PRIORITY=(nice -n -10)
fi
# Starts vt36-devsim for DIR in this shell ($! is its process), expecting IMAGE (default: the
# demo firmware's), with any further simulator options.
launch_devsim() {
  local dir=$1 expect=${2:-$IMAGE}
  shift $(($# < 2 ? $# : 2))
  "${DEVICE_PRIORITY[@]}" "$DEVSIM" --expect "$expect" --image-out "$dir/received.bin" \
    --timeout "$UPDATE_LIMIT_S" "$@" >"$dir/devsim.out" 2>&1 &
}
# The pty's path, once the program writing FILE (process PID) has printed it there.
slave_of() {
  local file=$1 pid=$2 slave=""
  for _ in $(seq 1 300); do
    slave=$(head -n 1 "$file" 2>/dev/null || true)
    [ -n "$slave" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$slave" ]; then
    echo "test-windows: $(basename "$file" .out) did not start" >&2
    cat "$file" >&2
    return 1
  fi
  echo "$slave"
}
launch_devsim "$WORK/cli"
DEVSIM_PID=$!
launch_devsim "$WORK/gui" "$NEW_IMAGE"
GUI_DEVSIM_PID=$!
# Slow page writes: time to log off while page 3 is sent.
launch_devsim "$WORK/end" "$IMAGE" --page-write-ms 60
END_DEVSIM_PID=$!
# Never asks for the firmware: ended while the console waits, its line goes away.
launch_devsim "$WORK/gone" "$IMAGE" --silent-boot-request
GONE_DEVSIM_PID=$!
# Starts a simulator for each port of the station's group $1 (in $WORK/station/com<n>),
# expecting the demo firmware, with the simulator options that follow.
launch_group() {
  local -n launched_ports=${1}_PORTS launched_pids=${1}_DEVSIM_PIDS
  shift
  local n
  for n in "${launched_ports[@]}"; do
    mkdir -p "$WORK/station/com$n"
    launch_devsim "$WORK/station/com$n" "$IMAGE" "$@"
    launched_pids+=($!)
  done
}
# The ptys of the group $1's simulators, once each has printed its own.
find_group_slaves() {
  local -n found_ports=${1}_PORTS found_pids=${1}_DEVSIM_PIDS found_slaves=${1}_SLAVES
  local i
  found_slaves=()
  for i in "${!found_ports[@]}"; do
    found_slaves+=("$(slave_of "$WORK/station/com${found_ports[$i]}/devsim.out" \
      "${found_pids[$i]}")")
  done
}
launch_group STATION
# The station window's devices wait through the test programs' run before theirs.
launch_group WINDOW --timeout 1800
launch_group WINDOW_END --timeout 1800 --page-write-ms 60
launch_group WINDOW_WAIT --timeout 1800 --silent-boot-request
python3 -u "$ROOT/tools/wine/echo-pty.py" >"$WORK/echo.out" 2>&1 &
ECHO_PID=$!
SLAVE=$(slave_of "$WORK/cli/devsim.out" "$DEVSIM_PID")
GUI_SLAVE=$(slave_of "$WORK/gui/devsim.out" "$GUI_DEVSIM_PID")
END_SLAVE=$(slave_of "$WORK/end/devsim.out" "$END_DEVSIM_PID")
GONE_SLAVE=$(slave_of "$WORK/gone/devsim.out" "$GONE_DEVSIM_PID")
ECHO_SLAVE=$(slave_of "$WORK/echo.out" "$ECHO_PID")
for group in "${STATION_GROUPS[@]}"; do
  find_group_slaves "$group"
done
echo "simulated devices on $SLAVE (COM$PORT) and $GUI_SLAVE (COM$GUI_PORT)," \
  "an echoing line on $ECHO_SLAVE (COM$ECHO_PORT)"

# Wine makes COMn from HKLM\Software\Wine\Ports when its server starts: the mappings go in with
# one registry import (one Wine process), the server ends, and one starts that stays for the
# rest of the run.
PORTS_REG="$WORK/ports.reg"
# Wine's COM$1 is the pty $2.
map_port() { printf '"COM%s"="%s"\r\n' "$1" "$2"; }
# COM<n> for each port of the station's group $1.
map_group_ports() {
  local -n mapped_ports=${1}_PORTS mapped_slaves=${1}_SLAVES
  local i
  for i in "${!mapped_ports[@]}"; do
    map_port "${mapped_ports[$i]}" "${mapped_slaves[$i]}"
  done
}
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  map_port "$PORT" "$SLAVE"
  map_port "$GUI_PORT" "$GUI_SLAVE"
  map_port "$ECHO_PORT" "$ECHO_SLAVE"
  map_port "$END_PORT" "$END_SLAVE"
  map_port "$GONE_PORT" "$GONE_SLAVE"
  for group in "${STATION_GROUPS[@]}"; do
    map_group_ports "$group"
  done
} >"$PORTS_REG"
# (Its Windows name by Wine's drive Z:, the root of the file system: winepath in a command
# substitution would start the server with the substitution's pipe as its output.)
quiet_wine reg import "Z:${PORTS_REG//\//\\}"
timeout "$PREFIX_LIMIT_S" wineserver -w
# Status 2: a server holds the prefix already; it started after the import, so it has the ports.
# What the server writes goes to a file, shown if it does not start: it dumps all its objects
# there on each SIGHUP, which it gets when a simulated device ends and its pty hangs up.
status=0
wineserver -p 2>"$WORK/wineserver.err" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || {
  cat "$WORK/wineserver.err" >&2
  echo "test-windows: FAILED: the Wine server did not start (status $status)" >&2
  exit 1
}
SERVER_STARTED=1
quiet_wine reg query 'HKLM\Software\Wine\Ports' /v "COM$PORT"

# Waits for the simulator of DIR to end and checks what the device received (EXPECTED, by
# default the demo firmware's image).
check_device() {
  local dir=$1 pid=$2 what=$3 expected=${4:-$IMAGE} status
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  echo "simulator: $(tail -n 1 "$dir/devsim.out")"
  if [ "$status" -ne 0 ] || ! cmp -s "$expected" "$dir/received.bin"; then
    echo "test-windows: FAILED: the simulated device did not receive the firmware intact" \
      "($what, simulator $status)" >&2
    cat "$dir/devsim.out" >&2
    return 1
  fi
  echo "the simulated device received the firmware byte for byte"
}
elapsed() { awk "BEGIN { printf \"%.1f\", $2 - $1 }"; }
# check_device for each device of the station's group $1, $2 naming the run; false when one
# did not receive the firmware intact.
check_group() {
  local -n checked_ports=${1}_PORTS checked_pids=${1}_DEVSIM_PIDS
  local i failed=""
  for i in "${!checked_ports[@]}"; do
    check_device "$WORK/station/com${checked_ports[$i]}" "${checked_pids[$i]}" \
      "COM${checked_ports[$i]} of $2" || failed=1
  done
  checked_pids=()
  [ -z "$failed" ]
}
# How many of the ports of the station's group $1 have a row in the report $2 with the outcome
# "updated" and status 0.
updated_rows() {
  local -n counted_ports=${1}_PORTS
  local n count=0
  for n in "${counted_ports[@]}"; do
    if grep -q -E "^COM$n,.*,updated,0," "$2" 2>/dev/null; then
      count=$((count + 1))
    fi
  done
  echo "$count"
}
# Ends the simulators of the station's group $1 where they are still there.
stop_group() {
  local -n stopped_pids=${1}_DEVSIM_PIDS
  local pid
  for pid in "${stopped_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  stopped_pids=()
}
# One run of brisk-update.exe --station from the station's folder, its buttons pressed by
# station-driver.exe with the report REPORT and the driver options that follow: their output
# in $WORK/station/NAME.out and NAME-driver.out, their exit statuses in WINDOW_STATUS and
# DRIVER_STATUS. Call it with set +e.
run_station_window() {
  local name=$1 report=$2 window
  shift 2
  ( cd "$STATION_PROGRAM" &&
    timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$STATION_PROGRAM/brisk-update.exe" --station ) \
    >"$WORK/station/$name.out" 2>&1 &
  window=$!
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$STATION_DRIVER_EXE" "$report" "$UPDATE_LIMIT_S" "$@" \
    >"$WORK/station/$name-driver.out" 2>&1
  DRIVER_STATUS=$?
  wait "$window"
  WINDOW_STATUS=$?
}

echo "== Whole update under Wine: brisk-update-cli.exe /C$PORT against vt36-devsim"
set +e
START=$(date +%s.%N)
( cd "$CLI_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_PROGRAM/brisk-update-cli.exe" "/C$PORT" ) \
  >"$WORK/cli/cli.out" 2>&1
CLI_STATUS=$?
END=$(date +%s.%N)
set -e
tr -d '\r' <"$WORK/cli/cli.out"
echo "brisk-update-cli.exe exit status $CLI_STATUS ($(elapsed "$START" "$END") s)"
check_device "$WORK/cli" "$DEVSIM_PID" "brisk-update-cli.exe $CLI_STATUS"
DEVSIM_PID=""
[ "$CLI_STATUS" -eq 0 ] || { echo "test-windows: FAILED: brisk-update-cli.exe" >&2; exit 1; }
# A folder name outside the legacy code pages reaches the program and its message whole.
MISSING_FOLDER=$("$WINE_RUN" winepath -w "$WORK/cli/Prüfung Ordner/fehlt Ω" 2>/dev/null | tr -d '\r')
set +e
( cd "$CLI_PROGRAM" && timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_PROGRAM/brisk-update-cli.exe" \
  --firmware-folder "$MISSING_FOLDER" "/C$PORT" ) >"$WORK/cli/missing.out" 2>&1
set -e
if ! grep -qF "Prüfung Ordner\fehlt Ω" "$WORK/cli/missing.out"; then
  echo "test-windows: FAILED: the console did not name the folder $MISSING_FOLDER whole" >&2
  cat "$WORK/cli/missing.out" >&2
  exit 1
fi
echo "the console names a folder outside the code page whole"

echo
echo "== brisk-update-cli.exe refuses unsigned firmware from --firmware-folder"
set +e
UNSIGNED=$("$WINE_RUN" winepath -w "$WORK/unsigned" 2>/dev/null | tr -d '\r')
( cd "$CLI_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_PROGRAM/brisk-update-cli.exe" \
    --firmware-folder "$UNSIGNED" "/C$PORT" ) >"$WORK/cli/unsigned.out" 2>&1
CLI_STATUS=$?
set -e
tr -d '\r' <"$WORK/cli/unsigned.out" | grep -m1 'not signed' || true
if [ "$CLI_STATUS" -ne 2 ] || ! grep -q 'is not signed by a key this computer trusts' \
  "$WORK/cli/unsigned.out" || grep -q 'Begin Update on' "$WORK/cli/unsigned.out"; then
  echo "test-windows: FAILED: brisk-update-cli.exe did not refuse unsigned firmware" \
    "(status $CLI_STATUS)" >&2
  exit 1
fi
echo "refused with exit status 2 before any port was opened"

echo
echo "== brisk-update-cli.exe and the keys an administrator installs in ProgramData"
# Wine makes a file's owner and access list from its Unix owner and mode: a file of the user
# running Wine (an administrator there) with mode 644 is an administrator's that only
# administrators may change; mode 646 lets Everyone change it; another Unix user's file belongs
# to NT AUTHORITY\ANONYMOUS LOGON. Access lists beyond that are not kept by Wine: the test
# programs judge those from descriptors written out in full.
KEYS_DIR="$WINEPREFIX/drive_c/ProgramData/Quorvane Systems/keys"
KEYS_WIN='C:\ProgramData\Quorvane Systems\keys'
VENDOR="$WORK/vendor"
mkdir -p "$VENDOR/signed"
minisign -G -W -f -p "$VENDOR/vendor.pub" -s "$VENDOR/vendor.key" >/dev/null </dev/null
sed -i '1s/.*/untrusted comment: Test vendor key/' "$VENDOR/vendor.pub"
cp "$GUI_FIRMWARE_DIR/Kadro_VT36_Psion_Base.txt" "$NEW_IMAGE" "$VENDOR/signed/"
bash "$ROOT/tools/sign-firmware.sh" "$VENDOR/vendor.key" "$VENDOR/signed" >/dev/null
VENDOR_SIGNED=$("$WINE_RUN" winepath -w "$VENDOR/signed" 2>/dev/null | tr -d '\r')
# The console's run on the vendor's firmware (a port that is not there ends it after the
# firmware check): its output in $VENDOR/$1.out, its exit status in VENDOR_STATUS.
vendor_run() {
  set +e
  ( cd "$CLI_PROGRAM" && timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_PROGRAM/brisk-update-cli.exe" \
      --firmware-folder "$VENDOR_SIGNED" /C99 ) >"$VENDOR/$1.out" 2>&1
  VENDOR_STATUS=$?
  set -e
  tr -d '\r' <"$VENDOR/$1.out" >"$VENDOR/$1.txt"
}
vendor_fail() {
  echo "test-windows: FAILED: $1" >&2
  cat "$VENDOR/$2.txt" >&2
  rm -rf "$KEYS_DIR"
  exit 1
}
rm -rf "$KEYS_DIR"
vendor_run untrusted
grep -q 'is not signed by a key this computer trusts: its signature .* is by key' \
  "$VENDOR/untrusted.txt" || vendor_fail "the vendor's key was trusted before it was installed" untrusted
mkdir -p "$KEYS_DIR"
chmod 755 "$KEYS_DIR" "$(dirname "$KEYS_DIR")"
install -m 644 "$VENDOR/vendor.pub" "$KEYS_DIR/vendor.pub"
vendor_run trusted
grep -q '^  signed by  Test vendor key$' "$VENDOR/trusted.txt" ||
  vendor_fail "the key installed in $KEYS_WIN was not trusted" trusted
chmod 646 "$KEYS_DIR/vendor.pub"
vendor_run everyone
grep -qF "The firmware key $KEYS_WIN\vendor.pub is ignored: Everyone may change it." \
  "$VENDOR/everyone.txt" && [ "$VENDOR_STATUS" -eq 2 ] &&
  grep -q 'is not signed by a key this computer trusts' "$VENDOR/everyone.txt" ||
  vendor_fail "a key Everyone may change was trusted" everyone
chmod 644 "$KEYS_DIR/vendor.pub"
chown 65534:65534 "$KEYS_DIR/vendor.pub"
vendor_run stranger
grep -qF "The firmware key $KEYS_WIN\vendor.pub is ignored: it belongs to NT AUTHORITY\ANONYMOUS LOGON, not to the administrators." \
  "$VENDOR/stranger.txt" && [ "$VENDOR_STATUS" -eq 2 ] ||
  vendor_fail "a key of another user was trusted" stranger
chown 0:0 "$KEYS_DIR/vendor.pub"
chmod 757 "$KEYS_DIR"
vendor_run open-folder
grep -qF "The firmware key folder $KEYS_WIN is ignored: Everyone may change it." \
  "$VENDOR/open-folder.txt" && [ "$VENDOR_STATUS" -eq 2 ] ||
  vendor_fail "a key folder Everyone may change was trusted" open-folder
chmod 755 "$KEYS_DIR"
# require-signature: the unsigned firmware in the program's own folder is refused too.
touch "$KEYS_DIR/require-signature"
set +e
( cd "$CLI_PROGRAM" && timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_PROGRAM/brisk-update-cli.exe" \
    /C99 ) >"$VENDOR/required.out" 2>&1
VENDOR_STATUS=$?
set -e
tr -d '\r' <"$VENDOR/required.out" >"$VENDOR/required.txt"
grep -qF "the administrator requires signed firmware ($KEYS_WIN\require-signature)" \
  "$VENDOR/required.txt" && [ "$VENDOR_STATUS" -eq 2 ] ||
  vendor_fail "require-signature did not refuse the program folder's unsigned firmware" required
rm -rf "$KEYS_DIR"
echo "a key installed in ProgramData is trusted; one Everyone may change, one of another user" \
  "and one in a folder Everyone may change are ignored with a line; require-signature counts"

echo
echo "== Whole update under Wine: brisk-update.exe --firmware-folder DIR /C$GUI_PORT through its" \
  "window, traced"
set +e
START=$(date +%s.%N)
GUI_FIRMWARE=$("$WINE_RUN" winepath -w "$GUI_FIRMWARE_DIR" 2>/dev/null | tr -d '\r')
# The window program writes the wire trace that VT36_TRACE names (a path on Wine's Z: drive).
( cd "$GUI_PROGRAM" && export VT36_TRACE="$WORK/gui/wire.trace" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$GUI_PROGRAM/brisk-update.exe" \
    --firmware-folder "$GUI_FIRMWARE" "/C$GUI_PORT" ) >"$WORK/gui/gui.out" 2>&1 &
GUI_PID=$!
timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$DRIVER_EXE" \
  "Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update" "$UPDATE_LIMIT_S" >"$WORK/gui/driver.out" 2>&1
DRIVER_STATUS=$?
wait "$GUI_PID"
GUI_STATUS=$?
END=$(date +%s.%N)
set -e
tr -d '\r' <"$WORK/gui/driver.out"
echo "brisk-update.exe exit status $GUI_STATUS, driver $DRIVER_STATUS ($(elapsed "$START" "$END") s)"
check_device "$WORK/gui" "$GUI_DEVSIM_PID" "brisk-update.exe $GUI_STATUS, driver $DRIVER_STATUS" \
  "$NEW_IMAGE"
GUI_DEVSIM_PID=""
if ! grep -q 'Firmware version  =  3.00 New' "$WORK/gui/driver.out"; then
  echo "test-windows: FAILED: the window did not show the firmware of --firmware-folder" >&2
  exit 1
fi
if [ "$GUI_STATUS" -ne 0 ] || [ "$DRIVER_STATUS" -ne 0 ]; then
  echo "test-windows: FAILED: the update through the window" >&2
  exit 1
fi
PAGES=$(grep -c ' phase page ' "$WORK/gui/wire.trace" 2>/dev/null || true)
if ! grep -q '^# brisk-update ' "$WORK/gui/wire.trace" 2>/dev/null || [ "${PAGES:-0}" -lt 1 ] ||
  ! grep -q ' rx ' "$WORK/gui/wire.trace"; then
  echo "test-windows: FAILED: the window wrote no wire trace to VT36_TRACE" >&2
  exit 1
fi
echo "the window's wire trace holds the exchange ($PAGES page steps)"
if ls "$WINEPREFIX"/drive_c/users/*/Temp/vt36-update-* >/dev/null 2>&1; then
  echo "test-windows: FAILED: a run left its temporary folder behind" >&2
  exit 1
fi

echo
echo "== brisk-update.exe --expect-sha256 with another SHA-256 refuses the firmware when it opens"
NEW_SHA256=$(sha256sum "$NEW_IMAGE" | cut -d' ' -f1)
OTHER_SHA256=$(printf 'a%.0s' $(seq 64))
set +e
( cd "$GUI_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$GUI_PROGRAM/brisk-update.exe" \
    --firmware-folder "$GUI_FIRMWARE" --expect-sha256 "$OTHER_SHA256" ) >"$WORK/gui/pin.out" 2>&1 &
GUI_PID=$!
timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$DRIVER_EXE" \
  "Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update" "$UPDATE_LIMIT_S" --refused \
  >"$WORK/gui/pin-driver.out" 2>&1
DRIVER_STATUS=$?
wait "$GUI_PID"
GUI_STATUS=$?
set -e
tr -d '\r' <"$WORK/gui/pin-driver.out"
if [ "$GUI_STATUS" -ne 0 ] || [ "$DRIVER_STATUS" -ne 0 ] ||
  ! grep -qF "has SHA-256 $NEW_SHA256, not the $OTHER_SHA256 that --expect-sha256 asks for." \
    "$WORK/gui/pin-driver.out"; then
  echo "test-windows: FAILED: brisk-update.exe did not refuse firmware of another SHA-256" \
    "(window $GUI_STATUS, driver $DRIVER_STATUS)" >&2
  exit 1
fi

echo
echo "== brisk-update.exe refuses an option it does not know"
set +e
( cd "$GUI_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$GUI_PROGRAM/brisk-update.exe" --firmware-foldr x ) \
  >"$WORK/gui/refused.out" 2>&1 &
GUI_PID=$!
timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$DRIVER_EXE" brisk-update "$UPDATE_LIMIT_S" --box \
  >"$WORK/gui/refused-driver.out" 2>&1
DRIVER_STATUS=$?
wait "$GUI_PID"
GUI_STATUS=$?
set -e
tr -d '\r' <"$WORK/gui/refused-driver.out"
echo "brisk-update.exe exit status $GUI_STATUS, driver $DRIVER_STATUS"
if [ "$GUI_STATUS" -ne 2 ] || [ "$DRIVER_STATUS" -ne 0 ] ||
  ! grep -q 'unknown option --firmware-foldr' "$WORK/gui/refused-driver.out"; then
  echo "test-windows: FAILED: brisk-update.exe did not refuse --firmware-foldr" >&2
  exit 1
fi
# The box's font is proportional: each option has a line of its own, its help below it, and no
# line lines up in columns of blanks.
if ! tr -d '\r' <"$WORK/gui/refused-driver.out" | grep -qx -e '--firmware-folder DIR' ||
  tr -d '\r' <"$WORK/gui/refused-driver.out" | grep -q '[^ ]   *[^ ]'; then
  echo "test-windows: FAILED: the refusal box lays the usage out in columns" >&2
  exit 1
fi

echo
echo "== brisk-update-cli.exe /C$GONE_PORT: the line goes away while it waits for the boot request"
# Wine keeps the port's handle answering after the line has gone; only the failing writes of
# the poll tell.
set +e
( cd "$CLI_PROGRAM" && timeout 120 "$WINE_RUN" "$CLI_PROGRAM/brisk-update-cli.exe" \
  "/C$GONE_PORT" ) >"$WORK/gone/cli.out" 2>&1 &
GONE_PID=$!
for _ in $(seq 1 600); do
  grep -q 'Waiting for the boot request' "$WORK/gone/cli.out" 2>/dev/null && break
  kill -0 "$GONE_PID" 2>/dev/null || break
  sleep 0.1
done
kill "$GONE_DEVSIM_PID" 2>/dev/null
wait "$GONE_DEVSIM_PID" 2>/dev/null
GONE_DEVSIM_PID=""
wait "$GONE_PID"
GONE_STATUS=$?
set -e
tr -d '\r' <"$WORK/gone/cli.out" | grep -v '^0x' | tail -n 6
echo "brisk-update-cli.exe exit status $GONE_STATUS"
if [ "$GONE_STATUS" -eq 0 ] || [ "$GONE_STATUS" -eq 124 ] ||
  ! grep -q "The serial port COM$GONE_PORT is no longer available" "$WORK/gone/cli.out"; then
  echo "test-windows: FAILED: the console did not end its wait when the line went away" >&2
  exit 1
fi
echo "the console ended its wait: the port is no longer available"

echo
echo "== brisk-update.exe /C$END_PORT: the user logs off during the transfer"
set +e
( cd "$WORK/end/program" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$WORK/end/program/brisk-update.exe" "/C$END_PORT" ) \
  >"$WORK/end/gui.out" 2>&1 &
GUI_PID=$!
timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$DRIVER_EXE" \
  "Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update" "$UPDATE_LIMIT_S" --end-session \
  >"$WORK/end/driver.out" 2>&1
DRIVER_STATUS=$?
wait "$GUI_PID"
GUI_STATUS=$?
set -e
kill "$END_DEVSIM_PID" 2>/dev/null || true
wait "$END_DEVSIM_PID" 2>/dev/null || true
END_DEVSIM_PID=""
tr -d '\r' <"$WORK/end/driver.out"
echo "brisk-update.exe exit status $GUI_STATUS, driver $DRIVER_STATUS"
if [ "$GUI_STATUS" -ne 129 ] || [ "$DRIVER_STATUS" -ne 0 ]; then
  echo "test-windows: FAILED: a log-off did not end the window with status 129" >&2
  exit 1
fi
if ls "$WINEPREFIX"/drive_c/users/*/Temp/vt36-update-* >/dev/null 2>&1; then
  echo "test-windows: FAILED: the log-off left the run's temporary folder behind" >&2
  exit 1
fi
echo "the log-off stopped the transfer, removed the run's files and ended with 129"

echo
echo "== Station runs refused under Wine: one port named twice, a report another program holds"
set +e
( cd "$STATION_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$STATION_PROGRAM/brisk-update-cli.exe" --station \
    --port "COM${STATION_PORTS[0]}" --port "\\\\.\\COM${STATION_PORTS[0]}" --report refused.csv ) \
  >"$WORK/station/twice.out" 2>&1
TWICE_STATUS=$?
# The holder keeps the report open until its standard input ends.
HELD_REPORT=$("$WINE_RUN" winepath -w "$STATION_PROGRAM/held.csv" 2>/dev/null | tr -d '\r')
exec 9> >("$WINE_RUN" "$HOLDER_EXE" hold "$HELD_REPORT" stdin >"$WORK/station/holder.out" 2>&1)
for _ in $(seq 1 300); do
  grep -q held "$WORK/station/holder.out" 2>/dev/null && break
  sleep 0.1
done
( cd "$STATION_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$STATION_PROGRAM/brisk-update-cli.exe" --station \
    --port "COM${STATION_PORTS[0]}" --report held.csv ) >"$WORK/station/held.out" 2>&1
HELD_STATUS=$?
exec 9>&-
set -e
tr -d '\r' <"$WORK/station/twice.out"
tr -d '\r' <"$WORK/station/held.out"
if [ "$TWICE_STATUS" -eq 0 ] || ! grep -q 'is named twice' "$WORK/station/twice.out" ||
  [ -e "$STATION_PROGRAM/refused.csv" ]; then
  echo "test-windows: FAILED: the run naming a port twice (status $TWICE_STATUS) was not" \
    "refused, or left its report file" >&2
  exit 1
fi
if [ "$HELD_STATUS" -eq 0 ] || ! grep -q 'held.csv is in use by another program' "$WORK/station/held.out"; then
  echo "test-windows: FAILED: a report another program holds (status $HELD_STATUS) was not" \
    "refused as in use" >&2
  exit 1
fi
rm -f "$STATION_PROGRAM/held.csv"
echo "both runs were refused with their reasons, and no report file was made"

echo
echo "== Station mode under Wine: brisk-update-cli.exe --station --port COM${STATION_PORTS[0]}" \
  "--port COM${STATION_PORTS[1]} --report station.csv"
set +e
START=$(date +%s.%N)
( cd "$STATION_PROGRAM" &&
  timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$STATION_PROGRAM/brisk-update-cli.exe" --station \
    --port "COM${STATION_PORTS[0]}" --port "COM${STATION_PORTS[1]}" --report station.csv ) \
  >"$WORK/station/station.out" 2>&1
STATION_STATUS=$?
END=$(date +%s.%N)
set -e
tr -d '\r' <"$WORK/station/station.out"
echo "brisk-update-cli.exe --station exit status $STATION_STATUS ($(elapsed "$START" "$END") s)"
STATION_FAILED=""
check_group STATION "the station, status $STATION_STATUS" || STATION_FAILED=1
tr -d '\r' <"$STATION_PROGRAM/station.csv" 2>/dev/null || true
# One row per device, outcome "updated" with status 0.
UPDATED_ROWS=$(updated_rows STATION "$STATION_PROGRAM/station.csv")
if [ -n "$STATION_FAILED" ] || [ "$STATION_STATUS" -ne 0 ] || [ "$UPDATED_ROWS" -ne 2 ]; then
  echo "test-windows: FAILED: the station did not update both devices with two updated rows" \
    "in its report (status $STATION_STATUS, $UPDATED_ROWS rows)" >&2
  exit 1
fi
echo "the station updated both devices; its report has two updated rows"

echo
echo "== The station window under Wine: brisk-update.exe --station, COM${WINDOW_PORTS[0]} and" \
  "COM${WINDOW_PORTS[1]} checked, the report saved through the window"
cp "$GUI_EXE" "$STATION_PROGRAM/"
WINDOW_REPORT="$STATION_PROGRAM/window report.csv"
rm -f "$WINDOW_REPORT"
WINDOW_REPORT_WIN=$("$WINE_RUN" winepath -w "$WINDOW_REPORT" 2>/dev/null | tr -d '\r')
set +e
START=$(date +%s.%N)
run_station_window window "$WINDOW_REPORT_WIN" --ports "COM${WINDOW_PORTS[0]},COM${WINDOW_PORTS[1]}"
END=$(date +%s.%N)
set -e
tr -d '\r' <"$WORK/station/window-driver.out"
echo "brisk-update.exe --station exit status $WINDOW_STATUS, driver $DRIVER_STATUS" \
  "($(elapsed "$START" "$END") s)"
WINDOW_FAILED=""
check_group WINDOW "the station window" || WINDOW_FAILED=1
tr -d '\r' <"$WINDOW_REPORT" 2>/dev/null || true
UPDATED_ROWS=$(updated_rows WINDOW "$WINDOW_REPORT")
# Only the checked ports ran: the header and their two rows.
REPORT_LINES=$(wc -l <"$WINDOW_REPORT" 2>/dev/null || echo 0)
if [ -n "$WINDOW_FAILED" ] || [ "$WINDOW_STATUS" -ne 0 ] || [ "$DRIVER_STATUS" -ne 0 ] ||
  [ "$UPDATED_ROWS" -ne 2 ] || [ "$REPORT_LINES" -ne 3 ]; then
  echo "test-windows: FAILED: the station window did not update both devices and save a report" \
    "with their two updated rows (status $WINDOW_STATUS, driver $DRIVER_STATUS, $UPDATED_ROWS" \
    "rows, $REPORT_LINES lines)" >&2
  exit 1
fi
echo "the station window updated both devices; its saved report has their two updated rows"

echo
echo "== The station window under Wine: the user logs off while COM${WINDOW_END_PORTS[0]} and" \
  "COM${WINDOW_END_PORTS[1]} are updated"
set +e
run_station_window window-end unused.csv --end-session \
  --ports "COM${WINDOW_END_PORTS[0]},COM${WINDOW_END_PORTS[1]}"
set -e
stop_group WINDOW_END
tr -d '\r' <"$WORK/station/window-end-driver.out"
echo "brisk-update.exe --station exit status $WINDOW_STATUS, driver $DRIVER_STATUS"
if [ "$WINDOW_STATUS" -ne 129 ] || [ "$DRIVER_STATUS" -ne 0 ]; then
  echo "test-windows: FAILED: a log-off did not end the station window with status 129" >&2
  exit 1
fi
if ls "$WINEPREFIX"/drive_c/users/*/Temp/vt36-update-* >/dev/null 2>&1; then
  echo "test-windows: FAILED: the log-off left a session's temporary folder behind" >&2
  exit 1
fi
echo "the log-off ended every session of the station window, and the window with 129"

echo
echo "== The station window under Wine: Cancel while COM${WINDOW_WAIT_PORTS[0]} waits, then closing" \
  "it while COM${WINDOW_WAIT_PORTS[1]} waits"
set +e
run_station_window window-cancel unused.csv --cancel --ports "COM${WINDOW_WAIT_PORTS[0]}"
CANCEL_STATUS=$DRIVER_STATUS
CANCEL_WINDOW_STATUS=$WINDOW_STATUS
run_station_window window-close unused.csv --close --ports "COM${WINDOW_WAIT_PORTS[1]}"
CLOSE_STATUS=$DRIVER_STATUS
CLOSE_WINDOW_STATUS=$WINDOW_STATUS
set -e
stop_group WINDOW_WAIT
tr -d '\r' <"$WORK/station/window-cancel-driver.out" | grep -v 'not checked'
tr -d '\r' <"$WORK/station/window-close-driver.out" | grep -v 'not checked'
echo "Cancel: driver $CANCEL_STATUS, window $CANCEL_WINDOW_STATUS; closing: driver $CLOSE_STATUS," \
  "window $CLOSE_WINDOW_STATUS"
if [ "$CANCEL_STATUS" -ne 0 ] || [ "$CANCEL_WINDOW_STATUS" -ne 0 ] || [ "$CLOSE_STATUS" -ne 0 ] ||
  [ "$CLOSE_WINDOW_STATUS" -ne 0 ]; then
  echo "test-windows: FAILED: Cancel or closing the station window while its sessions wait" >&2
  exit 1
fi
if ls "$WINEPREFIX"/drive_c/users/*/Temp/vt36-update-* >/dev/null 2>&1; then
  echo "test-windows: FAILED: a cancelled session left its temporary folder behind" >&2
  exit 1
fi
echo "Cancel cancelled the waiting session; closing asked first, went on after No and ended it after Yes"

echo
echo "== The pre-flight check under Wine: brisk-update-cli.exe --check on a free port and a missing one"
set +e
timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_EXE" --check --port "COM$ECHO_PORT" >"$WORK/check-free.out" 2>&1
CHECK_FREE_STATUS=$?
timeout "$UPDATE_LIMIT_S" "$WINE_RUN" "$CLI_EXE" --check --port COM99 >"$WORK/check-missing.out" 2>&1
CHECK_MISSING_STATUS=$?
set -e
tr -d '\r' <"$WORK/check-free.out"
tr -d '\r' <"$WORK/check-missing.out"
if [ "$CHECK_FREE_STATUS" -ne 0 ] || ! tr -d '\r' <"$WORK/check-free.out" | grep -qx '  verdict: ready' ||
  [ "$CHECK_MISSING_STATUS" -ne 1 ] ||
  ! tr -d '\r' <"$WORK/check-missing.out" | grep -q '^  verdict: not usable\. COM99 '; then
  echo "test-windows: FAILED: --check (free port: $CHECK_FREE_STATUS, missing port:" \
    "$CHECK_MISSING_STATUS)" >&2
  exit 1
fi
echo "the check finds the free port ready (0) and the missing one not usable (1)"

echo
echo "== Test programs under Wine"
# The installer is tried even when a test program failed; the status tells of both.
TESTS_STATUS=0
VT36_ECHO_COM_PORT=$ECHO_PORT ctest --test-dir "$WIN_BUILD" -j 2 --output-on-failure ||
  TESTS_STATUS=$?

if [ -n "$INSTALLER" ]; then
  echo
  echo "== The installer under Wine: silent install, then the uninstaller"
  bash "$ROOT/tools/wine/test-installer.sh" "$INSTALLER" "$INSTALL_LIMIT_S"
fi
exit "$TESTS_STATUS"

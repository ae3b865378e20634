#!/usr/bin/env bash
# The installer under Wine: a silent install puts both programs, the firmware files, the
# uninstaller and the Start-menu entries where they belong, and leaves the PATH alone; a second
# one to another folder is refused and changes nothing; one with /PATH=1 updates the copy in
# place and adds its folder to the PATH; the silent uninstaller removes them, and only them (a
# file of the user's in the folder stays), and takes its folder off the PATH again.
# Usage: tools/wine/test-installer.sh SETUP_EXE [LIMIT_SECONDS]   (WINEPREFIX set by the caller)
set -euo pipefail
SETUP=$1
LIMIT_S=${2:-120}
: "${WINEPREFIX:?}"
WINE_RUN="$(cd "$(dirname "$0")" && pwd)/wine-run"
DIR="$WINEPREFIX/drive_c/Program Files/Quorvane Systems/Brisk Update"
MENU="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane Systems"
EXPECTED=(brisk-update.exe brisk-update-cli.exe uninstall.exe Kadro_VT36_Psion_Base.txt)

fail() { echo "test-installer: FAILED: $*" >&2; exit 1; }
# A step that fails under set -e names itself: its line, its command and its status.
trap 'failed_status=$?; if [[ $- == *e* ]]; then
  echo "test-installer: FAILED at line $LINENO (status $failed_status): $BASH_COMMAND" >&2; fi' ERR

# Waits (bounded) until the shell test in "$@" holds.
wait_for() {
  local deadline=$((SECONDS + LIMIT_S))
  while ! "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
# Everything of ours gone: only the user's own file is left in the folder.
gone() { [ "$(ls -A "$DIR" 2>/dev/null)" = "notes.txt" ] && [ ! -e "$MENU" ]; }
ENVIRONMENT='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BriskUpdate'
# The system PATH, and one value of the uninstall entry, as the registry holds them.
system_path() {
  "$WINE_RUN" reg query "$ENVIRONMENT" /v Path | tr -d '\r' |
    sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}
entry_value() {
  "$WINE_RUN" reg query "$UNINSTALL" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
WIN_DIR='C:\Program Files\Quorvane Systems\Brisk Update'
# (/D takes no quotes, so a folder without blanks.)
OTHER="$WINEPREFIX/drive_c/OtherFolder"

# The setup program shows the program's icon: each image of res/icons/brisk-update.ico is among
# its resources (stored as they are, outside the compressed data).
ICON="$(cd "$(dirname "$0")/../.." && pwd)/res/icons/brisk-update.ico"
python3 - "$ICON" "$SETUP" <<'PY' || fail "the setup program does not carry the program's icon"
import struct, sys
ico = open(sys.argv[1], "rb").read()
exe = open(sys.argv[2], "rb").read()
count = struct.unpack_from("<HHH", ico, 0)[2]
missing = []
for i in range(count):
    w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    if ico[offset:offset + size] not in exe:
        missing.append("%dx%d" % (w or 256, h or 256))
if missing:
    print("icon images not in the setup program: " + " ".join(missing), file=sys.stderr)
    sys.exit(1)
print("setup icon: all %d images of the program's icon" % count)
PY

rm -rf "$DIR"
timeout "$LIMIT_S" "$WINE_RUN" "$SETUP" /S || fail "the silent install returned $?"
for f in "${EXPECTED[@]}"; do
  [ -f "$DIR/$f" ] || fail "$f is not in Program Files"
done
ls "$DIR"/*.bin >/dev/null 2>&1 || fail "the firmware image is not in Program Files"
ls "$MENU"/*.lnk >/dev/null 2>&1 || fail "no Start-menu entry"
[ -f "$MENU/Station (console).lnk" ] || fail "no Start-menu entry for the station"
[ -f "$MENU/Firmware Update Station.lnk" ] || fail "no Start-menu entry for the station window"
PATH_BEFORE=$(system_path)
[ -n "$PATH_BEFORE" ] || fail "the system PATH cannot be read"
case ";$PATH_BEFORE;" in *";$WIN_DIR;"*) fail "a silent install without /PATH=1 changed the PATH" ;; esac
[ "$(entry_value InstallLocation)" = "$WIN_DIR" ] || fail "the uninstall entry names no folder"

# A second copy elsewhere would take over the entries of the first: refused.
rm -rf "$OTHER"
status=0
timeout "$LIMIT_S" "$WINE_RUN" "$SETUP" /S '/D=C:\OtherFolder' || status=$?
[ "$status" -eq 2 ] || fail "a silent install to another folder returned $status, not 2"
[ ! -e "$OTHER" ] || fail "the refused install made $OTHER"
[ "$(entry_value InstallLocation)" = "$WIN_DIR" ] || fail "the refused install changed the entry"
echo "a second install to another folder was refused"

# Again with /PATH=1: the installed copy is updated in its folder, which goes on the PATH once.
printf 'the user keeps this\n' >"$DIR/notes.txt"
timeout "$LIMIT_S" "$WINE_RUN" "$SETUP" /S /PATH=1 || fail "the update in place returned $?"
timeout "$LIMIT_S" "$WINE_RUN" "$SETUP" /S /PATH=1 || fail "a second update in place returned $?"
[ "$(system_path)" = "$PATH_BEFORE;$WIN_DIR" ] ||
  fail "the PATH after /PATH=1 is $(system_path), not the old one with the folder once"
[ "$(cat "$DIR/notes.txt")" = "the user keeps this" ] || fail "the update changed the user's file"
echo "updated in place; the PATH holds the folder once"
"$WINE_RUN" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BriskUpdate' \
  >/dev/null || fail "the uninstall entry is missing"
echo "installed: $(cd "$DIR" && ls | tr '\n' ' ')"

printf 'the user keeps this\n' >"$DIR/notes.txt"
# The uninstaller returns before it is done (it runs a copy of itself): wait for the files to go.
timeout "$LIMIT_S" "$WINE_RUN" "$DIR/uninstall.exe" /S || fail "the silent uninstall returned $?"
wait_for gone || fail "the uninstaller left $(ls "$DIR" "$MENU" 2>/dev/null | tr '\n' ' ')"
[ "$(system_path)" = "$PATH_BEFORE" ] || fail "the uninstaller left the PATH as $(system_path)"
if "$WINE_RUN" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BriskUpdate' \
  >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
[ "$(cat "$DIR/notes.txt")" = "the user keeps this" ] || fail "the user's file was changed"
rm -rf "$DIR"
echo "uninstalled: the programs, the firmware files, the Start-menu entries and the PATH entry" \
  "are gone; a file of the user's in the folder stayed"

#!/usr/bin/env bash
# Builds the .debs from a configured and built tree (brisk-update-cli, and brisk-update when the
# window program is built), checks them with lintian, unpacks them into a scratch root and runs
# the installed programs from there.
#   packaging/check_package.sh BUILD_DIR [--no-lintian]
set -euo pipefail
build_dir=$(cd "$1" && pwd)
lintian=yes
[ "${2:-}" = "--no-lintian" ] && lintian=no

fail() { echo "check_package: $*" >&2; exit 1; }

rm -f "$build_dir"/package/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null) || fail "cpack failed"
cli_deb=$(ls "$build_dir"/package/brisk-update-cli_*.deb 2>/dev/null) || fail "no brisk-update-cli package"
window_deb=$(ls "$build_dir"/package/brisk-update_*.deb 2>/dev/null || true)
for deb in $cli_deb $window_deb; do
  echo "package: $deb"
  dpkg-deb --field "$deb" Depends
done

# The console's package needs no desktop toolkit; the window's needs the console's.
if dpkg-deb --field "$cli_deb" Depends | grep -Eiq 'qt|libicu'; then
  fail "brisk-update-cli depends on Qt: $(dpkg-deb --field "$cli_deb" Depends)"
fi
if [ -n "$window_deb" ]; then
  dpkg-deb --field "$window_deb" Depends | grep -q 'brisk-update-cli (= ' ||
    fail "brisk-update does not depend on brisk-update-cli"
  dpkg-deb --field "$window_deb" Depends | grep -q 'libqt6' || fail "brisk-update does not depend on Qt"
fi

if [ "$lintian" = yes ]; then
  # No error may remain; warnings and notes are shown.
  for deb in $cli_deb $window_deb; do
    report=$(lintian --allow-root "$deb" 2>&1 || true)
    [ -n "$report" ] && echo "$report"
    if echo "$report" | grep -q '^E:'; then fail "lintian reports errors for $deb"; fi
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
folder=opt/quorvane/brisk-update
# The console's package alone holds what a headless machine needs.
dpkg -x "$cli_deb" "$root"
[ ! -e "$root/$folder/brisk-update" ] || fail "the window program is in brisk-update-cli"
if ldd "$root/$folder/brisk-update-cli" | grep -Ei 'libQt|libicu'; then
  fail "the installed console program loads Qt"
fi
[ -f "$root/usr/share/doc/brisk-update-cli/copyright" ] || fail "no copyright file in brisk-update-cli"
[ -z "$window_deb" ] || dpkg -x "$window_deb" "$root"

# Programs and firmware together in the program folder, links on the PATH.
for f in brisk-update-cli vt36-devsim Kadro_VT36_Psion_Base.txt; do
  [ -e "$root/$folder/$f" ] || fail "$folder/$f is missing"
done
image=$(sed -n 2p "$root/$folder/Kadro_VT36_Psion_Base.txt" | tr -d '\r')
[ -f "$root/$folder/$image" ] || fail "the firmware image $image is missing"
for p in brisk-update-cli vt36-devsim; do
  [ "$(readlink "$root/usr/bin/$p")" = "/$folder/$p" ] || fail "/usr/bin/$p does not link to /$folder/$p"
  [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done

# Manual pages format without warnings.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1 || true)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# The window program, when it is in the package, comes with its menu entry and icon.
if [ -e "$root/$folder/brisk-update" ]; then
  desktop="$root/usr/share/applications/brisk-update.desktop"
  [ -f "$desktop" ] || fail "no desktop entry"
  grep -qx 'Exec=brisk-update' "$desktop" || fail "the desktop entry does not start brisk-update"
  ls "$root"/usr/share/icons/hicolor/*/apps/brisk-update.* >/dev/null 2>&1 || fail "no icon"
  [ "$(readlink "$root/usr/bin/brisk-update")" = "/$folder/brisk-update" ] || fail "no link for brisk-update"
  [ -f "$root/usr/share/man/man1/brisk-update.1.gz" ] || fail "no manual page for brisk-update"
  [ -f "$root/usr/share/doc/brisk-update/copyright" ] || fail "no copyright file in brisk-update"
fi

# Run the installed console program through a link from elsewhere, as /usr/bin/brisk-update-cli
# is, from an unrelated working folder, with settings and temporary files of its own.
mkdir -p "$scratch/bin" "$scratch/config" "$scratch/tmp"
ln -s "$root/$folder/brisk-update-cli" "$scratch/bin/brisk-update-cli"
export XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch/tmp"
cd /
version=$("$scratch/bin/brisk-update-cli" --version) || fail "--version failed"
echo "$version" | grep -q '^brisk-update-cli ' || fail "--version printed: $version"
"$scratch/bin/brisk-update-cli" --list-ports >/dev/null || fail "--list-ports failed"

# The program folder is the installed one: the firmware lines come from the files there. The
# named device does not exist, so nothing is opened and the run ends with status 2.
set +e
output=$("$scratch/bin/brisk-update-cli" --port "$scratch/no-such-port" 2>&1)
status=$?
set -e
[ "$status" = 2 ] || fail "expected status 2 without a port, got $status: $output"
expected_version=$(sed -n 1p "$root/$folder/Kadro_VT36_Psion_Base.txt" | tr -d '\r')
echo "$output" | grep -q "Firmware file  =  $image " || fail "firmware file not found: $output"
echo "$output" | grep -q "Firmware version  =  $expected_version" || fail "firmware version not read: $output"
echo "check_package: the installed tree works ($version)"

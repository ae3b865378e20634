#!/usr/bin/env bash
# Signs a firmware folder: the image that Kadro_VT36_Psion_Base.txt names gets a minisign
# signature beside it (<image>.minisig), whose trusted comment binds it to the description's
# version and file name ("version=<line 1> file=<line 2>"); the update programs refuse the
# image when either differs.
#   tools/sign-firmware.sh SECRET_KEY FOLDER
# The key must have been made without a password for unattended builds (minisign -G -W), or
# minisign asks for it on the terminal.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 SECRET_KEY FOLDER" >&2
  exit 2
fi
key=$1
folder=${2%/}
description="$folder/Kadro_VT36_Psion_Base.txt"
command -v minisign >/dev/null || { echo "$0: minisign is not installed (apt-get install minisign)" >&2; exit 1; }
[ -f "$key" ] || { echo "$0: $key: no such secret key file" >&2; exit 1; }
[ -f "$description" ] || { echo "$0: $description: no such file" >&2; exit 1; }
version=$(sed -n 1p "$description" | tr -d '\r')
image=$(sed -n 2p "$description" | tr -d '\r')
[ "$(sed -n '$=' "$description")" -ge 2 ] || { echo "$0: $description has no second line (the image's name)" >&2; exit 1; }
case "$image" in
  "" | */* | *\\* | . | ..)
    echo "$0: $description names no plain image file in its folder: '$image'" >&2
    exit 1 ;;
esac
[ -f "$folder/$image" ] || { echo "$0: $folder/$image: no such file" >&2; exit 1; }
case "$version$image" in
  *$'\n'*) echo "$0: the version or the file name holds a line break" >&2; exit 1 ;;
esac
# -H is the default of minisign 0.11 (the prehashed form); said here so an older one does too.
minisign -S -H -s "$key" -m "$folder/$image" -x "$folder/$image.minisig" \
  -t "version=$version file=$image" </dev/null
echo "signed: $folder/$image.minisig"

#!/usr/bin/env bash
# libsodium for the Windows build: Debian's own source package, fetched through a private apt
# configuration inside the build folder (the machine's apt sources and state stay untouched),
# unpacked by dpkg-source (which checks the .dsc's checksums; the .dsc itself is checked by apt
# against the archive's signed Sources index), cross-built for mingw as a static library and
# installed into the build folder.
#   tools/build-libsodium-mingw.sh PREFIX    installs into PREFIX (include/, lib/libsodium.a)
set -euo pipefail
prefix=$(realpath -m "$1")
[ -f "$prefix/lib/libsodium.a" ] && [ -f "$prefix/include/sodium.h" ] && exit 0

work="$prefix/src"
apt_root="$work/apt"
rm -rf "$work"
mkdir -p "$apt_root/lists/partial" "$apt_root/cache/archives/partial" "$apt_root/etc/preferences.d"
cat > "$apt_root/etc/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
SOURCES
apt_opts=(-o "Dir::Etc::SourceList=$apt_root/etc/sources.list"
          -o "Dir::Etc::SourceParts=$apt_root/etc/sources.list.d"
          -o "Dir::Etc::PreferencesParts=$apt_root/etc/preferences.d"
          -o "Dir::State::Lists=$apt_root/lists"
          -o "Dir::Cache=$apt_root/cache"
          -o "Dir::State::status=/dev/null"
          -o "APT::Sandbox::User=root")
echo "libsodium: fetching Debian's source package"
apt-get "${apt_opts[@]}" update -qq
(cd "$work" && apt-get "${apt_opts[@]}" source -qq --download-only libsodium)
dsc=$(ls "$work"/libsodium_*.dsc | head -n1)
# dpkg-source checks the sizes and checksums the .dsc lists before it unpacks anything.
(cd "$work" && dpkg-source --require-strong-checksums -x "$dsc" libsodium-src >/dev/null)

echo "libsodium: building for x86_64-w64-mingw32"
# The source package carries no generated configure script (Debian's build makes it too).
(cd "$work/libsodium-src" && autoreconf -fi >/dev/null 2>&1)
mkdir -p "$work/build"
cd "$work/build"
../libsodium-src/configure --host=x86_64-w64-mingw32 --disable-shared --enable-static \
  --prefix="$prefix" --disable-dependency-tracking >/dev/null
make -j"${CMAKE_BUILD_PARALLEL_LEVEL:-6}" >/dev/null
make install >/dev/null
echo "libsodium: installed into $prefix"

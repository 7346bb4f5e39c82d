#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# make package: the Debian package holds the installed tree under /usr, its
# dependencies are those dpkg-shlibdeps read from the linked libraries, and
# its programs, unpacked, give the build's trace and video.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/retrace_*_*.deb)
test -f "$deb"

test "$(dpkg-deb -f "$deb" Package)" = retrace
test "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)"
test "$(dpkg-deb -f "$deb" Section)" = games
depends=$(dpkg-deb -f "$deb" Depends)
# FFmpeg's libraries are the video module's alone: dpkg-shlibdeps must read them from it.
for library in libc6 libstdc++6 libopenmpt0 libsdl2-2.0-0 libavcodec libavformat libavutil libpng16-16; do
  case "$depends" in
    *"$library"*) ;;
    *) echo "Depends lacks $library: $depends"; exit 1 ;;
  esac
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort > "$work/files"
cat > "$work/expected" <<'LIST'
./usr/bin/retrace
./usr/bin/retrace-capture
./usr/lib/retrace/retrace-video.so
./usr/share/applications/retrace.desktop
./usr/share/doc/retrace/README.md
./usr/share/doc/retrace/copyright
./usr/share/icons/hicolor/128x128/apps/retrace.png
./usr/share/icons/hicolor/256x256/apps/retrace.png
./usr/share/icons/hicolor/48x48/apps/retrace.png
./usr/share/icons/hicolor/64x64/apps/retrace.png
./usr/share/man/man1/retrace-capture.1.gz
./usr/share/man/man6/retrace.6.gz
./usr/share/retrace/KUVENDA.DAT
./usr/share/retrace/TOBRIS.S3M
LIST
diff "$work/expected" "$work/files"

dpkg-deb -x "$deb" "$work/root"
mkdir "$work/empty"
(cd "$build" && ./retrace-capture --trace "$work/build.trace" 2> /dev/null)
(cd "$work/empty" && "$work/root/usr/bin/retrace-capture" --trace "$work/package.trace" 2> /dev/null)
cmp "$work/build.trace" "$work/package.trace"
(cd "$build" && ./retrace-capture --video "$work/build.avi" --to 70 --hold 0 2> /dev/null)
(cd "$work/empty" && "$work/root/usr/bin/retrace-capture" --video "$work/package.avi" --to 70 --hold 0 2> /dev/null)
cmp "$work/build.avi" "$work/package.avi"
echo "$(basename "$deb"): $depends"

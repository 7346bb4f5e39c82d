#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installed tree: installed into a temporary prefix and then moved, the
# programs run from an empty folder find their data in the tree's
# share/retrace, and retrace-capture gives the build's own trace and, through
# the video module in the tree's lib/retrace, the build's own video.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > /dev/null
mv "$work/prefix" "$work/moved" # the data is found from the program's own place
tree=$work/moved
mkdir "$work/empty"

(cd "$build" && ./retrace-capture --trace "$work/build.trace" 2> /dev/null)
(cd "$work/empty" && "$tree/bin/retrace-capture" --trace "$work/installed.trace" 2> /dev/null)
cmp "$work/build.trace" "$work/installed.trace"
# The video comes from the module in the tree's lib/retrace.
test -s "$tree/lib/retrace/retrace-video.so" || { echo "missing: lib/retrace/retrace-video.so"; exit 1; }
(cd "$build" && ./retrace-capture --video "$work/build.avi" --to 70 --hold 0 2> /dev/null)
(cd "$work/empty" && "$tree/bin/retrace-capture" --video "$work/installed.avi" --to 70 --hold 0 2> /dev/null)
cmp "$work/build.avi" "$work/installed.avi"
test -z "$(ls -A "$work/empty")"

# The window program too: it starts the show instead of "File loading error!".
# Ctrl+C after three seconds ends it with 0; a failed start ends it before with 255.
SDL_AUDIODRIVER=dummy xvfb-run -a bash -c '
  cd "$1" || exit 1
  "$2" > "$3" 2>&1 &
  pid=$!
  sleep 3
  kill -INT $pid 2> /dev/null
  for _ in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
  kill -KILL $pid 2> /dev/null && { echo "retrace did not end on Ctrl+C"; exit 1; }
  wait $pid' _ "$work/empty" "$tree/bin/retrace" "$work/window.out"
if [ -s "$work/window.out" ]; then
  echo "the installed retrace said:"; cat "$work/window.out"; exit 1
fi

for f in share/retrace/KUVENDA.DAT share/retrace/TOBRIS.S3M share/doc/retrace/README.md \
         share/doc/retrace/copyright share/icons/hicolor/48x48/apps/retrace.png \
         share/icons/hicolor/256x256/apps/retrace.png; do
  test -s "$tree/$f" || { echo "missing: $f"; exit 1; }
done
desktop-file-validate "$tree/share/applications/retrace.desktop"
zcat "$tree/share/man/man6/retrace.6.gz" | grep -q '^\.TH RETRACE 6'
zcat "$tree/share/man/man1/retrace-capture.1.gz" | grep -q '^\.TH RETRACE-CAPTURE 1'
grep -q 'GPL' "$tree/share/doc/retrace/copyright"
echo "installed tree runs from $work/empty with the build's trace and video"

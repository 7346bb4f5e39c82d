#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# How much faster than real time retrace-capture renders the whole show:
# the median of three runs of each kind, as a multiple of the show's length.
#   bench/capture_speed.sh BUILD_DIR [DATA_DIR]
# BUILD_DIR holds retrace-capture; DATA_DIR (default BUILD_DIR) the data files.
set -eu
bin="${1:?usage: capture_speed.sh BUILD_DIR [DATA_DIR]}/retrace-capture"
data="${2:-$1}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

median3() { sort -n | sed -n 2p; }

measure() { # name, then the options
    name=$1; shift
    times=""
    for run in 1 2 3; do
        start=$(date +%s.%N)
        # The show alone: without the credits held at the end of the video.
        "$bin" --data "$data" --trace "$out/trace.txt" --hold 0 "$@" > /dev/null
        end=$(date +%s.%N)
        times="$times$(echo "$end - $start" | bc)
"
    done
    seconds=$(printf '%s' "$times" | median3)
    boundaries=$(($(wc -l < "$out/trace.txt") - 1))
    # One boundary lasts 359,200 / 25,175,000 s.
    show=$(echo "scale=3; $boundaries * 359200 / 25175000" | bc)
    printf '%-28s %6d frames  %7.2f s of show  %7.2f s  %7.1fx real time\n' \
        "$name" "$boundaries" "$show" "$seconds" "$(echo "scale=1; $show / $seconds" | bc)"
}

measure "trace"
measure "trace + WAV" --audio "$out/show.wav"
measure "ZMBV 720x400 + PCM (AVI)" --video "$out/show.avi"
measure "FFV1 720x400 + PCM (MOV)" --video "$out/show.mov" --codec ffv1

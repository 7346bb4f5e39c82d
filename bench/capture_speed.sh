#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How much faster than real time retrace-capture renders the whole show, by
# wall time and by CPU time (user + system, start-up included): the median
# of three runs of each kind and the spread of the three, as multiples of
# the show's length, with the machine's load average before and after.
#   bench/capture_speed.sh BUILD_DIR [DATA_DIR [trace]]
# BUILD_DIR holds retrace-capture; DATA_DIR (default BUILD_DIR) the data
# files; `trace` measures the trace alone.
set -eu
TIMEFORMAT='%3R %3U %3S' # wall, user and system seconds of the timed command
bin="${1:?usage: capture_speed.sh BUILD_DIR [DATA_DIR]}/retrace-capture"
data="${2:-$1}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# The show's length over each of the times read on standard input, one a
# line: "median (lowest-highest)", the lowest multiple from the longest time.
multiples() { # show seconds
    sort -n | awk -v show="$1" '{ t[NR] = $1 }
        END { printf "%6.0fx (%.0f-%.0fx)", show / t[2], show / t[3], show / t[1] }'
}
seconds() {
    sort -n | awk '{ t[NR] = $1 } END { printf "%5.3f s (%.3f-%.3f)", t[2], t[1], t[3] }'
}

measure() { # name, then the options
    name=$1; shift
    : > "$out/times"
    for run in 1 2 3; do
        # The show alone: without the credits held at the end of the video.
        { time "$bin" --data "$data" --trace "$out/trace.txt" --hold 0 "$@" > /dev/null 2> "$out/err"; } 2>> "$out/times"
    done
    boundaries=$(($(wc -l < "$out/trace.txt") - 1))
    # One boundary lasts 359,200 / 25,175,000 s.
    show=$(echo "scale=3; $boundaries * 359200 / 25175000" | bc)
    awk '{ print $1 }' "$out/times" > "$out/wall"
    awk '{ print $2 + $3 }' "$out/times" > "$out/cpu"
    printf '%s: %d frames, %.2f s of show\n' "$name" "$boundaries" "$show"
    printf '  wall %s  %s real time\n' "$(seconds < "$out/wall")" "$(multiples "$show" < "$out/wall")"
    printf '  CPU  %s  %s real time\n' "$(seconds < "$out/cpu")" "$(multiples "$show" < "$out/cpu")"
}

echo "load average before: $(loadavg) ($(nproc) cores)"
measure "trace"
if [ "${3:-}" != trace ]; then
    measure "trace + WAV" --audio "$out/show.wav"
    measure "ZMBV 720x400 + PCM (AVI)" --video "$out/show.avi"
    measure "FFV1 720x400 + PCM (MOV)" --video "$out/show.mov" --codec ffv1
fi
echo "load average after: $(loadavg)"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast retrace-capture writes H.264 (and FFV1) sharp and with the VGA
# look: the first 20 s of the show (1,402 boundaries) at each size, with wall
# time, user + system CPU time, multiple of real time and file size;
# BOUNDARIES=N measures the first N boundaries instead.
#   bench/h264_speed.sh BUILD_DIR [RUNS] [SIZES...]
set -eu
build="${1:?usage: h264_speed.sh BUILD_DIR [RUNS] [SIZES...]}"
runs="${2:-3}"
shift; [ $# -gt 0 ] && shift
sizes="${*:-1440x1080 1600x1200 2880x2160}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
boundaries="${BOUNDARIES:-1402}"
show=$(echo "scale=4; $boundaries * 359200 / 25175000" | bc)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
    for look in sharp vga; do
        for codec in h264; do
            for run in $(seq "$runs"); do
                /usr/bin/time -f "%e %U %S" -o "$out/time" "$build/retrace-capture" --data "$build" --hold 0 \
                    --to "$boundaries" --video "$out/v.mp4" --codec "$codec" --look "$look" --size "$size" > /dev/null 2>&1
                read -r wall user sys < "$out/time"
                bytes=$(stat -c %s "$out/v.mp4")
                printf '%-10s %-6s %-5s run %d: wall %6.2f s  user+sys %6.2f s  %5.2fx real time  %5.1f MB\n' \
                    "$size" "$look" "$codec" "$run" "$wall" "$(echo "$user + $sys" | bc)" \
                    "$(echo "scale=3; $show / $wall" | bc)" "$(echo "scale=1; $bytes / 1000000" | bc)"
            done
        done
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

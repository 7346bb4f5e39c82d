#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast retrace-capture writes H.264 sharp and with the VGA look: the
# first 20 s of the show (1,402 boundaries) at each size, with wall time,
# user + system CPU time, the multiple of real time by each, the file's size
# and the load average before the run (the machine may be shared: the CPU
# time is the steady figure). After each size, the medians and what the look
# adds to them. BOUNDARIES=N measures the first N boundaries instead.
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
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "$(nproc) cores, $show s of show; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
    for look in sharp vga; do
        : > "$out/$look.wall"
        : > "$out/$look.cpu"
        for run in $(seq "$runs"); do
            load=$(cut -d' ' -f1 /proc/loadavg)
            /usr/bin/time -f "%e %U %S" -o "$out/time" "$build/retrace-capture" --data "$build" --hold 0 \
                --to "$boundaries" --video "$out/v.mp4" --codec h264 --look "$look" --size "$size" > /dev/null 2>&1
            read -r wall user sys < "$out/time"
            cpu=$(echo "$user + $sys" | bc)
            echo "$wall" >> "$out/$look.wall"
            echo "$cpu" >> "$out/$look.cpu"
            bytes=$(stat -c %s "$out/v.mp4")
            printf '%-10s %-6s run %d: wall %6.2f s (%5.2fx real time)  user+sys %6.2f s (%5.2fx)  %5.1f MB  load %s\n' \
                "$size" "$look" "$run" "$wall" "$(echo "scale=3; $show / $wall" | bc)" "$cpu" \
                "$(echo "scale=3; $show / $cpu" | bc)" "$(echo "scale=1; $bytes / 1000000" | bc)" "$load"
        done
    done
    for look in sharp vga; do
        eval "${look}_wall=$(median < "$out/$look.wall") ${look}_cpu=$(median < "$out/$look.cpu")"
    done
    printf '%-10s medians: sharp wall %.2f s, CPU %.2f s; vga wall %.2f s, CPU %.2f s; the look adds %.1f %% wall, %.1f %% CPU\n' \
        "$size" "$sharp_wall" "$sharp_cpu" "$vga_wall" "$vga_cpu" \
        "$(echo "scale=1; 100 * ($vga_wall - $sharp_wall) / $sharp_wall" | bc)" \
        "$(echo "scale=1; 100 * ($vga_cpu - $sharp_cpu) / $sharp_cpu" | bc)"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

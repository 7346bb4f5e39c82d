// SPDX-License-Identifier: GPL-2.0-or-later
// Plays a module through the WebAssembly build of libopenmpt, in node: the
// first seconds at 48 kHz, and prints their length, peak and RMS in dBFS.
// Exit 1 when the module does not load or plays silent.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: retrace-tune-check MODULE SECONDS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int Rate = 48'000;
    const int seconds = std::atoi(argv[2]);
    try {
        openmpt::module module(bytes.data(), bytes.size());
        std::vector<float> buffer(2 * 1024);
        double sum = 0;
        float peak = 0;
        std::size_t frames = 0;
        while (frames < std::size_t(Rate) * std::size_t(seconds)) {
            const std::size_t got = module.read_interleaved_stereo(Rate, 1024, buffer.data());
            if (got == 0)
                break;
            for (std::size_t i = 0; i < 2 * got; ++i) {
                sum += double(buffer[i]) * buffer[i];
                peak = std::max(peak, std::fabs(buffer[i]));
            }
            frames += got;
        }
        const double rms = frames > 0 ? std::sqrt(sum / double(2 * frames)) : 0;
        std::printf("%s: %.2f s, peak %.1f dBFS, RMS %.1f dBFS\n", argv[1], double(frames) / Rate,
                    20 * std::log10(std::max(double(peak), 1e-9)), 20 * std::log10(std::max(rms, 1e-9)));
        return rms > 0.001 ? 0 : 1;
    } catch (const openmpt::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}

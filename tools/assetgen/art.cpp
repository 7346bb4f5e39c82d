// SPDX-License-Identifier: GPL-2.0-or-later
#include "art.h"

namespace assetgen {

namespace {

// Hashes one lattice point and the seed into [0, 1); the arithmetic is unsigned, so it wraps
// modulo 2^32 and negative coordinates hash like any others.
double latticeValue(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits over 2^24, so the largest result is 0xFFFFFF / 0x1000000, about
    // 0.99999994, never 1.
    return double(h & 0xFFFFFF) / double(0x1000000);
}

} // namespace

double valueNoise(double x, double y, std::uint32_t seed)
{
    // Floor rather than truncation puts x = -0.3 in cell -1 with tx = 0.7, so cells stay
    // continuous across zero.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = x - fx, ty = y - fy;
    // Weight 3t² - 2t³ has zero slope at both cell edges and gives 0.5 at t = 0.5.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = latticeValue(ix, iy, seed), b = latticeValue(ix + 1, iy, seed);
    const double c = latticeValue(ix, iy + 1, seed), d = latticeValue(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Octave amplitudes 0.5, 0.25, ... are divided by their total so the sum stays in [0, 1); with
// octaves of 0 the total is 0 and the result is 0/0.
double fractalNoise(double x, double y, int octaves, std::uint32_t seed)
{
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave draws from its own lattice, its seed offset by 101 per octave.
        sum += amplitude * valueNoise(x, y, seed + std::uint32_t(o) * 101u);
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

std::vector<Rgb> cyclicRamp(const std::vector<Rgb>& keys, int count)
{
    const int n = int(keys.size());
    std::vector<Rgb> out;
    for (int i = 0; i < count; ++i) {
        // With 8 keys and 85 entries, i = 84 gives u ≈ 7.906, k = 7, and neighbours keys[6],
        // keys[7], keys[0], keys[1] through the wrap.
        const double u = double(i) * n / count;
        const int k = int(std::floor(u));
        const double t = u - k;
        const Rgb& p0 = keys[std::size_t((k - 1 + n) % n)];
        const Rgb& p1 = keys[std::size_t(k % n)];
        const Rgb& p2 = keys[std::size_t((k + 1) % n)];
        const Rgb& p3 = keys[std::size_t((k + 2) % n)];
        // Uniform cubic B-spline basis.
        const double b0 = (1 - t) * (1 - t) * (1 - t) / 6;
        // The four weights sum to 1 for every t in [0, 1).
        const double b1 = (3 * t * t * t - 6 * t * t + 4) / 6;
        const double b2 = (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6;
        const double b3 = t * t * t / 6;
        out.push_back(p0 * b0 + p1 * b1 + p2 * b2 + p3 * b3);
    }
    return out;
}

double bayer8(int x, int y)
{
    static const int m[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
    };
    // Masking with 7 tiles the matrix for any coordinate; the 0.5 offset centres each threshold,
    // from 0.0078 for 0 to 0.992 for 63.
    return (m[y & 7][x & 7] + 0.5) / 64.0;
}

} // namespace assetgen

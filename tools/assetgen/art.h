// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared pieces of the asset generator: colours on the DAC's 0..63 scale,
// palettes, indexed pictures, a fixed-seed random source and value noise.
//
// Everything here is deterministic: the same sources give the same bytes.
// Doubles are used freely, but only with IEEE operations and the C library's
// functions, never with compiler flags that reorder them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

constexpr double Pi = 3.14159265358979323846;

// A colour on the DAC's scale: 0..63 per component (values may stray outside
// while a picture is being rendered; they are clamped when stored).
struct Rgb {
    double r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r / 63.0, a.g * b.g / 63.0, a.b * b.b / 63.0}; }
inline Rgb mix(Rgb a, Rgb b, double t) { return a + (b - a) * t; }
inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline double smoothstep(double e0, double e1, double x)
{
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline std::uint8_t dac(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 63L)); }

// 256 entries of R, G, B, each 0..63, the layout of the data file's palettes.
struct Palette {
    std::array<std::uint8_t, 768> bytes{};
    void set(int i, Rgb c)
    {
        bytes[3 * i] = dac(c.r);
        bytes[3 * i + 1] = dac(c.g);
        bytes[3 * i + 2] = dac(c.b);
    }
    void set(int i, int r, int g, int b) { set(i, Rgb{double(r), double(g), double(b)}); }
    Rgb get(int i) const { return {double(bytes[3 * i]), double(bytes[3 * i + 1]), double(bytes[3 * i + 2])}; }
};

// One byte per pixel, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    Picture() = default;
    Picture(int w, int h, std::uint8_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    std::uint8_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// A true-colour picture being rendered, before it is quantised.
struct Canvas {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h) {}
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// splitmix64: a small random source, always started from a fixed seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t state_;
};

// Smooth value noise in [0, 1) on an integer lattice, and its octave sum.
double valueNoise(double x, double y, std::uint32_t seed);
double fractalNoise(double x, double y, int octaves, std::uint32_t seed);

// A smooth closed curve through `keys` (uniform cubic B-spline, so it stays
// within the keys' range); `count` entries, the last leading back to the first.
std::vector<Rgb> cyclicRamp(const std::vector<Rgb>& keys, int count);

// The 8x8 element of a Bayer ordered-dither matrix, in [0, 1).
double bayer8(int x, int y);

} // namespace assetgen

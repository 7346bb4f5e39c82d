// SPDX-License-Identifier: GPL-2.0-or-later
#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace retrace::tools::instruments {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;
constexpr double MiddleC = 261.6255653005986; // C-4 in Hz

using Wave = std::vector<double>;

// A small deterministic noise source (xorshift32), so that every run of the
// tool writes the same bytes.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next() // uniform in [-1, 1)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// A second-order filter after the well-known audio-EQ cookbook formulas.
class Biquad {
public:
    static Biquad lowPass(double rate, double freq, double q) { return make(rate, freq, q, Kind::Low); }
    static Biquad highPass(double rate, double freq, double q) { return make(rate, freq, q, Kind::High); }
    static Biquad bandPass(double rate, double freq, double q) { return make(rate, freq, q, Kind::Band); }

    double process(double x)
    {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }
    // Moves the corner frequency without touching the filter's memory.
    void retune(double rate, double freq, double q) { *this = withMemoryOf(make(rate, freq, q, kind_)); }

private:
    enum class Kind { Low, High, Band };
    static Biquad make(double rate, double freq, double q, Kind kind)
    {
        const double w = TwoPi * freq / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
        Biquad f;
        f.kind_ = kind;
        double b0 = 0, b1 = 0, b2 = 0;
        switch (kind) {
        case Kind::Low:
            b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
            break;
        case Kind::High:
            b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
            break;
        case Kind::Band:
            b0 = alpha, b1 = 0, b2 = -alpha;
            break;
        }
        const double a0 = 1 + alpha;
        f.b0_ = b0 / a0, f.b1_ = b1 / a0, f.b2_ = b2 / a0;
        f.a1_ = -2 * cw / a0, f.a2_ = (1 - alpha) / a0;
        return f;
    }
    Biquad withMemoryOf(Biquad f) const
    {
        f.x1_ = x1_, f.x2_ = x2_, f.y1_ = y1_, f.y2_ = y2_;
        return f;
    }
    Kind kind_ = Kind::Low;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Scales the wave to `peak` of full scale and stores it as 8-bit PCM.
std::vector<std::int8_t> toPcm(const Wave& wave, double peak = 0.97)
{
    double top = 0;
    for (double v : wave)
        top = std::max(top, std::abs(v));
    if (top <= 0)
        throw std::logic_error("silent instrument");
    std::vector<std::int8_t> pcm;
    pcm.reserve(wave.size());
    for (double v : wave)
        pcm.push_back(std::int8_t(std::clamp(std::lround(v / top * peak * 127.0), -127L, 127L)));
    return pcm;
}

// Brings the last `samples` of a one-shot sound smoothly down to silence.
void fadeTail(Wave& wave, std::size_t samples)
{
    samples = std::min(samples, wave.size());
    for (std::size_t i = 0; i < samples; ++i) {
        const double g = double(i) / double(samples);
        wave[wave.size() - 1 - i] *= g * g;
    }
}

S3mSample drum(const char* name, const Wave& wave, int rate)
{
    S3mSample s;
    s.name = name;
    s.data = toPcm(wave);
    s.c2spd = std::uint32_t(rate);
    return s;
}

// A pitched sample with `period` samples per cycle at C-4.
S3mSample pitched(const char* name, const Wave& wave, int period)
{
    S3mSample s;
    s.name = name;
    s.data = toPcm(wave);
    s.c2spd = std::uint32_t(std::lround(period * MiddleC));
    return s;
}

void setLoop(S3mSample& s, std::size_t start, std::size_t end)
{
    s.loop = true;
    s.loopStart = std::uint32_t(start);
    s.loopEnd = std::uint32_t(end);
}

// The 808-style metal: six square waves at unrelated frequencies.
double metal(double t, double scale)
{
    static const double freqs[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double sum = 0;
    for (double f : freqs)
        sum += std::sin(TwoPi * f * scale * t) >= 0 ? 1.0 : -1.0;
    return sum / 6;
}

// Band-limited additive saw: harmonic n at 1/n, shaped by a low-pass at
// harmonic `cutoff` (a fourth-order roll-off), up to `harmonics`.
double saw(double cycles, double cutoff, int harmonics)
{
    double sum = 0;
    for (int n = 1; n <= harmonics; ++n) {
        const double r = n / cutoff;
        sum += std::sin(TwoPi * n * cycles) / n / std::sqrt(1 + r * r * r * r);
    }
    return sum;
}

double hatSource(Noise& noise, Biquad& hp1, Biquad& hp2, double t)
{
    return hp2.process(hp1.process(0.7 * metal(t, 1.0) + 0.5 * noise.next()));
}

} // namespace

S3mSample kick()
{
    const int rate = 22050;
    const std::size_t length = std::size_t(0.42 * rate);
    Wave w(length);
    Noise noise(0x4B1C);
    Biquad clickFilter = Biquad::lowPass(rate, 4000, 0.7);
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        const double freq = 46 + 125 * std::exp(-t / 0.032) + 30 * std::exp(-t / 0.006);
        phase += TwoPi * freq / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.30) * std::min(1.0, t / 0.0015);
        const double click = clickFilter.process(noise.next()) * std::exp(-t / 0.004) * 0.6;
        w[i] = std::tanh(1.8 * (body + click));
    }
    fadeTail(w, std::size_t(0.05 * rate));
    return drum("kick", w, rate);
}

S3mSample snare()
{
    const int rate = 32000;
    const std::size_t length = std::size_t(0.32 * rate);
    Wave w(length);
    Noise noise(0x5A4E);
    Biquad band = Biquad::bandPass(rate, 3200, 0.6);
    Biquad high = Biquad::highPass(rate, 900, 0.7);
    double phase1 = 0, phase2 = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        const double drop = 1 + 0.25 * std::exp(-t / 0.01);
        phase1 += TwoPi * 185 * drop / rate;
        phase2 += TwoPi * 330 * drop / rate;
        const double tone = (0.65 * std::sin(phase1) + 0.35 * std::sin(phase2)) * std::exp(-t / 0.055);
        const double rattle = high.process(band.process(noise.next())) * std::exp(-t / 0.11) * 2.2;
        w[i] = std::tanh(1.4 * (0.8 * tone + rattle)) * std::min(1.0, t / 0.0008);
    }
    fadeTail(w, std::size_t(0.05 * rate));
    return drum("snare", w, rate);
}

S3mSample clap()
{
    const int rate = 32000;
    const std::size_t length = std::size_t(0.30 * rate);
    Wave w(length);
    Noise noise(0xC1A9);
    Biquad band = Biquad::bandPass(rate, 1300, 1.1);
    Biquad high = Biquad::highPass(rate, 600, 0.7);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        double env = 0;
        for (double start : {0.0, 0.010, 0.021}) // three quick hands, then the room
            if (t >= start)
                env = std::max(env, std::exp(-(t - start) / 0.0045));
        if (t >= 0.030)
            env = std::max(env, 0.75 * std::exp(-(t - 0.030) / 0.09));
        w[i] = high.process(band.process(noise.next())) * env;
    }
    fadeTail(w, std::size_t(0.04 * rate));
    return drum("clap", w, rate);
}

namespace {

// A hat: filtered metallic noise with a plain exponential decay.
S3mSample hat(const char* name, double seconds, std::uint32_t seed, double cutoff, double decay, double tail)
{
    const int rate = 44100;
    const std::size_t length = std::size_t(seconds * rate);
    Wave w(length);
    Noise noise(seed);
    Biquad hp1 = Biquad::highPass(rate, cutoff, 0.7), hp2 = Biquad::highPass(rate, cutoff, 0.7);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        w[i] = hatSource(noise, hp1, hp2, t) * std::exp(-t / decay);
    }
    fadeTail(w, std::size_t(tail * rate));
    return drum(name, w, rate);
}

} // namespace

S3mSample closedHat()
{
    return hat("closed hat", 0.09, 0x4A71, 7000, 0.018, 0.02);
}

S3mSample openHat()
{
    return hat("open hat", 0.45, 0x0FE7, 6500, 0.14, 0.08);
}

S3mSample crash()
{
    const int rate = 32000;
    const std::size_t length = std::size_t(1.9 * rate);
    Wave w(length);
    Noise noise(0xC7A5);
    Biquad hp1 = Biquad::highPass(rate, 3500, 0.7), hp2 = Biquad::highPass(rate, 3000, 0.7);
    Biquad shimmer = Biquad::bandPass(rate, 9000, 0.8);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        const double n = noise.next();
        const double src = hp2.process(hp1.process(0.6 * metal(t, 1.73) + 0.4 * metal(t, 2.41) + 0.9 * n)) +
                           0.5 * shimmer.process(n);
        w[i] = src * std::exp(-t / 0.55) * std::min(1.0, t / 0.002);
    }
    fadeTail(w, std::size_t(0.4 * rate));
    return drum("crash", w, rate);
}

S3mSample tom()
{
    const int rate = 22050;
    const std::size_t length = std::size_t(0.5 * rate);
    Wave w(length);
    Noise noise(0x7031);
    Biquad thud = Biquad::lowPass(rate, 1500, 0.7);
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        phase += TwoPi * (110 + 60 * std::exp(-t / 0.05)) / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.22);
        const double skin = thud.process(noise.next()) * std::exp(-t / 0.02) * 0.5;
        w[i] = std::tanh(1.3 * (body + skin)) * std::min(1.0, t / 0.001);
    }
    fadeTail(w, std::size_t(0.06 * rate));
    return drum("tom", w, rate);
}

S3mSample riser()
{
    // Two bars of noise through a band-pass sweeping up, swelling towards the
    // top of the next section.
    const int rate = 16000;
    const double seconds = 3.7;
    const std::size_t length = std::size_t(seconds * rate);
    Wave w(length);
    Noise noise(0x7153);
    Biquad band = Biquad::bandPass(rate, 300, 2.0);
    for (std::size_t i = 0; i < length; ++i) {
        const double x = double(i) / double(length);
        if (i % 32 == 0)
            band.retune(rate, 300 * std::pow(6500.0 / 300.0, x), 2.0);
        w[i] = band.process(noise.next()) * (0.08 + 0.92 * x * x);
    }
    fadeTail(w, std::size_t(0.03 * rate));
    return drum("riser", w, rate);
}

S3mSample bass()
{
    // A low-passed saw with a bit of resonance and a sub, its filter closing
    // over the first 24 cycles; then 8 steady cycles loop.
    const int period = 128;
    const int attackCycles = 24, loopCycles = 8;
    Wave w(std::size_t((attackCycles + loopCycles) * period));
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double cycles = double(i) / period;
        const double x = std::min(1.0, cycles / attackCycles); // 0 .. 1 over the attack, then held
        const double cutoff = 4.5 * std::pow(18.0 / 4.5, (1 - x) * (1 - x));
        double sum = 0;
        for (int n = 1; n <= 48; ++n) {
            const double r = n / cutoff;
            const double resonance = 1 + 0.9 * std::exp(-(n - cutoff) * (n - cutoff) / 2.0);
            sum += std::sin(TwoPi * n * cycles) / n / (1 + r * r * r * r) * resonance;
        }
        sum += 0.45 * std::sin(TwoPi * cycles); // sub
        const double level = 0.78 + 0.22 * (1 - x) * (1 - x);
        w[i] = sum * level * std::min(1.0, cycles / 0.5);
    }
    S3mSample s = pitched("bass", w, period);
    setLoop(s, std::size_t(attackCycles * period), w.size());
    return s;
}

S3mSample lead()
{
    // A saw and a square a hair apart (193 against 192 cycles per loop), a
    // little brighter at the start. The vibrato is part of the sound: it sets
    // in after 64 cycles, deepens to about 12 cents and then swings once per
    // 192-cycle loop (some 4.6 Hz at A-5), so that every player sings it alike.
    const int period = 64;
    const int attackCycles = 192, loopCycles = 192;
    const std::size_t attack = std::size_t(attackCycles * period);
    const std::size_t loopLength = std::size_t(loopCycles * period);
    const double vibratoCycles = 0.012 / 2 * loopCycles / Pi; // phase swing for +-0.6 % in pitch
    Wave w(attack + loopLength);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double cycles = double(i) / period;
        const double x = std::min(1.0, cycles / 16);
        const double cutoff = 7 + 9 * (1 - x) * (1 - x);
        const double depth = std::clamp((cycles - 64) / (attackCycles - 64), 0.0, 1.0);
        const double wobble = vibratoCycles * depth * std::sin(TwoPi * (double(i) - double(attack)) / double(loopLength));
        const double sawCycles = cycles + wobble;
        const double squareCycles = double(i) * (loopCycles + 1) / double(loopLength) + wobble;
        double square = 0;
        for (int n = 1; n <= 23; n += 2) {
            const double r = n / cutoff;
            square += std::sin(TwoPi * n * squareCycles) / n / std::sqrt(1 + r * r * r * r);
        }
        w[i] = (0.55 * saw(sawCycles, cutoff, 24) + 0.5 * square) * std::min(1.0, cycles / 2.0);
    }
    S3mSample s = pitched("lead", w, period);
    setLoop(s, attack, w.size());
    return s;
}

S3mSample pad()
{
    // Five warm saws spread by up to 3 cycles in 256 and a soft sub, fading
    // in over half a second at C-4; the 256-cycle loop holds every one of
    // them whole.
    const int period = 64;
    const int loopCycles = 256;
    const std::size_t loopLength = std::size_t(loopCycles * period);
    const std::size_t attack = 8192;
    static const int spread[5] = {-3, -1, 0, 1, 3};
    Wave w(attack + loopLength);
    for (std::size_t i = 0; i < w.size(); ++i) {
        double sum = 0;
        for (int d : spread) {
            const double cycles = double(i) * (loopCycles + d) / double(loopLength);
            sum += saw(cycles, 5.0, 20);
        }
        sum += 0.9 * std::sin(TwoPi * double(i) * (loopCycles / 2) / double(loopLength)); // an octave below
        const double x = std::min(1.0, double(i) / double(attack));
        w[i] = sum * std::sin(Pi / 2 * x) * std::sin(Pi / 2 * x);
    }
    S3mSample s = pitched("pad", w, period);
    setLoop(s, attack, w.size());
    return s;
}

S3mSample pluck()
{
    // A square-ish pluck whose brightness and level die away.
    const int period = 32;
    const int cycles = 320;
    Wave w(std::size_t(cycles * period));
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double c = double(i) / period;
        const double cutoff = 2.5 + 12 * std::exp(-c / 7);
        double sum = 0;
        for (int n = 1; n <= 15; ++n) {
            const double r = n / cutoff;
            sum += std::sin(TwoPi * n * c) / n * (n % 2 == 1 ? 1.0 : 0.35) / (1 + r * r * r * r);
        }
        w[i] = sum * std::exp(-c / 70) * std::min(1.0, c / 0.5);
    }
    fadeTail(w, std::size_t(30 * period));
    return pitched("pluck", w, period);
}

S3mSample bell()
{
    // Two FM pairs: a bright bell (modulator at 3.5 times the carrier) over a
    // rounder body, both ringing out.
    const int period = 32;
    const int cycles = 1000;
    Wave w(std::size_t(cycles * period));
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double c = double(i) / period;
        const double bright = std::sin(TwoPi * c + (2.2 * std::exp(-c / 45) + 0.25) * std::sin(TwoPi * 3.5 * c));
        const double body = std::sin(TwoPi * c + 0.9 * std::exp(-c / 120) * std::sin(TwoPi * c));
        w[i] = (0.55 * bright * std::exp(-c / 220) + 0.6 * body * std::exp(-c / 330)) * std::min(1.0, c / 0.5);
    }
    fadeTail(w, std::size_t(60 * period));
    return pitched("bell", w, period);
}

} // namespace retrace::tools::instruments

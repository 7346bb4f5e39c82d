// SPDX-License-Identifier: GPL-2.0-or-later
// The flash picture (chunks 2 and 3): a ray-traced sunset over a chequered
// floor with chrome and coloured spheres, and the title in chrome letters.
#include <cmath>

#include "assets.h"
#include "lettering.h"
#include "quantise.h"

namespace assetgen {

namespace {

// A three-component vector used for points, directions and normals.
struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length, so the caller must pass a nonzero vector.
Vec normalise(Vec a) { return a * (1.0 / std::sqrt(dot(a, a))); }
// Mirrors d about the plane with normal n, and n must be unit length for the result to keep d's
// length.
Vec reflect(Vec d, Vec n) { return d - n * (2 * dot(d, n)); }

// One ball of the scene. radiance blends its lit colour with a traced reflection weighted by
// mirror, and adds a key-light highlight sharpened by shininess.
struct Sphere {
    Vec centre;
    double radius;
    Rgb colour;        // diffuse colour
    double mirror;     // share of reflected light
    double shininess;  // specular exponent
};

// The scene's balls, indexed by Hit::sphere; each rests on the floor plane y = 0, since each
// centre's height equals its radius.
const Sphere Spheres[] = {
    {{-1.95, 1.15, 0.6}, 1.15, {40, 44, 52}, 0.82, 60},  // chrome
    {{1.85, 0.85, -0.4}, 0.85, {63, 40, 12}, 0.55, 40},  // gold
    {{0.35, 0.42, -2.3}, 0.42, {8, 48, 60}, 0.22, 30},   // glossy cyan
    {{1.3, 0.3, -4.1}, 0.3, {58, 10, 44}, 0.22, 30},    // glossy magenta, in front
    {{-1.55, 0.34, -3.9}, 0.34, {20, 58, 30}, 0.25, 30}, // glossy green, in front
};

// Unit vector toward the light behind diffuse shading, shadows and highlights; the camera looks
// along +z, so negative z points back past the viewer.
const Vec KeyLight = normalise({-0.55, 0.75, -0.65});   // from behind the viewer, upper left
const double SunElevation = 0.075;                       // radians above the horizon
const double SunRadius = 0.17;
// Unit vector toward the sun's centre, straight ahead and lifted by SunElevation; it drives rim
// light and the sun glint, while skyColour draws the disc.
const Vec SunDirection = normalise({0.0, std::sin(SunElevation), std::cos(SunElevation)});

const Rgb Horizon{63, 24, 40};

// Sky colour along unit direction d: a gradient by elevation, then stars, then the sun's halo and
// disc, applied in that order.
Rgb skyColour(Vec d)
{
    // Elevation of d in radians; the clamp keeps asin defined when rounding pushes d.y just past
    // 1.
    const double e = std::asin(std::clamp(d.y, -1.0, 1.0));
    Rgb c;
    // The gradient spans the first 0.55 radians of elevation, with the horizon colour below it and
    // the top colour above. For example, e = 0.1375 gives t = 0.25, the seam between the first two
    // segments.
    const double t = clamp01(e / 0.55);
    if (t < 0.25)
        c = mix(Horizon, Rgb{44, 10, 46}, t / 0.25);
    else if (t < 0.6)
        c = mix(Rgb{44, 10, 46}, Rgb{12, 4, 30}, (t - 0.25) / 0.35);
    else
        c = mix(Rgb{12, 4, 30}, Rgb{2, 1, 10}, (t - 0.6) / 0.4);

    // Sparse stars in the upper sky.
    if (e > 0.2) {
        const double az = std::atan2(d.x, d.z);
        // Splits the sky into cells 1/260 radian wide in azimuth and elevation; noise is sampled
        // at each cell's centre, so the whole cell shares one value.
        const double gx = az * 260, gy = e * 260;
        const double cell = valueNoise(std::floor(gx) + 0.5, std::floor(gy) + 0.5, 77);
        if (cell > 0.975) {
            const double fx = gx - std::floor(gx) - 0.5, fy = gy - std::floor(gy) - 0.5;
            // Brightness peaks at the cell centre, reaches zero half a cell out, and scales with
            // how far the noise exceeds 0.975.
            const double k = std::max(0.0, 1 - 4 * (fx * fx + fy * fy)) * (cell - 0.975) / 0.025;
            // Stars fade in between elevations 0.2 and 0.4.
            c = c + Rgb{50, 50, 60} * (k * smoothstep(0.2, 0.4, e));
        }
    }

    // The sun: a banded disc with a soft halo.
    const double az = std::atan2(d.x, d.z);
    const double dy = e - SunElevation;
    // Angular distance from the sun's centre, treating azimuth and elevation as flat coordinates.
    const double dist = std::sqrt(az * az + dy * dy);
    // Halo at 0.6 strength inside the disc, falling by a factor of e for every 0.09 radians beyond
    // its edge.
    c = c + Rgb{34, 10, 18} * std::exp(-std::max(0.0, dist - SunRadius) / 0.09) * 0.6;
    if (dist < SunRadius) {
        // At dy = SunRadius (the top) v is 0, and at dy = -SunRadius (the foot) it is 1.
        const double v = clamp01((SunRadius - dy) / (2 * SunRadius)); // 0 at the top, 1 at the foot
        const Rgb sun = v < 0.5 ? mix(Rgb{63, 62, 30}, Rgb{63, 40, 22}, v / 0.5)
                                : mix(Rgb{63, 40, 22}, Rgb{63, 14, 44}, (v - 0.5) / 0.5);
        // Slits that widen toward the foot, as on a retro poster.
        bool slit = false;
        if (v > 0.45) {
            // Splits v from 0.45 to 1 into five bands, and each band's slit share grows by 0.1.
            // For v = 0.8, band = 3.18, so frac = 0.18 is under 0.45 and the row is a slit.
            const double band = (v - 0.45) / 0.55 * 5.0;
            const double frac = band - std::floor(band);
            slit = frac < 0.15 + 0.1 * std::floor(band);
        }
        // Antialiases the rim over 0.006 radians; slit rows keep the sky and halo beneath.
        const double edge = clamp01((SunRadius - dist) / 0.006);
        if (!slit)
            c = mix(c, sun, edge);
    }
    return c;
}

// Result of trace. t starts at 1e30, meaning nothing closer yet; point and normal are set only
// when something was hit.
struct Hit {
    double t = 1e30;
    int sphere = -1; // -1: floor, -2: nothing
    Vec point, normal;
};

// Nearest sphere or floor hit along the ray. dir must be unit length, because the sphere test
// solves t² + 2bt + c = 0 with the leading coefficient fixed at 1.
Hit trace(Vec origin, Vec dir)
{
    Hit hit;
    // Starts at "nothing" rather than the struct's floor default, so a ray that hits nothing
    // reports -2.
    hit.sphere = -2;
    for (int i = 0; i < int(std::size(Spheres)); ++i) {
        const Sphere& s = Spheres[i];
        const Vec oc = origin - s.centre;
        const double b = dot(oc, dir);
        const double c = dot(oc, oc) - s.radius * s.radius;
        const double disc = b * b - c;
        if (disc < 0)
            continue;
        // Takes the nearer root; requiring t > 1e-6 keeps a ray from hitting the surface it starts
        // on.
        const double t = -b - std::sqrt(disc);
        if (t > 1e-6 && t < hit.t) {
            hit.t = t;
            hit.sphere = i;
        }
    }
    // The floor is the plane y = 0, reachable only by downward rays; the 1e-9 margin avoids
    // dividing by a near-zero dir.y.
    if (dir.y < -1e-9) {
        const double t = -origin.y / dir.y;
        if (t > 1e-6 && t < hit.t) {
            hit.t = t;
            hit.sphere = -1;
        }
    }
    if (hit.sphere != -2) {
        hit.point = origin + dir * hit.t;
        hit.normal = hit.sphere >= 0 ? normalise(hit.point - Spheres[hit.sphere].centre) : Vec{0, 1, 0};
    }
    return hit;
}

// True only when a sphere lies toward the light; a floor hit returns -1, so the floor casts no
// shadow.
bool shadowed(Vec point, Vec toLight)
{
    const Hit h = trace(point, toLight);
    return h.sphere >= 0;
}

// Colour seen along a ray, following reflections recursively; depth counts bounces, and recursion
// stops at 3.
Rgb radiance(Vec origin, Vec dir, int depth)
{
    const Hit hit = trace(origin, dir);
    if (hit.sphere == -2)
        return skyColour(dir);
    // Lifts shadow and reflection rays off the surface so they do not hit it again.
    const Vec p = hit.point + hit.normal * 1e-5;
    const Vec r = reflect(dir, hit.normal);
    const double diffuse = std::max(0.0, dot(hit.normal, KeyLight)) * (shadowed(p, KeyLight) ? 0.25 : 1.0);
    const double rim = std::max(0.0, dot(hit.normal, SunDirection));

    if (hit.sphere == -1) {
        // Chequered floor, faintly mirroring, fading into the horizon haze.
        const bool light = (int(std::floor(hit.point.x)) + int(std::floor(hit.point.z))) % 2 != 0;
        const Rgb tile = light ? Rgb{30, 8, 40} : Rgb{4, 2, 14};
        Rgb c = tile * (0.35 + 0.75 * diffuse) + Rgb{30, 10, 20} * (0.15 * rim);
        const double cosi = -dot(dir, hit.normal);
        // The reflection share rises from 0.2 looking straight down to 0.8 at grazing angles,
        // following the shape of Schlick's approximation.
        const double fresnel = 0.2 + 0.6 * std::pow(1 - cosi, 5);
        if (depth < 3)
            c = mix(c, radiance(p, r, depth + 1), fresnel);
        // Haze grows with distance; at t = 38 about 63 percent of the colour becomes the dimmed
        // horizon tone.
        const double fog = 1 - std::exp(-hit.t / 38.0);
        return mix(c, Horizon * 0.8, fog);
    }

    const Sphere& s = Spheres[hit.sphere];
    // The key-light highlight vanishes in shadow, while sunSpec adds a broader glint toward the
    // sun that is never shadowed.
    const double highlight = std::pow(std::max(0.0, dot(r, KeyLight)), s.shininess) * (shadowed(p, KeyLight) ? 0 : 1);
    const double sunSpec = std::pow(std::max(0.0, dot(r, SunDirection)), 12.0);
    Rgb c = s.colour * (0.12 + 0.8 * diffuse) + Rgb{63, 30, 40} * (0.25 * rim * rim);
    if (depth < 3)
        c = mix(c, radiance(p, r, depth + 1) * mix(Rgb{63, 63, 63}, s.colour, 0.35), s.mirror);
    return c + Rgb{63, 63, 63} * highlight + Rgb{63, 36, 40} * (0.5 * sunSpec);
}

// Ray-traces 320 x 200 pixels, averaging a grid of 3 x 3 rays per pixel.
Canvas renderScene()
{
    Canvas canvas(320, 200);
    const Vec eye{0.0, 1.05, -7.5};
    const double pitch = 0.055; // looking slightly up, so the horizon sits below the middle
    const Vec forward{0, std::sin(pitch), std::cos(pitch)};
    const Vec up{0, std::cos(pitch), -std::sin(pitch)};
    const Vec right{1, 0, 0};
    // Tangent of half the vertical field of view.
    const double tanHalf = 0.36;
    const int n = 3; // 3 x 3 samples a pixel
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            Rgb sum;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // Screen coordinates from -1 to 1, with py at +1 on the top row; the (i + 0.5)
                    // / n offsets put samples at subpixel centres.
                    const double px = (x + (i + 0.5) / n) / 320.0 * 2 - 1;
                    const double py = 1 - (y + (j + 0.5) / n) / 200.0 * 2;
                    // The screen shows 320 x 200 at 4:3, so a pixel is 1.2 times taller than wide.
                    const Vec dir = normalise(forward + right * (px * tanHalf * 4.0 / 3.0) + up * (py * tanHalf));
                    sum = sum + radiance(eye, dir, 0);
                }
            canvas.at(x, y) = sum * (1.0 / (n * n));
        }
    return canvas;
}

// The title in chrome with a dark outline and a drop shadow.
void drawTitle(Canvas& canvas)
{
    Lettering title;
    title.text = "RETRACE";
    title.capHeight = 40;
    title.slant = 0.16;
    title.gap = 7;
    title.widthScale = 1.05;
    title.top = 11;
    // Centres the title on the 320-pixel width.
    title.left = std::round((320 - title.width()) / 2);

    // Work area around the letters, padded for the 1.6-pixel outline and for the shadow offset 3
    // pixels right and down.
    const int x0 = int(title.left) - 6, x1 = int(title.left + title.width()) + 8;
    const int y0 = int(title.top) - 6, y1 = int(title.top + title.capHeight) + 8;
    const int s = 4; // subsamples per pixel side
    const int w = (x1 - x0) * s, h = (y1 - y0) * s;
    std::vector<std::uint8_t> mask(std::size_t(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            mask[std::size_t(j) * w + i] = title.inside(x0 + (i + 0.5) / s, y0 + (j + 0.5) / s) ? 1 : 0;
    // Distance of every subsample to the letters, up to a limit, in pixels.
    const int reach = 3 * s;
    // Brute-force distance field: every inside subsample stamps its distance onto subsamples
    // within reach. Each slot ends as the pixel distance to the nearest letter subsample, 0
    // inside, or 99 beyond 3 pixels.
    std::vector<double> dist(mask.size(), 99.0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            if (!mask[std::size_t(j) * w + i])
                continue;
            for (int dj = -reach; dj <= reach; ++dj)
                for (int di = -reach; di <= reach; ++di) {
                    const int a = i + di, b = j + dj;
                    if (a < 0 || b < 0 || a >= w || b >= h)
                        continue;
                    const double d = std::sqrt(double(di * di + dj * dj)) / s;
                    double& slot = dist[std::size_t(b) * w + a];
                    slot = std::min(slot, d);
                }
        }
    // Points outside the work area count as far from every letter.
    auto at = [&](int i, int j) { return (i < 0 || j < 0 || i >= w || j >= h) ? 99.0 : dist[std::size_t(j) * w + i]; };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Rgb sum;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i) {
                    const int a = (x - x0) * s + i, b = (y - y0) * s + j;
                    // Each subsample starts from the rendered pixel and is overwritten in order by
                    // shadow, outline and chrome, so the face covers the outline and both cover
                    // the shadow.
                    Rgb c = canvas.at(x, y);
                    // Shadow: the outlined letters moved down and right by 3 pixels, half dark.
                    if (at(a - 3 * s, b - 3 * s) < 1.6)
                        c = c * 0.35;
                    const double d = at(a, b);
                    if (d < 1.6)
                        c = Rgb{2, 1, 8};
                    if (d == 0.0) {
                        // Height within the cap height: 0 at the letters' top, 1 at the baseline.
                        const double v = ((y + (j + 0.5) / s) - title.top) / title.capHeight;
                        c = chromeColour(v);
                    }
                    sum = sum + c;
                }
            // Averages the 16 subsamples into the pixel.
            canvas.at(x, y) = sum * (1.0 / (s * s));
        }
}

} // namespace

// Maps v (0 at the top of the letters, 1 at the foot) to the sky part up to ChromeHorizon and the
// ground part after it, each rescaled to 0..1.
Rgb chromeColour(double v)
{
    v = clamp01(v);
    if (v <= ChromeHorizon)
        return chromeSky(v / ChromeHorizon);
    return chromeGround((v - ChromeHorizon) / (1 - ChromeHorizon));
}

// Deep blue at t = 0 to near white at t = 1; the 1.4 power keeps it blue longer.
Rgb chromeSky(double t) { return mix(Rgb{10, 22, 56}, Rgb{62, 63, 63}, std::pow(clamp01(t), 1.4)); }

Rgb chromeGround(double t)
{
    t = clamp01(t);
    if (t < 0.35)
        return mix(Rgb{22, 8, 20}, Rgb{50, 24, 14}, t / 0.35);
    return mix(Rgb{50, 24, 14}, Rgb{63, 58, 34}, (t - 0.35) / 0.65);
}

// k / 11 hits both ends of each half, so k = 0 and 11 are the sky's extremes and k = 12 and 23 the
// ground's.
Rgb chromeEntry(int k)
{
    // Twelve steps of the sky half, twelve of the ground half.
    return k < 12 ? chromeSky(k / 11.0) : chromeGround((k - 12) / 11.0);
}

// Renders the scene, draws the title, then builds the palette: black at 0, the chrome ramp after
// it, and the remaining entries chosen from the canvas.
FlashPicture makeFlashPicture()
{
    Canvas canvas = renderScene();
    drawTitle(canvas);

    FlashPicture out;
    std::vector<Rgb> fixed{Rgb{0, 0, 0}};
    for (int k = 0; k < ChromeEntries; ++k)
        fixed.push_back(chromeEntry(k));
    const int freeCount = 256 - int(fixed.size());
    for (std::size_t k = 0; k < fixed.size(); ++k)
        out.palette.set(int(k), fixed[k]);
    const std::vector<Rgb> chosen = chooseColours(canvas, {}, freeCount, fixed);
    for (int k = 0; k < freeCount; ++k)
        out.palette.set(int(fixed.size()) + k, chosen[std::size_t(k)]);
    out.picture = Picture(320, 200);
    mapToPalette(canvas, {}, out.palette, 0, 255, true, out.picture);
    // Sorting starts after the fixed entries, so black and the chrome ramp keep the indices the
    // plasma logo draws with.
    sortEntries(out.palette, int(fixed.size()), 255, out.picture);
    return out;
}

} // namespace assetgen

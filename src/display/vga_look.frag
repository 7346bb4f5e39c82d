#version 300 es
// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA look on the GPU: the formulas of docs/vga-look.md, the same ones
// display/vga_look.cpp works out on the CPU, computed for each output pixel
// in floating point. It agrees with the CPU's picture to within the rounding
// of the CPU's integer weights and the 8-bit output.
//
// What the host gives it:
//   uIndices     the frame's colour indices, an R8UI texture of
//                uSourceSize (320 x 200, or 720 x 400 in text mode), its
//                first texel row the picture's top row
//   uPalette     the frame's 256 colours, an RGBA8 texture of 256 x 1: texel
//                i holds colour i's red, green and blue codes (alpha unused)
//   uSourceSize  the frame's size in dots
//   uOutputSize  the picture's size in output pixels (W x H), which sets the
//                strengths of the lines and the grille
//   uOrigin      the framebuffer pixel of the picture's lower-left corner
//                (the viewport's x and y)
// The host draws one triangle over the picture's viewport (vga_look.vert)
// into an 8-bit RGBA framebuffer, with no blending; each pixel's channels
// come out as exact 8-bit codes (code / 255).
precision highp float;
precision highp int;
precision highp usampler2D;
precision highp sampler2D;

uniform usampler2D uIndices;
uniform sampler2D uPalette;
uniform ivec2 uSourceSize;
uniform ivec2 uOutputSize;
uniform ivec2 uOrigin;

out vec4 outColour;

const int BeamLines = 400;
const float Pi = 3.14159265358979323846;
// Loop bounds: enough for any picture at least a fifteenth of its source's
// width and a seventh of its beam lines tall (48 x 58 from text mode).
const int MaxDots = 16;
const int MaxLines = 8;

float decode(float c)
{
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

vec3 decode(vec3 c)
{
    return vec3(decode(c.r), decode(c.g), decode(c.b));
}

float codeLight(int k)
{
    return decode(float(k) / 255.0);
}

// The 8-bit code whose light is nearest: the boundary between two codes lies
// halfway between their lights.
float encode(float light)
{
    float c = light <= 0.0031308 ? light * 12.92 : 1.055 * pow(max(light, 0.0), 1.0 / 2.4) - 0.055;
    int k = clamp(int(floor(c * 255.0 + 0.5)), 0, 255);
    if (k < 255 && 2.0 * light >= codeLight(k) + codeLight(k + 1))
        ++k;
    else if (k > 0 && 2.0 * light < codeLight(k - 1) + codeLight(k))
        --k;
    return float(k) / 255.0;
}

vec3 encode(vec3 light)
{
    return vec3(encode(light.r), encode(light.g), encode(light.b));
}

// A source row's light under output column x: each dot by the share of the
// column it covers.
vec3 columnLight(int row, int x)
{
    int sw = uSourceSize.x, w = uOutputSize.x;
    // In units of 1 / (w * sw) the column spans [x sw, (x + 1) sw), dot i [i w, (i + 1) w).
    int a = x * sw, b = a + sw;
    vec3 sum = vec3(0.0);
    int first = a / w;
    for (int k = 0; k < MaxDots; ++k) {
        int i = first + k;
        if (i * w >= b)
            break;
        int covered = min(b, (i + 1) * w) - max(a, i * w);
        uint index = texelFetch(uIndices, ivec2(i, row), 0).r;
        vec3 colour = texelFetch(uPalette, ivec2(int(index), 0), 0).rgb;
        sum += float(covered) / float(sw) * decode(colour);
    }
    return sum;
}

void main()
{
    int w = uOutputSize.x, h = uOutputSize.y;
    ivec2 p = ivec2(gl_FragCoord.xy) - uOrigin;
    int x = p.x, y = h - 1 - p.y;

    float rowsPerLine = float(h) / float(BeamLines);
    float depth = 0.6 * clamp((rowsPerLine - 1.5) / (5.0 - 1.5), 0.0, 1.0);
    float mask = 0.5 * clamp((float(w) - 960.0) / (2880.0 - 960.0), 0.0, 1.0);
    float room = (1.0 + depth) * (1.0 + 2.0 * mask / 3.0) - 1.0;

    int phase = x - 3 * (x / 3);
    float on = 1.0 + 2.0 * mask / 3.0, off = 1.0 - mask / 3.0;
    vec3 stripe = vec3(phase == 0 ? on : off, phase == 1 ? on : off, phase == 2 ? on : off);

    // Output row y spans beam lines [y 400 / h, (y + 1) 400 / h); in units
    // of 1 / h, [y 400, (y + 1) 400) and line n [n h, (n + 1) h).
    int a = y * BeamLines, b = a + BeamLines;
    int firstLine = a / h;
    float span = float(BeamLines) / float(h);
    vec3 light = vec3(0.0);
    int source = -1;
    float weight = 0.0, lit = 0.0;
    for (int k = 0; k <= MaxLines; ++k) {
        int n = firstLine + k;
        bool more = k < MaxLines && n < BeamLines && n * h < b;
        int lineSource = more ? n * uSourceSize.y / BeamLines : -1;
        if (lineSource != source && source >= 0) {
            // One source row's part: its light under the column, the part
            // the pattern shapes (u) lit by the line and the grille, the
            // rest left as it is.
            vec3 v = columnLight(source, x);
            vec3 u = room > 1e-9 ? min(v, (1.0 - v) / room) : v;
            light += weight * (v - u) + max(lit, 0.0) * stripe * u;
            weight = 0.0;
            lit = 0.0;
        }
        if (!more)
            break;
        source = lineSource;
        // The line's share of the row, from s to e within the line (0..1).
        float s = float(max(a, n * h) - n * h) / float(h);
        float e = float(min(b, (n + 1) * h) - n * h) / float(h);
        float share = (e - s) / span;
        // The mean of cos(2 pi (t - n - 1/2)) over the share, times the share.
        float wave = -(sin(2.0 * Pi * e) - sin(2.0 * Pi * s)) / (2.0 * Pi * span);
        weight += share;
        lit += share + depth * wave;
    }
    outColour = vec4(encode(light), 1.0);
}

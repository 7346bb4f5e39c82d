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

// Each 8-bit code's light, (code / 255) decoded from sRGB.
const float CodeLight[256] = float[256](
    0.0, 0.000303526984, 0.000607053967, 0.000910580951, 0.00121410793, 0.00151763492,
    0.0018211619, 0.00212468888, 0.00242821587, 0.00273174285, 0.00303526984, 0.00334653576,
    0.00367650732, 0.00402471702, 0.00439144204, 0.00477695348, 0.0051815167, 0.00560539162,
    0.00604883302, 0.00651209079, 0.00699541019, 0.00749903204, 0.00802319299, 0.00856812562,
    0.0091340587, 0.00972121732, 0.010329823, 0.010960094, 0.0116122452, 0.0122864884,
    0.0129830323, 0.013702083, 0.0144438436, 0.0152085144, 0.0159962934, 0.0168073758,
    0.0176419545, 0.0185002201, 0.019382361, 0.0202885631, 0.0212190104, 0.0221738848,
    0.0231533662, 0.0241576324, 0.0251868596, 0.0262412219, 0.0273208916, 0.0284260395,
    0.0295568344, 0.0307134437, 0.0318960331, 0.0331047666, 0.0343398068, 0.0356013149,
    0.0368894504, 0.0382043716, 0.0395462353, 0.0409151969, 0.0423114106, 0.0437350293,
    0.0451862044, 0.0466650863, 0.0481718242, 0.049706566, 0.0512694584, 0.052860647,
    0.0544802764, 0.05612849, 0.0578054302, 0.0595112382, 0.0612460542, 0.0630100177,
    0.0648032667, 0.0666259386, 0.0684781698, 0.0703600957, 0.0722718507, 0.0742135684,
    0.0761853815, 0.0781874218, 0.0802198203, 0.0822827071, 0.0843762115, 0.086500462,
    0.0886555863, 0.0908417112, 0.0930589628, 0.0953074666, 0.0975873471, 0.0998987282,
    0.102241733, 0.104616484, 0.107023103, 0.109461711, 0.111932428, 0.114435374,
    0.116970668, 0.119538428, 0.122138772, 0.124771818, 0.12743768, 0.130136477,
    0.132868322, 0.13563333, 0.138431615, 0.141263291, 0.144128471, 0.147027266,
    0.14995979, 0.152926152, 0.155926464, 0.158960835, 0.162029376, 0.165132195,
    0.1682694, 0.171441101, 0.174647404, 0.177888416, 0.181164244, 0.184474995,
    0.187820772, 0.191201683, 0.19461783, 0.19806932, 0.201556254, 0.205078736,
    0.20863687, 0.212230757, 0.2158605, 0.2195262, 0.223227957, 0.226965874,
    0.230740049, 0.234550582, 0.238397574, 0.242281122, 0.246201327, 0.250158285,
    0.254152094, 0.258182853, 0.262250658, 0.266355605, 0.270497791, 0.274677312,
    0.278894263, 0.28314874, 0.287440838, 0.29177065, 0.296138271, 0.300543794,
    0.304987314, 0.309468923, 0.313988713, 0.318546778, 0.323143209, 0.327778098,
    0.332451536, 0.337163615, 0.341914425, 0.346704056, 0.3515326, 0.356400144,
    0.36130678, 0.366252596, 0.37123768, 0.376262123, 0.381326011, 0.386429434,
    0.391572478, 0.396755231, 0.40197778, 0.407240212, 0.412542613, 0.417885071,
    0.42326767, 0.428690497, 0.434153636, 0.439657174, 0.445201195, 0.450785783,
    0.456411023, 0.462077, 0.467783796, 0.473531496, 0.479320183, 0.48514994,
    0.49102085, 0.496932995, 0.502886458, 0.508881321, 0.514917665, 0.520995573,
    0.527115126, 0.533276404, 0.539479489, 0.545724461, 0.552011402, 0.55834039,
    0.564711506, 0.571124829, 0.57758044, 0.584078418, 0.590618841, 0.597201788,
    0.603827339, 0.610495571, 0.617206562, 0.623960392, 0.630757136, 0.637596874,
    0.644479682, 0.651405637, 0.658374817, 0.665387298, 0.672443157, 0.67954247,
    0.686685312, 0.693871761, 0.701101892, 0.70837578, 0.715693501, 0.723055129,
    0.73046074, 0.737910409, 0.74540421, 0.752942217, 0.760524505, 0.768151147,
    0.775822218, 0.783537792, 0.79129794, 0.799102738, 0.806952258, 0.814846572,
    0.822785754, 0.830769877, 0.838799012, 0.846873232, 0.854992608, 0.863157213,
    0.871367119, 0.879622397, 0.887923118, 0.896269353, 0.904661174, 0.913098652,
    0.921581856, 0.930110858, 0.938685728, 0.947306537, 0.955973353, 0.964686248,
    0.97344529, 0.98225055, 0.991102097, 1.0
);

float codeLight(int k)
{
    return CodeLight[k];
}

vec3 decode(vec3 c)
{
    ivec3 k = ivec3(c * 255.0 + 0.5);
    return vec3(CodeLight[k.r], CodeLight[k.g], CodeLight[k.b]);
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

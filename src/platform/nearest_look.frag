#version 300 es
// The picture enlarged without smoothing: each output pixel shows the
// source pixel under its centre.
precision highp float;
precision highp int;
precision highp usampler2D;

uniform usampler2D indices; // the frame's colour indices, row 0 at the top
uniform sampler2D palette;  // 256 x 1 colours
uniform vec2 outputSize;    // the picture area in pixels
uniform vec2 outputOrigin;  // its bottom-left corner in the framebuffer

out vec4 colour;

void main()
{
    vec2 p = gl_FragCoord.xy - outputOrigin;
    vec2 fromTop = vec2(p.x, outputSize.y - p.y);
    ivec2 sourceSize = textureSize(indices, 0);
    ivec2 at = clamp(ivec2(fromTop * vec2(sourceSize) / outputSize), ivec2(0), sourceSize - 1);
    uint index = texelFetch(indices, at, 0).r;
    colour = vec4(texelFetch(palette, ivec2(int(index), 0), 0).rgb, 1.0);
}

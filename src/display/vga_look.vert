#version 300 es
// SPDX-License-Identifier: GPL-2.0-or-later
// One triangle that covers the viewport, for vga_look.frag; drawn with
// glDrawArrays(GL_TRIANGLES, 0, 3) and no vertex attributes.
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1)) - 1.0;
    gl_Position = vec4(corner, 0.0, 1.0);
}

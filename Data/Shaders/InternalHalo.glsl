#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in mediump vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out mediump vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_COLOR0 = in_COLOR0;
    vs_TEXCOORD0 = in_TEXCOORD0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in mediump vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    // The fan's UVs run from the centre (0.5, 0.5) to the ring; the glow
    // falls off with the square of the distance and is gone at the ring.
    float r = clamp(length(vs_TEXCOORD0 - vec2(0.5)) * 2.0, 0.0, 1.0);
    float glow = (1.0 - r) * (1.0 - r);
    SV_Target0 = vs_COLOR0 * glow;
}
#endif

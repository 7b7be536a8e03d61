#ifdef VERTEX
#version 300 es
uniform highp float _ClearDepth;
in highp vec4 in_POSITION0;
in mediump vec4 in_COLOR0;
out mediump vec4 vs_COLOR0;
void main()
{
    // Positions are already in clip space; the depth to clear to is set
    // per draw.
    gl_Position = vec4(in_POSITION0.xy, _ClearDepth, 1.0);
    vs_COLOR0 = in_COLOR0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in mediump vec4 vs_COLOR0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
#ifdef CLEAR_DEPTH_ONLY
    SV_Target0 = vec4(0.0);
#else
    SV_Target0 = vs_COLOR0;
#endif
}
#endif

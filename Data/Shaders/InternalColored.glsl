#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in mediump vec4 in_COLOR0;
out mediump vec4 vs_COLOR0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_COLOR0 = in_COLOR0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform mediump vec4 _Color;
in mediump vec4 vs_COLOR0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    // Vertex colours tinted by the material's colour: the engine's lines,
    // gizmos and debug geometry.
    SV_Target0 = vs_COLOR0 * _Color;
}
#endif

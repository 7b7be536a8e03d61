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
in mediump vec4 vs_COLOR0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    // A screen clear: the quad's colour as it is; the pass's state picks
    // which of colour, depth and stencil it writes.
    SV_Target0 = vs_COLOR0;
}
#endif

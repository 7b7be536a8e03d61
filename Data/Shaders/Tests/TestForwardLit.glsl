#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Color;
uniform highp vec4 _LightColor0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // The surface colour times the light of this pass: the main light in the
    // base pass, one pixel light per additive pass.
    SV_Target0 = vec4(_Color.rgb * _LightColor0.rgb, 1.0);
}
#endif

#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    // One face of the cube around the camera, drawn by its own pass.
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_TEXCOORD0 = in_TEXCOORD0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform lowp sampler2D _LeftTex;
uniform mediump vec4 _Tint;
uniform mediump float _Exposure;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    // A tint of mid grey leaves the face as authored.
    vec3 sky = texture(_LeftTex, vs_TEXCOORD0).rgb * _Tint.rgb * 2.0 * _Exposure;
    SV_Target0 = vec4(sky, 1.0);
}
#endif

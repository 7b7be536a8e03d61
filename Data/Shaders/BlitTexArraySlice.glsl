#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
uniform highp vec4 _MainTex_ST;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2DArray _MainTex;
uniform highp float _ArraySliceIndex;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // One slice of the array; the destination (a plain target or a slice
    // bound as the target) is chosen by the blit.
    SV_Target0 = texture(_MainTex, vec3(vs_TEXCOORD0, _ArraySliceIndex));
}
#endif

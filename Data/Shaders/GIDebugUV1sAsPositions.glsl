#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp vec4 zelto_LightmapST;
uniform highp vec4 zelto_DynamicLightmapST;
uniform highp float _StaticUV1;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD1;
in highp vec2 in_TEXCOORD2;
void main()
{
    // The mesh's UV charts: each vertex at its lightmap UV.
    highp vec2 uv = _StaticUV1 > 0.5 ? in_TEXCOORD1 * zelto_LightmapST.xy + zelto_LightmapST.zw
                                     : in_TEXCOORD2 * zelto_DynamicLightmapST.xy + zelto_DynamicLightmapST.zw;
    gl_Position = zelto_MatrixVP * vec4(uv, 0.0, 1.0) + in_POSITION0 * 0.0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform mediump vec4 _Color;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = _Color;
}
#endif

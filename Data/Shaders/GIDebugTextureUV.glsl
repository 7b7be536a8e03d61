#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp vec4 zelto_LightmapST;
uniform highp vec4 zelto_DynamicLightmapST;
uniform highp float _StaticUV1;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD1;
in highp vec2 in_TEXCOORD2;
out highp vec2 vs_TEXCOORD0;
void main()
{
    // The geometry drawn where its lightmap UVs put it (static set 1 or
    // realtime set 2), showing the GI texture texel for texel.
    highp vec2 uv = _StaticUV1 > 0.5 ? in_TEXCOORD1 * zelto_LightmapST.xy + zelto_LightmapST.zw
                                     : in_TEXCOORD2 * zelto_DynamicLightmapST.xy + zelto_DynamicLightmapST.zw;
    gl_Position = zelto_MatrixVP * vec4(uv, 0.0, 1.0) + in_POSITION0 * 0.0;
    vs_TEXCOORD0 = uv;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2D _MainTex;
uniform highp vec4 _Decode_HDR;
uniform highp float _ConvertToLinearSpace;
uniform highp float _Exposure;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp vec4 c = texture(_MainTex, vs_TEXCOORD0);
    highp vec3 rgb = c.rgb;
    // x < 0: stored as is; otherwise an RGBM-style range in alpha.
    if (_Decode_HDR.x >= 0.0)
        rgb *= _Decode_HDR.x * pow(c.a, max(_Decode_HDR.y, 1e-4));
    if (_ConvertToLinearSpace > 0.5)
        rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / 2.2));
    rgb *= exp2(_Exposure);
    SV_Target0 = vec4(rgb, 1.0);
}
#endif

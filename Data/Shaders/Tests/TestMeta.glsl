#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp vec4 zelto_LightmapST;
uniform highp vec4 zelto_DynamicLightmapST;
uniform highp vec4 zelto_MetaVertexControl;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
in highp vec2 in_TEXCOORD1;
in highp vec2 in_TEXCOORD2;
out highp vec2 vs_TEXCOORD0;
void main()
{
    // The vertex goes where its lightmap UV puts it in the atlas: the
    // static UVs (set 1) or the realtime ones (set 2).
    highp vec2 uv = zelto_MetaVertexControl.x > 0.5 ? in_TEXCOORD1 * zelto_LightmapST.xy + zelto_LightmapST.zw
                                                   : in_TEXCOORD2 * zelto_DynamicLightmapST.xy + zelto_DynamicLightmapST.zw;
    gl_Position = zelto_MatrixVP * vec4(uv, 0.0, 1.0) + in_POSITION0 * 0.0;
    vs_TEXCOORD0 = in_TEXCOORD0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 zelto_MetaFragmentControl;
uniform highp vec4 _Color;
uniform highp vec4 _EmissionColor;
uniform highp sampler2D _MainTex;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // Albedo (alpha 1: covered) or emission, both over the texture.
    highp vec4 surface = texture(_MainTex, vs_TEXCOORD0);
    if (zelto_MetaFragmentControl.x > 0.5)
        SV_Target0 = vec4(surface.rgb * _Color.rgb, 1.0);
    else
        SV_Target0 = vec4(surface.rgb * _EmissionColor.rgb, 1.0);
}
#endif

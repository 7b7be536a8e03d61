#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
out highp vec4 vs_WORLD;
void main()
{
    vs_WORLD = zelto_ObjectToWorld * in_POSITION0;
    gl_Position = zelto_MatrixVP * vs_WORLD;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Color;
uniform highp vec4 _LightColor0;
uniform highp mat4 zelto_WorldToShadow0;
#ifdef SHADOWS_DEPTH
uniform highp sampler2DShadow _ShadowMapTexture;
#endif
in highp vec4 vs_WORLD;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // One pixel light, darkened where its depth map holds something nearer
    // to the light (a spot light's projective map).
    float shadow = 1.0;
#ifdef SHADOWS_DEPTH
    highp vec4 coord = zelto_WorldToShadow0 * vs_WORLD;
    shadow = textureProj(_ShadowMapTexture, coord);
#endif
    SV_Target0 = vec4(_Color.rgb * _LightColor0.rgb * shadow, 1.0);
}
#endif

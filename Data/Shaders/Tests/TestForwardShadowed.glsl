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
#ifdef SHADOWS_SCREEN
uniform highp sampler2D _ShadowMapTexture;
#endif
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // The surface colour times the main light, darkened by the collected
    // screen-space shadow at this pixel when the light casts shadows.
    float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    // The screen-space shadow has the target's size.
    shadow = texture(_ShadowMapTexture, gl_FragCoord.xy / vec2(textureSize(_ShadowMapTexture, 0))).r;
#endif
    SV_Target0 = vec4(_Color.rgb * _LightColor0.rgb * shadow, 1.0);
}
#endif

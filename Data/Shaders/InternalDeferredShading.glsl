#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
uniform highp mat4 zelto_MatrixV;
uniform highp float _LightAsQuad;
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
out highp vec4 vs_SCREEN;
out highp vec3 vs_RAY;
void main()
{
    highp vec4 world = zelto_ObjectToWorld * in_POSITION0;
    gl_Position = zelto_MatrixVP * world;
    vs_SCREEN = gl_Position;
    // A quad carries the camera-space point of its corner as its normal; a
    // light volume's own vertex gives the ray through it.
    highp vec3 viewPosition = (zelto_MatrixV * world).xyz;
    vs_RAY = mix(viewPosition, in_NORMAL0, _LightAsQuad);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp vec4 _ZBufferParams;
uniform highp mat4 zelto_CameraToWorld;
uniform highp mat4 zelto_WorldToLight;
uniform highp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraGBufferTexture2;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _LightTextureB0;
uniform highp sampler2D _LightTexture0;
in highp vec4 vs_SCREEN;
in highp vec3 vs_RAY;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    vec2 uv = vs_SCREEN.xy / vs_SCREEN.w * 0.5 + 0.5;
    vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
    vec3 normal = normalize(texture(_CameraGBufferTexture2, uv).rgb * 2.0 - 1.0);
    float attenuation = 1.0;
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    vec3 toLight = -_LightDir.xyz;
#else
    // The surface position from the depth along the view ray (camera space
    // looks down -z).
    float depth = texture(_CameraDepthTexture, uv).r;
    float eyeDepth = 1.0 / (_ZBufferParams.z * depth + _ZBufferParams.w);
    vec3 viewPosition = vs_RAY * (eyeDepth / max(-vs_RAY.z, 1e-6));
    vec3 world = (zelto_CameraToWorld * vec4(viewPosition, 1.0)).xyz;
    vec3 offset = _LightPos.xyz - world;
    float distanceSquared = dot(offset, offset);
    attenuation = texture(_LightTextureB0, vec2(distanceSquared * _LightPos.w, 0.5)).r;
    vec3 toLight = offset * inversesqrt(max(distanceSquared, 1e-8));
#endif
#if defined(SPOT)
    vec4 cookie = zelto_WorldToLight * vec4(world, 1.0);
    attenuation *= cookie.w > 0.0 ? texture(_LightTexture0, cookie.xy / cookie.w).a : 0.0;
#endif
    vec3 light = albedo * _LightColor.rgb * max(dot(normal, normalize(toLight)), 0.0) * attenuation;
#ifdef ZELTO_HDR_ON
    SV_Target0 = vec4(light, 1.0);
#else
    // The low-range lighting buffer holds exp2(-light): each light
    // multiplies into it and the final pass takes the logarithm.
    SV_Target0 = vec4(exp2(-light), 1.0);
#endif
}
#endif

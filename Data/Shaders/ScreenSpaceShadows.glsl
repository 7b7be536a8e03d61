#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
in highp vec3 in_TEXCOORD1;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_TEXCOORD1;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_TEXCOORD0 = in_TEXCOORD0;
    // The view-space ray to the far plane at this corner (z = far).
    vs_TEXCOORD1 = in_TEXCOORD1;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2DShadow _ShadowMapTexture;
uniform highp vec4 _ZBufferParams;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 zelto_OrthoParams;
uniform highp mat4 zelto_CameraToWorld;
uniform highp mat4 zelto_WorldToShadow0;
uniform highp mat4 zelto_WorldToShadow1;
uniform highp mat4 zelto_WorldToShadow2;
uniform highp mat4 zelto_WorldToShadow3;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 zelto_ShadowSplitSpheres0;
uniform highp vec4 zelto_ShadowSplitSpheres1;
uniform highp vec4 zelto_ShadowSplitSpheres2;
uniform highp vec4 zelto_ShadowSplitSpheres3;
uniform highp vec4 zelto_ShadowSplitSqRadii;
uniform highp vec4 _LightShadowData;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_TEXCOORD1;
layout(location = 0) out mediump vec4 SV_Target0;

// Weights selecting one cascade: the first whose range (or sphere) holds
// the point.
vec4 CascadeWeights(vec3 world, float viewDepth)
{
#ifdef SHADOWS_SINGLE_CASCADE
    return vec4(1.0, 0.0, 0.0, 0.0);
#elif defined(SHADOWS_SPLIT_SPHERES)
    vec3 d0 = world - zelto_ShadowSplitSpheres0.xyz;
    vec3 d1 = world - zelto_ShadowSplitSpheres1.xyz;
    vec3 d2 = world - zelto_ShadowSplitSpheres2.xyz;
    vec3 d3 = world - zelto_ShadowSplitSpheres3.xyz;
    vec4 inside = vec4(lessThan(vec4(dot(d0, d0), dot(d1, d1), dot(d2, d2), dot(d3, d3)), zelto_ShadowSplitSqRadii));
    inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
    return inside;
#else
    vec4 nearTest = vec4(greaterThanEqual(vec4(viewDepth), _LightSplitsNear));
    vec4 farTest = vec4(lessThan(vec4(viewDepth), _LightSplitsFar));
    return nearTest * farTest;
#endif
}

void main()
{
    float rawDepth = texture(_CameraDepthTexture, vs_TEXCOORD0).r;
    // The ray is in view space with z pointing away from the camera, the
    // space zelto_CameraToWorld maps from.
    vec3 view;
    if (zelto_OrthoParams.w > 0.5)
    {
        // Orthographic: the ray keeps its x and y at every depth, and depth
        // is linear between the near and far planes.
        view = vec3(vs_TEXCOORD1.xy, mix(_ProjectionParams.y, _ProjectionParams.z, rawDepth));
    }
    else
    {
        float linear01 = 1.0 / (_ZBufferParams.x * rawDepth + _ZBufferParams.y);
        view = vs_TEXCOORD1 * linear01;
    }
    vec3 world = (zelto_CameraToWorld * vec4(view, 1.0)).xyz;
    vec4 weights = CascadeWeights(world, view.z);
    vec4 position = vec4(world, 1.0);
    vec3 coord = (zelto_WorldToShadow0 * position).xyz * weights.x + (zelto_WorldToShadow1 * position).xyz * weights.y +
                 (zelto_WorldToShadow2 * position).xyz * weights.z + (zelto_WorldToShadow3 * position).xyz * weights.w;
#if defined(PCF_SOFT)
    vec2 texel = vec2(1.0) / vec2(textureSize(_ShadowMapTexture, 0));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(_ShadowMapTexture, vec3(coord.xy + vec2(float(x), float(y)) * texel, coord.z));
    lit /= 9.0;
#else
    float lit = texture(_ShadowMapTexture, coord);
#endif
    // Outside every cascade nothing is shadowed.
    lit = dot(weights, vec4(1.0)) > 0.0 ? lit : 1.0;
    float shadow = mix(_LightShadowData.x, 1.0, lit);
    SV_Target0 = vec4(shadow);
}
#endif

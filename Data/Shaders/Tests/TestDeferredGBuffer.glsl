#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
out highp vec3 vs_NORMAL;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_NORMAL = (zelto_ObjectToWorld * vec4(in_NORMAL0, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Color;
uniform highp vec4 zelto_Ambient;
in highp vec3 vs_NORMAL;
layout(location = 0) out highp vec4 SV_Target0;
layout(location = 1) out highp vec4 SV_Target1;
layout(location = 2) out highp vec4 SV_Target2;
layout(location = 3) out highp vec4 SV_Target3;
void main()
{
    // Albedo, specular (none), world normal, and the ambient share of the
    // lighting buffer (encoded as the lights are on a low-range target).
    SV_Target0 = vec4(_Color.rgb, 1.0);
    SV_Target1 = vec4(0.0);
    SV_Target2 = vec4(normalize(vs_NORMAL) * 0.5 + 0.5, 1.0);
    vec3 emission = _Color.rgb * zelto_Ambient.rgb;
#ifdef ZELTO_HDR_ON
    SV_Target3 = vec4(emission, 1.0);
#else
    SV_Target3 = vec4(exp2(-emission), 1.0);
#endif
}
#endif

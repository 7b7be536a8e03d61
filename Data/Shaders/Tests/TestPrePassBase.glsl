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
in highp vec3 vs_NORMAL;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    SV_Target0 = vec4(normalize(vs_NORMAL) * 0.5 + 0.5, 0.0);
}
#endif

#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
out highp vec4 vs_SCREEN;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_SCREEN = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Color;
uniform highp vec4 zelto_Ambient;
uniform highp sampler2D _LightBuffer;
in highp vec4 vs_SCREEN;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    vec2 uv = vs_SCREEN.xy / vs_SCREEN.w * 0.5 + 0.5;
    vec3 stored = texture(_LightBuffer, uv).rgb;
#ifdef ZELTO_HDR_ON
    vec3 light = stored;
#else
    vec3 light = -log2(max(stored, vec3(1.0 / 65536.0)));
#endif
    SV_Target0 = vec4(_Color.rgb * (light + zelto_Ambient.rgb), 1.0);
}
#endif

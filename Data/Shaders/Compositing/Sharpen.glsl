// A global filter over the camera image: unsharp masking, the image plus
// amount times its difference from the mean of its four neighbours.
#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_TEXCOORD0 = in_TEXCOORD0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2D _MainTex;
uniform highp vec4 _MainTex_TexelSize; // 1 / width, 1 / height, width, height
uniform highp float amount;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp vec2 d = _MainTex_TexelSize.xy;
    highp vec4 c = texture(_MainTex, vs_TEXCOORD0);
    highp vec4 around = 0.25 * (texture(_MainTex, vs_TEXCOORD0 + vec2(d.x, 0.0)) + texture(_MainTex, vs_TEXCOORD0 - vec2(d.x, 0.0)) +
                                texture(_MainTex, vs_TEXCOORD0 + vec2(0.0, d.y)) + texture(_MainTex, vs_TEXCOORD0 - vec2(0.0, d.y)));
    SV_Target0 = vec4(clamp(c.rgb + amount * (c.rgb - around.rgb), 0.0, 1.0), c.a);
}
#endif

// The lip-gloss highlight: where the input is brighter than the lips'
// mean gray level, it is lifted towards white, most at the brightest level
// the lips reach, by _Strength and inside the mask (_MaskTex alpha). The
// lip analysis writes the mean and brightest levels (0 to 1) every frame.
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
uniform highp sampler2D _MaskTex;
uniform highp float _LipLuminanceAvg;
uniform highp float _LipLuminanceMax;
uniform highp float _Strength;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp vec4 c = texture(_MainTex, vs_TEXCOORD0);
    highp float gray = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    highp float highlight = smoothstep(_LipLuminanceAvg, max(_LipLuminanceMax, _LipLuminanceAvg + 1e-3), gray);
    highp float weight = clamp(highlight * _Strength * texture(_MaskTex, vs_TEXCOORD0).a, 0.0, 1.0);
    SV_Target0 = vec4(mix(c.rgb, vec3(1.0), weight), c.a);
}
#endif

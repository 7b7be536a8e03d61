// A global filter over the camera image: a fine sparkle in its highlights.
// A fixed per-texel hash (the same every frame, so the sparkle does not
// crawl) picks about `density` of the texels (0 to 1) and lifts those
// brighter than _Threshold by up to _Amount, inside the mask (`mask`
// alpha; white without one). `density` and `mask` are the template's
// parameter names.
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
uniform highp sampler2D mask;
uniform highp float _Amount;
uniform highp float density;
uniform highp float _Threshold;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
highp float hash(highp vec2 p)
{
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}
void main()
{
    highp vec4 c = texture(_MainTex, vs_TEXCOORD0);
    highp float gray = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    highp float light = smoothstep(_Threshold, 1.0, gray);
    highp float pick = hash(floor(vs_TEXCOORD0 * _MainTex_TexelSize.zw));
    highp float sparkle = step(1.0 - clamp(density, 0.0, 1.0), pick) * pick;
    highp float inside = texture(mask, vs_TEXCOORD0).a;
    SV_Target0 = vec4(clamp(c.rgb + _Amount * light * sparkle * inside, 0.0, 1.0), c.a);
}
#endif

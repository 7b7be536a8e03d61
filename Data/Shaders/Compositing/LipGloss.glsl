// The lip-gloss highlight: where the input is among the brightest levels
// the lips reach, it is lifted towards white, most at the brightest level,
// by `strength` and inside the mask (_MaskTex alpha). The lip analysis
// writes the lips' mean and brightest gray levels (0 to 1) every frame;
// `size` (1 to 8) widens the highlighted band from the brightest level
// down towards the mean (8: the whole band above the mean), so a larger
// size gives larger spots. The property names are the template's parameter
// names. Before any measurement (brightest level 0) nothing is lifted.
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
uniform highp float strength;
uniform highp float size;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
// The texel under the fragment. Every input is a compositing target of the
// pass's own size, so this is the texel that filtered sampling at its
// centre gives, fetched without the filter (about half the software
// rasteriser's time for the pass).
highp vec4 Texel(highp sampler2D image)
{
    ivec2 size = textureSize(image, 0);
    return texelFetch(image, min(ivec2(vs_TEXCOORD0 * vec2(size)), size - 1), 0);
}
void main()
{
    highp vec4 c = Texel(_MainTex);
    highp float gray = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    highp float band = max(_LipLuminanceMax - _LipLuminanceAvg, 1e-3);
    highp float lower = _LipLuminanceMax - band * clamp(size, 1.0, 8.0) / 8.0;
    highp float highlight = smoothstep(lower, lower + band * clamp(size, 1.0, 8.0) / 8.0, gray);
    highp float measured = step(1e-4, _LipLuminanceMax);
    highp float weight = clamp(highlight * measured * strength * Texel(_MaskTex).a, 0.0, 1.0);
    SV_Target0 = vec4(mix(c.rgb, vec3(1.0), weight), c.a);
}
#endif

// The lip-gloss highlight: where the input is among the brightest levels
// the lips reach, it is lifted towards white, most at the brightest level,
// by `strength` and inside the mask (_MaskTex alpha). The lip analysis
// writes the lips' mean and brightest gray levels (0 to 1) every frame;
// `size` (1 to 8) widens the highlighted band from the brightest level
// down towards the mean (8: the whole band above the mean), so a larger
// size gives larger spots. The property names are the template's parameter
// names. Before any measurement (brightest level 0) nothing is lifted.
//
// Compiled with IN_COMBINE the pass is the pipe's combine and draws the
// gloss itself: _MainTex is the combine's base (the pipe's input), _MaskTex
// the area mask and _BoundingBox the combine's box, as the normal blend
// reads them, and _TopTex the gloss's input. The gloss has no mask of its
// own there (its mask is the white default: alpha 1). The gloss's picture
// is rounded to 8 bits as its own target would store it, then laid over the
// base as the plain-top normal blend lays its top:
//   out = mix(base, stored(gloss(top)), area.a * insideBox)
// which is the two passes' picture byte for byte. A pipe whose combine is
// the gloss's only reader saves the gloss's render that way.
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
#if defined(IN_COMBINE)
uniform highp sampler2D _TopTex;
uniform highp vec4 _BoundingBox;
#endif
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
// The input texel c lifted by the highlight, inside a mask of that alpha.
highp vec3 Gloss(highp vec3 c, highp float maskAlpha)
{
    highp float gray = dot(c, vec3(0.299, 0.587, 0.114));
    highp float band = max(_LipLuminanceMax - _LipLuminanceAvg, 1e-3);
    highp float lower = _LipLuminanceMax - band * clamp(size, 1.0, 8.0) / 8.0;
    highp float highlight = smoothstep(lower, lower + band * clamp(size, 1.0, 8.0) / 8.0, gray);
    highp float measured = step(1e-4, _LipLuminanceMax);
    highp float weight = clamp(highlight * measured * strength * maskAlpha, 0.0, 1.0);
    return mix(c, vec3(1.0), weight);
}
#if defined(IN_COMBINE)
void main()
{
    highp vec4 base = Texel(_MainTex);
    highp float mask = Texel(_MaskTex).a;
    highp vec2 inside = step(_BoundingBox.xy, vs_TEXCOORD0) * step(vs_TEXCOORD0, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    // Outside the area the combine's result is its base exactly (a mix by
    // 0), as the normal blend's: the gloss's input is not read there.
    if (weight <= 0.0) { SV_Target0 = base; return; }
    highp vec3 stored = floor(clamp(Gloss(Texel(_TopTex).rgb, 1.0), 0.0, 1.0) * 255.0 + 0.5) / 255.0;
    SV_Target0 = vec4(mix(base.rgb, stored, weight), base.a);
}
#else
void main()
{
    highp vec4 c = Texel(_MainTex);
    SV_Target0 = vec4(Gloss(c.rgb, Texel(_MaskTex).a), c.a);
}
#endif
#endif

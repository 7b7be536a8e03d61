// The normal blend: the bottom image (_MainTex) mixed towards the top image
// by the mask's alpha, inside the bounding box only (x, y lower-left and
// x, y upper-right in texture coordinates):
//   out = mix(bottom, op(bottom, top), mask.a * insideBox)
// The bottom's alpha is kept.
//
// With _TopBlur set, the top image is the first (x) pass of a box blur and
// this pass does the blur's second (y) pass itself: the mean of 2 r + 1
// texels along y, r = _TopBlurRadius (0 to 8), edges clamped, rounded to
// 8 bits as the y pass's own target would store it. A pipe whose combine
// is the only reader of its blur saves the y pass's render that way; the
// picture is the two-pass one (within 1).
//
// Compiled with TOP_BLUR_RADIUS_1 ... TOP_BLUR_RADIUS_8 the top is always
// that blur's x pass and r is that constant: no switch, no uniform radius,
// an unrolled loop (about half the software rasteriser's time for the
// fold), the same taps, order and rounding as the general form.
//
// Compiled with PLAIN_TOP the top is never blurred here (_TopBlur is not
// read): the combines that fold no blur draw with it, the general form's
// picture without its switch and its loop.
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
uniform highp sampler2D _TopTex;
uniform highp sampler2D _MaskTex;
uniform highp vec4 _BoundingBox;
uniform highp float _TopBlur;
uniform highp float _TopBlurRadius;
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
highp vec3 op(highp vec3 b, highp vec3 t) { return t; }
highp vec3 Top()
{
#if defined(PLAIN_TOP)
    return Texel(_TopTex).rgb;
#else
    // The same taps, order and clamping as the blur shader's y axis.
#if defined(TOP_BLUR_RADIUS_1)
    const int r = 1;
#elif defined(TOP_BLUR_RADIUS_2)
    const int r = 2;
#elif defined(TOP_BLUR_RADIUS_3)
    const int r = 3;
#elif defined(TOP_BLUR_RADIUS_4)
    const int r = 4;
#elif defined(TOP_BLUR_RADIUS_5)
    const int r = 5;
#elif defined(TOP_BLUR_RADIUS_6)
    const int r = 6;
#elif defined(TOP_BLUR_RADIUS_7)
    const int r = 7;
#elif defined(TOP_BLUR_RADIUS_8)
    const int r = 8;
#else
    if (_TopBlur < 0.5)
        return Texel(_TopTex).rgb;
    int r = int(clamp(_TopBlurRadius, 0.0, 8.0) + 0.5);
#endif
    ivec2 size = textureSize(_TopTex, 0);
    ivec2 last = size - 1;
    ivec2 centre = ivec2(vs_TEXCOORD0 * vec2(size));
    highp vec4 sum = vec4(0.0);
    for (int i = -r; i <= r; ++i)
        sum += texelFetch(_TopTex, clamp(centre + ivec2(0, i), ivec2(0), last), 0);
    return floor(sum.rgb / float(2 * r + 1) * 255.0 + 0.5) / 255.0;
#endif
}
void main()
{
    highp vec4 bottom = Texel(_MainTex);
    highp float mask = Texel(_MaskTex).a;
    highp vec2 inside = step(_BoundingBox.xy, vs_TEXCOORD0) * step(vs_TEXCOORD0, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    // Where the mask is empty the result is the bottom exactly (a mix by
    // 0): the top, the folded blur's 2 r + 1 taps, is not read there. Much
    // of a combine's box is such (the blush's two patches in the face's
    // box, the eyes' pair); the fold over that box measured about a quarter
    // faster on the software rasteriser.
    if (weight <= 0.0) { SV_Target0 = bottom; return; } // empty-mask early out
    highp vec3 top = Top();
    SV_Target0 = vec4(mix(bottom.rgb, clamp(op(bottom.rgb, top), 0.0, 1.0), weight), bottom.a);
}
#endif

// The multiply blend: the bottom image (_MainTex) mixed towards their product
// by the mask's alpha, inside the bounding box only (x, y lower-left and
// x, y upper-right in texture coordinates):
//   out = mix(bottom, op(bottom, top), mask.a * insideBox)
// The bottom's alpha is kept.
//
// Compiled with BLUR_X_RADIUS_1 or BLUR_X_RADIUS_2 the pass also does the
// first (x) pass of the box blur that follows the blend: the mean of the
// blend at 2 r + 1 texels along x, edges clamped, each rounded to 8 bits as
// the blend's own target would store it, so the blur's x pass reads
// nothing it would not have read. A pipe whose blur is this blend's only
// reader saves the blur's x pass that way (and its combine does the y
// axis); the picture is the two-pass one (within 1: the box test is made
// at each texel's centre). Only those radii: at 3 and over a face-sized
// box the 2 r + 1 blends a fragment cost the software rasteriser more than
// the render they save.
//
// Compiled with MASK_Y_RADIUS_2 or MASK_Y_RADIUS_5 the mask is the x pass
// of the blurred shape mask's box blur and the pass does the blur's y axis
// of its alpha itself: the mean of 2 r + 1 texels along y, edges clamped,
// rounded to 8 bits as the y pass's target would store it. The mean of
// 2 r + 1 stored levels falls on fifths or elevenths of a level (r 2 and 5,
// the mask blurs' radii), never half-way between two, so the rounding is
// the target's exactly and the picture is the three-pass one byte for
// byte: the y pass need not render.
//
// Compiled with MASK_XY_RADIUS_2 the mask is what that blur's x pass reads
// (the mask's mesh pass, or the colour pass standing for it) and the pass
// does both axes: for each of the 2 r + 1 rows, the x pass's mean of
// 2 r + 1 alphas rounded to 8 bits as its target would store it, then the
// y axis over those as above: the same picture byte for byte, and neither
// blur pass need render. Only radius 2 (the eye shadow's mask blur): its
// 25 reads a fragment cost the software rasteriser less than the x pass's
// render; the blush's radius 5 would take 121.
//
// Compiled with IN_COMBINE the pass is the pipe's combine and draws the
// segment blend itself: _MainTex is the combine's base (the pipe's input),
// _MaskTex the area mask and _BoundingBox the combine's box, as the normal
// blend reads them; _SegmentBottomTex, _TopTex and _SegmentMaskTex are
// the segment blend's bottom, top and mask, _SegmentBox its box. The
// segment's blend is rounded to 8 bits as its own target would store it,
// then laid over the base as the normal blend lays its top:
//   out = mix(base, stored(blend), area.a * insideBox)
// which is the two passes' picture byte for byte. A pipe whose combine is
// the segment blend's only reader saves the blend's render that way.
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
#if defined(IN_COMBINE)
uniform highp sampler2D _SegmentBottomTex;
uniform highp sampler2D _SegmentMaskTex;
uniform highp vec4 _SegmentBox;
#endif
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
highp vec3 op(highp vec3 b, highp vec3 t) { return b * t; }
// The radius of the blur axis a variant folds in, and the texel `i` taps
// from the fragment's along `axis`: the same taps, order and clamping as
// the blur shader's.
#if defined(BLUR_X_RADIUS_1)
#define FOLDED_RADIUS 1
#elif defined(BLUR_X_RADIUS_2) || defined(MASK_Y_RADIUS_2) || defined(MASK_XY_RADIUS_2)
#define FOLDED_RADIUS 2
#elif defined(MASK_Y_RADIUS_5)
#define FOLDED_RADIUS 5
#endif
#ifdef FOLDED_RADIUS
ivec2 Tap(ivec2 size, ivec2 axis, int i)
{
    return clamp(ivec2(vs_TEXCOORD0 * vec2(size)) + axis * i, ivec2(0), size - 1);
}
#endif
#if defined(MASK_Y_RADIUS_2) || defined(MASK_Y_RADIUS_5) || defined(MASK_XY_RADIUS_2)
// The blurred mask's alpha under the fragment: the blur's y axis over the
// x pass, then the stored level.
highp float MaskAlpha()
{
    ivec2 size = textureSize(_MaskTex, 0);
    highp float sum = 0.0;
    for (int i = -FOLDED_RADIUS; i <= FOLDED_RADIUS; ++i)
    {
#if defined(MASK_XY_RADIUS_2)
        // The x pass's texel of this row, as its target stores it.
        ivec2 row = Tap(size, ivec2(0, 1), i);
        highp float along = 0.0;
        for (int k = -FOLDED_RADIUS; k <= FOLDED_RADIUS; ++k)
            along += texelFetch(_MaskTex, clamp(row + ivec2(k, 0), ivec2(0), size - 1), 0).a;
        sum += floor(along / float(2 * FOLDED_RADIUS + 1) * 255.0 + 0.5) / 255.0;
#else
        sum += texelFetch(_MaskTex, Tap(size, ivec2(0, 1), i), 0).a;
#endif
    }
    return floor(sum / float(2 * FOLDED_RADIUS + 1) * 255.0 + 0.5) / 255.0;
}
#else
highp float MaskAlpha() { return Texel(_MaskTex).a; }
#endif
#if defined(BLUR_X_RADIUS_1) || defined(BLUR_X_RADIUS_2)
// The blend of texel `at` as the plain form draws it at that texel, rounded
// as its target stores it.
highp vec4 BlendAt(ivec2 at, ivec2 size)
{
    highp vec4 bottom = texelFetch(_MainTex, at, 0);
    highp float mask = texelFetch(_MaskTex, at, 0).a;
    highp vec2 uv = (vec2(at) + 0.5) / vec2(size);
    highp vec2 inside = step(_BoundingBox.xy, uv) * step(uv, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    if (weight <= 0.0)
        return bottom; // a mix by 0: the stored texel exactly
    highp vec3 top = texelFetch(_TopTex, at, 0).rgb;
    highp vec4 blended = vec4(mix(bottom.rgb, clamp(op(bottom.rgb, top), 0.0, 1.0), weight), bottom.a);
    return floor(blended * 255.0 + 0.5) / 255.0;
}
void main()
{
    ivec2 size = textureSize(_MainTex, 0);
    highp vec4 sum = vec4(0.0);
    for (int i = -FOLDED_RADIUS; i <= FOLDED_RADIUS; ++i)
        sum += BlendAt(Tap(size, ivec2(1, 0), i), size);
    SV_Target0 = sum / float(2 * FOLDED_RADIUS + 1);
}
#elif defined(IN_COMBINE)
highp float Inside(highp vec4 box)
{
    highp vec2 inside = step(box.xy, vs_TEXCOORD0) * step(vs_TEXCOORD0, box.zw);
    return inside.x * inside.y;
}
void main()
{
    highp vec4 base = Texel(_MainTex);
    highp float weight = clamp(Texel(_MaskTex).a * Inside(_BoundingBox), 0.0, 1.0);
    // Outside the area the combine's result is its base exactly (a mix by
    // 0), as the normal blend's: the segment's inputs are not read there.
    if (weight <= 0.0) { SV_Target0 = base; return; }
    highp vec3 bottom = Texel(_SegmentBottomTex).rgb;
    highp vec3 top = Texel(_TopTex).rgb;
    highp float segmentWeight = clamp(Texel(_SegmentMaskTex).a * Inside(_SegmentBox), 0.0, 1.0);
    highp vec3 blended = mix(bottom, clamp(op(bottom, top), 0.0, 1.0), segmentWeight);
    highp vec3 stored = floor(clamp(blended, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
    SV_Target0 = vec4(mix(base.rgb, stored, weight), base.a);
}
#else
void main()
{
    highp vec4 bottom = Texel(_MainTex);
    highp vec3 top = Texel(_TopTex).rgb;
    highp float mask = MaskAlpha();
    highp vec2 inside = step(_BoundingBox.xy, vs_TEXCOORD0) * step(vs_TEXCOORD0, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    SV_Target0 = vec4(mix(bottom.rgb, clamp(op(bottom.rgb, top), 0.0, 1.0), weight), bottom.a);
}
#endif
#endif

// One axis of a box blur of the main texture: the mean of 2 r + 1 texels
// along x (_BlurAxis 0) or y (_BlurAxis 1), r = radius (the blur filter
// template's parameter of that name, 0 to 8), edges clamped. A box blur
// over (2 r + 1)^2 texels is the two axes one after the other (clamping is
// per axis, so the order and the edges give the same result): a blur is two
// passes, 2 (2 r + 1) reads a texel instead of (2 r + 1)^2. Mask passes are
// blurred with it so the makeup's edge fades instead of stopping.
//
// Compiled with BLUR_RADIUS_1 ... BLUR_RADIUS_8 the radius is that constant
// and the `radius` uniform is not read: the compiler unrolls the loop,
// which the software rasteriser runs about twice as fast as the loop over
// a uniform count (it pays for the loop's bookkeeping on every fragment).
// The taps, their order and the clamping are the same, so a fixed-radius
// shader draws exactly what this one draws with that radius; the CPU picks
// it when the radius is known at the build (SeparableBlur.h).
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
uniform highp float radius;
uniform highp float _BlurAxis;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // Texels are fetched by index (no filtering, whatever the texture's
    // sampler) with the edge clamped here; the loop runs over the radius
    // only: a software rasteriser pays for every iteration of a fixed-size
    // loop even when it skips the body.
#if defined(BLUR_RADIUS_1)
    const int r = 1;
#elif defined(BLUR_RADIUS_2)
    const int r = 2;
#elif defined(BLUR_RADIUS_3)
    const int r = 3;
#elif defined(BLUR_RADIUS_4)
    const int r = 4;
#elif defined(BLUR_RADIUS_5)
    const int r = 5;
#elif defined(BLUR_RADIUS_6)
    const int r = 6;
#elif defined(BLUR_RADIUS_7)
    const int r = 7;
#elif defined(BLUR_RADIUS_8)
    const int r = 8;
#else
    int r = int(clamp(radius, 0.0, 8.0) + 0.5);
#endif
    ivec2 size = textureSize(_MainTex, 0);
    ivec2 last = size - 1;
    ivec2 centre = ivec2(vs_TEXCOORD0 * vec2(size));
    ivec2 axis = _BlurAxis > 0.5 ? ivec2(0, 1) : ivec2(1, 0);
    highp vec4 sum = vec4(0.0);
    for (int i = -r; i <= r; ++i)
        sum += texelFetch(_MainTex, clamp(centre + axis * i, ivec2(0), last), 0);
    SV_Target0 = sum / float(2 * r + 1);
}
#endif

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
highp vec3 op(highp vec3 b, highp vec3 t) { return t; }
highp vec3 Top()
{
    if (_TopBlur < 0.5)
        return texture(_TopTex, vs_TEXCOORD0).rgb;
    // The same taps, order and clamping as the blur shader's y axis.
    int r = int(clamp(_TopBlurRadius, 0.0, 8.0) + 0.5);
    ivec2 size = textureSize(_TopTex, 0);
    ivec2 last = size - 1;
    ivec2 centre = ivec2(vs_TEXCOORD0 * vec2(size));
    highp vec4 sum = vec4(0.0);
    for (int i = -r; i <= r; ++i)
        sum += texelFetch(_TopTex, clamp(centre + ivec2(0, i), ivec2(0), last), 0);
    return floor(sum.rgb / float(2 * r + 1) * 255.0 + 0.5) / 255.0;
}
void main()
{
    highp vec4 bottom = texture(_MainTex, vs_TEXCOORD0);
    highp vec3 top = Top();
    highp float mask = texture(_MaskTex, vs_TEXCOORD0).a;
    highp vec2 inside = step(_BoundingBox.xy, vs_TEXCOORD0) * step(vs_TEXCOORD0, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    SV_Target0 = vec4(mix(bottom.rgb, clamp(op(bottom.rgb, top), 0.0, 1.0), weight), bottom.a);
}
#endif

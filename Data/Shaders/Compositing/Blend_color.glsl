// The color blend: the bottom image (_MainTex) mixed towards the top's hue and saturation at the bottom's luminosity
// by the mask's alpha, inside the bounding box only (x, y lower-left and
// x, y upper-right in texture coordinates):
//   out = mix(bottom, op(bottom, top), mask.a * insideBox)
// The bottom's alpha is kept.
//
// With _BlurX set, this pass is also the first (x) pass of the box blur
// that reads it: the mean of the blended texels at 2 r + 1 places along x,
// r = _BlurXRadius (0 to 8), edges clamped, each rounded to 8 bits as this
// pass's own target would store it. A pipe whose blur reads the blend alone
// saves the blur's x render that way; the picture is the two-pass one
// (within 1).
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
uniform highp float _BlurX;
uniform highp float _BlurXRadius;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
highp float lum(highp vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }
highp vec3 clipColor(highp vec3 c)
{
    highp float l = lum(c);
    highp float n = min(min(c.r, c.g), c.b);
    highp float x = max(max(c.r, c.g), c.b);
    if (n < 0.0)
        c = l + (c - l) * l / max(l - n, 1e-6);
    if (x > 1.0)
        c = l + (c - l) * (1.0 - l) / max(x - l, 1e-6);
    return c;
}
highp vec3 op(highp vec3 b, highp vec3 t) { return clipColor(t + (lum(b) - lum(t))); }
highp vec4 Blended(highp vec2 uv)
{
    highp vec4 bottom = texture(_MainTex, uv);
    highp vec3 top = texture(_TopTex, uv).rgb;
    highp float mask = texture(_MaskTex, uv).a;
    highp vec2 inside = step(_BoundingBox.xy, uv) * step(uv, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    return vec4(mix(bottom.rgb, clamp(op(bottom.rgb, top), 0.0, 1.0), weight), bottom.a);
}
void main()
{
    if (_BlurX < 0.5)
    {
        SV_Target0 = Blended(vs_TEXCOORD0);
        return;
    }
    // The blur's taps, order and clamping along x; this target has the
    // bottom's size, as every target of the compositing has.
    int r = int(clamp(_BlurXRadius, 0.0, 8.0) + 0.5);
    ivec2 size = textureSize(_MainTex, 0);
    ivec2 last = size - 1;
    ivec2 centre = ivec2(vs_TEXCOORD0 * vec2(size));
    highp vec4 sum = vec4(0.0);
    for (int i = -r; i <= r; ++i)
    {
        highp vec2 at = (vec2(clamp(centre + ivec2(i, 0), ivec2(0), last)) + 0.5) / vec2(size);
        sum += floor(Blended(at) * 255.0 + 0.5) / 255.0;
    }
    SV_Target0 = sum / float(2 * r + 1);
}
#endif

// The softlight blend: the bottom image (_MainTex) mixed towards their soft light (the top lightens or darkens the bottom gently)
// by the mask's alpha, inside the bounding box only (x, y lower-left and
// x, y upper-right in texture coordinates):
//   out = mix(bottom, op(bottom, top), mask.a * insideBox)
// The bottom's alpha is kept.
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
highp float soft(highp float b, highp float t)
{
    if (t <= 0.5)
        return b - (1.0 - 2.0 * t) * b * (1.0 - b);
    highp float d = b <= 0.25 ? ((16.0 * b - 12.0) * b + 4.0) * b : sqrt(b);
    return b + (2.0 * t - 1.0) * (d - b);
}
highp vec3 op(highp vec3 b, highp vec3 t) { return vec3(soft(b.r, t.r), soft(b.g, t.g), soft(b.b, t.b)); }
void main()
{
    highp vec4 bottom = Texel(_MainTex);
    highp vec3 top = Texel(_TopTex).rgb;
    highp float mask = Texel(_MaskTex).a;
    highp vec2 inside = step(_BoundingBox.xy, vs_TEXCOORD0) * step(vs_TEXCOORD0, _BoundingBox.zw);
    highp float weight = clamp(mask * inside.x * inside.y, 0.0, 1.0);
    SV_Target0 = vec4(mix(bottom.rgb, clamp(op(bottom.rgb, top), 0.0, 1.0), weight), bottom.a);
}
#endif

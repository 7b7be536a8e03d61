// A box blur of the main texture over (2 r + 1)^2 texels, r = radius (the
// blur filter template's parameter of that name, 0 to 8), edges clamped by
// the sampler. Mask passes are blurred with it so the makeup's edge fades
// instead of stopping.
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
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // Texels are fetched by index (no filtering, whatever the texture's
    // sampler) with the edge clamped here; the loops run over the radius
    // only: a software rasteriser pays for every iteration of a fixed-size
    // loop even when it skips the body.
    int r = int(clamp(radius, 0.0, 8.0) + 0.5);
    ivec2 size = textureSize(_MainTex, 0);
    ivec2 last = size - 1;
    ivec2 centre = ivec2(vs_TEXCOORD0 * vec2(size));
    highp vec4 sum = vec4(0.0);
    for (int y = -r; y <= r; ++y)
    {
        int row = clamp(centre.y + y, 0, last.y);
        for (int x = -r; x <= r; ++x)
            sum += texelFetch(_MainTex, ivec2(clamp(centre.x + x, 0, last.x), row), 0);
    }
    highp float side = float(2 * r + 1);
    SV_Target0 = sum / (side * side);
}
#endif

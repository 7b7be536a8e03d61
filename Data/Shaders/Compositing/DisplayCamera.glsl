// Presents the camera image alone, for the frames in which nothing was
// composited and the view shows the image pixel for pixel: each screen
// pixel reads exactly its own camera texel (no filtering, one read), which
// is the whole of the display's work in such a frame. _CameraRect maps the
// view's coordinates (bottom row first) to the camera texture's (top row
// first), _CameraSize is the texture's size in texels.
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
precision highp int;
uniform highp sampler2D _CameraTex;
uniform highp vec4 _CameraRect;
uniform highp vec4 _CameraSize;
uniform highp float _SwapRedBlue;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // Pixel centres land on texel centres, half a texel from either
    // neighbour, so the floor is the pixel's own texel.
    highp vec2 t = (_CameraRect.xy + vs_TEXCOORD0 * _CameraRect.zw) * _CameraSize.xy;
    ivec2 texel = clamp(ivec2(floor(t)), ivec2(0), ivec2(_CameraSize.xy) - 1);
    highp vec4 c = texelFetch(_CameraTex, texel, 0);
    SV_Target0 = _SwapRedBlue > 0.5 ? c.bgra : c;
}
#endif

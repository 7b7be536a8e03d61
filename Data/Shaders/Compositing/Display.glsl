// Presents the chain's picture at the camera image's own resolution. The
// chain works on a smaller target, so showing it as it is would blur the
// whole frame; instead the full-size camera image is shown with only the
// change the makeup made added on top: the chain's output minus the
// untouched small copy of the camera image (_VideoTex), both sampled at the
// same point so the change is exactly 0 wherever nothing was composited.
// _CameraRect maps the view's coordinates (bottom row first) to the camera
// texture's (top row first). With _UseCamera 0 it is a plain copy.
// With _ChangeBounded 1 the camera image is already on screen (drawn by an
// earlier queue) and each quad of the plane shrinks to its own rectangle of
// the view (fractions, x, y lower-left, x, y upper-right), where the chain
// changed the picture: its corners move there with the texture coordinates
// they had at those points of the whole quad, so every covered pixel shades
// as before. Quad i of the mesh carries the plain quad's texture
// coordinates plus 2i in x; quad 0 (the plain plane) takes _ChangeRect,
// quad i _ChangeRect<i>, and an empty rectangle draws nothing. Unbounded,
// only quad 0 draws. Bounding needs the plane stretched over the view,
// texture coordinates (0, 0) to (1, 1).
// CHANGE_PLANE is the bounded plane alone (the plane is bounded whatever
// _ChangeBounded says): it draws only where the view shows the camera
// texture pixel for pixel, so every pixel centre lies on its own texel's
// centre and the filtered read is that texel's value. It fetches the texel
// instead, its index interpolated from the vertices (_CameraSize: the
// texture's size in texels): the filter's four reads and their blend are
// the dearest part of the plane's pixel on a software rasteriser, and a
// uniform branch between the two reads would still run both.
#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
uniform highp vec4 _ChangeRect;
uniform highp vec4 _ChangeRect1;
uniform highp vec4 _ChangeRect2;
uniform highp vec4 _ChangeRect3;
uniform highp vec4 _ChangeRect4;
uniform highp vec4 _ChangeRect5;
uniform highp vec4 _ChangeRect6;
uniform highp vec4 _ChangeRect7;
uniform highp float _ChangeBounded;
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
#ifdef CHANGE_PLANE
uniform highp vec4 _CameraRect;
uniform highp vec4 _CameraSize;
out highp vec2 vs_TEXCOORD1;
#endif
void main()
{
    highp vec4 position = in_POSITION0;
    highp float quad = floor(in_TEXCOORD0.x * 0.5);
    highp vec2 uv = vec2(in_TEXCOORD0.x - 2.0 * quad, in_TEXCOORD0.y);
#ifdef CHANGE_PLANE
    const bool bounded = true;
#else
    bool bounded = _ChangeBounded > 0.5;
#endif
    if (bounded)
    {
        highp vec4 rect = quad < 0.5 ? _ChangeRect
                        : quad < 1.5 ? _ChangeRect1
                        : quad < 2.5 ? _ChangeRect2
                        : quad < 3.5 ? _ChangeRect3
                        : quad < 4.5 ? _ChangeRect4
                        : quad < 5.5 ? _ChangeRect5
                        : quad < 6.5 ? _ChangeRect6
                        : _ChangeRect7;
        uv = mix(rect.xy, rect.zw, uv);
        position.xy = uv * 2.0 - 1.0;
    }
    else if (quad > 0.5)
        position.xy = vec2(-1.0); // every corner on one point: no pixel
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * position);
    vs_TEXCOORD0 = uv;
#ifdef CHANGE_PLANE
    // Texel edges at the plane's corners: a pixel centre then reads its
    // texel's index plus a half, which truncation takes to the index.
    vs_TEXCOORD1 = (_CameraRect.xy + uv * _CameraRect.zw) * _CameraSize.xy;
#endif
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2D _MainTex;
uniform highp sampler2D _VideoTex;
uniform highp sampler2D _CameraTex;
uniform highp vec4 _CameraRect;
uniform highp float _UseCamera;
uniform highp float _SwapRedBlue;
in highp vec2 vs_TEXCOORD0;
#ifdef CHANGE_PLANE
in highp vec2 vs_TEXCOORD1;
#endif
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp vec4 c = texture(_MainTex, vs_TEXCOORD0);
    if (_UseCamera > 0.5)
    {
#ifdef CHANGE_PLANE
        highp vec4 camera = texelFetch(_CameraTex, ivec2(vs_TEXCOORD1), 0);
#else
        highp vec4 camera = texture(_CameraTex, _CameraRect.xy + vs_TEXCOORD0 * _CameraRect.zw);
#endif
        if (_SwapRedBlue > 0.5)
            camera = camera.bgra;
        highp vec3 change = c.rgb - texture(_VideoTex, vs_TEXCOORD0).rgb;
        c.rgb = clamp(camera.rgb + change, 0.0, 1.0);
    }
    SV_Target0 = c;
}
#endif

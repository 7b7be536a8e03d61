// Colour and mask passes: the main texture (white when the element has no
// texture) times the colour, alpha included. Compiled with UNTEXTURED the
// texture is not read: the colour alone, what white times the colour is
// exactly, for the passes of elements without a texture.
// Compiled with AREA the same fragment also draws the element's area mask
// into the second colour target (_AreaTex times _AreaColor, what the mask
// pass draws over the same mesh): the colour and the mask in one render.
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
uniform highp vec4 _Color;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
#if defined(AREA)
uniform highp sampler2D _AreaTex;
uniform highp vec4 _AreaColor;
layout(location = 1) out highp vec4 SV_Target1;
#endif
void main()
{
#if defined(UNTEXTURED)
    SV_Target0 = _Color;
#else
    SV_Target0 = texture(_MainTex, vs_TEXCOORD0) * _Color;
#endif
#if defined(AREA)
    SV_Target1 = texture(_AreaTex, vs_TEXCOORD0) * _AreaColor;
#endif
}
#endif

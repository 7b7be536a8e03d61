#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _MainTex_TexelSize;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // The texture's size as the sheet binds it, in 1/255 steps: width,
    // height, and the width again from the texel width.
    SV_Target0 = vec4(_MainTex_TexelSize.z / 255.0, _MainTex_TexelSize.w / 255.0, 1.0 / (_MainTex_TexelSize.x * 255.0), 1.0);
}
#endif

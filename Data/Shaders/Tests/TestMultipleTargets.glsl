#ifdef VERTEX
#version 300 es
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = in_POSITION0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Colors[4];
layout(location = 0) out highp vec4 SV_Target0;
layout(location = 1) out highp vec4 SV_Target1;
layout(location = 2) out highp vec4 SV_Target2;
layout(location = 3) out highp vec4 SV_Target3;
void main()
{
    SV_Target0 = _Colors[0];
    SV_Target1 = _Colors[1];
    SV_Target2 = _Colors[2];
    SV_Target3 = _Colors[3];
}
#endif

#ifdef VERTEX
#version 300 es
uniform highp vec4 _Offset;
flat out highp int vs_INSTANCE;
void main()
{
    // A unit quad from the vertex index, one quadrant to the right per instance.
    int corner = gl_VertexID % 6;
    highp float x = (corner == 1 || corner == 2 || corner == 4) ? 1.0 : 0.0;
    highp float y = (corner == 2 || corner == 4 || corner == 5) ? 1.0 : 0.0;
    gl_Position = vec4(_Offset.x + x + float(gl_InstanceID), _Offset.y + y, 0.0, 1.0);
    vs_INSTANCE = gl_InstanceID;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Color;
uniform highp vec4 _Color2;
flat in highp int vs_INSTANCE;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    SV_Target0 = vs_INSTANCE == 0 ? _Color : _Color2;
}
#endif

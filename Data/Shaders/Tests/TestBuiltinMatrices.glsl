#ifdef VERTEX
#version 300 es
uniform highp vec4 hlslcc_mtx4x4zelto_ObjectToWorld[4];
uniform highp mat4 zelto_MatrixVP;
in highp vec4 in_POSITION0;
void main()
{
    highp vec4 world = hlslcc_mtx4x4zelto_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4zelto_ObjectToWorld[1] * in_POSITION0.y +
                       hlslcc_mtx4x4zelto_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4zelto_ObjectToWorld[3] * in_POSITION0.w;
    gl_Position = zelto_MatrixVP * world;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp vec4 _Color;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    SV_Target0 = _Color;
}
#endif

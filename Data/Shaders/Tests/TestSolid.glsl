#ifdef VERTEX
#version 300 es
uniform highp vec4 hlslcc_mtx4x4_Transform[4];
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = hlslcc_mtx4x4_Transform[0] * in_POSITION0.x + hlslcc_mtx4x4_Transform[1] * in_POSITION0.y +
                  hlslcc_mtx4x4_Transform[2] * in_POSITION0.z + hlslcc_mtx4x4_Transform[3] * in_POSITION0.w;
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

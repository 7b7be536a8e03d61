#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
uniform highp vec4 zelto_LightShadowBias;
in highp vec4 in_POSITION0;
void main()
{
    highp vec4 clip = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    // The light's depth bias pushes the caster away from the light; it is
    // never pushed in front of the near plane, which would clip it away.
    clip.z += zelto_LightShadowBias.x * clip.w;
    clip.z = max(clip.z, -clip.w);
    gl_Position = clip;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    // Only depth matters; a colour target (point lights without depth cube
    // maps) gets the fragment depth.
    SV_Target0 = vec4(gl_FragCoord.z);
}
#endif

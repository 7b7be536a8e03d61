#ifdef VERTEX
#version 300 es
uniform highp vec4 CustomRenderTextureCenters[16];
uniform highp vec4 CustomRenderTextureSizesAndRotations[16];
uniform highp vec4 CustomRenderTextureParameters;
uniform highp vec4 _CustomRenderTextureInfo;
void main()
{
    // Six vertices per zone: a quad around the zone's centre, in the zone
    // space the parameters name (pixels or 0..1).
    int zone = gl_VertexID / 6;
    int corner = gl_VertexID % 6;
    highp float x = (corner == 1 || corner == 2 || corner == 4) ? 0.5 : -0.5;
    highp float y = (corner == 2 || corner == 4 || corner == 5) ? 0.5 : -0.5;
    highp vec2 position = CustomRenderTextureCenters[zone].xy + vec2(x, y) * CustomRenderTextureSizesAndRotations[zone].xy;
    if (CustomRenderTextureParameters.x > 0.5)
        position /= _CustomRenderTextureInfo.xy;
    gl_Position = vec4(position * 2.0 - 1.0, 0.0, 1.0);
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

#ifdef VERTEX
#version 300 es
uniform highp mat4 zelto_MatrixVP;
uniform highp mat4 zelto_ObjectToWorld;
in highp vec4 in_POSITION0;
in highp vec3 in_TEXCOORD0;
out highp vec3 vs_TEXCOORD0;
void main()
{
    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);
    vs_TEXCOORD0 = in_TEXCOORD0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp samplerCube _MainTex;
uniform highp float _Texel;
uniform highp float _Level;
uniform highp float _Scale;
uniform highp float _Radius;
in highp vec3 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    // A binomial-weighted square of taps in the plane across the direction,
    // _Radius taps each way, one destination texel apart (a face spans two
    // units, so a texel is 2 * _Texel), read from the level above.
    vec3 d = normalize(vs_TEXCOORD0);
    vec3 up = abs(d.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(up, d));
    vec3 b = cross(d, t);
    float step = 2.0 * _Texel * _Scale;
    int r = int(_Radius + 0.5);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -3; i <= 3; ++i)
    {
        if (i < -r || i > r)
            continue;
        for (int j = -3; j <= 3; ++j)
        {
            if (j < -r || j > r)
                continue;
            float w = (4.0 - abs(float(i))) * (4.0 - abs(float(j)));
            sum += w * textureLod(_MainTex, d + (float(i) * t + float(j) * b) * step, _Level);
            total += w;
        }
    }
    SV_Target0 = sum / total;
}
#endif

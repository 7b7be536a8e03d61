#ifdef VERTEX
#version 300 es
void main() { gl_Position = undeclared_value; }
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
layout(location = 0) out mediump vec4 SV_Target0;
void main() { SV_Target0 = vec4(1.0); }
#endif

#version 310 es
// Blend shapes: one invocation per shape vertex. Shape vertex
// g_FirstVert + i (i below g_VertCount) names a mesh vertex and holds its
// deltas; the mesh vertex gets g_Weight times each delta added. Each kernel
// is this text with its defines: BLEND_NORMALS (the normal delta too) and
// BLEND_TANGENTS (the tangent's xyz too; only with normals).
//
// inOutMeshVertices: position (3 floats), then the normal (3) with
// BLEND_NORMALS, then the tangent (4, w kept) with BLEND_TANGENTS.
// inBlendShapeVertices: 10 words each: the mesh vertex index, then the
// position, normal and tangent deltas (3 floats each). A shape vertex past
// its buffer, or one naming a vertex past the mesh, changes nothing.
precision highp float;
precision highp int;
layout(local_size_x = 64) in;
layout(std140, binding = 0) uniform BlendShapeParams { uint g_FirstVert; uint g_VertCount; float g_Weight; };
layout(std430, binding = 0) buffer inOutMeshVertices { float mesh[]; };
layout(std430, binding = 1) readonly buffer inBlendShapeVertices { float shape[]; };

#if defined(BLEND_TANGENTS)
const uint kStride = 10u;
#elif defined(BLEND_NORMALS)
const uint kStride = 6u;
#else
const uint kStride = 3u;
#endif
const uint kShapeStride = 10u;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= g_VertCount)
        return;
    uint s = (g_FirstVert + i) * kShapeStride;
    if (g_FirstVert + i < g_FirstVert || s + kShapeStride > uint(shape.length()))
        return;
    uint index = floatBitsToUint(shape[s]);
    uint base = index * kStride;
    if (index >= uint(mesh.length()) / kStride)
        return;
    for (uint k = 0u; k < 3u; ++k)
        mesh[base + k] += g_Weight * shape[s + 1u + k];
#if defined(BLEND_NORMALS)
    for (uint k = 0u; k < 3u; ++k)
        mesh[base + 3u + k] += g_Weight * shape[s + 4u + k];
#endif
#if defined(BLEND_TANGENTS)
    for (uint k = 0u; k < 3u; ++k)
        mesh[base + 6u + k] += g_Weight * shape[s + 7u + k];
#endif
}

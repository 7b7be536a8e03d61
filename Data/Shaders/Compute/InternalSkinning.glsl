#version 310 es
// Skinning: one invocation per vertex. Each kernel is this text with its
// defines: SKIN_BONES (1, 2 or 4; absent: each vertex names its own bones),
// SKIN_NORMALS and SKIN_TANGENTS. The vertex layout, the same in and out:
// position (3 floats), then the normal (3) with SKIN_NORMALS, then the
// tangent (4, w copied) with SKIN_TANGENTS.
//
// inSkin per vertex: one bone: the bone index; two or four bones: the float
// weights (as bits), then the bone indices; a variable count: the first
// g_VertCount + 1 words are offsets into inSkin (vertex v owns entries
// offset[v] .. offset[v + 1] - 1), an entry the relative weight in its high
// 16 bits and the bone index in its low 16 bits.
//
// The blended matrix is the weighted sum of the bones' matrices, weights as
// stored (a variable count's relative weights are divided by their sum);
// positions are points, normals and tangents directions; nothing is
// normalised. Reads and writes outside a buffer, a bone index past the
// matrices or a damaged offset table leave the vertex unwritten.
precision highp float;
precision highp int;
layout(local_size_x = 64) in;
layout(std140, binding = 0) uniform SkinningParams { uint g_VertCount; };
layout(std430, binding = 0) readonly buffer inMatrices { mat4 bones[]; };
layout(std430, binding = 1) readonly buffer inVertices { float source[]; };
layout(std430, binding = 2) readonly buffer inSkin { uint skin[]; };
layout(std430, binding = 3) writeonly buffer outVertices { float destination[]; };

#if defined(SKIN_NORMALS) && defined(SKIN_TANGENTS)
const uint kStride = 10u;
#elif defined(SKIN_TANGENTS)
const uint kStride = 7u;
#elif defined(SKIN_NORMALS)
const uint kStride = 6u;
#else
const uint kStride = 3u;
#endif

bool AddBone(inout mat4 blend, uint index, float weight)
{
    if (index >= uint(bones.length()))
        return false;
    blend += bones[index] * weight;
    return true;
}

void main()
{
    uint v = gl_GlobalInvocationID.x;
    if (v >= g_VertCount)
        return;
    uint base = v * kStride;
    if (base + kStride > uint(source.length()) || base + kStride > uint(destination.length()))
        return;

    mat4 blend = mat4(0.0);
#if !defined(SKIN_BONES)
    if (v + 1u >= uint(skin.length()))
        return;
    uint first = skin[v];
    uint last = skin[v + 1u];
    if (first > last || last > uint(skin.length()))
        return;
    float sum = 0.0;
    for (uint e = first; e < last; ++e)
        sum += float(skin[e] >> 16);
    if (sum <= 0.0)
        return;
    for (uint e = first; e < last; ++e)
        if (!AddBone(blend, skin[e] & 0xFFFFu, float(skin[e] >> 16) / sum))
            return;
#elif SKIN_BONES == 1
    if (v >= uint(skin.length()))
        return;
    if (!AddBone(blend, skin[v], 1.0))
        return;
#else
    uint record = v * uint(SKIN_BONES) * 2u;
    if (record + uint(SKIN_BONES) * 2u > uint(skin.length()))
        return;
    for (uint j = 0u; j < uint(SKIN_BONES); ++j)
        if (!AddBone(blend, skin[record + uint(SKIN_BONES) + j], uintBitsToFloat(skin[record + j])))
            return;
#endif

    vec3 p = vec3(source[base], source[base + 1u], source[base + 2u]);
    vec3 outP = (blend * vec4(p, 1.0)).xyz;
    destination[base] = outP.x;
    destination[base + 1u] = outP.y;
    destination[base + 2u] = outP.z;
    mat3 rotation = mat3(blend);
    uint at = base + 3u;
#if defined(SKIN_NORMALS)
    vec3 n = rotation * vec3(source[at], source[at + 1u], source[at + 2u]);
    destination[at] = n.x;
    destination[at + 1u] = n.y;
    destination[at + 2u] = n.z;
    at += 3u;
#endif
#if defined(SKIN_TANGENTS)
    vec3 t = rotation * vec3(source[at], source[at + 1u], source[at + 2u]);
    destination[at] = t.x;
    destination[at + 1u] = t.y;
    destination[at + 2u] = t.z;
    destination[at + 3u] = source[at + 3u];
#endif
}

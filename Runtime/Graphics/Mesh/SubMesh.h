#pragma once
// One sub-mesh: a range of the mesh's index bytes drawn with one topology.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <cstdint>

struct SubMesh
{
    // The triangle list the upload makes for a quad or strip sub-mesh; 0 otherwise.
    uint32_t triangleFirstByte = 0;
    uint32_t triangleIndexCount = 0;
    AABB localAABB;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    GfxPrimitiveType topology = kPrimitiveTriangles;
    uint32_t baseVertex = 0;
    // Smallest index, and largest - smallest + 1, before the base vertex is added.
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
};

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

    // The serialized form (version 2); the triangle range is not stored.
    // Version 1 data stored "isTriStrip" instead of the topology.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        int32_t storedTopology = int32_t(topology);
        const bool hasTopology = transfer.Transfer(storedTopology, "topology");
        if constexpr (TransferFunction::IsReading())
        {
            if (transfer.IsOldVersion(1))
            {
                uint32_t strip = 0;
                const bool hasStrip = transfer.Transfer(strip, "isTriStrip");
                topology = hasStrip && strip != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles;
            }
            else if (hasTopology)
                topology = GfxPrimitiveType(storedTopology);
        }
        transfer.Transfer(baseVertex, "baseVertex");
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(localAABB, "localAABB");
    }
    static const char* GetTypeString() { return "SubMesh"; }
};

#pragma once
// One renderer-scene entry (SceneNode) and the two records culling hands
// back and forth over the scene's arrays: a list of visible node indices of
// one renderer set (IndexList) and a renderer set itself (RendererCullData).
//
// Threads: plain data. The renderer scene writes nodes on the main thread;
// culling jobs read them while the main thread waits.
#include "Runtime/Geometry/AABB.h"

#include <cstdint>

class BaseRenderer;

struct SceneNode
{
    enum : uint32_t
    {
        kLODGroupIndexMask = 0x0FFFFFFF,
        // The game object listens for "OnWillRenderObject".
        kWillRenderObject = 1u << 28,
        // Waiting for removal: culling and notifications skip the node.
        kRemoved = 1u << 29,
        kCastShadowsShift = 30,
        kCastShadowsMask = 3u << kCastShadowsShift,
    };

    BaseRenderer* renderer = nullptr; // null: an empty static placeholder
    uint32_t layer = 0;
    int32_t umbraIndex = -1;
    uint16_t lodDataIndex = 0;
    uint8_t lodMask = 0;
    uint8_t dynamicOccludee = 1;
    uint32_t nodeFlags = 0;

    bool IsRemoved() const { return (nodeFlags & kRemoved) != 0; }
    uint32_t GetLODGroupIndex() const { return nodeFlags & kLODGroupIndexMask; }
    uint32_t GetShadowCastingMode() const { return nodeFlags >> kCastShadowsShift; }
};

// Indices into one renderer set; kernels write from slot 0 and set `size`,
// never past `reservedSize`.
struct IndexList
{
    int32_t* indices = nullptr;
    int32_t size = 0;
    int32_t reservedSize = 0;
};

// One renderer set: parallel arrays of world bounds and nodes.
struct RendererCullData
{
    const AABB* bounds = nullptr;
    const SceneNode* nodes = nullptr;
    uint64_t count = 0;
};

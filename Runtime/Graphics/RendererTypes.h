#pragma once
// What every part of rendering knows about a renderer without knowing the
// component: its kind (RendererType), the bit word of its switches
// (rendererFlags) and the plain record (SharedRendererData) that culling,
// light and shadow selection and drawing read. The record is copied as one
// block into each render node (RenderNode.h), so its field order is fixed.
//
// Threads: plain data. The owner (a renderer) writes it on the main thread
// or from its own update job; readers are the jobs the main thread waits for.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>

// The kind of a renderer; indexes the per-type tables (update dispatch,
// render-node preparation, culling callbacks). Kept in the low six bits of
// the renderer flags.
enum RendererType : uint32_t
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererSprite = 3,
    kRendererTilemap = 4,
    kRendererTrail = 5,
    kRendererLine = 6,
    kRendererParticleSystem = 7,
    kRendererBillboard = 8,
    kRendererSpriteMask = 9,
    kRendererSpriteShape = 10,
    kRendererVFX = 11,
    kRendererIntermediate = 12,
    kRendererBatchRendererGroup = 13,
    kRendererSpriteRendererGroup = 14,
    kRendererQuadTreeBatchedNode = 15,
    kRendererIntermediateInstancedBatched = 16,
    kRendererTypeCount = 17,
};

// One name per RendererType value; the update manager names each type's
// transform change system after it.
extern const char* const gRendererTypeNames[kRendererTypeCount];

// The renderer flag word.
namespace RendererFlags
{
    enum : uint32_t
    {
        kTypeMask = 0x3F,
        kCastShadowsShift = 6,          // 2 bits: shadow casting mode
        kReceiveShadowsShift = 8,       // 1 bit
        kMotionVectorsShift = 10,       // 2 bits: motion vector mode
        kVisibleShift = 12,             // 1 bit: visible in a view this frame (run-time)
        kReflectionProbeUsageShift = 13, // 2 bits
        kLightProbeUsageShift = 15,     // 3 bits
        kRayTracingModeShift = 18,      // 2 bits
        kDynamicOccludeeShift = 20,     // 1 bit

        kVisible = 1u << kVisibleShift,
        kReceiveShadows = 1u << kReceiveShadowsShift,
        kDynamicOccludee = 1u << kDynamicOccludeeShift,
        // Reflection and light probe usage together (cleared by nodes
        // without probe data).
        kProbeUsageMask = 0x1Fu << kReflectionProbeUsageShift,

        // A Renderer's switches before its concrete class sets its type:
        // casts and receives shadows, per-object motion vectors, blended
        // reflection and light probes, dynamic occludee.
        kRendererDefaults = (1u << kCastShadowsShift) | kReceiveShadows | (1u << kMotionVectorsShift) |
                            (1u << kReflectionProbeUsageShift) | (1u << kLightProbeUsageShift) | kDynamicOccludee,
    };

    constexpr uint32_t Get(uint32_t flags, uint32_t shift, uint32_t bits) { return (flags >> shift) & ((1u << bits) - 1u); }
    // Stores only the low `bits` bits of `value`.
    constexpr uint32_t Set(uint32_t flags, uint32_t shift, uint32_t bits, uint32_t value)
    {
        const uint32_t mask = ((1u << bits) - 1u) << shift;
        return (flags & ~mask) | ((value << shift) & mask);
    }
}

// Light probe usage as flattening reads it.
enum LightProbeUsage : uint32_t
{
    kLightProbeUsageOff = 0,
    kLightProbeUsageBlendProbes = 1,
    kLightProbeUsageProxyVolume = 2,
    kLightProbeUsageExplicitIndex = 3,
    kLightProbeUsageCustomProvided = 4,
};

// A statically batched renderer draws sub-meshes [firstSubMesh,
// firstSubMesh + subMeshCount) of a combined mesh; count 0: not batched.
struct StaticBatchInfo
{
    uint16_t firstSubMesh = 0;
    uint16_t subMeshCount = 0;

    static const char* GetTypeString() { return "StaticBatchInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSubMesh, "firstSubMesh");
        transfer.Transfer(subMeshCount, "subMeshCount");
    }
};

// Sorting words. layerAndOrder: sorting layer value in the upper 16 bits,
// sorting order in the lower 16, each biased by 0x8000, so an unsigned
// compare sorts by layer, then order. sortingGroup: group ID in bits 12-31
// (0xFFFFF: none), order within the group in bits 0-11.
struct GlobalLayeringData
{
    uint32_t layerAndOrder = 0x80008000u;
    uint32_t sortingGroup = 0xFFFFF000u;
};

enum : uint32_t
{
    kNoSortingGroupID = 0xFFFFF,
};

inline uint32_t MakeLayerAndOrder(int16_t sortingLayerValue, int16_t sortingOrder)
{
    return (uint32_t(uint16_t(sortingLayerValue) ^ 0x8000u) << 16) | uint32_t(uint16_t(uint16_t(sortingOrder) + 0x8000u));
}

// Everything culling, light and shadow selection and drawing read of one
// renderer. The matrices, bounds and transform type are written by the
// renderer update (RendererUpdateManager.h); identity and empty bounds until
// the first update.
struct SharedRendererData
{
    Matrix4x4f localToWorld = Matrix4x4f::identity;
    Matrix4x4f prevLocalToWorld = Matrix4x4f::identity;
    AABB worldAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    AABB localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    uint32_t transformType = 0;
    uint32_t motionVectorFrame = 0;
    StaticBatchInfo staticBatchInfo;
    GlobalLayeringData globalLayeringData;
    Vector4f lightmapST = Vector4f(1, 1, 0, 0);
    Vector4f dynamicLightmapST = Vector4f(1, 1, 0, 0);
    uint16_t lightmapIndex = 0xFFFF;
    uint16_t dynamicLightmapIndex = 0xFFFF;
    uint32_t rendererFlags = 0;
    uint32_t renderingLayerMask = 1;
    int32_t rendererPriority = 0;

    RendererType GetRendererType() const { return RendererType(rendererFlags & RendererFlags::kTypeMask); }
    uint32_t GetShadowCastingMode() const { return RendererFlags::Get(rendererFlags, RendererFlags::kCastShadowsShift, 2); }
    uint32_t GetLightProbeUsage() const { return RendererFlags::Get(rendererFlags, RendererFlags::kLightProbeUsageShift, 3); }
    bool IsVisibleThisFrame() const { return (rendererFlags & RendererFlags::kVisible) != 0; }
};

#pragma once
// TransformHierarchy: the runtime values of one tree of transforms (a root and
// all its descendants) as parallel per-node arrays in one memory block.
//
// Used slots form one chain through nextIndices/prevIndices from slot 0 in
// depth-first pre-order, so a node's subtree is the run of deepChildCount
// slots starting at the node; free slots form a second chain through the same
// two arrays from firstFreeIndex. Slot numbers are stable until the record is
// rebuilt or grown.
//
// Threads: the record is changed only on the main thread. A job that reads
// (or writes its own nodes of) the arrays leaves its fence in `fence`; every
// main-thread entry point completes and empties it before touching the
// arrays. The record owns its block; the Transform components own the record
// through the root (see Transform.h).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Transform/TransformAccess.h"

#include <cstdint>

class Transform;

// Local position (w lane 0), rotation and scale (w lane 0) of one node.
struct alignas(16) TransformTRS
{
    Vector4f t;
    Quaternionf q;
    Vector4f s;
};

// Scale classification of a node is a bit set over the math layer's
// TransformType (0 identity, 1 uniform, 2 non-uniform) plus this bit for an
// odd number of negative scale components (a mirroring); a single node can be
// 0, 1, 2 or 6.
constexpr uint32_t kOddNegativeScaleTransform = 4;

struct TransformHierarchy
{
    JobFence fence;
    uint32_t capacity;
    int32_t firstFreeIndex;
    TransformTRS* localTransforms;
    int32_t* parentIndices;
    int32_t* deepChildCount;
    Transform** transforms;
    // Position in the change queue; -1 not queued, -2 kept by a batch job.
    int32_t queueIndex;
    uint64_t combinedChangedMask;
    uint64_t* changedMasks;
    uint64_t* interestedMasks;
    uint64_t combinedInterestMask;
    uint32_t* hierarchyInterestMasks;
    uint8_t* transformTypes;
    int32_t* nextIndices;
    int32_t* prevIndices;
    MemLabelId memLabel;
};

namespace TransformInternal
{
    // A record with `capacity` (at least 1) free slots chained 0 -> 1 -> ...
    TransformHierarchy* CreateTransformHierarchy(uint32_t capacity, MemLabelId label);
    // Completes the fence, leaves the change queue and frees the block; null
    // is ignored.
    void DestroyTransformHierarchy(TransformHierarchy* hierarchy);

    // Completes and empties the record's pending job (main thread).
    void CompleteHierarchyFence(TransformHierarchy& hierarchy);

    void InitLocalTRS(TransformAccess access, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    TransformType CalculateTransformType(const Vector4f& scale);
    TransformType CalculateTransformType(TransformAccessReadOnly access);
    void OnScaleChangedCalculateTransformType(TransformAccess access);
    // Classification of the world matrix: the node and all its ancestors.
    TransformType CalculateHierarchyTransformType(TransformAccessReadOnly access);

    // Chain operations; each keeps both link arrays consistent.
    void AllocateTransformThread(TransformHierarchy& hierarchy, int32_t first, int32_t last);
    void DetachTransformThread(TransformHierarchy& hierarchy, int32_t first, int32_t last);
    void InsertTransformThreadAfter(TransformHierarchy& hierarchy, int32_t after, int32_t first, int32_t last);
    void FreeTransformThread(TransformHierarchy& hierarchy, int32_t first, int32_t last);
    void UpdateDeepChildCountUpwards(TransformHierarchy& hierarchy, int32_t index, int32_t delta);
    // The last slot of the subtree at `index` in chain order.
    int32_t GetLastInSubtree(const TransformHierarchy& hierarchy, int32_t index);

    struct SlotRun
    {
        int32_t first;
        int32_t last;
    };
    // Copies the subtree at `sourceIndex` into free slots of `destination`
    // (which must have enough, see Transform::EnsureCapacityIncrease) and
    // takes them out of its free list; parent slots are left to
    // Transform::UpdateTransformAccessors.
    SlotRun AddTransformSubhierarchy(const TransformHierarchy& source, int32_t sourceIndex, TransformHierarchy& destination);
    // The same into a freshly created record, whose slots 0..n-1 are then
    // used in order.
    void CopyTransformSubhierarchy(const TransformHierarchy& source, int32_t sourceIndex, TransformHierarchy& freshDestination);

    // For the records in order, writes each non-empty fence that differs from
    // the last one written, and empties every record's fence.
    int GetUniqueDependenciesAndClearHierarchyFence(TransformHierarchy* const* hierarchies, int count, JobFence* outFences);
}

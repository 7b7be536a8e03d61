/*
 * Builds and edits the record that stores a hierarchy's transforms as parallel arrays indexed by
 * slot, all in one memory block. Next and prev links chain the used slots in depth-first order, so
 * a subtree is one unbroken run, and the same links chain the free slots from firstFreeIndex.
 * Moving, inserting or freeing a subtree therefore relinks the ends of its run and leaves the
 * slots in place. Links and counts are changed by separate functions, so a caller that moves a run
 * must also update deepChildCount along the ancestors. Other functions here classify scales into
 * transform types and settle a record's job fence.
 */
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
    // alignment must be a power of two for the mask to work: 13 with alignment 8 gives 20 & ~7,
    // which is 16.
    size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

    // Lays out the header and the arrays in one block, in the order the
    // arrays are requested; with a null base only the size is computed.
    size_t LayoutHierarchy(uint8_t* base, uint32_t capacity, TransformHierarchy* h)
    {
        // The header comes first, so the record's own address is the block's address and freeing
        // it frees the arrays too. Offsets are aligned relative to the block, which relies on its
        // 16-byte aligned start.
        size_t offset = sizeof(TransformHierarchy);
        auto place = [&](auto*& field, size_t alignment) {
            using Element = std::remove_reference_t<decltype(*field)>;
            offset = AlignUp(offset, alignment);
            if (base != nullptr)
                field = reinterpret_cast<Element*>(base + offset);
            offset += sizeof(Element) * capacity;
        };
        TransformHierarchy dummy;
        TransformHierarchy& target = h != nullptr ? *h : dummy;
        place(target.localTransforms, alignof(TransformTRS));
        place(target.parentIndices, alignof(int32_t));
        place(target.deepChildCount, alignof(int32_t));
        place(target.transforms, alignof(Transform*));
        place(target.transformTypes, alignof(uint8_t));
        place(target.changedMasks, alignof(uint64_t));
        place(target.interestedMasks, alignof(uint64_t));
        place(target.hierarchyInterestMasks, alignof(uint32_t));
        place(target.nextIndices, alignof(int32_t));
        place(target.prevIndices, alignof(int32_t));
        return offset;
    }

    bool SignBit(float v) { return std::signbit(v); }
}

namespace TransformInternal
{
    TransformHierarchy* CreateTransformHierarchy(uint32_t capacity, MemLabelId label)
    {
        if (capacity == 0)
            capacity = 1;
        const size_t size = LayoutHierarchy(nullptr, capacity, nullptr);
        uint8_t* block = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(label, size, 16));
        TransformHierarchy* h = new (block) TransformHierarchy();
        // This must follow the construction above, which would otherwise reset the array pointers.
        LayoutHierarchy(block, capacity, h);
        h->capacity = capacity;
        h->firstFreeIndex = 0;
        h->queueIndex = -1;
        h->combinedChangedMask = 0;
        h->combinedInterestMask = 0;
        h->memLabel = label;
        for (uint32_t i = 0; i < capacity; ++i)
        {
            h->localTransforms[i] = TransformTRS{Vector4f(0, 0, 0, 0), Quaternionf::identity(), Vector4f(1, 1, 1, 0)};
            h->parentIndices[i] = -1;
            h->deepChildCount[i] = 0;
            h->transforms[i] = nullptr;
            h->transformTypes[i] = kNoScaleTransform;
            h->changedMasks[i] = 0;
            h->interestedMasks[i] = 0;
            h->hierarchyInterestMasks[i] = 0;
            // All slots start on the free list: for capacity 3 the next links are 1, 2, -1 and the
            // prev links -1, 0, 1.
            h->nextIndices[i] = i + 1 < capacity ? int32_t(i + 1) : -1;
            h->prevIndices[i] = int32_t(i) - 1;
        }
        return h;
    }

    void DestroyTransformHierarchy(TransformHierarchy* hierarchy)
    {
        if (hierarchy == nullptr)
            return;
        CompleteHierarchyFence(*hierarchy);
        // Only a queued record needs the dispatcher (which exists by then).
        if (hierarchy->queueIndex >= 0)
            TransformChangeDispatch::Get().RemoveTransformHierarchy(*hierarchy);
        // The label is stored inside the block, so it is copied before the destructor and the
        // free.
        const MemLabelId label = hierarchy->memLabel;
        hierarchy->~TransformHierarchy();
        ZELTO_FREE(label, hierarchy);
    }

    void CompleteHierarchyFence(TransformHierarchy& hierarchy)
    {
        if (!hierarchy.fence.IsNull())
            CompleteFenceInternal(hierarchy.fence);
        ClearFenceWithoutSync(hierarchy.fence);
    }

    void InitLocalTRS(TransformAccess access, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
    {
        TransformTRS& trs = access.hierarchy->localTransforms[access.index];
        trs.t = Vector4f(position, 0.0f);
        trs.q = rotation;
        trs.s = Vector4f(scale, 0.0f);
        OnScaleChangedCalculateTransformType(access);
    }

    TransformType CalculateTransformType(const Vector4f& s)
    {
        // True for an odd number of negative components: (-1, 1, 1) is mirrored, (-1, -1, 1) is
        // not. Mirrored scales are classed as non-uniform, even (-1, -1, -1).
        const bool mirrored = SignBit(s.x) != (SignBit(s.y) != SignBit(s.z));
        if (mirrored)
            return TransformType(kNonUniformScaleTransform | kOddNegativeScaleTransform);
        constexpr float kEpsilon = 0.0001f;
        const bool nonUniform = std::fabs(s.x - s.y) > kEpsilon || std::fabs(s.y - s.z) > kEpsilon || std::fabs(s.z - s.x) > kEpsilon;
        if (nonUniform)
            return kNonUniformScaleTransform;
        if (std::fabs(s.x - 1.0f) > kEpsilon && std::fabs(s.y - 1.0f) > kEpsilon && std::fabs(s.z - 1.0f) > kEpsilon)
            return kUniformScaleTransform;
        return kNoScaleTransform;
    }

    TransformType CalculateTransformType(TransformAccessReadOnly access)
    {
        return CalculateTransformType(access.hierarchy->localTransforms[access.index].s);
    }

    void OnScaleChangedCalculateTransformType(TransformAccess access)
    {
        access.hierarchy->transformTypes[access.index] = CalculateTransformType(TransformAccessReadOnly(access));
    }

    TransformType CalculateHierarchyTransformType(TransformAccessReadOnly access)
    {
        const TransformHierarchy& h = *access.hierarchy;
        uint32_t type = h.transformTypes[access.index];
        for (int32_t parent = h.parentIndices[access.index]; parent >= 0; parent = h.parentIndices[parent])
        {
            const uint32_t other = h.transformTypes[parent];
            // The two low bits accumulate along the ancestors while the bit of value 4 toggles, so
            // two levels that carry it cancel out. Type 1 under 6 gives 7, and a further 6 gives
            // 3.
            type = (type | (other & 3u)) ^ (other & 4u);
        }
        if (type & kNonUniformScaleTransform)
            type &= ~uint32_t(kUniformScaleTransform);
        return TransformType(type);
    }

    void AllocateTransformThread(TransformHierarchy& h, int32_t first, int32_t last)
    {
        (void)first;  // the run always starts at the first free slot
        // The free list's head moves past last, and cutting the run's end keeps a walk along it
        // from entering free slots.
        const int32_t after = h.nextIndices[last];
        h.firstFreeIndex = after;
        if (after >= 0)
            h.prevIndices[after] = -1;
        h.nextIndices[last] = -1;
    }

    // Closes the gap around the run and leaves the links inside it intact. Parents and counts are
    // untouched.
    void DetachTransformThread(TransformHierarchy& h, int32_t first, int32_t last)
    {
        const int32_t before = h.prevIndices[first];
        const int32_t after = h.nextIndices[last];
        if (before >= 0)
            h.nextIndices[before] = after;
        if (after >= 0)
            h.prevIndices[after] = before;
        h.prevIndices[first] = -1;
        h.nextIndices[last] = -1;
    }

    void InsertTransformThreadAfter(TransformHierarchy& h, int32_t after, int32_t first, int32_t last)
    {
        // The successor is read first, since the next line overwrites it. Inserting run 5, 6 after
        // 0 in 0, 1, 2 gives 0, 5, 6, 1, 2.
        const int32_t successor = h.nextIndices[after];
        h.nextIndices[after] = first;
        h.prevIndices[first] = after;
        h.nextIndices[last] = successor;
        if (successor >= 0)
            h.prevIndices[successor] = last;
    }

    // The run must already be detached, because its outer links are overwritten without repairing
    // any neighbours. It goes to the front of the free list and is reused first.
    void FreeTransformThread(TransformHierarchy& h, int32_t first, int32_t last)
    {
        // Freed slots carry no owner and no marks, so a reader of the arrays
        // never mistakes them for nodes.
        for (int32_t i = first;; i = h.nextIndices[i])
        {
            h.transforms[i] = nullptr;
            h.parentIndices[i] = -1;
            h.deepChildCount[i] = 0;
            h.changedMasks[i] = 0;
            h.interestedMasks[i] = 0;
            h.hierarchyInterestMasks[i] = 0;
            if (i == last)
                break;
        }
        const int32_t oldFirst = h.firstFreeIndex;
        h.prevIndices[first] = -1;
        h.nextIndices[last] = oldFirst;
        if (oldFirst >= 0)
            h.prevIndices[oldFirst] = last;
        h.firstFreeIndex = first;
    }

    void UpdateDeepChildCountUpwards(TransformHierarchy& h, int32_t index, int32_t delta)
    {
        // index itself is included, so taking out a 4-node subtree means passing its old parent
        // and -4.
        for (int32_t i = index; i >= 0; i = h.parentIndices[i])
            h.deepChildCount[i] += delta;
    }

    int32_t GetLastInSubtree(const TransformHierarchy& h, int32_t index)
    {
        int32_t last = index;
        for (int32_t n = h.deepChildCount[index]; n > 1; --n)
            last = h.nextIndices[last];
        return last;
    }

    // Copies a subtree into free slots, following both next chains in step so depth-first order is
    // kept. The destination must have at least as many free slots as the subtree has nodes, or
    // target runs to -1. The destination is not queued here, although it may gain changes.
    SlotRun AddTransformSubhierarchy(const TransformHierarchy& source, int32_t sourceIndex, TransformHierarchy& destination)
    {
        const int32_t count = source.deepChildCount[sourceIndex];
        const int32_t first = destination.firstFreeIndex;
        int32_t target = first;
        int32_t last = first;
        int32_t from = sourceIndex;
        for (int32_t n = 0; n < count; ++n)
        {
            last = target;
            destination.localTransforms[target] = source.localTransforms[from];
            destination.transformTypes[target] = source.transformTypes[from];
            destination.deepChildCount[target] = source.deepChildCount[from];
            destination.transforms[target] = source.transforms[from];
            const uint64_t interested = source.interestedMasks[from];
            const uint64_t changed = source.changedMasks[from] & interested;
            destination.interestedMasks[target] = interested;
            destination.changedMasks[target] = changed;
            destination.hierarchyInterestMasks[target] = source.hierarchyInterestMasks[from];
            destination.combinedInterestMask |= interested;
            destination.combinedChangedMask |= changed;
            from = source.nextIndices[from];
            target = destination.nextIndices[target];
        }
        // The slots leave the free list only now, because the loop needed its links to find the
        // next target.
        AllocateTransformThread(destination, first, last);
        return SlotRun{first, last};
    }

    void CopyTransformSubhierarchy(const TransformHierarchy& source, int32_t sourceIndex, TransformHierarchy& freshDestination)
    {
        // A fresh record's free list runs 0, 1, 2, ... so the copy lands in
        // slots 0..n-1 in depth-first order.
        AddTransformSubhierarchy(source, sourceIndex, freshDestination);
    }

    // Hands the fences to the caller without waiting, so the caller must wait on them or depend on
    // them. outFences needs room for count entries. Only the fence written last is compared, so A,
    // A, null, B becomes A, B.
    int GetUniqueDependenciesAndClearHierarchyFence(TransformHierarchy* const* hierarchies, int count, JobFence* outFences)
    {
        int written = 0;
        for (int i = 0; i < count; ++i)
        {
            JobFence& fence = hierarchies[i]->fence;
            if (!fence.IsNull() && (written == 0 || !(outFences[written - 1] == fence)))
                outFences[written++] = fence;
            ClearFenceWithoutSync(fence);
        }
        return written;
    }
}

#pragma once
// TransformChangeDispatch: tells systems that cache transform-derived data
// which transforms changed value (position, rotation, scale), by polling.
// Each node carries a mask of the systems interested in it and a mask of the
// systems with unread changes; setters only set bits (through the cached
// per-operation masks below) and put the node's record in a queue; a system
// later collects and clears its own bits, into a list or through batched
// worker jobs that depend on the queued records' fences.
//
// Threads: registration, marking and queueing on the main thread. Collection
// runs its batch callbacks on worker threads (several ranges at once, each
// range's calls sequential) and waits for them before returning; with fewer
// than kMinTransformsForJobs transforms queued it runs them on the calling
// thread as one range.
// Handles: a failed registration returns -1; every operation taking a handle
// treats -1 as "no system" (it is never turned into a bit).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Transform/TransformAccess.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct TransformHierarchy;
namespace Zelto { class Type; }

typedef int32_t TransformChangeSystemHandle;

class TransformChangeDispatch
{
public:
    enum { kMaxSystems = 64, kInterestBitCount = 11, kBatchSize = 32, kMaxBatchRanges = 16,
           // Fewer queued transforms than this are dispatched on the calling thread.
           kMinTransformsForJobs = 256 };
    enum InterestType : uint32_t
    {
        kChangePosition = 1 << 0,
        kChangeRotation = 1 << 1,
        kChangeScale = 1 << 2,
        kChangeRendererMark = 1 << 3,
        kChangeParent = 1 << 4,
        kChangeLocalPosition = 1 << 7,
        kChangeLocalRotation = 1 << 8,
        kChangeLocalScale = 1 << 9,
        kChangeLightMark = 1 << 10,
    };

    // (userData, range number, nodes, changed bits of the requested systems
    // per node, count <= kBatchSize); runs on worker threads, or on the
    // calling thread for a small queue.
    typedef void (*BatchCallback)(void* userData, unsigned jobIndex, const TransformAccessReadOnly* nodes, const uint64_t* changed, unsigned count);

    TransformChangeDispatch();
    ~TransformChangeDispatch();
    TransformChangeDispatch(const TransformChangeDispatch&) = delete;
    TransformChangeDispatch& operator=(const TransformChangeDispatch&) = delete;

    // The process-wide instance, created by the transform class set-up.
    static TransformChangeDispatch* gTransformChangeDispatch;
    static TransformChangeDispatch& Get() { return *gTransformChangeDispatch; }
    static void CreateInstance();
    static void DestroyInstance();

    TransformChangeSystemHandle RegisterSystem(const char* name, uint32_t interest);
    // Every transform whose game object carries a component of `type` (or a
    // derived class) is interested in the system.
    TransformChangeSystemHandle RegisterPermanentInterestSystem(const char* name, const Zelto::Type* type, uint32_t interest);
    void UnregisterSystem(TransformChangeSystemHandle& handle);
    const char* GetSystemName(TransformChangeSystemHandle handle) const;

    void SetSystemInterested(TransformAccess access, TransformChangeSystemHandle handle, bool interested);
    bool GetSystemInterested(TransformAccessReadOnly access, TransformChangeSystemHandle handle) const;
    void AddPermanentInterests(TransformAccess access, const Zelto::Type* type);
    void RemovePermanentInterests(TransformAccess access, const Zelto::Type* type);
    void RecalculatePermanentInterests(TransformAccess access);

    uint64_t GetChangeMaskForInterest(uint32_t interest) const;
    static uint64_t SystemBit(TransformChangeSystemHandle handle) { return handle >= 0 && handle < kMaxSystems ? uint64_t(1) << handle : 0; }

    void QueueTransformChangeIfHasChanged(TransformHierarchy& hierarchy);
    void QueueTransformChangeIfHasChanged(TransformAccess access);
    void RemoveTransformHierarchy(TransformHierarchy& hierarchy);

    // Collects and clears the system's changes into `list` (order follows
    // job completion); returns the count.
    size_t GetAndClearChangedTransforms(TransformChangeSystemHandle handle, dynamic_array<TransformAccessReadOnly>& list);
    void GetAndClearChangedAsBatchedJobs_Internal(uint64_t systems, BatchCallback callback, void* userData);
    uint64_t CalcReserveCount(uint64_t systems);

    void SetQueueExcludedSystems(uint64_t systems) { m_QueueExcludedSystems = systems; }
    uint64_t GetQueueExcludedSystems() const { return m_QueueExcludedSystems; }
    uint64_t GetChangedSystems() const { return m_ChangedSystems; }
    size_t GetQueueSize() const { return m_Queue.size(); }
    uint64_t GetPermanentSystems() const { return m_PermanentSystems; }
    uint64_t GetPermanentInterestsForType(uint32_t runtimeTypeIndex) const;

private:
    struct BatchRangeJob;
    static void RunBatchRange(void* userData);
    void RecalculateChangeMaskCache();
    uint64_t CalculatePermanentInterests(TransformAccessReadOnly access) const;

    uint64_t m_ChangedSystems = 0;
    dynamic_array<TransformHierarchy*> m_Queue;
    uint64_t m_InterestSystems[kInterestBitCount] = {};
    uint64_t m_RegisteredSystems = 0;
    core::string m_SystemNames[kMaxSystems];
    uint64_t m_PermanentSystems = 0;
    core::hash_map<uint32_t, uint64_t> m_PermanentInterestsByType;
    uint64_t m_QueueExcludedSystems = 0;
};

namespace TransformInternal
{
    // The systems each setter marks, rebuilt after every (un)registration:
    // 0 local position, 1 local rotation, 2 local scale, 3 position,
    // 4 rotation, 5 scale.
    enum ChangeMaskCacheEntry
    {
        kLocalPositionMask = 0,
        kLocalRotationMask = 1,
        kLocalScaleMask = 2,
        kPositionMask = 3,
        kRotationMask = 4,
        kScaleMask = 5,
    };
    extern uint64_t g_ChangeMaskCache[6];

    // changed |= interested & selfSystems on the node and interested &
    // descendantSystems on each descendant; the record's combined mask
    // absorbs the bits. Does not queue.
    void MarkChanged(TransformAccess access, uint64_t selfSystems, uint64_t descendantSystems);
}

/*
 * Records which transforms changed for up to 64 polling systems and hands the changes over on
 * request. Each system owns one bit, used alike in the node masks, the record's combined masks and
 * the dispatcher's words. A change goes from MarkChanged into the node masks,
 * QueueTransformChangeIfHasChanged puts the record in m_Queue, and a collection walks the queued
 * records and clears the bits it reports. Combined masks may hold bits no node still has, so they
 * only filter and the node masks decide. A record's queueIndex is its position in m_Queue, -1 when
 * unqueued, or -2 while a collection keeps it.
 */
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformPermanentInterests.h"

#include <atomic>
#include <cstdio>

TransformChangeDispatch* TransformChangeDispatch::gTransformChangeDispatch = nullptr;

namespace TransformInternal
{
    uint64_t g_ChangeMaskCache[6] = {};

    void MarkChanged(TransformAccess access, uint64_t selfSystems, uint64_t descendantSystems)
    {
        TransformHierarchy& h = *access.hierarchy;
        const int32_t node = int32_t(access.index);
        uint64_t combined = 0;
        // A bit is recorded only where the node is interested, which keeps changedMasks a subset
        // of interestedMasks. With interest 0b0110 and selfSystems 0b0011, only 0b0010 is set.
        const uint64_t self = h.interestedMasks[node] & selfSystems;
        h.changedMasks[node] |= self;
        combined |= self;
        if (descendantSystems != 0)
        {
            int32_t i = h.nextIndices[node];
            // deepChildCount counts the node itself, and its descendants follow it directly in the
            // next links, so a count of 3 visits two slots and a leaf visits none.
            for (int32_t n = h.deepChildCount[node]; n > 1; --n, i = h.nextIndices[i])
            {
                const uint64_t bits = h.interestedMasks[i] & descendantSystems;
                h.changedMasks[i] |= bits;
                combined |= bits;
            }
        }
        h.combinedChangedMask |= combined;
    }
}

TransformChangeDispatch::TransformChangeDispatch() : m_Queue(kMemTransform), m_PermanentInterestsByType(kMemTransform)
{
    for (int i = 0; i < kMaxSystems; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "(unknown %d)", i);
        m_SystemNames[i] = core::string(name, kMemTransform);
    }
}

TransformChangeDispatch::~TransformChangeDispatch() = default;

void TransformChangeDispatch::CreateInstance()
{
    if (gTransformChangeDispatch == nullptr)
        gTransformChangeDispatch = ZELTO_NEW(TransformChangeDispatch, kMemTransform)();
}

void TransformChangeDispatch::DestroyInstance()
{
    ZELTO_DELETE(gTransformChangeDispatch, kMemTransform);
    gTransformChangeDispatch = nullptr;
}

TransformChangeSystemHandle TransformChangeDispatch::RegisterSystem(const char* name, uint32_t interest)
{
    if (m_RegisteredSystems == ~uint64_t(0))
    {
        ErrorStringMsg("Only up to %d systems are supported in TransformChangeDispatch", int(kMaxSystems));
        return -1;
    }
    TransformChangeSystemHandle slot = 0;
    // The lowest free bit is taken, so slots freed by UnregisterSystem are reused: with 0b1011
    // registered the new handle is 2.
    while (m_RegisteredSystems & (uint64_t(1) << slot))
        ++slot;
    const uint64_t bit = uint64_t(1) << slot;
    m_SystemNames[slot] = core::string(name, kMemTransform);
    m_RegisteredSystems |= bit;
    for (int b = 0; b < kInterestBitCount; ++b)
        if (interest & (1u << b))
            m_InterestSystems[b] |= bit;
    RecalculateChangeMaskCache();
    return slot;
}

TransformChangeSystemHandle TransformChangeDispatch::RegisterPermanentInterestSystem(const char* name, const Zelto::Type* type, uint32_t interest)
{
    const TransformChangeSystemHandle handle = RegisterSystem(name, interest);
    const uint64_t bit = SystemBit(handle);
    if (bit == 0 || type == nullptr)
        return handle;
    m_PermanentSystems |= bit;
    TransformInternal::AddPermanentInterestForTypeAndDerived(m_PermanentInterestsByType, *type, bit);
    return handle;
}

void TransformChangeDispatch::UnregisterSystem(TransformChangeSystemHandle& handle)
{
    const uint64_t bit = SystemBit(handle);
    if (bit == 0)
    {
        handle = -1;
        return;
    }
    core::string old("(old ", kMemTransform);
    old += m_SystemNames[handle].c_str();
    old += ")";
    m_SystemNames[handle] = old;
    m_RegisteredSystems &= ~bit;
    m_ChangedSystems &= ~bit;
    TransformInternal::RemovePermanentSystem(m_PermanentInterestsByType, m_PermanentSystems, bit);
    for (uint64_t& word : m_InterestSystems)
        word &= ~bit;
    handle = -1;
    RecalculateChangeMaskCache();
}

const char* TransformChangeDispatch::GetSystemName(TransformChangeSystemHandle handle) const
{
    return handle >= 0 && handle < kMaxSystems ? m_SystemNames[handle].c_str() : "";
}

void TransformChangeDispatch::RecalculateChangeMaskCache()
{
    // No job may read the masks while they change.
    for (TransformHierarchy* h : m_Queue)
        TransformInternal::CompleteHierarchyFence(*h);
    // The setters read the process-wide instance's masks only.
    if (this != gTransformChangeDispatch)
        return;
    using namespace TransformInternal;
    // m_InterestSystems is indexed by bit number, so 7 selects the systems of
    // kChangeLocalPosition, which is 1 << 7. The cache has its own order, so a new entry needs
    // both numbers matched by hand.
    g_ChangeMaskCache[kLocalPositionMask] = m_InterestSystems[7];
    g_ChangeMaskCache[kLocalRotationMask] = m_InterestSystems[8];
    g_ChangeMaskCache[kLocalScaleMask] = m_InterestSystems[9];
    g_ChangeMaskCache[kPositionMask] = m_InterestSystems[0];
    g_ChangeMaskCache[kRotationMask] = m_InterestSystems[1];
    g_ChangeMaskCache[kScaleMask] = m_InterestSystems[2];
}

uint64_t TransformChangeDispatch::GetChangeMaskForInterest(uint32_t interest) const
{
    uint64_t mask = 0;
    for (int b = 0; b < kInterestBitCount; ++b)
        if (interest & (1u << b))
            mask |= m_InterestSystems[b];
    return mask;
}

uint64_t TransformChangeDispatch::GetPermanentInterestsForType(uint32_t runtimeTypeIndex) const
{
    return TransformInternal::GetPermanentInterestsForType(m_PermanentInterestsByType, runtimeTypeIndex);
}

void TransformChangeDispatch::SetSystemInterested(TransformAccess access, TransformChangeSystemHandle handle, bool interested)
{
    const uint64_t bit = SystemBit(handle);
    TransformHierarchy& h = *access.hierarchy;
    if (interested)
    {
        h.interestedMasks[access.index] |= bit;
        // The combined mask must cover every interested node, or CalcReserveCount would pass over
        // the record.
        h.combinedInterestMask |= bit;
    }
    else
    {
        // Pending changes are dropped with the interest. The combined masks keep the bit, because
        // other nodes may still need it; at worst a collection walks the record and reports
        // nothing.
        h.interestedMasks[access.index] &= ~bit;
        h.changedMasks[access.index] &= ~bit;
    }
}

bool TransformChangeDispatch::GetSystemInterested(TransformAccessReadOnly access, TransformChangeSystemHandle handle) const
{
    return (access.hierarchy->interestedMasks[access.index] & SystemBit(handle)) != 0;
}

uint64_t TransformChangeDispatch::CalculatePermanentInterests(TransformAccessReadOnly access) const
{
    const TransformHierarchy& h = *access.hierarchy;
    // Bits of non-permanent systems are kept and permanent ones are collected anew from the
    // components. With interest 0b0110, permanent systems 0b1100 and 0b1000 collected, the result
    // is 0b1010.
    uint64_t mask = h.interestedMasks[access.index] & ~m_PermanentSystems;
    if (const Transform* transform = h.transforms[access.index])
        mask |= TransformInternal::CollectPermanentInterests(m_PermanentInterestsByType, *transform);
    return mask;
}

void TransformChangeDispatch::RecalculatePermanentInterests(TransformAccess access)
{
    TransformHierarchy& h = *access.hierarchy;
    const uint64_t mask = CalculatePermanentInterests(access);
    h.interestedMasks[access.index] = mask;
    h.changedMasks[access.index] &= mask;
    h.combinedInterestMask |= mask;
}

void TransformChangeDispatch::AddPermanentInterests(TransformAccess access, const Zelto::Type* type)
{
    if (type == nullptr)
        return;
    const uint64_t bits = GetPermanentInterestsForType(type->GetRuntimeTypeIndex());
    access.hierarchy->interestedMasks[access.index] |= bits;
    access.hierarchy->combinedInterestMask |= bits;
}

void TransformChangeDispatch::RemovePermanentInterests(TransformAccess access, const Zelto::Type* type)
{
    // The mask is recomputed instead of clearing this type's bits, since another component may
    // still hold the same system's interest. A type with no table entry granted nothing and is
    // skipped.
    if (type != nullptr && m_PermanentInterestsByType.find(type->GetRuntimeTypeIndex()) != m_PermanentInterestsByType.end())
        RecalculatePermanentInterests(access);
}

void TransformChangeDispatch::QueueTransformChangeIfHasChanged(TransformHierarchy& h)
{
    // This runs even for a queued record, because a poll returns at once when its bit is missing
    // from m_ChangedSystems.
    m_ChangedSystems |= h.combinedChangedMask;
    // Only -1 passes, so a record is not pushed a second time; changes that concern excluded
    // systems alone do not queue it.
    if (h.queueIndex == -1 && (h.combinedChangedMask & ~m_QueueExcludedSystems) != 0)
    {
        h.queueIndex = int32_t(m_Queue.size());
        m_Queue.push_back(&h);
    }
}

void TransformChangeDispatch::QueueTransformChangeIfHasChanged(TransformAccess access)
{
    QueueTransformChangeIfHasChanged(*access.hierarchy);
}

void TransformChangeDispatch::RemoveTransformHierarchy(TransformHierarchy& h)
{
    if (h.queueIndex < 0)
        return;
    const size_t position = size_t(h.queueIndex);
    TransformHierarchy* last = m_Queue.back();
    // The last record fills the hole, so removal moves one entry and does not keep order: removing
    // A from A, B, C leaves C, B with C at index 0.
    m_Queue[position] = last;
    last->queueIndex = int32_t(position);
    m_Queue.pop_back();
    // This comes last because h may itself be the last record, whose queueIndex was just rewritten
    // above.
    h.queueIndex = -1;
}

// Gives an upper bound for the number of nodes a collection can report, by counting whole
// hierarchies. Two matching records of 40 and 10 nodes give 50 even if three nodes changed.
uint64_t TransformChangeDispatch::CalcReserveCount(uint64_t systems)
{
    if ((systems & m_ChangedSystems) == 0 || m_Queue.empty())
        return 0;
    uint64_t count = 0;
    for (TransformHierarchy* h : m_Queue)
    {
        // The interest test comes before the fence so that records irrelevant to these systems
        // cost no wait. The changed mask is read only after the fence, since earlier jobs may
        // still be working on the record.
        if ((h->combinedInterestMask & systems) == 0)
            continue;
        TransformInternal::CompleteHierarchyFence(*h);
        if (h->combinedChangedMask & systems)
            count += uint64_t(h->deepChildCount[0]);
    }
    return count;
}

// One range of the queue, handled by one job.
struct TransformChangeDispatch::BatchRangeJob
{
    TransformHierarchy** queue;
    uint32_t start;
    uint32_t size;
    uint32_t kept;  // survivors moved to the front of the range
    uint32_t rangeIndex;
    uint64_t systems;
    uint64_t excluded;
    BatchCallback callback;
    void* userData;
    JobFence dependency;
    JobFence done;
};

// Reports the changed nodes of one range in batches and compacts its surviving records. A batch
// may mix nodes of several hierarchies: 70 changed nodes produce calls of 32, 32 and 6.
void TransformChangeDispatch::RunBatchRange(void* data)
{
    BatchRangeJob& job = *static_cast<BatchRangeJob*>(data);
    TransformAccessReadOnly nodes[kBatchSize];
    uint64_t changed[kBatchSize];
    unsigned pending = 0;
    job.kept = 0;
    for (uint32_t r = 0; r < job.size; ++r)
    {
        TransformHierarchy& h = *job.queue[job.start + r];
        uint64_t remaining = h.combinedChangedMask & ~job.excluded;
        if (remaining & job.systems)
        {
            int32_t slot = 0;
            for (int32_t n = h.deepChildCount[0]; n > 0; --n, slot = h.nextIndices[slot])
            {
                const uint64_t bits = h.changedMasks[slot] & job.systems;
                if (bits == 0)
                    continue;
                // Only the requested bits are cleared: from 0b0111 with systems 0b0010, 0b0101
                // stays for the other pollers.
                h.changedMasks[slot] &= ~job.systems;
                nodes[pending] = TransformAccessReadOnly(&h, uint32_t(slot));
                changed[pending] = bits;
                if (++pending == kBatchSize)
                {
                    job.callback(job.userData, job.rangeIndex, nodes, changed, pending);
                    pending = 0;
                }
            }
            remaining &= ~job.systems;
            h.combinedChangedMask = remaining;
        }
        if (remaining != 0)
        {
            // The final index is unknown until all ranges finish, so -2 marks the record as kept
            // until the queue is compacted.
            h.queueIndex = -2;
            job.queue[job.start + job.kept++] = &h;
        }
        else
        {
            h.queueIndex = -1;
        }
    }
    // A partial batch may be left over; without this call its nodes would be lost, as their bits
    // are already cleared.
    if (pending != 0)
        job.callback(job.userData, job.rangeIndex, nodes, changed, pending);
}

void TransformChangeDispatch::GetAndClearChangedAsBatchedJobs_Internal(uint64_t systems, BatchCallback callback, void* userData)
{
    if ((systems & m_ChangedSystems) == 0 || m_Queue.empty())
        return;
    const int queueSize = int(m_Queue.size());
    // A few changed transforms are walked here: scheduling a job per
    // hierarchy and waking workers for them costs more than the walk (every
    // camera of a frame asks, and most find one small hierarchy queued).
    uint64_t queuedTransforms = 0;
    for (const TransformHierarchy* h : m_Queue)
        queuedTransforms += uint64_t(std::max(h->deepChildCount[0], 0));
    const bool threaded = GetJobQueue() != nullptr && queuedTransforms >= uint64_t(kMinTransformsForJobs);
    BlockRange ranges[kMaxBatchRanges];
    const int jobCount = threaded ? std::min<int>(kMaxBatchRanges, CalculateJobCountWithMinIndicesPerJob(queueSize, 1)) : 1;
    const int rangeCount = std::max(1, ConfigureBlockRanges(ranges, queueSize, std::max(jobCount, 1)));

    // Shared job data lives in the temporary job allocator until every job
    // is done.
    BatchRangeJob* jobs = static_cast<BatchRangeJob*>(ZELTO_MALLOC(kMemTempJobAlloc, sizeof(BatchRangeJob) * rangeCount));
    JobFence* fences = static_cast<JobFence*>(ZELTO_MALLOC(kMemTempJobAlloc, sizeof(JobFence) * queueSize));
    for (int r = 0; r < rangeCount; ++r)
    {
        BatchRangeJob* job = new (&jobs[r]) BatchRangeJob();
        job->queue = m_Queue.data();
        job->start = uint32_t(ranges[r].startIndex);
        job->size = uint32_t(ranges[r].rangeSize);
        job->kept = 0;
        job->rangeIndex = uint32_t(r);
        job->systems = systems;
        job->excluded = m_QueueExcludedSystems;
        job->callback = callback;
        job->userData = userData;
        // The hierarchies give up their fences here, so from now on the wait rests on the job's
        // dependency, or on SyncFences when the range runs inline.
        const int fenceCount = TransformInternal::GetUniqueDependenciesAndClearHierarchyFence(m_Queue.data() + job->start, int(job->size), fences);
        if (threaded)
        {
            ScheduleMultiDependencyJob(job->dependency, fences, fenceCount, kMemTempJobAlloc);
            ScheduleJobDependsInternal(job->done, RunBatchRange, job, job->dependency);
        }
        else
        {
            SyncFences(fences, fenceCount);
        }
    }
    m_ChangedSystems &= ~systems;
    for (int r = 0; r < rangeCount; ++r)
    {
        if (threaded)
            CompleteFenceInternal(jobs[r].done);
        else
            RunBatchRange(&jobs[r]);
    }

    // Each range kept its survivors at its front: close the gaps.
    uint32_t write = 0;
    for (int r = 0; r < rangeCount; ++r)
    {
        for (uint32_t k = 0; k < jobs[r].kept; ++k)
        {
            TransformHierarchy* h = m_Queue[jobs[r].start + k];
            // write never passes the entry being read, because a range keeps at most as many
            // records as it had. Two ranges of 4 keeping 1 and 2 records move entries 0, 4 and 5
            // to 0, 1 and 2.
            h->queueIndex = int32_t(write);
            m_Queue[write++] = h;
        }
        jobs[r].~BatchRangeJob();
    }
    m_Queue.resize_uninitialized(write);
    ZELTO_FREE(kMemTempJobAlloc, fences);
    ZELTO_FREE(kMemTempJobAlloc, jobs);
}

namespace
{
    struct ListCollection
    {
        TransformAccessReadOnly* out;
        std::atomic<size_t> counter{0};
    };

    void CollectIntoList(void* userData, unsigned, const TransformAccessReadOnly* nodes, const uint64_t*, unsigned count)
    {
        ListCollection& collection = *static_cast<ListCollection*>(userData);
        // Each call reserves its own block of the output, so parallel ranges do not write the same
        // entry: counts 32 and 5 get 0 to 31 and 32 to 36.
        const size_t at = collection.counter.fetch_add(count, std::memory_order_relaxed);
        for (unsigned i = 0; i < count; ++i)
            collection.out[at + i] = nodes[i];
    }
}

size_t TransformChangeDispatch::GetAndClearChangedTransforms(TransformChangeSystemHandle handle, dynamic_array<TransformAccessReadOnly>& list)
{
    const uint64_t bit = SystemBit(handle);
    const uint64_t reserve = bit != 0 ? CalcReserveCount(bit) : 0;
    // The list gets its largest possible size up front, because the callbacks write through a raw
    // pointer and it cannot grow while they run.
    list.resize_uninitialized(size_t(reserve));
    if (reserve == 0)
        return 0;
    ListCollection collection;
    collection.out = list.data();
    GetAndClearChangedAsBatchedJobs_Internal(bit, CollectIntoList, &collection);
    const size_t count = collection.counter.load();
    list.resize_uninitialized(count);
    return count;
}

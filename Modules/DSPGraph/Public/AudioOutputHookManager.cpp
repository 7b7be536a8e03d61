/*
 * Runs the life of audio output jobs through three queues. Requests are copied to the heap and
 * queued; FlushAddRemoveQueue takes them off and fills or empties slots of the job table. An
 * emptied slot's contents move to the removed queue, where Update disposes of the job and frees
 * its data. Spent queue nodes go to the free node queue and are used again. WaitForFlush queues a
 * marker request and returns once it has been processed, so Update must follow it before the
 * removed jobs are really gone.
 */
#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"

#include "Modules/DSPGraph/Public/DSPGraphCommands.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/ModuleEventCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Jobs/JobReflectionData.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    constexpr size_t kJobGrowth = 4;
    RuntimeStatic<AudioOutputHookManager> s_DefaultOutput(kMemAudio, kDefaultMemoryAlignment, "Audio", "DefaultOutput");
}

AudioOutputHookManager& AudioOutputHookManager::GetDefault()
{
    return *s_DefaultOutput.EnsureInitialized();
}

void AudioOutputHookManager::ClearDefaultOutput()
{
    // Does not create the default output just to clear it.
    if (AudioOutputHookManager* manager = s_DefaultOutput.GetIfInitialized())
        manager->Clear();
}

AudioOutputHookManager::AudioOutputHookManager()
    : m_RequestQueue(CreateAtomicQueue(kMemAudio)), m_RemovedQueue(CreateAtomicQueue(kMemAudio)),
      m_FreeNodeQueue(CreateAtomicQueue(kMemAudio)), m_FlushSemaphore(Dodozar_SystemSemaphore_Create())
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    moduleevents::ExitPlayModeAfterOnEnableInEditMode().Register(&ClearDefaultOutputCallback);
    callbacks.beforeScriptDomainReload.Register(&ClearDefaultOutputCallback);
    callbacks.enteringPlayMode.Register(&ClearDefaultOutputCallback);
    moduleevents::ExitingPlayMode().Register(&ClearDefaultOutputCallback);
}

AudioOutputHookManager::~AudioOutputHookManager()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    moduleevents::ExitPlayModeAfterOnEnableInEditMode().Unregister(&ClearDefaultOutputCallback);
    callbacks.beforeScriptDomainReload.Unregister(&ClearDefaultOutputCallback);
    callbacks.enteringPlayMode.Unregister(&ClearDefaultOutputCallback);
    moduleevents::ExitingPlayMode().Unregister(&ClearDefaultOutputCallback);
    // Requests and removed jobs still queued go with their payloads.
    while (AtomicNode* node = m_RequestQueue->Dequeue())
    {
        if (void* payload = node->GetData(1))
            ZELTO_FREE(kMemAudio, payload);
        ZELTO_FREE(kMemAudio, node);
    }
    DestroyAtomicQueue(m_RequestQueue, kMemAudio);
    // Jobs still in the table are disposed of like removed ones. Update recycles its queue nodes
    // into the free node queue, so that queue has to be drained and destroyed after this step.
    for (size_t slot = 0; slot < m_Jobs.size(); ++slot)
        QueueRemoveJob(slot);
    Update();
    DestroyAtomicQueue(m_RemovedQueue, kMemAudio);
    while (AtomicNode* node = m_FreeNodeQueue->Dequeue())
        ZELTO_FREE(kMemAudio, node);
    DestroyAtomicQueue(m_FreeNodeQueue, kMemAudio);
    Dodozar_SystemSemaphore_Free(m_FlushSemaphore);
}

AtomicNode* AudioOutputHookManager::TakeFreeNode()
{
    AtomicNode* node = m_FreeNodeQueue->Dequeue();
    if (node == nullptr)
    {
        // The memory is raw and no constructor runs; Reset gives the node its starting state.
        node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemAudio, sizeof(AtomicNode), 16));
        node->Reset();
    }
    return node;
}

void AudioOutputHookManager::Request(intptr_t kind, void* payload)
{
    AtomicNode* node = TakeFreeNode();
    node->SetData(0, reinterpret_cast<void*>(kind));
    node->SetData(1, payload);
    m_RequestQueue->Enqueue(node);
}

void AudioOutputHookManager::RequestAddJob(const AudioHandle& handle, const JobReflectionData* reflection, void* jobData)
{
    // The arguments are copied to the heap because another thread may process the request after
    // the caller's handle has gone out of scope.
    AddRequest* request = static_cast<AddRequest*>(ZELTO_MALLOC(kMemAudio, sizeof(AddRequest)));
    *request = AddRequest{handle, reflection, jobData};
    Request(kRequestAdd, request);
}

void AudioOutputHookManager::RequestRemoveJob(const AudioHandle& handle)
{
    AudioHandle* request = static_cast<AudioHandle*>(ZELTO_MALLOC(kMemAudio, sizeof(AudioHandle)));
    *request = handle;
    Request(kRequestRemove, request);
}

void AudioOutputHookManager::FlushAddRemoveQueue()
{
    while (AtomicNode* node = m_RequestQueue->Dequeue())
    {
        const intptr_t kind = reinterpret_cast<intptr_t>(node->GetData(0));
        void* payload = node->GetData(1);
        switch (kind)
        {
            case kRequestAdd:
            {
                const AddRequest* r = static_cast<const AddRequest*>(payload);
                AddJobInternal(r->handle, r->reflection, r->jobData);
                break;
            }
            case kRequestRemove:
                RemoveJobInternal(*static_cast<const AudioHandle*>(payload));
                break;
            case kRequestFlush:
                // A flush takes out the jobs in the table when its turn comes: an add processed
                // before it is undone, one processed after it stays.
                for (size_t slot = 0; slot < m_Jobs.size(); ++slot)
                    QueueRemoveJob(slot);
                // Signalled only after the removals are queued, so the woken waiter's Update finds
                // them all.
                SignalFlush();
                break;
            default:
                ErrorStringMsg("Unknown job command %d", int(kind));
                break;
        }
        // This frees the request record, not the job data it points to, which stays with the job
        // until Update. A flush request has no payload.
        if (payload != nullptr)
            ZELTO_FREE(kMemAudio, payload);
        node->Reset();
        m_FreeNodeQueue->Enqueue(node);
    }
}

void AudioOutputHookManager::AddJobInternal(const AudioHandle& handle, const JobReflectionData* reflection, void* jobData)
{
    // A new handle names nothing yet: its version must still be current.
    if (handle.m_Node == nullptr || handle.m_Node->m_Version != handle.m_Version)
    {
        ErrorString("Invalid handle passed to AudioOutputHookManager::AddJobInternal");
        return;
    }
    size_t slot = m_Jobs.size();
    // Searches from the end, so the highest free slot wins. The first add finds an empty table,
    // grows it to 4 and takes slot 0; the next three take 3, 2 and 1, and a fifth grows the table
    // to 8 and takes slot 4.
    for (size_t i = m_Jobs.size(); i-- > 0;)
        if (m_Jobs[i].reflection == nullptr)
        {
            slot = i;
            break;
        }
    if (slot == m_Jobs.size())
        m_Jobs.resize_initialized(m_Jobs.size() + kJobGrowth, AudioOutputJob(), dynamic_array_detail::kGrowExact);
    AudioOutputJob& job = m_Jobs[slot];
    // From here the handle resolves, which a later remove request depends on.
    handle.m_Node->m_Index = int32_t(slot);
    job.reflection = reflection;
    job.jobData = jobData;
    job.handleNode = handle.m_Node;
    job.handleVersion = handle.m_Version;
    job.resourceContext.next = nullptr;
    ResourceContextScope scope(&job.resourceContext);
    JobDataBlock block{jobData, reflection};
    ExecuteJobWithSharedJobData(&block, 1, 0, m_InitializeContext, reinterpret_cast<void*>(intptr_t(4)), 0);
}

void AudioOutputHookManager::RemoveJobInternal(const AudioHandle& handle)
{
    const int32_t slot = handle.Resolve();
    // A handle to another kind of object can resolve to an index that also fits this table;
    // comparing the nodes rejects it. A second removal of the same job fails in Resolve, as the
    // first one raised the version.
    if (slot < 0 || size_t(slot) >= m_Jobs.size() || m_Jobs[size_t(slot)].handleNode != handle.m_Node)
    {
        ErrorString("Invalid handle passed to AudioOutputHookManager::RemoveJobInternal");
        return;
    }
    QueueRemoveJob(size_t(slot));
}

void AudioOutputHookManager::QueueRemoveJob(size_t slot)
{
    if (slot >= m_Jobs.size() || m_Jobs[slot].reflection == nullptr)
        return;
    AudioOutputJob& job = m_Jobs[slot];
    AtomicNode* node = TakeFreeNode();
    // The queue node carries all that disposal needs, including the head of the allocation list,
    // so the slot can take a new job before Update runs.
    node->SetData(0, const_cast<JobReflectionData*>(job.reflection));
    node->SetData(1, job.jobData);
    node->SetData(2, job.resourceContext.next);
    m_RemovedQueue->Enqueue(node);
    if (job.handleNode != nullptr && job.handleNode->m_Version == job.handleVersion && job.handleNode->m_Index == int32_t(slot))
    {
        // Stale from now on, whoever still holds it; the node goes back to
        // the pool whether a removal or a flush took the job out.
        job.handleNode->m_Index = -1;
        job.handleNode->m_Version += 1;
        // Freed only after the version has gone up; otherwise another thread could take the node
        // and make a handle that equals the stale ones.
        m_HandleFreeList.Free(job.handleNode);
    }
    job.reflection = nullptr;
    job.jobData = nullptr;
    job.resourceContext.next = nullptr;
    job.handleNode = nullptr;
    job.handleVersion = 0;
}

void AudioOutputHookManager::Update()
{
    while (AtomicNode* node = m_RemovedQueue->Dequeue())
    {
        const JobReflectionData* reflection = static_cast<const JobReflectionData*>(node->GetData(0));
        void* jobData = node->GetData(1);
        // A local list head takes over the allocations the job made while it sat in the table, so
        // disposal runs in the same context.
        ResourceContextNode context;
        context.next = static_cast<ResourceContextNode*>(node->GetData(2));
        {
            ResourceContextScope scope(&context);
            JobDataBlock block{jobData, reflection};
            ExecuteJobWithSharedJobData(&block, 1, 0, nullptr, reinterpret_cast<void*>(intptr_t(3)), 0);
        }
        // Counted after the disposal job, so what the job freed itself is not reported.
        if (const uint32_t leaked = CountAllocations(&context))
        {
            WarningStringMsg("%u leaked output job allocations", leaked);
            DeallocateAllResourceContextFromList(&context);
        }
        if (jobData != nullptr)
            ZELTO_FREE(kMemAudio, jobData);
        node->Reset();
        m_FreeNodeQueue->Enqueue(node);
    }
}

void AudioOutputHookManager::SignalFlush()
{
    const int32_t previous = m_FlushCount.fetch_add(1, std::memory_order_acq_rel);
    // A negative count means that a waiter has gone to sleep or is about to; otherwise the signal
    // stays banked in the count.
    if (previous < 0)
        Dodozar_SystemSemaphore_Release(m_FlushSemaphore, 1);
}

void AudioOutputHookManager::WaitForFlush()
{
    // Signals banked by earlier flushes must not satisfy this wait; a
    // waiter still sleeping from before is woken rather than lost.
    const int32_t previous = m_FlushCount.exchange(0, std::memory_order_acq_rel);
    if (previous < 0)
        Dodozar_SystemSemaphore_Release(m_FlushSemaphore, uint32_t(-previous));
    // Must follow the exchange above: a signal that arrived before it would be wiped out, and the
    // wait would miss it.
    Request(kRequestFlush, nullptr);
    if (m_ProcessInline)
    {
        FlushAddRemoveQueue();
        return;
    }
    // If the flush was signalled first, the count was 1 and there is no sleep. If not, it goes
    // from 0 to -1, and SignalFlush sees the -1 and releases the semaphore.
    if (m_FlushCount.fetch_sub(1, std::memory_order_acq_rel) <= 0)
        Dodozar_SystemSemaphore_Acquire(m_FlushSemaphore);
}

void AudioOutputHookManager::Clear()
{
    WaitForFlush();
    Update();
    // The second round catches jobs that were added after the first flush request was processed,
    // for example while Update was disposing.
    WaitForFlush();
    Update();
    // Graphs go last, after the disposal jobs above have run.
    DSPGraphFactory::Get().TeardownGraphs();
}

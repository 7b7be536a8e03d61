#pragma once
// Jobs attached to the audio output: a table of output jobs that callers
// add and remove through a lock-free request queue. A job is initialised
// when it is added (its entry 0 with operation 4 and the initialise
// context) and disposed on the next Update after its removal (entry 0 with
// operation 3); whatever it allocated in its resource context and did not
// free is counted, reported and freed then.
//
// Construction registers ClearDefaultOutput with four engine event arrays
// (leaving play mode in edit mode, before a script domain reload, entering
// play mode, play mode ended) and destruction removes it again, so the
// default output's jobs and every graph's contents go whenever scripts or
// play mode go.
//
// Threads: requests from any thread. By default a flush runs on the thread
// that asks for it (requests are processed inline); with inline processing
// off, another thread drains the request queue and WaitForFlush sleeps on
// the flush semaphore until that thread has processed the flush request.
// Update and Clear on the main thread.
#include "Modules/DSPGraph/Public/AudioHandle.h"
#include "Modules/DSPGraph/Public/ResourceContext.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

struct JobReflectionData;

struct AudioOutputJob
{
    const JobReflectionData* reflection = nullptr;  // null: a free slot
    void* jobData = nullptr;
    ResourceContextNode resourceContext;
    void* reserved = nullptr;
    AudioHandleNode* handleNode = &gNULLNode;
    int32_t handleVersion = -1;
};

class AudioOutputHookManager
{
public:
    AudioOutputHookManager();
    ~AudioOutputHookManager();
    AudioOutputHookManager(const AudioOutputHookManager&) = delete;
    AudioOutputHookManager& operator=(const AudioOutputHookManager&) = delete;

    // A handle for a job to add.
    AudioHandle CreateJobHandle() { return m_HandleFreeList.AllocateHandle(); }
    // Requests; jobData is audio-label memory the manager frees after disposal.
    void RequestAddJob(const AudioHandle& handle, const JobReflectionData* reflection, void* jobData);
    void RequestRemoveJob(const AudioHandle& handle);

    void FlushAddRemoveQueue();
    void AddJobInternal(const AudioHandle& handle, const JobReflectionData* reflection, void* jobData);
    void RemoveJobInternal(const AudioHandle& handle);
    void QueueRemoveJob(size_t slot);
    void Update();
    void WaitForFlush();
    void Clear();
    static void ClearDefaultOutput();
    static AudioOutputHookManager& GetDefault();

    const dynamic_array<AudioOutputJob>& GetJobs() const { return m_Jobs; }
    // On from construction. Off: the request queue is drained by another
    // thread (FlushAddRemoveQueue), which wakes WaitForFlush.
    void SetProcessInline(bool processInline) { m_ProcessInline = processInline; }
    bool GetProcessInline() const { return m_ProcessInline; }

private:
    enum RequestKind
    {
        kRequestAdd = 0,
        kRequestRemove = 1,
        kRequestFlush = 2,
    };
    struct AddRequest
    {
        AudioHandle handle;
        const JobReflectionData* reflection;
        void* jobData;
    };

    AtomicNode* TakeFreeNode();
    void Request(intptr_t kind, void* payload);
    void SignalFlush();
    static void ClearDefaultOutputCallback() { ClearDefaultOutput(); }

    dynamic_array<AudioOutputJob> m_Jobs{kMemAudio};
    AtomicQueue* m_RequestQueue;
    AtomicQueue* m_RemovedQueue;
    AtomicQueue* m_FreeNodeQueue;
    ConcurrentFreeList<AudioHandleNode> m_HandleFreeList{128, kMemAudio};
    uint8_t m_InitializeContext[24] = {};
    // The flush semaphore: banked signals when positive, minus the waiters
    // when negative; the system semaphore is reached only across zero.
    std::atomic<int32_t> m_FlushCount{0};
    Dodozar_SystemSemaphore_Handle m_FlushSemaphore;
    bool m_ProcessInline = true;
};

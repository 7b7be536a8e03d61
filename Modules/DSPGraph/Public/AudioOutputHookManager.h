#pragma once
// Jobs attached to the audio output: a table of output jobs that callers
// add and remove through a lock-free request queue. A job is initialised
// when it is added (its entry 0 with operation 4 and the initialise
// context) and disposed on the next Update after its removal (entry 0 with
// operation 3); whatever it allocated in its resource context and did not
// free is counted, reported and freed then.
//
// Threads: requests from any thread; flushes run on the thread that asks
// for them (requests are processed inline); Update and Clear on the main
// thread.
#include "Modules/DSPGraph/Public/AudioHandle.h"
#include "Modules/DSPGraph/Public/ResourceContext.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Utilities/dynamic_array.h"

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

    dynamic_array<AudioOutputJob> m_Jobs{kMemAudio};
    AtomicQueue* m_RequestQueue;
    AtomicQueue* m_RemovedQueue;
    AtomicQueue* m_FreeNodeQueue;
    ConcurrentFreeList<AudioHandleNode> m_HandleFreeList{128, kMemAudio};
    uint8_t m_InitializeContext[24] = {};
};

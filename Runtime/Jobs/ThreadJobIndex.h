#pragma once
// Active job indices: a small number (0-127) that a thread holds while it
// runs jobs, so that script jobs can find per-thread slots by index. Workers
// of a queue built with JobQueue::kFlagUseJobIndices hold one for their whole
// life; a thread running a script job outside a worker takes one for the
// job's duration. The indices come from one process-wide pool of 128, created
// and destroyed with the job pools (JobQueue::CreatePools / CleanupPools).
//
// The value a thread holds is index | flags | kHasIndex, where flags are the
// caller's marks in bits 29-30 (how a script job runs). Every function here
// works on the calling thread's own value and may be called from any thread.

namespace ThreadJobIndex
{
    constexpr int kPoolSize = 128;
    constexpr int kIndexMask = 0x7F;          // the index part of a value
    constexpr int kHasIndex = 0x10000000;     // set while the thread holds an index
    constexpr int kCallerFlagsMask = 0x70000000;  // kHasIndex and the caller's marks

    // Creates the pool (index 0 handed out first); a second call does nothing.
    void CreatePool();
    // Frees the pool. Indices still held are simply forgotten.
    void DestroyPool();

    // Takes an index for the calling thread, stores and returns its value.
    // Without a pool it returns 0; with the pool empty it logs an error and
    // returns 0 (the 112-worker cap keeps the job system's workers inside it).
    int AllocActiveJobIndex(int flags);
    // Gives back the index the calling thread holds, if any, and stores 0.
    void FreeActiveJobIndex();
    int GetActiveJobIndex();
    // Replaces the calling thread's value without taking or freeing an index.
    void SetActiveJobIndexValue(int value);
}

#pragma once
// How to run a job type's entries: the description a job's data block is
// paired with. Jobs are compared by their reflection data's identity. This
// build runs only compiled entries (native functions); a job type without
// a compiled entry for an index does nothing for it.
//
// Threads: any; an entry runs on the calling thread.
#include <cstdint>

struct JobReflectionData;

// One job data block and the description of its type.
struct JobDataBlock
{
    void* jobData;
    const JobReflectionData* reflection;
};

struct JobReflectionData
{
    // blocks[0, blockCount), the two pointers of the call, a reserved null and -1.
    typedef void (*CompiledEntry)(JobDataBlock* blocks, int blockCount, void* pointer0, void* pointer1, void* reserved,
                                  int index);
    static constexpr int kMaxEntries = 4;
    CompiledEntry compiledEntries[kMaxEntries] = {};
};

// Runs entry `entry` of the first block's job type with blockCount blocks
// (1 to 3); flags are passed to no one here (no thread override flags).
void ExecuteJobWithSharedJobData(JobDataBlock* blocks, int blockCount, int entry, void* pointer0, void* pointer1, int flags);

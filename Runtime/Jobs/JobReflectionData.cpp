#include "Runtime/Jobs/JobReflectionData.h"

void ExecuteJobWithSharedJobData(JobDataBlock* blocks, int blockCount, int entry, void* pointer0, void* pointer1, int)
{
    if (blocks == nullptr || blockCount < 1 || blockCount > 3 || blocks[0].reflection == nullptr || entry < 0 ||
        entry >= JobReflectionData::kMaxEntries)
        return;
    if (JobReflectionData::CompiledEntry run = blocks[0].reflection->compiledEntries[entry])
        run(blocks, blockCount, pointer0, pointer1, nullptr, -1);
}

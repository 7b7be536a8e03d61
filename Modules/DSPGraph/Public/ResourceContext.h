#pragma once
// Memory a node job or an output job allocates is chained to the job's
// resource context, so that what the job did not free when it was disposed
// can be counted and freed. Each thread has one current context
// (ResourceContextScope makes one current for a scope); allocations made
// through AllocateInResourceContext go to the calling thread's current one.
//
// Threads: a context is used by one thread at a time; the current context
// is per thread.
#include <cstddef>
#include <cstdint>

struct ResourceContextNode
{
    ResourceContextNode* next = nullptr;
};

class ResourceContextScope
{
public:
    explicit ResourceContextScope(ResourceContextNode* node);
    ~ResourceContextScope();
    ResourceContextScope(const ResourceContextScope&) = delete;
    ResourceContextScope& operator=(const ResourceContextScope&) = delete;

private:
    ResourceContextNode* m_Previous;
};

ResourceContextNode* GetCurrentResourceContext();
// Audio-label memory chained to the current context (plain audio memory
// when there is none); free it with FreeInResourceContext.
void* AllocateInResourceContext(size_t size);
void FreeInResourceContext(void* memory);
uint32_t CountAllocations(const ResourceContextNode* list);
void DeallocateAllResourceContextFromList(ResourceContextNode* list);
inline uint32_t GetThreadOverrideFlags() { return 0; }

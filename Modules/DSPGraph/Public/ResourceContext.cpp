#include "Modules/DSPGraph/Public/ResourceContext.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

namespace
{
    ThreadSpecificValue<ResourceContextNode*> currentHead;

    // Each allocation is a header chained behind the head, then the memory;
    // the header knows its list so a free can unlink it.
    struct alignas(16) AllocationHeader
    {
        ResourceContextNode link;
        ResourceContextNode* list;
    };
}

ResourceContextScope::ResourceContextScope(ResourceContextNode* node) : m_Previous(currentHead)
{
    currentHead = node;
}

ResourceContextScope::~ResourceContextScope()
{
    currentHead = m_Previous;
}

ResourceContextNode* GetCurrentResourceContext()
{
    return currentHead;
}

void* AllocateInResourceContext(size_t size)
{
    AllocationHeader* header = static_cast<AllocationHeader*>(ZELTO_MALLOC_ALIGNED(kMemAudio, sizeof(AllocationHeader) + size, 16));
    header->list = currentHead;
    header->link.next = nullptr;
    if (header->list != nullptr)
    {
        header->link.next = header->list->next;
        header->list->next = &header->link;
    }
    return header + 1;
}

void FreeInResourceContext(void* memory)
{
    if (memory == nullptr)
        return;
    AllocationHeader* header = static_cast<AllocationHeader*>(memory) - 1;
    // The chain may have moved to another head since (a removed job's
    // allocations are handed to a fresh context for its disposal): look in
    // the current context first, then in the one it was made in.
    ResourceContextNode* lists[2] = {currentHead, header->list};
    bool unlinked = false;
    for (ResourceContextNode* list : lists)
        for (ResourceContextNode* at = list; at != nullptr && at->next != nullptr && !unlinked; at = at->next)
            if (at->next == &header->link)
            {
                at->next = header->link.next;
                unlinked = true;
            }
    ZELTO_FREE(kMemAudio, header);
}

uint32_t CountAllocations(const ResourceContextNode* list)
{
    uint32_t count = 0;
    for (const ResourceContextNode* at = list != nullptr ? list->next : nullptr; at != nullptr; at = at->next)
        ++count;
    return count;
}

void DeallocateAllResourceContextFromList(ResourceContextNode* list)
{
    if (list == nullptr)
        return;
    while (ResourceContextNode* first = list->next)
    {
        list->next = first->next;
        ZELTO_FREE(kMemAudio, reinterpret_cast<AllocationHeader*>(first));
    }
}

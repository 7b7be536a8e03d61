/*
 * Hands out small job indices from a lock-free stack of nodes and remembers each thread's current
 * one in a thread-specific value. A node carries no number: its distance from the start of the
 * node block is the index, so popping a node yields an index and pushing the same node gives it
 * back. CreatePool has to run before indices can be taken.
 */
#include "Runtime/Jobs/ThreadJobIndex.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

namespace
{
    const MemLabelId kJobIndexLabel = kMemThread;

    // One block of nodes, so that a node's index is its position in it.
    AtomicNode* g_JobIndexNodes = nullptr;
    AtomicStack* g_ManagedJobIndexPool = nullptr;
    ThreadSpecificValue<int> g_ActiveJobIndex;
}

void ThreadJobIndex::CreatePool()
{
    if (g_ManagedJobIndexPool != nullptr)
        return;
    g_JobIndexNodes = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kJobIndexLabel, sizeof(AtomicNode) * kPoolSize, 16));
    g_ManagedJobIndexPool = ZELTO_NEW_ALIGNED(AtomicStack, kJobIndexLabel, 16)();
    // Pushed in reverse so that index 0 is handed out first.
    for (int i = kPoolSize - 1; i >= 0; --i)
    {
        // The block is raw memory on which no constructor has run, so each node is reset before it
        // is linked in.
        g_JobIndexNodes[i].Reset();
        g_ManagedJobIndexPool->Push(&g_JobIndexNodes[i]);
    }
}

void ThreadJobIndex::DestroyPool()
{
    // The stack goes first, since it links nodes that live in the block freed next.
    ZELTO_DELETE(g_ManagedJobIndexPool, kJobIndexLabel);
    ZELTO_FREE(kJobIndexLabel, g_JobIndexNodes);
    g_JobIndexNodes = nullptr;
}

// The thread should hold no index when it calls this: the stored value is overwritten, and an
// index held before would not return to the pool.
int ThreadJobIndex::AllocActiveJobIndex(int flags)
{
    if (g_ManagedJobIndexPool == nullptr)
        return 0;
    AtomicNode* node = g_ManagedJobIndexPool->Pop();
    if (node == nullptr)
    {
        ErrorString("No active job index left");
        return 0;
    }
    const int index = int(node - g_JobIndexNodes);
    // kHasIndex tells a held index 0 apart from holding nothing. Index 3 with flags 0x20000000
    // gives 0x30000003.
    const int value = index | flags | kHasIndex;
    g_ActiveJobIndex = value;
    return value;
}

void ThreadJobIndex::FreeActiveJobIndex()
{
    const int value = g_ActiveJobIndex;
    if ((value & kHasIndex) == 0 || g_ManagedJobIndexPool == nullptr)
        return;
    // The mask strips the flags, so 0x30000003 returns node 3.
    g_ManagedJobIndexPool->Push(&g_JobIndexNodes[value & kIndexMask]);
    g_ActiveJobIndex = 0;
}

int ThreadJobIndex::GetActiveJobIndex() { return g_ActiveJobIndex; }
void ThreadJobIndex::SetActiveJobIndexValue(int value) { g_ActiveJobIndex = value; }

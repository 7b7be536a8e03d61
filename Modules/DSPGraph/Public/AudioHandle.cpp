/*
 * Keeps the pool of handle nodes: the constructor fills an atomic stack, Allocate pops from it or
 * builds a new node when it is empty, and CleanUp empties it. A node returned through Free keeps
 * its version, so its next handle differs from stale copies.
 */
#include "Modules/DSPGraph/Public/AudioHandle.h"

#include <new>

AudioHandleNode gNULLNode;

ConcurrentFreeList<AudioHandleNode>::ConcurrentFreeList(int count, MemLabelId label) : m_Stack(CreateAtomicStack()), m_Label(label)
{
    for (int i = 0; i < count; ++i)
    {
        void* memory = ZELTO_MALLOC_ALIGNED(m_Label, sizeof(AudioHandleNode), 16);
        AudioHandleNode* node = new (memory) AudioHandleNode();
        node->Reset();
        m_Stack->Push(node);
    }
}

AudioHandleNode* ConcurrentFreeList<AudioHandleNode>::Allocate()
{
    if (AtomicNode* node = m_Stack->Pop())
        return static_cast<AudioHandleNode*>(node);
    void* memory = ZELTO_MALLOC_ALIGNED(m_Label, sizeof(AudioHandleNode), 16);
    AudioHandleNode* node = new (memory) AudioHandleNode();
    node->Reset();
    return node;
}

void ConcurrentFreeList<AudioHandleNode>::CleanUp()
{
    // The destructor also calls CleanUp, so a call after an explicit one must find nothing to do.
    if (m_Stack == nullptr)
        return;
    while (AtomicNode* node = m_Stack->Pop())
        ZELTO_FREE(m_Label, node);
    DestroyAtomicStack(m_Stack);
    m_Stack = nullptr;
}

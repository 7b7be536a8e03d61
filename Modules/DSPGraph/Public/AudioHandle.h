#pragma once
// Versioned handles for the DSP graph module's objects (graphs, nodes,
// connections, command blocks, update requests, output jobs). A handle is a
// pointer to a pooled AudioHandleNode and the version it was made with; the
// node holds the object's slot index and a version that rises by one each
// time the object it names is destroyed, so a stale handle never resolves.
// Nodes come from a ConcurrentFreeList and are never freed while the list
// lives: a stale handle's node is always readable memory.
//
// Threads: a handle resolves on the thread that owns the object's array;
// the free list is lock-free and serves any thread.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/AtomicStack.h"

#include <cstdint>

struct AudioHandleNode : AtomicNode
{
    int32_t m_Index = -1;   // slot of the named object; -1 while it names nothing
    int32_t m_Version = 0;  // raised by one at each destruction
    int32_t m_Unused = 0;
};

// The shared sentinel free slots of the node and connection arrays hold.
extern AudioHandleNode gNULLNode;

struct AudioHandle
{
    AudioHandleNode* m_Node = nullptr;
    int32_t m_Version = 0;

    bool IsValid() const { return m_Node != nullptr && m_Node->m_Version == m_Version && m_Node->m_Index != -1; }
    // The slot, or -1 for a handle that does not resolve.
    int32_t Resolve() const { return IsValid() ? m_Node->m_Index : -1; }
    // The object is gone: the handle and every copy stop resolving.
    void Invalidate() const
    {
        m_Node->m_Index = -1;
        m_Node->m_Version += 1;
    }
};

typedef AudioHandle DSPNodeHandle;
typedef AudioHandle DSPConnectionHandle;
typedef AudioHandle DSPCommandBlockHandle;
typedef AudioHandle DSPNodeUpdateRequestHandle;

template<class T>
class ConcurrentFreeList;

// The pool every handle of the module comes from: an AtomicStack of nodes.
template<>
class ConcurrentFreeList<AudioHandleNode>
{
public:
    ConcurrentFreeList(int count, MemLabelId label);
    ~ConcurrentFreeList() { CleanUp(); }
    ConcurrentFreeList(const ConcurrentFreeList&) = delete;
    ConcurrentFreeList& operator=(const ConcurrentFreeList&) = delete;

    // A node from the stack, or a fresh one (index -1, version 0).
    AudioHandleNode* Allocate();
    void Free(AudioHandleNode* node) { m_Stack->Push(node); }
    // A handle to a new node: version is the node's current one.
    AudioHandle AllocateHandle()
    {
        AudioHandleNode* node = Allocate();
        return AudioHandle{node, node->m_Version};
    }
    // Pops and frees every node; destroys the stack.
    void CleanUp();

private:
    AtomicStack* m_Stack;
    MemLabelId m_Label;
};

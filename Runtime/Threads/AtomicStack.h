#pragma once
// Lock-free last-in-first-out stack of AtomicNodes: any number of pushers and
// poppers. Never allocates, locks or calls the system.
#include "Runtime/Threads/AtomicNode.h"

// 16-byte aligned for the pair swap; CreateAtomicStack gives it a cache line
// of its own.
class alignas(16) AtomicStack
{
public:
    AtomicStack() { m_Top.pointer = 0; m_Top.tag = 0; }
    AtomicStack(const AtomicStack&) = delete;
    AtomicStack& operator=(const AtomicStack&) = delete;

    bool IsEmpty() const { return atomic_detail::LoadPointer(&m_Top, __ATOMIC_RELAXED) == 0; }

    void Push(AtomicNode* node) { PushAll(node, node); }

    // Pushes a chain already linked from first to last in one step; first
    // becomes the top.
    void PushAll(AtomicNode* first, AtomicNode* last)
    {
        using namespace atomic_detail;
        Word128 seen = LoadGuess(&m_Top);
        for (;;)
        {
            last->Link(reinterpret_cast<AtomicNode*>(PointerOf(seen)));
            const Word128 found = CompareExchange(&m_Top, seen, Pack(reinterpret_cast<uint64_t>(first), TagOf(seen) + 1));
            if (found == seen)
                return;
            seen = found;
        }
    }

    AtomicNode* Pop()
    {
        using namespace atomic_detail;
        Word128 seen = LoadGuess(&m_Top);
        for (;;)
        {
            AtomicNode* top = reinterpret_cast<AtomicNode*>(PointerOf(seen));
            if (top == nullptr)
                return nullptr;
            // May read a node another thread already took; the counter makes
            // the swap below fail in that case.
            AtomicNode* next = top->Next();
            const Word128 found = CompareExchange(&m_Top, seen, Pack(reinterpret_cast<uint64_t>(next), TagOf(seen) + 1));
            if (found == seen)
                return top;
            seen = found;
        }
    }

    // Takes the whole chain (top first), leaving the stack empty.
    AtomicNode* PopAll()
    {
        using namespace atomic_detail;
        Word128 seen = LoadGuess(&m_Top);
        for (;;)
        {
            if (PointerOf(seen) == 0)
                return nullptr;
            const Word128 found = CompareExchange(&m_Top, seen, Pack(0, TagOf(seen) + 1));
            if (found == seen)
                return reinterpret_cast<AtomicNode*>(PointerOf(seen));
            seen = found;
        }
    }

private:
    // The top node and a modification counter, swapped as one.
    atomic_detail::PointerPair m_Top;
};

// Stacks live on their own cache line, under the "Thread" label.
AtomicStack* CreateAtomicStack();
void DestroyAtomicStack(AtomicStack* stack);

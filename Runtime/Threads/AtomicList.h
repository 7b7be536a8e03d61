#pragma once
// A lock-free list head paired with a 64-bit tag, changed only as a pair: the
// tag is a version number that lets a producer add to the list only while the
// version it saw is still current.
#include "Runtime/Threads/AtomicNode.h"

class alignas(16) AtomicList
{
public:
    AtomicList() { Init(); }
    AtomicList(const AtomicList&) = delete;
    AtomicList& operator=(const AtomicList&) = delete;

    void Init()
    {
        __atomic_store_n(&m_Pair.pointer, 0, __ATOMIC_RELAXED);
        __atomic_store_n(&m_Pair.tag, 0, __ATOMIC_RELAXED);
    }

    int64_t Tag() const { return static_cast<int64_t>(atomic_detail::LoadTag(&m_Pair, __ATOMIC_RELAXED)); }
    // The tag with acquire order: for a reader that goes on to use what the
    // writer of that tag published (a waiter seeing a group finish).
    int64_t AcquireTag() const { return static_cast<int64_t>(atomic_detail::LoadTag(&m_Pair, __ATOMIC_ACQUIRE)); }
    // The tag read by a 16-byte compare-and-swap of the whole pair. The pair
    // is only ever written whole (16-byte operations), and a plain load of its
    // tag half is not ordered after such a write: the language's memory
    // model does not order mixed-size accesses, and race detectors track the
    // two as different objects. A reader that has seen a tag change through
    // AcquireTag and goes on to use what its writer published calls this
    // once: the exchange reads the newest pair and so synchronises with the
    // write that set the tag seen (and any later one). A locked instruction:
    // not for spin loops.
    int64_t SynchronizedTag() { return static_cast<int64_t>(atomic_detail::TagOf(atomic_detail::Load(&m_Pair))); }
    AtomicNode* Peek() const { return reinterpret_cast<AtomicNode*>(atomic_detail::LoadPointer(&m_Pair, __ATOMIC_RELAXED)); }

    // The head and its tag, read together.
    AtomicNode* Load(int64_t& tag)
    {
        const atomic_detail::Word128 pair = atomic_detail::Load(&m_Pair);
        tag = static_cast<int64_t>(atomic_detail::TagOf(pair));
        return reinterpret_cast<AtomicNode*>(atomic_detail::PointerOf(pair));
    }

    // Prepends first..last if and only if the tag still equals `tag`. On
    // false the chain is not in the list and still belongs to the caller.
    bool Add(AtomicNode* first, AtomicNode* last, int64_t tag)
    {
        using namespace atomic_detail;
        Word128 seen = LoadGuess(&m_Pair);
        for (;;)
        {
            if (static_cast<int64_t>(TagOf(seen)) != tag)
                return false;
            last->Link(reinterpret_cast<AtomicNode*>(PointerOf(seen)));
            const Word128 found = CompareExchange(&m_Pair, seen, Pack(reinterpret_cast<uint64_t>(first), static_cast<uint64_t>(tag)));
            if (found == seen)
                return true;
            seen = found;
        }
    }

    // Empties the list under `tag` and returns the old head.
    AtomicNode* Touch(int64_t tag)
    {
        const atomic_detail::Word128 old = atomic_detail::Exchange(&m_Pair, atomic_detail::Pack(0, static_cast<uint64_t>(tag)));
        return reinterpret_cast<AtomicNode*>(atomic_detail::PointerOf(old));
    }

    void Reset(AtomicNode* node, int64_t tag)
    {
        atomic_detail::Exchange(&m_Pair, atomic_detail::Pack(reinterpret_cast<uint64_t>(node), static_cast<uint64_t>(tag)));
    }

    // (node, tag) becomes (null, tag + 1) and node is returned; any other
    // pair is left alone and null is returned.
    AtomicNode* Clear(AtomicNode* node, int64_t tag)
    {
        using namespace atomic_detail;
        const Word128 expected = Pack(reinterpret_cast<uint64_t>(node), static_cast<uint64_t>(tag));
        const Word128 found = CompareExchange(&m_Pair, expected, Pack(0, static_cast<uint64_t>(tag) + 1));
        return found == expected ? node : nullptr;
    }

private:
    atomic_detail::PointerPair m_Pair;
};

#pragma once
// The node the lock-free containers link, and the 128-bit compare-and-swap
// they are built on.
//
// ABA safety comes from changing a pointer together with a counter or tag in
// one 16-byte compare-and-swap: a word that was popped and pushed back in
// between no longer compares equal, so a stale `next` is never installed.
#include <atomic>
#include <cstdint>

static_assert(sizeof(void*) == 8, "the containers pair a 64-bit pointer with a 64-bit counter");
// Without -mcx16 the compiler would route 16-byte compare-and-swap through a
// library that may take a lock; the containers must never block.
#if !defined(__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16)
#error "build with -mcx16: 16-byte compare-and-swap must be a single instruction"
#endif
static_assert(std::atomic<void*>::is_always_lock_free, "pointer-sized atomics must be lock-free");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "64-bit atomics must be lock-free");

namespace atomic_detail
{
    typedef unsigned __int128 __attribute__((may_alias)) Word128;

    // A pointer and a 64-bit counter or tag, changed only as a pair.
    struct alignas(16) PointerPair
    {
        uint64_t pointer;
        uint64_t tag;
    };

    inline Word128 Pack(uint64_t pointer, uint64_t tag) { return (static_cast<Word128>(tag) << 64) | pointer; }
    inline uint64_t PointerOf(Word128 value) { return static_cast<uint64_t>(value); }
    inline uint64_t TagOf(Word128 value) { return static_cast<uint64_t>(value >> 64); }

    // One 16-byte compare-and-swap (lock cmpxchg16b on x86-64): returns the
    // value found; a full barrier either way.
    inline Word128 CompareExchange(PointerPair* pair, Word128 expected, Word128 desired)
    {
        return __sync_val_compare_and_swap(reinterpret_cast<Word128*>(pair), expected, desired);
    }

    // A consistent 16-byte read. There is no plain 16-byte atomic load on
    // this target, so compare with a value and write back what is there.
    inline Word128 Load(PointerPair* pair)
    {
        return CompareExchange(pair, 0, 0);
    }

    // Halves read on their own: enough for a first guess that a later
    // compare-and-swap validates, or for a single field.
    inline uint64_t LoadPointer(const PointerPair* pair, int order = __ATOMIC_ACQUIRE) { return __atomic_load_n(&pair->pointer, order); }
    inline uint64_t LoadTag(const PointerPair* pair, int order = __ATOMIC_ACQUIRE) { return __atomic_load_n(&pair->tag, order); }
    inline Word128 LoadGuess(const PointerPair* pair) { return Pack(LoadPointer(pair), LoadTag(pair)); }

    inline Word128 Exchange(PointerPair* pair, Word128 desired)
    {
        Word128 seen = LoadGuess(pair);
        for (;;)
        {
            const Word128 found = CompareExchange(pair, seen, desired);
            if (found == seen)
                return found;
            seen = found;
        }
    }
}

// An intrusive node: a link and three payload words that the containers copy
// but never interpret. The caller owns the nodes; they must stay valid while
// any container operation may still read them (pool them, don't free them
// while other threads use the container).
//
// A concurrent Pop or Dequeue may read a node's link and payload after
// another thread took it, then discard what it read when its
// compare-and-swap fails (the version tag guarantees that). The owner of a
// node it just took may meanwhile be rewriting those same words. Such a read
// is only well defined if every access to the words is atomic, so the fields
// are private and reached only through the accessors below; all of them are
// single plain moves on this target, so nothing is paid for it.
struct AtomicNode
{
    AtomicNode* Next() const { return __atomic_load_n(&_next, __ATOMIC_ACQUIRE); }
    // Stores a new link; no ordering of its own (the container operation that
    // publishes the node orders it).
    void SetNext(AtomicNode* next) { __atomic_store_n(&_next, next, __ATOMIC_RELAXED); }
    // Stores a new link with release order, so that a reader that acquires
    // the link also sees the node's payload (the queue's publishing store).
    void PublishNext(AtomicNode* next) { __atomic_store_n(&_next, next, __ATOMIC_RELEASE); }
    // Stores a new link and returns the old one; not an atomic exchange.
    AtomicNode* Link(AtomicNode* next)
    {
        AtomicNode* old = __atomic_load_n(&_next, __ATOMIC_RELAXED);
        SetNext(next);
        return old;
    }

    void* GetData(int index) const { return __atomic_load_n(&data[index], __ATOMIC_RELAXED); }
    void SetData(int index, void* value) { __atomic_store_n(&data[index], value, __ATOMIC_RELAXED); }

    // A fresh node: no link, empty payload (for memory that was never a node).
    void Reset()
    {
        SetNext(nullptr);
        for (int i = 0; i < 3; ++i)
            SetData(i, nullptr);
    }

private:
    AtomicNode* _next;
    void* data[3];
};

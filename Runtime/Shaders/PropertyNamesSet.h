#pragma once
// The set of property names one pass reads (its render state's value names
// and every GPU program parameter), so a material re-hashes a pass only when
// a property it changed can affect it.
//
// Layout: a reader-writer spin lock on a cache line of its own, then a
// sorted vector of name indices (ascending as signed integers, no
// duplicates); a membership test is a binary search without allocation.
// Threads: filled on the main thread when the pass is built and on any
// thread that compiles one of its programs later, queried on the main
// thread: every insert takes the write lock, every query the read lock.
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class PropertyNamesSet
{
public:
    PropertyNamesSet() = default;
    PropertyNamesSet(const PropertyNamesSet&) = delete;
    PropertyNamesSet& operator=(const PropertyNamesSet&) = delete;

    // Adds `name`; returns its position in the sorted vector and whether it
    // was added (false: it was present).
    std::pair<size_t, bool> insert(int32_t name);
    // Adds every name of `other`, which is read without its lock: the caller
    // guarantees nobody modifies it meanwhile. Inserting a set into itself
    // changes nothing.
    void insert(const PropertyNamesSet& other);

    bool contains(int32_t name) const;
    size_t size() const;
    // A copy of the names, ascending.
    dynamic_array<int32_t> GetNames() const;

private:
    std::pair<size_t, bool> InsertUnlocked(int32_t name);

    alignas(64) mutable ReadWriteSpinLock m_Lock;
    [[maybe_unused]] char m_LockLinePadding[64 - sizeof(ReadWriteSpinLock)] = {};
    dynamic_array<int32_t> m_Names{ kMemShader };
};

/*
 * Keeps property names in a sorted array without duplicates; the public methods take the lock and
 * the inserting ones share one unlocked helper.
 */
#include "Runtime/Shaders/PropertyNamesSet.h"

#include "Runtime/Threads/ReadWriteLock.h"

#include <algorithm>

// The caller must hold the write lock. With names 2, 5, 9, inserting 5 gives (1, false) and
// inserting 7 gives (2, true).
std::pair<size_t, bool> PropertyNamesSet::InsertUnlocked(int32_t name)
{
    int32_t* found = std::lower_bound(m_Names.begin(), m_Names.end(), name);
    // Taken before the insertion, which may reallocate the array and invalidate the pointer.
    const size_t position = size_t(found - m_Names.begin());
    if (found != m_Names.end() && *found == name)
        return { position, false };
    m_Names.insert(found, name);
    return { position, true };
}

std::pair<size_t, bool> PropertyNamesSet::insert(int32_t name)
{
    AutoWriteLockT<ReadWriteSpinLock> lock(m_Lock);
    return InsertUnlocked(name);
}

void PropertyNamesSet::insert(const PropertyNamesSet& other)
{
    if (&other == this)
        return;
    AutoWriteLockT<ReadWriteSpinLock> lock(m_Lock);
    // Room for the case without shared names, so the loop doesn't reallocate under the lock.
    m_Names.reserve(m_Names.size() + other.m_Names.size());
    for (int32_t name : other.m_Names)
        InsertUnlocked(name);
}

bool PropertyNamesSet::contains(int32_t name) const
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    return std::binary_search(m_Names.begin(), m_Names.end(), name);
}

size_t PropertyNamesSet::size() const
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    return m_Names.size();
}

dynamic_array<int32_t> PropertyNamesSet::GetNames() const
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    dynamic_array<int32_t> copy(kMemShader);
    copy.assign(m_Names.begin(), m_Names.end());
    return copy;
}

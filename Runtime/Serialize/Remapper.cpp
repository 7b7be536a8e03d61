/*
 * Maps a stream index and local identifier to an instance ID and back, handing out new IDs in
 * steps of 2 from one counter that never goes down. Two stores answer lookups: a pair of hash maps
 * that mirror each other, and at most one preallocated range whose IDs are computed from a sorted
 * identifier array and never enter the maps. Both directions ask the range first. Once the range
 * is cleared, its IDs no longer resolve, though they are not handed out again.
 */
#include "Runtime/Serialize/Remapper.h"

#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

const char* const Remapper::kHighestInstanceIDOverflowErrorMessage =
    "The highest instance ID in the Remapper has overflown. The application will now exit.";

Remapper::Remapper(MemLabelId label)
    : m_SerializedObjectIdentifierToInstanceID(label)
    , m_InstanceIDToSerializedObjectIdentifier(label)
    , m_PreallocatedIdentifiers(label)
{
}

void Remapper::IncreaseHighestInstanceIDAndCrashInCaseOfOverflow(int64_t n)
{
    // The room left is computed in 64 bits so the test itself cannot overflow. With the counter at
    // 2147483646 the room is 1, so a request for 2 aborts.
    if (n >= 0 && int64_t(INT32_MAX) - m_HighestInstanceID >= n)
    {
        m_HighestInstanceID = int32_t(m_HighestInstanceID + n);
        return;
    }
    // Handing out an ID twice would alias two objects; nothing can go on.
    ErrorString(kHighestInstanceIDOverflowErrorMessage);
    std::abort();
}

// Returns 0 when the identifier is not in the range. Callers first check that the stream matches,
// which also ensures the array is not empty.
int32_t Remapper::FindPreallocated(int64_t localIdentifier) const
{
    const int64_t* begin = m_PreallocatedIdentifiers.begin();
    const int64_t* end = m_PreallocatedIdentifiers.end();
    if (m_PreallocatedIdentifiersAreDense)
    {
        // Consecutive identifiers (the usual 1 ... n): the index is the
        // offset from the first, compared without overflow.
        if (localIdentifier < *begin || uint64_t(localIdentifier) - uint64_t(*begin) >= uint64_t(end - begin))
            return 0;
        return int32_t(m_PreallocatedFirst + 2 * int64_t(uint64_t(localIdentifier) - uint64_t(*begin)));
    }
    // With gaps, the position in the sorted array gives the ID: for identifiers 3, 8, 20 and a
    // first ID of 102, identifier 20 is at index 2 and gets 106.
    const int64_t* at = std::lower_bound(begin, end, localIdentifier);
    if (at == end || *at != localIdentifier)
        return 0;
    return int32_t(m_PreallocatedFirst + 2 * int64_t(at - begin));
}

int32_t Remapper::GetOrGenerateInstanceID(const SerializedObjectIdentifier& identifier)
{
    if (identifier.serializedFileIndex < 0)
        return 0;

    // The range wins over the maps, so an object that already has a mapped ID resolves to its
    // range ID until the range is cleared.
    if (identifier.serializedFileIndex == m_PreallocatedStream)
        if (int32_t preallocated = FindPreallocated(identifier.localIdentifierInFile))
            return preallocated;

    auto found = m_SerializedObjectIdentifierToInstanceID.find(identifier);
    if (found != m_SerializedObjectIdentifierToInstanceID.end())
        return found->second;

    // Both maps must gain the entry together, as Remove and the reverse lookup rely on their
    // agreement.
    IncreaseHighestInstanceIDAndCrashInCaseOfOverflow(2);
    m_SerializedObjectIdentifierToInstanceID.insert(identifier, m_HighestInstanceID);
    m_InstanceIDToSerializedObjectIdentifier.insert(m_HighestInstanceID, identifier);
    return m_HighestInstanceID;
}

// Gives the same IDs as calling GetOrGenerateInstanceID for each identifier in turn; a duplicate
// in the list gets the ID of its first occurrence.
void Remapper::GetOrGenerateInstanceIDs(int32_t stream, const int64_t* localIdentifiers, size_t count, int32_t* instanceIDs)
{
    if (count == 0)
        return;
    if (stream < 0)
    {
        std::fill(instanceIDs, instanceIDs + count, 0);
        return;
    }
    // At most `count` new entries: room for all of them up front, instead of
    // the maps growing (and rehashing every entry) several times over.
    const bool inRange = stream == m_PreallocatedStream;
    if (!inRange)
    {
        const size_t wanted = m_InstanceIDToSerializedObjectIdentifier.size() + count;
        if (wanted <= UINT32_MAX)
        {
            m_SerializedObjectIdentifierToInstanceID.reserve(uint32_t(wanted));
            m_InstanceIDToSerializedObjectIdentifier.reserve(uint32_t(wanted));
        }
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (inRange)
            if (int32_t preallocated = FindPreallocated(localIdentifiers[i]))
            {
                instanceIDs[i] = preallocated;
                continue;
            }
        const SerializedObjectIdentifier identifier(stream, localIdentifiers[i]);
        // Inserting a placeholder 0 finds or creates the entry with one lookup. The real ID is
        // filled in below, before anything else touches this map, so the iterator is still valid.
        auto inserted = m_SerializedObjectIdentifierToInstanceID.insert(identifier, 0);
        if (!inserted.second)
        {
            instanceIDs[i] = inserted.first->second;
            continue;
        }
        IncreaseHighestInstanceIDAndCrashInCaseOfOverflow(2);
        inserted.first->second = m_HighestInstanceID;
        m_InstanceIDToSerializedObjectIdentifier.insert(m_HighestInstanceID, identifier);
        instanceIDs[i] = m_HighestInstanceID;
    }
}

bool Remapper::InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& identifier) const
{
    if (m_PreallocatedStream != -1 && instanceID >= m_PreallocatedFirst && instanceID <= m_PreallocatedLast)
    {
        const int64_t offset = int64_t(instanceID) - m_PreallocatedFirst;
        // Range IDs lie 2 apart, so an odd offset belongs to no identifier and falls through to
        // the map. With a first ID of 102, ID 104 has offset 2 and index 1.
        if (offset % 2 == 0)
        {
            identifier = SerializedObjectIdentifier(m_PreallocatedStream, m_PreallocatedIdentifiers[size_t(offset / 2)]);
            return true;
        }
    }

    auto found = m_InstanceIDToSerializedObjectIdentifier.find(instanceID);
    if (found == m_InstanceIDToSerializedObjectIdentifier.end())
    {
        identifier = SerializedObjectIdentifier(-1, 0);
        return false;
    }
    identifier = found->second;
    return true;
}

void Remapper::Remove(int32_t instanceID)
{
    auto found = m_InstanceIDToSerializedObjectIdentifier.find(instanceID);
    if (found == m_InstanceIDToSerializedObjectIdentifier.end())
        return;
    // The forward entry goes first because its key is read through the iterator that the next line
    // invalidates. A preallocated range is not affected.
    m_SerializedObjectIdentifierToInstanceID.erase(found->second);
    m_InstanceIDToSerializedObjectIdentifier.erase(found);
}

bool Remapper::PreallocateIDs(const int64_t* localIdentifiers, size_t count, int32_t stream, int32_t& first, int32_t& last)
{
    // The previous range is dropped even when the arguments are then refused, so a false return
    // leaves no range active.
    ClearPreallocateIDs();
    first = last = 0;
    if (stream < 0 || count == 0 || localIdentifiers == nullptr)
        return false;

    m_PreallocatedIdentifiers.assign(localIdentifiers, localIdentifiers + count);
    // Whole-file loads pass the file's table, which is already ascending.
    if (!std::is_sorted(m_PreallocatedIdentifiers.begin(), m_PreallocatedIdentifiers.end()))
        std::sort(m_PreallocatedIdentifiers.begin(), m_PreallocatedIdentifiers.end());
    // Duplicates must go before the density test and the ID count, since both take one array slot
    // per identifier.
    int64_t* uniqueEnd = std::unique(m_PreallocatedIdentifiers.begin(), m_PreallocatedIdentifiers.end());
    m_PreallocatedIdentifiers.resize_uninitialized(size_t(uniqueEnd - m_PreallocatedIdentifiers.begin()));
    // In a sorted array without duplicates, a span equal to size minus 1 means no gaps: 5, 6, 7
    // gives 2 == 2. The unsigned subtraction stays defined for identifiers of opposite sign.
    m_PreallocatedIdentifiersAreDense = uint64_t(m_PreallocatedIdentifiers.back()) - uint64_t(m_PreallocatedIdentifiers.front())
        == uint64_t(m_PreallocatedIdentifiers.size() - 1);

    IncreaseHighestInstanceIDAndCrashInCaseOfOverflow(2);
    first = m_HighestInstanceID;
    // The first ID is already taken, so n identifiers need n - 1 further steps. From a counter of
    // 100, three identifiers get 102, 104 and 106; a single one adds 0, leaving first equal to
    // last.
    IncreaseHighestInstanceIDAndCrashInCaseOfOverflow(2 * (int64_t(m_PreallocatedIdentifiers.size()) - 1));
    last = m_HighestInstanceID;

    m_PreallocatedFirst = first;
    m_PreallocatedLast = last;
    m_PreallocatedStream = stream;
    return true;
}

void Remapper::ClearPreallocateIDs()
{
    m_PreallocatedFirst = 0;
    m_PreallocatedLast = 0;
    m_PreallocatedStream = -1;
    m_PreallocatedIdentifiersAreDense = false;
    m_PreallocatedIdentifiers.clear_dealloc();
}

#pragma once
// The two-way table between the instance IDs of objects stored in serialized
// files and their place on disk (stream index, local identifier in the file).
//
// IDs handed out here are positive and even (2, 4, 6, ...), one per place,
// and never handed out twice: the highest ID only grows, so an ID that was
// removed, or that belonged to a cleared preallocated range, resolves to
// nothing afterwards. Run-time objects get negative IDs elsewhere, so the two
// ranges never meet. Running out of the 31-bit ID space is fatal.
//
// A whole-file load may preallocate one contiguous range for one stream: the
// file's local identifiers, in ascending order, get consecutive IDs without a
// map entry each. The range is keyed by the identifiers themselves, not by
// their value, so identifiers of any 64-bit size (negative, sparse, above
// 2^32) get distinct IDs and the range is as long as the file has objects.
// An identifier of that stream that the range does not hold (a reference to
// an object the file lacks) goes through the maps as usual.
//
// Owned by the persistent manager; no lock of its own: every call happens
// under the manager's file lock. Nothing throws.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// An object of a loaded file: the stream's index and the object's local
// identifier in that file. Ordered by stream, then local identifier.
struct SerializedObjectIdentifier
{
    int32_t serializedFileIndex = -1;
    int64_t localIdentifierInFile = 0;

    SerializedObjectIdentifier() = default;
    SerializedObjectIdentifier(int32_t fileIndex, int64_t localIdentifier)
        : serializedFileIndex(fileIndex), localIdentifierInFile(localIdentifier) {}

    friend bool operator<(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
    {
        if (a.serializedFileIndex != b.serializedFileIndex)
            return a.serializedFileIndex < b.serializedFileIndex;
        return a.localIdentifierInFile < b.localIdentifierInFile;
    }
    friend bool operator==(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
    {
        return a.serializedFileIndex == b.serializedFileIndex && a.localIdentifierInFile == b.localIdentifierInFile;
    }
};

struct SerializedObjectIdentifierHash
{
    uint32_t operator()(const SerializedObjectIdentifier& identifier) const
    {
        return core::hash<int64_t>()(identifier.localIdentifierInFile) * 31u + core::hash<int32_t>()(identifier.serializedFileIndex);
    }
};

class Remapper
{
public:
    static const char* const kHighestInstanceIDOverflowErrorMessage;

    explicit Remapper(MemLabelId label);
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    // The ID of a place, made on first request; 0 for stream -1 (no entry).
    int32_t GetOrGenerateInstanceID(const SerializedObjectIdentifier& identifier);
    // GetOrGenerateInstanceID for `count` local identifiers of one stream at
    // once (a whole file's objects): the maps grow once for all the IDs made,
    // and instanceIDs[i] receives the ID of localIdentifiers[i] (0 for
    // every one when the stream is negative). Equal to the calls one by one.
    void GetOrGenerateInstanceIDs(int32_t stream, const int64_t* localIdentifiers, size_t count, int32_t* instanceIDs);
    // False and (-1, 0) for an ID this table does not know.
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& identifier) const;
    // Forgets an ID and its place; an unknown ID is ignored. IDs of a
    // preallocated range are not in the maps and stay as they are.
    void Remove(int32_t instanceID);

    // Reserves consecutive IDs for `count` local identifiers of one stream
    // (any order; duplicates count once): the i-th smallest gets first + 2i.
    // Replaces any earlier range. False, with first = last = 0 and no range,
    // for an empty list or stream -1.
    bool PreallocateIDs(const int64_t* localIdentifiers, size_t count, int32_t stream, int32_t& first, int32_t& last);
    void ClearPreallocateIDs();
    bool HasPreallocatedRange() const { return m_PreallocatedStream != -1; }

    // Raises the highest ID by n (n >= 0); when that would pass 2147483647,
    // logs kHighestInstanceIDOverflowErrorMessage and aborts the process.
    void IncreaseHighestInstanceIDAndCrashInCaseOfOverflow(int64_t n);
    int32_t GetHighestInstanceID() const { return m_HighestInstanceID; }
    // Tests only: moves the counter (to reach the end of the ID space).
    void SetHighestInstanceIDForTests(int32_t value) { m_HighestInstanceID = value; }

    size_t GetMappedCount() const { return m_InstanceIDToSerializedObjectIdentifier.size(); }

private:
    // The preallocated ID of an identifier of the range's stream, or 0.
    int32_t FindPreallocated(int64_t localIdentifier) const;

    // Only looked up, never walked in order: hashed, since every reference
    // read from a file goes through the first.
    core::hash_map<SerializedObjectIdentifier, int32_t, SerializedObjectIdentifierHash> m_SerializedObjectIdentifierToInstanceID;
    core::hash_map<int32_t, SerializedObjectIdentifier> m_InstanceIDToSerializedObjectIdentifier;
    int32_t m_HighestInstanceID = 0;
    int32_t m_PreallocatedFirst = 0;
    int32_t m_PreallocatedLast = 0;
    int32_t m_PreallocatedStream = -1;
    // The range's local identifiers, ascending and unique; index i has the
    // ID first + 2i.
    dynamic_array<int64_t> m_PreallocatedIdentifiers;
    // The identifiers are consecutive numbers: looked up without a search.
    bool m_PreallocatedIdentifiersAreDense = false;
};

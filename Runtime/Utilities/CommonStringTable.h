#pragma once
// The table of common names (type and field names of serialized data).
// Names found in it are shared from one static buffer instead of being
// copied; serialized type trees refer to them by their offset in the buffer.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstddef>
#include <cstdint>

// 107 names and the shared empty string at the very end.
constexpr size_t kCommonStringBufferSize = 1153;
constexpr size_t kCommonStringEmptyOffset = 1152;

// The read-only buffer of every common string, zero-terminated one after
// the other.
const char* GetCommonStringBufferBegin();
const char* GetCommonStringBufferEnd();
// The shared empty string (the buffer's last byte).
const char* GetCommonEmptyString();
inline bool IsCommonStringPointer(const char* p)
{
    return p >= GetCommonStringBufferBegin() && p < GetCommonStringBufferEnd();
}

class CommonStringTable
{
public:
    enum { kBucketCount = 21 };

    // Built at runtime initialisation and freed at clean-up; read without a
    // lock in between.
    static void StaticInitialize(void* userData = nullptr);
    static void StaticCleanup(void* userData = nullptr);

    // The shared copy of text (length bytes), or null when it is not a common
    // string. A pointer already inside the buffer (or null) comes back as is.
    const char* FindCommonString(const char* text, size_t length) const;

    MemLabelId GetMemoryLabel() const { return m_Label; }

    struct Entry
    {
        uint32_t hash;
        const char* text;
    };

    explicit CommonStringTable(MemLabelId label);
    ~CommonStringTable();

private:
    MemLabelId m_Label;
    void* m_Buckets[kBucketCount]; // dynamic_array<Entry> each, built in the .cpp
};

// Null before initialisation and after clean-up.
CommonStringTable* GetCommonStringTable();

// Looks text up in the table when it exists; null otherwise.
const char* FindCommonString(const char* text, size_t length);

// 32-bit FNV-1a, the hash of the table's buckets.
uint32_t CommonStringHash(const char* text, size_t length);

/*
 * Keeps former field names in a vector sorted by type name and then current field name, and finds
 * them by binary search. Register and Find share LowerBound and CompareKey, so insertion and
 * lookup must agree on one order. The free functions at the end pass calls on to the process-wide
 * table or to a table given by the caller.
 */
#include "Runtime/NameConversion/AllowNameConversions.h"

#include "Runtime/Core/RuntimeStatic.h"

#include <algorithm>
#include <cstring>

namespace
{
    RuntimeStatic<AllowNameConversions> s_GlobalAllowNameConversions(kMemSerialization, 16, "Serialize", "AllowNameConversions");

    // Byte order by type first; the field decides only between equal types, so ("A", "z") comes
    // before ("B", "a").
    int CompareKey(const core::string& typeA, const core::string& fieldA, const char* typeB, const char* fieldB)
    {
        const int byType = std::strcmp(typeA.c_str(), typeB);
        return byType != 0 ? byType : std::strcmp(fieldA.c_str(), fieldB);
    }
}

AllowNameConversions::AllowNameConversions(MemLabelId label) : m_Label(label), m_Entries(label) {}

// Everything before lo is smaller than the key and everything from hi on is not. The result equals
// the entry count when all keys are smaller, so callers test for that before indexing.
size_t AllowNameConversions::LowerBound(const char* typeName, const char* fieldName) const
{
    size_t lo = 0, hi = m_Entries.size();
    while (lo < hi)
    {
        const size_t mid = lo + (hi - lo) / 2;
        if (CompareKey(m_Entries[mid].typeName, m_Entries[mid].fieldName, typeName, fieldName) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void AllowNameConversions::Register(const char* typeName, const char* oldName, const char* newName)
{
    if (typeName == nullptr || oldName == nullptr || newName == nullptr)
        return;
    size_t at = LowerBound(typeName, newName);
    if (at == m_Entries.size() || CompareKey(m_Entries[at].typeName, m_Entries[at].fieldName, typeName, newName) != 0)
    {
        Entry entry{core::string(typeName, m_Label), core::string(newName, m_Label), OldNames(m_Label)};
        // Inserting at the lower bound keeps the table sorted.
        m_Entries.insert(m_Entries.begin() + at, entry);
    }
    // Taken after the insertion, which may move the entries; the index still points at the right
    // one.
    OldNames& names = m_Entries[at].oldNames;
    const core::string old(oldName, m_Label);
    auto position = std::lower_bound(names.begin(), names.end(), old);
    if (position != names.end() && *position == old)
        return;
    names.insert(position, old);
}

// The pointer leads into the table's own storage, so a later Register can invalidate it.
const AllowNameConversions::OldNames* AllowNameConversions::Find(const char* typeName, const char* fieldName) const
{
    if (typeName == nullptr || fieldName == nullptr || m_Entries.empty())
        return nullptr;
    const size_t at = LowerBound(typeName, fieldName);
    if (at == m_Entries.size() || CompareKey(m_Entries[at].typeName, m_Entries[at].fieldName, typeName, fieldName) != 0)
        return nullptr;
    return &m_Entries[at].oldNames;
}

AllowNameConversions& GetGlobalAllowNameConversions()
{
    return *s_GlobalAllowNameConversions;
}

void RegisterAllowNameConversion(const char* typeName, const char* oldName, const char* newName)
{
    GetGlobalAllowNameConversions().Register(typeName, oldName, newName);
}

const AllowNameConversions::OldNames* GetAllowNameConversions(const AllowNameConversions& table, const char* typeName, const char* fieldName)
{
    return table.Find(typeName, fieldName);
}

#pragma once
// Former field names: when a serialized field was renamed, data written under
// the old name can still be read. A table maps (type name, current field name)
// to the field's former names.
//
// The process-wide table is filled during engine start-up and only read
// afterwards, so readers on any thread look it up without a lock; registering
// while readers run is not supported.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

class AllowNameConversions
{
public:
    // The former names of one field, in ascending byte order.
    typedef dynamic_array<core::string> OldNames;

    explicit AllowNameConversions(MemLabelId label = kMemSerialization);

    // Records oldName as a former name of field newName of typeName; a
    // repeated registration is kept once. Null arguments are ignored.
    void Register(const char* typeName, const char* oldName, const char* newName);
    // The former names registered for (typeName, fieldName), or null.
    const OldNames* Find(const char* typeName, const char* fieldName) const;
    bool IsEmpty() const { return m_Entries.empty(); }

private:
    struct Entry
    {
        core::string typeName;
        core::string fieldName;
        OldNames oldNames;
    };
    // Position of the first entry not ordered before (typeName, fieldName).
    size_t LowerBound(const char* typeName, const char* fieldName) const;

    MemLabelId m_Label;
    dynamic_array<Entry> m_Entries;  // sorted by type name, then field name
};

// The process-wide table.
AllowNameConversions& GetGlobalAllowNameConversions();
// Registers in the process-wide table.
void RegisterAllowNameConversion(const char* typeName, const char* oldName, const char* newName);
// The former names of (typeName, fieldName) in the table, or null.
const AllowNameConversions::OldNames* GetAllowNameConversions(const AllowNameConversions& table, const char* typeName, const char* fieldName);

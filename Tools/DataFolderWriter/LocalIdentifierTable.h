#pragma once
// A stand-in persistent manager for writing and reading back one file:
// references to the objects assigned here are stored as their local file IDs
// in the same file (file index 0), and those IDs resolve back to the objects.
// An object may instead be assigned to another file, by the index of that
// file in the written file's external references (1 for the first); such
// references are written that way and resolve back to the object too.
// Nothing is ever loaded through it. Installed for its lifetime; the
// persistent manager that was installed before is put back on destruction.
//
// Main thread only; no lock.
#include "Runtime/BaseClasses/IPersistentManager.h"

#include <map>

class LocalIdentifierTable final : public IPersistentManager
{
public:
    LocalIdentifierTable();
    ~LocalIdentifierTable() override;
    LocalIdentifierTable(const LocalIdentifierTable&) = delete;
    LocalIdentifierTable& operator=(const LocalIdentifierTable&) = delete;

    void Assign(const Object& object, int64_t localID, int32_t fileIndex = 0);

    void Lock() override {}
    void Unlock() override {}
    int32_t GetInstanceIDFromPathAndFileID(const core::string&, int64_t) override { return 0; }
    Object* ReadObject(int32_t, AwakeFromLoadMode) override { return nullptr; }
    Object* PreallocateObjectThreaded(int32_t, LockFlags) override { return nullptr; }
    Object* GetPartiallyLoadedObject(int32_t) override { return nullptr; }
    bool IsObjectAvailable(int32_t) override { return false; }
    void MakeObjectUnpersistent(int32_t, UnpersistMode) override {}
    void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier) override;
    int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier) override;
    void LoadObjectsThreaded(const int32_t*, int, LockFlags) override {}
    int LoadFileCompletely(const core::string&) override { return 1; }

private:
    IPersistentManager* m_Previous;
    std::map<int32_t, LocalSerializedObjectIdentifier> m_LocalIDs;
    std::map<std::pair<int32_t, int64_t>, int32_t> m_InstanceIDs;
};

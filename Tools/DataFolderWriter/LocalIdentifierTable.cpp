#include "Tools/DataFolderWriter/LocalIdentifierTable.h"

LocalIdentifierTable::LocalIdentifierTable() : m_Previous(SetPersistentManager(this)) {}

LocalIdentifierTable::~LocalIdentifierTable() { SetPersistentManager(m_Previous); }

void LocalIdentifierTable::Assign(const Object& object, int64_t localID, int32_t fileIndex)
{
    m_LocalIDs[object.GetInstanceID()] = LocalSerializedObjectIdentifier{ fileIndex, localID };
    m_InstanceIDs[{ fileIndex, localID }] = object.GetInstanceID();
}

void LocalIdentifierTable::InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier)
{
    identifier = LocalSerializedObjectIdentifier();
    auto it = m_LocalIDs.find(instanceID);
    if (it != m_LocalIDs.end())
        identifier = it->second;
}

int32_t LocalIdentifierTable::LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier)
{
    auto it = m_InstanceIDs.find({ identifier.localSerializedFileIndex, identifier.localIdentifierInFile });
    return it != m_InstanceIDs.end() ? it->second : 0;
}

#include "Runtime/Serialize/PathNamePersistentManager.h"

#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Strings/StringUtilities.h"

namespace
{
    core::string LowerCased(const core::string& path)
    {
        core::string lower(path, kMemString);
        ToLowerInplace(lower);
        return lower;
    }
}

PathNamePersistentManager::PathNamePersistentManager(MemLabelId label)
    : PersistentManager(label)
{
}

PathNamePersistentManager::~PathNamePersistentManager()
{
    // The tables go before the base class cleans up its streams.
    Lock(kMutexLock);
    m_PathToID.clear();
    m_PathNames.clear();
    Unlock(kMutexLock);
}

int PathNamePersistentManager::InsertFileIdentifierInternal(const FileIdentifier& identifier, int insertMode)
{
    return InsertPathNameInternal(core::string(identifier.pathName.c_str(), identifier.pathName.size()), (insertMode & 1) != 0);
}

int PathNamePersistentManager::InsertPathNameInternal(const core::string& path, bool create)
{
    core::string key = LowerCased(path);
    auto found = m_PathToID.find(key);
    if (found != m_PathToID.end())
        return found->second;
    if (!create)
        return -1;
    const int id = int(m_PathNames.size());
    m_PathToID.emplace(std::move(key), id);
    m_PathNames.push_back(path);
    AddStream();
    return id;
}

core::string PathNamePersistentManager::PathIDToPathNameInternal(int pathID)
{
    if (pathID < 0 || size_t(pathID) >= m_PathNames.size())
        return core::string();
    return m_PathNames[size_t(pathID)];
}

FileIdentifier PathNamePersistentManager::PathIDToFileIdentifierInternal(int pathID)
{
    FileIdentifier identifier;
    const core::string path = PathIDToPathNameInternal(pathID);
    identifier.pathName.assign(path.c_str(), path.size());
    return identifier;
}

void InitPathNamePersistentManager()
{
    // Files written by older versions store fields in types that have
    // changed since; the safe reader converts them only through the standard
    // converters, so they must be there before the first file is read.
    InitializeStdConverters();
    PathNamePersistentManager* manager = ZELTO_NEW(PathNamePersistentManager, kMemManager)(kMemManager);
    SetPersistentManager(manager);
}

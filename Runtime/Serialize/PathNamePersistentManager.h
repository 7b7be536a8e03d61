#pragma once
// The persistent manager of this system: files are known by their path name
// alone, compared without regard to ASCII letter case, and numbered 0, 1,
// 2, ... in the order they are first inserted. An external-reference record
// maps by its path; its GUID and kind play no part. Every path gets a stream
// of the base class, so the path ID and the stream index are the same
// number. IDs are never removed or reused while the manager lives.
//
// No lock of its own: the base class holds its file lock around every call
// of the name operations (PersistentManager.h).
#include "Runtime/Serialize/PersistentManager.h"

#include <map>
#include <vector>

class PathNamePersistentManager final : public PersistentManager
{
public:
    explicit PathNamePersistentManager(MemLabelId label);
    ~PathNamePersistentManager() override;

protected:
    int InsertFileIdentifierInternal(const FileIdentifier& identifier, int insertMode) override;
    // The path's ID; -1 when unknown and create is false. A new path keeps
    // the letter case of its first insertion.
    int InsertPathNameInternal(const core::string& path, bool create) override;
    // IDs outside 0 ... count - 1 give an empty path.
    core::string PathIDToPathNameInternal(int pathID) override;
    FileIdentifier PathIDToFileIdentifierInternal(int pathID) override;

private:
    // Key: the path in lower case.
    std::map<core::string, int> m_PathToID;
    std::vector<core::string> m_PathNames;
};

// Creates the path-name manager and makes it the process's persistent
// manager (engine start-up), registering the safe reader's standard
// converters first if they are not registered; CleanupPersistentManager
// destroys the manager (the converters stay until runtime clean-up).
void InitPathNamePersistentManager();

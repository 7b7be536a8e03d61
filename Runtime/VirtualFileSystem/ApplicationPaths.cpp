#include "Runtime/VirtualFileSystem/ApplicationPaths.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Platform/Foundation/HostFolders.h"

core::string GetAppDataPath() { return AppendPathName(GetApplicationFolder(), "Data"); }
core::string GetStreamingAssetsPath() { return AppendPathName(GetAppDataPath(), "Raw"); }

core::string GetPersistentDataPathApplicationSpecific()
{
    core::string path(systeminfo::GetPersistentDataPath(), kMemString);
    if (path.empty())
        return path;
    if (!IsDirectoryCreated(path) && !CreateDirectoryRecursive(path))
        return core::string(kMemString);
    return path;
}

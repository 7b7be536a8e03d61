/*
 * Supplies the application folders by turning host-layer paths into strings, and turns a change of
 * file flags into at most one host call that sets or clears the no-backup attribute.
 */
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemiPhone.h"
#include "Platform/Foundation/HostFolders.h"

namespace
{
    const uint32_t kNoBackupFlags = 0x1 | 0x8;
    const uint32_t kNoBackupClearFlag = 0x8;

    core::string FromHost(const char* folder)
    {
        return core::string(folder != nullptr ? folder : "", kMemString);
    }
}

bool iphone::SetFileFlags(const char* path, uint32_t mask, uint32_t values)
{
    if ((mask & kNoBackupFlags) == 0)
        return true;
    bool set = (values & kNoBackupFlags) != 0;
    // Bit 0 alone can set the attribute but not clear it: mask 1 with values 0 stops here, while
    // mask 8 with values 0 goes on to remove it.
    if (!set && (mask & kNoBackupClearFlag) == 0)
        return true;
    return ZeltoUpdateNoBackupFlag(path, set ? 1 : 0);
}

core::string LocalFileSystemiPhone::GetApplicationPath() { return FromHost(ZeltoDataBundleDir()); }
core::string LocalFileSystemiPhone::GetUserAppDataFolder() { return FromHost(ZeltoLibraryDir()); }
core::string LocalFileSystemiPhone::GetUserAppCacheFolder() { return FromHost(ZeltoCachesDir()); }

bool LocalFileSystemiPhone::SetFlags(FileEntryData& entry, uint32_t mask, uint32_t values)
{
    return LocalFileSystemPosix::SetFlags(entry, mask, values) && iphone::SetFileFlags(entry.path, mask, values);
}

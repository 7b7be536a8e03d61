#pragma once
// The local handler the file system creates: POSIX file access, with the
// application's folders taken from the host layer and the do-not-back-up
// file flag kept in the host's extended attribute.
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemPosix.h"

namespace iphone
{
    // File flags: bit 0 and bit 3 both mean "exclude from backup". With
    // neither bit in the mask, or with neither in the values and bit 3 not in
    // the mask, nothing changes and the result is true. Otherwise the
    // attribute is set (values have bit 0 or 3) or removed (mask has bit 3),
    // and the result tells whether the host call succeeded.
    bool SetFileFlags(const char* path, uint32_t mask, uint32_t values);
}

class LocalFileSystemiPhone : public LocalFileSystemPosix
{
public:
    // The data bundle's folder (empty when the host names a bundle it does
    // not have); the application folder is that same folder.
    core::string GetApplicationPath() override;
    core::string GetApplicationFolder() override { return GetApplicationPath(); }
    core::string GetUserAppDataFolder() override;
    core::string GetUserAppCacheFolder() override;
    bool SetFlags(FileEntryData& entry, uint32_t mask, uint32_t values) override;
};

#pragma once
// The file-system handler that serves paths beginning with its mount point
// ("res:") from the named data assets of the application's asset catalog,
// read only: res:/Config/settings names the data asset Config/settings.
//
// Ownership: an open file holds its data asset (one reference) from `Open`
// to `Close`; `Size` and `Exists` without an open file look the asset up,
// ask it and let it go. Where the platform lacks the data-asset class, every
// lookup prints "Asset catalog file system is available since iOS9 (path:
// \"%s\")" and answers as for a missing asset.
//
// Threads: the handler holds no lock; each open file belongs to one entry
// and is used by one thread at a time.
#include "Runtime/VirtualFileSystem/AssetCatalog/AssetCatalogFile.h"
#include "Runtime/VirtualFileSystem/OpenFileHandler.h"

class AssetCatalogFileSystemHandler : public OpenFileHandler<AssetCatalogFile>
{
public:
    explicit AssetCatalogFileSystemHandler(const char* mountPoint);

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool SetLength(FileEntryData&, uint64_t) override { return false; }
    uint64_t Size(FileEntryData& entry) override;

    bool CanHandle(const char* path) override;
    core::string ToAbsolute(const char* path) override;
    bool IsAbsoluteFilePath(const char* path) override { return CanHandle(path); }
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() override { return "AssetCatalog"; }

    bool IsDir(FileEntryData&) override { return false; }
    bool CreateAsDir(FileEntryData&) override { return false; }
    bool Delete(FileEntryData&, bool) override { return false; }
    bool Lock(FileEntryData&, FileLockMode) override { return true; }
    bool Enumerate(const char*, FileEntryInfoArray*, bool, uint64_t*, FileEnumerationFlag) override { return false; }
    bool Exists(FileEntryData& entry) override;

    // The asset name of a path: the characters it shares with the mount
    // point from the start are skipped, then every '/' after them.
    core::string StripMountPoint(const char* path) const;

private:
    core::string m_MountPoint;
};

#pragma once
// The file-system handler that serves the files inside mounted archives as if
// they lay in a folder of the real file system (the data folder, when the
// player data archive is installed). Files inside archives are read only.
//
// Paths are handled when they begin with the mount point or with the folder
// holding a mounted archive; the part after it (and one '/') is looked up
// exactly, case-sensitively, among the nodes of every mounted archive, each
// keyed by its archive's mount prefix followed by the node's path. When two
// archives hold the same key, the one mounted later serves it.
//
// Ownership: the file system holds one reference to each mounted archive's
// reader; every open file holds another, so a reader outlives the file
// system while a file inside it is still open. Archives stay mounted until
// the file system is destroyed.
//
// Threads: any thread. A recursive mutex guards mounting and every lookup;
// reads of open files go to the archive's reader, which has its own locks, so
// several files of one archive may be read from several threads at once (one
// open entry is used by one thread at a time).
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/IFile.h"
#include "Runtime/VirtualFileSystem/OpenFileHandler.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageHeader.h"
#include "Runtime/Threads/Mutex.h"

#include <map>

class ArchiveStorageReader;

class ArchiveFileSystem : public OpenFileHandler<IFile, DataArchiveHandler>
{
public:
    struct ArchiveItem
    {
        ArchiveStorageReader* reader;              // no reference of its own
        const ArchiveStorageHeader::Node* node;    // in that reader's directory
    };

    ArchiveFileSystem(MemLabelId label, const char* mountPoint);
    ~ArchiveFileSystem() override;
    ArchiveFileSystem(const ArchiveFileSystem&) = delete;
    ArchiveFileSystem& operator=(const ArchiveFileSystem&) = delete;

    // Mounts the archive at `archivePath` with its nodes under `prefix` (null:
    // none). False, with the reader's error logged, when the archive cannot
    // be read; false when that path is already mounted; false, logged, for an
    // archive whose directory is not in its header (an older web archive),
    // since it would serve nothing.
    bool MountArchive(const char* archivePath, const char* prefix) override;

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool SetLength(FileEntryData&, uint64_t) override { return false; }
    uint64_t Size(FileEntryData& entry) override;

    bool CanHandle(const char* path) override;
    core::string ToAbsolute(const char* path) override;
    bool IsAbsoluteFilePath(const char* path) override { return CanHandle(path); }
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() override { return "Archive"; }
    bool Parent(FileEntryData& entry, core::string& parent) override;

    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData&) override { return false; }
    bool IsSymLink(FileEntryData&) override { return false; }
    DateTime LastModified(FileEntryData&) override { return DateTime(); }
    bool IsLocked(FileEntryData&) override { return false; }
    bool HasFastHash(FileEntryData&, Hash128&) override { return false; }
    bool SetFlags(FileEntryData&, uint32_t, uint32_t) override { return false; }
    bool CreateAsFile(FileEntryData&) override { return false; }
    bool CreateAsDir(FileEntryData&) override { return false; }
    bool Delete(FileEntryData&, bool) override { return false; }
    bool MoveToTrash(FileEntryData&) override { return false; }
    bool Target(FileEntryData&, FileSystemEntry&) override { return false; }
    bool Lock(FileEntryData&, FileLockMode) override { return false; }
    bool Copy(FileEntryData&, FileEntryData&) override { return false; }
    ZeltoGUID GetAssetGUID(FileEntryData&) override { return ZeltoGUID(); }
    bool MakeLocal(FileEntryData&, bool) override { return false; }
    bool ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size) override;
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags) override;
    bool Touch(FileEntryData&) override { return false; }
    bool Exists(FileEntryData& entry) override;
    bool CanConvertToAbsolutePath(const char*) override { return false; }

private:
    core::string GetLocalPath(const char* path);
    bool FindItemByPath(const char* path, ArchiveItem& item);
    void AddStorage(ArchiveStorageReader* reader);

    MemLabelId m_Label;
    core::string m_MountPoint;
    dynamic_array<ArchiveStorageReader*> m_Storages;
    std::map<core::string, ArchiveStorageReader*> m_StorageByPath;
    Mutex m_Mutex;
    std::map<core::string, ArchiveItem> m_Items;
};

// For `FileSystem::SetHandlerFactories`: an archive file system under `label`.
DataArchiveHandler* CreateArchiveFileSystemHandler(MemLabelId label, const char* mountPoint);

#pragma once
// Makes an `IFile` usable as the accessor handler of an entry, so code that
// reads through a `FileAccessor` can read an archived or in-memory file.
//
// Lifetime: the adapter lives from `CreateFileSystemEntry` until the accessor
// that opened the entry closes it; closing destroys the adapter (and the file,
// when the adapter owns it) and unbinds the accessor. The entry returned by
// `CreateFileSystemEntry` is therefore opened once: after that close its
// accessor handler no longer exists.
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/IFile.h"

class IFileAdapter : public FileSystemHandler
{
public:
    // An entry with an empty path and no handler whose accessor handler is a
    // new adapter over `file`. When `ownsFile` is set the file is destroyed
    // and freed under `label` when the entry's accessor closes it.
    static FileSystemEntry CreateFileSystemEntry(MemLabelId label, IFile* file, bool ownsFile);

    IFileAdapter(MemLabelId label, IFile* file, bool ownsFile) : m_File(file), m_Label(label), m_OwnsFile(ownsFile) {}

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    // Destroys this adapter: nothing of it may be used afterwards.
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

    // The adapter serves one open file, not paths: these answer "no".
    bool CanHandle(const char*) override { return false; }
    core::string ToAbsolute(const char* path) override { return core::string(path != nullptr ? path : "", kMemString); }
    bool IsAbsoluteFilePath(const char*) override { return false; }
    void InitializeFileEntry(FileEntryData&) override {}
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() override { return "IFileAdapter"; }
    bool IsDir(FileEntryData& entry) override;
    bool CreateAsDir(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags) override;
    bool Exists(FileEntryData& entry) override;

private:
    IFile* m_File;
    MemLabelId m_Label;
    bool m_OwnsFile;
};

#pragma once
// An open in-memory file: a permission and a position over one memory file
// data, of which it holds one reference while open.
//
// One open file is used by one thread at a time; the data beneath it has its
// own lock, so other files over the same data may be used meanwhile.
#include "Runtime/VirtualFileSystem/IFile.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileData.h"

class MemoryFile : public IFile
{
public:
    // With `data`: adds a reference to it. Without: new empty multi-block
    // data of 8192-byte blocks under `label`.
    MemoryFile(MemLabelId label, MemoryFileData* data, FilePermission permission);
    ~MemoryFile() override;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Wraps `length` bytes (no copy) in an entry that reads them through a
    // `FileAccessor`. The entry owns the file: closing its accessor destroys
    // the file and, with `takeOwnership`, frees the bytes under `label`.
    static FileSystemEntry CreateFileSystemEntry(MemLabelId label, FilePermission permission, void* bytes, uint64_t length, bool takeOwnership);

    bool IsOpen() override { return m_Data != nullptr; }
    // Releases the data; always true.
    bool Close() override;
    // False without data or with a writing-only permission. With no byte
    // read: true only when the position is within the data (at its end too).
    bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) override;
    // False without data or with read permission.
    bool Write(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Write(uint64_t size, const void* data, uint64_t* bytesWritten) override;
    // The end itself is a valid target; past it is refused.
    bool Seek(int64_t offset, FileOrigin origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t length) override;
    uint64_t Size() override;
    void Flush() override {}

    MemoryFileData* GetData() { return m_Data; }

private:
    MemoryFileData* m_Data;
    FilePermission m_Permission;
    MemLabelId m_Label;
    uint64_t m_Position;
};

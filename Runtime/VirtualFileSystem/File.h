#pragma once
// One open file of the engine, with an optional retry on open.
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include <cstdint>

class File
{
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(core::string_ref path, FilePermission permission, FileAutoBehavior behavior = kFileAutoBehaviorNone);
    bool OpenFileSystemEntry(const FileSystemEntry& entry, FilePermission permission, FileAutoBehavior behavior);
    uint64_t Read(uint64_t position, void* buffer, uint64_t size);
    uint64_t Read(void* buffer, uint64_t size);
    bool Seek(int64_t offset, FileOrigin origin);
    uint64_t GetFileLength() const;
    uint64_t GetPosition() const { return m_Position; }
    bool IsValid() const { return m_Entry != nullptr && m_Accessor != nullptr; }
    bool Close();

    // Pause between open attempts; a setting so tests need not wait.
    static void SetRetryDelaySeconds(double seconds);

private:
    FileEntryData* m_Entry = nullptr;
    FileAccessor* m_Accessor = nullptr;
    uint64_t m_Position = 0;
    core::string m_Path;
};

#pragma once
// A handler made of handlers: each question goes to the members, most
// recently pushed first, and the first that answers wins. It is how the files
// of the data archive and the local files of the data folder appear as one
// tree. The chain does not own its members; after an open the entry's
// accessor handler is the member that opened it, so data operations never
// come through the chain.
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/Utilities/dynamic_array.h"

class HandlerChain : public FileSystemHandler
{
public:
    explicit HandlerChain(MemLabelId label) : m_Handlers(label) {}

    void PushHandler(FileSystemHandler* handler) { m_Handlers.push_back(handler); }

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

    bool CanHandle(const char* path) override;
    core::string ToAbsolute(const char* path) override;
    bool IsAbsoluteFilePath(const char* path) override;
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData& entry) override;
    const char* Name() override { return "Chain"; }
    bool Parent(FileEntryData& entry, core::string& parent) override;
    const char* Filename(FileEntryData& entry) override;

    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData& entry) override;
    bool IsSymLink(FileEntryData& entry) override;
    DateTime LastModified(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool HasFastHash(FileEntryData& entry, Hash128& hash) override;

    bool SetFlags(FileEntryData& entry, uint32_t mask, uint32_t values) override;
    bool CreateAsFile(FileEntryData& entry) override;
    bool CreateAsDir(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool MoveToTrash(FileEntryData& entry) override;
    bool Target(FileEntryData& entry, FileSystemEntry& target) override;
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool AtomicMove(FileEntryData& from, FileEntryData& to) override;
    ZeltoGUID GetAssetGUID(FileEntryData& entry) override;
    bool MakeLocal(FileEntryData& entry, bool flag) override;
    bool ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size) override;
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags) override;
    bool Touch(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;

private:
    // The member that reports the entry as existing, or null.
    FileSystemHandler* FindExisting(FileEntryData& entry);

    dynamic_array<FileSystemHandler*> m_Handlers;
};

#pragma once
// A handler over files held in a map, claiming the paths that begin with its
// prefix. It stands in for the archive and in-memory handlers, and can write
// in small pieces to show that callers keep writing until every byte is out.
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

class FakeFileSystemHandler : public DataArchiveHandler
{
public:
    explicit FakeFileSystemHandler(std::string prefix) : m_Prefix(std::move(prefix)) {}

    std::map<std::string, std::string> files;
    uint64_t maxBytesPerWrite = UINT64_MAX;
    bool mountSucceeds = true;
    int mountCalls = 0;
    std::string mountedArchive;

    bool MountArchive(const char* archivePath, const char*) override
    {
        ++mountCalls;
        mountedArchive = archivePath;
        return mountSucceeds;
    }

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior) override
    {
        entry.handler = entry.accessorHandler = this;
        auto found = files.find(entry.path);
        if (found == files.end())
        {
            if (permission == kFilePermissionRead)
            {
                entry.lastError = kFileSystemErrorNotFound;
                return false;
            }
            found = files.emplace(entry.path, std::string()).first;
        }
        if (permission == kFilePermissionWrite)
            found->second.clear();
        entry.fileHandle = new Cursor{&found->second, 0};
        return true;
    }
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override
    {
        Cursor* c = static_cast<Cursor*>(entry.fileHandle);
        uint64_t n = std::min<uint64_t>(size, c->text->size() - std::min<uint64_t>(c->position, c->text->size()));
        std::memcpy(buffer, c->text->data() + c->position, n);
        c->position += n;
        *bytesRead = n;
        return n > 0;
    }
    bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
    {
        static_cast<Cursor*>(entry.fileHandle)->position = position;
        return Read(entry, size, buffer, bytesRead);
    }
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override
    {
        Cursor* c = static_cast<Cursor*>(entry.fileHandle);
        uint64_t n = std::min(size, maxBytesPerWrite);
        c->text->replace(c->position, n, static_cast<const char*>(data), n);
        c->position += n;
        *bytesWritten = n;
        return true;
    }
    bool Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override
    {
        static_cast<Cursor*>(entry.fileHandle)->position = position;
        return Write(entry, size, data, bytesWritten);
    }
    bool Close(FileEntryData& entry) override
    {
        delete static_cast<Cursor*>(entry.fileHandle);
        entry.fileHandle = nullptr;
        return true;
    }
    bool Seek(FileEntryData&, int64_t, FileOrigin) override { return false; }
    uint64_t Position(FileEntryData& entry) override { return static_cast<Cursor*>(entry.fileHandle)->position; }
    bool SetLength(FileEntryData&, uint64_t) override { return false; }
    uint64_t Size(FileEntryData& entry) override
    {
        auto found = files.find(entry.path);
        return found != files.end() ? found->second.size() : 0;
    }

    bool CanHandle(const char* path) override { return path != nullptr && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0; }
    core::string ToAbsolute(const char* path) override { return core::string(path, kMemString); }
    bool IsAbsoluteFilePath(const char* path) override { return CanHandle(path); }
    void InitializeFileEntry(FileEntryData& entry) override { entry.handler = entry.accessorHandler = this; }
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() override { return "Fake"; }
    bool IsDir(FileEntryData&) override { return false; }
    bool CreateAsDir(FileEntryData&) override { return false; }
    bool Delete(FileEntryData& entry, bool) override { return files.erase(entry.path) == 1; }
    bool Lock(FileEntryData&, FileLockMode) override { return false; }
    bool Exists(FileEntryData& entry) override { return files.count(entry.path) == 1; }
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool, uint64_t*, FileEnumerationFlag) override
    {
        bool any = false;
        for (const auto& file : files)
        {
            if (file.first.compare(0, std::strlen(path), path) != 0)
                continue;
            FileEntryInfo& info = out->emplace_back();
            std::strcpy(info.path, file.first.c_str());
            any = true;
        }
        return any;
    }

private:
    struct Cursor
    {
        std::string* text;
        uint64_t position;
    };
    std::string m_Prefix;
};

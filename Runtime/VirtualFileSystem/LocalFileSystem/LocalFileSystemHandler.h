#pragma once
// The handler of the device's own files: the file system's first default
// handler, and the last member of the chain once the data archive is
// installed. It serves every path (`CanHandle` is always true) and answers
// where the application's folders are.
//
// The current directory is one process-wide buffer, set once at start-up
// before other threads read it; relative paths are made absolute against it.
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

class LocalFileSystemHandler : public FileSystemHandler
{
public:
    bool CanHandle(const char*) override { return true; }
    bool CanConvertToAbsolutePath(const char*) override { return true; }
    bool IsAbsoluteFilePath(const char* path) override { return path != nullptr && path[0] == '/'; }
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() override { return "Local"; }
    // False when asked to copy (`flag`); else whether the entry exists.
    bool MakeLocal(FileEntryData& entry, bool flag) override;
    // A local file is its own local path, from offset 0, of its whole size.
    bool ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size) override;

    // The application's folders; empty when the platform gives none.
    virtual core::string GetApplicationPath() = 0;
    virtual core::string GetApplicationFolder() = 0;
    virtual core::string GetApplicationManagedPath() = 0;
    virtual core::string GetApplicationContentsPath() = 0;
    virtual core::string GetExecutablePath() { return GetApplicationPath(); }
    virtual core::string GetUserAppCacheFolder() = 0;
    virtual core::string GetUserAppDataFolder() = 0;
    virtual core::string GetUserConfigFolder() = 0;
    virtual core::string GetSharedApplicationDataFolder() { return core::string(kMemString); }
    // The handler keeps no error of its own: errors live in the entries.
    virtual core::string LastErrorMessage() { return core::string(kMemString); }
    virtual int64_t LastError() { return 0; }
    virtual bool GetAvailableDiskSpace(const char* path, uint64_t& bytes) = 0;

    static core::string CurrentDirectory();
    // Returns the previous directory. A directory longer than an entry path
    // is refused and the current one kept, since a cut directory would send
    // every relative path somewhere else.
    static core::string SetCurrentDirectory(const core::string& directory);

protected:
    // Nothing in the system writes the application path, so it reads empty.
    static const char* ApplicationPathText() { return s_ApplicationPath; }

private:
    static char s_CurrentDirectory[kFileEntryPathCapacity];
    static char s_ApplicationPath[kFileEntryPathCapacity];
};

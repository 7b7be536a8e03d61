#pragma once
// The process-wide virtual file system: routes every path to the handler that
// serves it.
//
// Routing asks the mounted handlers, most recently mounted first, and falls
// back to the default handler: the local handler at first, then, once the
// data folder's archive is installed, a chain that tries the archive before
// the local files. The file system owns its local, archive, in-memory and
// chain handlers; it does not own the handlers mounted into it, which must
// stay alive until unmounted.
//
// Threads: any thread may route paths. The mounted list and the default
// handler are guarded by a read-write lock (shared for routing and path
// conversion, exclusive for mounting); a handler called under the shared lock
// must not mount or unmount. `Start` and `Shutdown` run at engine start-up and
// clean-up while no other thread uses the file system.
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Utilities/dynamic_array.h"

class LocalFileSystemHandler;
class HandlerChain;

extern const char* const kMemoryFileSystemMountPoint;  // "mem:/"
extern const char* const kPlayerDataBundleFilename;    // "data.zelto3d"

// What the file system needs of the handler that serves the player data
// archive: the archive file system implements it.
class DataArchiveHandler : public FileSystemHandler
{
public:
    // Reads the archive's directory and serves its files under `prefix`
    // (null: the handler's mount point). False when it cannot be read.
    virtual bool MountArchive(const char* archivePath, const char* prefix) = 0;
};

// The archive and in-memory handlers live beside their formats and install
// their constructors once, before `FileSystem::Start`; without them the file
// system has no memory handler and cannot install a data archive.
struct FileSystemHandlerFactories
{
    FileSystemHandler* (*createMemoryHandler)(MemLabelId label, const char* mountPoint) = nullptr;
    DataArchiveHandler* (*createArchiveHandler)(MemLabelId label, const char* mountPoint) = nullptr;
};

class FileSystem
{
public:
    // Creates the one file system `GetFileSystem` returns; a second Start
    // while one exists does nothing.
    static void Start();
    // Destroys it; `GetFileSystem` returns null afterwards.
    static void Shutdown();
    static void SetHandlerFactories(const FileSystemHandlerFactories& factories);

    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    ~FileSystem();

    // False for null or for a handler already mounted.
    bool MountHandler(FileSystemHandler* handler);
    // False when it was not mounted; the others keep their order.
    bool UnmountHandler(FileSystemHandler* handler);
    FileSystemHandler* GetHandlerForPath(const char* path);

    // Installs the player data archive of the data folder: the archive is
    // tried before the local files for every path no mounted handler claims.
    // False, silently, when the archive file does not exist; false with the
    // console line "Failed to install Player data archive: %s!" when it
    // cannot be read (the chain stays, so the local files remain reachable).
    bool MountDataFolderFileSystem(const core::string& dataFolder, const core::string& archivePath);

    core::string ToAbsolute(const char* path);
    bool IsAbsoluteFilePath(const char* path);
    // Lists through the handler routed for `path`. The size-only flag has
    // nowhere to add to here and makes the call fail.
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, FileEnumerationFlag flags);

    core::string CurrentDirectory();
    // Returns the previous current directory. The directory is set once at
    // start-up, before other threads read it.
    core::string SetCurrentDirectory(const core::string& directory);
    core::string GetApplicationPath();
    core::string GetApplicationFolder();
    core::string LastErrorMessage();

    LocalFileSystemHandler& GetLocalHandler() { return *m_LocalHandler; }
    // Null when no in-memory file system is installed.
    FileSystemHandler* GetMemoryHandler() { return m_MemoryHandler; }
    // Null until the data archive was first installed.
    DataArchiveHandler* GetArchiveHandler() { return m_ArchiveHandler; }

private:
    FileSystem();

    LocalFileSystemHandler* m_LocalHandler;
    FileSystemHandler* m_MemoryHandler;
    DataArchiveHandler* m_ArchiveHandler;
    HandlerChain* m_Chain;
    FileSystemHandler* m_DefaultHandler;
    dynamic_array<FileSystemHandler*> m_Mounted;
    ReadWriteLock m_Lock;
};

// Null before `FileSystem::Start` and after `FileSystem::Shutdown`.
FileSystem* GetFileSystem();

/*
 * Decides which handler serves a path, for one file system shared by the process. Mounted handlers
 * are asked first and the default handler takes what they decline: the local handler at first,
 * then a chain of the local and archive handlers once MountDataFolderFileSystem has created the
 * latter. m_Lock guards the mounted list and that switch. The factories should be set before
 * Start, since the constructor already uses the one for the memory handler.
 */
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/HandlerChain.h"
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemiPhone.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

#include <atomic>

const char* const kMemoryFileSystemMountPoint = "mem:/";
const char* const kPlayerDataBundleFilename = "data.zelto3d";

namespace
{
    // The release store in Start pairs with the acquire load in GetFileSystem: a thread that sees
    // the pointer also sees the finished object.
    std::atomic<FileSystem*> g_FileSystem{nullptr};
    FileSystemHandlerFactories g_Factories;
}

void FileSystem::Start()
{
    if (g_FileSystem.load(std::memory_order_acquire) != nullptr)
        return;
    g_FileSystem.store(ZELTO_NEW(FileSystem, kMemFile)(), std::memory_order_release);
}

void FileSystem::Shutdown()
{
    // The pointer is withdrawn before the object is destroyed, so GetFileSystem returns null from
    // here on. Threads that fetched it earlier must be done with it.
    FileSystem* fileSystem = g_FileSystem.exchange(nullptr, std::memory_order_acq_rel);
    ZELTO_DELETE(fileSystem, kMemFile);
}

void FileSystem::SetHandlerFactories(const FileSystemHandlerFactories& factories)
{
    g_Factories = factories;
}

FileSystem* GetFileSystem()
{
    return g_FileSystem.load(std::memory_order_acquire);
}

FileSystem::FileSystem()
    : m_LocalHandler(ZELTO_NEW(LocalFileSystemiPhone, kMemFile)())
    , m_MemoryHandler(nullptr)
    , m_ArchiveHandler(nullptr)
    , m_Chain(nullptr)
    , m_Mounted(kMemFile)
{
    m_DefaultHandler = m_LocalHandler;
    if (g_Factories.createMemoryHandler != nullptr)
        m_MemoryHandler = g_Factories.createMemoryHandler(kMemFile, kMemoryFileSystemMountPoint);
}

FileSystem::~FileSystem()
{
    ZELTO_DELETE(m_MemoryHandler, kMemFile);
    // The archive handler's readers hold entries of their archive files,
    // which were resolved through the chain: they go first.
    ZELTO_DELETE(m_ArchiveHandler, kMemFile);
    // The chain refers to the local handler, which therefore goes last.
    ZELTO_DELETE(m_Chain, kMemFile);
    ZELTO_DELETE(m_LocalHandler, kMemFile);
}

// The list does not own its handlers: neither UnmountHandler nor the destructor deletes them, so a
// caller must unmount a handler before destroying it. Null and already mounted handlers are
// refused.
bool FileSystem::MountHandler(FileSystemHandler* handler)
{
    if (handler == nullptr)
        return false;
    ReadWriteLockAutoWriteLock lock(m_Lock);
    for (FileSystemHandler* mounted : m_Mounted)
        if (mounted == handler)
            return false;
    m_Mounted.push_back(handler);
    return true;
}

bool FileSystem::UnmountHandler(FileSystemHandler* handler)
{
    ReadWriteLockAutoWriteLock lock(m_Lock);
    for (size_t i = 0; i < m_Mounted.size(); ++i)
    {
        if (m_Mounted[i] == handler)
        {
            // Erasing keeps the order of the others, and with it their precedence.
            m_Mounted.erase(m_Mounted.begin() + i);
            return true;
        }
    }
    return false;
}

FileSystemHandler* FileSystem::GetHandlerForPath(const char* path)
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    // Runs from the newest to the oldest, so of two handlers that accept a path the later mounted
    // one wins. CanHandle is called under the read lock and must not mount or unmount.
    for (size_t i = m_Mounted.size(); i > 0; --i)
        if (m_Mounted[i - 1]->CanHandle(path))
            return m_Mounted[i - 1];
    return m_DefaultHandler;
}

bool FileSystem::MountDataFolderFileSystem(const core::string& dataFolder, const core::string& archivePath)
{
    FileSystemEntry archive(archivePath);
    // A missing archive returns false without a message; the failure message below is for one that
    // exists but cannot be mounted.
    if (!archive.Exists())
        return false;
    printf_console("Loading player data from %s\n", archivePath.c_str());
    DataArchiveHandler* archiveHandler;
    {
        ReadWriteLockAutoWriteLock lock(m_Lock);
        // Handler and chain are created once. Later calls mount further archives into the same
        // handler, and their dataFolder goes unused.
        if (m_ArchiveHandler == nullptr && g_Factories.createArchiveHandler != nullptr)
        {
            m_ArchiveHandler = g_Factories.createArchiveHandler(kMemFile, dataFolder.c_str());
            if (m_ArchiveHandler != nullptr)
            {
                m_Chain = ZELTO_NEW(HandlerChain, kMemFile)(kMemFile);
                m_Chain->PushHandler(m_LocalHandler);
                m_Chain->PushHandler(m_ArchiveHandler);
                // The default changes after both handlers are in the chain, under the lock
                // GetHandlerForPath reads it with.
                m_DefaultHandler = m_Chain;
            }
        }
        // Copied out so that MountArchive runs without the lock: resolving the archive's path may
        // need it, and waiting for it while holding it for writing would deadlock.
        archiveHandler = m_ArchiveHandler;
    }
    // A null handler means there was no factory or it returned null. If just the mount fails,
    // handler and chain stay for a later attempt.
    if (archiveHandler == nullptr || !archiveHandler->MountArchive(archivePath.c_str(), nullptr))
    {
        printf_console("Failed to install Player data archive: %s!\n", archivePath.c_str());
        return false;
    }
    return true;
}

core::string FileSystem::ToAbsolute(const char* path)
{
    {
        ReadWriteLockAutoReadLock lock(m_Lock);
        for (size_t i = m_Mounted.size(); i > 0; --i)
        {
            FileSystemHandler* handler = m_Mounted[i - 1];
            // Each handler is asked two things before the next has its turn. With an asset-catalog
            // handler mounted at "res:", "res:/x" already counts as absolute and comes back
            // unchanged.
            if (handler->IsAbsoluteFilePath(path))
                return core::string(path != nullptr ? path : "", kMemString);
            if (handler->CanConvertToAbsolutePath(path))
                return handler->ToAbsolute(path);
        }
    }
    return m_LocalHandler->ToAbsolute(path);
}

bool FileSystem::IsAbsoluteFilePath(const char* path)
{
    {
        ReadWriteLockAutoReadLock lock(m_Lock);
        // A single yes settles it, so the order does not matter here, unlike in ToAbsolute.
        for (FileSystemHandler* handler : m_Mounted)
            if (handler->IsAbsoluteFilePath(path))
                return true;
    }
    return m_LocalHandler->IsAbsoluteFilePath(path);
}

bool FileSystem::Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, FileEnumerationFlag flags)
{
    // Size-only requests are turned down before the path is resolved.
    if ((flags & kFileEnumerationSizeOnly) != 0)
        return false;
    FileSystemEntry entry(path);
    FileSystemHandler* handler = entry.Data().handler;
    return handler != nullptr && handler->Enumerate(entry.Path(), out, recursive, nullptr, flags);
}

// The two directory calls use static functions and no state of this object; the three after them
// ask the local handler, even when the chain is the default.
core::string FileSystem::CurrentDirectory() { return LocalFileSystemHandler::CurrentDirectory(); }
core::string FileSystem::SetCurrentDirectory(const core::string& directory) { return LocalFileSystemHandler::SetCurrentDirectory(directory); }
core::string FileSystem::GetApplicationPath() { return m_LocalHandler->GetApplicationPath(); }
core::string FileSystem::GetApplicationFolder() { return m_LocalHandler->GetApplicationFolder(); }
core::string FileSystem::LastErrorMessage() { return m_LocalHandler->LastErrorMessage(); }

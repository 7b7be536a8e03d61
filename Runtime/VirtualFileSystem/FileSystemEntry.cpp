#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

void FileSystemEntry::Set(const char* path)
{
    // A fresh record releases the old binding and clears every field.
    m_Data = FileEntryData();
    if (!CopyFileEntryPath(m_Data.path, path))
    {
        m_Data.lastError = kFileSystemErrorFailure;
        return;
    }
    for (char* c = m_Data.path; *c != '\0'; ++c)
        if (*c == '\\')
            *c = '/';
    FileSystem* fileSystem = GetFileSystem();
    FileSystemHandler* handler = fileSystem != nullptr ? fileSystem->GetHandlerForPath(path) : nullptr;
    if (handler != nullptr)
        handler->InitializeFileEntry(m_Data);
}

bool FileSystemEntry::Exists() { return m_Data.handler != nullptr && m_Data.handler->Exists(m_Data); }
bool FileSystemEntry::IsDir() { return m_Data.handler != nullptr && m_Data.handler->IsDir(m_Data); }
bool FileSystemEntry::FolderExists() { return m_Data.handler != nullptr && m_Data.handler->IsDir(m_Data) && m_Data.handler->Exists(m_Data); }
bool FileSystemEntry::IsLocked() { return m_Data.handler != nullptr && m_Data.handler->IsLocked(m_Data); }
bool FileSystemEntry::CreateAsDir() { return m_Data.handler != nullptr && m_Data.handler->CreateAsDir(m_Data); }
bool FileSystemEntry::Delete(bool recursive) { return m_Data.handler != nullptr && m_Data.handler->Delete(m_Data, recursive); }

bool FileSystemEntry::ToLocal(core::string& localPath, uint64_t& offset, uint64_t& size)
{
    return m_Data.handler != nullptr && m_Data.handler->ToLocal(m_Data, localPath, offset, size);
}

uint64_t FileSystemEntry::Size() { return m_Data.accessorHandler != nullptr ? m_Data.accessorHandler->Size(m_Data) : 0; }

bool FileSystemEntry::Lock(FileLockMode mode, FileAccessor* accessor)
{
    if (m_Data.handler == nullptr || !m_Data.handler->Lock(m_Data, mode))
        return false;
    if (accessor != nullptr)
    {
        if (accessor->m_Opened)
            accessor->Close();
        accessor->m_Opened = false;
        accessor->m_Entry = m_Data;
        accessor->m_Entry.fileHandle = m_Data.fileHandle;
    }
    return true;
}

FileAccessor::~FileAccessor()
{
    if (m_Opened)
        Close();
}

bool FileAccessor::Open(const FileSystemEntry& entry, FilePermission permission, FileAutoBehavior behavior)
{
    // Reopening releases what the accessor held, so no descriptor is lost.
    if (m_Opened)
        Close();
    m_Entry = entry.Data();
    m_Entry.fileHandle = nullptr;
    m_Opened = true;
    if (m_Entry.accessorHandler == nullptr)
    {
        // Keep the reason an unbound entry gives (an overlong path).
        m_Entry.lastError = entry.Data().lastError;
        return false;
    }
    return m_Entry.accessorHandler->Open(m_Entry, permission, behavior);
}

bool FileAccessor::Open(const char* path, FilePermission permission, FileAutoBehavior behavior)
{
    return Open(FileSystemEntry(path), permission, behavior);
}

bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return m_Entry.accessorHandler != nullptr && m_Entry.accessorHandler->Read(m_Entry, size, buffer, bytesRead);
}

bool FileAccessor::Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return m_Entry.accessorHandler != nullptr && m_Entry.accessorHandler->Read(m_Entry, position, size, buffer, bytesRead);
}

bool FileAccessor::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return m_Entry.accessorHandler != nullptr && m_Entry.accessorHandler->Write(m_Entry, size, data, bytesWritten);
}

bool FileAccessor::Write(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return m_Entry.accessorHandler != nullptr && m_Entry.accessorHandler->Write(m_Entry, position, size, data, bytesWritten);
}

bool FileAccessor::Seek(int64_t offset, FileOrigin origin)
{
    return m_Entry.accessorHandler != nullptr && m_Entry.accessorHandler->Seek(m_Entry, offset, origin);
}

uint64_t FileAccessor::Position() { return m_Entry.accessorHandler != nullptr ? m_Entry.accessorHandler->Position(m_Entry) : 0; }
uint64_t FileAccessor::Size() { return m_Entry.accessorHandler != nullptr ? m_Entry.accessorHandler->Size(m_Entry) : 0; }

bool FileAccessor::Close()
{
    if (!m_Opened)
        return true;
    return m_Entry.accessorHandler != nullptr && m_Entry.accessorHandler->Close(m_Entry);
}

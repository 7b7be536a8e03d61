/*
 * Forwards an entry's data calls to one wrapped file object. The file keeps the position, so the
 * entry argument is mostly unused, and with no file the calls return false or zero. Folder
 * creation, deletion and locking set a not-supported error instead.
 */
#include "Runtime/VirtualFileSystem/IFileAdapter.h"
#include "Runtime/Allocator/MemoryMacros.h"

// The label that allocates the adapter is also stored in it, because Close must free it under the
// same one.
FileSystemEntry IFileAdapter::CreateFileSystemEntry(MemLabelId label, IFile* file, bool ownsFile)
{
    FileEntryData data;
    data.accessorHandler = ZELTO_NEW(IFileAdapter, label)(label, file, ownsFile);
    return FileSystemEntry(data);
}

// Opens nothing: the file must already be open, and the permission and behavior are ignored. The
// file pointer serves as the entry's handle.
bool IFileAdapter::Open(FileEntryData& entry, FilePermission, FileAutoBehavior)
{
    if (m_File == nullptr || !m_File->IsOpen())
        return false;
    entry.fileHandle = m_File;
    return true;
}

bool IFileAdapter::Read(FileEntryData&, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return m_File != nullptr && m_File->Read(position, size, buffer, bytesRead);
}

bool IFileAdapter::Read(FileEntryData&, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return m_File != nullptr && m_File->Read(size, buffer, bytesRead);
}

bool IFileAdapter::Write(FileEntryData&, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return m_File != nullptr && m_File->Write(position, size, data, bytesWritten);
}

bool IFileAdapter::Write(FileEntryData&, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return m_File != nullptr && m_File->Write(size, data, bytesWritten);
}

bool IFileAdapter::Close(FileEntryData& entry)
{
    // Stays true when the file is not owned, because that file is left open for its owner.
    bool result = true;
    if (m_OwnsFile && m_File != nullptr)
    {
        result = m_File->Close();
        IFile* file = m_File;
        ZELTO_DELETE(file, m_Label);
    }
    // The entry is unbound before the adapter goes, so it keeps no pointer to freed memory.
    entry.fileHandle = nullptr;
    entry.accessorHandler = nullptr;
    IFileAdapter* self = this;
    // Copied to a local because m_Label is part of the object being destroyed.
    MemLabelId label = m_Label;
    ZELTO_DELETE(self, label);
    return result;
}

bool IFileAdapter::Seek(FileEntryData&, int64_t offset, FileOrigin origin) { return m_File != nullptr && m_File->Seek(offset, origin); }
uint64_t IFileAdapter::Position(FileEntryData&) { return m_File != nullptr ? m_File->Position() : 0; }
bool IFileAdapter::SetLength(FileEntryData&, uint64_t length) { return m_File != nullptr && m_File->SetLength(length); }
uint64_t IFileAdapter::Size(FileEntryData&) { return m_File != nullptr ? m_File->Size() : 0; }

bool IFileAdapter::IsDir(FileEntryData&) { return false; }

bool IFileAdapter::CreateAsDir(FileEntryData& entry)
{
    entry.lastError = kFileSystemErrorNotSupported;
    return false;
}

bool IFileAdapter::Delete(FileEntryData& entry, bool)
{
    entry.lastError = kFileSystemErrorNotSupported;
    return false;
}

bool IFileAdapter::Lock(FileEntryData& entry, FileLockMode)
{
    entry.lastError = kFileSystemErrorNotSupported;
    return false;
}

bool IFileAdapter::Enumerate(const char*, FileEntryInfoArray*, bool, uint64_t*, FileEnumerationFlag) { return false; }
// Tells whether a file is attached, not whether it is still open.
bool IFileAdapter::Exists(FileEntryData&) { return m_File != nullptr; }

/*
 * Puts a permission check and a moving position on top of a reference-counted byte store that does
 * the actual copying. The calls without a position forward to the positional ones with m_Position,
 * and those move it to the end of what was transferred. Closing drops the reference, after which
 * reads, writes and length changes fail and the size is 0.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"
#include "Runtime/VirtualFileSystem/IFileAdapter.h"

MemoryFile::MemoryFile(MemLabelId label, MemoryFileData* data, FilePermission permission)
    : m_Data(data), m_Permission(permission), m_Label(label), m_Position(0)
{
    if (m_Data != nullptr)
        m_Data->Retain();
    else
        m_Data = ZELTO_NEW(MultiBlocksMemoryFileData, label)(label, MultiBlocksMemoryFileData::kDefaultBlockSize);
}

MemoryFile::~MemoryFile()
{
    Close();
}

FileSystemEntry MemoryFile::CreateFileSystemEntry(MemLabelId label, FilePermission permission, void* bytes, uint64_t length, bool takeOwnership)
{
    // The new data starts with one reference and the file's constructor adds a second, so the
    // release below must come after the file exists or it would destroy the data.
    MemoryFileData* data = ZELTO_NEW(SingleBlockMemoryFileData, label)(label, bytes, length, takeOwnership);
    MemoryFile* file = ZELTO_NEW(MemoryFile, label)(label, data, permission);
    data->Release();  // the file holds the only reference now
    return IFileAdapter::CreateFileSystemEntry(label, file, true);
}

bool MemoryFile::Close()
{
    if (m_Data != nullptr)
    {
        m_Data->Release();
        // Clearing the pointer lets the destructor call Close again without releasing twice.
        m_Data = nullptr;
    }
    return true;
}

bool MemoryFile::Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (m_Data == nullptr || (m_Permission != kFilePermissionRead && m_Permission != kFilePermissionReadWrite))
        return false;
    const uint64_t count = m_Data->Read(position, size, buffer);
    if (bytesRead != nullptr)
        *bytesRead = count;
    // At size 10, a read at 10 succeeds with 0 bytes while one at 11 fails; in both cases
    // m_Position stays put.
    if (count == 0)
        return position <= m_Data->Size();
    m_Position = position + count;
    return true;
}

bool MemoryFile::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return Read(m_Position, size, buffer, bytesRead);
}

bool MemoryFile::Write(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (m_Data == nullptr || m_Permission == kFilePermissionRead)
        return false;
    const uint64_t count = m_Data->Write(position, size, data);
    m_Position = position + count;
    if (bytesWritten != nullptr)
        *bytesWritten = count;
    return true;
}

bool MemoryFile::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return Write(m_Position, size, data, bytesWritten);
}

bool MemoryFile::Seek(int64_t offset, FileOrigin origin)
{
    const uint64_t size = Size();
    uint64_t target;
    switch (origin)
    {
    case kFileOriginBegin:
        if (offset < 0)
            return false;
        target = static_cast<uint64_t>(offset);
        break;
    case kFileOriginCurrent:
        // Adding 1 before negating avoids overflow for the lowest int64_t: -3 gives 2 + 1 = 3,
        // which must not exceed m_Position.
        if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) + 1 > m_Position)
            return false;
        // A negative offset wraps as unsigned, so the sum still subtracts: 10 with -3 gives 7.
        target = m_Position + static_cast<uint64_t>(offset);
        break;
    case kFileOriginEnd:
        // Counted backwards from the end.
        if (offset < 0 || static_cast<uint64_t>(offset) > size)
            return false;
        target = size - static_cast<uint64_t>(offset);
        break;
    default:
        return false;
    }
    if (target > size)
        return false;
    m_Position = target;
    return true;
}

bool MemoryFile::SetLength(uint64_t length)
{
    if (m_Data == nullptr || m_Permission == kFilePermissionRead)
        return false;
    // m_Position is not moved, so after a shrink it can lie past the new end, where a sequential
    // read returns false.
    m_Data->SetLength(length);
    return true;
}

uint64_t MemoryFile::Size()
{
    return m_Data != nullptr ? m_Data->Size() : 0;
}

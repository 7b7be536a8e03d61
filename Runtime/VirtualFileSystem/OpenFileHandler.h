#pragma once

#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/Allocator/MemoryMacros.h"

// A handler whose open file lives in FileEntryData::fileHandle as a `File*`
// allocated with ZELTO_NEW under kMemFile: the handler's Open attaches it
// (AttachOpenFile), Close deletes it. The per-file calls go straight to that
// file; on an entry that is not open they fail (Read, Write, Seek, Close) or
// report 0 (Position). `File` needs Read, Write, Seek and Position with the
// IFile signatures; it need not derive from IFile.
//
// `Base` is the handler interface the concrete handler implements
// (FileSystemHandler or one of its refinements). Open, Size and SetLength
// stay with the concrete handler: they differ per store; a handler with more
// to undo on close overrides Close and calls DeleteOpenFile.
template <class File, class Base = FileSystemHandler>
class OpenFileHandler : public Base
{
public:
    bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
    {
        File* file = OpenFile(entry);
        return file != nullptr && file->Read(position, size, buffer, bytesRead);
    }

    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override
    {
        File* file = OpenFile(entry);
        return file != nullptr && file->Read(size, buffer, bytesRead);
    }

    bool Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override
    {
        File* file = OpenFile(entry);
        return file != nullptr && file->Write(position, size, data, bytesWritten);
    }

    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override
    {
        File* file = OpenFile(entry);
        return file != nullptr && file->Write(size, data, bytesWritten);
    }

    bool Seek(FileEntryData& entry, int64_t offset, FileOrigin origin) override
    {
        File* file = OpenFile(entry);
        return file != nullptr && file->Seek(offset, origin);
    }

    uint64_t Position(FileEntryData& entry) override
    {
        File* file = OpenFile(entry);
        return file != nullptr ? file->Position() : 0;
    }

    bool Close(FileEntryData& entry) override { return DeleteOpenFile(entry); }

protected:
    static File* OpenFile(FileEntryData& entry) { return static_cast<File*>(entry.fileHandle); }

    // Makes `file` the entry's open file, served by this handler.
    void AttachOpenFile(FileEntryData& entry, File* file)
    {
        entry.handler = this;
        entry.accessorHandler = this;
        entry.fileHandle = file;
    }

    // Deletes the entry's open file and clears its error; false when the
    // entry had none.
    static bool DeleteOpenFile(FileEntryData& entry)
    {
        File* file = OpenFile(entry);
        if (file == nullptr)
            return false;
        ZELTO_DELETE(file, kMemFile);
        entry.lastError = kFileSystemErrorNone;
        entry.fileHandle = nullptr;
        return true;
    }
};

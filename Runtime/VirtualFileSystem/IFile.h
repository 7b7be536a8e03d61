#pragma once
// One open file that only offers reads and writes, such as a file inside an
// archive or one held in memory. `IFileAdapter` makes it usable through a
// `FileAccessor`.
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

class IFile
{
public:
    virtual ~IFile() = default;
    virtual bool IsOpen() = 0;
    virtual bool Close() = 0;
    virtual bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Write(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) = 0;
    virtual bool Write(uint64_t size, const void* data, uint64_t* bytesWritten) = 0;
    virtual bool Seek(int64_t offset, FileOrigin origin) = 0;
    virtual uint64_t Position() = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    virtual void Flush() = 0;
};

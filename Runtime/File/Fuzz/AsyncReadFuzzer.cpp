// Drives the background and synchronous readers with ranges taken from the
// input, as a serialized file's stored offsets and sizes reach them: over a
// small file of known bytes, every completed read must hold exactly the
// file's bytes at its offset, a range past the end must not complete, and
// no read may write outside its buffer.
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    const uint64_t kFileSize = 3000;
    std::string s_Path;

    uint8_t ByteAt(uint64_t offset) { return uint8_t(offset * 31 + 7); }

    uint64_t Take(const uint8_t*& data, size_t& size, int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes && size > 0; ++i, ++data, --size)
            value |= uint64_t(*data) << (8 * i);
        return value;
    }

    void Check(const AsyncReadCommand& command, const std::vector<uint8_t>& buffer, uint64_t offset, uint64_t length)
    {
        const int32_t status = command.status.load();
        if (status != AsyncReadCommand::kCompleted)
            return;
        // Nothing asked, nothing to miss: an empty range may complete anywhere.
        if (length > 0 && offset + length > kFileSize)
            std::abort(); // a range past the end reported as read
        for (uint64_t i = 0; i < length; ++i)
            if (buffer[i] != ByteAt(offset + i))
                std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/tavrin-asyncread-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    std::vector<uint8_t> bytes(kFileSize);
    for (uint64_t i = 0; i < kFileSize; ++i)
        bytes[i] = ByteAt(i);
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    close(fd);
    s_Path = name;
    std::atexit([] {
        CleanupAsyncReadManager();
        FileSystem::Shutdown();
        std::remove(s_Path.c_str());
    });
    FileSystem::Start();
    InitializeAsyncReadManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Up to eight requests: a mode byte, then offset and length (16 bits each,
    // so ranges reach past the file's end).
    for (int n = 0; n < 8 && size > 0; ++n)
    {
        const uint8_t mode = uint8_t(Take(data, size, 1));
        const uint64_t offset = Take(data, size, 2) % 4096;
        const uint64_t length = Take(data, size, 2) % 4096;
        std::vector<uint8_t> buffer(length ? length : 1);
        AsyncReadCommand command;
        command.fileName = core::string(s_Path.c_str());
        command.buffer = buffer.data();
        command.offset = offset;
        command.size = length;
        command.priority = mode & 2;
        if (mode & 1)
        {
            SyncReadRequest(&command);
            Check(command, buffer, offset, length);
            continue;
        }
        // A read list of up to three ranges inside the same buffer.
        ReadCommand ranges[3];
        const uint32_t count = (mode >> 2) % 4;
        std::vector<std::vector<uint8_t>> parts(count);
        std::vector<uint64_t> partOffsets(count), partSizes(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            partOffsets[i] = Take(data, size, 2) % 4096;
            partSizes[i] = Take(data, size, 1);
            parts[i].resize(partSizes[i] ? partSizes[i] : 1);
            ranges[i] = ReadCommand{parts[i].data(), partOffsets[i], partSizes[i]};
        }
        if (count > 0)
        {
            command.readList = ranges;
            command.readCount = count;
        }
        AsyncReadRequest(&command);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (command.status.load() == AsyncReadCommand::kNotStarted || command.status.load() == AsyncReadCommand::kInProgress)
        {
            if (std::chrono::steady_clock::now() > deadline)
                std::abort(); // a request that never completes
            std::this_thread::yield();
        }
        if (count == 0)
            Check(command, buffer, offset, length);
        else if (command.status.load() == AsyncReadCommand::kCompleted)
            for (uint32_t i = 0; i < count; ++i)
            {
                if (partSizes[i] > 0 && partOffsets[i] + partSizes[i] > kFileSize)
                    std::abort();
                for (uint64_t b = 0; b < partSizes[i]; ++b)
                    if (parts[i][b] != ByteAt(partOffsets[i] + b))
                        std::abort();
            }
    }
    return 0;
}

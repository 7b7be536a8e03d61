/*
 * Wraps an entry and an accessor, both on the heap, as one open file. Open makes the path absolute
 * and hands over to OpenFileSystemEntry, which replaces the current pair; Close releases it.
 * Reads, seeks and the length check IsValid first and give 0 or false without a pair.
 */
#include "Runtime/VirtualFileSystem/File.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <ctime>

namespace
{
    std::atomic<double> g_RetryDelaySeconds{0.2};
    const int kOpenAttempts = 5;

    void SleepSeconds(double seconds)
    {
        if (seconds <= 0)
            return;
        timespec request;
        request.tv_sec = time_t(seconds);
        request.tv_nsec = long((seconds - double(request.tv_sec)) * 1e9);
        // When a signal interrupts it, nanosleep writes the time left into its second argument, so
        // the loop sleeps just the rest.
        while (nanosleep(&request, &request) != 0)
        {
        }
    }
}

void File::SetRetryDelaySeconds(double seconds) { g_RetryDelaySeconds.store(seconds); }

bool File::Open(core::string_ref path, FilePermission permission, FileAutoBehavior behavior)
{
    return OpenFileSystemEntry(FileSystemEntry(PathToAbsolutePath(path)), permission, behavior);
}

bool File::OpenFileSystemEntry(const FileSystemEntry& entry, FilePermission permission, FileAutoBehavior behavior)
{
    // A File may be reopened: the old accessor is closed before the pair is replaced.
    if (m_Accessor != nullptr)
        m_Accessor->Close();
    ZELTO_DELETE(m_Accessor, kMemResource);
    ZELTO_DELETE(m_Entry, kMemResource);
    m_Position = 0;

    m_Entry = ZELTO_NEW(FileEntryData, kMemResource)(entry.Data());
    m_Accessor = ZELTO_NEW(FileAccessor, kMemResource)();

    // With the retry flag, five attempts have four pauses between them, so at 0.2 seconds a
    // failing open blocks the calling thread for at least 0.8 seconds.
    int attempts = (behavior & kFileAutoBehaviorRetryOnOpen) ? kOpenAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            SleepSeconds(g_RetryDelaySeconds.load());
        if (m_Accessor->Open(entry, permission, behavior))
            return true;
    }
    Close();
    return false;
}

uint64_t File::Read(uint64_t position, void* buffer, uint64_t size)
{
    // Set before the checks, so a read of size 0 or on an unopened file still changes GetPosition.
    m_Position = position;
    if (size == 0 || !IsValid())
        return 0;
    uint64_t total = 0;
    char* out = static_cast<char*>(buffer);
    // The accessor may deliver less than asked, so the rest is requested until the buffer is full.
    // A failure and the end of the file both stop the loop; the caller sees either as a short
    // count.
    while (total < size)
    {
        uint64_t got = 0;
        if (!m_Accessor->Read(m_Position, size - total, out + total, &got) || got == 0)
            break;
        m_Position += got;
        total += got;
    }
    return total;
}

uint64_t File::Read(void* buffer, uint64_t size)
{
    if (!IsValid())
        return 0;
    // Starts from the accessor's own position, not from m_Position.
    return Read(m_Accessor->Position(), buffer, size);
}

bool File::Seek(int64_t offset, FileOrigin origin)
{
    if (!IsValid() || !m_Accessor->Seek(offset, origin))
        return false;
    m_Position = m_Accessor->Position();
    return true;
}

uint64_t File::GetFileLength() const
{
    return IsValid() ? m_Accessor->Size() : 0;
}

bool File::Close()
{
    bool failed = false;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        // Must come before the entry is deleted, because the message takes its path. The pair is
        // released even when closing fails.
        core::string message("Closing file ", kMemString);
        if (m_Entry != nullptr)
            message.append(m_Entry->path);
        DebugStringToFileData data;
        data.message = message.c_str();
        data.file = __FILE__;
        data.line = 483;
        data.column = -1;
        data.flags = kError;
        DebugStringToFile(data);
        failed = true;
    }
    ZELTO_DELETE(m_Accessor, kMemResource);
    ZELTO_DELETE(m_Entry, kMemResource);
    return !failed;
}

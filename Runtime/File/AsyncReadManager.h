#pragma once
// Reads byte ranges of files in the background on one thread,
// "Loading.AsyncRead", or synchronously on the caller's thread. Both keep the
// files they touch open in their own cache of ten (`OpenFileCache`).
//
// A request is a caller-owned `AsyncReadCommand` that must stay alive until
// it completes; completion stores the status in the command, or calls its
// callback instead (on the reading thread for queued commands, on the
// caller's thread, with the synchronous cache locked, for synchronous ones:
// such a callback must not issue another synchronous read).
//
// Every queued command completes: when the manager is cleaned up, those not
// yet read complete as failed, so nobody waits forever on them.
#include "Runtime/Containers/CoreString.h"

#include <atomic>
#include <cstdint>

// One range of a read list.
struct ReadCommand
{
    void* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct AsyncReadCommand
{
    enum Status : int32_t
    {
        kCompleted = 0,
        kInProgress = 1,
        kFailed = 2,
        kNotStarted = 3,
    };
    typedef void (*Callback)(AsyncReadCommand* command, Status status);

    core::string fileName;
    void* buffer = nullptr;
    uint64_t size = 0;
    uint64_t offset = 0;
    // Written by the reading thread, read by the caller.
    std::atomic<int32_t> status{kNotStarted};
    // Not 0: a queued command completes as failed without reading.
    int32_t skip = 0;
    // With a count, these ranges are read instead of the single range.
    ReadCommand* readList = nullptr;
    uint32_t readCount = 0;
    void* userData = nullptr;
    Callback callback = nullptr;
    // Not 0: served before every command of priority 0.
    int32_t priority = 0;
};

void InitializeAsyncReadManager();
bool IsAsyncReadManagerInitialized();
// Safe while other threads issue requests: a request that already reached
// the manager finishes with it (clean-up waits for it), one that comes later
// completes as failed at once. Must not be called from a read's callback.
void CleanupAsyncReadManager();

// Queues the command and returns at once. Without a manager the command
// completes as failed at once.
void AsyncReadRequest(AsyncReadCommand* command);
// Reads the single range on the calling thread (the read list and the skip
// flag are not used) and returns when the command has completed.
void SyncReadRequest(AsyncReadCommand* command);
// Closes the file of `path` in both caches, so it can be replaced or deleted.
void AsyncReadForceCloseFile(const core::string& path);

/*
 * Passes read commands from calling threads to one background thread, and performs synchronous
 * ones in place. The free functions at the end reach the manager through a counted use, so
 * clean-up can wait for callers before deleting it. A queued command moves from the shared
 * incoming queue into one of the reading thread's two private lists, is read through that thread's
 * file cache and then completed. Synchronous reads bypass the queue and use the second cache. The
 * queue and the two caches each have their own lock.
 */
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/File/OpenFileCache.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>

namespace
{
    // With a callback the status field is left as it was, so the callback has to store the status
    // itself if somebody polls it. The owner may free the command once it has completed, so
    // nothing here touches it afterwards.
    void Complete(AsyncReadCommand* command, AsyncReadCommand::Status status)
    {
        if (command->callback != nullptr)
            command->callback(command, status);
        else
            command->status.store(status, std::memory_order_release);
    }

    // Reads one range exactly, or fails.
    bool ReadRange(File& file, void* buffer, uint64_t offset, uint64_t size)
    {
        // A short read counts as a failure: 4 bytes asked at offset 8 of a ten-byte file can yield
        // 2 at most.
        return file.Read(offset, buffer, size) == size;
    }
}

class AsyncReadManagerThreaded
{
public:
    AsyncReadManagerThreaded();
    ~AsyncReadManagerThreaded();

    void Request(AsyncReadCommand* command);
    void SyncRequest(AsyncReadCommand* command);
    void ForceCloseFile(const core::string& path);

private:
    static void* ThreadEntry(void* self);
    void Run();
    void GetIncomingRequests(dynamic_array<AsyncReadCommand*>& normal, dynamic_array<AsyncReadCommand*>& high);
    bool PumpRequests(dynamic_array<AsyncReadCommand*>& normal, dynamic_array<AsyncReadCommand*>& high);
    void FailAll(dynamic_array<AsyncReadCommand*>& commands);

    Mutex m_QueueMutex;
    dynamic_array<AsyncReadCommand*> m_Incoming;
    Thread m_Thread;
    Semaphore m_Semaphore;
    // With a lock for each cache, a synchronous read does not wait for a background read in
    // progress.
    Mutex m_ThreadCacheMutex;
    OpenFileCache m_ThreadCache;
    Mutex m_SyncCacheMutex;
    OpenFileCache m_SyncCache;
    std::atomic<bool> m_Running;
};

namespace
{
    std::atomic<AsyncReadManagerThreaded*> g_Manager{nullptr};
    // Callers inside a request. Clean-up unpublishes the manager first and
    // then waits for this to drain before it deletes: a request that saw
    // the manager finishes with it; a later one sees none and fails at once.
    std::atomic<int> g_Users{0};

    class ManagerUse
    {
    public:
        // Sequentially consistent, as is clean-up's exchange and count read:
        // either clean-up sees this use, or this use sees no manager.
        ManagerUse()
        {
            // Counted before the pointer is loaded. The other way round, clean-up could find a
            // count of zero and delete the manager between the two steps.
            g_Users.fetch_add(1, std::memory_order_seq_cst);
            m_Manager = g_Manager.load(std::memory_order_seq_cst);
        }
        ~ManagerUse() { g_Users.fetch_sub(1, std::memory_order_release); }
        ManagerUse(const ManagerUse&) = delete;
        ManagerUse& operator=(const ManagerUse&) = delete;
        AsyncReadManagerThreaded* Get() const { return m_Manager; }

    private:
        AsyncReadManagerThreaded* m_Manager;
    };
}

AsyncReadManagerThreaded::AsyncReadManagerThreaded() : m_Incoming(kMemFile), m_Running(false)
{
    m_Incoming.reserve(16);
    m_Thread.SetName("Loading.AsyncRead");
    m_Running = m_Thread.Run(&ThreadEntry, this);
}

AsyncReadManagerThreaded::~AsyncReadManagerThreaded()
{
    if (m_Running)
    {
        // Quit is flagged before the semaphore is signalled. A thread woken first could find no
        // quit flag, go back to waiting and leave the wait for its exit hanging.
        m_Thread.SignalQuit();
        m_Semaphore.Signal();
        m_Thread.WaitForExit();
        m_Running = false;
    }
    // What was queued after the thread's last look completes as failed too.
    {
        Mutex::AutoLock lock(m_QueueMutex);
        // Callbacks run here with the queue lock held. The manager is already unpublished, so a
        // request made from one of them cannot come back to this queue.
        FailAll(m_Incoming);
    }
    {
        Mutex::AutoLock lock(m_ThreadCacheMutex);
        m_ThreadCache.ForceCloseAll();
    }
    Mutex::AutoLock lock(m_SyncCacheMutex);
    m_SyncCache.ForceCloseAll();
}

void AsyncReadManagerThreaded::FailAll(dynamic_array<AsyncReadCommand*>& commands)
{
    for (AsyncReadCommand* command : commands)
        Complete(command, AsyncReadCommand::kFailed);
    commands.clear();
}

void AsyncReadManagerThreaded::Request(AsyncReadCommand* command)
{
    {
        Mutex::AutoLock lock(m_QueueMutex);
        // Set before the command becomes visible to the reading thread. Stored after the push, it
        // could overwrite a final status. From the push on, the command may complete at any moment
        // and is not touched again.
        command->status.store(AsyncReadCommand::kInProgress, std::memory_order_release);
        m_Incoming.push_back(command);
    }
    m_Semaphore.Signal();
}

void* AsyncReadManagerThreaded::ThreadEntry(void* self)
{
    static_cast<AsyncReadManagerThreaded*>(self)->Run();
    return nullptr;
}

void AsyncReadManagerThreaded::Run()
{
    dynamic_array<AsyncReadCommand*> normal(kMemFile);
    dynamic_array<AsyncReadCommand*> high(kMemFile);
    normal.reserve(16);
    high.reserve(16);
    while (!m_Thread.IsQuitSignaled())
    {
        m_Semaphore.WaitForSignal();
        // One wake-up drains everything, so signals can outnumber the work left: after three
        // requests served in one go, the two remaining signals each find empty lists and the
        // thread waits again.
        while (!m_Thread.IsQuitSignaled() && PumpRequests(normal, high))
        {
        }
    }
    // Asked to quit: nothing taken over is left waiting.
    GetIncomingRequests(normal, high);
    FailAll(high);
    FailAll(normal);
}

void AsyncReadManagerThreaded::GetIncomingRequests(dynamic_array<AsyncReadCommand*>& normal, dynamic_array<AsyncReadCommand*>& high)
{
    Mutex::AutoLock lock(m_QueueMutex);
    // Any priority other than 0, negative ones included, goes to the high list. Arrival order is
    // kept within each list.
    for (AsyncReadCommand* command : m_Incoming)
        (command->priority != 0 ? high : normal).push_back(command);
    m_Incoming.clear();
}

bool AsyncReadManagerThreaded::PumpRequests(dynamic_array<AsyncReadCommand*>& normal, dynamic_array<AsyncReadCommand*>& high)
{
    // Collected anew before each command, so a high one arriving during a read overtakes the
    // normal ones still waiting: with A being read and B behind it, a high C gives A, C, B.
    GetIncomingRequests(normal, high);
    if (normal.empty() && high.empty())
        return false;
    dynamic_array<AsyncReadCommand*>& list = high.empty() ? normal : high;
    AsyncReadCommand* command = list[0];
    AsyncReadCommand::Status status = AsyncReadCommand::kFailed;
    if (command->skip == 0)
    {
        // Held for the whole read, because the file belongs to a cache slot that a forced close
        // from another thread would otherwise close midway. It is released before the command
        // completes.
        Mutex::AutoLock lock(m_ThreadCacheMutex);
        if (File* file = m_ThreadCache.OpenCached(command->fileName))
        {
            bool ok = true;
            if (command->readCount != 0)
            {
                // Stops at the first range that fails. Buffers of earlier ranges are already
                // filled by then, though the command as a whole reports failure.
                for (uint32_t i = 0; i < command->readCount && ok; ++i)
                    ok = ReadRange(*file, command->readList[i].buffer, command->readList[i].offset, command->readList[i].size);
            }
            else
                ok = ReadRange(*file, command->buffer, command->offset, command->size);
            status = ok ? AsyncReadCommand::kCompleted : AsyncReadCommand::kFailed;
        }
    }
    list.erase(list.begin());
    Complete(command, status);
    return true;
}

void AsyncReadManagerThreaded::SyncRequest(AsyncReadCommand* command)
{
    Mutex::AutoLock lock(m_SyncCacheMutex);
    File* file = m_SyncCache.OpenCached(command->fileName);
    bool ok = file != nullptr && ReadRange(*file, command->buffer, command->offset, command->size);
    Complete(command, ok ? AsyncReadCommand::kCompleted : AsyncReadCommand::kFailed);
}

void AsyncReadManagerThreaded::ForceCloseFile(const core::string& path)
{
    {
        // The two cache locks are taken one after the other, never together. Each waits for a read
        // in progress on its cache.
        Mutex::AutoLock lock(m_ThreadCacheMutex);
        m_ThreadCache.ForceClose(path);
    }
    Mutex::AutoLock lock(m_SyncCacheMutex);
    m_SyncCache.ForceClose(path);
}

void InitializeAsyncReadManager()
{
    if (g_Manager.load(std::memory_order_acquire) == nullptr)
        g_Manager.store(ZELTO_NEW(AsyncReadManagerThreaded, kMemFile)(), std::memory_order_release);
}

bool IsAsyncReadManagerInitialized()
{
    return g_Manager.load(std::memory_order_acquire) != nullptr;
}

void CleanupAsyncReadManager()
{
    // The exchange hands the manager to one caller only, so a repeated clean-up gets null and
    // returns.
    AsyncReadManagerThreaded* manager = g_Manager.exchange(nullptr, std::memory_order_seq_cst);
    if (manager == nullptr)
        return;
    // Requests already inside the manager finish first (a synchronous read
    // in progress, a command being queued); none can start any more.
    while (g_Users.load(std::memory_order_seq_cst) != 0)
        ThreadHelper::Yield();
    ZELTO_DELETE(manager, kMemFile);
}

void AsyncReadRequest(AsyncReadCommand* command)
{
    ManagerUse use;
    if (AsyncReadManagerThreaded* manager = use.Get())
        manager->Request(command);
    else
        Complete(command, AsyncReadCommand::kFailed);
}

void SyncReadRequest(AsyncReadCommand* command)
{
    ManagerUse use;
    if (AsyncReadManagerThreaded* manager = use.Get())
        manager->SyncRequest(command);
    else
        Complete(command, AsyncReadCommand::kFailed);
}

void AsyncReadForceCloseFile(const core::string& path)
{
    ManagerUse use;
    if (AsyncReadManagerThreaded* manager = use.Get())
        manager->ForceCloseFile(path);
}

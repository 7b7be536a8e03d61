/*
 * Streams file ranges to the graphics device in stages: a queued command gets a read slot and a
 * ring-buffer block, its data is read, an optional read callback may start jobs, and the device
 * pass then runs the processing callback until it reports an end. Commands travel between stages
 * in atomic queues, carried by nodes separate from the commands. Reads start only from the single
 * scheduling runner, which accepted queue calls and device passes ask to run. A command ends by
 * freeing its block, raising its fence counter and returning to the pool, in that order.
 */
#include "Runtime/GfxDevice/AsyncUploadManager.h"

#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GfxDevice/AsyncUploadFreeList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Pools/QueueAllocator.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/Threads/Mutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

namespace
{
    constexpr int kInitialRecordCount = 32;
    constexpr int kMaxDeviceThreadCallbacks = 8;
    constexpr int kMaxFenceQueries = 8;
    // A fence can tell whether it failed while its command has been reused
    // fewer times than this.
    constexpr uint32_t kFailureHistory = 32;

    // One upload from queueing to its end, pooled and reused. node has to stay the first member,
    // because the pool casts the record's address to an AtomicNode; fenceValue and failedBits
    // survive reuse so that older fences can still be answered.
    struct AsyncCommand
    {
        AtomicNode node;  // the free list's link
        // Raised by 1 each time the command finishes; kept across reuse.
        std::atomic<uint32_t> fenceValue{ 0 };
        // Bit (value % 32) set when the use with that fence value failed.
        std::atomic<uint32_t> failedBits{ 0 };
        // Held as a pointer without copying the string, so the caller's text has to stay valid at
        // least until the read is issued, which can be in a later device pass.
        const char* path = nullptr;
        uint32_t fileOffset = 0;
        uint32_t readSize = 0;
        uint8_t* buffer = nullptr;
        // Points into the same block as buffer: with readSize 1000 and extraSize 24, totalSize is
        // 1024 and this is buffer + 1000. Null when there is no extra room.
        uint8_t* extraBuffer = nullptr;
        uint32_t extraSize = 0;
        uint32_t totalSize = 0;
        AsyncUploadHandler handler;
        // The ring buffer the block came from (it outlives the block).
        QueueAllocator* ring = nullptr;
        AsyncUploadManager::State* state = nullptr;
    };

    struct DeviceThreadCallback
    {
        void (*callback)(void*) = nullptr;
        void* userData = nullptr;
    };

    AsyncUploadCallbackInfo InfoOf(const AsyncCommand& command)
    {
        AsyncUploadCallbackInfo info;
        info.userData = command.handler.userData;
        info.buffer = command.buffer;
        info.readSize = command.readSize;
        info.extraBuffer = command.extraBuffer;
        info.extraSize = command.extraSize;
        return info;
    }

    double SecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

struct AsyncUploadManager::State
{
    State()
        : commands(kInitialRecordCount, kMemGfxDevice)
    {
        commandQueue = CreateAtomicQueue(kMemGfxDevice);
        uploadQueue = CreateAtomicQueue(kMemGfxDevice);
        retryQueue = CreateAtomicQueue(kMemGfxDevice);
        for (int i = 0; i < kInitialRecordCount; ++i)
            freeNodes.Push(NewNode());
    }

    ~State()
    {
        while (AtomicNode* node = freeNodes.Pop())
            ZELTO_FREE(kMemGfxDevice, node);
        DestroyAtomicQueue(commandQueue, kMemGfxDevice);
        DestroyAtomicQueue(uploadQueue, kMemGfxDevice);
        DestroyAtomicQueue(retryQueue, kMemGfxDevice);
        if (ring != nullptr)
            ZELTO_DELETE(ring, kMemGfxDevice);
    }

    // Queue nodes change hands inside the queues, so they are made one by one
    // under the queues' label and freed one by one.
    static AtomicNode* NewNode()
    {
        AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemGfxDevice, sizeof(AtomicNode), 16));
        node->Reset();
        return node;
    }
    AtomicNode* GetNode()
    {
        AtomicNode* node = freeNodes.Pop();
        if (node == nullptr)
            node = NewNode();
        node->Reset();
        return node;
    }
    void PutNode(AtomicNode* node) { freeNodes.Push(node); }

    // ---- scheduling -------------------------------------------------------------------------
    void ScheduleAsyncCommands();
    void ScheduleAsyncCommandsInternal();
    bool ScheduleAsyncCommand(AtomicNode* node);
    bool ScheduleAsyncRead(AsyncCommand* command);
    static void AsyncReadCallbackStatic(AsyncReadCommand* slot, AsyncReadCommand::Status status);
    void AsyncReadSuccess(AsyncCommand* command);
    void AsyncReadFailure(AsyncCommand* command);
    static void QueueUploadJobStatic(void* userData);
    void FinishCommand(AsyncCommand* command, bool failed);
    void FreeBlock(AsyncCommand* command);
    void RunDeviceThreadCallbacks();

    std::atomic<int32_t> pendingReads{ 0 };
    std::atomic<int32_t> readsInFlight{ 0 };
    std::atomic<int32_t> jobsInFlight{ 0 };
    AtomicQueue* commandQueue = nullptr;
    AtomicQueue* uploadQueue = nullptr;
    AtomicQueue* retryQueue = nullptr;
    // Touched only by the single scheduling runner.
    AtomicNode* currentCommand = nullptr;
    QueueAllocator* ring = nullptr;

    // Guards the claiming and releasing of slots and the deviceCallbacks table; it is not held
    // while a handler, a read function or a device callback runs.
    Mutex mutex;
    AsyncReadCommand slots[kReadSlotCount];
    DeviceThreadCallback deviceCallbacks[kMaxDeviceThreadCallbacks];

    CappedSemaphore semaphore{ 1 };
    AsyncUploadFreeList<AsyncCommand> commands;
    AtomicStack freeNodes;
    std::atomic<int32_t> scheduleGuard{ 0 };
    // The device thread's last settings; -1: none seen yet.
    std::atomic<int32_t> bufferSizeMB{ -1 };
    std::atomic<bool> keepBuffer{ true };
    // The quality level's settings (main thread).
    AsyncUploadManagerSettings quality;
    AsyncUploadReadFunction read = nullptr;
};

// ---- scheduling --------------------------------------------------------------------------------

void AsyncUploadManager::State::ScheduleAsyncCommands()
{
    // Single runner: whoever raises the guard from 0 runs, and runs again for
    // every request made meanwhile, so none is lost.
    if (scheduleGuard.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;
    // Calls made during a pass only raise the guard: with two arriving in the first pass it stands
    // at 3, so the loop runs three passes and stops when the subtraction gives 0. This also keeps
    // a read callback that queues another upload from recursing into the scheduler.
    do
        ScheduleAsyncCommandsInternal();
    while (scheduleGuard.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0);
}

// Starts reads in queue order until one cannot start, then lets go of an idle ring buffer that is
// no longer wanted. Runs only under the guard, which is what lets currentCommand and ring be
// changed here without the mutex.
void AsyncUploadManager::State::ScheduleAsyncCommandsInternal()
{
    const int32_t configuredMB = bufferSizeMB.load(std::memory_order_acquire);
    // Until the first device pass stores a size, commands stay in commandQueue, because no ring
    // buffer size is known yet.
    if (configuredMB != -1)
    {
        for (;;)
        {
            AtomicNode* node = currentCommand != nullptr ? currentCommand : commandQueue->Dequeue();
            currentCommand = nullptr;
            if (node == nullptr)
                break;
            if (!ScheduleAsyncCommand(node))
            {
                // The node is kept apart rather than enqueued again, so the next run tries it
                // first and later commands do not overtake it.
                currentCommand = node;
                break;
            }
        }
    }
    if (ring != nullptr && ring->ReleasePendingFreedBlocks())
    {
        // A ring is kept only if persistence is on and its capacity matches the setting: with 16
        // MB set, 16 << 20 is 16777216 bytes, and a ring enlarged for one big upload is dropped
        // here.
        const uint64_t configuredBytes = uint64_t(std::max(configuredMB, 0)) << 20;
        if (!(keepBuffer.load(std::memory_order_relaxed) && ring->GetCapacity() == configuredBytes))
            ZELTO_DELETE(ring, kMemGfxDevice);
    }
}

// Returns false when no slot or block is to be had; the caller then still owns the node. On true
// the node has gone back to the pool, and the command may already have finished on another thread,
// so the caller must not touch either.
bool AsyncUploadManager::State::ScheduleAsyncCommand(AtomicNode* node)
{
    AsyncCommand* command = static_cast<AsyncCommand*>(node->GetData(0));
    if (command->readSize == 0)
    {
        PutNode(node);
        AsyncReadSuccess(command);
        pendingReads.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    }
    if (!ScheduleAsyncRead(command))
        return false;
    PutNode(node);
    return true;
}

bool AsyncUploadManager::State::ScheduleAsyncRead(AsyncCommand* command)
{
    int slot = -1;
    {
        Mutex::AutoLock lock(mutex);
        for (int i = 0; i < kReadSlotCount; ++i)
        {
            if (slots[i].status.load(std::memory_order_acquire) == AsyncReadCommand::kNotStarted)
            {
                slot = i;
                slots[i].status.store(AsyncReadCommand::kInProgress, std::memory_order_relaxed);
                break;
            }
        }
    }
    if (slot < 0)
        return false;

    // The block holds the read data and the caller's room after it; a
    // buffer that cannot hold it even empty is replaced once it is empty.
    const uint64_t needed = uint64_t(command->totalSize) + 8;
    const uint64_t configured = uint64_t(std::max(bufferSizeMB.load(std::memory_order_acquire), 0)) << 20;
    if (ring != nullptr)
        ring->ReleasePendingFreedBlocks();
    if (ring != nullptr && ring->IsEmpty() && ring->GetCapacity() < needed)
        ZELTO_DELETE(ring, kMemGfxDevice);
    void* block = nullptr;
    if (ring == nullptr)
    {
        // The ring is at least as large as this one command needs: with 4 MB set (4194304 bytes)
        // and a totalSize of 6000000, needed is 6000008 and the ring gets that size.
        const uint64_t size = std::max(configured, needed);
        if (size <= uint64_t(UINT32_MAX) - 16)
            ring = ZELTO_NEW(QueueAllocator, kMemGfxDevice)(size_t(size), kMemGfxDevice);
    }
    if (ring != nullptr)
        block = ring->Alloc(command->totalSize);
    if (block == nullptr)
    {
        // The slot was claimed before the block was sought, so it has to be given back here or it
        // would stay taken with no read to release it.
        Mutex::AutoLock lock(mutex);
        slots[slot].status.store(AsyncReadCommand::kNotStarted, std::memory_order_release);
        return false;
    }

    command->buffer = static_cast<uint8_t*>(block);
    command->extraBuffer = command->extraSize != 0 ? command->buffer + command->readSize : nullptr;
    command->ring = ring;
    AsyncReadCommand* request = &slots[slot];
    {
        Mutex::AutoLock lock(mutex);
        request->fileName = command->path != nullptr ? command->path : "";
        request->offset = command->fileOffset;
        request->size = command->readSize;
        request->buffer = command->buffer;
        request->skip = 0;
        request->readList = nullptr;
        request->readCount = 0;
        request->priority = 0;
        request->userData = command;
        request->callback = &State::AsyncReadCallbackStatic;
    }
    // Raised before the request goes out, because the callback may run inside that call and lower
    // it again.
    readsInFlight.fetch_add(1, std::memory_order_acq_rel);
    // Issued outside the lock: a reader may complete the request before it
    // returns, and the completion takes the lock.
    (read != nullptr ? read : &AsyncReadRequest)(request);
    return true;
}

// Runs when a read ends. The slot is freed before the handler is called, so another command can
// claim it meanwhile; the command pointer is therefore taken out of the slot first, and the slot
// is not touched afterwards.
void AsyncUploadManager::State::AsyncReadCallbackStatic(AsyncReadCommand* slot, AsyncReadCommand::Status status)
{
    AsyncCommand* command = static_cast<AsyncCommand*>(slot->userData);
    State* state = command->state;
    {
        Mutex::AutoLock lock(state->mutex);
        slot->userData = nullptr;
        slot->callback = nullptr;
        slot->buffer = nullptr;
        slot->status.store(AsyncReadCommand::kNotStarted, std::memory_order_release);
    }
    if (status != AsyncReadCommand::kCompleted)
        state->AsyncReadFailure(command);
    else
        state->AsyncReadSuccess(command);
    // Only the local state pointer is used here, since the command may already be finished and
    // reused. readsInFlight goes last: once it is zero, Shutdown may delete the State.
    state->pendingReads.fetch_sub(1, std::memory_order_acq_rel);
    state->readsInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

// Tells the handler while the block still exists, then ends the command without calling
// processingCallback. The signal wakes a blocked waiter, as nothing reaches uploadQueue.
void AsyncUploadManager::State::AsyncReadFailure(AsyncCommand* command)
{
    if (command->handler.readCallback != nullptr)
        command->handler.readCallback(false, InfoOf(*command));
    FreeBlock(command);
    FinishCommand(command, true);
    semaphore.Signal();
}

// The JobFence returned by the read callback delays the upload: if it is already done the command
// goes to uploadQueue now, otherwise a job that depends on it does the enqueue.
void AsyncUploadManager::State::AsyncReadSuccess(AsyncCommand* command)
{
    JobFence dependency;
    if (command->handler.readCallback != nullptr)
        dependency = command->handler.readCallback(true, InfoOf(*command));
    AtomicNode* node = GetNode();
    node->SetData(0, command);
    if (IsFenceDone(dependency))
    {
        uploadQueue->Enqueue(node);
        semaphore.Signal();
        return;
    }
    node->SetData(1, this);
    jobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    JobFence unused;
    ScheduleJobDependsInternal(unused, &State::QueueUploadJobStatic, node, dependency);
}

void AsyncUploadManager::State::QueueUploadJobStatic(void* userData)
{
    AtomicNode* node = static_cast<AtomicNode*>(userData);
    State* state = static_cast<State*>(node->GetData(1));
    node->SetData(1, nullptr);
    // Enqueue comes before the signal, so a woken waiter finds the node, and the count is lowered
    // last, because Shutdown may delete the State once it is zero.
    state->uploadQueue->Enqueue(node);
    state->semaphore.Signal();
    state->jobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

void AsyncUploadManager::State::FreeBlock(AsyncCommand* command)
{
    if (command->buffer != nullptr && command->ring != nullptr)
        command->ring->Free(command->buffer);
    command->buffer = nullptr;
    command->extraBuffer = nullptr;
    command->ring = nullptr;
}

// Ends one use of a command: the outcome bit is written first, then the counter is raised, then
// the record goes back to the pool. With value 37 the bit is 37 % 32 = 5 and the counter becomes
// 38. After Put another thread may take the record, so nothing here may touch it after that.
void AsyncUploadManager::State::FinishCommand(AsyncCommand* command, bool failed)
{
    const uint32_t value = command->fenceValue.load(std::memory_order_relaxed);
    const uint32_t bit = 1u << (value % kFailureHistory);
    if (failed)
        command->failedBits.fetch_or(bit, std::memory_order_relaxed);
    else
        command->failedBits.fetch_and(~bit, std::memory_order_relaxed);
    uint32_t next = value + 1;
    if (next == 0)
        next = 1;
    // Publishes the failure bit and everything the command's work wrote.
    command->fenceValue.store(next, std::memory_order_release);
    commands.Put(command);
}

void AsyncUploadManager::State::RunDeviceThreadCallbacks()
{
    // Works on a copy so that the callbacks run without the mutex and may themselves register or
    // unregister.
    DeviceThreadCallback copy[kMaxDeviceThreadCallbacks];
    {
        Mutex::AutoLock lock(mutex);
        std::copy(deviceCallbacks, deviceCallbacks + kMaxDeviceThreadCallbacks, copy);
    }
    for (const DeviceThreadCallback& entry : copy)
    {
        if (entry.callback != nullptr)
            entry.callback(entry.userData);
    }
}

// ---- the manager ----------------------------------------------------------------------------------

AsyncUploadManager::AsyncUploadManager() = default;

AsyncUploadManager::~AsyncUploadManager()
{
    Shutdown();
}

// Creates the State on first need. If two threads race, the exchange lets one in; the loser
// deletes its own and returns the winner's, which the failed exchange left in expected.
AsyncUploadManager::State* AsyncUploadManager::GetState()
{
    State* state = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
    if (state != nullptr)
        return state;
    State* fresh = ZELTO_NEW(State, kMemManager)();
    State* expected = nullptr;
    if (__atomic_compare_exchange_n(&m_State, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return fresh;
    ZELTO_DELETE(fresh, kMemManager);
    return expected;
}

// Returns an invalid fence, and queues nothing, if there is no processingCallback or the sizes add
// up to more than UINT32_MAX - 16. HasCompleted answers true for such a fence and HasFailed false,
// so callers have to test IsValid to notice a rejected request.
AsyncFence AsyncUploadManager::QueueUploadAsset(const char* path, uint32_t fileOffset, uint32_t readSize, uint32_t extraSize, const AsyncUploadHandler& handler)
{
    if (handler.processingCallback == nullptr)
        return AsyncFence();
    uint64_t total = uint64_t(readSize) + uint64_t(extraSize);
    if (readSize == 0)
        total = 0;
    if (total > uint64_t(UINT32_MAX) - 16)
        return AsyncFence();
    State* state = GetState();
    AsyncCommand* command = state->commands.Get();
    command->path = path;
    command->fileOffset = fileOffset;
    command->readSize = readSize;
    command->extraSize = readSize != 0 ? extraSize : 0;
    command->totalSize = uint32_t(total);
    command->buffer = nullptr;
    command->extraBuffer = nullptr;
    command->ring = nullptr;
    command->handler = handler;
    command->state = state;

    // QueueCommand.
    uint32_t value = command->fenceValue.load(std::memory_order_relaxed);
    // Fence ids start at 1; 0 is the counter of a record that was never queued, and FinishCommand
    // skips it on wrap.
    if (value == 0)
    {
        value = 1;
        command->fenceValue.store(value, std::memory_order_relaxed);
    }
    AtomicNode* node = state->GetNode();
    node->SetData(0, command);
    state->pendingReads.fetch_add(1, std::memory_order_acq_rel);
    state->commandQueue->Enqueue(node);
    state->ScheduleAsyncCommands();

    AsyncFence fence;
    fence.fence = reinterpret_cast<uint64_t>(command);
    fence.id = value;
    return fence;
}

// A fence names a record and the counter value of one use. With id 5 the upload is pending while
// the counter is 5 and complete once it has moved on to 6, even if the record is in use again. The
// record stays readable until Shutdown deletes the State.
bool AsyncUploadManager::HasCompleted(AsyncFence fence)
{
    if (!fence.IsValid())
        return true;
    const AsyncCommand* command = reinterpret_cast<const AsyncCommand*>(fence.fence);
    return command->fenceValue.load(std::memory_order_acquire) != uint32_t(fence.id);
}

// The unsigned difference counts how often the record has finished since the id was issued. With
// id 5 and a counter of 8 it is 3, and bit 5 is looked up; at 38 it is 33, bit 5 by then belongs
// to use 37, and the answer is false.
bool AsyncUploadManager::HasFailed(AsyncFence fence)
{
    if (!fence.IsValid())
        return false;
    const AsyncCommand* command = reinterpret_cast<const AsyncCommand*>(fence.fence);
    const uint32_t current = command->fenceValue.load(std::memory_order_acquire);
    const uint32_t value = uint32_t(fence.id);
    if (current == value || current - value > kFailureHistory)
        return false;
    return (command->failedBits.load(std::memory_order_relaxed) & (1u << (value % kFailureHistory))) != 0;
}

void AsyncUploadManager::AsyncResourceUpload(GfxDevice& device, int timeSliceMS, const AsyncUploadManagerSettings& settings)
{
    // Nothing was ever queued: nothing to do, and nothing to allocate (the
    // player loop runs this every frame whether or not anything streams).
    State* state = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
    if (state == nullptr)
        return;
    const auto start = std::chrono::steady_clock::now();
    // The settings are stored first because the scheduling at the end reads them. Processing comes
    // before scheduling, so that blocks freed in this pass can serve waiting reads.
    state->keepBuffer.store(settings.persistentBuffer, std::memory_order_relaxed);
    state->bufferSizeMB.store(std::max(settings.bufferSizeMB, 0), std::memory_order_release);

    const double budget = double(std::max(timeSliceMS, 0)) / 1000.0;
    if (budget > 0.0)
    {
        while (AtomicNode* node = state->uploadQueue->Dequeue())
        {
            AsyncCommand* command = static_cast<AsyncCommand*>(node->GetData(0));
            const int32_t answer = command->handler.processingCallback(device, InfoOf(*command));
            if (answer == kAsyncUploadCallAgain)
            {
                state->uploadQueue->Enqueue(node);
                state->semaphore.Signal();
            }
            else if (answer == kAsyncUploadNotReady)
            {
                // Held out of uploadQueue until the loop ends; otherwise the loop could keep
                // picking up the same unready command until the budget was spent.
                state->retryQueue->Enqueue(node);
                state->semaphore.Signal();
            }
            else
            {
                // An answer outside the known ones ends the command as failed:
                // dropping it would leave its fence pending forever.
                if (answer != kAsyncUploadFinished && answer != kAsyncUploadFailed)
                    ErrorStringMsg("Asynchronous upload: unknown processing answer %d; the upload is ended as failed", int(answer));
                state->FreeBlock(command);
                state->FinishCommand(command, answer != kAsyncUploadFinished);
                state->PutNode(node);
            }
            // Checked after the work, so a positive budget lets at least one waiting command
            // through, and a long callback can overrun it.
            if (SecondsSince(start) >= budget)
                break;
        }
    }
    while (AtomicNode* node = state->retryQueue->Dequeue())
        state->uploadQueue->Enqueue(node);
    state->ScheduleAsyncCommands();
}

// Runs device passes of 2 ms until the fence completes. It sleeps only when uploadQueue is empty;
// commands that want another call or are not ready go back into the queue and are polled again
// without a wait.
void AsyncUploadManager::AsyncResourceUploadBlocking(GfxDevice& device, AsyncFence fence, const AsyncUploadManagerSettings& settings)
{
    if (HasCompleted(fence))
        return;
    State* state = GetState();
    while (!HasCompleted(fence))
    {
        AsyncResourceUpload(device, 2, settings);
        if (HasCompleted(fence))
            break;
        if (state->uploadQueue->IsEmpty())
        {
            if (IsRealGfxDeviceThread())
                state->RunDeviceThreadCallbacks();
            state->semaphore.WaitForSignal();
        }
    }
}

void AsyncUploadManager::SignalPendingRenderThreadDependency()
{
    GetState()->semaphore.Signal();
}

// Takes the first free entry and returns false when all 8 are in use. Duplicates are not detected:
// a pair registered twice runs twice, and one Unregister call removes both.
bool AsyncUploadManager::RegisterDeviceThreadCallback(void (*callback)(void*), void* userData)
{
    State* state = GetState();
    Mutex::AutoLock lock(state->mutex);
    for (DeviceThreadCallback& entry : state->deviceCallbacks)
    {
        if (entry.callback == nullptr)
        {
            entry.callback = callback;
            entry.userData = userData;
            return true;
        }
    }
    return false;
}

void AsyncUploadManager::UnregisterDeviceThreadCallback(void (*callback)(void*), void* userData)
{
    State* state = GetState();
    Mutex::AutoLock lock(state->mutex);
    for (DeviceThreadCallback& entry : state->deviceCallbacks)
    {
        if (entry.callback == callback && entry.userData == userData)
            entry = DeviceThreadCallback();
    }
}

void AsyncUploadManager::TimeSlicedUpdate()
{
    const AsyncUploadManagerSettings settings = GetQualitySettings();
    if (GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr)
        device->AsyncResourceUpload(settings.timeSliceMS, settings);
}

void AsyncUploadManager::SetQualitySettings(const AsyncUploadManagerSettings& settings)
{
    GetState()->quality = settings;
}

AsyncUploadManagerSettings AsyncUploadManager::GetQualitySettings() const
{
    const State* state = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
    return state != nullptr ? state->quality : AsyncUploadManagerSettings();
}

void AsyncUploadManager::SetReadFunction(AsyncUploadReadFunction read)
{
    GetState()->read = read;
}

int32_t AsyncUploadManager::GetPendingReadCount() const
{
    const State* state = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
    return state != nullptr ? state->pendingReads.load(std::memory_order_acquire) : 0;
}

uint32_t AsyncUploadManager::GetRingBufferCapacity() const
{
    const State* state = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
    return state != nullptr && state->ring != nullptr ? state->ring->GetCapacity() : 0;
}

// Expects no other thread to queue or process uploads meanwhile. A later call that needs a State
// makes a new one.
void AsyncUploadManager::Shutdown()
{
    State* state = __atomic_load_n(&m_State, __ATOMIC_ACQUIRE);
    if (state == nullptr)
        return;
    // Reads and the jobs behind them still hold commands: let them land.
    while (state->readsInFlight.load(std::memory_order_acquire) != 0 || state->jobsInFlight.load(std::memory_order_acquire) != 0)
        CurrentThread::Yield();
    // Whatever never finished completes as failed, so no waiter is left.
    auto drop = [state](AtomicNode* node) {
        AsyncCommand* command = static_cast<AsyncCommand*>(node->GetData(0));
        state->FreeBlock(command);
        state->FinishCommand(command, true);
        ZELTO_FREE(kMemGfxDevice, node);
    };
    // This one was already taken off commandQueue by the scheduler, so draining the queues would
    // miss it.
    if (state->currentCommand != nullptr)
        drop(state->currentCommand);
    state->currentCommand = nullptr;
    for (AtomicQueue* queue : { state->commandQueue, state->uploadQueue, state->retryQueue })
    {
        while (AtomicNode* node = queue->Dequeue())
            drop(node);
    }
    __atomic_store_n(&m_State, nullptr, __ATOMIC_RELEASE);
    ZELTO_DELETE(state, kMemManager);
}

// ---- the process's manager ----------------------------------------------------------------------

namespace
{
    std::atomic<AsyncUploadManager*> s_InstalledManager{ nullptr };

    // Never destroyed: loading code may still ask it during exit.
    AsyncUploadManager& ProcessManager()
    {
        alignas(AsyncUploadManager) static unsigned char storage[sizeof(AsyncUploadManager)];
        static AsyncUploadManager* manager = new (storage) AsyncUploadManager();
        return *manager;
    }

    struct FenceQueries
    {
        std::atomic<AsyncFenceQuery> queries[kMaxFenceQueries] = {};
    };
    FenceQueries s_FenceQueries;

    // The player loop's entry "Initialization/AsyncUploadTimeSlicedUpdate":
    // every frame, the installed manager's device pass.
    constexpr int kTimeSlicedUpdateEntry = 2;
    void TimeSlicedUpdateEntry() { GetAsyncUploadManager().TimeSlicedUpdate(); }

    void InitializeProcessManager(void*) { AsyncUploadManager::StaticInitialize(); }
    void CleanupProcessManager(void*) { AsyncUploadManager::StaticDestroy(); }
    RegisterRuntimeInitializeAndCleanup s_AsyncUploadManagerCallbacks(&InitializeProcessManager, &CleanupProcessManager);
}

void AsyncUploadManager::StaticInitialize()
{
    ProcessManager();
    PlayerLoopCallbacks::Get().nativeCallbacks[kTimeSlicedUpdateEntry] = &TimeSlicedUpdateEntry;
}

void AsyncUploadManager::StaticDestroy()
{
    // Cleared only if it still holds this function, so a replacement set by other code stays.
    PlayerLoopCallbacks::NativeCallback& entry = PlayerLoopCallbacks::Get().nativeCallbacks[kTimeSlicedUpdateEntry];
    if (entry == &TimeSlicedUpdateEntry)
        entry = nullptr;
    ProcessManager().Shutdown();
}

// A null installed pointer selects the process's manager, so SetAsyncUploadManager(nullptr) goes
// back to it.
AsyncUploadManager& GetAsyncUploadManager()
{
    AsyncUploadManager* manager = s_InstalledManager.load(std::memory_order_acquire);
    return manager != nullptr ? *manager : ProcessManager();
}

void SetAsyncUploadManager(AsyncUploadManager* manager)
{
    s_InstalledManager.store(manager, std::memory_order_release);
}

// Unregistering leaves holes, so the whole table is searched for the query before a free slot is
// claimed; otherwise a hole early in the table could take a second copy. With all 8 slots in use
// the query is not added.
void RegisterAsyncFenceQuery(AsyncFenceQuery query)
{
    for (std::atomic<AsyncFenceQuery>& slot : s_FenceQueries.queries)
    {
        if (slot.load(std::memory_order_acquire) == query)
            return;
    }
    for (std::atomic<AsyncFenceQuery>& slot : s_FenceQueries.queries)
    {
        AsyncFenceQuery expected = nullptr;
        if (slot.compare_exchange_strong(expected, query, std::memory_order_acq_rel))
            return;
    }
}

void UnregisterAsyncFenceQuery(AsyncFenceQuery query)
{
    for (std::atomic<AsyncFenceQuery>& slot : s_FenceQueries.queries)
    {
        AsyncFenceQuery expected = query;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

// Asks the queries in slot order and returns the first valid fence; an invalid one, which counts
// as completed, means no query gave a valid fence for the object.
AsyncFence AsyncUploadManager::GetAsyncFence(const Object& object)
{
    for (std::atomic<AsyncFenceQuery>& slot : s_FenceQueries.queries)
    {
        if (AsyncFenceQuery query = slot.load(std::memory_order_acquire))
        {
            const AsyncFence fence = query(object);
            if (fence.IsValid())
                return fence;
        }
    }
    return AsyncFence();
}

#pragma once
// The asynchronous upload manager: moves asset data from files to the GPU
// without stalling the main thread. A caller queues a command naming a file
// range and a handler; the manager reads the range into its ring buffer
// through the asynchronous read manager, lets the handler's read callback
// schedule CPU work as a job, and then, on the graphics device thread, calls
// the handler's processing callback inside a per-frame time budget until it
// reports completion. A command without a file range runs a device-thread
// callback in order behind earlier uploads (texture deletion uses that).
//
// This header is also the seam loading code waits through (the preload
// manager includes it without seeing the device), so it stays light: the
// fence, the settings, the callbacks and the manager.
//
// Threads:
// - QueueUploadAsset: main or loading thread (any thread; lock-free queue).
// - read callbacks: the asynchronous reading thread (or the scheduling thread
//   for commands without a read, or one whose read the reader completed at
//   once); processing jobs on job workers.
// - processing callbacks, AsyncResourceUpload and AsyncResourceUploadBlocking:
//   the graphics device thread, one at a time.
// - HasCompleted, HasFailed, GetAsyncFence: any thread.
// Ownership: the manager owns its commands, queue nodes, read slots and ring
// buffer; a command's path is not copied and must live until its read has
// been issued; the buffer handed to the callbacks belongs to the command until
// its processing callback finishes it. Nothing here throws or logs, except
// that an unknown processing answer is logged once per command as an error.
#include <cstdint>

class Object;
class GfxDevice;
struct AsyncReadCommand;
struct JobGroupID;
typedef JobGroupID JobFence;

// Returns when no render job is running: ends the asynchronous jobs of the
// calling thread's device, if it has one.
void GfxDeviceWaitForAllRenderJobsToComplete();

// The fence of one queued command: the command's address and the fence value
// it was given. Valid when the low 32 bits of `id` are not zero; a default
// fence is invalid (nothing pending) and counts as completed.
struct AsyncFence
{
    uint64_t fence = 0;  // the command
    uint64_t id = 0;     // the command's fence value when it was queued

    bool IsValid() const { return static_cast<uint32_t>(id) != 0; }
};

// How an upload pass runs: its time slice, its ring buffer size and whether
// that buffer persists while empty. The defaults are the quality level's.
struct AsyncUploadManagerSettings
{
    int32_t timeSliceMS = 2;
    int32_t bufferSizeMB = 16;
    bool persistentBuffer = true;
};

// What both callbacks of a command are handed.
struct AsyncUploadCallbackInfo
{
    void* userData = nullptr;
    uint8_t* buffer = nullptr;       // first byte of the read data (null without a read)
    uint32_t readSize = 0;
    uint8_t* extraBuffer = nullptr;  // the room after the read data, or null
    uint32_t extraSize = 0;
};

// Answers of a processing callback.
enum AsyncUploadProcessingResult : int32_t
{
    kAsyncUploadFinished = 0,  // done: the fence completes
    kAsyncUploadCallAgain = 1, // back to the end of the upload queue at once
    kAsyncUploadNotReady = 2,  // retried on the next time slice
    kAsyncUploadFailed = 3,    // done with an error the callback reported: the fence completes as failed
};

// Read callback: (success, info) -> a job fence that delays processing until
// that job has finished (an empty fence: process at once). On a failed read
// it is called with false, its fence is ignored, and the command completes as
// failed without its processing callback.
typedef JobFence (*AsyncUploadReadCallback)(bool success, const AsyncUploadCallbackInfo& info);
// Processing callback on the device thread; answers an AsyncUploadProcessingResult.
// Any other answer completes the command as failed (logged).
typedef int32_t (*AsyncUploadProcessingCallback)(GfxDevice& device, const AsyncUploadCallbackInfo& info);

struct AsyncUploadHandler
{
    AsyncUploadReadCallback readCallback = nullptr;  // may be null
    AsyncUploadProcessingCallback processingCallback = nullptr;
    void* userData = nullptr;
};

// How the manager issues its reads: the asynchronous read manager by default;
// tests give it a scripted reader. The function must complete the command
// exactly once through its callback (possibly before returning).
typedef void (*AsyncUploadReadFunction)(AsyncReadCommand* command);

class AsyncUploadManager
{
public:
    // Reads in flight at most.
    static constexpr int kReadSlotCount = 32;

    // Allocates nothing: the queues, pools and slots are made on first use.
    AsyncUploadManager();
    // Shutdown().
    virtual ~AsyncUploadManager();
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    // ---- what loading and the device reach through the seam (virtual for test doubles)
    // Runs the device's upload pass with the quality settings and time slice
    // (a threaded device records it for its render thread). Main thread.
    virtual void TimeSlicedUpdate();
    // The fence of the object's pending upload (asked of the registered
    // queries); invalid when it has none.
    virtual AsyncFence GetAsyncFence(const Object& object);
    // True for an invalid fence, and once the command behind the fence has
    // finished (successfully or not). Stays true after the command is reused.
    virtual bool HasCompleted(AsyncFence fence);
    // One upload pass on the device thread: at most the time slice plus one
    // command; a slice of 0 processes nothing but still reschedules.
    virtual void AsyncResourceUpload(GfxDevice& device, int timeSliceMS, const AsyncUploadManagerSettings& settings);
    // Uploads in 2 ms slices until the fence has completed, sleeping while
    // nothing is ready. Device thread.
    virtual void AsyncResourceUploadBlocking(GfxDevice& device, AsyncFence fence, const AsyncUploadManagerSettings& settings);

    // ---- queueing -----------------------------------------------------------------------
    // Reads readSize bytes at fileOffset of path into a ring-buffer block
    // followed by extraSize bytes of room, then runs the handler. A read size
    // of 0 reads nothing (the path may be null). A handler without a
    // processing callback gives an invalid fence and queues nothing.
    AsyncFence QueueUploadAsset(const char* path, uint32_t fileOffset, uint32_t readSize, uint32_t extraSize, const AsyncUploadHandler& handler);
    // True once the fence completed because its read failed, its processing
    // callback reported a failure or gave an unknown answer. Any thread.
    bool HasFailed(AsyncFence fence);

    // ---- device thread ------------------------------------------------------------------------
    // Wakes a blocking upload so it runs the device-thread callbacks.
    void SignalPendingRenderThreadDependency();
    // Callbacks a blocking upload on the device thread runs before it sleeps
    // (at most 8; false when full).
    bool RegisterDeviceThreadCallback(void (*callback)(void*), void* userData);
    void UnregisterDeviceThreadCallback(void (*callback)(void*), void* userData);

    // ---- configuration and state -------------------------------------------------------------
    // The quality level's settings TimeSlicedUpdate passes on.
    void SetQualitySettings(const AsyncUploadManagerSettings& settings);
    AsyncUploadManagerSettings GetQualitySettings() const;
    // Replaces the reader (null: the asynchronous read manager). Set before
    // queueing.
    void SetReadFunction(AsyncUploadReadFunction read);
    // Reads handed to the reader and not yet called back, plus queued commands
    // not yet scheduled.
    int32_t GetPendingReadCount() const;
    // Capacity of the ring buffer in bytes, 0 when there is none.
    uint32_t GetRingBufferCapacity() const;
    // Waits for the reads in flight, then frees everything; commands still
    // queued are dropped with their fences completed as failed. The manager
    // may be used again afterwards. Not while other threads use it.
    void Shutdown();

    // The process's manager, made at runtime start; StaticInitialize also
    // installs the player loop's native callback of its Initialization entry
    // "AsyncUploadTimeSlicedUpdate" (TimeSlicedUpdate of the installed
    // manager, every frame), and StaticDestroy removes it.
    static void StaticInitialize();
    static void StaticDestroy();

    struct State;

private:
    State* GetState();

    State* m_State = nullptr;
};

// The process's upload manager: the installed one, else the process's own.
// Never null.
AsyncUploadManager& GetAsyncUploadManager();
// Installs an upload manager the caller keeps alive while it is installed;
// null restores the process's own. Not synchronised with callers: install
// before loading starts.
void SetAsyncUploadManager(AsyncUploadManager* manager);

// Where GetAsyncFence looks: each texture or mesh kind registers a query
// answering its objects' pending fence (an invalid fence for others). At
// most 8; main thread at class initialisation.
typedef AsyncFence (*AsyncFenceQuery)(const Object& object);
void RegisterAsyncFenceQuery(AsyncFenceQuery query);
void UnregisterAsyncFenceQuery(AsyncFenceQuery query);

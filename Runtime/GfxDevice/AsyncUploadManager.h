#pragma once
// The graphics services that loading code waits on, small enough for the
// loading and serialization layers to include without seeing the device:
// the fence of an asynchronous upload, the upload manager interface and the
// wait for render jobs. While no device runs in the process every wait
// returns at once and every fence has completed; a device, when created,
// installs its own upload manager with SetAsyncUploadManager.
#include <cstdint>

class Object;

// Returns when no render job is running: ends the asynchronous jobs of the
// calling thread's device, if it has one.
void GfxDeviceWaitForAllRenderJobsToComplete();

// The fence of one asynchronous texture or mesh upload: two words as the
// upload manager hands them out. Valid when the low 32 bits of the second
// word are non-zero; a default fence is invalid (no upload pending).
struct AsyncFence
{
    uint64_t fence = 0;
    uint64_t id = 0;

    bool IsValid() const { return static_cast<uint32_t>(id) != 0; }
};

// How an upload pass runs: its time slice, its ring buffer and whether that
// buffer persists between passes.
struct AsyncUploadManagerSettings
{
    int32_t timeSliceMS = 2;
    int32_t bufferSizeMB = 4;
    bool persistentBuffer = false;
};

// Asynchronous texture and mesh uploads. Main-thread calls except
// GetAsyncFence, which the loading thread calls for each object it reads;
// an implementation must allow that.
class AsyncUploadManager
{
public:
    virtual ~AsyncUploadManager() = default;

    // Advances pending uploads within the frame's time slice.
    virtual void TimeSlicedUpdate() {}
    // The fence of the object's pending upload; invalid when it has none.
    virtual AsyncFence GetAsyncFence(const Object& object) { (void)object; return AsyncFence(); }
    // True once the upload behind the fence has finished.
    virtual bool HasCompleted(AsyncFence fence) { (void)fence; return true; }
    // One upload pass for the device, within the time slice.
    virtual void AsyncResourceUpload(int timeSliceMS, const AsyncUploadManagerSettings& settings) { (void)timeSliceMS; (void)settings; }
    // Uploads until the fence has passed.
    virtual void AsyncResourceUploadBlocking(AsyncFence fence, const AsyncUploadManagerSettings& settings) { (void)fence; (void)settings; }
};

// The process's upload manager: the installed one, else the device-less
// default above. Never null.
AsyncUploadManager& GetAsyncUploadManager();
// Installs an upload manager the caller keeps alive while it is installed;
// null restores the default. Not synchronised with callers: install before
// loading starts.
void SetAsyncUploadManager(AsyncUploadManager* manager);

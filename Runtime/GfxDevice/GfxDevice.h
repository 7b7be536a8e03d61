#pragma once
// The graphics device services that loading code waits on, in the smallest
// form that is correct while no graphics device runs in the process: with no
// device there is no render job and no pending upload, so every wait returns
// at once and every fence has completed. The device, when it is created,
// installs its own upload manager with SetAsyncUploadManager.
#include <cstdint>

class Object;

// Returns when no render job is running.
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
};

// The process's upload manager: the installed one, else the device-less
// default above. Never null.
AsyncUploadManager& GetAsyncUploadManager();
// Installs an upload manager the caller keeps alive while it is installed;
// null restores the default. Not synchronised with callers: install before
// loading starts.
void SetAsyncUploadManager(AsyncUploadManager* manager);

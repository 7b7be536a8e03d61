#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include <atomic>

namespace
{
    AsyncUploadManager s_NoDeviceUploadManager;
    std::atomic<AsyncUploadManager*> s_UploadManager{ nullptr };
}

AsyncUploadManager& GetAsyncUploadManager()
{
    AsyncUploadManager* manager = s_UploadManager.load(std::memory_order_acquire);
    return manager != nullptr ? *manager : s_NoDeviceUploadManager;
}

void SetAsyncUploadManager(AsyncUploadManager* manager)
{
    s_UploadManager.store(manager, std::memory_order_release);
}

/*
 * Keeps objects, held loads and upload fences in memory, so that loading code can be tested
 * without an engine behind it. Constructing a fake installs it and destroying it uninstalls it.
 * LoadObjectsThreaded holds the IDs it knows, ExtractTimeSliceAwakeFromLoadQueue offers those not
 * yet integrated, and the integration call records their order in integrationOrder. m_HeldMutex
 * guards the held and integrated IDs, which the loading thread and the main thread both reach,
 * while m_IntegrationMutex is locked by one call and unlocked by another.
 */
#pragma once
// Test doubles for what loading needs of the object model, the persistent
// manager and the upload manager. Objects are FakeObject records passed
// around as opaque Object references; nothing dereferences them as engine
// objects.
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

struct FakeObject
{
    int32_t instanceID = 0;
    bool alive = true;
    bool timeSlicable = false;   // a texture, mesh, clip
    uint64_t uploadFence = 0;    // non-zero: an asynchronous upload is pending
};

inline Object& AsObject(FakeObject& fake) { return reinterpret_cast<Object&>(fake); }
// Gives back the record only for a reference that came from AsObject.
inline FakeObject& AsFake(const Object& object) { return const_cast<FakeObject&>(reinterpret_cast<const FakeObject&>(object)); }

class FakePreloadObjectServices : public PreloadObjectServices
{
public:
    FakePreloadObjectServices() { SetPreloadObjectServices(this); }
    ~FakePreloadObjectServices() override { SetPreloadObjectServices(nullptr); }

    FakeObject& Add(int32_t id, bool timeSlicable = false, uint64_t fence = 0)
    {
        // Map nodes do not move, so the returned reference and pointers to it stay valid as more
        // objects are added. Adding a known ID again leaves its alive flag as it was.
        FakeObject& object = m_Objects[id];
        object.instanceID = id;
        object.timeSlicable = timeSlicable;
        object.uploadFence = fence;
        return object;
    }

    int32_t GetInstanceID(const Object& object) override { return AsFake(object).instanceID; }
    Object* ResolveInstanceID(int32_t id) override
    {
        auto it = m_Objects.find(id);
        return it != m_Objects.end() && it->second.alive ? &AsObject(it->second) : nullptr;
    }
    bool IsTimeSlicableAssetAndHasNoDependencies(const Object& object) override { return AsFake(object).timeSlicable; }

    void LoadObjectsThreaded(const int32_t* ids, int count, LoadProgress& progress, bool flag, int lockFlags) override
    {
        loadFlagSeen = flag;
        lockFlagsSeen = lockFlags;
        for (int i = 0; i < count; ++i)
        {
            // Progress counts unknown IDs as well, but gives no callback for them: with only 1
            // added, loading 1 and 9 advances twice and calls back once.
            progress.AdvanceBeforeObject();
            auto it = m_Objects.find(ids[i]);
            if (it == m_Objects.end())
                continue;
            {
                std::lock_guard<std::mutex> lock(m_HeldMutex);
                m_Held.push_back(ids[i]);
            }
            // Called without m_HeldMutex, so a callback may use the fake's other calls.
            progress.InvokeCallbacks(AsObject(it->second));
        }
    }

    void ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue& queue, int) override
    {
        std::lock_guard<std::mutex> lock(m_HeldMutex);
        // An ID stays in m_Held for good, so those already integrated are filtered out here.
        for (int32_t id : m_Held)
            if (m_Integrated.count(id) == 0)
                queue.AddSync(id);
    }

    bool TryLockIntegrationMutex() override
    {
        // Counts refused attempts too.
        tryLockCalls.fetch_add(1);
        if (integrationBusy.load())
            return false;
        // On success the mutex stays locked until IntegrateObjectAndUnlockIntegrationMutex, which
        // must follow on the same thread.
        return m_IntegrationMutex.try_lock();
    }

    void IntegrateObjectAndUnlockIntegrationMutex(int32_t id) override
    {
        {
            std::lock_guard<std::mutex> lock(m_HeldMutex);
            // Integrating an object twice is a no-op, as with the real manager.
            if (m_Integrated.insert(id).second)
                integrationOrder.push_back(id);
        }
        m_IntegrationMutex.unlock();
    }

    std::vector<int32_t> integrationOrder;
    std::atomic<int> tryLockCalls{ 0 };
    std::atomic<bool> integrationBusy{ false };
    bool loadFlagSeen = true;
    int lockFlagsSeen = -1;

private:
    std::map<int32_t, FakeObject> m_Objects;
    std::mutex m_HeldMutex;
    std::vector<int32_t> m_Held;
    std::set<int32_t> m_Integrated;
    std::mutex m_IntegrationMutex;
};

// Uploads whose fences complete only when the test says so.
class FakeAsyncUploadManager : public AsyncUploadManager
{
public:
    FakeAsyncUploadManager() { SetAsyncUploadManager(this); }
    ~FakeAsyncUploadManager() override { SetAsyncUploadManager(nullptr); }

    AsyncFence GetAsyncFence(const Object& object) override
    {
        AsyncFence fence;
        fence.fence = AsFake(object).uploadFence;
        fence.id = AsFake(object).uploadFence != 0 ? 1 : 0;
        return fence;
    }
    bool HasCompleted(AsyncFence fence) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A fence stays completed once Complete has seen it.
        return m_Completed.count(fence.fence) != 0;
    }
    void Complete(uint64_t fence)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Completed.insert(fence);
    }

private:
    std::mutex m_Mutex;
    std::set<uint64_t> m_Completed;
};

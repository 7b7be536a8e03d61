// The host side of the script proxy tests and benchmarks, declared for the
// script-side code that calls it in MakeupScripts/LumoraCore/Tests/
// ScriptTestHost.h (this floor cannot include that one, nor it this one).
#include "FaceBridge/Bridge/BridgeSubscriptions.h"
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Tracker/BeautyFaceData.h"
#include "FaceBridge/Tracker/FaceTracker.h"
#include "FaceBridge/Tracker/TrackerEngine.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/Base/Utilities.h"
#include "FaceCore/TestSupport/TrackerFixtures.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{
    // Holds the bundle in force before the first switch, so several calls of
    // TavrinTestHost_UseFixtureDataFolder in a row still restore the original and not an earlier
    // fixture folder.
    std::string g_PreviousBundle;
    bool g_BundleChanged = false;

    // Lives on the heap because the thread works through a raw pointer to it. It must therefore
    // stay alive until the thread is joined; both counters are atomic since the test thread
    // touches them while the loop runs.
    struct Producer
    {
        std::thread thread;
        std::atomic<bool> stop{false};
        std::atomic<int> added{0};
    };
    std::unique_ptr<Producer> g_Producer;

    VadUV::Image FixtureFrame(int width, int height, bool face)
    {
        const TrackerFixtures::Frame frame = TrackerFixtures::MakeFrame(
            width, height, KalethSDK::KalethTracker::RGBA, 1, std::vector<bool>{face});
        VadUV::Image image(width, height, VadUV::RGBA);
        VadUV::Plane& plane = image.GetPlane(0);
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        // Copied row by row because the fixture's rows are widthStep bytes apart, which may be
        // more than the width * 4 bytes of pixels. The target rows are packed: with width 3, row 2
        // lands at byte 24.
        for (int y = 0; y < height; ++y)
            std::memcpy(plane.GetBuffer() + row * static_cast<std::size_t>(y),
                        frame.data() + static_cast<std::size_t>(frame.widthStep) * static_cast<std::size_t>(y), row);
        return image;
    }

    // Every frame tracked, with a small face model, after an optional delay.
    class ScriptedEngine final : public lmc::ITrackerEngine
    {
    public:
        explicit ScriptedEngine(int delay_) : delay(delay_) {}
        int* track(int, int, const char*, KalethSDK::FaceData* faces, int, int, int, long, int maxFaces) override
        {
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Only the first face is filled, and only if the caller has room for one. The status
            // returned is 1 either way.
            if (maxFaces >= 1)
            {
                faces->faceModelVertexCount = 2;
                faces->faceModelVertices = new float[6]{1, 2, 3, 4, 5, 6};
            }
            // Points into this engine, so it is valid only as long as the engine is.
            return statuses;
        }
        void stop() override {}
        void reset() override {}

    private:
        int delay;
        int statuses[1] = {1};
    };
}

// Returns 0 before any global setting is touched if the folder can't be written, and 1 once the
// bundle points at it.
extern "C" int TavrinTestHost_UseFixtureDataFolder(const char* folder)
{
    if (!TrackerFixtures::WriteDataFolder(folder, TrackerFixtures::Options()))
        return 0;
    KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0);
    if (!g_BundleChanged)
        g_PreviousBundle = Utilities::dataBundle();
    g_BundleChanged = true;
    Utilities::setDataBundle(folder);
    return 1;
}

extern "C" void TavrinTestHost_RestoreDataBundle(void)
{
    if (g_BundleChanged)
        Utilities::setDataBundle(g_PreviousBundle);
    g_BundleChanged = false;
}

// The factory runs later than this call, so the lambda takes the delay by value. It ignores the
// factory's argument, so scripted engines need no data folder.
extern "C" void TavrinTestHost_UseTracker(int realTracker, int delayMilliseconds)
{
    if (realTracker)
        lmc::SetTrackerFactory(lmc::DefaultTrackerFactory());
    else
        lmc::SetTrackerFactory([delayMilliseconds](const char*) -> std::unique_ptr<lmc::ITrackerEngine> {
            return std::make_unique<ScriptedEngine>(delayMilliseconds);
        });
}

// The caller owns the result and gives it back through TavrinTestHost_DeleteProvider.
extern "C" void* TavrinTestHost_NewProvider(void)
{
    return new fpr::FrameProvider();
}

extern "C" void TavrinTestHost_DeleteProvider(void* provider)
{
    // Made by TavrinTestHost_NewProvider: the static type is the dynamic one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    delete static_cast<fpr::FrameProvider*>(provider);
#pragma GCC diagnostic pop
}

// Counts subscriptions, so an observer subscribed twice counts as two.
extern "C" int TavrinTestHost_ObserverCount(void* provider)
{
    return static_cast<fpr::FrameProvider*>(provider)->GetObserverCount();
}

// Any observer that is ready is notified on the calling thread before this returns. Ids start at 0
// for each new provider.
extern "C" long long TavrinTestHost_AddFrame(void* provider, int width, int height, int facePresent)
{
    return static_cast<fpr::FrameProvider*>(provider)->AddFrame(FixtureFrame(width, height, facePresent != 0));
}

// The provider must outlive the thread, so stop the producer before deleting it. A running
// producer must also be stopped before the next start: destroying a std::thread that is still
// joinable terminates the process.
extern "C" void TavrinTestHost_StartProducer(void* provider, int width, int height, int facePresent,
                                             int pauseMicroseconds)
{
    g_Producer = std::make_unique<Producer>();
    Producer* producer = g_Producer.get();
    producer->thread = std::thread([=] {
        // One frame made up front: the camera hands over ready pixels.
        const VadUV::Image frame = FixtureFrame(width, height, facePresent != 0);
        while (!producer->stop.load())
        {
            static_cast<fpr::FrameProvider*>(provider)->AddFrame(frame);
            // Counted only after AddFrame has returned, so a non-zero count means the provider has
            // really taken a frame.
            ++producer->added;
            std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
        }
    });
    // Back only once the first frame is in: a test that stops the camera
    // soon after (a few quick re-binds) still saw it running, however a
    // loaded machine scheduled the new thread. Bounded: a provider that
    // never takes a frame leaves the test's own checks to fail.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (producer->added.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
}

// Returns how many frames the thread added, or 0 if no producer was started.
extern "C" int TavrinTestHost_StopProducer(void)
{
    if (!g_Producer)
        return 0;
    g_Producer->stop = true;
    // The flag is read once per round, so this can wait for one AddFrame and one pause. After it
    // the count is final and the thread no longer uses the provider.
    g_Producer->thread.join();
    const int added = g_Producer->added.load();
    g_Producer.reset();
    return added;
}

// Linux lists one directory per thread of the process here, the calling thread included. The names
// starting with a dot are "." and "..". If the directory can't be opened the result is 0.
extern "C" int TavrinTestHost_ThreadCount(void)
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

extern "C" int TavrinTestHost_RememberedSubscriptions(void)
{
    return tethra::RememberedSubscriptionCount();
}

// The snapshot is only borrowed. points2D needs room for two floats per point and is left
// untouched when the face has no 2D points.
extern "C" int TavrinTestHost_ReadSnapshot(void* snapshot, int* status, float* translation, float* rotation,
                                           const int* groupIndexPairs, int pointCount, float* points2D,
                                           int* vertexCount, float* vertices, int vertexCapacity)
{
    auto* data = static_cast<lmc::BeautyFaceData*>(snapshot);
    *status = data->status;
    const KalethSDK::FaceData& face = data->GetFaceData();
    std::copy_n(face.faceTranslation, 3, translation);
    std::copy_n(face.faceRotation, 3, rotation);
    if (pointCount > 0 && face.featurePoints2D != nullptr)
        for (int i = 0; i < pointCount; ++i)
        {
            // Pair i sits at 2 * i and 2 * i + 1, so point 1 reads entries 2 and 3 and writes the
            // same two places in points2D.
            const float* p = face.featurePoints2D->getFPPos(groupIndexPairs[2 * i], groupIndexPairs[2 * i + 1]);
            points2D[2 * i] = p[0];
            points2D[2 * i + 1] = p[1];
        }
    *vertexCount = face.faceModelVertexCount;
    // The capacity counts floats, not vertices. Two vertices make 6 floats; with a capacity of 4
    // only 4 are copied, while vertexCount still reports 2.
    const int floats = std::min(vertexCapacity, face.faceModelVertexCount * 3);
    if (floats > 0 && face.faceModelVertices != nullptr)
        std::copy_n(face.faceModelVertices, floats, vertices);
    return floats;
}

// Takes ownership of the snapshot from Get and frees it on return; the tracker stays the caller's.
// Everything read goes into the returned sum, so the compiler can't drop the reads.
extern "C" float TavrinTestHost_NativeFullRead(void* tracker, const int* groupIndexPairs, int pointCount)
{
    std::unique_ptr<lmc::BeautyFaceData> snapshot(static_cast<lmc::FaceTracker*>(tracker)->Get());
    const KalethSDK::FaceData& face = snapshot->GetFaceData();
    float sum = static_cast<float>(snapshot->status);
    for (int i = 0; i < 3; ++i)
        sum += face.faceTranslation[i] + face.faceRotation[i];
    for (const KalethSDK::FDP* points : {face.featurePoints2D, face.featurePoints3DRelative})
        if (points != nullptr)
            for (int i = 0; i < pointCount; ++i)
            {
                const float* p = points->getFPPos(groupIndexPairs[2 * i], groupIndexPairs[2 * i + 1]);
                sum += p[0] + p[1] + p[2];
            }
    for (int i = 0; i < face.faceModelVertexCount * 3; ++i)
        sum += face.faceModelVertices[i];
    return sum;
}

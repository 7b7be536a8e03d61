// The tracker component on the bridge itself: native face trackers with
// their worker threads, subscribed to a provider the host owns, reached
// through the bridge's script proxies. The sanitizers of the test build
// catch a tracker freed twice, used after being freed or never freed.
#include "MakeupScripts/LumoraCore/Tests/BridgeProxyFixture.h"
#include "MakeupScripts/LumoraCore/Tests/ScriptTestHost.h"
#include "MakeupScripts/Makeup/BridgeTrackerFactory.h"
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Boxes, and every object, array and string, the runtime makes, counted at
// its entry points (this executable's definitions take the runtime's own
// calls too) and passed on.
namespace BridgeTrackerTestsBoxes
{
std::atomic<int> g_Boxes{0};
std::atomic<int> g_Allocations{0};

template<class Function>
Function* Next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}
} // namespace BridgeTrackerTestsBoxes

extern "C" PelmarObject* pelmar_value_box(PelmarClass* klass, const void* value)
{
    using Box = PelmarObject*(PelmarClass*, const void*);
    static Box* next = BridgeTrackerTestsBoxes::Next<Box>("pelmar_value_box");
    BridgeTrackerTestsBoxes::g_Boxes.fetch_add(1, std::memory_order_relaxed);
    BridgeTrackerTestsBoxes::g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(klass, value);
}

extern "C" PelmarObject* pelmar_object_new(PelmarClass* klass)
{
    using New = PelmarObject*(PelmarClass*);
    static New* next = BridgeTrackerTestsBoxes::Next<New>("pelmar_object_new");
    BridgeTrackerTestsBoxes::g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(klass);
}

extern "C" PelmarArray* pelmar_array_new(PelmarClass* elementClass, uintptr_t length)
{
    using New = PelmarArray*(PelmarClass*, uintptr_t);
    static New* next = BridgeTrackerTestsBoxes::Next<New>("pelmar_array_new");
    BridgeTrackerTestsBoxes::g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(elementClass, length);
}

extern "C" PelmarString* pelmar_string_new_len(const char* utf8, uint32_t byteCount)
{
    using New = PelmarString*(const char*, uint32_t);
    static New* next = BridgeTrackerTestsBoxes::Next<New>("pelmar_string_new_len");
    BridgeTrackerTestsBoxes::g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(utf8, byteCount);
}

// Its own namespace: test files share translation units in unity builds.
namespace BridgeTrackerTestsFile
{
using namespace tavrin::makeup;

class BridgeTrackerTest : public lumora::bridgetest::BridgeProxyTest
{
protected:
    void SetUp() override
    {
        BridgeProxyTest::SetUp();
        // A scripted tracker: every frame tracked after a short delay.
        TavrinTestHost_UseTracker(0, 1);
        m_Provider = TavrinTestHost_NewProvider();
    }
    void TearDown() override
    {
        TavrinTestHost_StopProducer();
        m_Component.reset();
        BridgeProxyTest::TearDown();
        TavrinTestHost_DeleteProvider(m_Provider);
        TavrinTestHost_UseTracker(1, 0);
    }
    int64_t Address() const { return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_Provider)); }
    Tracker& Component()
    {
        if (!m_Component)
            m_Component = std::make_unique<Tracker>(m_Factory, [this](std::string_view line) { m_Log.emplace_back(line); });
        return *m_Component;
    }
    // Updates until the face is tracked (bounded).
    bool WaitTracked()
    {
        for (int i = 0; i < 400; ++i)
        {
            TavrinTestHost_AddFrame(m_Provider, 32, 24, 1);
            Component().UpdateData();
            if (Component().IsTrackOk())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void* m_Provider = nullptr;
    BridgeTrackerFactory m_Factory;
    std::vector<std::string> m_Log;
    std::unique_ptr<Tracker> m_Component;
};

// The fixture face tracker on frames with a face: points and model come
// through the bridge, one request per call.
TEST_F(BridgeTrackerTest, TracksThroughTheBridgeInOneRequestPerCall)
{
    char pattern[] = "/tmp/makeup-bridge-tracker-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(TavrinTestHost_UseFixtureDataFolder(folder.c_str()), 1);
    TavrinTestHost_UseTracker(1, 0);
    Component().SetConfigFile("tracker.cfg");
    Component().SetFrameProvider(Address());
    ASSERT_TRUE(Component().HasTracker()) << (m_Log.empty() ? "" : m_Log.back());
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 1);
    TavrinTestHost_StartProducer(m_Provider, 320, 240, 1, 2000);
    for (int i = 0; i < 600 && !Component().IsTrackOk(); ++i)
    {
        Component().UpdateData();
        if (!Component().IsTrackOk())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(TavrinTestHost_StopProducer(), 0);
    ASSERT_TRUE(Component().IsTrackOk());
    std::optional<TrackedFrame> frame = Component().Frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_NE(frame->image, 0u);
    // Plane 0's own bytes and the predefined format the camera fed (RGBA,
    // code 2), for the filter graph's upload.
    EXPECT_EQ(frame->format, 2);
    EXPECT_EQ(frame->bytesPerPixel, 4);
    EXPECT_EQ(frame->size, size_t(320 * 240 * 4));
    ASSERT_NE(frame->pixels, nullptr);
    EXPECT_EQ(frame->pixels[3], 255); // opaque, as the fixture frames are
    const FeaturePointAddress pairs[] = {{2, 1}, {8, 4}, {9, 3}};
    std::vector<float> points;
    Component().GetFeaturePoints3DRel(pairs, points);
    EXPECT_EQ(points.size(), 9u);
    Component().GetFeaturePoints2D(pairs, points);
    ASSERT_EQ(points.size(), 6u);
    for (float p : points) // in the frame, where the face is
    {
        EXPECT_GT(p, 0.0f);
        EXPECT_LT(p, 1.0f);
    }
    // Points of several groups read at once land in the order asked, each
    // its own: on the fixture's upright face the chin (2.1), the bottom and
    // top of the outer lip (8.2, 8.1), the nose tip (9.3) and a brow (4.1)
    // rise in that order, and the mouth's left corner (8.3) lies at +x of
    // its right one (8.4).
    const FeaturePointAddress column[] = {{9, 3}, {2, 1}, {4, 1}, {8, 1}, {8, 2}, {8, 3}, {8, 4}};
    Component().GetFeaturePoints3DRel(column, points);
    ASSERT_EQ(points.size(), 21u);
    const auto y = [&](size_t i) { return points[i * 3 + 1]; };
    EXPECT_LT(y(1), y(4)); // chin below the lower lip
    EXPECT_LT(y(4), y(3)); // lower lip below the upper
    EXPECT_LT(y(3), y(0)); // upper lip below the nose tip
    EXPECT_LT(y(0), y(2)); // nose tip below the brow
    EXPECT_GT(points[5 * 3], points[6 * 3]);
    // A pair outside the table never reaches the bridge.
    const FeaturePointAddress bad[] = {{2, 1}, {16, 1}};
    Component().GetFeaturePoints2D(bad, points);
    EXPECT_TRUE(points.empty());
    const FaceModel& model = Component().GetFaceModel();
    EXPECT_GT(model.vertexNumber, 0);
    EXPECT_EQ(model.vertices.size(), static_cast<size_t>(model.vertexNumber) * 3);
    EXPECT_EQ(model.triangles.size(), static_cast<size_t>(model.triangleNumber) * 3);
    EXPECT_EQ(model.texCoords.size(), static_cast<size_t>(model.vertexNumber) * 2);
    m_Component.reset();
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 0);
    TavrinTestHost_RestoreDataBundle();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Re-binding many times while the camera keeps adding frames: one tracker
// and one worker at a time, and none left once the component goes.
TEST_F(BridgeTrackerTest, ReBindingReleasesTheOldTrackerAndItsWorker)
{
    Component().SetFrameProvider(Address());
    ASSERT_TRUE(WaitTracked());
    const int threads = TavrinTestHost_ThreadCount();
    TavrinTestHost_StartProducer(m_Provider, 32, 24, 1, 200);
    for (int round = 0; round < 8; ++round)
    {
        Component().SetFrameProvider(Address());
        ASSERT_TRUE(Component().HasTracker()) << round;
        EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 1) << round;
        Component().UpdateData();
        pelmar_gc_safe_point();
    }
    EXPECT_GT(TavrinTestHost_StopProducer(), 0);
    EXPECT_TRUE(WaitTracked());
    EXPECT_LE(TavrinTestHost_ThreadCount(), threads);
    m_Component.reset();
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 0);
    EXPECT_LT(TavrinTestHost_ThreadCount(), threads);
}

// A frame's reads (status, image, format, pose, points) come back through
// the bridge without a box: what the tracker reads every frame leaves the
// collector only the bridge's own proxies.
TEST_F(BridgeTrackerTest, AFramesReadsMakeNoBoxes)
{
    Component().SetFrameProvider(Address());
    ASSERT_TRUE(WaitTracked());
    const FeaturePointAddress pairs[] = {{2, 1}, {8, 4}};
    std::vector<float> points;
    const int before = BridgeTrackerTestsBoxes::g_Boxes.load();
    for (int frame = 0; frame < 5; ++frame)
    {
        TavrinTestHost_AddFrame(m_Provider, 32, 24, 1);
        Component().UpdateData();
        ASSERT_TRUE(Component().Frame());
        EXPECT_EQ(Component().Frame()->format, 2);
        Component().FaceTranslation();
        Component().FaceRotation();
        Component().GetFeaturePoints2D(pairs, points);
        pelmar_gc_safe_point();
    }
    EXPECT_EQ(BridgeTrackerTestsBoxes::g_Boxes.load() - before, 0);
    // The counter sees the runtime's own boxes: a value result of a plain
    // invocation is one.
    PelmarClass* guid = pelmar_class_from_name(pelmar_get_corlib(), "System", "Guid");
    ASSERT_NE(guid, nullptr);
    PelmarMethod* hash = pelmar_class_get_method_from_name(guid, "GetHashCode", 0);
    ASSERT_NE(hash, nullptr);
    alignas(16) unsigned char value[16] = {};
    PelmarObject* exception = nullptr;
    EXPECT_NE(pelmar_runtime_invoke(hash, value, nullptr, &exception), nullptr);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(BridgeTrackerTestsBoxes::g_Boxes.load() - before, 1);
}

// Once warm, a tracked frame's snapshot and every read the makeup makes of
// it (pose, both point sets, the face model) come through proxies and
// arrays the factory keeps, refreshed in place: no script object a frame,
// and the values still those of each new frame.
TEST_F(BridgeTrackerTest, AWarmTrackersFramesMakeNoScriptObjects)
{
    char pattern[] = "/tmp/makeup-bridge-warm-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(TavrinTestHost_UseFixtureDataFolder(folder.c_str()), 1);
    TavrinTestHost_UseTracker(1, 0);
    Component().SetConfigFile("tracker.cfg");
    Component().SetFrameProvider(Address());
    ASSERT_TRUE(Component().HasTracker()) << (m_Log.empty() ? "" : m_Log.back());
    TavrinTestHost_StartProducer(m_Provider, 320, 240, 1, 2000);
    for (int i = 0; i < 600 && !Component().IsTrackOk(); ++i)
    {
        Component().UpdateData();
        if (!Component().IsTrackOk())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(Component().IsTrackOk());
    const FeaturePointAddress pairs[] = {{2, 1}, {8, 4}, {9, 3}};
    std::vector<float> points3D, points2D;
    const auto frame = [&] {
        Component().UpdateData();
        Component().FaceTranslation();
        Component().FaceRotation();
        Component().GetFeaturePoints3DRel(pairs, points3D);
        Component().GetFeaturePoints2D(pairs, points2D);
        return Component().GetFaceModel().vertexNumber;
    };
    for (int warm = 0; warm < 3; ++warm)
        frame();
    const int before = BridgeTrackerTestsBoxes::g_Allocations.load();
    for (int i = 0; i < 10; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(frame(), 0) << i;
        ASSERT_TRUE(Component().IsTrackOk()) << i;
        EXPECT_EQ(points3D.size(), 9u) << i;
        ASSERT_EQ(points2D.size(), 6u) << i;
        for (float p : points2D)
        {
            EXPECT_GT(p, 0.0f) << i;
            EXPECT_LT(p, 1.0f) << i;
        }
        ASSERT_TRUE(Component().Frame());
        EXPECT_EQ(Component().Frame()->format, 2) << i;
        EXPECT_EQ(Component().Frame()->width, 320) << i;
    }
    EXPECT_EQ(BridgeTrackerTestsBoxes::g_Allocations.load() - before, 0);
    EXPECT_GT(TavrinTestHost_StopProducer(), 0);
    m_Component.reset();
    TavrinTestHost_RestoreDataBundle();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The factory's snapshots share nothing but the tracker's kept reads: two
// alive together have their own proxies, a released one's slot serves the
// next, and snapshots outlive their tracker.
TEST_F(BridgeTrackerTest, SnapshotsAliveTogetherKeepTheirOwnProxies)
{
    std::string error;
    std::unique_ptr<FaceTrackerInstance> tracker = m_Factory.CreateAndSubscribe("tracker.cfg", Address(), error);
    ASSERT_NE(tracker, nullptr) << error;
    std::unique_ptr<TrackingSnapshot> first;
    for (int i = 0; i < 400 && (!first || first->Status() != 1); ++i)
    {
        TavrinTestHost_AddFrame(m_Provider, 32, 24, 1);
        first = tracker->Get();
        ASSERT_NE(first, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(first->Status(), 1);
    std::unique_ptr<TrackingSnapshot> second = tracker->Get();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(first->Image() && second->Image());
    const uint64_t firstImage = first->Image()->image;
    EXPECT_NE(firstImage, second->Image()->image);
    std::vector<float> vertices, texCoords;
    std::vector<int32_t> triangles;
    first->ReadFaceModel(vertices, triangles, texCoords);
    EXPECT_EQ(vertices, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    first.reset();
    std::unique_ptr<TrackingSnapshot> third = tracker->Get();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(third->Image());
    EXPECT_EQ(third->Image()->image, firstImage); // the released slot, refreshed
    // The tracker goes first; its snapshots stay readable and are released after it.
    tracker.reset();
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 0);
    EXPECT_EQ(second->Status(), 1);
    second->ReadFaceModel(vertices, triangles, texCoords);
    EXPECT_EQ(vertices, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(third->Image()->width, 32);
    second.reset();
    third.reset();
}

TEST_F(BridgeTrackerTest, NoProviderMakesNoTracker)
{
    Component().SetFrameProvider(0);
    EXPECT_FALSE(Component().HasTracker());
    EXPECT_TRUE(Component().Created());
    ASSERT_EQ(m_Log.size(), 1u);
    EXPECT_FALSE(Component().UpdateData());
    EXPECT_EQ(Component().Status(), 0);
}
} // namespace BridgeTrackerTestsFile

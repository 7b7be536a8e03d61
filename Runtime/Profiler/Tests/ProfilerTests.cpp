/*
 * Exercises the profiler manager through its public calls: how markers get identifiers, how
 * callbacks attach, how recorders total samples per frame, and what newly registered listeners are
 * told. The fixture restarts the manager around each of its tests, while the three static markers
 * live as long as the process and are registered again by each start. Callbacks point at locals of
 * the running test, so they are detached before it returns.
 */
#include "Runtime/Profiler/ProfilerManager.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ProfilerTestsFile
{

using profiling::Marker;
using profiling::ProfilerManager;
using profiling::Recorder;

namespace
{
    // Two separate objects with equal category and text, so that they have to end up sharing one
    // identifier.
    Marker s_First(13, "ProfilerTests.shared", 0);
    Marker s_Second(13, "ProfilerTests.shared", 0);
    Marker s_Work(16, "ProfilerTests.work", 0);

    class ProfilerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Shutting down first gives each test a manager without markers or callbacks from an
            // earlier one; m_Manager is then fetched anew, since an old pointer is not valid
            // across the restart.
            ProfilerManager::Shutdown();
            ProfilerManager::Initialize();
            m_Manager = profiling::GetProfilerManagerPtr();
            ASSERT_NE(m_Manager, nullptr);
        }
        void TearDown() override { ProfilerManager::Shutdown(); }
        ProfilerManager* m_Manager = nullptr;
    };

    struct Events
    {
        std::vector<int> types;
    };
    void RecordEvent(const Marker*, uint16_t type, uint16_t, const void*, void* user) { static_cast<Events*>(user)->types.push_back(type); }
}

TEST_F(ProfilerTest, StaticMarkersWithOneNameShareAnIdentifier)
{
    // A marker's id is -1 until it is registered, so 0 or more shows that Initialize took in the
    // static markers.
    EXPECT_GE(s_First.id, 0);
    EXPECT_EQ(s_First.id, s_Second.id);
    EXPECT_NE(s_Work.id, s_First.id);
    EXPECT_EQ(m_Manager->FindMarker("ProfilerTests.work"), &s_Work);
}

TEST_F(ProfilerTest, LaterMarkersReuseByNameAndCategoryAndKeysOwnTheirText)
{
    char name[32];
    std::strcpy(name, "ProfilerTests.shared");
    Marker* sameCategory = m_Manager->GetOrCreateMarker(13, name, 0);
    EXPECT_EQ(sameCategory->id, s_First.id);
    Marker* otherCategory = m_Manager->GetOrCreateMarker(5, name, 0);
    EXPECT_NE(otherCategory->id, s_First.id);

    char temporary[32];
    std::strcpy(temporary, "ProfilerTests.temporary");
    Marker* created = m_Manager->GetOrCreateMarker(1, temporary, 0);
    std::memset(temporary, 'x', sizeof(temporary) - 1);  // the caller's text goes away
    // A key or name still pointing into the buffer would now read as x's, so both checks pass only
    // if the text was copied.
    EXPECT_EQ(m_Manager->FindMarker("ProfilerTests.temporary"), created);
    EXPECT_STREQ(created->name, "ProfilerTests.temporary");
}

TEST_F(ProfilerTest, CallbacksAttachAndDetach)
{
    Events events;
    // The node is linked into the marker's list itself and sits on this stack frame, so it must be
    // unregistered before the test ends: s_Work outlives it.
    Marker::Callback node{ RecordEvent, &events, nullptr };
    profiler_begin(&s_Work);  // nobody listens: nothing happens
    m_Manager->RegisterMarkerCallback(&node, &s_Work);
    profiler_begin(&s_Work);
    profiler_end(&s_Work);
    m_Manager->UnregisterMarkerCallback(&node, &s_Work);
    profiler_begin(&s_Work);
    // Of the four calls only the middle two fall between register and unregister, leaving one
    // begin (0) and one end (1).
    EXPECT_EQ(events.types, (std::vector<int>{ 0, 1 }));
}

TEST_F(ProfilerTest, RecordersSplitOpenSamplesAtFrameBoundaries)
{
    Recorder* recorder = m_Manager->CreateRecorder(&s_Work);
    ASSERT_NE(recorder, nullptr);
    recorder->Record(100, profiling::kMarkerEventEnd);  // no open begin: ignored
    recorder->Record(1000, profiling::kMarkerEventBegin);
    recorder->Record(1300, profiling::kMarkerEventEnd);
    recorder->Record(2000, profiling::kMarkerEventBegin);
    // The flip closes the frame with 1300 - 1000 = 300 from the finished sample and 2500 - 2000 =
    // 500 from the open one, which then restarts at 2500 and adds 2600 - 2500 = 100 to the next
    // frame.
    recorder->FlipData(2500);
    int64_t elapsed = 0, count = 0;
    recorder->GetLastFrame(elapsed, count);
    EXPECT_EQ(elapsed, 300 + 500);
    EXPECT_EQ(count, 2);
    recorder->Record(2600, profiling::kMarkerEventEnd);
    recorder->FlipData(3000);
    recorder->GetLastFrame(elapsed, count);
    EXPECT_EQ(elapsed, 100) << "the open sample continues in the new frame";
    EXPECT_EQ(count, 1);

    // Real samples through the marker, from another thread as well.
    m_Manager->StartNewFrame();
    // The frame start just above closes off the hand-fed times, so the count of 2 read below comes
    // from these two scopes alone.
    std::thread other([] { ProfilerMarkerScope scope(s_Work); });
    other.join();
    { ProfilerMarkerScope scope(s_Work); }
    m_Manager->StartNewFrame();
    recorder->GetLastFrame(elapsed, count);
    EXPECT_EQ(count, 2);
    EXPECT_GE(elapsed, 0);
    m_Manager->DisposeRecorder(recorder);
}

TEST_F(ProfilerTest, DisposedRecordersLiveUntilTheSecondFrameStart)
{
    Recorder* recorder = m_Manager->CreateRecorder(&s_Work);
    // Begin and end read the callback list without a lock, so a thread may still hold the
    // recorder's node after it is detached; the delayed free covers that.
    m_Manager->DisposeRecorder(recorder);
    EXPECT_EQ(s_Work.callbacks.load(), nullptr) << "detached at once";
    m_Manager->StartNewFrame();
    // Still allocated: a late callback on it would be harmless.
    Recorder::SampleCallback(&s_Work, 0, 0, nullptr, recorder);
    m_Manager->StartNewFrame();  // freed here (checked by the sanitizers)
}

TEST_F(ProfilerTest, CategoryAndMarkerCallbacksReplayWhatExists)
{
    struct Count { int calls = 0; };
    Count a, b;
    auto onCategory = [](uint16_t, void* user) { ++static_cast<Count*>(user)->calls; };
    m_Manager->RegisterNewCategoryCallback(onCategory, &a);
    EXPECT_EQ(a.calls, 31);
    m_Manager->RegisterNewCategoryCallback(onCategory, &b);
    EXPECT_EQ(a.calls, 62) << "every registered callback hears the replay";
    EXPECT_EQ(b.calls, 31);
    // Both entries share one function, so the user pointer is what tells them apart.
    m_Manager->UnregisterNewCategoryCallback(onCategory, &a);
    m_Manager->UnregisterNewCategoryCallback(onCategory, &b);

    std::vector<std::string> seen;
    auto onMarker = [](const Marker* m, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(m->name); };
    m_Manager->RegisterNewMarkerCallback(onMarker, &seen);
    size_t replayed = seen.size();
    EXPECT_EQ(replayed, m_Manager->GetMarkerCount());
    m_Manager->GetOrCreateMarker(2, "ProfilerTests.fresh", 0);
    ASSERT_EQ(seen.size(), replayed + 1);
    EXPECT_EQ(seen.back(), "ProfilerTests.fresh");
    m_Manager->UnregisterNewMarkerCallback(onMarker, &seen);

    int frames = 0;
    auto onFrame = [](void* user) { ++*static_cast<int*>(user); };
    m_Manager->RegisterNewFrameCallback(onFrame, &frames);
    profiler_start_new_frame();
    profiler_start_new_frame();
    m_Manager->UnregisterNewFrameCallback(onFrame, &frames);
    profiler_start_new_frame();
    // Only the two frame starts before the unregister count; registering replays no earlier
    // frames.
    EXPECT_EQ(frames, 2);
}

TEST(ProfilerCategories, BuiltinTable)
{
    EXPECT_STREQ(profiling::GetBuiltinCategoryName(0), "Render");
    EXPECT_STREQ(profiling::GetBuiltinCategoryName(17), "GC");
    EXPECT_STREQ(profiling::GetBuiltinCategoryName(30), "Input");
    EXPECT_STREQ(profiling::GetBuiltinCategoryName(31), "");
    uint32_t internal = profiling::GetBuiltinCategoryRgbaColor(24);
    uint8_t bytes[4];
    // Copying the bytes out checks their order in memory, red first and alpha last, whatever the
    // machine's byte order.
    std::memcpy(bytes, &internal, 4);
    EXPECT_EQ(bytes[0], 0x64);
    EXPECT_EQ(bytes[3], 0xBF);
    double t0 = GetTimeSinceStartup();
    EXPECT_GE(t0, 0.0);
    EXPECT_GE(GetTimeSinceStartup(), t0);
}
} // namespace ProfilerTestsFile

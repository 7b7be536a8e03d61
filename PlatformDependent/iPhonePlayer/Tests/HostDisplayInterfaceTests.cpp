// The rendering-API list from the build settings and the display cache:
// slot reuse, the eight-slot limit, and the stale-size re-query.
#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace HostDisplayInterfaceTestsFile
{

namespace HostDisplayInterfaceTests
{
    // Makes a BuildSettings with the given renderers the context's manager for one scope. The
    // destructor body puts the earlier pointer back before m_Settings is destroyed, so the context
    // is not left pointing at a dead object.
    class ScopedBuildSettings
    {
    public:
        // The earlier manager is read in the initialiser list, before the body installs the new
        // one; read any later, it would be this object's own settings and nothing could be
        // restored.
        explicit ScopedBuildSettings(std::initializer_list<int32_t> renderers)
            : m_Settings(settings_test_support::Make<BuildSettings>()),
              m_Previous(GetManagerPtrFromContext(ManagerContext::kBuildSettings))
        {
            for (int32_t renderer : renderers)
                m_Settings->m_GraphicsAPIs.push_back(renderer);
            SetManagerPtrInContext(ManagerContext::kBuildSettings, m_Settings.get());
        }
        ~ScopedBuildSettings() { SetManagerPtrInContext(ManagerContext::kBuildSettings, m_Previous); }

    private:
        settings_test_support::Owned<BuildSettings> m_Settings;
        Object* m_Previous;
    };

    // Returns just the values the entry reports as written. The buffer has at least one element
    // even for a capacity of zero, and starts as -1 so that a slot counted but not filled would
    // show up in the comparison.
    std::vector<int> APIs(int capacity)
    {
        std::vector<int> out(size_t(capacity > 0 ? capacity : 1), -1);
        const int written = ZeltoGetRenderingAPIs(capacity, out.data());
        out.resize(size_t(written));
        return out;
    }

    TEST(HostRenderingAPIs, TheBuildSettingsRenderersMapToTheHostsNumbers)
    {
        struct Row
        {
            std::initializer_list<int32_t> renderers;
            int capacity;
            std::vector<int> expected;
        };
        // Read together, the rows give the mapping: 16 becomes 4, 8 becomes 2 and 11 becomes 3,
        // while 21 and 22 add nothing. A list that yields no value falls back to a single 2. In
        // the last row only 21 is looked at, so the answer is that fallback and not the 4 that 16
        // would have given.
        const Row rows[] = {
            {{16, 8}, 1, {4}},
            {{16, 8}, 4, {4, 2}},
            {{11, 21, 16}, 3, {3, 4}},
            {{}, 4, {2}},
            {{21, 22}, 4, {2}},
            // Capacity bounds the entries looked at, not the values written.
            {{21, 16}, 1, {2}},
        };
        for (const Row& row : rows)
        {
            ScopedBuildSettings settings(row.renderers);
            EXPECT_EQ(row.expected, APIs(row.capacity)) << row.capacity;
        }
        // With no room at all even the fallback value is left out, and the null buffer is
        // accepted.
        EXPECT_EQ(0, ZeltoGetRenderingAPIs(0, nullptr));
    }

    // Stands in for the display host and counts its calls. The counters are function-local statics
    // because the host's callbacks are plain functions without an object; the fixture zeroes them
    // before each test.
    struct Host
    {
        static int& Queries()
        {
            static int s_Queries = 0;
            return s_Queries;
        }
        static int& Updates()
        {
            static int s_Updates = 0;
            return s_Updates;
        }
        // The width comes from the handle's number, so a size can be traced to its display: handle
        // 3 reports 300 by 50. The handle is only converted back to an integer, never
        // dereferenced.
        static void Resolution(void* handle, int32_t* width, int32_t* height)
        {
            ++Queries();
            *width = int32_t(reinterpret_cast<intptr_t>(handle)) * 100;
            *height = 50;
        }
        static void Updated() { ++Updates(); }
    };

    // Gives each test an empty cache and a counting host. The cache and the host are global to the
    // process, so both are put back afterwards.
    class DisplayCacheTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ResetDisplayCacheForTests();
            Host::Queries() = 0;
            Host::Updates() = 0;
            ZeltoDisplayHost host;
            host.renderingResolution = &Host::Resolution;
            host.displaysUpdated = &Host::Updated;
            m_Previous = SetZeltoDisplayHost(host);
        }
        // The cache is emptied as well, since its handles are made-up numbers that mean nothing to
        // the restored host.
        void TearDown() override
        {
            SetZeltoDisplayHost(m_Previous);
            ResetDisplayCacheForTests();
        }
        static void* Handle(intptr_t id) { return reinterpret_cast<void*>(id); }
        // Hands the cache a complete list of the connected displays, not a change to it: a handle
        // left out counts as gone. The array lives only for this call, while the tests look the
        // handles up afterwards.
        static void Update(std::initializer_list<intptr_t> ids)
        {
            std::vector<void*> handles;
            for (intptr_t id : ids)
                handles.push_back(Handle(id));
            ZeltoUpdateDisplayListCache(handles.data(), int(handles.size()));
        }
        // Gives nullptr both for a missing record and for a record whose handle is null, so a
        // freed slot and an index out of range look the same here. The lookup can also ask the
        // host for a stale size, which raises Host::Queries().
        static void* At(int index)
        {
            const ZeltoDisplayRecord* record = ZeltoDisplayManager_GetDisplayDeviceAt(index);
            return record != nullptr ? record->handle : nullptr;
        }
        ZeltoDisplayHost m_Previous;
    };

    // Without a host of its own for the announcement, a change schedules
    // the player's displays-updated event, delivered in the next frame; the
    // scripts' list is pushed from the cache, which a script runtime that
    // is not running refuses.
    TEST_F(DisplayCacheTest, AChangeSchedulesThePlayersDisplaysUpdatedEvent)
    {
        // Replaces the fixture's host with one whose displaysUpdated is left at its default. The
        // returned host is ignored because m_Previous already holds the one that TearDown must
        // restore.
        ZeltoDisplayHost host;
        host.renderingResolution = &Host::Resolution;
        SetZeltoDisplayHost(host);
        // Clears anything scheduled earlier, so the check below can only see the event caused by
        // this update.
        iphone::ResetPlatformEventsForTests();
        Update({1, 2});
        EXPECT_TRUE(iphone::IsDisplaysUpdatedScheduled());
        EXPECT_FALSE(PushDisplayCacheToScripts(false)) << "no script runtime here";
        iphone::DeliverPlatformEvents();
        EXPECT_FALSE(iphone::IsDisplaysUpdatedScheduled()) << "delivered once";
        iphone::ResetPlatformEventsForTests();
    }

    // The count covers slots, free ones included: it stays at 3 when handle 2 leaves and reaches 4
    // only when handle 5 needs a new slot. Handles 1 and 3 keep their indexes throughout, so an
    // index stays valid for a display that remains connected.
    TEST_F(DisplayCacheTest, AFreedSlotTakesTheNextNewHandleAndTheCountNeverShrinks)
    {
        Update({1, 2, 3});
        EXPECT_EQ(3u, GetDisplayCacheCount());
        EXPECT_EQ(1, Host::Updates());
        // 2 leaves: its slot is free; 4 takes it, 5 is appended.
        Update({1, 3});
        EXPECT_EQ(3u, GetDisplayCacheCount());
        EXPECT_EQ(nullptr, At(1));
        Update({1, 3, 4, 5});
        EXPECT_EQ(Handle(1), At(0));
        EXPECT_EQ(Handle(4), At(1));
        EXPECT_EQ(Handle(3), At(2));
        EXPECT_EQ(Handle(5), At(3));
        EXPECT_EQ(4u, GetDisplayCacheCount());
    }

    // Eight handles fill the cache in list order and the ninth is dropped without disturbing them.
    // Index 8, just past the end, and index -1 both give no record.
    TEST_F(DisplayCacheTest, ANinthHandleIsNotCached)
    {
        Update({1, 2, 3, 4, 5, 6, 7, 8, 9});
        EXPECT_EQ(8u, GetDisplayCacheCount());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Handle(i + 1), At(i));
        EXPECT_EQ(nullptr, At(8));
        EXPECT_EQ(nullptr, At(-1));
        // A repeated handle does not take a second slot.
        ResetDisplayCacheForTests();
        Update({1, 1, 2});
        EXPECT_EQ(2u, GetDisplayCacheCount());
    }

    // An update does not ask for sizes itself; the first lookup does, and later lookups reuse the
    // answer until it is made stale. The counter therefore goes 1, 1, 1, 2, 3 through the steps
    // below.
    TEST_F(DisplayCacheTest, AStaleSizeIsAskedForOnceAndAgainAfterInvalidation)
    {
        Update({3});
        const ZeltoDisplayRecord* record = ZeltoDisplayManager_GetDisplayDeviceAt(0);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(300, record->renderingWidth);
        EXPECT_EQ(1, Host::Queries());
        ZeltoDisplayManager_GetDisplayDeviceAt(0);
        EXPECT_EQ(1, Host::Queries());
        ZeltoInvalidateDisplayDataCache(Handle(7));
        ZeltoDisplayManager_GetDisplayDeviceAt(0);
        EXPECT_EQ(1, Host::Queries()) << "another handle's invalidation leaves this slot alone";
        ZeltoInvalidateDisplayDataCache(Handle(3));
        ZeltoDisplayManager_GetDisplayDeviceAt(0);
        EXPECT_EQ(2, Host::Queries());
        // Every update makes every size stale.
        Update({3});
        ZeltoDisplayManager_GetDisplayDeviceAt(0);
        EXPECT_EQ(3, Host::Queries());
    }

    // SetUp has just emptied the cache, so display 0 is reported active without any list having
    // been sent.
    TEST_F(DisplayCacheTest, OnlyTheFirstDisplayIsActive)
    {
        EXPECT_EQ(1, ZeltoDisplayManager_Initialize());
        EXPECT_EQ(1, ZeltoDisplayManager_DisplayActiveAt(0));
        EXPECT_EQ(0, ZeltoDisplayManager_DisplayActiveAt(1));
        // A null list is accepted even with a count of 3, and caches nothing.
        ZeltoUpdateDisplayListCache(nullptr, 3);
        EXPECT_EQ(0u, GetDisplayCacheCount());
    }
}
} // namespace HostDisplayInterfaceTestsFile

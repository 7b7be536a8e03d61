// The active colour gamut: the first of the player settings' gamuts the
// platform can show, cached for a frame, and the host layer's question
// whether a wide-colour surface is wanted.
#include "PlatformDependent/CommonApple/ExternalSurfaces.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ColorGamut.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/TimeManager.h"

#include <gtest/gtest.h>

namespace ColorGamutTestsFile
{
    // SetUp installs a query that captures nothing, so it can only read a variable of static
    // lifetime; a test changes the answer by assigning here.
    int s_CanShowWideColor = 0;

    // Player settings of the test's own with `gamuts`, wide colour shown
    // or not, no time manager unless a test puts one in; all undone and
    // the gamut cache forgotten at the end.
    class ColorGamutTest : public ::testing::Test
    {
    protected:
        // Each global is read before it is replaced, so that TearDown can put back exactly what
        // was there.
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_Settings = Object::Produce<PlayerSettings>();
            m_Settings->Reset();
            m_Previous = GetManagerPtrFromContext(ManagerContext::kPlayerSettings);
            SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Settings);
            m_PreviousClock = GetManagerPtrFromContext(ManagerContext::kTimeManager);
            SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
            m_PreviousQuery = SetDeviceCanShowWideColorQuery([] { return s_CanShowWideColor; });
            m_Wide = GetGraphicsCaps().hasWideColor;
            // Wide colour needs both this capability and the device query. With the capability
            // held true, s_CanShowWideColor alone decides the outcome.
            GetGraphicsCaps().hasWideColor = true;
            ResetColorGamuts();
        }
        // Undoes SetUp in roughly the opposite order. The context slot gets its previous object
        // back before m_Settings is destroyed, so the slot never points at a destroyed object.
        void TearDown() override
        {
            ResetColorGamuts();
            GetGraphicsCaps().hasWideColor = m_Wide;
            SetDeviceCanShowWideColorQuery(m_PreviousQuery);
            SetManagerPtrInContext(ManagerContext::kTimeManager, m_PreviousClock);
            SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Previous);
            DestroySingleObject(m_Settings);
            s_CanShowWideColor = 0;
        }
        // Writes the list straight into the settings and leaves the gamut cache alone. A test that
        // reads through GetActiveColorGamut afterwards needs a new frame or ResetColorGamuts to
        // see the change.
        void SetGamuts(std::initializer_list<int32_t> gamuts)
        {
            m_Settings->m_ColorGamuts.clear();
            for (int32_t g : gamuts)
                m_Settings->m_ColorGamuts.push_back(g);
        }

        PlayerSettings* m_Settings = nullptr;
        Object* m_Previous = nullptr;
        Object* m_PreviousClock = nullptr;
        DeviceCanShowWideColorQuery m_PreviousQuery = nullptr;
        bool m_Wide = false;
    };

    TEST_F(ColorGamutTest, TheFirstGamutThePlatformShowsWins)
    {
        struct Case
        {
            int canShowWide;
            int expected;
        };
        // Gamut 3 is the wide one and 0 is sRGB. With the query answering 0, entry 3 is passed
        // over and 0 wins; with 1, entry 3 wins because it stands first.
        SetGamuts({3, 0});
        for (const Case& c : {Case{0, 0}, Case{1, 3}})
        {
            s_CanShowWideColor = c.canShowWide;
            EXPECT_EQ(c.expected, GetActiveColorGamutNonCached()) << "wide colour shown: " << c.canShowWide;
        }
        // Gamut 5 is not supported and 3 needs wide colour, which is off here, so the search runs
        // off the end of the list and falls back to 0.
        SetGamuts({5, 3});
        s_CanShowWideColor = 0;
        EXPECT_EQ(0, GetActiveColorGamutNonCached()) << "none supported: the default gamut";
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        EXPECT_EQ(0, GetActiveColorGamutNonCached()) << "no settings";
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Settings);
    }

    TEST_F(ColorGamutTest, OneFrameKeepsItsGamutAndTheNextLooksAgain)
    {
        // The player loop's time manager, in its context slot.
        ManualTimeManager clock;
        // The slot holds the address of a local object, so it has to be cleared before the test
        // returns; otherwise TearDown would run with a dangling pointer in the context.
        SetManagerPtrInContext(ManagerContext::kTimeManager, &clock);
        clock.BeginFrame(0.0);
        SetGamuts({3, 0});
        s_CanShowWideColor = 1;
        EXPECT_EQ(3, GetActiveColorGamut());
        EXPECT_EQ(1, ZeltoGetWideColorRequested());
        s_CanShowWideColor = 0;
        EXPECT_EQ(3, GetActiveColorGamut()) << "the same frame: cached";
        // Only the start of a new frame makes the cached 3 stale. The query has answered 0 since
        // before the previous check, yet it counts only from here on.
        clock.BeginFrame(0.016);
        EXPECT_EQ(0, GetActiveColorGamut()) << "the next frame asks again";
        EXPECT_EQ(0, ZeltoGetWideColorRequested());
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }

    TEST_F(ColorGamutTest, WithoutATimeManagerTheListsFirstEntryIsTakenUnchecked)
    {
        SetGamuts({3, 0});
        s_CanShowWideColor = 0;
        EXPECT_EQ(3, GetActiveColorGamut()) << "frame -1 equals the cache's first frame";
        SetGamuts({});
        // With no clock there is no next frame to renew the cache, so it is forgotten by hand
        // before the empty list is tried.
        ResetColorGamuts();
        EXPECT_EQ(0, GetActiveColorGamut()) << "an empty list: the default gamut";
    }
}

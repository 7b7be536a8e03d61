// Displays and their connections: the display list the engine gets, a
// second screen's lazy set-up, rendering-size requests, disconnects (never
// while a present uses the surface), scale factors and brightness.
#include "Classes/Tests/HostLayerTestSupport.h"
#include "Classes/UI/ZeltoView.h"
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace DisplayManagerTestsFile
{

namespace
{
    using hostlayertest::HostLayerTest;

    // The engine hook is a plain function pointer without a user argument, so it reports through
    // this static. SetUp clears it.
    ZeltoDisplaySurfaceBase* s_Disabled = nullptr;
    void RecordDisable(ZeltoDisplaySurfaceBase* surface)
    {
        s_Disabled = surface;
    }

    class DisplayManagerTest : public HostLayerTest
    {
    protected:
        // The order matters. The rendering API is set before the view is made, the manager exists
        // before its instance is used, and the main connection has its view before a surface is
        // built to fit it.
        void SetUp() override
        {
            HostLayerTest::SetUp();
            s_Disabled = nullptr;
            zelto::HostLayerState::Get().renderingAPI = zelto::apiOpenGLES3;
            ZeltoRenderingView::InitializeForAPI(zelto::apiOpenGLES3);
            view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {8, 8}}, 2.0);
            DisplayManager::Initialize();
            DisplayManager::Instance().mainDisplay()->createWithWindow(nullptr, view);
            RenderingSurfaceParams p;
            p.sampleCount = 1;
            DisplayManager::Instance().mainDisplay()->recreateSurface(p);
            InitRenderingGLES();
        }
        // With scale 1.0, points and pixels agree, so the size reads back as 32x16. The returned
        // raw pointer is also the display handle that the engine-facing calls take.
        uikit::Screen* ConnectSecond()
        {
            return uikit::Screen::Connect(std::make_shared<uikit::Screen>(uikit::Size{32, 16}, 1.0));
        }
        std::shared_ptr<ZeltoView> view;
    };

    TEST_F(DisplayManagerTest, ConnectAndDisconnectTable)
    {
        DisplayManager& manager = DisplayManager::Instance();
        uikit::Screen* main = uikit::Screen::Main();
        EXPECT_EQ(ZeltoDisplayManager_DisplayCount(), 1);
        // The main screen was there before the test, so the list is pushed to the engine by hand
        // here. The later connect and disconnect push it themselves.
        manager.updateDisplayListCacheInZelto();
        EXPECT_EQ(engine.displayList, (std::vector<void*>{main}));
        EXPECT_EQ(ZeltoDisplayManager_PrimaryDisplayIndex(), 0);

        uikit::Screen* second = ConnectSecond();
        // Listed at once, but no window or surface until asked.
        EXPECT_EQ(ZeltoDisplayManager_DisplayCount(), 2);
        EXPECT_EQ(engine.displayList, (std::vector<void*>{main, second}));
        EXPECT_EQ(ZeltoDisplayManager_DisplayAvailable(second), 1);
        EXPECT_EQ(ZeltoDisplayManager_DisplayActive(second), 1);
        std::shared_ptr<DisplayConnection> connection = manager.display(second);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->view(), nullptr);
        EXPECT_EQ(connection->surface(), nullptr);

        // Negative start values show whether a call wrote to its outputs.
        int w = -7, h = -7;
        // This query is what builds the second screen's view, window and surface. Before it the
        // connection holds none of them.
        ZeltoDisplayManager_DisplayRenderingResolution(second, &w, &h);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 16);
        ASSERT_NE(connection->view(), nullptr);
        ASSERT_NE(connection->window(), nullptr);
        // A second screen gets a rendering view of its own, while the main screen uses the view it
        // was given.
        EXPECT_NE(dynamic_cast<ZeltoRenderingView*>(connection->view().get()), nullptr);
        EXPECT_FALSE(connection->window()->IsHidden());
        ASSERT_NE(connection->surfaceGLES(), nullptr);
        EXPECT_NE(connection->surfaceGLES()->systemFB, 0u);

        // Shown or hidden on request (never the main screen's).
        ZeltoDisplayManager_ShouldShowWindowOnDisplay(second, false);
        EXPECT_TRUE(connection->window()->IsHidden());
        // Hiding also takes the window off its screen.
        EXPECT_EQ(connection->window()->GetScreen(), nullptr);

        zelto::SetEngineBackbufferHooks({nullptr, &RecordDisable, nullptr});
        // Read before the disconnect, because the connection returns null afterwards. From then on
        // the pointer is compared, never followed.
        ZeltoDisplaySurfaceBase* surface = connection->surface();
        uikit::Screen::Disconnect(second);
        EXPECT_EQ(s_Disabled, surface);
        // The test's shared pointer keeps the connection object alive after the manager has
        // dropped the display, so its emptied surface can be checked.
        EXPECT_EQ(connection->surface(), nullptr);
        EXPECT_EQ(ZeltoDisplayManager_DisplayCount(), 1);
        EXPECT_EQ(engine.displayList, (std::vector<void*>{main}));
        EXPECT_EQ(ZeltoDisplayManager_DisplayAvailable(second), 0);
        // Unknown and null screens are no displays; their outputs stay.
        w = h = -7;
        ZeltoDisplayManager_DisplaySystemResolution(second, &w, &h);
        // Both calls must leave -7 in place, the first for a screen that has gone and the second
        // for null.
        ZeltoDisplayManager_DisplayRenderingResolution(nullptr, &w, &h);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(ZeltoDisplayManager_DisplayAvailable(nullptr), 0);
        // A disconnect of the main screen or an unknown one changes nothing.
        manager.screenDidDisconnect(main);
        // This screen has been disconnected already, so a repeated notice must do nothing.
        manager.screenDidDisconnect(second);
        EXPECT_EQ(ZeltoDisplayManager_DisplayCount(), 1);
    }

    TEST_F(DisplayManagerTest, TheListHoldsAtMostEightScreensMainFirst)
    {
        std::vector<uikit::Screen*> extra;
        for (int i = 0; i < 9; ++i)
            extra.push_back(ConnectSecond());
        // The count covers all ten screens, the main one and nine more, though the engine's list
        // stops at eight.
        EXPECT_EQ(ZeltoDisplayManager_DisplayCount(), 10);
        ASSERT_EQ(engine.displayList.size(), 8u);
        EXPECT_EQ(engine.displayList[0], uikit::Screen::Main());
        // The main screen takes index 0, so extra[0] to extra[6] fill indexes 1 to 7 and the last
        // two extras are left out.
        EXPECT_EQ(engine.displayList[7], extra[6]);
        for (uikit::Screen* screen : extra)
            uikit::Screen::Disconnect(screen);
        // The list is pushed again as screens go, ending with just the main one.
        EXPECT_EQ(engine.displayList.size(), 1u);
    }

    TEST_F(DisplayManagerTest, RenderingResolutionRequests)
    {
        uikit::Screen* second = ConnectSecond();
        // Records the request and marks the surface for rebuilding. The size in use does not
        // change until that display presents.
        ZeltoDisplayManager_SetRenderingResolution(second, 16, 8);
        std::shared_ptr<DisplayConnection> connection = DisplayManager::Instance().display(second);
        // Waits for that display's next present.
        EXPECT_TRUE(connection->needRecreateSurface());
        int w = 0, h = 0;
        ZeltoDisplayManager_DisplayRenderingResolution(second, &w, &h);
        // Still the old width: 16x8 has been asked for but not applied.
        EXPECT_EQ(w, 32);
        connection->present();
        ZeltoDisplayManager_DisplayRenderingResolution(second, &w, &h);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
        ZeltoDisplayManager_DisplaySystemResolution(second, &w, &h);
        // The request changes the rendering size alone. The system resolution stays at the
        // screen's 32.
        EXPECT_EQ(w, 32);
        EXPECT_FALSE(connection->needRecreateSurface());
        // The main screen's request goes to the engine's screen manager,
        // not to the main connection.
        testing::internal::CaptureStdout();
        ZeltoDisplayManager_SetRenderingResolution(uikit::Screen::Main(), 12, 10);
        std::fflush(stdout);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Requesting Resolution: 12x10"), std::string::npos);
        EXPECT_FALSE(DisplayManager::Instance().mainDisplay()->needRecreateSurface());
        uikit::Screen::Disconnect(second);
    }

    // A present under way on the render thread holds the display: the
    // disconnect on the main thread waits for it, then frees the surface.
    TEST_F(DisplayManagerTest, DisconnectWaitsForThePresentUsingTheSurface)
    {
        uikit::Screen* second = ConnectSecond();
        int w = 0, h = 0;
        // Called for its side effect: without this query the second screen would have no surface
        // to present or free.
        ZeltoDisplayManager_DisplayRenderingResolution(second, &w, &h);
        std::shared_ptr<DisplayConnection> connection = DisplayManager::Instance().display(second);
        ASSERT_NE(connection->surface(), nullptr);

        // The two threads meet through these flags, so they are atomic.
        std::atomic<bool> presenting{false}, disconnectStarted{false}, disconnected{false};
        std::atomic<bool> surfaceGoneDuringPresent{false};
        std::thread renderThread([&] {
            // The enumeration holds the display while the block runs, and the disconnect has to
            // wait for that hold.
            DisplayManager::Instance().enumerateNonMainDisplaysWithBlock([&](DisplayConnection& display) {
                presenting = true;
                // The deadline turns a lost signal into an end after five seconds instead of a
                // hang.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!disconnectStarted && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                // Give a disconnect that does not wait time to free things.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // Still inside the block, so neither may have happened: the surface must exist and
                // the disconnect must not have returned.
                if (display.surface() == nullptr || disconnected)
                    surfaceGoneDuringPresent = true;
                display.present();
            });
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!presenting && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(presenting);
        // Has to be set before the disconnect. That call blocks until the present is over, and the
        // render thread is waiting for this flag, so setting it afterwards would stall both until
        // the deadline.
        disconnectStarted = true;
        uikit::Screen::Disconnect(second);
        disconnected = true;
        renderThread.join();
        EXPECT_FALSE(surfaceGoneDuringPresent);
        // Waiting must not turn into skipping: once the present is done, the surface is gone.
        EXPECT_EQ(connection->surface(), nullptr);
        EXPECT_EQ(ZeltoDisplayManager_DisplayCount(), 1);
    }

    TEST_F(DisplayManagerTest, ScaleFactorAndBrightnessTables)
    {
        uikit::Screen screen(uikit::Size{10, 10}, 2.0);
        struct Row
        {
            double native;
            float hook;
            float expected;
        };
        // Static, because the hook below is a lambda that must convert to a plain function pointer
        // and so cannot capture.
        static float s_Hook = 0;
        // A native scale of 0 or NaN gives 1, even with a hook value of 2.5. With a usable native
        // scale, a positive hook value wins, so 3 and 2.5 give 2.5. A hook value of 0 or -1 is
        // ignored and the native scale stands.
        const Row rows[] = {{0, 0, 1}, {std::nan(""), 2.5f, 1}, {3, 0, 3}, {3, 2.5f, 2.5f}, {2, -1, 2}};
        zelto::SetEngineBackbufferHooks({nullptr, nullptr, [](uikit::Screen*) { return s_Hook; }});
        for (const Row& row : rows)
        {
            screen.SetNativeScale(row.native);
            s_Hook = row.hook;
            EXPECT_EQ(ZeltoScreenScaleFactor(&screen), row.expected) << row.native << " " << row.hook;
        }
        EXPECT_EQ(ZeltoScreenScaleFactor(nullptr), 1.0f);

        // Brightness is limited to the range 0 to 1 when set: 1.5 reads back as 1 and -0.2 as 0,
        // while 0.25 is stored exactly.
        const float brightness[][2] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}};
        for (const auto& row : brightness)
        {
            ZeltoSetBrightness(row[0]);
            EXPECT_EQ(ZeltoGetBrightness(), row[1]);
        }
        EXPECT_EQ(ZeltoMainScreenRefreshRate(), 60);
    }

    TEST_F(DisplayManagerTest, InitializeTwiceKeepsTheFirstManager)
    {
        DisplayManager* first = &DisplayManager::Instance();
        testing::internal::CaptureStdout();
        // A second call prints a message and returns. Replacing the manager would leave earlier
        // references to it dangling.
        DisplayManager::Initialize();
        EXPECT_NE(testing::internal::GetCapturedStdout().find("[DisplayManager Initialize] called after creating handler"),
                  std::string::npos);
        EXPECT_EQ(&DisplayManager::Instance(), first);
        // The main screen's connection takes no window of its own.
        testing::internal::CaptureStdout();
        // Refused with a message, and the view given in SetUp stays in place.
        first->mainDisplay()->createView(true);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("should be created with createWithWindow"), std::string::npos);
        EXPECT_EQ(first->mainDisplay()->view(), view);
        // The record is of OpenGL ES: asking for the Metal form is refused.
        testing::internal::CaptureStdout();
        EXPECT_EQ(first->mainDisplay()->surfaceMTL(), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("api == apiMetal"), std::string::npos);
    }
} // namespace
} // namespace DisplayManagerTestsFile

// The makeup engine started through this build's own host layer (the
// default services): the application controller launches the engine,
// defers its graphics start to the next run-loop turn, hands out its view,
// follows the host's life-cycle events, and a second engine replaces the
// first in the host interface while the host layer refuses to start the
// runtime and a controller again and keeps the first one's. The engine
// underneath is the host layer's recording engine.
#include "Classes/Tests/HostLayerTestSupport.h"
#include "Classes/UI/ZeltoView.h"
#include "Libraries/Plugins/iOS/ApplicationLifecycleHandler.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Libraries/Plugins/iOS/SDKProvider.h"
#include "Libraries/Plugins/iOS/Tests/HostTestSupport.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace HostLayerStartTestsFile
{

namespace
{
    class HostLayerStartTest : public hostlayertest::HostLayerTest
    {
    protected:
        void SetUp() override
        {
            HostLayerTest::SetUp();
            // The recorder and bundle of the host interface's tests, with
            // this build's host layer in place of their recording one.
            tavrin::HostServices services = tavrin::GetHostServices();
            const tavrin::HostServices defaults = tavrin::DefaultHostServices();
            services.initialize = defaults.initialize;
            services.createAppController = defaults.createAppController;
            tavrin::SetHostServices(services);
        }
        void TearDown() override
        {
            // The host interface forgets its engine first (m_Host), then the
            // host layer's controller goes.
            tavrin::ResetHostProcessStateForTesting();
            HostLayerTest::TearDown();
        }
        hosttestsupport::ScopedHostServices m_Host;
    };

    TEST_F(HostLayerStartTest, TheProviderStartsTheEngineThroughTheHostLayer)
    {
        const std::shared_ptr<tavrin::RozaZiRadide> makeup = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
        ASSERT_NE(makeup, nullptr);
        EXPECT_EQ(engine.calls, (std::vector<std::string>{"initRuntime", "initApplicationNoGraphics"}));
        ZeltoAppController* controller = GetAppController();
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(makeup->GetView(), nullptr);
        EXPECT_EQ(makeup->GetView(), static_cast<void*>(controller->zeltoView().get()));

        // The graphics, the first scene and the display link come in the
        // next turn of the run loop.
        EXPECT_EQ(engine.Count("initApplicationGraphics"), 0u);
        Turn();
        EXPECT_EQ(engine.Count("initApplicationGraphics"), 1u);
        EXPECT_EQ(engine.Count("loadApplication"), 1u);
        ASSERT_NE(controller->zeltoDisplayLink(), nullptr);
        const int frames = engine.frames;
        Turn(1.0 / engine.targetFPS);
        EXPECT_EQ(engine.frames, frames + 1);

        // The host's events reach the controller.
        const size_t mark = engine.calls.size();
        makeup->GetLifecycleHandler()->applicationWillResignActive();
        makeup->GetLifecycleHandler()->applicationDidBecomeActive();
        EXPECT_EQ(engine.Since(mark), (std::vector<std::string>{"focus(0)", "willPause", "inputProcess", "playerLoop", "pause(1)",
                                                                "willResume", "pause(0)", "focus(1)"}));
    }

    TEST_F(HostLayerStartTest, ASecondEngineReplacesTheFirstAndTheHostLayerKeepsItsController)
    {
        const std::shared_ptr<tavrin::RozaZiRadide> first = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
        Turn();
        ZeltoAppController* controller = GetAppController();
        ASSERT_NE(controller, nullptr);
        // The second engine replaces the first in the host interface; the
        // runtime and the controller both refuse to start again, and the
        // first one's controller stays, still driven by the host's events.
        const std::shared_ptr<tavrin::RozaZiRadide> second = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->GetView(), static_cast<void*>(controller->zeltoView().get()));
        EXPECT_EQ(GetAppController(), controller);
        const size_t mark = engine.calls.size();
        second->GetLifecycleHandler()->applicationWillResignActive();
        EXPECT_EQ(engine.Since(mark).front(), "focus(0)");
        second->GetLifecycleHandler()->applicationDidBecomeActive();
        EXPECT_EQ(engine.Count("initRuntime"), 2u);
        EXPECT_EQ(engine.Count("initApplicationNoGraphics"), 1u);
        const int frames = engine.frames;
        Turn(1.0 / engine.targetFPS);
        EXPECT_EQ(engine.frames, frames + 1);
    }
} // namespace
} // namespace HostLayerStartTestsFile

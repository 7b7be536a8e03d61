// Views, view controllers and interface orientation: the controller table,
// orientation arithmetic, size and safe-area reports, orientation requests,
// and the view's geometry across transitions without a window.
#include "Classes/Tests/HostLayerTestSupport.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/UI/ZeltoViewController.h"
#include "Platform/UIKit/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

// Its own namespace: test files share translation units in unity builds.
namespace OrientationTestsFile
{

namespace
{
    using hostlayertest::HostLayerTest;
    constexpr double kPi = 3.14159265358979323846;

    // Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
    class OrientationTest : public HostLayerTest
    {
    };

    TEST_F(OrientationTest, ControllerPerOrientationTable)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        struct Row
        {
            int orientation;
            const std::type_info& type;
            // One bit per orientation, 1 shifted left by its number: portrait 1 gives 2, and
            // landscape left 4 gives 16.
            int mask;
            int applies;
        };
        const Row rows[] = {{1, typeid(ZeltoPortraitOnlyViewController), 2, 1},
                            {2, typeid(ZeltoPortraitUpsideDownOnlyViewController), 4, 2},
                            {3, typeid(ZeltoLandscapeRightOnlyViewController), 8, 3},
                            {4, typeid(ZeltoLandscapeLeftOnlyViewController), 16, 4}};
        for (const Row& row : rows)
        {
            std::shared_ptr<uikit::ViewController> made = controller->createRootViewControllerForOrientation(row.orientation);
            ASSERT_NE(made, nullptr);
            // Applied to the object and not the pointer, typeid gives the class that was really
            // created. The null check before it has to stop the test, as typeid on a null
            // pointer's target throws.
            EXPECT_EQ(typeid(*made), row.type);
            EXPECT_EQ(made->SupportedInterfaceOrientations(), row.mask);
            EXPECT_EQ(static_cast<ZeltoLockedViewController&>(*made).lockedOrientation(), row.applies);
            // Made once, then reused.
            EXPECT_EQ(controller->createRootViewControllerForOrientation(row.orientation), made);
            // Appearing applies the controller's orientation.
            made->ViewWillAppear();
            EXPECT_EQ(controller->interfaceOrientation(), row.applies);
        }
        // Refused orientations are reported on standard output, so the output is captured to check
        // the message. Both 0 and 5 lie outside the range 1 to 4.
        testing::internal::CaptureStdout();
        EXPECT_EQ(controller->createZeltoViewControllerForOrientation(0), nullptr);
        EXPECT_EQ(controller->createZeltoViewControllerForOrientation(5), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("bad UIInterfaceOrientation provided"), std::string::npos);
    }

    TEST_F(OrientationTest, OrientationAfterQuarterTurnsTable)
    {
        struct Row
        {
            int from;
            double radians;
            int to;
        };
        // Positive quarter turns run through 1, 3, 2, 4 and back to 1, and negative ones run the
        // other way. A half turn swaps 1 with 2 and 3 with 4.
        const Row rows[] = {
            {1, 0, 1},        {3, 0, 3},         {1, kPi, 2},     {2, kPi, 1},     {3, kPi, 4},    {4, -kPi, 3},
            {1, kPi / 2, 3},  {2, kPi / 2, 4},   {3, kPi / 2, 2}, {4, kPi / 2, 1}, {1, -kPi / 2, 4}, {2, -kPi / 2, 3},
            {3, -kPi / 2, 1}, {4, -kPi / 2, 2},  {1, kPi / 4, 1}, {0, kPi / 2, 0},
        };
        // An unhandled turn leaves the orientation as it was and prints its angle. The row with a
        // quarter of pi is 45 degrees, so the 90 looked for below belongs to the row that starts
        // from 0.
        testing::internal::CaptureStdout();
        for (const Row& row : rows)
            EXPECT_EQ(OrientationAfterTransform(row.from, uikit::AffineTransform::Rotation(row.radians)), row.to)
                << row.from << " by " << row.radians;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("rotation unhandled: 90"), std::string::npos);
        // From landscape left to landscape right is half a turn; portrait to
        // landscape left a quarter.
        EXPECT_EQ(OrientationAfterTransform(1, TransformBetweenOrientations(1, 3)), 3);
        EXPECT_EQ(OrientationAfterTransform(3, TransformBetweenOrientations(3, 4)), 4);
        // Values outside the known range fall back to portrait in both directions, while 0 is kept
        // as it is.
        EXPECT_EQ(ConvertToIosScreenOrientation(5), 1);
        EXPECT_EQ(ConvertToZeltoScreenOrientation(-1), 1);
        EXPECT_EQ(ConvertToZeltoScreenOrientation(0), 0);
    }

    TEST_F(OrientationTest, InterfaceOrientationFollowsTheScreenOfTheWindow)
    {
        auto controller = std::make_shared<ZeltoPortraitOnlyViewController>();
        // With no view in a window, or no controller at all, the answer is portrait.
        EXPECT_EQ(UIViewControllerInterfaceOrientation(controller.get()), 1);
        EXPECT_EQ(UIViewControllerInterfaceOrientation(nullptr), 1);
        auto window = std::make_shared<uikit::Window>(uikit::Screen::Main()->Bounds());
        // The orientation is read through the view's window and that window's screen, so the loop
        // below needs this whole chain in place.
        window->SetScreen(uikit::Screen::Main());
        auto view = std::make_shared<uikit::View>();
        controller->SetView(view);
        window->AddSubview(view);
        for (int orientation = 1; orientation <= 4; ++orientation)
        {
            uikit::Screen::Main()->SetInterfaceOrientation(orientation);
            EXPECT_EQ(UIViewControllerInterfaceOrientation(controller.get()), orientation);
        }
    }

    TEST_F(OrientationTest, SizeAndSafeAreaReachTheScreenManager)
    {
        auto view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {375, 812}}, 3.0);
        // A first rotation from 0 gives the view a content orientation before any size is
        // reported.
        view->willRotateToOrientation(1, 0);
        view->didRotate();
        view->LayoutIfNeeded();
        // Sizes are reported in pixels: 375 and 812 points at scale 3 give 1125 and 2436.
        EXPECT_EQ(g_ViewInfo.viewWidth, 1125u);
        EXPECT_EQ(g_ViewInfo.viewHeight, 2436u);
        EXPECT_FALSE(view->shouldRecreateView());
        view->SetSafeAreaInsets(uikit::EdgeInsets{44, 0, 34, 0});
        const SafeAreaPixels area = ComputeSafeArea(view.get());
        EXPECT_EQ(area.x, 0u);
        // The origin is at the bottom: the lower inset of 34 points gives 102 pixels. The height
        // loses both insets, 2436 less 132 less 102, which is 2202.
        EXPECT_EQ(area.y, 102u);
        EXPECT_EQ(area.width, 1125u);
        EXPECT_EQ(area.height, 2202u);
        EXPECT_EQ(g_ViewInfo.safeAreaY, 102.0f);
        EXPECT_EQ(g_ViewInfo.safeAreaHeight, 2202.0f);

        // A layout at the same size reports but marks nothing; a new size
        // marks the surface for recreation.
        struct Listener : uikit::View, ZeltoViewLayoutListener
        {
            int layouts = 0;
            void onZeltoUpdateViewLayout() override { ++layouts; }
        };
        auto child = std::make_shared<Listener>();
        view->AddSubview(child);
        // LayoutIfNeeded does nothing for a view that is not marked, so the mark is what forces a
        // layout at the same size.
        view->SetNeedsLayout();
        view->LayoutIfNeeded();
        EXPECT_FALSE(view->shouldRecreateView());
        EXPECT_EQ(child->layouts, 1);
        // Swapping the sides makes the width 812 points, or 2436 pixels, which no longer matches
        // the surface.
        view->SetBounds(uikit::Rect{{0, 0}, {812, 375}});
        view->LayoutIfNeeded();
        EXPECT_TRUE(view->shouldRecreateView());
        EXPECT_EQ(g_ViewInfo.viewWidth, 2436u);
        EXPECT_EQ(child->layouts, 2);
        // Without a graphics device recreation only clears the mark.
        view->recreateRenderingSurface();
        EXPECT_FALSE(view->shouldRecreateView());
    }

    TEST_F(OrientationTest, RotationTurnsTheContentOrientation)
    {
        auto view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {10, 20}}, 1.0);
        // The arguments are the new orientation, then the old one. With 0 as the old one the new
        // value is taken directly.
        view->willRotateToOrientation(1, 0);
        EXPECT_EQ(view->contentOrientation(), 1);
        EXPECT_TRUE(view->viewIsRotating());
        view->didRotate();
        EXPECT_FALSE(view->viewIsRotating());
        // Each later call starts from the content orientation left by the one before, 1 to 3 and
        // then 3 to 4, so the order of these calls matters.
        view->willRotateToOrientation(3, 1);
        EXPECT_EQ(view->contentOrientation(), 3);
        view->willRotateToOrientation(4, 3);
        EXPECT_EQ(view->contentOrientation(), 4);
    }

    TEST_F(OrientationTest, RequestWithoutAutorotationMovesToTheLockedController)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        // The table is indexed by orientation, with the autorotating controller in slot 0. A
        // launch without autorotation starts in slot 1.
        EXPECT_EQ(controller->rootViewController(), controller->viewControllerForOrientation()[1]);
        g_ViewInfo.orientationRequestPending = true;
        g_ViewInfo.requestedOrientation = 4;
        controller->checkOrientationRequest();
        EXPECT_EQ(controller->rootViewController(), controller->viewControllerForOrientation()[4]);
        // The controllers share one view; a change of orientation moves it to the new root
        // controller.
        EXPECT_EQ(controller->rootViewController()->GetView(), controller->zeltoView());
        EXPECT_FALSE(g_ViewInfo.orientationRequestPending);
        EXPECT_EQ(uikit::Application::Shared().StatusBarOrientation(), 4);

        // Already there: the request is only committed.
        g_ViewInfo.orientationRequestPending = true;
        g_ViewInfo.requestedOrientation = 4;
        // Serves as a marker. A second full transition would set the status bar to 4 again, so a
        // value still at 1 shows that the request was only cleared.
        uikit::Application::Shared().SetStatusBarOrientation(1);
        const std::shared_ptr<uikit::ViewController> before = controller->rootViewController();
        controller->checkOrientationRequest();
        EXPECT_EQ(controller->rootViewController(), before);
        EXPECT_EQ(uikit::Application::Shared().StatusBarOrientation(), 1);
        EXPECT_FALSE(g_ViewInfo.orientationRequestPending);
    }

    TEST_F(OrientationTest, SwitchingToAutorotationReplacesTheAutorotatingController)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        // Both flags are needed here: one turns autorotation on, the other tells the check that
        // there is something to act on.
        g_ViewInfo.autorotate = true;
        g_ViewInfo.allowedOrientationsChanged = true;
        controller->checkOrientationRequest();
        const std::shared_ptr<uikit::ViewController> automatic = controller->viewControllerForOrientation()[0];
        // Must stop the test when it fails, since the typeid below dereferences the pointer.
        ASSERT_NE(automatic, nullptr);
        EXPECT_EQ(typeid(*automatic), typeid(ZeltoDefaultViewController));
        EXPECT_EQ(controller->rootViewController(), automatic);
        EXPECT_FALSE(g_ViewInfo.allowedOrientationsChanged);
        // Allowed orientations changing again while the automatic controller
        // shows an allowed orientation keeps it.
        g_ViewInfo.allowedOrientationsChanged = true;
        controller->checkOrientationRequest();
        EXPECT_EQ(controller->viewControllerForOrientation()[0], automatic);
        // All four orientations are allowed: 2, 4, 8 and 16 add up to 30.
        EXPECT_EQ(EnabledAutorotationInterfaceOrientations(), 30);
    }

    TEST_F(OrientationTest, TransitionsWithoutAWindowKeepTheHostsGeometry)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        // The host embeds the view in its own window at its own size, then
        // takes it out again.
        auto hostWindow = std::make_shared<uikit::Window>(uikit::Rect{{0, 0}, {320, 480}});
        // The frame starts at x 10 and is 300 wide, which puts the centre at 160. Later checks
        // compare against these numbers and not against the screen's size.
        controller->zeltoView()->SetFrame(uikit::Rect{{10, 20}, {300, 400}});
        hostWindow->AddSubview(controller->zeltoView());
        // The view is in a window that is not the controller's own, so the transition must leave
        // its size and place alone.
        controller->orientInterface(3);
        EXPECT_EQ(controller->zeltoView()->Bounds().size, (uikit::Size{300, 400}));
        EXPECT_EQ(controller->zeltoView()->Center().x, 160);
        // Now the view has no superview at all. The second transition keeps the size as well, and
        // still changes the root controller.
        controller->zeltoView()->RemoveFromSuperview();
        controller->orientInterface(1);
        EXPECT_EQ(controller->zeltoView()->Bounds().size, (uikit::Size{300, 400}));
        EXPECT_EQ(controller->rootViewController(), controller->viewControllerForOrientation()[1]);
    }

    TEST_F(OrientationTest, ViewControllerCallsPostTheirNotifications)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        std::vector<std::pair<std::string, const void*>> seen;
        // Only its address is used, as the key under which the observers are added and later
        // removed together.
        const int observer = 0;
        for (const char* name : {kZeltoViewWillAppear, kZeltoViewDidLayoutSubviews})
            uikit::NotificationCenter::Default().AddObserver(&observer, name,
                                                             [&](const uikit::Notification& n) { seen.emplace_back(n.name, n.object); });
        // Layout is called first although its observer is added second, so the order in the list
        // comes from the calls and not from the registrations.
        controller->rootViewController()->ViewDidLayoutSubviews();
        controller->rootViewController()->ViewWillAppear();
        // The handlers refer to the local list, so they must be gone before the test returns.
        uikit::NotificationCenter::Default().RemoveObserver(&observer);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].first, kZeltoViewDidLayoutSubviews);
        EXPECT_EQ(seen[1].first, kZeltoViewWillAppear);
        // The notification carries the controller itself as its object, so an observer can tell
        // which controller it came from.
        EXPECT_EQ(seen[0].second, controller->rootViewController().get());
    }
} // namespace
} // namespace OrientationTestsFile

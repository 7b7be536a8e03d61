/*
 * Shows and hides the splash screen and the activity indicator, then checks the view tree, the
 * current-instance accessors and the printed messages. The launch interface is chosen from two
 * inputs the tests control: the UILaunchStoryboardName value and the files placed in a temporary
 * bundle folder. All the state behind these calls is process-wide, so the fixture resets it both
 * before and after a test. The splash tests hide one splash before they show the next, because the
 * same globals serve them all.
 */
#include "Classes/UI/SplashView.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace SplashViewTestsFile
{
// A bundle folder of its own; the device, information dictionary, screens,
// view information and the splash objects put back afterwards.
class SplashViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal. The finished path is copied into bundle for later use.
        char pattern[] = "/tmp/tavrin-splash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        bundle = pattern;
        foundation::SetMainBundlePath(bundle.c_str());
        Reset();
    }
    void TearDown() override
    {
        // Views come down before the folder is removed and the bundle path is cleared, so nothing
        // on screen outlives the files it was made from.
        Reset();
        foundation::ResetHostFolders();
        foundation::SetMainBundlePath(nullptr);
        std::filesystem::remove_all(bundle);
    }
    static void Reset()
    {
        // The hide calls come first, while the application, device and screen state that the views
        // were built on is still in place. Both are also run when nothing is shown.
        zelto::HideActivityIndicator();
        zelto::HideSplashScreen();
        uikit::ResetInterfaceLoaders();
        uikit::Application::Shared().Reset();
        uikit::Device::Reset();
        zelto::ResetDeviceSettingsForTests();
        uikit::Screen::ResetScreens();
        ResetViewInfoForTests();
    }
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    // One byte is enough where the lookup depends on the file's presence.
    void Touch(const std::string& name) { std::ofstream(bundle + "/" + name) << "x"; }

    std::string bundle;
};

TEST_F(SplashViewTest, ActivityIndicatorShowsOnceAndHides)
{
    zelto::ShowActivityIndicator(nullptr, -1);
    EXPECT_EQ(zelto::CurrentActivityIndicator(), nullptr) << "a negative style shows nothing";

    zelto::ShowActivityIndicator(nullptr, 0);
    ASSERT_NE(zelto::CurrentActivityIndicator(), nullptr);
    EXPECT_EQ(zelto::CurrentActivityIndicator()->Superview(), nullptr) << "no parent: in no view";
    EXPECT_TRUE(zelto::CurrentActivityIndicator()->IsAnimating());
    zelto::HideActivityIndicator();
    EXPECT_EQ(zelto::CurrentActivityIndicator(), nullptr);

    auto parent = std::make_shared<uikit::View>(uikit::Rect{{0, 0}, {200, 100}});
    auto other = std::make_shared<uikit::View>(uikit::Rect{{0, 0}, {50, 50}});
    // The second show is made without a hide in between, with a different parent and style, so the
    // checks below can tell which of the two calls took effect.
    zelto::ShowActivityIndicator(parent, 2);
    zelto::ShowActivityIndicator(other, 1);
    zelto::ActivityIndicator* indicator = zelto::CurrentActivityIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->Style(), 2) << "a second show changes nothing";
    EXPECT_EQ(indicator->parent(), parent);
    EXPECT_EQ(indicator->ContentScaleFactor(), uikit::Screen::Main()->Scale());
    // The indicator is centred by its parent's layout pass: a 200 by 100 parent puts the centre at
    // (100, 50).
    parent->LayoutIfNeeded();
    EXPECT_EQ(indicator->Center().x, 100.0);
    EXPECT_EQ(indicator->Center().y, 50.0);
    zelto::HideActivityIndicator();
    // Hiding must also detach the indicator from its parent, not just clear the current pointer.
    EXPECT_TRUE(parent->Subviews().empty());
}

TEST_F(SplashViewTest, SupportedOrientationsAndTheUpsideDownFallback)
{
    // The mask has one bit per orientation, 1 shifted by the UIKit orientation value: portrait 2,
    // upside down 4, landscape right 8, landscape left 16. The message flag is true where dropping
    // upside down leaves no orientation and portrait is put in its place.
    struct Row
    {
        const char* model;
        const char* names;
        int mask;
        bool message;
    };
    const Row rows[] = {
        // A notched phone has no upside down.
        {"iPhone10,3", "UIInterfaceOrientationPortraitUpsideDown", 2, true},
        {"iPhone10,3", "UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationPortraitUpsideDown", 16, false},
        {"iPhone10,1", "UIInterfaceOrientationPortraitUpsideDown", 4, false},
        {"iPhone10,1", "(UIInterfaceOrientationPortrait UIInterfaceOrientationLandscapeRight)", 2 + 8, false},
    };
    for (const Row& row : rows)
    {
        Reset();
        // The model is set before the device settings are reset, so that settings worked out after
        // this point belong to this row's phone and not to the previous one.
        uikit::Device::Current().model = row.model;
        zelto::ResetDeviceSettingsForTests();
        uikit::Application::Shared().SetInfoString("UISupportedInterfaceOrientations", std::string(row.names));
        uikit::Application::Shared().SetInfoString("UILaunchStoryboardName", std::string("Launch.storyboard"));
        uikit::Window window(uikit::Rect{{0, 0}, {375, 667}});
        testing::internal::CaptureStdout();
        zelto::ShowSplashScreen(window);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(zelto::SplashScreenController::Instance(), nullptr);
        EXPECT_EQ(zelto::SplashScreenController::Instance()->SupportedInterfaceOrientations(), row.mask) << row.names;
        EXPECT_EQ(out.find("This device does not support UpsideDown orientation, so we switched to Portrait.") != std::string::npos,
                  row.message)
            << row.names;
        zelto::HideSplashScreen();
    }
}

TEST_F(SplashViewTest, LaunchInterfaceFromStoryboardNibOrImage)
{
    uikit::Window window(uikit::Rect{{0, 0}, {375, 667}});
    // No key: the failed check, then the image path; the 2x image on a
    // scale-2 screen.
    Touch("LaunchImage@2x.png");
    testing::internal::CaptureStdout();
    zelto::ShowSplashScreen(window);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("UILaunchStoryboardName key is missing from info.plist"), std::string::npos);
    zelto::SplashScreen* splash = zelto::SplashScreen::Instance();
    ASSERT_NE(splash, nullptr);
    ASSERT_TRUE(splash->imageView());
    ASSERT_TRUE(splash->imageView()->GetImage());
    EXPECT_EQ(splash->imageView()->GetImage()->name, "LaunchImage@2x");
    EXPECT_EQ(window.RootViewController().get(), zelto::SplashScreenController::Instance());
    EXPECT_FALSE(window.IsHidden());
    // The new bounds show that the image view follows the splash in layout. They don't alter the
    // reported size checked below: 750 is the window's width of 375 times the scale of 2, not 320
    // times 2.
    splash->SetBounds(uikit::Rect{{0, 0}, {320, 480}});
    splash->LayoutIfNeeded();
    EXPECT_EQ(splash->imageView()->Frame().size.width, 320.0);
    EXPECT_EQ(g_ViewInfo.viewWidth, 750u) << "the splash reports its pixel size";
    zelto::HideSplashScreen();
    EXPECT_EQ(zelto::SplashScreen::Instance(), nullptr);
    EXPECT_TRUE(window.Subviews().empty());

    // A nib: its first top-level view.
    uikit::Application::Shared().SetInfoString("UILaunchStoryboardName", std::string("LaunchScreen"));
    Touch("LaunchScreen.nib");
    // The factory hands out this same view, so comparing pointers proves that the splash took the
    // nib's view itself.
    auto nibView = std::make_shared<uikit::View>();
    uikit::RegisterNib("LaunchScreen", [nibView] { return std::vector<std::shared_ptr<uikit::View>>{nibView}; });
    testing::internal::CaptureStdout();
    zelto::ShowSplashScreen(window);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(zelto::SplashScreen::Instance(), nullptr);
    EXPECT_EQ(zelto::SplashScreen::Instance()->xibView(), nibView);
    EXPECT_FALSE(zelto::SplashScreen::Instance()->imageView());
    zelto::HideSplashScreen();

    // A storyboard: its initial controller becomes the window's root.
    Touch("LaunchScreen.storyboardc");
    auto initial = std::make_shared<uikit::ViewController>();
    uikit::RegisterStoryboard("LaunchScreen", [initial] { return initial; });
    zelto::ShowSplashScreen(window);
    EXPECT_EQ(window.RootViewController(), initial);
    EXPECT_EQ(zelto::SplashScreenController::Instance(), initial.get());
    EXPECT_EQ(zelto::SplashScreen::Instance(), nullptr);
    zelto::HideSplashScreen();
    EXPECT_EQ(zelto::SplashScreenController::Instance(), nullptr) << "hiding with no splash still releases the controller";
}
} // namespace SplashViewTestsFile

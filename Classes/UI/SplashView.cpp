/*
 * Puts the launch screen and the loading spinner on display and takes them down again.
 * ShowSplashScreen prefers a controller from the app's launch storyboard; failing that, it builds
 * its own controller, whose view is filled from a nib or a launch image and reports its size and
 * safe area to the engine. The spinner is independent of the splash and has its own show and hide
 * calls. The objects on display are held in one process-wide store, which the hide functions
 * empty, so the Instance lookups can return null.
 */
#include "Classes/UI/SplashView.h"

#include "Classes/UI/OrientationSupport.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace zelto
{
namespace
{
    struct SplashObjects
    {
        std::shared_ptr<ActivityIndicator> activityIndicator;
        std::shared_ptr<SplashScreen> splash;
        std::shared_ptr<uikit::ViewController> controller;
    };
    SplashObjects& Objects()
    {
        static SplashObjects objects;
        return objects;
    }

    std::string BundleFile(const std::string& name, const char* type)
    {
        // An empty path stands for "no such resource": BundleHasResource turns it into false, so a
        // missing launch name simply leads to the next fallback.
        const char* bundle = ZeltoDataBundleDir();
        if (bundle == nullptr || name.empty())
            return {};
        return std::string(bundle) + "/" + name + "." + type;
    }

    bool BundleHasResource(const std::string& name, const char* type)
    {
        const std::string path = BundleFile(name, type);
        // With an error code, a file system failure counts as a missing file instead of throwing.
        std::error_code ec;
        return !path.empty() && std::filesystem::exists(path, ec);
    }

    std::shared_ptr<uikit::Image> ImageNamed(const std::string& name)
    {
        if (!BundleHasResource(name, "png"))
            return nullptr;
        return std::make_shared<uikit::Image>(uikit::Image{name, BundleFile(name, "png")});
    }

    // The launch interface's name without its path extension; empty (after
    // the failed check) when the key is missing.
    std::string LaunchStoryboardName()
    {
        const std::optional<std::string> value = uikit::Application::Shared().InfoString("UILaunchStoryboardName");
        if (!value)
        {
            ReportAssertion("UILaunchStoryboardName key is missing from info.plist");
            return {};
        }
        std::string name = *value;
        // Only a dot after the last slash starts an extension: "Base.lproj/Launch.storyboard"
        // becomes "Base.lproj/Launch", while "Base.lproj/Launch" stays whole.
        const size_t slash = name.rfind('/');
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            name.erase(dot);
        return name;
    }

    std::set<std::string> SupportedOrientationNames()
    {
        std::set<std::string> names;
        const std::optional<std::string> value = uikit::Application::Shared().InfoString("UISupportedInterfaceOrientations");
        if (!value)
            return names;
        std::string token;
        // Every character that is not an ASCII letter or digit ends a name, so the separators used
        // in the value do not matter. The added space flushes the last name, which would otherwise
        // be lost.
        for (char c : *value + " ")
        {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                token += c;
            else if (!token.empty())
            {
                names.insert(token);
                token.clear();
            }
        }
        return names;
    }
} // namespace

// ---- activity indicator ----

void ActivityIndicator::show(const std::shared_ptr<uikit::View>& parent)
{
    // Set before the view is attached and animated, because LayoutSubviews centres the indicator
    // by the parent's bounds. With a null parent it animates unattached.
    m_Parent = parent;
    if (parent)
        parent->AddSubview(std::static_pointer_cast<uikit::View>(shared_from_this()));
    StartAnimating();
}

void ActivityIndicator::LayoutSubviews()
{
    if (m_Parent)
    {
        const uikit::Rect b = m_Parent->Bounds();
        SetCenter(uikit::Point{b.size.width / 2, b.size.height / 2});
    }
}

void ShowActivityIndicator(const std::shared_ptr<uikit::View>& parent, int style)
{
    SplashObjects& o = Objects();
    // One indicator at a time: a second call is ignored, even for another parent or style, until
    // HideActivityIndicator clears the store.
    if (o.activityIndicator)
        return;
    // A negative style means no indicator; nothing is created and the store stays empty.
    if (style >= 0)
    {
        o.activityIndicator = std::make_shared<ActivityIndicator>(style);
        o.activityIndicator->SetContentScaleFactor(uikit::Screen::Main()->Scale());
    }
    if (o.activityIndicator)
        o.activityIndicator->show(parent);
}

void ShowActivityIndicator(const std::shared_ptr<uikit::View>& parent)
{
    ShowActivityIndicator(parent, ZeltoGetShowActivityIndicatorOnLoading());
}

void HideActivityIndicator()
{
    SplashObjects& o = Objects();
    if (!o.activityIndicator)
        return;
    o.activityIndicator->StopAnimating();
    // Taken out of the view tree before the store lets go of it, so that no stopped indicator
    // stays on the parent.
    o.activityIndicator->RemoveFromSuperview();
    o.activityIndicator.reset();
}

ActivityIndicator* CurrentActivityIndicator()
{
    return Objects().activityIndicator.get();
}

// ---- splash ----

SplashScreen* SplashScreen::Instance()
{
    // Also null while a storyboard's own controller is showing, since no SplashScreen is made on
    // that path.
    return Objects().splash.get();
}

void SplashScreen::createUI()
{
    const std::string name = LaunchStoryboardName();
    if (BundleHasResource(name, "nib"))
    {
        std::vector<std::shared_ptr<uikit::View>> objects = uikit::LoadNib(name);
        // A nib that loads without a usable first object falls through to the launch image. On
        // success only the first object is used and m_ImageView stays null, which LayoutSubviews
        // relies on to pick the view to resize.
        if (!objects.empty() && objects.front())
        {
            m_XibView = objects.front();
            AddSubview(m_XibView);
            return;
        }
    }
    ReportAssertion("no storyboard/xib was provided.");
    // The double-size image is tried only on screens with a scale above 1, and the plain name is
    // used when it was not tried or not found. If neither exists, the image view is still added,
    // with a null image.
    std::shared_ptr<uikit::Image> image;
    if (uikit::Screen::Main()->Scale() > 1.0)
        image = ImageNamed("LaunchImage@2x");
    if (!image)
        image = ImageNamed("LaunchImage@");
    m_ImageView = std::make_shared<uikit::ImageView>();
    m_ImageView->SetImage(image);
    AddSubview(m_ImageView);
}

void SplashScreen::updateOrientation(int orientation, const OrientationMask*)
{
    const double scale = ZeltoScreenScaleFactor(uikit::Screen::Main());
    const uikit::Rect b = Bounds();
    // The engine gets whole pixels, with fractions cut off: 375 by 812 points at scale 3 are
    // reported as 1125 by 2436. The safe area follows, taken from the same view.
    ZeltoReportResizeView(unsigned(b.size.width * scale), unsigned(b.size.height * scale), orientation);
    ReportSafeAreaChangeForView(this);
}

void SplashScreen::LayoutSubviews()
{
    if (m_XibView)
        m_XibView->SetFrame(Bounds());
    else if (m_ImageView)
        m_ImageView->SetFrame(Bounds());
}

void SplashScreen::freeSubviews()
{
    m_ImageView.reset();
    m_XibView.reset();
}

uikit::ViewController* SplashScreenController::Instance()
{
    return Objects().controller.get();
}

int SplashScreenController::SupportedInterfaceOrientations() const
{
    const OrientationMask& m = m_SupportedOrientations;
    // Each flag becomes bit 1 << orientation, as in the platform's mask: portrait with
    // landscapeLeft gives 2 + 8 = 10.
    return (m.portrait ? 2 : 0) + (m.portraitUpsideDown ? 4 : 0) + (m.landscapeLeft ? 8 : 0) + (m.landscapeRight ? 16 : 0);
}

void SplashScreenController::create(uikit::Window& window)
{
    const std::set<std::string> names = SupportedOrientationNames();
    OrientationMask& m = m_SupportedOrientations;
    m.portrait = names.count("UIInterfaceOrientationPortrait") != 0;
    m.portraitUpsideDown = names.count("UIInterfaceOrientationPortraitUpsideDown") != 0;
    // The landscape names cross over on purpose. The platform's landscape right and the engine's
    // landscape left share the number 3, and the flags follow the engine's naming.
    m.landscapeLeft = names.count("UIInterfaceOrientationLandscapeRight") != 0;
    m.landscapeRight = names.count("UIInterfaceOrientationLandscapeLeft") != 0;
    if (!ZeltoDeviceSupportsUpsideDown())
    {
        m.portraitUpsideDown = false;
        // Portrait is forced only when dropping upside down leaves nothing else; an app that also
        // lists a landscape orientation keeps just that.
        if (!m.portrait && !m.landscapeLeft && !m.landscapeRight)
        {
            m.portrait = true;
            std::printf("This device does not support UpsideDown orientation, so we switched to Portrait.\n");
        }
    }
    uikit::Screen* main = uikit::Screen::Main();
    auto splash = std::make_shared<SplashScreen>(main->Bounds());
    splash->SetContentScaleFactor(ZeltoScreenScaleFactor(main));
    splash->SetAutoresizingMask(18);
    splash->createUI();
    Objects().splash = splash;
    // shared_from_this needs a controller already owned by a shared_ptr, so create cannot be
    // called from the constructor or on a stack object.
    window.SetRootViewController(shared_from_this());
    SetView(splash);
    window.AddSubview(splash);
    // Read only after the view has been placed in the window, because the orientation comes from
    // the screen of the view's window; without one the answer would be portrait.
    const int o = UIViewControllerOrientation(this);
    splash->updateOrientation(o, &m_SupportedOrientations);
    OrientView(Objects().controller.get(), splash.get(), o);
}

void SplashScreenController::viewWillTransitionToSize(uikit::Size size, const uikit::AffineTransform* targetTransform)
{
    // No transform is passed on as a zero matrix, which OrientationAfterTransform reads as angle
    // 0, so the current orientation is kept. A +90 degree transform from portrait gives 3.
    const uikit::AffineTransform t = targetTransform != nullptr ? *targetTransform : uikit::AffineTransform{0, 0, 0, 0, 0, 0};
    const int next = OrientationAfterTransform(UIViewControllerOrientation(this), t);
    // The splash may already have been hidden while its controller still receives size changes,
    // hence the check.
    if (SplashScreen* splash = SplashScreen::Instance())
        splash->updateOrientation(next, &m_SupportedOrientations);
    ZeltoViewControllerBase::viewWillTransitionToSize(size, targetTransform, nullptr);
}

void ShowSplashScreen(uikit::Window& window)
{
    const std::string name = LaunchStoryboardName();
    std::shared_ptr<uikit::ViewController> controller;
    // A compiled storyboard that yields no initial controller is treated like a missing one and
    // leads to the built-in splash.
    if (BundleHasResource(name, "storyboardc"))
        controller = uikit::InstantiateInitialViewController(name);
    if (controller)
    {
        Objects().controller = controller;
        window.SetRootViewController(controller);
    }
    else
    {
        auto splashController = std::make_shared<SplashScreenController>();
        // Stored before create runs, because create passes the stored controller to OrientView; a
        // null there would be taken as portrait.
        Objects().controller = splashController;
        splashController->create(window);
    }
    window.MakeKeyAndVisible();
}

void HideSplashScreen()
{
    SplashObjects& o = Objects();
    // With a storyboard controller there is no splash, and only the controller reference is
    // dropped. The window's root controller is not changed here.
    if (o.splash)
    {
        o.splash->RemoveFromSuperview();
        o.splash->freeSubviews();
    }
    o.splash.reset();
    o.controller.reset();
}
} // namespace zelto

extern "C" void ZeltoStartActivityIndicator()
{
    zelto::ShowActivityIndicator(ZeltoGetGLView());
}

extern "C" void ZeltoStopActivityIndicator()
{
    zelto::HideActivityIndicator();
}

// The application controller's view hierarchy and orientation handling.
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/SplashView.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/UI/ZeltoViewController.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Screen.h"

#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

void ZeltoAppController::updateAppOrientation(int interfaceOrientation)
{
    m_CurOrientation = interfaceOrientation;
    if (m_ZeltoView == nullptr)
        return;
    m_ZeltoView->willRotateToOrientation(interfaceOrientation, 0);
    m_ZeltoView->didRotate();
}

std::shared_ptr<ZeltoView> ZeltoAppController::createZeltoView()
{
    return ZeltoView::initFromMainScreen();
}

std::shared_ptr<uikit::ViewController> ZeltoAppController::createZeltoViewControllerDefault()
{
    return std::make_shared<ZeltoDefaultViewController>();
}

std::shared_ptr<uikit::ViewController> ZeltoAppController::createZeltoViewControllerForOrientation(int orientation)
{
    switch (orientation)
    {
        case 1: return std::make_shared<ZeltoPortraitOnlyViewController>();
        case 2: return std::make_shared<ZeltoPortraitUpsideDownOnlyViewController>();
        case 3: return std::make_shared<ZeltoLandscapeRightOnlyViewController>();
        case 4: return std::make_shared<ZeltoLandscapeLeftOnlyViewController>();
        default:
            zelto::ReportAssertion("bad UIInterfaceOrientation provided");
            return nullptr;
    }
}

std::shared_ptr<uikit::ViewController> ZeltoAppController::createRootViewController()
{
    if (ZeltoShouldAutorotate() != 0)
    {
        if (m_ViewControllerForOrientation[0] == nullptr)
            m_ViewControllerForOrientation[0] = createZeltoViewControllerDefault();
        return m_ViewControllerForOrientation[0];
    }
    // Before the engine has a screen orientation (unknown, 0) the view
    // starts in portrait rather than without a controller.
    const int requested = ConvertToIosScreenOrientation(ZeltoRequestedScreenOrientation());
    return createRootViewControllerForOrientation(requested != 0 ? requested : 1);
}

std::shared_ptr<uikit::ViewController> ZeltoAppController::createRootViewControllerForOrientation(int orientation)
{
    if (orientation == 0)
        zelto::ReportAssertion("Bad UIInterfaceOrientation provided");
    if (orientation < 0 || orientation > 4)
        return nullptr;
    if (m_ViewControllerForOrientation[size_t(orientation)] == nullptr)
        m_ViewControllerForOrientation[size_t(orientation)] = createZeltoViewControllerForOrientation(orientation);
    return m_ViewControllerForOrientation[size_t(orientation)];
}

std::shared_ptr<uikit::ViewController> ZeltoAppController::topMostController() const
{
    std::shared_ptr<uikit::ViewController> top = m_Window != nullptr ? m_Window->RootViewController() : nullptr;
    while (top != nullptr && top->PresentedViewController() != nullptr)
        top = top->PresentedViewController();
    return top;
}

void ZeltoAppController::willStartWithViewController(const std::shared_ptr<uikit::ViewController>& controller)
{
    m_ZeltoView->SetContentScaleFactor(ZeltoScreenScaleFactor(uikit::Screen::Main()));
    m_ZeltoView->SetAutoresizingMask(18);
    m_RootView = m_ZeltoView;
    if (controller != nullptr)
        controller->SetView(m_RootView);
}

void ZeltoAppController::didTransitionToViewController(const std::shared_ptr<uikit::ViewController>& to,
                                                       const std::shared_ptr<uikit::ViewController>&)
{
    const int orientation = UIViewControllerInterfaceOrientation(to.get());
    m_ZeltoView->willRotateToOrientation(orientation, ConvertToIosScreenOrientation(m_ZeltoView->contentOrientation()));
    m_ZeltoView->didRotate();
    m_CurOrientation = orientation;
}

void ZeltoAppController::createUI()
{
    if (m_ZeltoView == nullptr)
    {
        zelto::ReportAssertion("_zeltoView should be inited at this point");
        return;
    }
    m_RootController = createRootViewController();
    willStartWithViewController(m_RootController);
    if (m_RootView == nullptr)
        zelto::ReportAssertion("_rootView  should be inited at this point");
    if (m_RootController == nullptr)
        zelto::ReportAssertion("_rootController should be inited at this point");
    uikit::Application::Shared().SetAnimationsEnabled(false);
    const std::shared_ptr<uikit::ViewController> windowRoot = m_Window != nullptr ? m_Window->RootViewController() : nullptr;
    updateAppOrientation(ConvertToIosScreenOrientation(UIViewControllerOrientation(windowRoot.get())));
    // The loading indicator goes on the splash view; this library shows no
    // splash, so an indicator made here is in no view until showGameUI
    // releases it.
    int indicatorStyle = -1;
    if (const std::optional<std::string> style = uikit::Application::Shared().InfoString("Zelto_LoadingActivityIndicatorStyle"))
    {
        char* end = nullptr;
        const long value = std::strtol(style->c_str(), &end, 10);
        if (end != style->c_str() && *end == '\0' && value >= INT_MIN && value <= INT_MAX)
            indicatorStyle = int(value);
    }
    zelto::SplashScreen* splash = zelto::SplashScreen::Instance();
    zelto::ShowActivityIndicator(splash != nullptr ? splash->shared_from_this() : nullptr, indicatorStyle);
    const std::optional<std::string> barAppearance = uikit::Application::Shared().InfoString("UIViewControllerBasedStatusBarAppearance");
    if (barAppearance && (*barAppearance == "0" || *barAppearance == "false" || *barAppearance == "NO"))
        std::printf("\nSetting UIViewControllerBasedStatusBarAppearance to NO is no longer supported.\nApple actively discourages that, "
                    "and all application-wide methods of changing status bar appearance are deprecated\n\n");
}

void ZeltoAppController::showGameUI()
{
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    zelto::HideActivityIndicator();
    zelto::HideSplashScreen();
    m_ZeltoView->LayoutIfNeeded();
    checkOrientationRequest();
    m_ZeltoView->recreateRenderingSurface();
    updateAppOrientation(ConvertToIosScreenOrientation(UIViewControllerOrientation(m_RootController.get())));
    state.zeltoAppReady = true;
    state.skipPresent = true;
    if (zelto::GetEngineEntries().isPaused() == 0)
        ZeltoRepaint();
    state.skipPresent = false;
    repaint();
    uikit::Application::Shared().SetAnimationsEnabled(true);
}

void ZeltoAppController::transitionToViewController(const std::shared_ptr<uikit::ViewController>& controller)
{
    willTransitionToViewController(controller, m_RootController);
    if (m_Window != nullptr)
    {
        m_Window->SetHidden(true);
        m_Window->SetHidden(false);
        m_Window->SetRootViewController(nullptr);
    }
    if (m_RootController != nullptr)
        m_RootController->SetView(nullptr);
    m_RootController = controller;
    if (m_RootController != nullptr)
        m_RootController->SetView(m_RootView);
    if (m_Window != nullptr)
    {
        m_Window->SetRootViewController(m_RootController);
        m_Window->SetBounds(uikit::Screen::Main()->Bounds());
        m_RootView->SetBounds(m_Window->Bounds());
        m_RootView->SetCenter(m_Window->Center());
        m_Window->MakeKeyAndVisible();
        m_Window->LayoutIfNeeded();
    }
    // Without a window of ours the root view stays where the host put it,
    // at the size the host gave it.
    didTransitionToViewController(controller, m_RootController);
}

void ZeltoAppController::interfaceWillChangeOrientationTo(int orientation)
{
    const int old = m_CurOrientation;
    m_CurOrientation = orientation;
    m_ZeltoView->willRotateToOrientation(orientation, old);
}

void ZeltoAppController::interfaceDidChangeOrientationFrom(int)
{
    m_ZeltoView->didRotate();
}

void ZeltoAppController::executeForEveryViewController(const std::function<void(uikit::ViewController&)>& block)
{
    for (const std::shared_ptr<uikit::ViewController>& controller : m_ViewControllerForOrientation)
        if (controller != nullptr)
            block(*controller);
}

void ZeltoAppController::checkOrientationRequest()
{
    if (ZeltoHasOrientationRequest() == 0 && ZeltoShouldChangeAllowedOrientations() == 0)
        return;
    bool change = ZeltoHasOrientationRequest() != 0;
    const bool autorotate = ZeltoShouldAutorotate() != 0;
    if (ZeltoShouldChangeAllowedOrientations() != 0 && autorotate)
    {
        const int currentBit = 1 << UIViewControllerInterfaceOrientation(m_RootController.get());
        if (m_RootController != nullptr && m_RootController == m_ViewControllerForOrientation[0] &&
            (EnabledAutorotationInterfaceOrientations() & currentBit) != 0)
        {
            // The platform would attempt a rotation to the device's
            // orientation here; there is no device rotation to follow.
        }
        else
        {
            m_ViewControllerForOrientation[0] = createZeltoViewControllerDefault();
            change = true;
        }
    }
    if (change)
    {
        m_ZeltoView->SetNeedsLayout();
        if (autorotate)
        {
            if (m_ViewControllerForOrientation[0] == nullptr)
                m_ViewControllerForOrientation[0] = createZeltoViewControllerDefault();
            if (m_ViewControllerForOrientation[0] != m_RootController)
                transitionToViewController(m_ViewControllerForOrientation[0]);
        }
        else
        {
            const int o = ConvertToIosScreenOrientation(ZeltoRequestedScreenOrientation());
            if (m_RootController == nullptr || o < 0 || o > 4 || m_RootController != m_ViewControllerForOrientation[size_t(o)])
                orientInterface(o);
        }
    }
    ZeltoOrientationRequestWasCommitted();
}

void ZeltoAppController::orientInterface(int orientation)
{
    const int old = m_CurOrientation;
    interfaceWillChangeOrientationTo(orientation);
    transitionToViewController(createRootViewControllerForOrientation(orientation));
    interfaceDidChangeOrientationFrom(old);
    uikit::Application::Shared().SetStatusBarOrientation(orientation);
}

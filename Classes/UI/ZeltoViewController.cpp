/*
 * Passes a view controller's layout and appearance calls on as named notifications, answers the
 * platform's status-bar and screen-edge questions, and carries an orientation change through in
 * two halves. viewWillTransitionToSize works out the next orientation and tells the application
 * controller before the turn; its completion tells it again afterwards. Status-bar answers are
 * kept for the life of the process, while edge and home-indicator answers are asked for on each
 * call.
 */
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/UI/ZeltoViewController.h"

#include "Classes/UI/OrientationSupport.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/UIKit/Application.h"

#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <cstdio>

void ZeltoViewControllerBase::ViewWillLayoutSubviews()
{
    AppController_SendZeltoViewControllerNotification("kZeltoViewWillLayoutSubviews");
}

void ZeltoViewControllerBase::ViewDidLayoutSubviews()
{
    AppController_SendZeltoViewControllerNotification("kZeltoViewDidLayoutSubviews");
}

void ZeltoViewControllerBase::ViewWillAppear()
{
    AppController_SendZeltoViewControllerNotification("kZeltoViewWillAppear");
}

void ZeltoViewControllerBase::ViewDidAppear()
{
    AppController_SendZeltoViewControllerNotification("kZeltoViewDidAppear");
}

void ZeltoViewControllerBase::ViewWillDisappear()
{
    AppController_SendZeltoViewControllerNotification("kZeltoViewWillDisappear");
}

void ZeltoViewControllerBase::ViewDidDisappear()
{
    AppController_SendZeltoViewControllerNotification("kZeltoViewDidDisappear");
}

bool ZeltoViewControllerBase::prefersStatusBarHidden() const
{
    // Read once per process, as the information dictionary does not change.
    static const bool hidden = [] {
        // A missing entry counts as hidden. The match is exact: "1", "true" and "YES" hide the
        // bar, while "yes" or "0" show it.
        const std::optional<std::string> value = uikit::Application::Shared().InfoString("UIStatusBarHidden");
        return !value || *value == "1" || *value == "true" || *value == "YES";
    }();
    return hidden;
}

int ZeltoViewControllerBase::preferredStatusBarStyle() const
{
    static const int style = [] {
        const std::optional<std::string> value = uikit::Application::Shared().InfoString("UIStatusBarStyle");
        return value && *value == "UIStatusBarStyleLightContent" ? 1 : 0;
    }();
    return style;
}

int ZeltoViewControllerBase::preferredScreenEdgesDeferringSystemGestures() const
{
    // One bit per edge: top 1, left 2, bottom 4, right 8. Top and bottom together give 5.
    return (ZeltoGetDeferSystemGesturesTopEdge() ? 1 : 0) | (ZeltoGetDeferSystemGesturesLeftEdge() ? 2 : 0) |
           (ZeltoGetDeferSystemGesturesBottomEdge() ? 4 : 0) | (ZeltoGetDeferSystemGesturesRightEdge() ? 8 : 0);
}

bool ZeltoViewControllerBase::prefersHomeIndicatorAutoHidden() const
{
    return ZeltoGetHideHomeButton();
}

void ZeltoViewControllerBase::viewWillTransitionToSize(uikit::Size, const uikit::AffineTransform* targetTransform,
                                                       const std::function<void(std::function<void()>)>& registerCompletion)
{
    // Read before the turn starts, as the completion later reports it as the orientation left
    // behind.
    const int current = UIViewControllerOrientation(this);
    const uikit::AffineTransform t = targetTransform != nullptr ? *targetTransform : uikit::AffineTransform{0, 0, 0, 0, 0, 0};
    const int next = OrientationAfterTransform(current, t);
    // The mask has one bit per interface orientation, at the position of its number: orientation 1
    // tests bit 2, orientation 3 tests bit 8. An unsupported result leaves here, before animations
    // are touched or a completion is registered.
    if ((SupportedInterfaceOrientations() & (1 << ConvertToIosScreenOrientation(next))) == 0)
        return;
    uikit::Application::Shared().SetAnimationsEnabled(ZeltoUseAnimatedAutorotation());
    ZeltoAppController* controller = GetAppController();
    if (controller != nullptr)
        controller->interfaceWillChangeOrientationTo(next);
    // The completion may run after the controller is gone, so it holds a weak reference. Only the
    // relayout is skipped then; the application controller is still told and animations are still
    // switched back on.
    std::weak_ptr<uikit::ViewController> self = weak_from_this();
    std::function<void()> completion = [self, current] {
        if (std::shared_ptr<uikit::ViewController> me = self.lock(); me != nullptr && me->GetView() != nullptr)
            me->GetView()->SetNeedsLayout();
        if (ZeltoAppController* c = GetAppController())
            c->interfaceDidChangeOrientationFrom(current);
        uikit::Application::Shared().SetAnimationsEnabled(true);
    };
    // Without a registrar the "did change" half follows the "will change" half at once, within
    // this call.
    if (registerCompletion)
        registerCompletion(std::move(completion));
    else
        completion();
}

int ZeltoDefaultViewController::SupportedInterfaceOrientations() const
{
    if (ZeltoShouldAutorotate() == 0)
        zelto::ReportAssertion("ZeltoDefaultViewController should be used only if zelto is set to autorotate");
    return EnabledAutorotationInterfaceOrientations();
}

void ZeltoLockedViewController::ViewWillAppear()
{
    // The orientation is applied before the base class posts kZeltoViewWillAppear, so observers of
    // that notification run after the update.
    if (ZeltoAppController* controller = GetAppController())
        controller->updateAppOrientation(m_Orientation);
    ZeltoViewControllerBase::ViewWillAppear();
}

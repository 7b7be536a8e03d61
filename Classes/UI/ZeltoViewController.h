#pragma once
// The view controllers that own the rendering view: the auto-rotating one
// and four locked to one interface orientation each. Their appearance and
// layout calls post the host layer's view-controller notifications (object:
// the application controller's root view controller); they answer the
// platform's questions about the status bar, the home indicator and the
// system-gesture edges from the information dictionary and the player
// settings.
//
// Threads: main thread only.
#include "Platform/UIKit/View.h"

#include <functional>

class ZeltoViewControllerBase : public uikit::ViewController
{
public:
    void ViewWillLayoutSubviews() override;
    void ViewDidLayoutSubviews() override;
    void ViewWillAppear() override;
    void ViewDidAppear() override;
    void ViewWillDisappear() override;
    void ViewDidDisappear() override;

    bool shouldAutorotate() const { return true; }
    bool prefersStatusBarHidden() const;
    int preferredStatusBarStyle() const;
    int preferredScreenEdgesDeferringSystemGestures() const;
    bool prefersHomeIndicatorAutoHidden() const;
    int modalPresentationStyle() const { return 0; }

    // A size transition. `targetTransform` is the coordinator's (null: no
    // coordinator, all zero); the completion is handed to
    // `registerCompletion` (null: run at once), as a coordinator runs it
    // when the transition ends.
    void viewWillTransitionToSize(uikit::Size size, const uikit::AffineTransform* targetTransform,
                                  const std::function<void(std::function<void()>)>& registerCompletion);
};

class ZeltoDefaultViewController : public ZeltoViewControllerBase
{
public:
    int SupportedInterfaceOrientations() const override;
};

// Locked to one orientation: the mask it supports and the interface
// orientation it applies when its view appears.
class ZeltoLockedViewController : public ZeltoViewControllerBase
{
public:
    ZeltoLockedViewController(int mask, int orientation) : m_Mask(mask), m_Orientation(orientation) {}
    int SupportedInterfaceOrientations() const override { return m_Mask; }
    void ViewWillAppear() override;
    int lockedOrientation() const { return m_Orientation; }

private:
    int m_Mask;
    int m_Orientation;
};

class ZeltoPortraitOnlyViewController : public ZeltoLockedViewController
{
public:
    ZeltoPortraitOnlyViewController() : ZeltoLockedViewController(2, 1) {}
};
class ZeltoPortraitUpsideDownOnlyViewController : public ZeltoLockedViewController
{
public:
    ZeltoPortraitUpsideDownOnlyViewController() : ZeltoLockedViewController(4, 2) {}
};
class ZeltoLandscapeLeftOnlyViewController : public ZeltoLockedViewController
{
public:
    ZeltoLandscapeLeftOnlyViewController() : ZeltoLockedViewController(16, 4) {}
};
class ZeltoLandscapeRightOnlyViewController : public ZeltoLockedViewController
{
public:
    ZeltoLandscapeRightOnlyViewController() : ZeltoLockedViewController(8, 3) {}
};

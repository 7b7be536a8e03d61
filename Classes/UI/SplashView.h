#pragma once
// Two small pieces of the host's start-up interface: the launch splash view
// with its view controller, shown in a window while the engine loads and
// removed when the game view shows, and a spinning activity indicator. (The
// engine's own splash sequence, drawn by the engine, is another thing.)
//
// The launch interface is the bundle's "UILaunchStoryboardName" entry: a
// storyboard ("<name>.storyboardc" in the bundle folder, loaded through the
// loader registered under its name), else a nib ("<name>.nib"), else the
// image "LaunchImage@2x" or "LaunchImage@" ("<name>.png" in the bundle
// folder), else an image view without image. "UISupportedInterfaceOrientations"
// is read as a list of the orientation names (any separators).
//
// The classes live in namespace zelto: the engine has splash names of its
// own.
//
// Ownership: the splash, its controller and the indicator are process-wide
// references, at most one of each.
// Threads: main thread only.
#include "Classes/UI/ZeltoViewController.h"
#include "Platform/UIKit/LaunchInterface.h"

#include <memory>

namespace zelto
{
// Four flags, in this order; landscapeLeft comes from the platform's
// landscape-right entry and landscapeRight from its landscape-left one.
struct OrientationMask
{
    bool portrait = false;
    bool portraitUpsideDown = false;
    bool landscapeLeft = false;
    bool landscapeRight = false;
};

class ActivityIndicator : public uikit::ActivityIndicatorView
{
public:
    using uikit::ActivityIndicatorView::ActivityIndicatorView;
    void show(const std::shared_ptr<uikit::View>& parent);
    const std::shared_ptr<uikit::View>& parent() const { return m_Parent; }
    // Centres the indicator in its parent.
    void LayoutSubviews() override;

private:
    std::shared_ptr<uikit::View> m_Parent;
};

class SplashScreen : public uikit::ImageView
{
public:
    explicit SplashScreen(uikit::Rect frame) : uikit::ImageView(frame) {}
    static SplashScreen* Instance();
    void createUI();
    void updateOrientation(int orientation, const OrientationMask* mask);
    void LayoutSubviews() override;
    void freeSubviews();
    const std::shared_ptr<uikit::ImageView>& imageView() const { return m_ImageView; }
    const std::shared_ptr<uikit::View>& xibView() const { return m_XibView; }

private:
    std::shared_ptr<uikit::ImageView> m_ImageView;
    std::shared_ptr<uikit::View> m_XibView;
};

class SplashScreenController : public ZeltoViewControllerBase
{
public:
    static uikit::ViewController* Instance();
    void create(uikit::Window& window);
    bool shouldAutorotate() const { return true; }
    int SupportedInterfaceOrientations() const override;
    void viewWillTransitionToSize(uikit::Size size, const uikit::AffineTransform* targetTransform);
    const OrientationMask& supportedOrientations() const { return m_SupportedOrientations; }

private:
    OrientationMask m_SupportedOrientations;
};

void ShowActivityIndicator(const std::shared_ptr<uikit::View>& parent, int style);
// With the player settings' activity-indicator style.
void ShowActivityIndicator(const std::shared_ptr<uikit::View>& parent);
void HideActivityIndicator();
// The indicator, or null.
ActivityIndicator* CurrentActivityIndicator();
void ShowSplashScreen(uikit::Window& window);
void HideSplashScreen();
} // namespace zelto

extern "C"
{
    void ZeltoStartActivityIndicator();
    void ZeltoStopActivityIndicator();
}

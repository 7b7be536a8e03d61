#pragma once
// Views: a rectangle of the screen with bounds, centre, content scale
// factor (pixels per point), safe-area insets, a transform, and a tree of
// subviews. Layout is explicit: SetNeedsLayout marks a view, and
// LayoutIfNeeded (which the host or a test calls, as a run-loop turn of
// the platform would) runs LayoutSubviews once. A window is a view placed
// on a screen, with a root view controller.
//
// The layer a view draws through is its bounds at its scale here (there is
// no compositor); LayerBounds says what a renderbuffer given the layer's
// storage would measure.
//
// Ownership: a superview holds its subviews (shared pointers); a subview
// knows its superview without owning it. Removing a view from its superview
// leaves its own geometry as it was.
// Threads: main thread only.
#include "Platform/UIKit/Geometry.h"
#include "Platform/UIKit/KeyCommand.h"

#include <memory>
#include <vector>

namespace uikit
{
class Screen;
class ViewController;

class View : public std::enable_shared_from_this<View>
{
public:
    explicit View(Rect frame = Rect{});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect Bounds() const { return m_Bounds; }
    // Sets the size (and origin) of the bounds; a new size marks the view
    // for layout.
    void SetBounds(Rect bounds);
    Point Center() const { return m_Center; }
    void SetCenter(Point center) { m_Center = center; }
    // The frame as the superview sees it (untransformed).
    Rect Frame() const;
    void SetFrame(Rect frame);
    Rect LayerBounds() const { return m_Bounds; }

    double ContentScaleFactor() const { return m_Scale; }
    void SetContentScaleFactor(double scale) { m_Scale = scale; }
    EdgeInsets SafeAreaInsets() const { return m_SafeArea; }
    // New insets call SafeAreaInsetsDidChange.
    void SetSafeAreaInsets(EdgeInsets insets);
    AffineTransform Transform() const { return m_Transform; }
    void SetTransform(const AffineTransform& t) { m_Transform = t; }
    bool IsHidden() const { return m_Hidden; }
    void SetHidden(bool hidden) { m_Hidden = hidden; }
    // 18: flexible width and height.
    int AutoresizingMask() const { return m_AutoresizingMask; }
    void SetAutoresizingMask(int mask) { m_AutoresizingMask = mask; }
    bool MultipleTouchEnabled() const { return m_MultipleTouch; }
    void SetMultipleTouchEnabled(bool on) { m_MultipleTouch = on; }
    bool ExclusiveTouch() const { return m_ExclusiveTouch; }
    void SetExclusiveTouch(bool on) { m_ExclusiveTouch = on; }

    void AddSubview(const std::shared_ptr<View>& view);
    void RemoveFromSuperview();
    View* Superview() const { return m_Superview; }
    const std::vector<std::shared_ptr<View>>& Subviews() const { return m_Subviews; }
    // The window the view is in (itself when it is one), or null.
    virtual class Window* GetWindow();

    void SetNeedsLayout() { m_NeedsLayout = true; }
    bool NeedsLayout() const { return m_NeedsLayout; }
    // Runs LayoutSubviews when marked, then the subviews' layouts.
    void LayoutIfNeeded();

    // Hardware key commands, as the system asks a responder: the commands
    // it offers now (none by default), and the action of one that fired.
    virtual const std::vector<KeyCommand>& KeyCommands();
    virtual void HandleKeyCommand(const KeyCommand&) {}
    // A hardware key press or auto-repeat delivered to this view: the
    // command it offers now with the same input and modifier flags fires;
    // false (nothing happens) when it offers none.
    bool PressKey(const KeyCommand& pressed);

protected:
    virtual void LayoutSubviews() {}
    virtual void SafeAreaInsetsDidChange() {}

private:
    Rect m_Bounds;
    Point m_Center;
    double m_Scale = 1.0;
    EdgeInsets m_SafeArea;
    AffineTransform m_Transform;
    bool m_Hidden = false;
    int m_AutoresizingMask = 0;
    bool m_MultipleTouch = false;
    bool m_ExclusiveTouch = false;
    bool m_NeedsLayout = true;
    View* m_Superview = nullptr;
    std::vector<std::shared_ptr<View>> m_Subviews;
};

class Window : public View
{
public:
    explicit Window(Rect frame = Rect{}) : View(frame) {}
    Window* GetWindow() override { return this; }
    Screen* GetScreen() const { return m_Screen; }
    void SetScreen(Screen* screen) { m_Screen = screen; }
    const std::shared_ptr<ViewController>& RootViewController() const { return m_Root; }
    void SetRootViewController(std::shared_ptr<ViewController> controller);
    void MakeKeyAndVisible() { SetHidden(false); }

private:
    Screen* m_Screen = nullptr;
    std::shared_ptr<ViewController> m_Root;
};

// A view controller: owns (shares) a view, says which interface
// orientations it supports (a mask of 1 << orientation), and is told when
// its view appears, disappears and lays out.
class ViewController : public std::enable_shared_from_this<ViewController>
{
public:
    ViewController() = default;
    virtual ~ViewController() = default;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::shared_ptr<View>& GetView() const { return m_View; }
    void SetView(std::shared_ptr<View> view) { m_View = std::move(view); }
    // Every orientation but upside down, as the platform's default.
    virtual int SupportedInterfaceOrientations() const { return 2 | 8 | 16; }
    const std::shared_ptr<ViewController>& PresentedViewController() const { return m_Presented; }
    void PresentViewController(std::shared_ptr<ViewController> controller) { m_Presented = std::move(controller); }
    void DismissPresentedViewController() { m_Presented = nullptr; }

    virtual void ViewWillAppear() {}
    virtual void ViewDidAppear() {}
    virtual void ViewWillDisappear() {}
    virtual void ViewDidDisappear() {}
    virtual void ViewWillLayoutSubviews() {}
    virtual void ViewDidLayoutSubviews() {}

private:
    std::shared_ptr<View> m_View;
    std::shared_ptr<ViewController> m_Presented;
};
} // namespace uikit

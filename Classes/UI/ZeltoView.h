#pragma once
// The rendering view the host application embeds, and its base class.
//
// ZeltoRenderingView carries the layer the selected rendering API draws
// through: InitializeForAPI (called once the API is chosen, before any
// view exists) makes OpenGL ES views carry an EAGL layer and Metal views a
// Metal layer; before it, views carry none.
//
// ZeltoView keeps the engine's screen manager told of its pixel size
// (bounds x content scale), orientation, safe area and cutouts, marks its
// rendering surface for recreation when its size changes, recreates the
// main display's surface when the size or the rendering settings change,
// and tracks the content orientation across rotations. Removing the view
// from its superview (the host leaving a window) changes none of its
// geometry.
//
// Ownership: the application controller creates and holds the view; the
// host adds it to its own hierarchy. Make views with std::make_shared.
// Threads: main thread only.
#include "Platform/UIKit/View.h"

#include <memory>

namespace uikit { class EAGLLayer; }
namespace mtl { class Layer; }
namespace iphone { struct HostTouch; }

class ZeltoRenderingView : public uikit::View
{
public:
    enum class LayerClass
    {
        kNone,
        kEAGL,
        kMetal,
    };
    static LayerClass layerClass();
    // 2 and 3: EAGL layers; 4: Metal layers; anything else: none.
    static void InitializeForAPI(int api);

    explicit ZeltoRenderingView(uikit::Rect frame);
    ~ZeltoRenderingView() override;

    // The view's layer of the class it was made with (null for another).
    const std::shared_ptr<uikit::EAGLLayer>& eaglLayer() const { return m_EAGLLayer; }
    const std::shared_ptr<mtl::Layer>& metalLayer() const { return m_MetalLayer; }

private:
    std::shared_ptr<uikit::EAGLLayer> m_EAGLLayer;
    std::shared_ptr<mtl::Layer> m_MetalLayer;
};

// Subviews of a ZeltoView that want to hear of each of its layouts.
class ZeltoViewLayoutListener
{
public:
    virtual ~ZeltoViewLayoutListener() = default;
    virtual void onZeltoUpdateViewLayout() = 0;
};

class ZeltoView : public ZeltoRenderingView
{
public:
    // Main screen bounds at the main screen's scale factor.
    static std::shared_ptr<ZeltoView> initFromMainScreen();
    ZeltoView(uikit::Rect frame, double scaleFactor = 1.0);

    void onUpdateSurfaceSize(uikit::Size size);
    void boundsUpdated();
    void recreateRenderingSurfaceIfNeeded();
    void recreateRenderingSurface();
    int contentOrientation() const { return m_CurOrientation; }
    void willRotateToOrientation(int toInterfaceOrientation, int fromInterfaceOrientation);
    void didRotate();

    void touchesBegan(const iphone::HostTouch* touches, int count, const void* const* all, int allCount);
    void touchesEnded(const iphone::HostTouch* touches, int count, const void* const* all, int allCount);
    void touchesCancelled(const iphone::HostTouch* touches, int count, const void* const* all, int allCount);
    void touchesMoved(const iphone::HostTouch* touches, int count, const void* const* all, int allCount);

    // ---- hardware keyboard (KeyCommands.cpp) ----
    // Every command the view registers; built once.
    static const std::vector<uikit::KeyCommand>& createKeyboard();
    // The commands the view offers now: none while the on-screen keyboard
    // is visible, so typing goes to its editor.
    const std::vector<uikit::KeyCommand>& keyCommands();
    void handleCommand(const uikit::KeyCommand& command);
    static bool isValidCodeForButton(int code);
    // The release step of the keys believed down; once per frame (repaint).
    void processKeyboard();
    const std::vector<uikit::KeyCommand>& KeyCommands() override { return keyCommands(); }
    void HandleKeyCommand(const uikit::KeyCommand& command) override { handleCommand(command); }

    bool shouldRecreateView() const { return m_ShouldRecreateView; }
    bool viewIsRotating() const { return m_ViewIsRotating; }
    uikit::Size surfaceSize() const { return m_SurfaceSize; }

protected:
    void LayoutSubviews() override;
    void SafeAreaInsetsDidChange() override;

private:
    int m_CurOrientation = 0;
    bool m_ShouldRecreateView = false;
    bool m_ViewIsRotating = false;
    uikit::Size m_SurfaceSize;
};

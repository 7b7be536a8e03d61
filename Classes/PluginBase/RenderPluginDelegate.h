#pragma once
// The render plug-in delegate: host code sets one on the application
// controller (renderDelegate) and the rendering code calls it directly.
//
// mainDisplayInited is called once, after the graphics device is up and
// before the first surface recreation; the base stores the surface and
// registers the delegate as a life-cycle listener (so the life-cycle
// handlers a delegate sets are heard). The optional calls are handlers:
// onBeforeMainDisplaySurfaceRecreate may change the request;
// onFrameResolved comes from the present path, on the main thread or the
// render thread.
//
// RenderPluginArrayDelegate fans every call out to a list of delegates (in
// order; a delegate without the handler is skipped), and the five
// life-cycle notifications it hears (become active, resign, background,
// foreground, terminate) too; the contained delegates do not register
// themselves. Replace the list with setDelegateArray between calls, never
// during one.
//
// Ownership: the application controller holds its delegate (shared); a
// delegate unregisters its listener subscriptions when it goes.
#include "Classes/PluginBase/LifeCycleListener.h"
#include "Classes/Zelto/DisplaySurface.h"

#include <functional>
#include <memory>
#include <vector>

class RenderPluginDelegate : public LifeCycleListener
{
public:
    RenderPluginDelegate() = default;
    virtual ~RenderPluginDelegate();
    RenderPluginDelegate(const RenderPluginDelegate&) = delete;
    RenderPluginDelegate& operator=(const RenderPluginDelegate&) = delete;

    virtual void mainDisplayInited(ZeltoDisplaySurfaceBase* surface);

    std::function<void(RenderingSurfaceParams* params)> onBeforeMainDisplaySurfaceRecreate;
    std::function<void()> onAfterMainDisplaySurfaceRecreate;
    std::function<void()> onFrameResolved;

    // Not owned: valid while the main display's connection exists.
    ZeltoDisplaySurfaceBase* mainDisplaySurface = nullptr;
};

class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    RenderPluginArrayDelegate();
    void mainDisplayInited(ZeltoDisplaySurfaceBase* surface) override;

    const std::vector<std::shared_ptr<RenderPluginDelegate>>& delegateArray() const { return m_Delegates; }
    void setDelegateArray(std::vector<std::shared_ptr<RenderPluginDelegate>> delegates) { m_Delegates = std::move(delegates); }

private:
    std::vector<std::shared_ptr<RenderPluginDelegate>> m_Delegates;
};

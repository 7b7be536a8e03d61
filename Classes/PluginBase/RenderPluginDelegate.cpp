/*
 * Ties a render delegate to the life-cycle notifications and lets one delegate stand for several.
 * The array's constructor fills its own handlers with loops over the list, and its
 * mainDisplayInited then subscribes those and passes the surface on.
 */
#include "Classes/PluginBase/RenderPluginDelegate.h"

RenderPluginDelegate::~RenderPluginDelegate()
{
    // The centre's lambdas hold a bare pointer to this object, so they go before its handlers do.
    ZeltoUnregisterLifeCycleListener(this);
}

void RenderPluginDelegate::mainDisplayInited(ZeltoDisplaySurfaceBase* surface)
{
    mainDisplaySurface = surface;
    ZeltoRegisterLifeCycleListener(this);
}

RenderPluginArrayDelegate::RenderPluginArrayDelegate()
{
    onBeforeMainDisplaySurfaceRecreate = [this](RenderingSurfaceParams* params) {
        for (const auto& d : m_Delegates)
            if (d != nullptr && d->onBeforeMainDisplaySurfaceRecreate)
                d->onBeforeMainDisplaySurfaceRecreate(params);
    };
    onAfterMainDisplaySurfaceRecreate = [this] {
        for (const auto& d : m_Delegates)
            if (d != nullptr && d->onAfterMainDisplaySurfaceRecreate)
                d->onAfterMainDisplaySurfaceRecreate();
    };
    onFrameResolved = [this] {
        for (const auto& d : m_Delegates)
            if (d != nullptr && d->onFrameResolved)
                d->onFrameResolved();
    };
    // Builds a handler that reads the list at delivery, so a list set later is used without
    // subscribing again.
    auto fanOut = [this](ListenerHandler LifeCycleListener::*handler) {
        return [this, handler](const uikit::Notification& n) {
            for (const auto& d : m_Delegates)
                if (d != nullptr && (*d).*handler)
                    ((*d).*handler)(n);
        };
    };
    // Set in the constructor because registration skips empty handlers.
    didBecomeActive = fanOut(&LifeCycleListener::didBecomeActive);
    willResignActive = fanOut(&LifeCycleListener::willResignActive);
    didEnterBackground = fanOut(&LifeCycleListener::didEnterBackground);
    willEnterForeground = fanOut(&LifeCycleListener::willEnterForeground);
    willTerminate = fanOut(&LifeCycleListener::willTerminate);
}

void RenderPluginArrayDelegate::mainDisplayInited(ZeltoDisplaySurfaceBase* surface)
{
    RenderPluginDelegate::mainDisplayInited(surface);
    for (const auto& d : m_Delegates)
    {
        // Null entries are allowed and skipped, as in the loops above.
        if (d == nullptr)
            continue;
        d->mainDisplayInited(surface);
        // The array hears the life-cycle notifications for the delegates it
        // holds; a contained delegate subscribed itself too would hear each
        // twice.
        ZeltoUnregisterLifeCycleListener(d.get());
    }
}

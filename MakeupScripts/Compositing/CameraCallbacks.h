#pragma once
// The engine's camera callbacks as the compositing subscribes to them:
// `PreRender` just before a camera renders (render-pass inputs write their
// parameters), `PostRender` right after, while the camera's target is still
// the active render target (GPU filters hand their output on). The adapter
// over the script graphics raises them from the script camera's static
// callbacks; tests raise them by hand.
//
// A handler that throws is logged and skipped: the other handlers of the
// same camera still run, so one broken pass cannot silence every other
// pass of the frame.
//
// One instance per scene's compositing, owned by whoever owns the
// compositing context (CompositingContext.h); subscribers remove themselves
// before they go. Main thread only.
#include "MakeupScripts/Compositing/CompositingPorts.h"
#include "MakeupScripts/Compositing/Multicast.h"

#include <exception>
#include <string>

namespace tavrin::compositing
{
class CameraCallbacks
{
public:
    using Callback = Multicast<Camera*>;

    explicit CameraCallbacks(CompositingLog& log) : m_Log(log) {}
    CameraCallbacks(const CameraCallbacks&) = delete;
    CameraCallbacks& operator=(const CameraCallbacks&) = delete;

    Callback& OnPreRender() { return m_PreRender; }
    Callback& OnPostRender() { return m_PostRender; }

    void RaisePreRender(Camera* camera) { Raise(m_PreRender, camera); }
    void RaisePostRender(Camera* camera) { Raise(m_PostRender, camera); }

    // How a handler's error that is no std::exception reads in the log (the
    // script side describes script exceptions); empty, or without one, it
    // reads "unknown error".
    using ErrorText = std::string (*)(const std::exception_ptr& error);
    void SetErrorText(ErrorText text) { m_ErrorText = text; }

private:
    void Raise(const Callback& callback, Camera* camera);

    CompositingLog& m_Log;
    ErrorText m_ErrorText = nullptr;
    Callback m_PreRender;
    Callback m_PostRender;
};
} // namespace tavrin::compositing

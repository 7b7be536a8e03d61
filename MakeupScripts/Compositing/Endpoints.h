#pragma once
// The two fixed ends of the compositing chain, components on scene objects
// named with the video and display layer names:
// - Video owns the raw-input filter every camera frame is fed into; its
//   camera object (a disabled camera on the video layer) hangs under the
//   video object. The filter is the build input of every pipe and the
//   input of the first one.
// - Display owns the display filter: a single-input GPU filter that copies
//   the chain's last pass onto a plane seen by the display camera (made at
//   Awake from the shared orthographic reference camera of the copy filter,
//   on the display layer, its tag culling off), which has no target and so
//   renders to the screen. The first Connect makes the plane (copy
//   material, renderer on) and the filter; later ones only change its input.
//
// A camera object that cannot be made (a missing reference camera or
// layer, logged where it is found missing) leaves the endpoint without a
// filter: Video's VideoFilter is null, and Display's Connect does nothing.
//
// The context and the pass objects outlive the components. Main thread;
// Video's Awake must run before the pipeline manager is made.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/PipelineManager.h"
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"

#include <memory>

namespace tavrin::compositing
{
class Video : public Behaviour
{
public:
    Video(CompositingContext& context, ScenePassObjects& objects) : m_Context(context), m_Objects(objects) {}
    void Awake() override;
    // The filter leaves the camera callbacks with its component.
    void OnDestroy() override;
    const std::shared_ptr<RawInputFilter>& VideoFilter() const { return m_VideoFilter; }

private:
    CompositingContext& m_Context;
    ScenePassObjects& m_Objects;
    std::shared_ptr<RawInputFilter> m_VideoFilter;
};

class Display : public Behaviour, public DisplayConnection
{
public:
    Display(CompositingContext& context, ScenePassObjects& objects) : m_Context(context), m_Objects(objects) {}
    void Awake() override;
    void OnDestroy() override;
    void Connect(FilterPtr input) override;
    const std::shared_ptr<SingleInputGPUFilter>& DisplayFilter() const { return m_DisplayFilter; }
    SceneObject* CameraObject() const { return m_CameraObject; }

private:
    CompositingContext& m_Context;
    ScenePassObjects& m_Objects;
    SceneObject* m_CameraObject = nullptr;
    std::shared_ptr<SingleInputGPUFilter> m_DisplayFilter;
};
} // namespace tavrin::compositing

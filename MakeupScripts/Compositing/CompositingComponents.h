#pragma once
// The compositing as the engine runs it: the script component
// "PipelineManager" on the pipeline manager's scene object owns one scene's
// compositing: the script graphics and scene, the camera callbacks with
// their hooks on the engine's static callbacks, the pass objects, texture
// and material loading, and the pipeline (CompositingPipeline.h: the filter
// factories, the global filters on the video input, the render queues and
// the pipeline manager). At Awake it
// finds the video and display endpoint objects by name and puts the Video
// and Display behaviours on them (Video first, so its raw-input filter
// exists before the global filters and queues are made around it); Start
// connects the display to the video, so with no effect the screen shows
// the camera image; Update applies the manager's queued changes; LateUpdate
// refits the planes and cameras to the screen.
//
// The game loop hands each camera image to FeedImage (the screen filler
// takes plane 0's size, the raw-input filter the image) and builds pipes
// through Manager().
//
// Teardown: OnDestroy ends every compositing behaviour it put on scene
// objects (they refer to its context) before it frees the context, so the
// scene may destroy the objects in any order afterwards.
//
// Missing scene objects (the video or display object, reference cameras)
// are logged with the engine's error line; the component then stays
// without a pipeline (Manager() null) instead of failing every frame.
// Main thread only.
#include "MakeupScripts/Compositing/CameraImage.h"
#include "MakeupScripts/Compositing/ScriptCameraHooks.h"

#include <memory>

namespace tavrin::compositing
{
class PipelineComponentState;
class PipelineManager;
class RawInputFilter;

struct PipelineManagerComponent
{
    static constexpr const char* kScriptName = "PipelineManager";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    PipelineComponentState* m_Native;

    void Awake();
    void Start();
    void Update();
    void LateUpdate();
    void OnDestroy();

    // Null until Awake, and when the scene lacks what the pipeline needs.
    PipelineManager* Manager();
    RawInputFilter* VideoInput();
    // The camera image of this frame (null: nothing is fed).
    void FeedImage(CameraImagePtr image);
    // The script method "FeedImage", for the game loop in another
    // assembly: the address of a CameraImagePtr its caller holds through
    // the call (0 feeds nothing).
    void FeedImageAt(int64_t address);
    // The script method "PipeRequest", for the effect controller in another
    // assembly: the address of a PipeRequest (PipeRequests.h) its caller
    // holds through the call; false when it was refused or the scene has
    // no pipeline.
    bool PipeRequestAt(int64_t address);
};

void RegisterCompositingComponents(pelmar::Registration& registration);
} // namespace tavrin::compositing

#pragma once
// PipeRequest: how the effect controller (another assembly) asks the
// compositing's pipeline manager for pipes. The caller fills one request
// and hands its address to the pipeline manager component's script method
// "PipeRequest"; the request is read during the call only and the built
// pipe's handle written back into it.
//
// Scene objects travel as GC handles (the caller keeps them), pipes as
// handles this side gives out: a handle names a pipe until the Destroy
// request that lists it, and an unknown handle is ignored, never followed.
// Texts are views the caller keeps alive through the call.
//
// PipeRequestHandler is the component's side: it turns the request into the
// compositing's template, parameters and scene objects and drives the
// manager. Main thread only.
#include "MakeupScripts/Compositing/PipeParts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::compositing
{
struct PipeRequest
{
    enum class Kind : int32_t
    {
        BuildColor,
        BuildCopy,
        Connect,
        Disconnect,
        Destroy,
        SetArea,
        SetColor,
        SetTransparency,
        SetBoundingBox,
    };
    Kind kind = Kind::Connect;
    // In: the pipe (BuildCopy: the initial pipe); out of a build: the new
    // pipe, 0 when none was built.
    uint64_t pipe = 0;
    // Out of a build: whether the new pipe has every pass it needs to be
    // shown (one that has not is never connected).
    bool ready = false;
    uint32_t root = 0;   // GC handle: the build's parent, the destroyed root
    uint32_t effect = 0; // GC handle: the element object of a build
    std::string_view pipeTemplate; // the template as JSON text
    std::string_view type;
    std::string_view area; // SetArea: the area path
    std::string_view texture;
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float transparency = 1.0f;
    float box[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    bool useColor = false;
    bool useTexture = false;
    const uint64_t* pipes = nullptr; // Destroy
    size_t pipeCount = 0;
};

class PipelineManager;
class ScriptGraphics;

class PipeRequestHandler
{
public:
    PipeRequestHandler(PipelineManager& manager, ScriptGraphics& graphics) : m_Manager(manager), m_Graphics(graphics) {}
    // False (logged) when the request was refused.
    bool Handle(PipeRequest& request);

private:
    Pipe* Find(uint64_t handle) const;
    SceneObject* ObjectOf(uint32_t handle) const;
    bool Build(PipeRequest& request);

    PipelineManager& m_Manager;
    ScriptGraphics& m_Graphics;
    std::vector<std::pair<uint64_t, Pipe*>> m_Pipes;
    uint64_t m_NextHandle = 1;
};
} // namespace tavrin::compositing

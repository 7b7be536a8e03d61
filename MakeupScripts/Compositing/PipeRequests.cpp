/*
 * Turns each request into calls on the pipeline manager and keeps the table from the handles given
 * out to the manager's pipes. A build resolves the scene objects, parses the template, has the
 * manager build the pipe and only then enters it under a new handle. Later requests look the
 * handle up in that table and act on the pipe found. Destroy drops the entries in the call that
 * queues the pipes, so those handles stop resolving before the manager frees anything.
 */
#include "MakeupScripts/Compositing/PipeRequests.h"

#include "MakeupScripts/Compositing/PipeTemplateReader.h"
#include "MakeupScripts/Compositing/PipelineManager.h"
#include "MakeupScripts/Compositing/ScriptGraphicsPorts.h"
#include "Platform/Pelmar/ScriptReflection.h"

#include <algorithm>

namespace tavrin::compositing
{
namespace
{
Color ToColor(const float (&c)[4])
{
    return Color{c[0], c[1], c[2], c[3]};
}

Vector4 ToBox(const float (&b)[4])
{
    return Vector4{b[0], b[1], b[2], b[3]};
}
} // namespace

// Handles start at 1, so 0 finds nothing and a request that names no pipe gets null.
Pipe* PipeRequestHandler::Find(uint64_t handle) const
{
    for (const auto& [known, pipe] : m_Pipes)
        if (known == handle)
            return pipe;
    return nullptr;
}

SceneObject* PipeRequestHandler::ObjectOf(uint32_t handle) const
{
    if (handle == 0)
        return nullptr;
    auto* object = reinterpret_cast<ZeltoEngine::GameObject*>(pelmar_gchandle_get_target(handle));
    ScriptGameObject* view = object != nullptr ? m_Graphics.ViewOf(object) : nullptr;
    return view != nullptr && view->IsAlive() ? view : nullptr;
}

bool PipeRequestHandler::Build(PipeRequest& request)
{
    // The field carries the copy's initial pipe in and the new pipe out:
    // read the one before clearing it for the other.
    const uint64_t initialPipe = request.pipe;
    // Both outputs are cleared ahead of the first check, so a refused build leaves no stale handle
    // or ready flag with the caller.
    request.pipe = 0;
    request.ready = false;
    SceneObject* parent = ObjectOf(request.root);
    SceneObject* effect = ObjectOf(request.effect);
    if (parent == nullptr || effect == nullptr)
    {
        m_Graphics.LogError("PipelineManager: a pipe was asked for under an object that is gone; none is built");
        return false;
    }
    std::string error;
    std::optional<PipeTemplate> pipeTemplate = ReadPipeTemplate(request.pipeTemplate, error);
    if (!pipeTemplate)
    {
        m_Graphics.LogError("PipelineManager: no pipe is built: " + error);
        return false;
    }
    ColorPipeParameters parameters;
    parameters.effect = effect;
    parameters.type = request.type;
    parameters.area = request.area;
    parameters.transparency = request.transparency;
    parameters.useColor = request.useColor;
    parameters.useTexture = request.useTexture;
    parameters.texture = request.texture;
    parameters.color = ToColor(request.color);
    Pipe* built = nullptr;
    if (request.kind == PipeRequest::Kind::BuildCopy)
    {
        CopyPipeParameters copy;
        copy.colorPipeParams = std::move(parameters);
        // A handle that is 0 or no longer known gives a null initial pipe, and the build still
        // goes ahead.
        copy.initialPipe = Find(initialPipe);
        built = &m_Manager.Build(*pipeTemplate, copy, *parent, ToBox(request.box));
    }
    else
        built = &m_Manager.Build(*pipeTemplate, parameters, *parent, ToBox(request.box));
    // Handles only count up: after builds 1 and 2 and the destruction of 1, the next build gets 3,
    // so an old handle cannot name a new pipe. A pipe that is not ready is entered too, since the
    // caller needs its handle to have it destroyed.
    m_Pipes.emplace_back(m_NextHandle, built);
    request.pipe = m_NextHandle++;
    request.ready = built->IsReady();
    return true;
}

bool PipeRequestHandler::Handle(PipeRequest& request)
{
    using Kind = PipeRequest::Kind;
    if (request.kind == Kind::BuildColor || request.kind == Kind::BuildCopy)
        return Build(request);
    if (request.kind == Kind::Destroy)
    {
        std::vector<Pipe*> pipes;
        for (size_t i = 0; i < request.pipeCount; ++i)
        {
            const uint64_t handle = request.pipes[i];
            // The entry is erased below, so a handle listed twice is found once: for {4, 4} the
            // second lookup gives null and adds nothing.
            if (Pipe* pipe = Find(handle))
                pipes.push_back(pipe);
            // The handle ends with the request: the manager frees the pipe
            // at its next update.
            std::erase_if(m_Pipes, [handle](const auto& entry) { return entry.first == handle; });
        }
        m_Manager.Destroy(ObjectOf(request.root), pipes);
        return true;
    }
    Pipe* pipe = Find(request.pipe);
    // Builds and Destroy have already returned, so what gets here acts on one existing pipe.
    if (pipe == nullptr)
        return false;
    switch (request.kind)
    {
    case Kind::Connect: m_Manager.Connect(*pipe); break;
    case Kind::Disconnect: m_Manager.Disconnect(*pipe); break;
    case Kind::SetArea: pipe->SetArea(request.area, request.type); break;
    case Kind::SetColor:
    {
        const Color color = ToColor(request.color);
        pipe->SetColor(&color, request.texture, request.useColor, request.useTexture);
        break;
    }
    case Kind::SetBoundingBox: pipe->SetBoundingBox(ToBox(request.box)); break;
    case Kind::SetTransparency: pipe->SetTransparency(request.transparency); break;
    default: return false;
    }
    return true;
}
} // namespace tavrin::compositing

#pragma once
// PipelineManager builds the effects' pipes and keeps the chain: the video
// filter, then the connected pipes in ascending ordering depth (pipes of
// equal depth in the order they were built, so a look comes out the same
// whatever order its effects are shown in), then the display. Connect,
// Disconnect and Destroy are requests, applied at the next Update in that
// order (connects, disconnects, destruction); the chain is then re-chained
// once for all of the frame's changes, from the first position a change
// touched: each pipe from there is connected to the previous pipe's output
// (the first to the video filter), their passes are filed again in the
// render queues in one step per queue, and the display is connected to the
// last output (the video filter when no pipe is left). A frame's work is
// linear in the chain however many pipes it connects or removes (a
// pipe-by-pipe re-chain made showing N effects cubic in N). The passes of
// a pipe that leaves the chain leave the render queues.
//
// Scene placement: a built pipe's passes are gathered under a pipe object
// (prefix + tag while detached, position and tag while in the chain), its
// segments' filters under one object per segment laid out side by side;
// shared global filters are never moved.
//
// Rules kept beyond the plain requests:
// - A pipe shown again is activated (and its object named) before the
//   chain is re-connected, so the depth shift reaches all its cameras.
// - A connect request for a pipe that is not ready (a pass could not be
//   made) is dropped, and such a pipe's object is inactive from its
//   placement on: the pipe never renders half-built, nor into the
//   presented picture.
// - A pipe listed twice, or in two Destroy calls, is destroyed once.
//
// Ownership: the manager owns the pipes it built until their destruction;
// Pipe references stay valid until the Update that destroys them. The
// scene, factory, queue manager, video filter and display outlive it.
// Main thread only.
#include "MakeupScripts/Compositing/Pipe.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace tavrin::compositing
{
// The display endpoint as the manager drives it.
class DisplayConnection
{
public:
    virtual ~DisplayConnection() = default;
    virtual void Connect(FilterPtr input) = 0;
};

class PipelineManager
{
public:
    using BuildingCompleted = std::function<void(PipelineManager& sender, Pipe& pipe, const PipeTemplate& pipeTemplate,
                                                 const ColorPipeParameters& parameters)>;

    PipelineManager(Scene& scene, const ScreenFiller& filler, RenderQueueManager& queues, PipeFilterFactory& factory,
                    FilterPtr videoFilter, DisplayConnection& display);
    ~PipelineManager();
    PipelineManager(const PipelineManager&) = delete;
    PipelineManager& operator=(const PipelineManager&) = delete;

    // The display shows the plain video until a pipe is connected.
    void Start() { ConnectToDisplay(m_VideoFilter); }
    // Builds, places and announces a pipe; it is detached.
    Pipe& Build(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, SceneObject& parent,
                const Vector4& boundingBox);
    Pipe& Build(const PipeTemplate& pipeTemplate, const CopyPipeParameters& parameters, SceneObject& parent,
                const Vector4& boundingBox);
    void Connect(Pipe& pipe);
    void Disconnect(Pipe& pipe);
    // Queues the pipes and the effect's root object for destruction.
    void Destroy(SceneObject* root, std::span<Pipe* const> pipes);
    void Update();

    void AddOnPipeBuildingCompleted(BuildingCompleted handler) { m_OnBuilt.push_back(std::move(handler)); }
    void ConnectToDisplay(FilterPtr filter) { m_Display.Connect(std::move(filter)); }

    const std::vector<Pipe*>& Pipeline() const { return m_Pipeline; }
    bool IsAttached(const Pipe& pipe) const { return Find(m_Attached, pipe) != nullptr; }
    bool IsDetached(const Pipe& pipe) const { return Find(m_Detached, pipe) != nullptr; }
    // The pipe's object, or null.
    SceneObject* PipeObject(const Pipe& pipe) const;
    size_t PipeCount() const { return m_Pipes.size(); }

private:
    using ObjectTable = std::vector<std::pair<Pipe*, SceneObject*>>;
    static SceneObject* const* Find(const ObjectTable& table, const Pipe& pipe);
    static void Erase(ObjectTable& table, const Pipe& pipe);

    Pipe& NewPipe(SceneObject& parent, const Vector4& boundingBox);
    void Announce(Pipe& pipe, const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters);
    void AddPipeToScene(Pipe& pipe);
    void ConnectPipes();
    void DisconnectPipes();
    void PerformConnect(Pipe& pipe);
    void PerformDisconnect(Pipe& pipe);
    // Re-chains and names the chain from `from` on.
    void Rechain(size_t from);
    void NameChain(size_t from);
    void DestroyPipes(const std::vector<Pipe*>& queue);
    bool InPipeline(const Pipe& pipe) const;
    // Takes the pipe out of the chain (its object detached); false when it
    // was not in it.
    bool TakeOut(Pipe& pipe);
    void Changed(size_t position) { m_FirstChange = std::min(m_FirstChange, position); }

    Scene& m_Scene;
    const ScreenFiller& m_Filler;
    RenderQueueManager& m_Queues;
    PipeFilterFactory& m_Factory;
    FilterPtr m_VideoFilter;
    DisplayConnection& m_Display;
    std::vector<std::unique_ptr<Pipe>> m_Pipes;
    // Build order, for pipes of equal depth.
    std::unordered_map<const Pipe*, uint64_t> m_BuildOrder;
    uint64_t m_NextBuild = 0;
    std::vector<Pipe*> m_Pipeline;
    // The first chain position this Update's changes touched (npos: none).
    size_t m_FirstChange = static_cast<size_t>(-1);
    // Pipes taken out this Update, whose passes leave the queues.
    std::vector<Pipe*> m_TakenOut;
    std::vector<Pipe*> m_ConnectQueue;
    std::vector<Pipe*> m_DisconnectQueue;
    ObjectTable m_Attached;
    ObjectTable m_Detached;
    std::vector<Pipe*> m_DestroyQueue;
    std::vector<SceneObject*> m_RootEffectObjects;
    std::vector<BuildingCompleted> m_OnBuilt;
};
} // namespace tavrin::compositing

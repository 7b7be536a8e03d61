/*
 * Builds pipes at once but applies connects, disconnects and destruction in Update, which works
 * from queues of raw pipe pointers. Each change to the chain lowers m_FirstChange to the position
 * it touched, and everything from there on is renamed and re-chained once at the end. A pipe's
 * scene object is listed in the detached or the attached table, and moves between them as the pipe
 * enters or leaves the chain. Pipes are freed last, after the render queues, the chain and the
 * display have let go of them.
 */
#include "MakeupScripts/Compositing/PipelineManager.h"

#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/TextFormat.h"

#include <algorithm>
#include <string>

namespace tavrin::compositing
{
namespace
{
    template<class T>
    bool Contains(const std::vector<T*>& list, const T* item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
    template<class T>
    void EraseItem(std::vector<T*>& list, const T* item)
    {
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
    }
    SceneObject* ObjectOf(const FilterPtr& pass) { return pass ? AsSceneObject(pass->GetGameObject()) : nullptr; }
    std::string DetachedName(const Pipe& pipe) { return std::string(names::kPipeObjectPrefix) + pipe.Tag(); }
    std::string PositionalName(size_t position, const Pipe& pipe)
    {
        return FormatText(names::kConnectNameFormat, {std::to_string(position), pipe.Tag()});
    }
} // namespace

PipelineManager::PipelineManager(Scene& scene, const ScreenFiller& filler, RenderQueueManager& queues,
                                 PipeFilterFactory& factory, FilterPtr videoFilter, DisplayConnection& display)
    : m_Scene(scene), m_Filler(filler), m_Queues(queues), m_Factory(factory), m_VideoFilter(std::move(videoFilter)),
      m_Display(display)
{
}

PipelineManager::~PipelineManager() = default;

// The result points into the table, so any insertion or erasure there invalidates it; callers copy
// the object pointer out before they call Erase.
SceneObject* const* PipelineManager::Find(const ObjectTable& table, const Pipe& pipe)
{
    for (const auto& entry : table)
        if (entry.first == &pipe)
            return &entry.second;
    return nullptr;
}

void PipelineManager::Erase(ObjectTable& table, const Pipe& pipe)
{
    table.erase(std::remove_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == &pipe; }),
                table.end());
}

SceneObject* PipelineManager::PipeObject(const Pipe& pipe) const
{
    if (SceneObject* const* object = Find(m_Attached, pipe))
        return *object;
    if (SceneObject* const* object = Find(m_Detached, pipe))
        return *object;
    return nullptr;
}

bool PipelineManager::InPipeline(const Pipe& pipe) const { return Contains(m_Pipeline, &pipe); }

// Each pipe is held by unique_ptr, so its address stays the same while m_Pipes grows; the queues,
// the tables and the returned reference rely on that.
Pipe& PipelineManager::NewPipe(SceneObject& parent, const Vector4& boundingBox)
{
    m_Pipes.push_back(std::make_unique<Pipe>(m_Scene, m_Filler, m_Queues, m_Factory, parent, boundingBox));
    m_BuildOrder.emplace(m_Pipes.back().get(), m_NextBuild++);
    return *m_Pipes.back();
}

void PipelineManager::Announce(Pipe& pipe, const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters)
{
    // The pipe is placed first, so handlers already find it detached and with a scene object.
    AddPipeToScene(pipe);
    // A handler may subscribe another; the list is walked by index.
    for (size_t i = 0; i < m_OnBuilt.size(); ++i)
        m_OnBuilt[i](*this, pipe, pipeTemplate, parameters);
}

Pipe& PipelineManager::Build(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters,
                             SceneObject& parent, const Vector4& boundingBox)
{
    Pipe& pipe = NewPipe(parent, boundingBox);
    pipe.Build(pipeTemplate, parameters, m_VideoFilter);
    Announce(pipe, pipeTemplate, parameters);
    return pipe;
}

Pipe& PipelineManager::Build(const PipeTemplate& pipeTemplate, const CopyPipeParameters& parameters,
                             SceneObject& parent, const Vector4& boundingBox)
{
    Pipe& pipe = NewPipe(parent, boundingBox);
    pipe.Build(pipeTemplate, parameters, m_VideoFilter);
    Announce(pipe, pipeTemplate, parameters.colorPipeParams);
    return pipe;
}

// Needs a pipe whose Build has run, since it reads the passes, the tag and the ready state. Passes
// that are null or whose object is gone are skipped.
void PipelineManager::AddPipeToScene(Pipe& pipe)
{
    SceneObject& pipeObject = m_Scene.CreateGameObject(DetachedName(pipe));
    pipeObject.SetParent(pipe.PipeParent());
    const auto adopt = [&](const FilterPtr& pass, SceneObject& parent) {
        if (SceneObject* object = ObjectOf(pass); IsAlive(object))
            object->SetParent(&parent);
    };
    for (const auto& [name, pass] : pipe.Masks())
        adopt(pass, pipeObject); // an absent mask has no object
    adopt(pipe.CombineCamera(), pipeObject);
    adopt(pipe.ColorCamera(), pipeObject);

    // Filters sit 2 units apart and each segment starts 5 units after the one before, whatever its
    // filter count. With two preprocess and two postprocess filters, segment 0 puts the first two
    // at 0 and 2, the blend at 4 and the others at 7 and 9; segment 1 then starts at 5.
    int x = 0;
    const std::vector<Pipe::Segment>& segments = pipe.PipeSegments();
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const Pipe::Segment& segment = segments[i];
        SceneObject& segmentObject = m_Scene.CreateGameObject(FormatText(names::kSegmentNameFormat, {std::to_string(i)}));
        segmentObject.SetParent(&pipeObject);
        const auto place = [&](const FilterPtr& pass, int dx) {
            // A global filter may serve other pipes too; under this segment it would be moved with
            // this pipe and switched off with it.
            if (!pass || m_Factory.IsGlobalFilter(*pass))
                return;
            if (SceneObject* object = ObjectOf(pass); IsAlive(object))
            {
                object->Translate(Vector3{static_cast<float>(dx), 0.0f, 0.0f});
                object->SetParent(&segmentObject);
            }
        };
        const int preCount = static_cast<int>(segment.preProcessCameras.size());
        for (int j = 0; j < preCount; ++j)
            place(segment.preProcessCameras[static_cast<size_t>(j)], x + 2 * j);
        place(segment.blendCamera, x + 2 * preCount);
        x += 1;
        for (size_t k = 0; k < segment.postProcessCameras.size(); ++k)
            place(segment.postProcessCameras[k], x + 2 * (preCount + 1 + static_cast<int>(k)));
        x += 4;
    }
    // A pipe that is not ready is never connected, so its passes never get
    // targets; left active, their cameras would draw straight onto the
    // presented picture (its combine over everything, in black).
    if (!pipe.IsReady())
        pipeObject.SetActive(false);
    m_Detached.emplace_back(&pipe, &pipeObject);
}

// The last request before an Update wins. Disconnect followed by Connect on a shown pipe just
// empties the queue entry again, so the chain is not touched.
void PipelineManager::Connect(Pipe& pipe)
{
    if (InPipeline(pipe))
    {
        EraseItem(m_DisconnectQueue, &pipe);
        return;
    }
    if (!Contains(m_ConnectQueue, &pipe))
        m_ConnectQueue.push_back(&pipe);
}

void PipelineManager::Disconnect(Pipe& pipe)
{
    if (!InPipeline(pipe))
    {
        EraseItem(m_ConnectQueue, &pipe);
        return;
    }
    // Destruction takes the pipe out of the chain by itself, so a separate disconnect would be
    // redundant.
    if (Contains(m_DestroyQueue, &pipe))
        return;
    if (!Contains(m_DisconnectQueue, &pipe))
        m_DisconnectQueue.push_back(&pipe);
}

// The pipes stay alive and, if connected, in the chain until the next Update. The root is queued
// independently, so it may be null, or come with an empty list of pipes.
void PipelineManager::Destroy(SceneObject* root, std::span<Pipe* const> pipes)
{
    for (Pipe* pipe : pipes)
        if (pipe != nullptr && !Contains(m_DestroyQueue, pipe))
            m_DestroyQueue.push_back(pipe);
    if (root != nullptr && !Contains(m_RootEffectObjects, root))
        m_RootEffectObjects.push_back(root);
}

void PipelineManager::Update()
{
    m_FirstChange = static_cast<size_t>(-1);
    ConnectPipes();
    DisconnectPipes();
    // Moving the queue into a local keeps the loops below on a fixed list; a Destroy call made
    // meanwhile waits for the next Update.
    const std::vector<Pipe*> destroyed = std::move(m_DestroyQueue);
    m_DestroyQueue.clear();
    // A pipe connected and destroyed in the same frame has entered the chain above and is taken
    // out again here.
    for (Pipe* pipe : destroyed)
        TakeOut(*pipe);
    // Leaving pipes (hidden or destroyed) leave the queues first, so the
    // queues' passes stay in chain order and a target switching queue
    // alternates along it; a destroyed pipe that was not shown leaves them
    // too, before it deletes its passes.
    std::vector<PipePasses> leaving;
    leaving.reserve(m_TakenOut.size() + destroyed.size());
    for (Pipe* pipe : m_TakenOut)
        leaving.push_back(pipe->Passes());
    // Pipes that were in the chain are already listed through m_TakenOut; the test keeps their
    // passes from being handed over twice.
    for (Pipe* pipe : destroyed)
        if (!Contains(m_TakenOut, pipe))
            leaving.push_back(pipe->Passes());
    m_TakenOut.clear();
    if (!leaving.empty())
        m_Queues.RemoveAll(leaving);
    // The chain is whole again, and the display on it, before any pass is
    // deleted.
    if (m_FirstChange != static_cast<size_t>(-1))
    {
        NameChain(m_FirstChange);
        Rechain(m_FirstChange);
    }
    DestroyPipes(destroyed);
}

void PipelineManager::ConnectPipes()
{
    std::vector<Pipe*> queue = std::move(m_ConnectQueue);
    m_ConnectQueue.clear();
    for (Pipe* pipe : queue)
        PerformConnect(*pipe);
}

void PipelineManager::DisconnectPipes()
{
    std::vector<Pipe*> queue = std::move(m_DisconnectQueue);
    m_DisconnectQueue.clear();
    for (Pipe* pipe : queue)
        PerformDisconnect(*pipe);
}

// With A, B, C in the chain and B removed, `from` is 1: C gets A's output and the display gets
// C's. If C was removed instead, `from` equals the chain's length, the loop does nothing and the
// display gets B's output.
void PipelineManager::Rechain(size_t from)
{
    from = std::min(from, m_Pipeline.size());
    FilterPtr input = from == 0 ? m_VideoFilter : m_Pipeline[from - 1]->GetOutputPass();
    std::vector<PipePasses> refiled;
    refiled.reserve(m_Pipeline.size() - from);
    for (size_t i = from; i < m_Pipeline.size(); ++i)
    {
        Pipe* pipe = m_Pipeline[i];
        pipe->Reconnect(input);
        refiled.push_back(pipe->Passes());
        input = pipe->GetOutputPass();
    }
    // The queues hold the passes in chain order: the pipes before `from`
    // keep their places, the rest go after them in one step per queue.
    m_Queues.MoveToEnd(refiled);
    ConnectToDisplay(input);
}

// Names contain the position, so an insertion or removal makes the names of all later pipes out of
// date as well.
void PipelineManager::NameChain(size_t from)
{
    for (size_t i = from; i < m_Pipeline.size(); ++i)
        if (SceneObject* const* object = Find(m_Attached, *m_Pipeline[i]); object && IsAlive(*object))
            (*object)->SetName(PositionalName(i, *m_Pipeline[i]));
}

void PipelineManager::PerformConnect(Pipe& pipe)
{
    // Readiness is tested when the request is applied, and a refused pipe is not queued again; it
    // takes a new Connect call to try once more.
    if (InPipeline(pipe) || !pipe.IsReady())
        return;
    const uint64_t order = m_BuildOrder.at(&pipe);
    // Finds the first pipe that is deeper, or equally deep and built later. In a chain of depths
    // 10, 20, 20 with build numbers 0, 2, 3, a pipe of depth 20 and build number 1 goes to
    // position 1, and one with number 5 goes to the end.
    auto at = std::find_if(m_Pipeline.begin(), m_Pipeline.end(), [&](const Pipe* other) {
        return other->GetDepth() > pipe.GetDepth() ||
               (other->GetDepth() == pipe.GetDepth() && m_BuildOrder.at(other) > order);
    });
    // The position is taken before the insertion, which invalidates the iterator.
    Changed(static_cast<size_t>(at - m_Pipeline.begin()));
    m_Pipeline.insert(at, &pipe);
    std::erase(m_TakenOut, &pipe);
    // Shown before the chain is re-connected: the depth shift visits the
    // cameras of active objects only.
    if (SceneObject* const* object = Find(m_Detached, pipe))
    {
        SceneObject* pipeObject = *object;
        Erase(m_Detached, pipe);
        m_Attached.emplace_back(&pipe, pipeObject);
        if (IsAlive(pipeObject))
            pipeObject->SetActive(true);
    }
}

// Leaves the neighbours unconnected to each other and the passes still in the render queues;
// Update repairs both through m_FirstChange and m_TakenOut.
bool PipelineManager::TakeOut(Pipe& pipe)
{
    auto at = std::find(m_Pipeline.begin(), m_Pipeline.end(), &pipe);
    if (at == m_Pipeline.end())
        return false;
    Changed(static_cast<size_t>(at - m_Pipeline.begin()));
    m_Pipeline.erase(at);
    m_TakenOut.push_back(&pipe);
    if (SceneObject* const* object = Find(m_Attached, pipe))
    {
        SceneObject* pipeObject = *object;
        Erase(m_Attached, pipe);
        // If the object is already gone, the pipe ends up in neither table, and PipeObject returns
        // null for it from then on.
        if (IsAlive(pipeObject))
        {
            pipeObject->SetName(DetachedName(pipe));
            pipeObject->SetActive(false);
            m_Detached.emplace_back(&pipe, pipeObject);
        }
    }
    return true;
}

void PipelineManager::PerformDisconnect(Pipe& pipe)
{
    TakeOut(pipe);
}

// Expects the pipes to be out of the chain and the render queues already; Update sees to that
// before it calls this.
void PipelineManager::DestroyPipes(const std::vector<Pipe*>& queue)
{
    if (queue.empty() && m_RootEffectObjects.empty())
        return;
    for (Pipe* pipe : queue)
        pipe->Destroy();
    // Used as a set, so that m_Pipes is filtered in one pass instead of being searched once per
    // pipe.
    std::unordered_map<const Pipe*, bool> destroyed;
    for (Pipe* pipe : queue)
    {
        destroyed.emplace(pipe, true);
        Erase(m_Detached, *pipe);
        Erase(m_Attached, *pipe);
        EraseItem(m_ConnectQueue, pipe);
        EraseItem(m_DisconnectQueue, pipe);
        m_BuildOrder.erase(pipe);
    }
    // The pipes are freed here, so every table and queue that holds their raw pointers has to be
    // cleared of them first.
    std::erase_if(m_Pipes, [&](const std::unique_ptr<Pipe>& owned) { return destroyed.count(owned.get()) != 0; });
    // A queued root may have been destroyed elsewhere while it waited, hence the test.
    for (SceneObject* root : m_RootEffectObjects)
        if (IsAlive(root))
            m_Scene.Destroy(*root);
    m_RootEffectObjects.clear();
}
} // namespace tavrin::compositing

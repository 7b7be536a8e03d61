/*
 * Keeps a map from queue name to queue, filled once by the constructor, and sends a pipe's passes
 * to those queues through a single traversal, Walk, which fixes both the queue and the order for
 * each pass. Add and Remove hand Walk an operation that acts on the queue at once, pass by pass.
 * MoveToEnd and RemoveAll first let Gather run the same traversal to collect one list per queue,
 * then make one call per list. Since these paths share Walk, a change to its routing or order
 * reaches them together.
 */
#include "MakeupScripts/Compositing/RenderQueueManager.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <algorithm>

namespace tavrin::compositing
{
const std::vector<std::string_view>& RenderQueueManager::QueueNames()
{
    // Walk dereferences the queues it looks up without a null check, so the names it uses must
    // stay in this list; the post-process name is the exception, registered by the constructor as
    // a second key.
    static const std::vector<std::string_view> queues = {
        names::kVideoObject,      names::kBlendLayer, names::kColorLayer, names::kPreProcessQueue,
        names::kAreaSuffix, // the combine queue
        names::kAreaMask,         names::kShapeMask,  names::kBlankMask,
    };
    return queues;
}

RenderQueueManager::RenderQueueManager(Scene& scene, const ScreenFiller& filler, const GlobalFilterSet* globalFilters,
                                       IRenderPass* videoPass)
    : m_Scene(scene), m_Filler(filler), m_GlobalFilters(globalFilters)
{
    for (std::string_view name : QueueNames())
        CreateQueueController(name);
    // Post-processes and blends share one queue.
    m_Controllers.emplace(std::string(names::kPostProcessQueue), m_Controllers.at(std::string(names::kBlendLayer)));
    // This must follow the loop above, because at() throws for a name that has no queue yet.
    m_Controllers.at(std::string(names::kVideoObject))->Add(videoPass);
}

bool RenderQueueManager::CreateQueueController(std::string_view name)
{
    // Checked before the factory runs, so a repeated name makes no second queue object and the
    // first registration stays.
    if (m_Controllers.find(name) != m_Controllers.end())
    {
        std::string message(names::kDuplicateQueue);
        message += name;
        m_Scene.LogError(message);
        return false;
    }
    RenderQueue& queue = RenderQueueFactory::Create(m_Scene, m_Filler, name);
    queue.SetQueue(RenderQueue::kSwitching);
    m_Controllers.emplace(std::string(name), &queue);
    return true;
}

RenderQueue* RenderQueueManager::Queue(std::string_view name) const
{
    auto found = m_Controllers.find(name);
    return found == m_Controllers.end() ? nullptr : found->second;
}

template<class Operation>
void RenderQueueManager::Walk(const PipePasses& pipe, Operation operation)
{
    RenderQueue& color = *Queue(names::kColorLayer);
    RenderQueue& blend = *Queue(names::kBlendLayer);
    RenderQueue& preProcess = *Queue(names::kPreProcessQueue);
    RenderQueue& postProcess = *Queue(names::kPostProcessQueue);
    RenderQueue& combine = *Queue(names::kAreaSuffix);
    // A null pass counts as not global and still reaches the operation, which therefore has to
    // cope with null.
    const auto isGlobal = [this](const IRenderPass* pass) {
        return pass != nullptr && m_GlobalFilters != nullptr && m_GlobalFilters->Has(*pass);
    };

    operation(color, pipe.color);
    // Only the built-in masks have queues here; template masks are queued
    // by their pipe.
    for (const auto& [name, pass] : pipe.masks)
        if (name == names::kAreaMask || name == names::kShapeMask || name == names::kBlankMask)
            operation(*Queue(name), pass);
    // Blends and post-processes land in one queue, so going segment by segment interleaves them:
    // segments (b1; p1, p2) and (b2; p3) file b1, p1, p2, b2, p3. In an empty switching queue b1,
    // p2 and p3 then get the main texture, p1 and b2 the alternate.
    for (const PipePasses::Segment& segment : pipe.segments)
    {
        operation(blend, segment.blend);
        for (IRenderPass* pass : segment.preProcess)
            if (!isGlobal(pass))
                operation(preProcess, pass);
        for (IRenderPass* pass : segment.postProcess)
            if (!isGlobal(pass))
                operation(postProcess, pass);
    }
    operation(combine, pipe.combine);
}

void RenderQueueManager::Add(const PipePasses& pipe)
{
    Walk(pipe, [](RenderQueue& queue, IRenderPass* pass) { queue.Add(pass); });
}

void RenderQueueManager::Remove(const PipePasses& pipe)
{
    Walk(pipe, [](RenderQueue& queue, IRenderPass* pass) { queue.Remove(pass); });
}
std::vector<std::pair<RenderQueue*, std::vector<IRenderPass*>>> RenderQueueManager::Gather(
    std::span<const PipePasses> pipes)
{
    std::vector<std::pair<RenderQueue*, std::vector<IRenderPass*>>> gathered;
    for (const PipePasses& pipe : pipes)
        Walk(pipe, [&](RenderQueue& queue, IRenderPass* pass) {
            // Dropping null before the lookup also means that a queue whose passes are all absent
            // gets no entry, and so no call.
            if (pass == nullptr)
                return;
            // Matching by queue address rather than by name puts blends and post-processes in one
            // list, in walking order. The linear search stays cheap, as Walk reaches at most seven
            // distinct queues.
            auto entry = std::find_if(gathered.begin(), gathered.end(),
                                      [&](const auto& item) { return item.first == &queue; });
            if (entry == gathered.end())
            {
                gathered.emplace_back(&queue, std::vector<IRenderPass*>());
                // Growing the vector invalidates the iterator found above, so it is taken again
                // from the new end.
                entry = gathered.end() - 1;
            }
            entry->second.push_back(pass);
        });
    return gathered;
}

void RenderQueueManager::MoveToEnd(std::span<const PipePasses> pipes)
{
    for (auto& [queue, passes] : Gather(pipes))
        queue->MoveToEnd(passes);
}

void RenderQueueManager::RemoveAll(std::span<const PipePasses> pipes)
{
    for (auto& [queue, passes] : Gather(pipes))
        queue->RemoveAll(passes);
}
} // namespace tavrin::compositing

#pragma once
// Global filters: template filters made once, at pipeline start-up, on one
// input (the video input) and shared by every pipe that asks for a filter
// of the same name on the same input. The repository makes them through
// the mono-input filter factory (camera objects named with the global
// filter prefix, at the scene root), owns them, finds them by (template
// name, input object), and renders them through a render queue of its own
// with dedicated targets (the filter registered last renders into the
// queue's main texture).
//
// A global filter renders only while some pipe reads it: it is made with
// its camera disabled, each pipe that takes it (Acquire) counts as a user,
// and the camera is enabled while the count is above zero, so a filter no
// template asks for costs nothing per frame.
//
// A global filter that cannot be made (no material and no processor of its
// name) is an error line naming the filter and its material; nothing is
// registered for it and the compositing goes on without it, so a missing
// asset never stops the pipeline's start-up.
//
// Ownership: the repository owns its filters (Clear deletes them) and
// refers to its queue, which the scene owns. Main thread only.
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
#include "MakeupScripts/Compositing/RenderQueue.h"
#include "MakeupScripts/Compositing/RenderQueueManager.h"

#include <string>
#include <vector>

namespace tavrin::compositing
{
struct GlobalFilter
{
    std::string name;
    FilterPtr input;
    FilterPtr filter;
    int users = 0;
};

class GlobalFilterRepository final : public GlobalFilterSet
{
public:
    GlobalFilterRepository(CompositingContext& context, MonoInputFilterFactory& factory, Scene& scene,
                           const ScreenFiller& filler);
    ~GlobalFilterRepository() override;
    GlobalFilterRepository(const GlobalFilterRepository&) = delete;
    GlobalFilterRepository& operator=(const GlobalFilterRepository&) = delete;

    // False (after an error line naming the filter) when no filter could be
    // made of the template.
    bool Add(const FilterTemplate& filterTemplate, FilterPtr input);
    bool Has(const IRenderPass& pass) const override;
    // The first registered filter of the template's name on that very
    // input, or null.
    FilterPtr Get(const FilterTemplate& filterTemplate, const IFilter* input) const;
    // One more, or one fewer, pipe reading the filter; a pass that is not one
    // of these filters, or a release below zero, is ignored.
    void Acquire(const IRenderPass& pass);
    void Release(const IRenderPass& pass);
    int Users(const IRenderPass& pass) const;
    void Clear();

    const std::vector<GlobalFilter>& Filters() const { return m_Filters; }
    RenderQueue& Queue() const { return m_Queue; }

private:
    GlobalFilter* Find(const IRenderPass& pass);
    static void SetRendering(const GlobalFilter& entry, bool rendering);

    CompositingContext& m_Context;
    MonoInputFilterFactory& m_Factory;
    std::vector<GlobalFilter> m_Filters;
    RenderQueue& m_Queue;
    // The queue's object: its view outlives the queue, so it tells whether
    // the scene already destroyed the queue with it (at scene end objects
    // go in any order).
    SceneObject& m_QueueObject;
};
} // namespace tavrin::compositing

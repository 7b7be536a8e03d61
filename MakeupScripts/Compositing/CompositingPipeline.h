#pragma once
// The compositing pipeline of one scene, put together: the single-input
// filter factory, the colour filter factory, the global filter repository
// with the two global filters on the video input, the render queue manager
// (its video queue holding the video filter), the pipes' filter factory and
// the pipeline manager between the video filter and the display. What the
// pipeline manager's component does at Awake; Start connects the display
// to the video, Update applies the frame's requests.
//
// A global filter that cannot be made is logged by the repository and the
// pipeline goes on without it.
//
// The context, scene, pass objects, video filter and display outlive it;
// it destroys the pipes before the factories and queues they use. Main
// thread only.
#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
#include "MakeupScripts/Compositing/PipelineManager.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"
#include "MakeupScripts/Compositing/ScenePipeFilterFactory.h"

#include <array>
#include <string_view>

namespace tavrin::compositing
{
class CompositingPipeline
{
public:
    CompositingPipeline(CompositingContext& context, Scene& scene, ScenePassObjects& objects, FilterPtr videoFilter,
                        DisplayConnection& display);
    ~CompositingPipeline();
    CompositingPipeline(const CompositingPipeline&) = delete;
    CompositingPipeline& operator=(const CompositingPipeline&) = delete;

    void Start() { m_Manager.Start(); }
    void Update() { m_Manager.Update(); }

    PipelineManager& Manager() { return m_Manager; }
    RenderQueueManager& Queues() { return m_Queues; }
    GlobalFilterRepository& GlobalFilters() { return m_GlobalFilters; }
    MonoInputFilterFactory& Filters() { return m_Filters; }

    // The global filters registered on the video input, in this order.
    static constexpr std::array<std::string_view, 2> kGlobalFilterNames = {names::kFirstGlobalFilter,
                                                                           names::kSecondGlobalFilter};

private:
    MonoInputFilterFactory m_Filters;
    ColorFilterFactory m_Colors;
    GlobalFilterRepository m_GlobalFilters;
    RenderQueueManager m_Queues;
    ScenePipeFilterFactory m_Factory;
    PipelineManager m_Manager;
};
} // namespace tavrin::compositing

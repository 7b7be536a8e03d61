#include "MakeupScripts/Compositing/CompositingPipeline.h"

namespace tavrin::compositing
{
namespace
{
    GlobalFilterRepository& WithGlobalFilters(GlobalFilterRepository& repository, const FilterPtr& videoFilter)
    {
        for (std::string_view name : CompositingPipeline::kGlobalFilterNames)
            repository.Add(FilterTemplate{std::string(name), {}}, videoFilter);
        return repository;
    }
} // namespace

CompositingPipeline::CompositingPipeline(CompositingContext& context, Scene& scene, ScenePassObjects& objects,
                                         FilterPtr videoFilter, DisplayConnection& display)
    : m_Filters(context, scene), m_Colors(context, scene), m_GlobalFilters(context, m_Filters, scene, objects.Filler()),
      m_Queues(scene, objects.Filler(), &WithGlobalFilters(m_GlobalFilters, videoFilter), videoFilter.get()),
      m_Factory(context, scene, m_Colors, m_Filters, m_GlobalFilters),
      m_Manager(scene, objects.Filler(), m_Queues, m_Factory, videoFilter, display)
{
}

// Members go in reverse order: the pipes (with the manager) before the
// factories and queues they were made with, the global filters last.
CompositingPipeline::~CompositingPipeline() = default;
} // namespace tavrin::compositing

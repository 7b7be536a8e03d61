#pragma once
// The pipes' filters made by the compositing's filter factories: colour and
// mask passes (ColorFilterFactory), blends (BlendFactory), single-input
// filters (MonoInputFilterFactory), the shared-target pair, the global
// filters (GlobalFilterRepository) and textures (Resources).
//
// A pass whose reference camera is missing is an error line (the colour
// factory's message) and gives null; the pipe then records the pass as
// absent or drops the segment, and goes on.
//
// Everything referred to outlives the factory. Main thread only.
#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
#include "MakeupScripts/Compositing/PipeParts.h"

namespace tavrin::compositing
{
class ScenePipeFilterFactory : public PipeFilterFactory
{
public:
    ScenePipeFilterFactory(CompositingContext& context, Scene& scene, ColorFilterFactory& colors,
                           MonoInputFilterFactory& filters, GlobalFilterRepository& globals)
        : m_Context(context), m_Scene(scene), m_Colors(colors), m_Filters(filters), m_Globals(globals)
    {
    }

    FilterPtr CreateColorPass(std::string_view tag, std::string_view blendType, const ColorPipeParameters& parameters,
                              FilterPtr input) override;
    FilterPtr CreateMaskPass(std::string_view name, GameObject* effect, Color color, std::shared_ptr<Texture> texture,
                             std::string_view featureType, FilterPtr input) override;
    BlendPtr CreateBlend(std::string_view name, std::string_view blendType, FilterPtr bottom, FilterPtr top,
                         FilterPtr mask) override;
    MonoInputFilterPtr CreateMonoInput(std::string_view namePrefix, const FilterTemplate& filterTemplate,
                                       FilterPtr input, const FilterMasks* masks, GameObject* parent) override
    {
        return m_Filters.Create(namePrefix, filterTemplate, std::move(input), masks, parent);
    }
    FilterPtr CreateSharedTarget(std::vector<FilterPtr> filters) override;
    FilterPtr GetGlobalFilter(const FilterTemplate& filterTemplate, const FilterPtr& input) override
    {
        FilterPtr filter = m_Globals.Get(filterTemplate, input.get());
        if (filter)
            m_Globals.Acquire(*filter);
        return filter;
    }
    void ReleaseGlobalFilter(const IRenderPass& pass) override { m_Globals.Release(pass); }
    bool IsGlobalFilter(const IRenderPass& pass) const override { return m_Globals.Has(pass); }
    std::shared_ptr<Texture> LoadTexture(std::string_view path) override
    {
        return m_Context.resources.LoadTexture(path);
    }
    std::shared_ptr<Texture> WhiteTexture() override { return m_Context.graphics.WhiteTexture(); }

private:
    CompositingContext& m_Context;
    Scene& m_Scene;
    ColorFilterFactory& m_Colors;
    MonoInputFilterFactory& m_Filters;
    GlobalFilterRepository& m_Globals;
};
} // namespace tavrin::compositing

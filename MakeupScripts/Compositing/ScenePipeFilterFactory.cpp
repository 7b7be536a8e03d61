/*
 * Hands each pass, blend and shared-target request on to the code that builds it, moving the input
 * filters along. Only the two colour-factory calls turn a std::runtime_error into a log line and a
 * null result; blend and shared-target creation let exceptions through to the caller.
 */
#include "MakeupScripts/Compositing/ScenePipeFilterFactory.h"

#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"

#include <stdexcept>

namespace tavrin::compositing
{
FilterPtr ScenePipeFilterFactory::CreateColorPass(std::string_view tag, std::string_view blendType,
                                                  const ColorPipeParameters& parameters, FilterPtr input)
{
    // Only std::runtime_error and its subclasses are caught, so a std::logic_error or
    // std::bad_alloc still reaches the caller. The input was moved in, so a caller that needs it
    // after a null result must keep its own pointer.
    try
    {
        return m_Colors.CreateForPass(tag, blendType, parameters, std::move(input));
    }
    catch (const std::runtime_error& error)
    {
        m_Context.log.LogError(error.what());
        return nullptr;
    }
}

FilterPtr ScenePipeFilterFactory::CreateMaskPass(std::string_view name, GameObject* effect, Color color,
                                                 std::shared_ptr<Texture> texture, std::string_view featureType,
                                                 FilterPtr input)
{
    try
    {
        return m_Colors.CreateForMask(name, effect, color, std::move(texture), featureType, std::move(input));
    }
    catch (const std::runtime_error& error)
    {
        m_Context.log.LogError(error.what());
        return nullptr;
    }
}

BlendPtr ScenePipeFilterFactory::CreateBlend(std::string_view name, std::string_view blendType, FilterPtr bottom,
                                             FilterPtr top, FilterPtr mask)
{
    return BlendFactory::Create(m_Context, name, blendType, std::move(bottom), std::move(top), std::move(mask));
}

FilterPtr ScenePipeFilterFactory::CreateSharedTarget(std::vector<FilterPtr> filters)
{
    // An empty list gives null, so no SharedTargetFilter is built without members.
    if (filters.empty())
        return nullptr;
    return std::make_shared<SharedTargetFilter>(m_Context, m_Scene, std::move(filters));
}
} // namespace tavrin::compositing

#pragma once
// Makes one single-input filter from a filter template. The template's name
// selects, in this order: a material of that name below the filter-material
// folder (a GPU filter that renders its input through it, or the filter
// registered for that name, such as the lip-gloss filter), else a processor
// registered under that name (a CPU filter with a disabled camera), else
// nothing. The blur template's material makes a box blur of two one-axis
// passes (SeparableBlur.h), the second camera object named the first's name
// followed by " along y".
//
// Processors come only from the factory's registry: a template names a
// filter, never an arbitrary class, so template text cannot make the
// library instantiate anything that was not registered as a processor.
//
// One factory per compositing context; registration at start-up. Main
// thread only.
#include "MakeupScripts/Compositing/Filter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::compositing
{
class Scene;

class MonoInputFilterFactory
{
public:
    using ProcessorMaker = std::function<std::unique_ptr<IFilterProcessor>()>;
    // Makes the GPU filter of a registered name over the prepared camera
    // object and plane (its material set).
    using GPUFilterMaker = std::function<MonoInputFilterPtr(
        CompositingContext& context, GameObject* cameraObject, GameObject* plane, FilterPtr input,
        const FilterMasks* masks, std::span<const FilterParameterTemplate> parameters)>;

    // The scene gives the second textures of filters made of two passes.
    MonoInputFilterFactory(CompositingContext& context, Scene& scene);

    // A later registration of the same name replaces the earlier one.
    void RegisterProcessor(std::string name, ProcessorMaker maker);
    void RegisterGPUFilter(std::string name, GPUFilterMaker maker);
    bool HasProcessor(std::string_view name) const { return m_Processors.find(name) != m_Processors.end(); }

    // Null when neither a material (with a reference camera) nor a
    // registered processor has the template's name. `masks` and `parent`
    // may be null. The camera object is named prefix + template name.
    MonoInputFilterPtr Create(std::string_view namePrefix, const FilterTemplate& filterTemplate, FilterPtr input,
                              const FilterMasks* masks, GameObject* parent);

private:
    // The blur template: its x pass on the prepared camera and plane, a y
    // pass of its own, as one filter. Null (nothing left behind) when the
    // second pass cannot be made.
    MonoInputFilterPtr CreateSeparableBlur(std::string_view name, std::string_view materialName,
                                           const FilterTemplate& filterTemplate, GameObject* camera, GameObject* plane,
                                           FilterPtr input, const FilterMasks* masks, GameObject* parent);

    CompositingContext& m_Context;
    Scene& m_Scene;
    std::map<std::string, ProcessorMaker, std::less<>> m_Processors;
    std::map<std::string, GPUFilterMaker, std::less<>> m_GPUFilters;
};
} // namespace tavrin::compositing

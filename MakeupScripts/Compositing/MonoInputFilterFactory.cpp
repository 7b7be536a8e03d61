/*
 * Turns a filter template into a working filter by trying routes in order: a material with a
 * camera gives a GPU filter, otherwise a registered processor gives a CPU filter, otherwise the
 * result is null. On the GPU route, Create prepares the camera, the plane and its material, then
 * hands them to a registered maker, to the two-pass blur or to the plain single-input filter. The
 * material has to be on the plane before any of these is built, because a GPU filter wires itself
 * completely in its constructor.
 */
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"

#include "MakeupScripts/Compositing/CPUFilter.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"

namespace tavrin::compositing
{
MonoInputFilterFactory::MonoInputFilterFactory(CompositingContext& context, Scene& scene)
    : m_Context(context), m_Scene(scene)
{
}

void MonoInputFilterFactory::RegisterProcessor(std::string name, ProcessorMaker maker)
{
    m_Processors.insert_or_assign(std::move(name), std::move(maker));
}

void MonoInputFilterFactory::RegisterGPUFilter(std::string name, GPUFilterMaker maker)
{
    m_GPUFilters.insert_or_assign(std::move(name), std::move(maker));
}

MonoInputFilterPtr MonoInputFilterFactory::Create(std::string_view namePrefix, const FilterTemplate& filterTemplate,
                                                  FilterPtr input, const FilterMasks* masks, GameObject* parent)
{
    std::string name(namePrefix);
    name += filterTemplate.name;
    // The material name leaves out namePrefix, so a template loads the same material whichever
    // prefix its camera object gets.
    std::string materialName(names::kFilterMaterialPrefix);
    materialName += filterTemplate.name;
    // Stands in for a null masks argument and dies when Create returns, so makers and filters may
    // read the masks only while they construct. An empty dictionary still counts as present: a GPU
    // filter with a mask-type parameter throws std::out_of_range on it.
    const FilterMasks noMasks;
    if (masks == nullptr)
        masks = &noMasks;

    // A loaded material is not enough: if no camera can be made for the template's name, control
    // drops to the processors below. Once a camera exists, this branch returns and no processor is
    // consulted.
    if (std::shared_ptr<Material> material = m_Context.resources.LoadMaterial(materialName))
    {
        if (GameObject* camera = m_Context.objects.GetFilterCamera(name, filterTemplate.name, names::kFilterLayer))
        {
            camera->SetParent(parent);
            GameObject* plane = m_Context.objects.InitializePlaneObject(camera, m_Context.objects.GetRenderTag(camera),
                                                                        names::kFilterLayer);
            if (plane != nullptr)
                if (MeshRenderer* renderer = plane->GetRenderer())
                    renderer->SetMaterial(std::move(material));
            // The registry is asked first, so a maker registered under the blur's name would
            // replace the two-pass blur.
            if (auto special = m_GPUFilters.find(filterTemplate.name); special != m_GPUFilters.end())
                return special->second(m_Context, camera, plane, std::move(input), masks, filterTemplate.parameters);
            if (filterTemplate.name == names::kBlurFilter)
                return CreateSeparableBlur(name, materialName, filterTemplate, camera, plane, std::move(input), masks,
                                           parent);
            return std::make_shared<SingleInputGPUFilter>(m_Context, camera, plane, std::move(input), masks,
                                                          filterTemplate.parameters);
        }
    }

    auto maker = m_Processors.find(filterTemplate.name);
    if (maker == m_Processors.end())
        return nullptr;
    // The maker runs for each Create, before any camera is made, so a maker that returns null
    // leaves no camera object in the scene.
    std::unique_ptr<IFilterProcessor> processor = maker->second();
    if (!processor)
        return nullptr;
    GameObject* camera = m_Context.objects.GetFakeFilterCamera(name, names::kFilterLayer);
    if (camera == nullptr)
        return nullptr;
    return std::make_shared<SingleInputCPUFilter>(m_Context, camera, std::move(processor), std::move(input), masks,
                                                  filterTemplate.parameters);
}
MonoInputFilterPtr MonoInputFilterFactory::CreateSeparableBlur(std::string_view name, std::string_view materialName,
                                                               const FilterTemplate& filterTemplate, GameObject* camera,
                                                               GameObject* plane, FilterPtr input,
                                                               const FilterMasks* masks, GameObject* parent)
{
    // Built first because it is the second pass's input: the picture goes from input through
    // alongX to alongY.
    auto alongX = std::make_shared<SingleInputGPUFilter>(m_Context, camera, plane, std::move(input), masks,
                                                         filterTemplate.parameters);
    std::string second(name);
    second += names::kBlurAlongYSuffix;
    GameObject* secondCamera = m_Context.objects.GetFilterCamera(second, filterTemplate.name, names::kFilterLayer);
    // Loaded again because Create moved its own reference into the first plane's renderer.
    std::shared_ptr<Material> material = m_Context.resources.LoadMaterial(materialName);
    if (secondCamera == nullptr || material == nullptr)
    {
        // The first camera came from the same reference and the material
        // loaded a moment ago: only a scene changing under the factory gets
        // here. Half a blur would be a wrong picture; none is made.
        alongX->Delete();
        return nullptr;
    }
    secondCamera->SetParent(parent);
    GameObject* secondPlane = m_Context.objects.InitializePlaneObject(
        secondCamera, m_Context.objects.GetRenderTag(secondCamera), names::kFilterLayer);
    if (secondPlane != nullptr)
        if (MeshRenderer* renderer = secondPlane->GetRenderer())
            renderer->SetMaterial(std::move(material));
    // Both passes get the same masks and template parameters. alongX is copied here, not moved,
    // because the wrapper below still needs it.
    auto alongY = std::make_shared<SingleInputGPUFilter>(m_Context, secondCamera, secondPlane, alongX, masks,
                                                         filterTemplate.parameters);
    // The caller gets one filter that holds both passes, so it can connect and delete the blur
    // like any single-input filter.
    auto blur = std::make_shared<SeparableBlurFilter>(m_Context, m_Scene, std::move(alongX), std::move(alongY));
    // The template's radius is fixed from here on: its variant draws it.
    UseFixedRadius(*blur, m_Context.resources);
    return blur;
}
} // namespace tavrin::compositing

/*
 * Decides whether passes may be left out, and turns off needless clears on built ones. The
 * environment switch is read anew at each call; SkipPlaneClears tests it once, then walks
 * composites down to their leaf passes.
 */
#include "MakeupScripts/Compositing/PassElision.h"

#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"

#include <cstdlib>

namespace tavrin::compositing
{
bool PassElisionEnabled()
{
    const char* value = std::getenv("TAVRIN_COMPOSITING_EVERY_PASS");
    // Unset, empty and exactly "0" keep elision on; "1", "00" or "false" turn it off.
    return value == nullptr || *value == '\0' || std::string_view(value) == "0";
}

namespace
{
    void SkipPlaneClearsOf(const FilterPtr& pass)
    {
        if (auto composite = std::dynamic_pointer_cast<PolicyFilterBase>(pass))
        {
            for (const FilterPtr& member : composite->Members())
                SkipPlaneClearsOf(member);
            return;
        }
        // A null member ends here too, since both casts of null fail, so the pass is non-null
        // below.
        if (!std::dynamic_pointer_cast<Blend>(pass) && !std::dynamic_pointer_cast<SingleInputGPUFilter>(pass))
            return;
        // Through the graph's own view of the object: the filters' passes
        // need not be scene objects.
        GameObject* object = pass->GetGameObject();
        if (Camera* camera = object != nullptr ? object->GetCamera() : nullptr)
            camera->SetClearFlags(kClearNothing);
    }
} // namespace

void SkipPlaneClears(const FilterPtr& pass)
{
    if (pass && PassElisionEnabled())
        SkipPlaneClearsOf(pass);
}

bool TemplateReadsMask(const PipeTemplate& pipeTemplate, std::string_view mask)
{
    auto reads = [&](const std::vector<FilterTemplate>& filters) {
        // A parameter of another type whose value equals the mask's name does not count.
        for (const FilterTemplate& filter : filters)
            for (const FilterParameterTemplate& parameter : filter.parameters)
                if (parameter.type == names::kMaskParameterType && parameter.value == mask)
                    return true;
        return false;
    };
    // Blends are not examined, so false does not mean that no blend reads the mask.
    for (const PipeSegmentTemplate& segment : pipeTemplate.filters)
        if (reads(segment.preprocess) || reads(segment.postprocess))
            return true;
    return false;
}
} // namespace tavrin::compositing

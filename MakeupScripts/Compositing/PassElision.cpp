#include "MakeupScripts/Compositing/PassElision.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <cstdlib>

namespace tavrin::compositing
{
bool PassElisionEnabled()
{
    const char* value = std::getenv("TAVRIN_COMPOSITING_EVERY_PASS");
    return value == nullptr || *value == '\0' || std::string_view(value) == "0";
}

bool TemplateReadsMask(const PipeTemplate& pipeTemplate, std::string_view mask)
{
    auto reads = [&](const std::vector<FilterTemplate>& filters) {
        for (const FilterTemplate& filter : filters)
            for (const FilterParameterTemplate& parameter : filter.parameters)
                if (parameter.type == names::kMaskParameterType && parameter.value == mask)
                    return true;
        return false;
    };
    for (const PipeSegmentTemplate& segment : pipeTemplate.filters)
        if (reads(segment.preprocess) || reads(segment.postprocess))
            return true;
    return false;
}
} // namespace tavrin::compositing

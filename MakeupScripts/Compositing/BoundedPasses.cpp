/*
 * Works out how far a pipe's box must grow for its filters, and which box its combine draws.
 * PassReach adds up one reach per filter of the template, while DrawnBoxParameter intersects its
 * two boxes afresh whenever it is applied. BoundedPassesEnabled reads the environment at each call
 * and keeps no result.
 */
#include "MakeupScripts/Compositing/BoundedPasses.h"

#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/CompositingScene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tavrin::compositing
{
namespace
{
    constexpr int32_t kOtherFilterReach = 8;
    constexpr float kLargestBlurRadius = 8.0f;

    int32_t FilterReach(const FilterTemplate& filter)
    {
        // A copy and the lip gloss read only the texel under the fragment.
        if (filter.name == names::kCopyFilter || filter.name == names::kLipGlossFilter)
            return 0;
        if (filter.name != names::kBlurFilter)
            return kOtherFilterReach;
        for (const FilterParameterTemplate& parameter : filter.parameters)
        {
            if (parameter.name != names::kBlurRadiusParameter)
                continue;
            float radius = 0.0f;
            const char* first = parameter.value.data();
            // Parsing stops at the first character that does not fit, so "3px" gives 3, while a
            // leading space or plus sign is an error.
            const auto [end, error] = std::from_chars(first, first + parameter.value.size(), radius);
            if (error != std::errc() || !std::isfinite(radius))
                return int32_t(kLargestBlurRadius); // unreadable: the shader's widest reach
            // Clamped, then rounded up to whole texels: 2.5 gives 3, -1 gives 0 and 12 gives 8.
            return int32_t(std::ceil(std::clamp(radius, 0.0f, kLargestBlurRadius)));
        }
        return int32_t(kLargestBlurRadius);
    }
} // namespace

bool BoundedPassesEnabled()
{
    const char* value = std::getenv("TAVRIN_COMPOSITING_FULL_TARGET");
    return value == nullptr || *value == '\0' || std::string_view(value) == "0";
}

int32_t PassReach(const PipeTemplate& pipeTemplate)
{
    // Reaches add up over all segments: a blur of radius 2.5, a copy and a filter of another kind
    // give 2 + 3 + 0 + 8 = 13.
    int32_t reach = kBoxRoundingReach;
    for (const PipeSegmentTemplate& segment : pipeTemplate.filters)
    {
        for (const FilterTemplate& filter : segment.preprocess)
            reach += FilterReach(filter);
        for (const FilterTemplate& filter : segment.postprocess)
            reach += FilterReach(filter);
    }
    return reach;
}

Vector4 DrawnBoxParameter::Current() const
{
    Vector4 box = m_Box ? m_Box->Get() : Vector4{0.0f, 0.0f, 1.0f, 1.0f};
    if (m_Source == nullptr)
        return box;
    const Vector4 drawn = m_Source->GetLastDrawnBox();
    // Larger lower-left, smaller upper-right: (0.4, 0, 1, 0.5) cut to (0.25, 0.3, 0.6, 0.7) gives
    // (0.4, 0.3, 0.6, 0.5). Boxes that do not meet give a lower corner beyond the upper one,
    // passed on as it is.
    box.x = std::max(box.x, drawn.x);
    box.y = std::max(box.y, drawn.y);
    box.z = std::min(box.z, drawn.z);
    box.w = std::min(box.w, drawn.w);
    return box;
}

void DrawnBoxParameter::Apply(std::string_view name, Material& material) const
{
    material.SetVector(name, Current());
}
} // namespace tavrin::compositing

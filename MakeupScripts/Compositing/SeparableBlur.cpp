#include "MakeupScripts/Compositing/SeparableBlur.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

namespace tavrin::compositing
{
namespace
{
std::vector<FilterPtr> Axes(const std::shared_ptr<SingleInputGPUFilter>& alongX,
                            const std::shared_ptr<SingleInputGPUFilter>& alongY)
{
    if (alongX)
        SetBlurAxis(*alongX, false);
    if (alongY)
        SetBlurAxis(*alongY, true);
    return {alongX, alongY};
}
} // namespace

SeparableBlurFilter::SeparableBlurFilter(CompositingContext& context, Scene& scene,
                                         std::shared_ptr<SingleInputGPUFilter> alongX,
                                         std::shared_ptr<SingleInputGPUFilter> alongY)
    : TargetSwitchingFilter(context, scene, Axes(alongX, alongY)), m_AlongX(std::move(alongX)),
      m_AlongY(std::move(alongY))
{
}

void SeparableBlurFilter::Connect(FilterPtr input)
{
    m_AlongX->Connect(std::move(input));
}

void SetBlurAxis(Filter& pass, bool alongY)
{
    pass.SetParamater(names::kBlurAxisProperty, std::make_shared<FloatParameter>(alongY ? 1.0f : 0.0f));
}
} // namespace tavrin::compositing

/*
 * Runs a blur as two chained passes, one per axis, and moves both onto a constant-radius material
 * when their radius parameter allows it. The constructor gives each pass its axis, and after that
 * a new input only has to reach the x pass. UseFixedRadius turns the parameter into a whole
 * radius, the radius into a material name and the name into a material, and touches the passes
 * only after every check has held.
 */
#include "MakeupScripts/Compositing/SeparableBlur.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include "MakeupScripts/Compositing/RenderPassInputManager.h"
#include "MakeupScripts/Compositing/Resources.h"

#include <algorithm>
#include <cmath>

namespace tavrin::compositing
{
namespace
{
// Called from the base initialiser, which runs before the members are moved from the same
// pointers, so both still hold their passes here.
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

int32_t FixedBlurRadius(float radius)
{
    // Clamp lets NaN through, and converting NaN to an integer is undefined. Finite examples: 2.4
    // gives 2, 2.5 gives 3, 12 gives 8 and -3 gives 0.
    if (!std::isfinite(radius))
        return -1;
    // int(clamp(radius, 0.0, 8.0) + 0.5) in the shader's single precision.
    return int32_t(std::clamp(radius, 0.0f, 8.0f) + 0.5f);
}

int32_t FixedBlurRadius(Filter& pass)
{
    RenderPassInputManager* inputs = pass.FindInputManager();
    const NamedParameter* radius = inputs != nullptr ? inputs->Find(names::kBlurRadiusParameter) : nullptr;
    const IParameter* value = radius != nullptr ? radius->GetParameter().get() : nullptr;
    // A link missing above leaves value null; both casts then yield null and the result is -1.
    if (const auto* asFloat = dynamic_cast<const FloatParameter*>(value))
        return FixedBlurRadius(asFloat->Get());
    if (const auto* asInt = dynamic_cast<const IntParameter*>(value))
        return FixedBlurRadius(float(asInt->Get()));
    return -1;
}

std::string FixedRadiusMaterial(std::string_view prefix, int32_t radius)
{
    if (radius < 1 || radius > 8)
        return std::string();
    std::string name(prefix);
    // One character is enough because the check above keeps the radius to a single digit.
    name += char('0' + radius);
    return name;
}

bool UseFixedRadius(SeparableBlurFilter& blur, Resources& resources)
{
    if (!blur.AlongX() || !blur.AlongY())
        return false;
    // Both passes carry the template's parameters.
    const std::string name = FixedRadiusMaterial(names::kFixedBlurMaterialPrefix, FixedBlurRadius(*blur.AlongX()));
    // One material serves both passes, so radii of 3 and 4 keep the general shader.
    if (name.empty() || FixedBlurRadius(*blur.AlongY()) != FixedBlurRadius(*blur.AlongX()))
        return false;
    MeshRenderer* alongX = blur.AlongX()->GetRenderer();
    MeshRenderer* alongY = blur.AlongY()->GetRenderer();
    RenderPassInputManager* inputsX = blur.AlongX()->FindInputManager();
    RenderPassInputManager* inputsY = blur.AlongY()->FindInputManager();
    if (alongX == nullptr || alongY == nullptr || inputsX == nullptr || inputsY == nullptr)
        return false;
    // Looked up before either pass is changed, so a missing material cannot leave the two passes
    // on different shaders.
    std::shared_ptr<Material> material = resources.FindMaterial(name);
    if (!material)
        return false;
    inputsX->SetMaterial(*alongX, material);
    inputsY->SetMaterial(*alongY, std::move(material));
    return true;
}

void SetBlurAxis(Filter& pass, bool alongY)
{
    pass.SetParamater(names::kBlurAxisProperty, std::make_shared<FloatParameter>(alongY ? 1.0f : 0.0f));
}
} // namespace tavrin::compositing

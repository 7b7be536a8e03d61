#pragma once
// A box blur as two passes, one along each axis. A box over (2 r + 1)^2
// texels with clamped edges is the mean along x followed by the mean along
// y (clamping is per axis), so two passes of 2 r + 1 reads give the picture
// one pass of (2 r + 1)^2 reads gives, but for one rounding of the picture
// in between (at most one level).
//
// SeparableBlurFilter is a TargetSwitchingFilter of its two passes (the x
// pass renders into the filter's target, the y pass into the filter's own
// second texture, which is the output, as a single blur pass's output is
// its own target) and a single-input filter:
// Connect switches the x pass's input. The passes share the blur material
// and the template's parameters; the y pass also carries the axis
// parameter, written onto its material at every render.
//
// A reader that does the y axis itself (the normal blend's top blur) may
// read AlongX in place of the filter and switch AlongY's camera off.
//
// Fixed radii: the blur shader loops over a uniform radius, which the
// software rasteriser pays for on every fragment; its variants with the
// radius a constant (1 to 8) draw the same taps in the same order, about
// twice as fast. A blur whose template gives its radius is drawn with the
// variant of the radius the shader would round it to (FixedBlurRadius), and
// a combine that folds such a blur's y axis with the matching variant of
// the normal blend; a radius that rounds to 0, a radius parameter the
// filter does not have (the material's default then serves) or a missing
// variant material keep the general shader.
//
// Ownership and lifetime as for any policy filter: it shares its passes and
// Delete deletes both. Main thread only.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::compositing
{
class Resources;

class SeparableBlurFilter final : public TargetSwitchingFilter, public IMonoInputFilter
{
public:
    // alongX renders the input; alongY renders alongX. Both have the blur
    // material; the axes are set here.
    SeparableBlurFilter(CompositingContext& context, Scene& scene, std::shared_ptr<SingleInputGPUFilter> alongX,
                        std::shared_ptr<SingleInputGPUFilter> alongY);
    void Connect(FilterPtr input) override;
    const std::shared_ptr<SingleInputGPUFilter>& AlongX() const { return m_AlongX; }
    const std::shared_ptr<SingleInputGPUFilter>& AlongY() const { return m_AlongY; }

private:
    std::shared_ptr<SingleInputGPUFilter> m_AlongX;
    std::shared_ptr<SingleInputGPUFilter> m_AlongY;
};

// The widest radius the blur shader draws.
inline constexpr int32_t kWidestBlurRadius = 8;
// The radius the blur shader draws for the parameter value: clamped to 0
// to 8 and rounded as the shader does; -1 for a value that is not finite.
int32_t FixedBlurRadius(float radius);
// The radius the pass's own "radius" parameter (a float or an int, as its
// template gave it) makes the shader draw, or -1 when the pass has none.
int32_t FixedBlurRadius(Filter& pass);
// The material name of the variant with that radius (prefix + radius), or
// empty for a radius without one (below 1, above 8).
std::string FixedRadiusMaterial(std::string_view prefix, int32_t radius);
// Draws both passes of the blur with the fixed-radius variant of its
// radius, when it has one (see above); false, and nothing changed,
// otherwise.
bool UseFixedRadius(SeparableBlurFilter& blur, Resources& resources);

// Gives a blur pass its axis (0: along x, 1: along y) as a parameter of the
// pass, so it reaches the material at every render whatever the material's
// default.
void SetBlurAxis(Filter& pass, bool alongY);
} // namespace tavrin::compositing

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
// Ownership and lifetime as for any policy filter: it shares its passes and
// Delete deletes both. Main thread only.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"

#include <memory>

namespace tavrin::compositing
{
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

// Gives a blur pass its axis (0: along x, 1: along y) as a parameter of the
// pass, so it reaches the material at every render whatever the material's
// default.
void SetBlurAxis(Filter& pass, bool alongY);
} // namespace tavrin::compositing

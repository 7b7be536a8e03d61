#pragma once
// The blend of a pipe segment: a filter camera with a screen plane whose
// blend material mixes a bottom image (the main texture) towards a top
// image through a mask, inside a bounding box. A new blend samples the
// current targets of its three inputs at once (render-pass parameters) and
// uses the whole picture as its box; an input's later GPU announcement
// replaces its parameter, so the newest output of each input wins.
//
// Only bottom and top are inputs at construction (listening); the mask
// joins at Connect, which pipes call when they chain the blend. A new blend
// still renders after all three (its depth is one more than the deepest).
//
// Errors: BlendFactory::Create gives null when the blend material or the
// blend camera does not exist (the loader logs the material). An event from
// a sender that is not a filter throws std::bad_cast.
//
// Drawing over the bottom (SetDrawsOverBottom): just before each render of
// the blend's camera, the bottom's current target becomes the camera's
// bounded base, so a bounded render starts from a copy of the bottom and
// shades only its box. A target switch of the bottom is thus followed at
// the next render.
//
// Ownership: Delete destroys the blend's camera object. Main thread only.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/IBlend.h"

#include <memory>
#include <string_view>

namespace tavrin::compositing
{
class SceneCamera;

class Blend final : public GPUFilter, public IBlend
{
public:
    Blend(CompositingContext& context, GameObject* cameraObject, GameObject* planeObject, FilterPtr bottom,
          FilterPtr top, FilterPtr mask);

    void Connect(FilterPtr bottom, FilterPtr top, FilterPtr mask) override;
    // The given parameter replaces the default box; later changes of its
    // value reach the shader at the next render. (x, y lower-left, x, y
    // upper-right.)
    void SetBoundingBox(std::shared_ptr<Vector4Parameter> box) override;
    void SetDrawsOverBottom(bool on) override;
    // A normal blend whose top is a blur's x pass (its _TopBlur set) draws
    // with the variant of the normal blend that does that radius's y axis
    // (SeparableBlur.h: fixed radii): the same picture, fewer instructions a
    // fragment. False, and the material kept, for a radius without a
    // variant (below 1, above 8) or when the variant material is missing.
    bool UseFixedTopBlur(int32_t radius);
    // A normal blend whose top is never blurred (a combine that folds no
    // blur) draws with the variant without the top-blur switch: the same
    // picture, fewer instructions a fragment. False, and the material
    // kept, when the variant material is missing.
    bool UsePlainTop();
    // A segment blend of that type whose only reader is a blur of that
    // fixed radius draws the blur's x pass of its own picture instead, with
    // its blend type's variant that does it (the blend at each of the
    // 2 r + 1 texels rounded as its target would store it, then their
    // mean): the blur's x pass need not render. False, and the material
    // kept, for a radius or a blend type without a variant. The multiply
    // blend has one for radii 1 and 2: measured on the software rasteriser,
    // a wider radius, or the soft light's costlier blend over the face's
    // box, shades more than the render it saves.
    bool UseBlurAlongX(std::string_view blendType, int32_t radius);
    // A segment blend of that type whose mask is the x pass of a shape
    // mask's blur of that fixed radius does the blur's y axis of the mask's
    // alpha itself, rounded as the y pass's target would store it, with its
    // blend type's variant that does it: exactly the picture over the y
    // pass, which need not render. False, and the material kept, for a
    // radius or a blend type without a variant: the multiply blend has one
    // for the mask blurs' radii (2 and 5).
    bool UseMaskBlurAlongY(std::string_view blendType, int32_t radius);
    // Such a blend whose mask is what that blur's x pass reads does both
    // axes itself, each rounded as the blur's targets would store it:
    // exactly the picture over the y pass, and neither blur pass need
    // render. False, and the material kept, for a radius or a blend type
    // without a variant: the multiply blend has one for radius 2, whose 25
    // reads a fragment measured cheaper than the x pass's render (radius 5
    // would read 121).
    bool UseMaskBlurBothAxes(std::string_view blendType, int32_t radius);
    // A combine whose pipe has one segment blend of that type, read by the
    // combine alone, draws that blend itself with the type's variant: its
    // top is then the segment's top, and ConnectSegment gives the
    // segment's bottom, mask and box. The segment's picture is rounded to
    // 8 bits as its target would store it, so the result is the two
    // passes' byte for byte and the segment's camera need not render.
    // False, and the material kept, for a blend type without the variant:
    // the multiply blend has one.
    bool UseSegmentBlend(std::string_view blendType);
    // A combine whose top is the lip gloss over a picture, read by the
    // combine alone, draws the gloss itself with the gloss's combine
    // variant (the gloss's picture rounded to 8 bits as its target would
    // store it: the two passes' result byte for byte); the caller then
    // connects the gloss's input as the top. The gloss's float properties
    // are read from `gloss`'s own parameters at every render, so a value it
    // is given later (the lip levels it measures every frame, a parameter
    // replaced) reaches the combine; one the gloss does not hold keeps the
    // variant's default, which is the gloss material's. `gloss` is held
    // weakly. False, and the material kept, when the variant is missing.
    bool UseGlossOnTop(const FilterPtr& gloss);
    // The folded segment's bottom and mask, bound and followed like the
    // three inputs above (the newest output of each wins), and its box
    // parameter (null: the one bound stays).
    void ConnectSegment(FilterPtr bottom, FilterPtr mask, ParameterPtr box);
    const FilterPtr& SegmentBottom() const { return m_SegmentBottom; }
    const FilterPtr& SegmentMask() const { return m_SegmentMask; }
    ~Blend() override;
    void Delete() override;
    void OnGPUInputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args) override;

    const FilterPtr& Top() const override { return m_Top; }
    const FilterPtr& Bottom() const override { return m_Bottom; }
    const FilterPtr& Mask() const override { return m_Mask; }

private:
    // Draws with the named material instead, when it exists.
    bool UseVariant(std::string_view material);
    // The variant of a blend type and a fixed radius: prefix + type + radius.
    bool UseTypeVariant(std::string_view prefix, std::string_view blendType, int32_t radius);
    // Detaches every current input and attaches these (the folded segment's
    // only when present), then binds them.
    void Rewire(FilterPtr bottom, FilterPtr top, FilterPtr mask, FilterPtr segmentBottom, FilterPtr segmentMask);
    void BindInputs();
    void RenderAfterMask();
    void OnPreRender(Camera* camera);
    SceneCamera* OwnCamera() const;

    FilterPtr m_Bottom;
    FilterPtr m_Top;
    FilterPtr m_Mask;
    FilterPtr m_SegmentBottom;
    FilterPtr m_SegmentMask;
    bool m_DrawsOverBottom = false;
};

class BlendFactory
{
public:
    // Null when there is no blend material (blend prefix + type) or no
    // blend camera for the type.
    static std::shared_ptr<Blend> Create(CompositingContext& context, std::string_view name,
                                         std::string_view blendType, FilterPtr bottom, FilterPtr top,
                                         FilterPtr mask);
};
} // namespace tavrin::compositing

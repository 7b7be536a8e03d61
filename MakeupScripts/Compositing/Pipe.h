#pragma once
// Pipe: the compositing chain of one effect element, one makeup layer. It
// draws the element's mesh in the element's colour or texture (the colour
// pass), runs the result through its segments (an optional filter chain on
// the input, a blend of the input with the running layer through the shape
// mask, an optional filter chain on the blend), and lays the result over
// its input inside the element's area mask (the combine blend, the pipe's
// output). A copy pipe (a finish) colours another pipe's output instead.
//
// Built once on the video filter, then connected, re-connected, refreshed
// and destroyed by the pipeline manager:
// - Connect re-targets the combine blend and the chained segments at the
//   new input (a chained segment's first pass keeps its chain depth, every
//   camera of a filter of several passes too: the shift alone moves them),
//   shifts every camera of the pipe by the change of the input's
//   depth since the build (n = input depth - start offset + 1, applied
//   relative to the shift already applied), places the combine camera one
//   above everything it reads, and files the passes in the render queues
//   again, in chain order.
// - The passes that read nothing of the chain (the element's own mesh
//   passes: the colour pass, the masks, a shape mask's blur over its mesh
//   pass) render early, order kept among them, right after the pass two
//   back along the chain: the previous pipe's input (a pipe over the video
//   filter keeps them in the chain). The rasteriser then draws them while the
//   main thread sets up the passes before, instead of the main thread
//   waiting for each one the chain reads next. Their targets allow it: a
//   pipe files one pass in each of those queues, so a switching queue
//   gives it the texture of the pipe two back, whose readers are done by
//   then. Not with a queue whose passes share one texture, nor with mesh
//   passes too far apart to keep their order in one depth step: they
//   then render in the chain. The chain depths stay the pipe's own: every
//   depth update starts from them.
// - SetColor, SetArea and SetBoundingBox change the built passes in place.
// - Destroy deletes the pipe's passes (never a shared global filter).
//
// Rules kept beyond the plain build:
// - Every pipe has a tag of its own (prefix + effect object's instance ID,
//   unsigned, + suffix), also when its feature type has no ordering depth
//   (the depth then stays 0): two such pipes never share render tags.
// - A mask the pipe could not make (its texture missing) is logged and
//   makes the pipe not ready; nothing later reads the absent pass. So does
//   an element texture that cannot be loaded (the line names it); SetColor
//   with such a texture changes nothing. So does
//   a missing combine blend: the pipe would have no output to chain.
// - A segment whose blend cannot be made is dropped with the pre-process
//   passes made for it.
// - A template mask whose name is already recorded (a built-in one) is
//   logged and not made; its queue stays, empty.
// - A chained segment never re-targets a shared global filter.
// - Every pass clears and draws only the element's box grown by its
//   filters' reach, the combine over a copy of its input (of the part the
//   chain reads, BoundCombineBase), and the combine mixes only inside it
//   (BoundedPasses.h); global filters are left whole.
//   The combine and the area mask draw only the mesh's own box (grown by
//   the rounding alone): the combine mixes nowhere else, and reads nothing
//   of the other passes beyond their box. A filter that names the area
//   mask keeps the area mask at the filters' reach.
//   A blurred shape mask draws further: its blur's x pass the box grown by
//   the mask blur's radius, its mesh pass by twice that, so the blur reads
//   only texels drawn this frame.
// - A pass whose picture nobody reads, or that another pass already draws,
//   is built and filed but its camera is off (PassElision.h): the blank
//   mask unless a filter names it, and the shape mask while the colour
//   pass's alpha is the same picture (SetColor switches back and forth).
//   For a blurred shape mask that is its mesh pass: the blur's x pass then
//   reads the colour pass, which draws the mesh pass's box (twice the
//   blur's radius beyond the filters' reach; the mesh lies inside the
//   smaller box, so no texel that its own readers read changes). Only
//   when both mesh passes clear and order alike and no filter names the
//   shape mask (the blends read only its alpha).
// - A finish whose colour pass is a plain copy of its lipstick's output and
//   whose first segment starts with a plain copy of the pipe's input reads
//   that one copy twice while its input is that output (the finish sits
//   right after its lipstick in the chain), and its colour camera is off.
//   That copy changes no texel of its input either (a plain copy of a
//   compositing target of the same size): the blend then reads the input
//   itself, twice, and the copy's camera is off too. Re-chaining decides
//   again.
// - Passes that draw a screen plane over their whole box (blends, plane
//   filters, the combine, a blurred mask's blur passes) do not clear
//   first: the plane overwrites every pixel the clear would
//   (SkipPlaneClears). Mesh passes (colour, masks) still clear. Off, like
//   the rest of pass elision, when every declared pass renders.
// - When the pipe's last pass is its own two-pass blur and the combine is
//   its only reader, the combine reads the blur's x pass and does the y
//   axis itself (the normal blend's top blur), and the y pass's camera is
//   off: one render less, the same picture within 1. Decided at the build
//   (every declared pass renders when pass elision is off); re-connecting
//   keeps it.
//   When that blur is the last segment's only post-process, reads that
//   segment's blend and nothing else does, and the blend type has the
//   variant for the blur's radius, the blend draws the blur's x axis of its
//   own picture (Blend::UseBlurAlongX), the combine reads the blend, and
//   the x pass's camera is off as well: the blend, the blur and the
//   combine in two renders, the same picture within 1.
// - When a blurred shape mask's blur has a fixed radius, one segment blend
//   alone reads the mask, no filter names it, and the blend type has the
//   variant for the radius, the blend reads the blur's x pass and does
//   the y axis of its alpha itself (Blend::UseMaskBlurAlongY), and the y
//   pass's camera is off: the same picture byte for byte. Not for a blend
//   that already draws its blur's x axis. Decided at the build (every
//   declared pass renders when pass elision is off); re-connecting keeps
//   it.
//   When that blend type also has the variant that does both axes for the
//   radius and the combine does not draw that blend itself, the blend
//   reads what the x pass reads (the mask's mesh pass, or the colour pass
//   while its alpha stands for the shape: SetColor moves the blend with
//   the x pass) and does both axes (Blend::UseMaskBlurBothAxes), and the
//   x pass's camera is off too: the same picture byte for byte.
// - When the pipe has one segment, with no filter before or after its
//   blend, the combine reads nothing else of it (no blur folded in), the
//   blend's mask is the shape mask (or the colour pass's alpha standing
//   for it), the combine is the blend's only reader and the blend type has
//   the variant, the combine draws the segment blend itself
//   (Blend::UseSegmentBlend): it reads the segment's top in place of the
//   blend's picture, and the segment's bottom, mask and box besides, and
//   the blend's camera is off: the same picture byte for byte, one render
//   less. The segment's bottom need not be the combine's input (a segment
//   of the video origin reads the video while the combine lays over the
//   previous pipe's output). Decided at the build (every declared pass
//   renders when pass elision is off); re-connecting and SetColor keep the
//   combine reading what the blend reads.
// - When the pipe's last pass is the lip gloss, the last segment's only
//   post-process, reading that segment's blend, with no mask of its own
//   and the combine its only reader, the combine draws the gloss over the
//   blend's picture itself (Blend::UseGlossOnTop) and the gloss's camera
//   is off: the same picture byte for byte, one render less. The gloss
//   keeps measuring the blend's picture (its CPU listener stays on the
//   blend, which still renders) and the combine reads the gloss's values
//   at each render. The blend does not fold into the combine as well: the
//   gloss's measurement reads the blend's picture back. Decided at the
//   build (every declared pass renders when pass elision is off);
//   re-connecting keeps it.
// - A blur whose radius is its template's (or a mask blur's) draws with the
//   blur variant of that radius, and a combine that does its y axis with
//   the normal blend's variant of it (SeparableBlur.h): the same picture,
//   about half the rasteriser's time. A combine that folds no blur draws
//   with the normal blend's plain-top variant (no top-blur switch), and an
//   untextured colour pass or mask with the colour material's untextured
//   variant (ColorFilters.h): the same pictures, fewer instructions.
// - The colour pass draws the area mask in the same render, into the
//   mask's target as its second colour target (ColorFilter::DrawArea), and
//   the area mask's camera is off: both are mesh passes of the same mesh
//   with copies of the same camera settings, clear and depth, and differ
//   only by texture and colour. The colour pass draws a box holding the
//   mask's (the filters' reach), so the combine's box is cut to the colour
//   pass's drawn box; the combine itself draws only the mask's. Only for
//   the element's own plain colour pass, when no filter names the area
//   mask, with the area variant of the colour material; a camera or
//   device that cannot draw two targets at once keeps the two renders.
//   Where the colour pass is no plain mesh pass (a finish's colour copy, a
//   colour pass over a copy of the input), the plain shape mask draws the
//   area mask in the same way, when its camera renders and stays on (the
//   colour pass's alpha never stands for it): it too draws a box holding
//   the mask's (the filters' reach).
//   Decided at the build; off, like the rest of pass elision, when every
//   declared pass renders.
//
// Ownership: the pipe owns its passes through shared filters and its
// internal queue objects' components (the queue objects stay under the
// internal-queue container); the containers, the scene, the factory and the
// render queue manager outlive it. Main thread only.
#include "MakeupScripts/Compositing/PipeParts.h"
#include "MakeupScripts/Compositing/RenderQueueManager.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::compositing
{
class ColorFilter;
class SeparableBlurFilter;

class Pipe
{
public:
    struct Segment
    {
        BlendPtr blendCamera;
        std::vector<FilterPtr> preProcessCameras;
        std::vector<FilterPtr> postProcessCameras;
        bool switchLayers = false;
        std::string origin;
        std::string blendType; // the template's, as the blend was made
    };
    using MaskList = std::vector<std::pair<std::string, FilterPtr>>;

    Pipe(Scene& scene, const ScreenFiller& filler, RenderQueueManager& manager, PipeFilterFactory& factory,
         SceneObject& parent, const Vector4& boundingBox);
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void Build(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, FilterPtr input);
    void Build(const PipeTemplate& pipeTemplate, const CopyPipeParameters& parameters, FilterPtr input);

    const std::string& Tag() const { return m_Tag; }
    const FilterPtr& ColorCamera() const { return m_ColorCamera; }
    const BlendPtr& CombineCamera() const { return m_CombineCamera; }
    // The colour pass and the combine blend exist and every recorded mask
    // has its pass.
    bool IsReady() const;
    const std::vector<Segment>& PipeSegments() const { return m_PipeSegments; }
    // By mask name in recording order; a pass may be absent.
    const MaskList& Masks() const { return m_Masks; }
    FilterPtr Mask(std::string_view name) const;
    float GetDepth() const { return m_Depth; }
    SceneObject* PipeParent() const { return m_PipesLocation; }
    FilterPtr GetOutputPass() const { return m_CombineCamera; }
    const FilterPtr& GetInputPass() const { return m_InputPass; }
    const FilterPtr& LastPass() const { return m_LastPass; }
    // What the combine reads as its top: LastPass, or the x pass of a blur
    // the combine finishes itself.
    const FilterPtr& CombineTop() const { return m_CombineTop; }
    Vector4 GetBoundingBox() const { return m_BoundingBox->Get(); }
    // Where the combine's last render may have changed its input, in
    // texture coordinates of its target (x, y lower-left, x, y
    // upper-right): the box its camera last drew into. The whole target
    // (0, 0, 1, 1) when that camera drew everything (the pipe is not
    // bounded, or its camera fell back to the whole target) or is missing;
    // an empty box (x >= z) when the element was out of view. Outside the
    // box the pipe's output is its input exactly.
    Vector4 GetChangedBox() const;
    // Where this frame's bounded passes read the pipe's input: the area
    // mask's renderer as `projector` (the area mask's camera) sees it,
    // grown by `reach` pixels, which the engine finds again at every
    // render (so it is known before the input renders). False, and the
    // outputs untouched, when the pipe draws whole targets: its input is
    // then read everywhere.
    bool GetPassBox(SceneRenderer*& renderer, SceneCamera*& projector, int32_t& reach) const;
    // Where the chain reads the combine's output this frame: inside the
    // union of these parts' boxes (BoundedPasses.h). The combine's copy of
    // its input then covers only that union and its own box; no part, or
    // a part whose box is not known, copies all of it. The camera is told
    // only when the parts change. Nothing for a pipe that draws whole
    // targets.
    void BoundCombineBase(std::span<const BoundedDrawingPart> readers);
    const std::vector<RenderQueue*>& InternalQueues() const { return m_InternalQueues; }
    float CurrentOffset() const { return m_CurrentOffset; }
    float StartOffset() const { return m_StartOffset; }
    // The passes as the render queue manager files them.
    PipePasses Passes() const;

    void Connect(FilterPtr input);
    // Connect without filing the passes in the render queues again: the
    // pipeline manager re-files a changed chain in one step.
    void Reconnect(FilterPtr input);
    void Repair();
    void UpdateFilterQueues();
    void UpdateDepth(float inputDepth);
    void UpdateControllers();
    // Null colour: nothing changes. The colour pass gets the colour and the
    // texture the build would give it: the loaded one (cleared when it
    // cannot be read) with useTexture, else the white one.
    void SetColor(const Color* color, std::string_view texturePath, bool useColor, bool useTexture);
    // How strongly the pipe's result covers its input: the area mask's
    // alpha (the transparency the pipe was built with, until changed).
    // Without an area mask, nothing.
    void SetTransparency(float alpha);
    void SetArea(std::string_view areaPath, std::string_view featureType);
    void SetBoundingBox(const Vector4& box);
    void Destroy();

private:
    // Every segment's passes in chain order: its blend, then the passes
    // before and after it.
    template<class Visit>
    void ForEachSegmentPass(Visit&& visit) const
    {
        for (const Segment& segment : m_PipeSegments)
        {
            visit(FilterPtr(segment.blendCamera));
            for (const FilterPtr& pass : segment.preProcessCameras)
                visit(pass);
            for (const FilterPtr& pass : segment.postProcessCameras)
                visit(pass);
        }
    }
    void BuildCommon(const ColorPipeParameters& parameters, const FilterPtr& input);
    void BuildMasks(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, const FilterPtr& input);
    void AddMaskOrError(std::string_view name, FilterPtr pass);
    void BuildColorFromPipe(const CopyPipeParameters& parameters);
    void BuildSteps(const PipeTemplate& pipeTemplate, const FilterPtr& input);
    FilterPtr CreateMaskPass(std::string_view name, GameObject* effect, std::shared_ptr<Texture> texture,
                             std::string_view featureType, const FilterPtr& input, float alpha);
    FilterPtr CreateColorPass(const ColorPipeParameters& parameters, std::string_view blendType, FilterPtr input);
    std::vector<FilterPtr> CreateFilterPass(std::string_view chainName, const std::vector<FilterTemplate>& templates,
                                            const FilterPtr& input);
    FilterMasks MaskMap() const;
    bool IsGlobal(const FilterPtr& pass) const { return pass && m_Factory.IsGlobalFilter(*pass); }
    void ShiftCameras(const FilterPtr& pass, bool withChildren, float shift);
    // The mesh passes laid early (see the rules above), and back at their
    // chain depths.
    bool MeshPassesCanMove() const;
    void PlaceMeshPasses();
    void ReturnMeshPasses();
    void DeletePass(const FilterPtr& pass);
    // Bounded passes (BoundedPasses.h): the area mask's camera, whose box
    // bounds the others (null when the pipe draws whole targets), the
    // bounds set on every pass camera but the combine's, and the combine's
    // box cut to what they drew.
    SceneCamera* BoxCamera() const;
    void BoundPasses();
    void ApplyCombineBox();
    // Pass elision (PassElision.h): decided once the passes are built;
    // `plainColorPass` when the colour pass is the element's own mesh pass.
    void ElidePasses(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, bool plainColorPass);
    // The segment blends read their mask from the colour pass (on) or the
    // shape pass (off), and the shape camera renders only when off.
    void SetShapeFromColor(bool on);
    // A blurred shape mask's blur may read the colour pass in place of the
    // mask's mesh pass.
    bool BlurCanReadColor() const;
    // The combine does the last blur's y axis (see the rules above), and
    // the blend before that blur its x axis.
    void FoldBlurIntoCombine();
    void FoldBlendIntoBlur(const SeparableBlurFilter& blur);
    // The blend that reads a blurred shape mask does its y axis, and then
    // its x axis too.
    void FoldShapeBlurIntoBlend(const PipeTemplate& pipeTemplate);
    void FoldShapeBlurXIntoBlend();
    // The combine draws the one segment blend itself (see the rules
    // above), and reads what that blend reads after a change of its inputs.
    void FoldBlendIntoCombine();
    void FollowFoldedSegment();
    // The combine draws the lip gloss over its input itself (see the rules
    // above).
    void FoldGlossIntoCombine();
    // Otherwise it draws with the normal blend's plain-top variant.
    void UsePlainCombineTop();
    // The finish's duplicate copy (see the rules above): whether it is one
    // now, and the first blend's input and the colour camera set by it.
    bool ColorCopyDuplicatesInputCopy() const;
    void UpdateColorCopy();
    // Plane passes skip their clear (see the rules above).
    void SkipCoveredClears();
    // The colour pass, or the shape mask, draws the area mask too (see the
    // rules above).
    void DrawAreaWithMeshPass();
    // The mesh pass that draws the area mask too, or null.
    ColorFilter* AreaDrawer() const;
    // The camera whose drawn box cuts the combine's: the area mask's, or
    // the camera of the pass that draws the mask too (the mask's camera is
    // then off; that pass draws a box holding the mask's).
    SceneCamera* DrawnBoxCamera() const;
    // The area mask's drawing, on its pass and on a colour pass that draws it.
    void SetAreaDrawing(const Color* color, const std::shared_ptr<Texture>* texture);
    void LogError(std::string message) { m_Scene.LogError(message); }

    Scene& m_Scene;
    const ScreenFiller& m_Filler;
    RenderQueueManager& m_Manager;
    PipeFilterFactory& m_Factory;
    std::string m_Tag;
    FilterPtr m_ColorCamera;
    BlendPtr m_CombineCamera;
    std::vector<Segment> m_PipeSegments;
    MaskList m_Masks;
    FilterPtr m_LastPass;
    FilterPtr m_CombineTop;
    FilterPtr m_ColorCopySource; // a copy pipe's colour pass copies this
    // What the area mask draws the mesh in (its texture times its colour).
    Color m_AreaColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<Texture> m_AreaTexture;
    bool m_InputCopyPlain = false;
    FilterPtr m_InputPass;
    std::vector<RenderQueue*> m_InternalQueues;
    float m_CurrentOffset = 0.0f;
    float m_StartOffset = 0.0f;
    float m_Depth = 0.0f;
    bool m_TextureMissing = false;
    bool m_Bounded = false;
    bool m_ShapeCanFollowColor = false; // the build allows the colour pass's alpha as shape
    bool m_ShapeFromColor = false;
    bool m_ShapeBlurInBlend = false; // a blend does both axes of the shape mask's blur
    bool m_SegmentInCombine = false; // the combine draws the one segment blend
    int32_t m_PassReach = 0;
    bool m_AreaMaskRead = false; // a filter of the template reads the area mask
    // The mesh passes' cameras laid early, with their chain depths.
    std::vector<std::pair<SceneCamera*, float>> m_PlacedMeshPasses;
    std::vector<BoundedDrawingPart> m_CombineBaseRegion; // as the combine's camera was last told (none: whole)
    SceneObject* m_PipesLocation = nullptr;
    SceneObject* m_InternalRQLocation = nullptr;
    std::shared_ptr<Vector4Parameter> m_BoundingBox;
};
} // namespace tavrin::compositing

#pragma once
// The colour and mask passes of a pipe and the blur around a shape mask.
//
// - Colour pass: a mesh camera copied from the blend type's perspective
//   reference camera draws the element's makeup mesh (hung under the
//   element's effect object) with the colour material: the element's
//   texture (or white) times its colour, alpha 1 when the element uses a
//   colour or a texture, else 0.
// - Mask pass: the same kind of pass on the mask layer, drawing the mesh
//   with a mask texture. A shape mask (its name ends with the shape suffix)
//   of a feature type listed in BluredMaskTypes is wrapped in a blur: a
//   box blur in two one-axis passes (SeparableBlur.h), each a filter
//   camera with a screen plane that renders the pass before it through the
//   blur material; the mask pass and the blur form one TargetSwitchingFilter
//   (mask -> target, blur along x -> second texture, blur along y -> the
//   blur's own texture, the output).
// - A pass over the white texture (an element without a texture of its
//   own, the shape and blank masks) draws with the colour material's
//   untextured variant: the colour alone, which is exactly white times the
//   colour, without the texture read. Without that material the colour
//   material serves.
//
// ColorFilter draws its own mesh and never samples its input: the input
// only places the pass after it in depth order. Deleting it destroys its
// camera object (the mesh object stays with the effect object).
//
// A colour pass may also draw another mesh pass's picture of the same mesh
// (DrawArea: the area mask, which only differs by its texture and colour):
// its camera then renders into two colour targets at once, its own and the
// mask pass's, with the colour material's area variant, and the mask
// pass's camera is off. That holds only while both targets are known and
// the camera takes them (SetTargetTextures); a camera that cannot leaves
// the mask pass drawing its own picture again, with no error. Either
// pass's Delete ends it.
//
// Errors: a missing reference camera (no camera for the blend type, the
// mask or the blur) throws std::runtime_error naming it before any object
// of the pass is made. A missing colour or blur material is logged by the
// loader and the pass draws without one; a texture that cannot be loaded
// is set as no texture.
//
// One factory per compositing context. Main thread only.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::compositing
{
// What a pipe's colour pass needs of its element.
struct ColorPipeParameters
{
    GameObject* effect = nullptr; // the element's effect object; the mesh hangs under it
    std::string type;             // feature type
    std::string area;
    float transparency = 1.0f;
    bool useColor = false;
    bool useTexture = false;
    std::string texture; // a texture name for the texture loader
    Color color{-1.0f, -1.0f, -1.0f, 1.0f};
};

class ColorFilter final : public GPUFilter
{
public:
    // `untextured`: the mesh's renderer draws with the untextured variant
    // (ConfigureRenderer says).
    ColorFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderObject, FilterPtr input,
                bool untextured = false);
    // From the next render on the mesh is drawn in `texture` times `color`,
    // with the material of that kind (the variant or not, above); the
    // material is changed only when the kind changes.
    void SetDrawing(const Color& color, std::shared_ptr<Texture> texture);
    bool DrawsUntextured() const { return m_Untextured; }
    // What the factory set up the renderer to draw, for a later change of
    // material (the material itself offers no getters).
    void RememberDrawing(const Color& color, std::shared_ptr<Texture> texture)
    {
        m_Color = color;
        m_Texture = std::move(texture);
    }
    // From now on this pass also draws `area`'s picture, the mesh in
    // `areaTexture` times `areaColor`, into `area`'s target, in the same
    // render: true when the area variant of the material exists (false, and
    // nothing changes, without it, or when either pass already takes part
    // in such a pair). `area` must draw the same mesh with the same camera
    // settings, clear and depth, and nothing may read `area`'s target
    // between the two renders; the caller sees to it.
    bool DrawArea(ColorFilter& area, const Color& areaColor, std::shared_ptr<Texture> areaTexture);
    // Each pass draws its own picture again.
    void StopDrawingArea();
    // Whether DrawArea holds (the pair may still wait for its targets).
    bool DrawsArea() const { return m_Area != nullptr; }
    // Whether this render puts both pictures in place: the camera renders
    // into both targets and the mask pass's camera is off.
    bool DrawsAreaNow() const { return m_Area != nullptr && m_BothTargets; }
    // What the mask pass draws while this pass draws it; nothing otherwise.
    void SetAreaDrawing(const Color& color, std::shared_ptr<Texture> texture);
    void SetTarget(std::shared_ptr<RenderTexture> target) override;
    void Delete() override;
    void OnGPUInputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args) override;
    ~ColorFilter() override;

private:
    // The material of the kind SetDrawing picks for `texture`, the area
    // variant while drawing the mask too (null when absent).
    std::shared_ptr<Material> MaterialFor(const std::shared_ptr<Texture>& texture, bool& untextured) const;
    void UseMaterial(std::shared_ptr<Material> material);
    void ApplyProperties();
    // The camera's targets for the pair as they stand: both when both are
    // known and it takes them, else its own alone.
    void ApplyTargets();
    void SetCameraEnabled(bool enabled);

    bool m_Untextured = false;
    Color m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<Texture> m_Texture;
    // On the colour pass: the mask pass it draws too, and what it draws.
    ColorFilter* m_Area = nullptr;
    Color m_AreaColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<Texture> m_AreaTexture;
    bool m_BothTargets = false;
    // On the mask pass: the colour pass that draws its picture.
    ColorFilter* m_DrawnBy = nullptr;
};

class ColorFilterFactory
{
public:
    ColorFilterFactory(CompositingContext& context, Scene& scene) : m_Context(context), m_Scene(scene) {}

    // Lower-case feature type -> blur material name (below the filter
    // material folder). Two of the three share a material.
    static const std::map<std::string, std::string, std::less<>>& BluredMaskTypes();

    FilterPtr CreateForPass(std::string_view tag, std::string_view blendType, const ColorPipeParameters& parameters,
                            FilterPtr input);
    FilterPtr CreateForMask(std::string_view name, GameObject* effect, const Color& color,
                            std::shared_ptr<Texture> maskTexture, std::string_view featureType, FilterPtr input);
    FilterPtr CreateBlurWrapper(std::string_view name, GameObject* parent, FilterPtr pass,
                                std::string_view blurMaterialName);
    // A filter camera (the default blend type's reference camera, on the
    // mask layer) under `parent`, and the screen plane it renders.
    std::pair<GameObject*, GameObject*> CreateCameraWithRenderPlane(std::string_view name, GameObject* parent);
    // The object's renderer gets the colour material (or its untextured
    // variant, above) with the texture and colour; whether the variant.
    bool ConfigureRenderer(GameObject* renderObject, const Color& color, std::shared_ptr<Texture> texture);

private:
    CompositingContext& m_Context;
    Scene& m_Scene;
};
} // namespace tavrin::compositing

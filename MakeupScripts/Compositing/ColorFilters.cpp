/*
 * Builds the camera and mesh passes that draw makeup in a colour or a mask, wraps some masks in a
 * blur, and lets one pass render another's picture along with its own. The factory finds a camera,
 * hangs a mesh for it, sets up the renderer and hands the same colour and texture to the new
 * filter. Later changes run through SetDrawing, which picks a material, swaps it in when the kind
 * changes and writes the properties again. A pair is held by two raw pointers, m_Area on the
 * drawing pass and m_DrawnBy on the drawn one, set and cleared together.
 */
#include "MakeupScripts/Compositing/ColorFilters.h"

#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/RenderPassInputManager.h"
#include "MakeupScripts/Compositing/Resources.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tavrin::compositing
{
namespace
{
// Never returns, so callers use the camera right after their null check. The kind "mask" with the
// key "x" gives: No reference camera for the mask "x".
[[noreturn]] void MissingCamera(std::string_view what, std::string_view key)
{
    std::string message = "No reference camera for the ";
    message += what;
    message += " \"";
    message += key;
    message += "\"";
    throw std::runtime_error(message);
}

// The untextured variant for the white texture, when it exists; else the
// colour material (null when that is missing too, logged by the loader).
std::shared_ptr<Material> ColorMaterialFor(CompositingContext& context, const std::shared_ptr<Texture>& texture,
                                           bool& untextured)
{
    untextured = false;
    // The test is for the shared white texture object itself, not its pixels: another texture that
    // happens to be all white, or a null one, gets the colour material.
    if (texture != nullptr && texture == context.graphics.WhiteTexture())
        if (std::shared_ptr<Material> variant = context.resources.FindMaterial(names::kColorUntexturedMaterial))
        {
            untextured = true;
            return variant;
        }
    return context.resources.LoadMaterial(names::kColorMaterial);
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can become.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}
} // namespace

ColorFilter::ColorFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderObject,
                         FilterPtr input, bool untextured)
    : GPUFilter(context, cameraObject, renderObject, std::vector<FilterPtr>{std::move(input)}, nullptr, {}),
      m_Untextured(untextured)
{
}

// Each side of a pair points at the other without owning it, so whichever goes first must clear
// the pointer its partner keeps, or the partner would later call into a destroyed filter.
ColorFilter::~ColorFilter()
{
    if (m_Area != nullptr)
        m_Area->m_DrawnBy = nullptr;
    if (m_DrawnBy != nullptr)
        m_DrawnBy->m_Area = nullptr;
}

std::shared_ptr<Material> ColorFilter::MaterialFor(const std::shared_ptr<Texture>& texture, bool& untextured) const
{
    if (m_Area == nullptr)
        return ColorMaterialFor(m_Context, texture, untextured);
    // Unlike the branch above, there is no fallback from one area material to the other. The flag
    // tells which kind was asked for even when the result is null, and SetDrawing takes that null
    // as the sign to end the pair.
    untextured = texture != nullptr && texture == m_Context.graphics.WhiteTexture();
    return m_Context.resources.FindMaterial(untextured ? names::kColorAreaUntexturedMaterial : names::kColorAreaMaterial);
}

void ColorFilter::UseMaterial(std::shared_ptr<Material> material)
{
    MeshRenderer* renderer = GetRenderer();
    if (renderer == nullptr)
        return;
    // Through the pass's input manager, which applies its entries to the
    // renderer's new instance.
    if (RenderPassInputManager* inputs = FindInputManager())
        inputs->SetMaterial(*renderer, std::move(material));
    else
        renderer->SetMaterial(std::move(material));
}

// Writes the stored values to whatever material the renderer has now, so it has to run after each
// UseMaterial: values set on the former material do not come along. The area properties are
// written only while a pair exists.
void ColorFilter::ApplyProperties()
{
    MeshRenderer* renderer = GetRenderer();
    Material* material = renderer != nullptr ? renderer->GetMaterial() : nullptr;
    if (material == nullptr)
        return;
    material->SetColor(names::kColorProperty, m_Color);
    material->SetTexture(names::kMainTextureProperty, m_Texture);
    if (m_Area == nullptr)
        return;
    material->SetColor(names::kAreaColorProperty, m_AreaColor);
    material->SetTexture(names::kAreaTextureProperty, m_AreaTexture);
}

void ColorFilter::SetDrawing(const Color& color, std::shared_ptr<Texture> texture)
{
    if (GetRenderer() == nullptr)
        return;
    // Stored before a material is chosen, because StopDrawingArea below reads m_Texture to pick
    // its own material and would otherwise restore the previous picture.
    m_Color = color;
    m_Texture = std::move(texture);
    const bool white = m_Texture != nullptr && m_Texture == m_Context.graphics.WhiteTexture();
    if (white != m_Untextured)
    {
        bool untextured = false;
        std::shared_ptr<Material> material = MaterialFor(m_Texture, untextured);
        if (material == nullptr && m_Area != nullptr)
        {
            // No area variant of the new kind: each pass draws its own.
            StopDrawingArea();
            material = MaterialFor(m_Texture, untextured);
        }
        // The flag returned decides, not the texture. With the white texture but no untextured
        // variant, white is true while both flags are false, so the present material stays and
        // only its properties change. After StopDrawingArea the flags already agree, and no second
        // swap follows.
        if (material != nullptr && untextured != m_Untextured)
        {
            UseMaterial(std::move(material));
            m_Untextured = untextured;
        }
    }
    ApplyProperties();
}

bool ColorFilter::DrawArea(ColorFilter& area, const Color& areaColor, std::shared_ptr<Texture> areaTexture)
{
    // All refusals come before the first change, so a false return leaves both passes as they
    // were. A pass can be in one pair only, on one side of it, which rules out chains and cycles.
    if (&area == this || m_Area != nullptr || m_DrawnBy != nullptr || area.m_Area != nullptr || area.m_DrawnBy != nullptr ||
        IsDeleted() || area.IsDeleted() || GetRenderer() == nullptr)
        return false;
    std::shared_ptr<Material> material = m_Context.resources.FindMaterial(
        m_Untextured ? names::kColorAreaUntexturedMaterial : names::kColorAreaMaterial);
    if (material == nullptr)
        return false;
    m_Area = &area;
    area.m_DrawnBy = this;
    m_AreaColor = areaColor;
    m_AreaTexture = std::move(areaTexture);
    UseMaterial(std::move(material));
    ApplyProperties();
    // Comes last, as it needs the link made above. It may end the pair at once if the camera
    // refuses the two targets; the result is still true then, and DrawsArea tells whether the pair
    // lasted.
    ApplyTargets();
    return true;
}

void ColorFilter::StopDrawingArea()
{
    if (m_Area == nullptr)
        return;
    // The partner is kept in a reference because both links are cut first: MaterialFor and
    // ApplyProperties look at m_Area and must already see a pass that draws alone.
    ColorFilter& area = *m_Area;
    m_Area->m_DrawnBy = nullptr;
    m_Area = nullptr;
    m_AreaTexture = nullptr;
    m_BothTargets = false;
    // The partner's camera may have been off while this pass drew for it. It comes back on before
    // the deleted check, since the partner needs it whatever the state of this pass.
    area.SetCameraEnabled(true);
    if (IsDeleted())
        return;
    bool untextured = false;
    if (std::shared_ptr<Material> material = MaterialFor(m_Texture, untextured))
    {
        UseMaterial(std::move(material));
        m_Untextured = untextured;
    }
    ApplyProperties();
    // The target itself is unchanged; setting it again gives the camera its single target in place
    // of the two from SetTargetTextures.
    GPUFilter::SetTarget(GetTarget());
}

void ColorFilter::SetAreaDrawing(const Color& color, std::shared_ptr<Texture> texture)
{
    if (m_Area == nullptr)
        return;
    m_AreaColor = color;
    m_AreaTexture = std::move(texture);
    ApplyProperties();
}

void ColorFilter::SetCameraEnabled(bool enabled)
{
    if (Camera* camera = IsDeleted() ? nullptr : GetCamera()->Get())
        camera->SetEnabled(enabled);
}

// Runs on the drawing pass whenever either target may have changed. It ends in one of three
// states: still waiting with the partner's camera on, pair dissolved, or both targets bound with
// the partner's camera off.
void ColorFilter::ApplyTargets()
{
    if (m_Area == nullptr || IsDeleted())
        return;
    std::shared_ptr<RenderTexture> own = GetTarget();
    std::shared_ptr<RenderTexture> area = m_Area->GetTarget();
    Camera* camera = GetCamera()->Get();
    m_BothTargets = false;
    if (own == nullptr || area == nullptr || camera == nullptr)
    {
        // Not yet placed in its queues: each pass draws what it can.
        m_Area->SetCameraEnabled(true);
        return;
    }
    if (!camera->SetTargetTextures(own, area))
    {
        // The camera cannot take both (the device, or the queues gave both
        // passes one texture): each pass draws its own picture.
        StopDrawingArea();
        return;
    }
    // Reached only once the camera has accepted both targets. Turning the partner's camera off any
    // earlier could leave its target with nobody drawing into it.
    m_BothTargets = true;
    m_Area->SetCameraEnabled(false);
}

void ColorFilter::SetTarget(std::shared_ptr<RenderTexture> target)
{
    // The base call goes first so that GetTarget in ApplyTargets returns the new target. A change
    // on the drawn pass is passed to its partner, whose camera does the rendering.
    GPUFilter::SetTarget(std::move(target));
    if (m_Area != nullptr)
        ApplyTargets();
    else if (m_DrawnBy != nullptr)
        m_DrawnBy->ApplyTargets();
}

void ColorFilter::Delete()
{
    if (IsDeleted())
        return;
    // The pair is ended from whichever side this pass is on while both filters are still alive, so
    // the survivor gets its own material and camera back.
    if (m_DrawnBy != nullptr)
        m_DrawnBy->StopDrawingArea();
    StopDrawingArea();
    // Fetched before the base Delete and destroyed after it. The check at the top keeps a second
    // call from deleting the camera object twice.
    GameObject* camera = GetGameObject();
    GPUFilter::Delete();
    if (camera)
        m_Context.objects.DeleteMeshCamera(camera);
}

void ColorFilter::OnGPUInputPreparedHandler(IFilter* /*sender*/, const GPUFilterEventArgs& /*args*/)
{
}

const std::map<std::string, std::string, std::less<>>& ColorFilterFactory::BluredMaskTypes()
{
    static const std::map<std::string, std::string, std::less<>> types = {
        {std::string(vocabulary::kBlush), std::string(names::kMaskBlurLargeMaterial)},
        {std::string(vocabulary::kContour), std::string(names::kMaskBlurLargeMaterial)},
        {std::string(vocabulary::kEyeShadow), std::string(names::kMaskBlurSmallMaterial)},
    };
    return types;
}

// Returns which kind of material was chosen, and the caller must pass that to the ColorFilter,
// whose m_Untextured would otherwise disagree with the renderer. Without a renderer nothing is set
// and the answer is false.
bool ColorFilterFactory::ConfigureRenderer(GameObject* renderObject, const Color& color,
                                           std::shared_ptr<Texture> texture)
{
    MeshRenderer* renderer = renderObject ? renderObject->GetRenderer() : nullptr;
    if (renderer == nullptr)
        return false;
    bool untextured = false;
    renderer->SetMaterial(ColorMaterialFor(m_Context, texture, untextured));
    if (Material* material = renderer->GetMaterial())
    {
        material->SetTexture(names::kMainTextureProperty, std::move(texture));
        material->SetColor(names::kColorProperty, color);
    }
    return untextured;
}

FilterPtr ColorFilterFactory::CreateForPass(std::string_view tag, std::string_view blendType,
                                            const ColorPipeParameters& p, FilterPtr input)
{
    // An element using neither colour nor texture still gets its pass, with the white texture and
    // alpha 0. With a colour alone it is the white texture and alpha 1.
    const float alpha = p.useColor || p.useTexture ? 1.0f : 0.0f;
    std::shared_ptr<Texture> texture =
        p.useTexture ? std::shared_ptr<Texture>(m_Context.resources.LoadTexture(p.texture)) : m_Context.graphics.WhiteTexture();
    const Color color{p.color.r, p.color.g, p.color.b, alpha};
    GameObject* camera = m_Context.objects.GetMeshCamera(tag, blendType, names::kColorLayer);
    if (camera == nullptr)
        MissingCamera("colour pass of the blend type", blendType);
    GameObject* mesh = m_Context.objects.InitializeMeshObject(p.effect, m_Context.objects.GetRenderTag(camera),
                                                              names::kColorLayer);
    const bool untextured = ConfigureRenderer(mesh, color, texture);
    auto pass = std::make_shared<ColorFilter>(m_Context, camera, mesh, std::move(input), untextured);
    // Without this the filter would still hold its defaults, opaque white and no texture, and the
    // first ApplyProperties, for instance from DrawArea, would write them over what
    // ConfigureRenderer set.
    pass->RememberDrawing(color, std::move(texture));
    return pass;
}

FilterPtr ColorFilterFactory::CreateForMask(std::string_view name, GameObject* effect, const Color& color,
                                            std::shared_ptr<Texture> maskTexture, std::string_view featureType,
                                            FilterPtr input)
{
    GameObject* camera = m_Context.objects.GetMaskCamera(name, names::kMaskLayer);
    if (camera == nullptr)
        MissingCamera("mask", names::kMaskKey);
    GameObject* mesh =
        m_Context.objects.InitializeMeshObject(effect, m_Context.objects.GetRenderTag(camera), names::kMaskLayer);
    const bool untextured = ConfigureRenderer(mesh, color, maskTexture);
    auto meshPass = std::make_shared<ColorFilter>(m_Context, camera, mesh, std::move(input), untextured);
    meshPass->RememberDrawing(color, std::move(maskTexture));
    FilterPtr pass = std::move(meshPass);

    // Both conditions must hold for a blur: the shape suffix on the name and a listed feature
    // type. The type is lower-cased first because the map's lookup is case-sensitive.
    const auto blur = BluredMaskTypes().find(Lower(featureType));
    if (!name.ends_with(names::kShapeSuffix) || blur == BluredMaskTypes().end())
        return pass;
    std::string material(names::kFilterMaterialPrefix);
    material += blur->second;
    return CreateBlurWrapper(name, effect, std::move(pass), material);
}

std::pair<GameObject*, GameObject*> ColorFilterFactory::CreateCameraWithRenderPlane(std::string_view name,
                                                                                    GameObject* parent)
{
    GameObject* camera = m_Context.objects.GetFilterCamera(name, names::kDefaultBlend, names::kMaskLayer);
    if (camera == nullptr)
        MissingCamera("blur of the blend type", names::kDefaultBlend);
    // Parenting follows the null check, and the plane is then made with this camera's render tag,
    // just as the mesh passes tie their mesh to their camera.
    camera->SetParent(parent);
    GameObject* plane =
        m_Context.objects.InitializePlaneObject(camera, m_Context.objects.GetRenderTag(camera), names::kMaskLayer);
    return {camera, plane};
}

FilterPtr ColorFilterFactory::CreateBlurWrapper(std::string_view name, GameObject* parent, FilterPtr pass,
                                                std::string_view blurMaterialName)
{
    // The blur in two passes, along x then along y, each with a camera and
    // plane of its own. Both cameras come from the same reference, so a
    // missing one fails at the first, before any object is made.
    auto makeAxis = [&](std::string_view passName, FilterPtr input) {
        auto [camera, plane] = CreateCameraWithRenderPlane(passName, parent);
        if (plane != nullptr)
            if (MeshRenderer* renderer = plane->GetRenderer())
                renderer->SetMaterial(m_Context.resources.LoadMaterial(blurMaterialName));
        return std::make_shared<SingleInputGPUFilter>(m_Context, camera, plane, std::move(input), nullptr,
                                                      std::span<const FilterParameterTemplate>());
    };
    // The inputs form the chain: pass feeds alongX, which feeds alongY. Both are handed over as
    // copies here, since pass and alongX are needed again below. The suffix gives the second
    // camera a name of its own.
    std::shared_ptr<SingleInputGPUFilter> alongX = makeAxis(name, pass);
    std::string second(name);
    second += names::kBlurAlongYSuffix;
    std::shared_ptr<SingleInputGPUFilter> alongY = makeAxis(second, alongX);
    // The pass renders into the wrapper's target and the blur into the
    // wrapper's second texture, the blur's own x -> y pair ending in a
    // texture of the blur's: the blurred mask is never in a texture the
    // render queue hands to another pass.
    auto blur = std::make_shared<SeparableBlurFilter>(m_Context, m_Scene, std::move(alongX), std::move(alongY));
    // The mask blurs' radii are the materials' own: said out loud, they
    // pick the fixed-radius variant and size the shape mask's box.
    float radius = -1.0f;
    // Compared by ending because CreateForMask puts the folder prefix before the name. Any other
    // material leaves the radius at -1, and the blur then keeps its general form.
    if (blurMaterialName.ends_with(names::kMaskBlurLargeMaterial))
        radius = names::kMaskBlurLargeRadius;
    else if (blurMaterialName.ends_with(names::kMaskBlurSmallMaterial))
        radius = names::kMaskBlurSmallRadius;
    if (radius >= 0.0f)
    {
        // Both axes get the same radius, each in a parameter object of its own, before
        // UseFixedRadius is called on the blur.
        for (const auto& axis : {blur->AlongX(), blur->AlongY()})
            axis->SetParamater(names::kBlurRadiusParameter, std::make_shared<FloatParameter>(radius));
        UseFixedRadius(*blur, m_Context.resources);
    }
    return std::make_shared<TargetSwitchingFilter>(m_Context, m_Scene, std::vector<FilterPtr>{std::move(pass), blur});
}
} // namespace tavrin::compositing

/*
 * Draws one light at a time into a lighting buffer, picking its pixels by the stencil bits the
 * geometry pass left behind. RenderDeferredLight is the main path: it loads the light's shader
 * values, asks CalculateLightDrawSetup how to draw, may mark the light volume's pixels in the
 * stencil, then draws the same proxy shape with the light material. The two draws agree through
 * stencil bit 4, which marking sets and the light pass tests and clears. InitLightMeshes has to
 * run before the lights, since RenderLightGeom merely looks the meshes up and otherwise draws a
 * quad. The deferredloops helpers at the end answer small questions about nodes, materials and
 * global textures.
 */
#include "Runtime/Camera/RenderLoops/DeferredLighting.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <algorithm>
#include <cmath>

namespace
{
    using ZezadoDad::FastPropertyName;

    // Slots of the device's built-in vectors rewritten here. DeferredShadingRenderLoop.cpp
    // declares 37 and 45 again for itself, so the two sets of constants must stay equal.
    constexpr int kBuiltinVecWorldTransformParams = 37;
    constexpr int kBuiltinVecLightmapFade = 45;
    constexpr int kBuiltinVecLightShadowData = 52;

    // Compare functions and stencil operations as the device takes them.
    enum : uint8_t
    {
        kFuncEqual = 3,
        kFuncLEqual = 4,
        kFuncGreater = 5,
        kFuncNotEqual = 6,
        kFuncAlways = 8,
    };
    enum : uint8_t
    {
        kStencilOpKeep = 0,
        kStencilOpZero = 1,
        kStencilOpReplace = 2,
        kStencilOpInvert = 5,
    };

    // Filled by StencilWriteMaterial on first marking; CleanupDeferredLighting destroys it and
    // resets it to null.
    Material* s_StencilWriteMaterial = nullptr;
    // The light meshes, by instance ID (0 until found).
    int32_t s_LightMeshIDs[3] = {0, 0, 0};
    const char* const kLightMeshNames[3] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"};
    enum { kMeshIcosahedron = 0, kMeshIcosphere = 1, kMeshPyramid = 2 };

    // Resolves the stored ID on each call instead of keeping a pointer, so a mesh that no longer
    // resolves gives null. ID 0 is never looked up, and an object of another type also counts as
    // missing.
    Mesh* LightMesh(int which)
    {
        Object* object = s_LightMeshIDs[which] != 0 ? Object::IDToPointer(s_LightMeshIDs[which]) : nullptr;
        return object != nullptr && object->Is<Mesh>() ? static_cast<Mesh*>(object) : nullptr;
    }

    Material* StencilWriteMaterial()
    {
        // A missing mapper or shader caches nothing, so the lookup is tried again on the next
        // call.
        if (s_StencilWriteMaterial != nullptr)
            return s_StencilWriteMaterial;
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-StencilWrite") : nullptr;
        if (shader == nullptr)
            return nullptr;
        s_StencilWriteMaterial = Material::CreateMaterial(shader, Object::HideFlags(61));
        return s_StencilWriteMaterial;
    }

    bool CrossesPlane(const ActiveLight& light) { return light.intersectsNear != 0 || light.intersectsFar != 0; }

    const FastPropertyName& Name(const char* text, FastPropertyName& slot)
    {
        // A negative index marks a slot not yet filled. The text matters on the first call only,
        // so one slot must always be paired with the same name.
        if (slot.index < 0)
            slot = FastPropertyName(text);
        return slot;
    }
}

uint32_t GeometryStencilReference(int coefficientType, bool bakedLightmap, int layerChannel)
{
    uint32_t reference = kStencilBitNonBackground;
    // Coefficient type 0, no lightmap and channel 2 give 128 + 64 + 4 = 196; the same object with
    // a baked lightmap gives 132.
    if (coefficientType < 2 && !bakedLightmap)
        reference |= kStencilBitNoProbesNoLightmap;
    // A channel outside 0-3 sets no bit. That also keeps the shift from reaching bit 4, which
    // belongs to the light volume mark.
    if (layerChannel >= 0 && layerChannel < 4)
        reference |= 1u << layerChannel;
    return reference;
}

GfxStencilState GeometryPassStencilState()
{
    GfxStencilState state;
    state.stencilEnable = true;
    state.readMask = 0xFF;
    // 0xCF leaves out bits 4 and 5, so geometry draws cannot disturb the light volume mark.
    state.writeMask = 0xCF;
    state.stencilFuncFront = state.stencilFuncBack = kFuncAlways;
    state.stencilPassOpFront = state.stencilPassOpBack = kStencilOpReplace;
    state.stencilFailOpFront = state.stencilFailOpBack = kStencilOpKeep;
    state.stencilZFailOpFront = state.stencilZFailOpBack = kStencilOpKeep;
    return state;
}

// Turns the light's type, clipping-plane crossings and lightmap mode into one set of draw choices.
// RenderDeferredLight uses the result twice: `marking` decides whether the extra stencil draw
// happens, and the rest configures the light pass itself.
LightDrawSetup CalculateLightDrawSetup(const ActiveLight& light, uint32_t excludedChannels)
{
    LightDrawSetup setup;
    const bool local = light.lightType == kLightSpot || light.lightType == kLightPoint;
    const bool crossesBoth = light.intersectsNear != 0 && light.intersectsFar != 0;
    // A volume cut by both planes has neither its near nor its far side complete on screen, so no
    // face of the mesh could cover its pixels; a quad does.
    setup.quad = !local || crossesBoth;
    setup.marking = local && !CrossesPlane(light) && light.lightmapModeForRender == kLightmapModeForRenderNone;
    setup.insideVolume = local && light.intersectsNear != 0 && light.intersectsFar == 0;
    // 192 asks for bits 7 and 6 together, which limits a light whose direct part is in the
    // lightmaps to objects without probes and lightmap. 128 accepts any object pixel.
    setup.stencilRef = light.lightmapModeForRender == kLightmapModeForRenderDirectInLightmap ? 192u : 128u;
    // Excluded channels enter the read mask but not the reference, so those bits must be 0 in the
    // pixel. With reference 128 and excluded bit 1 the mask is 130: a pixel of 0x82 compares as
    // 130 and is refused, while 0x84 compares as 128 and is lit.
    setup.stencilReadMask = setup.stencilRef | excludedChannels;
    setup.stencil.stencilEnable = true;
    setup.stencil.stencilFuncFront = setup.stencil.stencilFuncBack = kFuncEqual;
    setup.stencil.stencilPassOpFront = setup.stencil.stencilPassOpBack = kStencilOpKeep;
    setup.stencil.stencilFailOpFront = setup.stencil.stencilFailOpBack = kStencilOpKeep;
    setup.stencil.stencilZFailOpFront = setup.stencil.stencilZFailOpBack = kStencilOpKeep;
    setup.stencil.writeMask = 0;
    if (setup.marking)
    {
        // The light passes only where marking flagged the pixel, and clears
        // the flag as it goes.
        setup.stencilRef |= kStencilBitLightVolumeMark;
        setup.stencilReadMask |= kStencilBitLightVolumeMark;
        setup.stencil.writeMask = kStencilBitLightVolumeMark;
        // Zero on pass, fail and depth-fail clears the mark wherever the volume is rasterized,
        // whatever the tests say. The write mask confines this to bit 4, so the geometry bits
        // survive for the next light.
        setup.stencil.stencilPassOpFront = setup.stencil.stencilPassOpBack = kStencilOpZero;
        setup.stencil.stencilFailOpFront = setup.stencil.stencilFailOpBack = kStencilOpZero;
        setup.stencil.stencilZFailOpFront = setup.stencil.stencilZFailOpBack = kStencilOpZero;
    }
    setup.stencil.readMask = uint8_t(setup.stencilReadMask);
    setup.depth.depthWrite = false;
    if (setup.insideVolume)
    {
        // With the camera's near plane inside the volume its front side is cut away. Culling front
        // faces and testing for greater draws the back side, and keeps pixels whose surface lies
        // before it.
        setup.cullMode = 1;
        setup.depth.depthFunc = kFuncGreater;
    }
    else
    {
        // Also taken by quads and by volumes that cross only the far plane, whose front side is
        // still complete.
        setup.cullMode = 2;
        setup.depth.depthFunc = kFuncLEqual;
    }
    return setup;
}

// Marks pixels whose surface lies inside the volume by counting depth failures of its faces,
// modulo two. A surface behind the volume fails no face and stays 0; one inside fails the back
// face only and becomes 1; one in front fails both and is inverted back to 0.
void SetRenderStateForStencilMarking(GfxDevice& device, ShaderPassContext& passContext, uint32_t mask, uint32_t bits)
{
    if (Material* material = StencilWriteMaterial())
        material->SetPassSlow(0, passContext);
    GfxBlendState blend;
    blend.renderTarget[0].writeMask = 0;
    device.SetBlendState(device.CreateBlendState(blend));
    GfxRasterState raster;
    // Both faces must be drawn in this single pass; culling either would break the pairing of
    // inversions.
    raster.cullMode = 0;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    depth.depthWrite = false;
    depth.depthFunc = kFuncLEqual;
    device.SetDepthState(device.CreateDepthState(depth));
    GfxStencilState stencil;
    stencil.stencilEnable = true;
    stencil.readMask = 0xFF;
    stencil.writeMask = kStencilBitLightVolumeMark;
    // The comparison spans the whole stencil value, so it skips just the pixels equal to the
    // reference. The light pass still tests the excluded channels with its own read mask.
    stencil.stencilFuncFront = stencil.stencilFuncBack = mask != 0 ? kFuncNotEqual : kFuncAlways;
    stencil.stencilPassOpFront = stencil.stencilPassOpBack = kStencilOpKeep;
    stencil.stencilFailOpFront = stencil.stencilFailOpBack = kStencilOpKeep;
    stencil.stencilZFailOpFront = stencil.stencilZFailOpBack = kStencilOpInvert;
    device.SetStencilState(device.CreateStencilState(stencil), int(mask | bits));
}

// Only the colour write mask is undone here. RenderDeferredLight sets stencil, depth and raster
// state itself before the light draw.
void CleanupRenderStateAfterStencilMarking(GfxDevice& device)
{
    GfxBlendState blend;
    blend.renderTarget[0].writeMask = 15;
    device.SetBlendState(device.CreateBlendState(blend));
}

void SetupOddNegativeScale(GfxDevice& device, bool oddNegativeScale)
{
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // Read, change and write back: x, y and z of this vector belong to others and must keep their
    // values.
    Vector4f params = values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecWorldTransformParams));
    params.w = oddNegativeScale ? -1.0f : 1.0f;
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecWorldTransformParams), params);
}

void InitLightMeshes()
{
    for (int i = 0; i < 3; ++i)
    {
        // A mesh that still resolves is kept; one that failed to load has ID 0 and is requested
        // again on the next call.
        if (LightMesh(i) != nullptr)
            continue;
        Mesh* mesh = GetBuiltinResourceManager().GetResource<Mesh>(kLightMeshNames[i]);
        s_LightMeshIDs[i] = mesh != nullptr ? mesh->GetInstanceID() : 0;
    }
}

void RenderLightGeom(GfxDevice& device, const Camera& camera, const ActiveLight& light, const Vector3f& position, const Matrix4x4f& lightMatrix,
                     bool forceFullScreen, VertexInputMasks masks)
{
    const SharedLightData& data = *light.light;
    const float reach = (light.lightType == kLightRectangle || light.lightType == kLightDisc) ? std::max(data.m_AreaSize.x, data.m_AreaSize.y)
                                                                                            : data.m_Range;
    if (!forceFullScreen && light.lightType == kLightPoint)
    {
        // Both spheres are scaled alike; the choice affects only how finely the outline is
        // tessellated.
        Mesh* mesh = LightMesh(light.screenRects[0].height > 0.25f ? kMeshIcosphere : kMeshIcosahedron);
        if (mesh != nullptr)
        {
            Matrix4x4f matrix;
            matrix.SetTranslate(position);
            // Writing the diagonal of a pure translation gives translate times scale without a
            // multiplication. A range of 10 at (1, 2, 3) takes the mesh point (1, 0, 0) to (11, 2,
            // 3).
            matrix.Get(0, 0) = matrix.Get(1, 1) = matrix.Get(2, 2) = reach;
            DrawUtil::DrawMesh(masks, *mesh, matrix, -1);
            return;
        }
    }
    else if (!forceFullScreen && light.lightType == kLightSpot)
    {
        if (Mesh* mesh = LightMesh(kMeshPyramid))
        {
            // The cotangent turns the length into the half width at the far end: range 10 with a
            // half angle of 45 degrees has c = 1 and a half width of 10, while c = 2 gives 5. A
            // cotangent that is not positive would divide by zero or flip the shape, so 1 is used.
            const float c = data.m_CotanHalfSpotAngle > 0.0f ? data.m_CotanHalfSpotAngle : 1.0f;
            Matrix4x4f scale;
            scale.SetScale(Vector3f(reach / c, reach / c, reach));
            // The scale acts first, in the light's own space, then the light matrix places the
            // cone in the world.
            DrawUtil::DrawMesh(masks, *mesh, lightMatrix * scale, -1);
            return;
        }
    }
    // A full-screen quad over the light's rectangle; also the stand-in for
    // a light mesh the built-in resources could not supply.
    const bool local = light.lightType == kLightSpot || light.lightType == kLightPoint;
    const Rectf rect = local && !forceFullScreen ? light.screenRects[0] : Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    // Restores the caller's matrices when the function returns; without it the next light's mesh
    // would be drawn with the orthographic projection.
    DeviceMVPMatricesState keep(device);
    LoadFullScreenOrthoMatrix(0.0f, camera.GetFar(), device);
    device.SetWorldMatrix(Matrix4x4f::identity);
    // The factor 1.001 puts the quad just beyond the near plane, so rounding cannot clip it.
    RenderFullScreenQuad(device, camera, masks, rect, camera.GetNear() * 1.001f);
}

void AssignCookieToMaterial(const SharedLightData& light, Material& material)
{
    static FastPropertyName s_LightTexture0;
    if (!light.m_HasCookie)
        return;
    // A cookie that does not resolve to a texture leaves the material's present texture in place,
    // as a light without a cookie does.
    Object* object = Object::IDToPointer(light.m_Cookie.GetInstanceID());
    if (object != nullptr && object->Is<Texture>())
        material.SetTexture(Name("_LightTexture0", s_LightTexture0), static_cast<Texture*>(object));
}

uint32_t GetAllLayersExcludedByAtLeastALight(const ActiveLights& lights)
{
    uint32_t all = 0xFFFFFFFFu;
    bool any = false;
    for (const ActiveLight& light : lights.lights)
    {
        // A zero mask would turn the AND to 0 and report all 32 layers as excluded, although such
        // a light reaches nothing.
        if (light.cullingMask == 0)
            continue;
        all &= light.cullingMask;
        any = true;
    }
    // Masks 0xFFFFFFFF and 0xFFFFFFFB have the AND 0xFFFFFFFB, so the result is 4: layer 2 is the
    // one some light leaves out.
    return any ? ~all : 0u;
}

Matrix4x4f CalculateDeferredCookieMatrix(const SharedLightData& light)
{
    const Matrix4x4f& worldToLocal = light.m_WorldToLight;
    Matrix4x4f translate, scale;
    translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    switch (light.m_Type)
    {
        case kLightDirectional:
        {
            // One cookie size spans one texture unit, centred on the light: with size 10, a
            // light-space x of 5 maps to 0.5 + 0.5 = 1. Size 0 counts as 1 to avoid the division.
            const float s = light.m_CookieSize != 0.0f ? 1.0f / light.m_CookieSize : 1.0f;
            scale.SetScale(Vector3f(s, s, 0.0f));
            return translate * scale * worldToLocal;
        }
        case kLightSpot:
        {
            // After the divide by w, -0.5 and the shift of 0.5 map a ratio of -1 to 1 and of 1 to
            // 0. The shift goes last in the product and is multiplied by w, so it survives the
            // divide.
            scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
            Matrix4x4f perspective;
            perspective.SetPerspectiveCotan(light.m_CotanHalfSpotAngle, 0.0f, light.m_Range);
            return translate * scale * perspective * worldToLocal;
        }
        default:
            return worldToLocal;
    }
}

void SetNoShadowKeywords(ShaderPassContext& passContext)
{
    // Keywords persist in the pass context, so one left on by earlier rendering would select a
    // shadowed shader variant.
    passContext.keywords.Disable(keywords::kShadowsDepth);
    passContext.keywords.Disable(keywords::kShadowsScreen);
    passContext.keywords.Disable(keywords::kShadowsCube);
    passContext.keywords.Disable(keywords::kShadowsSoft);
    passContext.keywords.Disable(keywords::kShadowsSplitSpheres);
    passContext.keywords.Disable(keywords::kShadowsSingleCascade);
}

void RenderDeferredLight(GfxDevice& device, Camera& camera, ShaderPassContext& passContext, const ActiveLight& light, const DeferredLightDraw& draw)
{
    static FastPropertyName s_LightAsQuad, s_LightPos, s_LightDir, s_LightColor, s_LightTextureB0, s_SrcBlend, s_DstBlend;
    // Nothing has been changed yet at this point, so an incomplete draw leaves device and keywords
    // as they were.
    if (draw.material == nullptr || light.light == nullptr)
        return;
    const SharedLightData& data = *light.light;
    Material& material = *draw.material;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();

    // 1-3. Keywords, cookie space, the light's values.
    SetupLightShaderKeyword(data, passContext);
    // The material and the built-in values are shared by successive lights, so whatever a light
    // needs is written anew here.
    values.SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatWorldToLight), CalculateDeferredCookieMatrix(data));
    AssignCookieToMaterial(data, material);
    const uint32_t excluded = LightMask(light.cullingMask, draw.layers);
    const LightDrawSetup setup = CalculateLightDrawSetup(light, excluded);
    material.SetFloat(Name("_LightAsQuad", s_LightAsQuad), setup.quad ? 1.0f : 0.0f);
    const Vector3f position = data.GetWorldPosition();
    const float range = data.m_Range > 0.0f ? data.m_Range : 1.0f;
    // w carries the inverse squared range for the shader's falloff: range 10 gives 0.01. A range
    // that is not positive counts as 1.
    material.SetVector(Name("_LightPos", s_LightPos), Vector4f(position.x, position.y, position.z, 1.0f / (range * range)));
    const Vector3f direction = data.GetForward();
    material.SetVector(Name("_LightDir", s_LightDir), Vector4f(direction.x, direction.y, direction.z, 0.0f));
    const ColorRGBAf& color = data.m_FinalColor;
    material.SetVector(Name("_LightColor", s_LightColor), Vector4f(color.r, color.g, color.b, color.a));
    material.SetTexture(Name("_LightTextureB0", s_LightTextureB0), builtintex::GetAttenuationTexture());

    // 4. No light casts a shadow in this build.
    SetNoShadowKeywords(passContext);

    // 6. Marking of the volume's covered pixels.
    if (setup.marking)
    {
        // Marking binds its own material and states, so it must come before the light material's
        // SetPassSlow below.
        SetRenderStateForStencilMarking(device, passContext, excluded, kStencilBitNonBackground | kStencilBitNoProbesNoLightmap);
        RenderLightGeom(device, camera, light, position, data.m_LightToWorld, false, VertexInputMasks(1));
        CleanupRenderStateAfterStencilMarking(device);
    }

    // 7. Fades and blend.
    Vector4f fade = draw.shadowFade;
    const float strength = data.m_Shadows.m_Strength;
    // x is the light left in full shadow: strength 0.8 gives 0.2. The other three components come
    // from the loop's fade.
    const Vector4f shadowData(1.0f - strength, fade.y, fade.z, fade.w);
    // `fade` is a copy of the draw's value, so zeroing z and w for this light does not carry over
    // to the next.
    if (light.lightmapModeForRender == kLightmapModeForRenderNone)
        fade.z = fade.w = 0.0f;
    else
        fade.z = shadowData.z, fade.w = shadowData.w;
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapFade), fade);
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightShadowData), shadowData);
    if (draw.setBlend)
    {
        // Factors 1 and 1 add the light to an HDR buffer; 2 and 0 multiply it into the encoded
        // one.
        material.SetFloat(Name("_SrcBlend", s_SrcBlend), draw.hdr ? 1.0f : 2.0f);
        material.SetFloat(Name("_DstBlend", s_DstBlend), draw.hdr ? 1.0f : 0.0f);
    }

    // 8-10. The light pass with the loop's stencil, depth and culling.
    const int mask = material.SetPassSlow(draw.pass, passContext);
    // -1 means the pass could not be set; any other value is the set of vertex inputs for the
    // draw.
    if (mask == -1)
        return;
    // Applied after SetPassSlow, so that states set by the shader pass do not replace the stencil,
    // depth and culling chosen for this light.
    device.SetStencilState(device.CreateStencilState(setup.stencil), int(setup.stencilRef));
    device.SetDepthState(device.CreateDepthState(setup.depth));
    GfxRasterState raster;
    raster.cullMode = setup.cullMode;
    device.SetRasterState(device.CreateRasterState(raster));
    // User backface mode could make the quad's winding count as the back, and it would be culled.
    // The override is withdrawn right after the draw.
    if (setup.quad && device.GetUserBackfaceMode())
        device.SetForceCullMode(kCullOff);
    RenderLightGeom(device, camera, light, position, data.m_LightToWorld, setup.quad, VertexInputMasks(mask));
    device.SetForceCullMode(kCullUnknown);
}

void CleanupDeferredLighting()
{
    if (s_StencilWriteMaterial != nullptr)
        DestroySingleObject(s_StencilWriteMaterial);
    s_StencilWriteMaterial = nullptr;
}

namespace
{
    // Registers clean-up alone; there is no start-up callback because material and meshes are made
    // on demand.
    RegisterRuntimeInitializeAndCleanup s_DeferredLightingCleanup(nullptr, [](void*) { CleanupDeferredLighting(); });
}

namespace deferredloops
{
const ZezadoDad::FastPropertyName& Name(const char* text, ZezadoDad::FastPropertyName& slot)
{
    if (slot.index < 0)
        slot = ZezadoDad::FastPropertyName(text);
    return slot;
}

// Indices 0xFFFE and 0xFFFF mean no lightmap of its own; 0 is a valid index.
bool HasBakedLightmap(const RenderNode& node) { return node.lightmapIndex < 0xFFFE; }

// Static index 3 with dynamic index 0xFFFF gives 0xFFFF0003, so one comparison covers both.
uint32_t LightmapWord(const RenderNode& node) { return uint32_t(node.lightmapIndex) | (uint32_t(node.dynamicLightmapIndex) << 16); }

const SharedMaterialData* SlotMaterial(const RenderNode& node, const RenderObjectData& object)
{
    // An object may name a slot beyond the renderer's material list; callers get null and must
    // skip it.
    if (node.sharedMaterials == nullptr || int(object.materialIndex) >= node.materialCount)
        return nullptr;
    return node.sharedMaterials[object.materialIndex].sharedMaterialData;
}

bool PassDisabled(const SharedMaterialData& material, ShaderPassType type)
{
    const ShaderTagID lightMode = shadertag::kPassLightModeTagNameIDs[type];
    for (const ShaderTagID disabled : material.disabledPasses)
        if (disabled == lightMode)
            return true;
    return false;
}

CameraStackRenderingState* CurrentStack()
{
    RenderManager* manager = GetRenderManagerPtr();
    return manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
}

void SetGlobalTexture(ShaderPassContext& passContext, const char* name, ZezadoDad::FastPropertyName& slot, Texture* texture)
{
    // The context exposes the sheet as const; the cast is what lets the loops publish global
    // textures through it.
    if (ShaderPropertySheet* globals = const_cast<ShaderPropertySheet*>(passContext.properties))
        globals->SetTexture(ZezadoDad::FastTexturePropertyName(Name(name, slot)), texture);
}

bool IsShadowReceiver(const RenderLoopContext& context, const RenderNode& node, const RenderObjectData& object)
{
    if ((node.rendererFlags & RendererFlags::kReceiveShadows) == 0)
        return false;
    const float distance = context.m_ShadowCullData.shadowDistance;
    if (object.viewDepth <= distance)
        return true;
    const Matrix4x4f& m = context.m_WorldToCameraMatrix;
    const Vector3f& e = node.worldAABB.GetExtent();
    // Half the box's length along the view axis, from the third row of the view matrix. With
    // extents (1, 2, 3) and the camera along z, reach is 3; at depth 52 and shadow distance 50 the
    // nearest point is at 49, so the object still receives.
    const float reach = e.x * std::fabs(m.Get(2, 0)) + e.y * std::fabs(m.Get(2, 1)) + e.z * std::fabs(m.Get(2, 2));
    return object.viewDepth - reach <= distance;
}
} // namespace deferredloops

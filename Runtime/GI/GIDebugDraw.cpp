/*
 * Draws in two steps: a cached debug material is filled in, then its pass is set, which hands back
 * the vertex channels the immediate-mode calls need. Channels of -1 mean no pass is set, so both
 * drawing functions test for that before they begin a primitive. The materials are shared, so the
 * last properties written stay on them and a draw has to follow its own Apply call.
 * DoRenderUVOverlay replaces all three matrices and places its squares by viewport alone, while
 * DoRenderBoundingBox replaces only the world matrix and so draws with the view and projection
 * already in force.
 */
#include "Runtime/GI/GIDebugDraw.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cstring>

// Also the line colour of DoRenderBoundingBox. Channels are 8-bit values over 255, so the alpha is
// about 0.37.
const ColorRGBAf kUVColor(51.0f / 255.0f, 111.0f / 255.0f, 244.0f / 255.0f, 95.0f / 255.0f);
const ColorRGBAf kSelectedUVColor(250.0f / 255.0f, 250.0f / 255.0f, 0.0f, 95.0f / 255.0f);
// The overlay's border colour shows how it was sized: this one when it was fitted to the screen,
// the next when it has the texture's own size.
const ColorRGBAf kBoxColor(1.0f, 1.0f, 1.0f, 1.0f);
const ColorRGBAf kPixelPerfectBoxColor(242.0f / 255.0f, 184.0f / 255.0f, 68.0f / 255.0f, 1.0f);

namespace
{
    using ZezadoDad::FastPropertyName;

    // An entry's index is also its material's slot in s_DebugMaterials, which is sized from this
    // list, so a new shader needs only a new name here.
    const char* const kDebugShaderNames[] = {"Unlit/Color", "Hidden/GIDebug/TextureUV", "Hidden/GIDebug/UV1sAsPositions"};
    constexpr int kDebugShaderCount = int(sizeof(kDebugShaderNames) / sizeof(kDebugShaderNames[0]));
    // Kept for the run: the overlay draws every frame it is shown.
    Material* s_DebugMaterials[kDebugShaderCount] = {};

    // One named function, so that registering, the IsRegistered test and unregistering all use the
    // same address.
    void ReleaseBeforeObjects() { ReleaseGIDebugMaterials(); }

    // Asks for exact support, so a substitute format does not count. CalcTextureUVShaderProps
    // picks the irradiance decoding by this answer.
    bool CanSampleRGB9e5() { return IsFormatSupported(GraphicsFormat(73), kFormatUsageSample, kFormatSupportExact); }

    // Pass 0 of the material's active sub-shader with the shared context.
    int SetPass(Material* material)
    {
        ShaderPassContext* context = GetSharedPassContext();
        if (material == nullptr || context == nullptr || GetGfxDevice() == nullptr)
            return -1;
        // A shader without its parsed form falls back to sub-shader 0. The null material was
        // turned away above, which lets callers pass a Prepare result straight in.
        const Shader* shader = material->GetShader();
        const int subShader = shader != nullptr && shader->GetIntShader() != nullptr ? shader->GetIntShader()->GetActiveSubShaderIndex() : 0;
        return material->SetPassSlow(0, *context, subShader);
    }

    // Needs channels other than -1. Positions double as texture coordinates, so under the
    // overlay's 0 to 1 projection the square fills whatever viewport is set and shows the whole
    // texture.
    void DrawUnitSquare(GfxDevice& device, int channels)
    {
        device.ImmediateBegin(kPrimitiveQuads, VertexInputMasks(channels));
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners)
        {
            // Comes before the vertex because in immediate mode a vertex takes the attributes
            // current when it is issued.
            device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
            device.ImmediateVertex(c[0], c[1], 0.0f);
        }
        device.ImmediateEnd();
    }
}

RestoreViewportAndMatrices::RestoreViewportAndMatrices(GfxDevice& device)
    : m_Device(device), m_Viewport(device.GetViewport()), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

RestoreViewportAndMatrices::~RestoreViewportAndMatrices()
{
    m_Device.SetViewport(m_Viewport);
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
}

void SetStaticAndDynamicLightmapScaleAndOffset(const Vector4f& scaleOffset)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    builtins.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST), scaleOffset);
    builtins.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecDynamicLightmapST), scaleOffset);
    // The OpenGL ES device reads these by name from the property sheets
    // (the render loops hand them to every draw); the debug draws have no
    // per-draw sheet, so the shared global one carries them.
    if (ShaderPropertySheet* globals = GetSharedGlobalProperties())
    {
        globals->SetVector(BuiltinVectorName(kBuiltinVecLightmapST), scaleOffset, 0);
        globals->SetVector(BuiltinVectorName(kBuiltinVecDynamicLightmapST), scaleOffset, 0);
    }
}

// Accepts only the names in kDebugShaderNames; any other gives null. A shader that is not found
// leaves its slot empty, so the next call looks it up again.
Material* GetMaterial(const char* shaderName)
{
    for (int i = 0; i < kDebugShaderCount; ++i)
    {
        if (std::strcmp(shaderName, kDebugShaderNames[i]) != 0)
            continue;
        if (s_DebugMaterials[i] != nullptr)
            return s_DebugMaterials[i];
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
        if (shader == nullptr)
            return nullptr;
        s_DebugMaterials[i] = Material::CreateMaterial(shader, Object::HideFlags(61));
        // Released before the engine destroys every object at shut-down.
        CallbackArray& before = GlobalCallbacks::Get().beforeCleanupAllObjects;
        // The materials share one callback, so the second and third to be made must not register
        // it again.
        if (!before.IsRegistered(&ReleaseBeforeObjects))
            before.Register(&ReleaseBeforeObjects);
        return s_DebugMaterials[i];
    }
    return nullptr;
}

void ReleaseGIDebugMaterials()
{
    GlobalCallbacks::Get().beforeCleanupAllObjects.Unregister(&ReleaseBeforeObjects);
    for (Material*& material : s_DebugMaterials)
    {
        if (material != nullptr)
            DestroySingleObject(material);
        // An emptied slot lets GetMaterial make the material anew, and register the callback
        // again, after a release.
        material = nullptr;
    }
}

Material* PrepareColoredShader(const ColorRGBAf& color)
{
    Material* material = GetMaterial("Unlit/Color");
    if (material != nullptr)
        material->SetColor(FastPropertyName("_Color"), color);
    return material;
}

int ApplyColoredShader(const ColorRGBAf& color) { return SetPass(PrepareColoredShader(color)); }

void CalcTextureUVShaderProps(int type, Vector4f& decode, bool& convertToLinear, bool& staticUV1)
{
    if (type == kGITextureBaked)
    {
        // A baked lightmap keeps the caller's decode values.
        convertToLinear = false;
        // Baked lightmaps return before the reset below, which would overwrite the caller's decode
        // values.
        staticUV1 = true;
        return;
    }
    // The caller's values are dropped for every other type. Irradiance ends with x = 5 when the
    // shared-exponent format cannot be sampled and with x = -1 when it can.
    decode = Vector4f(-1.0f, 1.0f, 0.0f, 0.0f);
    if (type == kGITextureIrradiance && !CanSampleRGB9e5())
        decode.x = 5.0f;   // RGBM-encoded irradiance
    // Both conditions must hold: emissive or irradiance, and active colour space 0. Other types
    // are never converted.
    convertToLinear = (type == kGITextureEmissive || type == kGITextureIrradiance) && GetActiveColorSpace() == 0;
    staticUV1 = type == 6 || (type >= 8 && type <= 14);
}

Material* PrepareTextureUVShader(Texture* texture, const Vector4f& scaleOffset, const Vector4f& decode, bool convertToLinear,
                                 bool staticUV1, float exposure)
{
    SetStaticAndDynamicLightmapScaleAndOffset(scaleOffset);
    Material* material = GetMaterial("Hidden/GIDebug/TextureUV");
    if (material == nullptr)
        return nullptr;
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    material->SetFloat(FastPropertyName("_StaticUV1"), staticUV1 ? 1.0f : 0.0f);
    material->SetVector(FastPropertyName("_Decode_HDR"), decode);
    material->SetFloat(FastPropertyName("_ConvertToLinearSpace"), convertToLinear ? 1.0f : 0.0f);
    material->SetFloat(FastPropertyName("_Exposure"), exposure);
    return material;
}

int ApplyTextureUVShader(Texture* texture, int type, const Vector4f& scaleOffset, const Vector4f& decode, float exposure)
{
    // A copy, since CalcTextureUVShaderProps rewrites the vector in place and the caller's is
    // const.
    Vector4f props = decode;
    bool convertToLinear = false;
    bool staticUV1 = false;
    CalcTextureUVShaderProps(type, props, convertToLinear, staticUV1);
    return SetPass(PrepareTextureUVShader(texture, scaleOffset, props, convertToLinear, staticUV1, exposure));
}

int ApplyUVsAsPositionsShader(const ColorRGBAf& color, const Vector4f& scaleOffset, int lightmapType)
{
    if (lightmapType == kGILightmapNone)
        return -1;
    Material* material = GetMaterial("Hidden/GIDebug/UV1sAsPositions");
    if (material == nullptr)
        return -1;
    material->SetColor(FastPropertyName("_Color"), color);
    // Any type other than static, once none has been turned away, selects the dynamic set.
    material->SetFloat(FastPropertyName("_StaticUV1"), lightmapType == kGILightmapStatic ? 1.0f : 0.0f);
    SetStaticAndDynamicLightmapScaleAndOffset(scaleOffset);
    return SetPass(material);
}

void CalcUVOverlaySize(int textureWidth, int textureHeight, int screenWidth, int screenHeight, float scale, int& width, int& height)
{
    width = textureWidth;
    height = textureHeight;
    if (scale <= 0.0f || textureWidth <= 0 || textureHeight <= 0)
        return;
    // With a 1000 x 600 screen and scale 0.5 the space is 495 x 295. A 200 x 100 texture (aspect
    // 0.5) is limited by width: height int(247.5) = 247, width 494. A 100 x 200 texture (aspect 2)
    // would need height 990, so the space limits it to 295, width 147.
    const int availableWidth = int((float(screenWidth) - 10.0f + 0.5f) * scale);
    const int availableHeight = int((float(screenHeight) - 10.0f + 0.5f) * scale);
    const float aspect = float(textureHeight) / float(textureWidth);
    // The lower bound of 0 covers screens smaller than the margin, where the available space is
    // negative; the width then becomes 0 too.
    height = std::max(0, std::min(availableHeight, int(aspect * float(availableWidth))));
    width = int(float(height) / aspect);
}

void DoRenderBoundingBox(const AABB& box)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // The box is given in world space, so a leftover object matrix would move it. The old matrix
    // is put back even when no pass could be set.
    const Matrix4x4f world = device->GetWorldMatrix();
    device->SetWorldMatrix(Matrix4x4f::identity);
    const int channels = ApplyColoredShader(kUVColor);
    if (channels != -1)
    {
        // Slightly larger than the object, so its own faces do not hide it.
        const Vector3f extent = box.GetExtent() + box.GetExtent() * 0.01f;
        const Vector3f lo = box.GetCenter() - extent;
        const Vector3f hi = box.GetCenter() + extent;
        // Corners run round the box in x and z, so neighbours share an edge and (i + 1) % 4 closes
        // the loop. Two loops of four edges and four uprights make 12 lines, 24 vertices.
        const float corners[4][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}};
        device->ImmediateBegin(kPrimitiveLines, VertexInputMasks(channels));
        for (float y : {lo.y, hi.y})
            for (int i = 0; i < 4; ++i)
            {
                const int j = (i + 1) % 4;
                device->ImmediateVertex(corners[i][0], y, corners[i][1]);
                device->ImmediateVertex(corners[j][0], y, corners[j][1]);
            }
        for (const auto& c : corners)
        {
            device->ImmediateVertex(c[0], lo.y, c[1]);
            device->ImmediateVertex(c[0], hi.y, c[1]);
        }
        device->ImmediateEnd();
    }
    device->SetWorldMatrix(world);
}

void DoRenderUVOverlay(Texture2D* texture, int /*lightmapType*/, Object* /*object*/, int type, float scale)
{
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr || device == nullptr)
        return;
    // Declared before the first change to the device, so the early return for a missing screen and
    // the normal end both restore it.
    RestoreViewportAndMatrices restore(*device);

    int width = texture->GetDataWidth();
    int height = texture->GetDataHeight();
    if (scale > 0.0f)
    {
        const ScreenManager* screen = GetScreenManagerPtr();
        if (screen == nullptr)
            return;   // no screen to fit into
        // The sizes go in by value and come back through references to the same variables, so the
        // function never reads a half-updated size.
        CalcUVOverlaySize(width, height, screen->GetWidth(), screen->GetHeight(), scale, width, height);
    }

    Matrix4x4f projection;
    // Maps 0 to 1 in x and y onto the full viewport, which is what DrawUnitSquare draws.
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(Matrix4x4f::identity);
    device->SetWorldMatrix(Matrix4x4f::identity);

    const int border = ApplyColoredShader(scale <= 0.0f ? kPixelPerfectBoxColor : kBoxColor);
    if (border != -1)
    {
        // The border is a filled square drawn first; the image then covers all but its rim. For a
        // 100 x 50 image it spans x 4 to 105 and the image 5 to 104. In the opposite order it
        // would paint over the image.
        device->SetViewport(RectInt(4, 4, width + 2, height + 2));
        DrawUnitSquare(*device, border);
    }
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    // Matters for baked textures only, as other types replace it. Without lightmap settings the
    // same default as theirs is used.
    const Vector4f decode = settings != nullptr ? settings->GetLightmapDecodeValues() : Vector4f(-1.0f, 1.0f, 0.0f, 0.0f);
    const int image = ApplyTextureUVShader(texture, type, Vector4f(1.0f, 1.0f, 0.0f, 0.0f), decode, 0.0f);
    if (image != -1)
    {
        device->SetViewport(RectInt(5, 5, width, height));
        DrawUnitSquare(*device, image);
    }
    // The terrain's UV charts over the texture would follow here; this
    // build has no terrains.
}

/*
 * Produces the environment light as a cubemap of linear RGBA floats, and hashes that tell when it
 * has to be produced again. GenerateEnvironmentData picks a source from the ambient mode in the
 * render settings: a skybox drawn and read back face by face, three ambient colours, or one flat
 * colour. Skybox and three-colour faces pass through CalculateEnlightenEnvironmentFaceProcessor,
 * which applies intensity and converts to linear. ComputeEnvironmentLightingHash branches on the
 * same mode and hashes the inputs of the chosen source, so a change to how a source is generated
 * usually needs a matching change there.
 */
#include "Runtime/GI/EnvironmentData.h"

#include "Runtime/Camera/CameraRenderOldState.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GI/GIHashing.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Converts one face of r * r RGBA texels into its slot of the output. Intensity is applied to the
// gamma value, whichever space the input is in: with intensity 0.5, an input of 1.0 becomes
// GammaToLinearSpace(0.5), about 0.21, not 0.5. An invalid argument leaves the output untouched.
void CalculateEnlightenEnvironmentFaceProcessor::operator()(const float* image, int r, int face, bool gammaInput) const
{
    if (m_Out == nullptr || image == nullptr || r <= 0 || face < 0 || face > 5)
        return;
    // Faces lie one after another, four floats a texel, so the caller's buffer must hold 6 * r * r
    // * 4 floats. With r = 8, face 2 starts at float 512 of 1536.
    float* out = m_Out + size_t(face) * size_t(r) * size_t(r) * 4;
    for (size_t t = 0; t < size_t(r) * size_t(r); ++t)
    {
        for (int c = 0; c < 3; ++c)
        {
            const float v = image[t * 4 + size_t(c)];
            out[t * 4 + size_t(c)] = gammaInput ? GammaToLinearSpace(m_Intensity * v) : GammaToLinearSpace(m_Intensity * LinearToGammaSpace(v));
        }
        // The input alpha is dropped; these faces are always opaque.
        out[t * 4 + 3] = 1.0f;
    }
}

// Fills all six faces with one gamma colour converted to linear. Unlike the face processor it
// applies no intensity and keeps the colour's own alpha. It reports true even when there is
// nothing to write.
bool GenerateEnvironmentDataFromColor(const ColorRGBAf& color, int resolution, float* out)
{
    if (out == nullptr || resolution <= 0)
        return true;
    const float texel[4] = {GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a};
    for (size_t t = 0; t < size_t(6) * size_t(resolution) * size_t(resolution); ++t)
        std::memcpy(out + t * 4, texel, sizeof(texel));
    return true;
}

namespace
{
    // The sun's local (0, 0, -1) axis in world space, or that vector itself when there is no sun.
    // hierarchyReady turns false only when a sun exists but its game object has no Transform yet;
    // having no sun counts as ready.
    Vector3f SunDirectionOf(const RenderSettings& settings, bool& hierarchyReady)
    {
        hierarchyReady = true;
        const Light* sun = settings.GetSun(~uint64_t(0));
        if (sun == nullptr)
            return Vector3f(0, 0, -1);
        const Transform* t = sun->GetGameObject().QueryComponent<Transform>();
        hierarchyReady = t != nullptr;
        return t != nullptr ? t->TransformDirection(Vector3f(0, 0, -1)) : Vector3f(0, 0, -1);
    }

    // The skybox drawn into the six faces through a temporary target and
    // read back; every state it changes is put back.
    bool RenderSkyboxFaces(Material& skybox, const RenderSettings& settings, int r, float* out)
    {
        if (!IsGfxDevice())
            return false;
        GfxDevice& device = *GetGfxDevice();
        ShaderPassContext* context = GetSharedPassContext();
        if (context == nullptr)
            return false;
        // The frame is begun here only when the caller is not already inside one, and each exit
        // below ends it only in that case, so a caller's frame is never closed early.
        const bool began = !device.IsInsideFrame();
        if (began)
            device.BeginFrame();
        if (!device.IsValidState())
        {
            if (began)
                device.EndFrame();
            return false;
        }
        // Half float keeps sky values above 1; the 8-bit fallback clamps them.
        const bool halfFloat = IsFormatSupported(kFormatRGBA16_SFloat, kFormatUsageRender, kFormatSupportExact);
        RenderTexture* target = GetRenderBufferManager().GetTempBuffer(r, r, DepthBufferFormat(1), halfFloat ? kFormatRGBA16_SFloat : kFormatRGBA8_UNorm,
                                                                      kFormatNone);
        if (target == nullptr)
        {
            if (began)
                device.EndFrame();
            return false;
        }
        CameraRenderOldState state;
        StoreRenderState(state, *context);
        RenderTexture::SetActive(target);
        const bool backface = device.GetUserBackfaceMode();
        device.SetUserBackfaceMode(true);
        Matrix4x4f projection;
        // A 90 degree field of view at aspect 1 covers exactly one cube face, so six views join
        // without gap or overlap.
        projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
        device.SetProjectionMatrix(projection);

        // From here on a failure is carried in this flag instead of returned, so that the state
        // and the temporary target are always given back at the end.
        bool ok = true;
        bool hierarchyReady = true;
        SunDirectionOf(settings, hierarchyReady);
        if (!hierarchyReady)
        {
            WarningString("Transform hierarchy isn't initialized yet, ProcessSkybox will not render the skybox.");
            ok = false;
        }
        // Pixels count as linear only when the active colour space is 1 and the target does no
        // sRGB conversion.
        const bool gammaInput = target->GetSRGBReadWrite() || GetActiveColorSpace() != 1;
        const ZezadoDad::IntShader* runtime = skybox.GetShader() != nullptr ? skybox.GetShader()->GetIntShader() : nullptr;
        // A shader with exactly six passes in its active subshader is drawn one pass a face; any
        // other is drawn whole for each view. The clamp keeps an out-of-range active index inside
        // the subshader list.
        const bool sixPasses = runtime != nullptr && runtime->GetSubShaderCount() > 0 &&
                               runtime->GetSubShader(std::clamp(runtime->GetActiveSubShaderIndex(), 0, runtime->GetSubShaderCount() - 1)).GetPassCount() == 6;
        // Maps an output face to the index RenderSingleFace expects: output face 0 draws skybox
        // face 2, output face 4 draws skybox face 0.
        static const int kSkyboxFace[6] = {2, 3, 4, 5, 0, 1};
        const CalculateEnlightenEnvironmentFaceProcessor processor(out, settings.m_AmbientIntensity);
        // The CPU image holds full floats even though the target is half float, so the copy loop
        // below can read its rows as plain floats.
        Image image(r, r, halfFloat ? kFormatRGBA32_SFloat : kFormatRGBA8_UNorm, kMemTempAlloc);
        std::vector<float> floats(size_t(r) * size_t(r) * 4);
        for (int f = 0; f < 6 && ok; ++f)
        {
            Matrix4x4f view;
            view.SetBasisTransposed(kCubemapOrthoBases[f][0], kCubemapOrthoBases[f][1], kCubemapOrthoBases[f][2]);
            device.SetViewMatrix(view);
            device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
            if (sixPasses)
                Skybox::RenderSingleFace(&skybox, kSkyboxFace[f]);
            else
                Skybox::RenderAllFaces(&skybox);
            // Refers to the image's own memory, so both the readback and the flip change the rows
            // that are read below.
            ImageReference reference(r, r, image.GetRowBytes(), image.GetFormat(), image.GetImageData());
            if (!device.ReadbackImage(reference, 0, 0, r, r, 0, 0))
            {
                // Faces converted before this one are already in the output, so after a false
                // result its contents are incomplete.
                ok = false;
                break;
            }
            // Rows come bottom first where texture coordinates start at the
            // bottom left; elsewhere they are turned over to match.
            if (!GetGraphicsCaps().usesOpenGLTextureCoords)
                reference.FlipImageY();
            // Copies row by row because the image's row pitch need not equal r texels, while the
            // processor expects tightly packed ones. Bytes map to 0..1, for example 51 to 0.2.
            for (int y = 0; y < r; ++y)
                for (int x = 0; x < r * 4; ++x)
                    floats[size_t(y) * size_t(r) * 4 + size_t(x)] =
                        halfFloat ? reinterpret_cast<const float*>(image.GetRowPtr(y))[x] : float(image.GetRowPtr(y)[x]) / 255.0f;
            processor(floats.data(), r, f, gammaInput);
        }
        device.SetUserBackfaceMode(backface);
        RestoreRenderState(state, *context);
        GetRenderBufferManager().ReleaseTempBuffer(target);
        if (began)
            device.EndFrame();
        return ok;
    }
}

// Fills the output for the ambient mode in force. A skybox mode without a material falls through
// to the flat sky colour, as does any mode that is not trilight. False means a bad argument, no
// render settings or a failed skybox render.
bool GenerateEnvironmentData(int resolution, float* out)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (out == nullptr || settings == nullptr || resolution <= 0)
        return false;
    Material* skybox = settings->m_SkyboxMaterial;
    if (settings->m_AmbientMode == RenderSettings::kAmbientSkybox && skybox != nullptr)
        return RenderSkyboxFaces(*skybox, *settings, resolution, out);
    if (settings->m_AmbientMode == RenderSettings::kAmbientTrilight)
    {
        // Face 2 takes the sky colour, face 3 the ground colour and the four sides the equator
        // colour.
        const ColorRGBAf* faces[6] = {&settings->m_AmbientEquatorColor, &settings->m_AmbientEquatorColor, &settings->m_AmbientSkyColor,
                                      &settings->m_AmbientGroundColor,  &settings->m_AmbientEquatorColor, &settings->m_AmbientEquatorColor};
        std::vector<float> image(size_t(resolution) * size_t(resolution) * 4);
        // Ambient intensity scales only the skybox; with 1.0 the colours are just converted from
        // gamma to linear.
        const CalculateEnlightenEnvironmentFaceProcessor processor(out, 1.0f);
        for (int f = 0; f < 6; ++f)
        {
            for (size_t t = 0; t < size_t(resolution) * size_t(resolution); ++t)
            {
                image[t * 4 + 0] = faces[f]->r;
                image[t * 4 + 1] = faces[f]->g;
                image[t * 4 + 2] = faces[f]->b;
                image[t * 4 + 3] = faces[f]->a;
            }
            processor(image.data(), resolution, f, true);
        }
        return true;
    }
    return GenerateEnvironmentDataFromColor(settings->m_AmbientSkyColor, resolution, out);
}

namespace
{
    // Uses the same conversion as the flat colour fill, so the hash follows the values that are
    // generated.
    void HashLinearColor(Hash128& h, const ColorRGBAf& c)
    {
        const float v[4] = {GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a};
        HashInto(h, v, sizeof(v));
    }

    Vector3f SunDirection(const RenderSettings& settings)
    {
        bool ready = true;
        return SunDirectionOf(settings, ready);
    }

    void HashName(Hash128& h, ZezadoDad::FastPropertyName name)
    {
        const char* text = name.GetName();
        if (text != nullptr)
            HashInto(h, text, std::strlen(text));
    }
}

// Combines the material's properties with the sun direction, since a sky may be drawn from the
// sun's position. The direction is quantised, so tiny changes in it need not give a new hash. A
// null material adds an empty hash.
Hash128 ComputeSkyboxHash(Material* material)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    const Vector3f sun = settings != nullptr ? SunDirection(*settings) : Vector3f(0, 0, -1);
    return CombineHashes(gi::ComputeAllPropsHash(material), Hash128(), QuantisedVectorHash(sun));
}

// Ambient intensity is included because the skybox faces are scaled by it.
Hash128 ComputeEnvironmentHashFromSkybox()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (settings == nullptr)
        return Hash128();
    Hash128 h = ComputeSkyboxHash(settings->m_SkyboxMaterial);
    HashValueInto(h, settings->m_AmbientIntensity);
    return h;
}

// Compare the result with an earlier one to learn whether the environment changed. Without render
// settings it is the empty hash. The resolution is not part of it, so a caller that changes the
// resolution has to regenerate regardless.
Hash128 ComputeEnvironmentLightingHash()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (settings == nullptr)
        return Hash128();
    Hash128 h;
    if (settings->m_AmbientMode == RenderSettings::kAmbientSkybox && static_cast<Material*>(settings->m_SkyboxMaterial) != nullptr)
        h = ComputeEnvironmentHashFromSkybox();
    else if (settings->m_AmbientMode == RenderSettings::kAmbientTrilight)
    {
        HashLinearColor(h, settings->m_AmbientSkyColor);
        HashLinearColor(h, settings->m_AmbientEquatorColor);
        HashLinearColor(h, settings->m_AmbientGroundColor);
    }
    else
    {
        const ColorRGBAf& sky = settings->m_AmbientSkyColor;
        // A black sky hashes as no colour at all.
        if (sky.r != 0.0f || sky.g != 0.0f || sky.b != 0.0f)
            HashLinearColor(h, sky);
    }
    // Keeps modes apart that share their colours, and still gives a black sky, which adds no
    // colour above, a hash of its own mode.
    const float mode = float(settings->m_AmbientMode);
    HashValueInto(h, mode);
    const uint32_t constant = 0x0C02D526u;
    HashValueInto(h, constant);
    return h;
}

namespace gi
{
    // Hashes each saved property on its own, then sorts the hashes before combining them, so the
    // result does not depend on the order in which the property sheet lists them. A null material
    // gives the empty hash.
    Hash128 ComputeAllPropsHash(Material* material)
    {
        if (material == nullptr)
            return Hash128();
        const ZeltoPropertySheet::SavedProperties& saved = material->GetSavedProperties();
        std::vector<Hash128> hashes;
        for (const auto& entry : saved.m_TexEnvs)
        {
            Hash128 h;
            HashName(h, entry.first);
            // Scale and offset are two floats each, hence 8 bytes.
            HashInto(h, &entry.second.m_Scale, 8);
            HashInto(h, &entry.second.m_Offset, 8);
            // When the instance ID does not resolve to a texture, the sampler settings are left
            // out and the entry still counts with its name, scale and offset.
            const Texture* texture = dynamic_cast<const Texture*>(Object::IDToPointer(entry.second.m_Texture.instanceID));
            if (texture != nullptr)
            {
                const TextureSettings& s = texture->GetSettings();
                HashValueInto(h, s.m_WrapU);
                HashValueInto(h, s.m_WrapV);
                HashValueInto(h, s.m_WrapW);
                HashValueInto(h, s.m_FilterMode);
            }
            hashes.push_back(h);
        }
        for (const auto& entry : saved.m_Floats)
        {
            Hash128 h;
            HashName(h, entry.first);
            HashValueInto(h, entry.second);
            hashes.push_back(h);
        }
        for (const auto& entry : saved.m_Colors)
        {
            Hash128 h;
            HashName(h, entry.first);
            HashInto(h, &entry.second, 16);
            hashes.push_back(h);
        }
        // Compares both 64-bit halves, so equal elements are identical hashes and their relative
        // order cannot matter.
        std::sort(hashes.begin(), hashes.end(), [](const Hash128& a, const Hash128& b) {
            return a.hashData.u64[0] != b.hashData.u64[0] ? a.hashData.u64[0] < b.hashData.u64[0] : a.hashData.u64[1] < b.hashData.u64[1];
        });
        Hash128 h;
        if (!hashes.empty())
            HashInto(h, hashes.data(), hashes.size() * sizeof(Hash128));
        const uint32_t flags = material->GetLightmapFlags();
        HashValueInto(h, flags);
        const core::string& keywords = material->GetShaderKeywords();
        if (!keywords.empty())
            HashInto(h, keywords.data(), keywords.size());
        const int32_t colorSpace = GetActiveColorSpace();
        HashValueInto(h, colorSpace);
        const LightmapSettings* inForce = GetLightmapSettingsPtr();
        // Missing lightmap settings hash the same as an albedo boost of 1.
        const float boost = inForce != nullptr ? inForce->GetGISettings().m_AlbedoBoost : 1.0f;
        HashValueInto(h, boost);
        return h;
    }
}

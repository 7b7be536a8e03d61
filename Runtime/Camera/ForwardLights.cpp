/*
 * Sorts the lights that reach one object into a main light, pixel lights, vertex lights and
 * spherical harmonics, then turns the result into shader state. FindForwardLightsForObject appends
 * a variable-length block to a shared byte array: a header, light pointers with pixel lights
 * first, then one occlusion float per pointer. The Setup functions read that block back, so both
 * sides must agree on the layout and on which fade belongs to which slot. Keywords, light matrix
 * and cookie texture go through helpers common to the base and additive passes. The rest covers
 * attenuation curves, scissor rectangles and falloff tables with their hashes.
 */
#include "Runtime/Camera/ForwardLights.h"

#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Math/Hash/SpookyV2.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    const ZezadoDad::FastPropertyName& LightTexture0Name()
    {
        // Being local to the function, the name is built on the first call rather than during
        // static initialisation, and reused after that.
        static const ZezadoDad::FastPropertyName s_Name("_LightTexture0");
        return s_Name;
    }

    const ZezadoDad::FastPropertyName& ProbesOcclusionName()
    {
        static const ZezadoDad::FastPropertyName s_Name("zelto_ProbesOcclusion");
        return s_Name;
    }

    void SetVector(BuiltinShaderParamValues& values, int slot, const Vector4f& v) { values.SetVectorParam(BuiltinShaderVectorParam(slot), v); }

    Vector4f ColorVector(const ColorRGBAf& c, float scale) { return Vector4f(c.r * scale, c.g * scale, c.b * scale, c.a * scale); }

    float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

    // Tells how far the light at a cut-off stands above its lower neighbour, as a share of the gap
    // between both neighbours. With importances 5, 3, 1 the result is 2 / 4.001, about 0.5. It
    // falls to 0 as the light drops to the level of the next one, so a swap of the two in the
    // order causes no jump. Needs valid entries on both sides of `at`.
    float BoundaryFade(const CulledLight* c, int at)
    {
        const float above = c[at - 1].importance, here = c[at].importance, below = c[at + 1].importance;
        // A gap this wide equals the step GetRenderModeSortBias puts between render modes, so the
        // neighbours are not treated as competing and no fade is used.
        if (above - below >= 1000.0f)
            return 1.0f;
        // The 0.001 keeps the division defined when all three importances are equal; the fade is
        // then 0.
        return Clamp01((here - below) / (above - below + 0.001f));
    }

    // The first and last candidates lack a neighbour and get no fade. A boundary of -1, meaning
    // none was recorded, fails the first test before any element is read.
    bool BoundaryFadeApplies(const CulledLight* c, int at, int n) { return at > 0 && at < n - 1 && c[at - 1].importance - c[at + 1].importance < 1000.0f; }

    float OcclusionFromMask(const Vector4f& mask, int channel)
    {
        switch (channel)
        {
        case 0: return mask.x;
        case 1: return mask.y;
        case 2: return mask.z;
        case 3: return mask.w;
        // Any channel outside 0 to 3, such as the -1 used when there is no main light, counts as
        // unoccluded.
        default: return 1.0f;
        }
    }

    // The keywords cleared together before a new light type is chosen, so that one left by an
    // earlier light cannot stay on beside it.
    const keywords::BuiltinKeyword kLightKeywords[5] = {keywords::kSpot, keywords::kDirectional, keywords::kDirectionalCookie,
                                                        keywords::kPoint, keywords::kPointCookie};
}

// ---- the per-object decision -----------------------------------------------------------------

size_t FindForwardLightsForObject(ForwardLightsBlockArray& blocks, const CulledLight* lights, unsigned count, const ActiveLights& active,
                                  const RenderNode& node, const ShaderPropertySheet* customProperties, bool dropOffscreenLights,
                                  const FindForwardLightsParams& params, float occlusionFade)
{
    // Candidates must arrive in descending importance, since the slot limits and the fades both
    // rely on neighbours in that order. The result is a byte offset into `blocks` rather than a
    // pointer, because a later append may move the storage. The block stores raw pointers into
    // active.lights, so that array must stay alive and unmoved while the block is in use.
    const uint8_t flags = params.flags;
    const bool lightListPass = (flags & kForwardLightsLightListPass) != 0;
    const int shMode = (flags >> kForwardLightsSHModeShift) & 7;

    // 1. Off-screen candidates leave the list unless this is a light-list pass.
    dynamic_array<CulledLight> filtered(kMemTempAlloc);
    if (!lightListPass && dropOffscreenLights && count != 0)
    {
        // From here on `lights` points into `filtered`, so later candidate positions, including
        // those used for the fades, refer to the shortened list. The fades therefore compare
        // neighbours that survived the filter.
        filtered.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            if (active.lights[lights[i].lightIndex].offScreen == 0)
                filtered.push_back(lights[i]);
        lights = filtered.data();
        count = unsigned(filtered.size());
    }
    const int n = int(count);

    // 2. The header, with room for every candidate's pointer.
    const size_t offset = (blocks.size() + 15) & ~size_t(15);
    const size_t headerEnd = offset + sizeof(ForwardLightsBlock);
    // A provisional size that holds one pointer per candidate, the most the pixel list can need.
    // The final size, with occlusions, is set once the counts are known.
    blocks.resize_uninitialized(headerEnd + size_t(n) * sizeof(void*));
    // Filled in as a local copy and written to the block at the very end, so growing the array
    // cannot invalidate it.
    ForwardLightsBlock header;
    header.shMode = shMode;
    header.mainLight = nullptr;
    header.mainLightOcclusion = 1.0f;
    header.pixelLightCount = 0;
    header.vertexLightCount = 0;
    header.pixelToVertexFade = 1.0f;
    header.lastVertexFade = 1.0f;
    SphericalHarmonicsL2 sh;
    // The lights folded into SH go into `sh`; the ambient probe is added
    // last, and an object with nothing else takes the ambient's constants,
    // which the probe context holds already.
    const bool ambientWanted = (shMode == 0 || shMode == 1) && params.probes != nullptr;
    bool lightsInSH = false;
    const ActiveLight* listed[8];
    int listedCount = 0;
    const ActiveLight* vertex[4];
    int vertexCandidate[4];
    int vertexCount = 0;
    const AABB& bounds = node.worldAABB;

    if (lightListPass)
    {
        // 3. The first eight candidates, as they come.
        listedCount = std::min(n, 8);
        for (int i = 0; i < listedCount; ++i)
            listed[i] = &active.lights[lights[i].lightIndex];
    }
    else
    {
        const uint32_t layerMask = 1u << (node.layer & 31);
        // 4. The camera's main directional light, when it lights this layer.
        if (active.hasMainLight && !active.lights.empty())
        {
            const ActiveLight& main = active.lights[0];
            // A main light with a cookie is not taken here; if it is among the candidates, the
            // loop below handles it like the others.
            if ((main.cullingMask & layerMask) != 0 && main.hasCookie == 0)
                header.mainLight = &main;
        }
        // 5. The ambient (added with the SH below).

        int boundary = -1;
        int pixelCount = 0;
        // Pixel pointers are written straight to their final place after the header. This pointer
        // is valid only until the next resize of `blocks`.
        const ActiveLight** pixel = reinterpret_cast<const ActiveLight**>(blocks.data() + headerEnd);
        if ((flags & kForwardLightsNoLights) == 0)
        {
            // 6. Main, pixel, vertex and SH lights in importance order.
            const bool lightmapped = (flags & kForwardLightsLightmapped) != 0;
            for (int i = 0; i < n; ++i)
            {
                const ActiveLight& light = active.lights[lights[i].lightIndex];
                // The main light has its own header field and must not be counted a second time as
                // a pixel or SH light.
                if (&light == header.mainLight)
                    continue;
                const bool directional = light.lightType == kLightDirectional;
                // Without a camera main light, the most important directional light that has no
                // cookie and is not marked NotImportant takes the role. It uses up no pixel slot.
                if (header.mainLight == nullptr && directional && light.renderMode != kLightRenderModeNotImportant && light.hasCookie == 0)
                {
                    header.mainLight = &light;
                    continue;
                }
                const bool important = light.renderMode == kLightRenderModeImportant;
                const bool autoMode = light.renderMode == kLightRenderModeAuto;
                // Important lights ignore the limit but still count towards it. With
                // maxPixelLights of 2 and two important lights ahead, the first auto light already
                // fails the test and moves on to the vertex or SH stage.
                if ((important || (autoMode && pixelCount < params.maxPixelLights)) && (flags & kForwardLightsNoPixelLights) == 0)
                {
                    pixel[pixelCount++] = &light;
                    // Only an auto light that fills the last slot marks the boundary, as an
                    // important light would keep its slot whatever its rank.
                    if (pixelCount == params.maxPixelLights && !important)
                        boundary = i;
                    continue;
                }
                // Lightmapped objects take no vertex or SH share from the remaining lights.
                if (lightmapped)
                    continue;
                // Vertex slots are fed as positions, which a directional light lacks, so it goes
                // to SH at once. Local lights go there after the four slots are full.
                if (directional || vertexCount == 4)
                {
                    AddLightToSH(bounds, *light.light, sh, 1.0f);
                    lightsInSH = true;
                }
                else
                {
                    vertexCandidate[vertexCount] = i;
                    vertex[vertexCount++] = &light;
                }
            }

            // 7. The fades at the two boundaries.
            if (BoundaryFadeApplies(lights, boundary, n))
            {
                header.pixelToVertexFade = BoundaryFade(lights, boundary);
                if (!lightmapped)
                {
                    const ActiveLight& light = active.lights[lights[boundary].lightIndex];
                    if (light.lightType == kLightDirectional)
                    {
                        AddLightToSH(bounds, *light.light, sh, 1.0f - header.pixelToVertexFade);
                        lightsInSH = true;
                    }
                    else
                    {
                        // Makes room at the front for the boundary light, because
                        // SetupForwardBaseLights gives slot 0 the remaining share. With four
                        // lights already present, the last one leaves the list; copying from the
                        // back avoids overwriting entries not yet moved.
                        const int keep = std::min(vertexCount, 3);
                        for (int k = keep; k > 0; --k)
                        {
                            vertex[k] = vertex[k - 1];
                            vertexCandidate[k] = vertexCandidate[k - 1];
                        }
                        vertex[0] = &light;
                        vertexCandidate[0] = boundary;
                        vertexCount = keep + 1;
                    }
                }
            }
            // Runs after the shift above, so it looks at the light that really ends up last.
            if (vertexCount > 0)
            {
                // The last vertex light's own place among the candidates.
                const int u = vertexCandidate[vertexCount - 1];
                if (BoundaryFadeApplies(lights, u, n))
                    header.lastVertexFade = BoundaryFade(lights, u);
            }
        }
        header.pixelLightCount = pixelCount;
    }

    // 8. Blended light probes.
    if (shMode >= 2 && shMode <= 4 && params.probes != nullptr && params.probes->HasProbes())
    {
        SphericalHarmonicsL2 probe;
        CalculateLightProbeCoefficients(*params.probes, node.lightProbeCoords, LightProbeCoefficientType(shMode), probe);
        sh += probe;
    }
    // 9. The shader form of the SH.
    if (shMode == 5 && customProperties != nullptr)
        ExtractSHCoefficientsFromPropertySheet(header.sh, *customProperties);
    else if (ambientWanted && !lightsInSH)
        std::memcpy(header.sh, params.probes->m_AmbientSHConstants, sizeof(header.sh));
    else
    {
        if (ambientWanted)
            sh += params.probes->m_AmbientProbe;
        SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, header.sh);
    }

    // Lay out the lights: pixel lights are in place, vertex (or listed)
    // lights follow them.
    const ActiveLight* const* tail = lightListPass ? listed : vertex;
    const int tailCount = lightListPass ? listedCount : vertexCount;
    header.vertexLightCount = tailCount;
    const int total = header.pixelLightCount + tailCount;
    // The final size, 12 bytes per light with 8-byte pointers, may be larger or smaller than the
    // provisional one. The call can move the storage, so `base` and `slots` are fetched afterwards
    // and `pixel` must not be used again. Pixel pointers already written are carried over.
    blocks.resize_uninitialized(headerEnd + size_t(total) * (sizeof(void*) + sizeof(float)));
    uint8_t* base = blocks.data() + offset;
    const ActiveLight** slots = reinterpret_cast<const ActiveLight**>(base + sizeof(ForwardLightsBlock));
    for (int k = 0; k < tailCount; ++k)
        slots[header.pixelLightCount + k] = tail[k];
    // Floats follow the last pointer, so occlusions[k] belongs to slots[k]. Placing pointers first
    // keeps them aligned without padding.
    float* occlusions = reinterpret_cast<float*>(slots + total);

    // 10. Baked occlusion of each listed light and of the main light.
    Vector4f mask;
    const int customOcclusion = shMode == 5 && customProperties != nullptr
        ? customProperties->FindPropertyIndex(ProbesOcclusionName(), kShaderPropertyVector) : -1;
    if (customOcclusion >= 0)
    {
        mask = customProperties->GetVectorValueInsRGBSpace(customOcclusion);
        const int mainChannel = header.mainLight != nullptr ? header.mainLight->occlusionMaskChannel : -1;
        // occlusionFade is added before clamping, so it lifts occlusion towards 1: a mask of 0.3
        // with a fade of 0.5 gives 0.8, and a fade of 1 removes the occlusion entirely.
        header.mainLightOcclusion = Clamp01(OcclusionFromMask(mask, mainChannel) + occlusionFade);
        for (int k = 0; k < total; ++k)
            occlusions[k] = Clamp01(OcclusionFromMask(mask, slots[k]->occlusionMaskChannel) + occlusionFade);
    }
    else if (shMode >= 2 && params.probes != nullptr && params.probes->HasOcclusionData())
    {
        const int mainIndex = header.mainLight != nullptr ? header.mainLight->probeOcclusionLightIndex : -1;
        header.mainLightOcclusion = Clamp01(CalculateLightOcclusion(*params.probes, node.lightProbeCoords, mainIndex) + occlusionFade);
        for (int k = 0; k < total; ++k)
            occlusions[k] =
                Clamp01(CalculateLightOcclusion(*params.probes, node.lightProbeCoords, slots[k]->probeOcclusionLightIndex) + occlusionFade);
    }
    else
    {
        for (int k = 0; k < total; ++k)
            occlusions[k] = 1.0f;
    }
    std::memcpy(base, &header, sizeof(header));
    return offset;
}

// Approximates a light as a directional one seen from the centre of the bounds. `weight` lets a
// boundary light add just the share its pixel version gives up.
void AddLightToSH(const AABB& bounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight)
{
    Vector3f direction;
    ColorRGBAf color = light.m_FinalColor;
    if (light.m_Type == kLightDirectional)
        direction = -light.GetForward();
    else
    {
        const Vector3f v = light.GetWorldPosition() - bounds.GetCenter();
        const float d2 = SqrMagnitude(v);
        // A light practically at the centre has no usable direction, and dividing by its distance
        // would blow up, so a zero vector is passed.
        direction = d2 > 1e-30f ? v / std::sqrt(d2) : Vector3f(0, 0, 0);
        const float e2 = SqrMagnitude(bounds.GetExtent());
        const float range = GetLightRange(light);
        const float r2 = range * range;
        // Taking the larger of squared distance and squared extent keeps a light inside a big
        // object from counting at full strength. With range 10, d2 = 4 and e2 = 3, the factor is 1
        // / (0.25 * 4 + 1) = 0.5.
        float a = 1.0f / (25.0f / r2 * std::max(d2, e2) + 1.0f);
        // An object larger than the light's range is only partly lit, so the factor shrinks
        // further: r2 = 100 against e2 = 400 leaves a quarter.
        if (e2 > r2)
            a = a * r2 / e2;
        color = ColorRGBAf(color.r * a, color.g * a, color.b * a, color.a * a);
    }
    sh.AddDirectionalLight(direction, ColorRGBAf(color.r * weight, color.g * weight, color.b * weight, color.a * weight));
}

void ExtractSHCoefficientsFromPropertySheet(Vector4f out[7], const ShaderPropertySheet& sheet)
{
    static const char* const kNames[7] = {"zelto_SHAr", "zelto_SHAg", "zelto_SHAb", "zelto_SHBr", "zelto_SHBg", "zelto_SHBb", "zelto_SHC"};
    for (int i = 0; i < 7; ++i)
    {
        const int index = sheet.FindPropertyIndex(ZezadoDad::FastPropertyName(kNames[i]), kShaderPropertyVector);
        // A coefficient missing from the sheet becomes zero, so `out` is completely written in
        // every case.
        out[i] = index >= 0 ? sheet.GetVectorValueInsRGBSpace(index) : Vector4f(0, 0, 0, 0);
    }
}

// ---- set-up of shader state -------------------------------------------------------------------

void SetupForwardBaseLights(const ForwardLightsBlock& block, BuiltinShaderParamValues& values, ShaderPassContext& context,
                            ShaderPropertySheet* sheet, const TextureRef& spotDefault, const TextureRef& pointDefault)
{
    const int v = block.vertexLightCount;
    const ActiveLight* const* lights = block.GetLights() + block.pixelLightCount;
    const float* occlusions = block.GetOcclusions() + block.pixelLightCount;
    // Unused slots keep a black colour and therefore add nothing, whatever their position.
    Vector4f x(0, 0, 0, 0), y(0, 0, 0, 0), z(0, 0, 0, 0), atten(1, 1, 1, 1);
    Vector4f colors[4] = {Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0)};
    // A block from a light-list pass may carry up to eight lights; no more than the first four fit
    // these packed vectors.
    for (int k = 0; k < v && k < 4; ++k)
    {
        const SharedLightData& light = *lights[k]->light;
        const Vector3f p = light.GetWorldPosition();
        float fade = 1.0f;
        // Slot 0 holds the boundary light when a pixel-to-vertex fade is active, so it gets the
        // complement of that fade. This test comes first and wins when the same light is also the
        // last one.
        if (k == 0 && block.pixelToVertexFade != 1.0f)
            fade = 1.0f - block.pixelToVertexFade;
        else if (k == v - 1)
            fade = block.lastVertexFade;
        fade *= occlusions[k];
        const float range = GetLightRange(light);
        x[k] = p.x;
        y[k] = p.y;
        z[k] = p.z;
        // The factor of the 1 / (1 + 25 * d2 / r2) curve that LightAttenuateApprox uses; range 10
        // gives 0.25.
        atten[k] = 25.0f / (range * range);
        colors[k] = ColorVector(light.m_VertexLight.color, fade);
    }
    if (v > 0)
    {
        SetVector(values, kBuiltinVec4LightPosX0, x);
        SetVector(values, kBuiltinVec4LightPosY0, y);
        SetVector(values, kBuiltinVec4LightPosZ0, z);
        SetVector(values, kBuiltinVec4LightAtten0, atten);
        for (int k = 0; k < 4; ++k)
            SetVector(values, kBuiltinVecLightColor0 + k, colors[k]);
        context.keywords.Enable(keywords::kVertexLightOn);
    }
    else
    {
        // The light vectors keep their former values here, so the keyword alone tells the shader
        // to ignore them.
        context.keywords.Disable(keywords::kVertexLightOn);
    }

    if (block.mainLight != nullptr)
    {
        const SharedLightData& light = *block.mainLight->light;
        const Vector3f f = light.GetForward();
        // Points towards the light, with w = 0 marking a direction; local lights in
        // SetupForwardAddLight use w = 1 for a position.
        SetVector(values, kBuiltinVecWorldSpaceLightPos0, Vector4f(-f.x, -f.y, -f.z, 0.0f));
        // The current matrix is read first because CalculateLightMatrix leaves its output
        // untouched for some lights, such as a directional one without a cookie. Writing back an
        // unset matrix would damage the parameter.
        Matrix4x4f worldToLight = values.GetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatWorldToLight));
        CalculateLightMatrix(light, &worldToLight);
        values.SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatWorldToLight), worldToLight);
        SetupLightShaderKeyword(light, context);
        SetupLightShaderProperties(light, block.mainLightOcclusion, values, sheet, block.mainLight->cookie, spotDefault, pointDefault);
    }
    else
    {
        SetVector(values, kBuiltinVecWorldSpaceLightPos0, Vector4f(0, 0, 0, 0));
        // A black colour cancels the main light, since keywords and matrix from an earlier draw
        // are not reset here.
        SetVector(values, kBuiltinVecLightColor0Forward, Vector4f(0, 0, 0, 0));
    }
}

void SetupForwardAddLight(const SharedLightData& light, float fade, BuiltinShaderParamValues& values, ShaderPassContext& context,
                          ShaderPropertySheet* sheet, const TextureRef& cookie, const TextureRef& spotDefault, const TextureRef& pointDefault)
{
    if (light.m_Type == kLightDirectional)
    {
        const Vector3f f = light.GetForward();
        SetVector(values, kBuiltinVecWorldSpaceLightPos0, Vector4f(-f.x, -f.y, -f.z, 0.0f));
    }
    else
    {
        const Vector3f p = light.GetWorldPosition();
        SetVector(values, kBuiltinVecWorldSpaceLightPos0, Vector4f(p.x, p.y, p.z, 1.0f));
    }
    Matrix4x4f worldToLight = values.GetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatWorldToLight));
    CalculateLightMatrix(light, &worldToLight);
    values.SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatWorldToLight), worldToLight);
    SetupLightShaderKeyword(light, context);
    SetupLightShaderProperties(light, fade, values, sheet, cookie, spotDefault, pointDefault);
}

void SetupVertexLights(const ForwardLightsBlock& block, BuiltinShaderParamValues& values, ShaderPassContext& context)
{
    GfxVertexLight records[8];
    const int count = std::min(block.vertexLightCount, 8);
    const ActiveLight* const* lights = block.GetLights() + block.pixelLightCount;
    const float* occlusions = block.GetOcclusions() + block.pixelLightCount;
    for (int i = 0; i < count; ++i)
    {
        // The active light's fade is the per-camera intensity scale its
        // record carries (1 on screen, less for lights fading in).
        records[i] = lights[i]->light->m_VertexLight;
        // Scales the copied record, never the shared light data, which other objects use as well.
        // Alpha is left out of the scaling and fixed at 1.
        const float scale = lights[i]->fade * occlusions[i];
        ColorRGBAf& c = records[i].color;
        c = ColorRGBAf(c.r * scale, c.g * scale, c.b * scale, 1.0f);
    }
    SetupVertexLightShaderParams(count, records, values, context);
}

// Writes up to eight lights in view space, so the view matrix in `values` must be current before
// the call.
void SetupVertexLightShaderParams(int count, const GfxVertexLight* lights, BuiltinShaderParamValues& values, ShaderPassContext& context)
{
    const Matrix4x4f& view = values.GetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatMatrixV));
    bool anySpot = false, anyLocal = false;
    count = std::min(count, 8);
    for (int i = 0; i < count; ++i)
    {
        const GfxVertexLight& l = lights[i];
        SetVector(values, kBuiltinVecLightColor0 + i, Vector4f(l.color.r, l.color.g, l.color.b, l.color.a));
        const Vector3f p(l.position.x, l.position.y, l.position.z);
        if (l.type == kLightDirectional)
        {
            // For directional lights the position field carries a direction, so it is rotated
            // without translation, then negated and given w = 0.
            const Vector3f d = view.MultiplyVector3(p);
            SetVector(values, kBuiltinVecLightPosition0 + i, Vector4f(-d.x, -d.y, -d.z, 0.0f));
        }
        else
        {
            const Vector3f q = view.MultiplyPoint3(p);
            SetVector(values, kBuiltinVecLightPosition0 + i, Vector4f(q.x, q.y, q.z, 1.0f));
            anyLocal = true;
        }
        if (l.spotAngle > 0.0f)
        {
            const Vector3f d = view.MultiplyVector3(Vector3f(l.spotDirection.x, l.spotDirection.y, l.spotDirection.z));
            SetVector(values, kBuiltinVecSpotDirection0 + i, Vector4f(-d.x, -d.y, -d.z, 0.0f));
            anySpot = true;
        }
        else
        {
            SetVector(values, kBuiltinVecSpotDirection0 + i, Vector4f(0, 0, 1, 0));
        }
        // The cutoff and scale for lights that are not spots. For spots, (cosine - c) * s runs
        // from 0 at the cone's edge to 1 at half the half-angle.
        float c = -1.0f, s = 1.0f;
        if (l.spotAngle > 0.0f && l.type == kLightSpot)
        {
            const float a = l.spotAngle * 3.14159265358979323846f / 180.0f;
            c = std::cos(a / 2.0f);
            // For a 60 degree cone, c = cos 30 = 0.866 and cos 15 = 0.966, which makes s about 10.
            // A cone too narrow to give a difference in float precision falls back to 1 instead of
            // dividing by zero.
            const float diff = std::cos(a / 4.0f) - c;
            s = diff != 0.0f ? 1.0f / diff : 1.0f;
        }
        SetVector(values, kBuiltinVecLightAtten0 + i, Vector4f(c, s, l.quadAtten, l.range * l.range));
    }
    // Black colours silence the slots past `count`, which could otherwise show lights from an
    // earlier draw.
    for (int i = count; i < 8; ++i)
    {
        SetVector(values, kBuiltinVecLightPosition0 + i, Vector4f(0, 0, 1, 0));
        SetVector(values, kBuiltinVecLightColor0 + i, Vector4f(0, 0, 0, 0));
    }
    SetVector(values, kBuiltinVecVertexLightParams, Vector4f(float(count), 0, 1, 0));
    for (keywords::BuiltinKeyword k : kLightKeywords)
        context.keywords.Disable(k);
    // One keyword covers the whole set: a single spot selects the spot variant for all lights, and
    // a purely directional set leaves every light keyword off.
    if (anySpot)
        context.keywords.Enable(keywords::kSpot);
    else if (anyLocal)
        context.keywords.Enable(keywords::kPoint);
}

void SetupLightShaderKeyword(const SharedLightData& light, ShaderPassContext& context)
{
    for (keywords::BuiltinKeyword k : kLightKeywords)
        context.keywords.Disable(k);
    switch (light.m_Type)
    {
    case kLightSpot: context.keywords.Enable(keywords::kSpot); break;
    // Directional and point lights have separate cookie variants. A spot has one keyword for both
    // cases, as it gets a default texture when it has no cookie.
    case kLightDirectional: context.keywords.Enable(light.m_HasCookie ? keywords::kDirectionalCookie : keywords::kDirectional); break;
    case kLightPoint: context.keywords.Enable(light.m_HasCookie ? keywords::kPointCookie : keywords::kPoint); break;
    default: break;
    }
}

void SetupLightShaderProperties(const SharedLightData& light, float fade, BuiltinShaderParamValues& values, ShaderPropertySheet* sheet,
                                const TextureRef& cookie, const TextureRef& spotDefault, const TextureRef& pointDefault)
{
    // Set before the area light exit, so area lights still receive their colour but no texture.
    SetVector(values, kBuiltinVecLightColor0Forward, ColorVector(light.m_VertexLight.color, fade));
    const TextureRef* texture = nullptr;
    if (light.IsAreaLight())
        return;
    if (light.m_HasCookie)
        texture = &cookie;
    else if (light.m_Type == kLightSpot)
        texture = &spotDefault;
    else if (light.m_Type == kLightPoint)
        texture = &pointDefault;
    // Directional lights without a cookie reach this with no texture. In that case, or with an
    // invalid texture, the sheet keeps whatever it held.
    if (texture != nullptr && sheet != nullptr && texture->texture.IsValid())
        sheet->SetTextureWithNoAuxiliaryProperties(LightTexture0Name(), texture->texture, texture->dimension, texture->vrUsage);
}

// Builds the transform from world space to the space used for attenuation and cookie lookup. `out`
// is written only for point lights, spots and directional lights with a cookie, so callers must
// pass an initialised matrix.
void CalculateLightMatrix(const SharedLightData& light, Matrix4x4f* out)
{
    Matrix4x4f m;
    switch (light.m_Type)
    {
    case kLightPoint:
    {
        // Scales light space so the range becomes length 1: at range 10, a point 5 units away
        // lands at length 0.5.
        const float s = 1.0f / light.m_Range;
        m.SetScale(Vector3f(s, s, s));
        break;
    }
    case kLightDirectional:
    {
        if (!light.m_HasCookie)
            return;
        const float s = 1.0f / light.m_CookieSize;
        Matrix4x4f translate, scale;
        // Moves the cookie's centre to 0.5, so with a cookie size of 10, light-space x from -5 to
        // 5 maps to 0 to 1. The scale flattens z to zero.
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        scale.SetScale(Vector3f(s, s, 0.0f));
        m = translate * scale;
        break;
    }
    case kLightSpot:
    {
        const float r = 1.0f / light.m_Range;
        Matrix4x4f projection, scale;
        projection.SetIdentity();
        // Bottom row (0, 0, 2 / cot(half angle), 0).
        projection.m_Data[3] = 0.0f;
        projection.m_Data[7] = 0.0f;
        // Makes w grow with depth so that x / w reaches 0.5 at the cone's edge. With a half angle
        // of 45 degrees the cotangent is 1, so z = 0.5 gives w = 1, and the edge at x = 0.5 maps
        // to 0.5.
        projection.m_Data[11] = 2.0f / light.m_CotanHalfSpotAngle;
        projection.m_Data[15] = 0.0f;
        scale.SetScale(Vector3f(r, r, r));
        m = projection * scale;
        break;
    }
    default:
        return;
    }
    *out = m * light.m_WorldToLight;
}

// Turns away point and spot lights whose range, or spot angle, is so small that the reciprocals in
// CalculateLightMatrix would explode. Other types always pass.
bool IsLightValidToRender(const SharedLightData& light)
{
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    return true;
}

// Takes squared distance over squared range, not plain distance. From the knee up to 1 a linear
// ramp pulls the curve to zero, so the light ends exactly at its range: t = 0.82 halves the base
// value of 1 / 21.5.
float LightAttenuateNormalized(float t)
{
    constexpr float kKnee = 0.64000005f;
    if (t > 1.0f)
        return 0.0f;
    float a = 1.0f / (25.0f * t + 1.0f);
    if (t >= kKnee)
        a *= 1.0f + (t - kKnee) / -0.35999995f;
    // Rounding near t = 1 can push the ramp slightly below zero.
    return std::max(a, 0.0f);
}

// The same base curve without the ramp, so it still returns 1/26 at the full range. squaredRange
// must not be zero.
float LightAttenuateApprox(float squaredDistance, float squaredRange) { return 1.0f / (25.0f * squaredDistance / squaredRange + 1.0f); }

float GetRenderModeSortBias(int renderMode)
{
    switch (renderMode)
    {
    case kLightRenderModeImportant: return 1000.0f;
    case kLightRenderModeNotImportant: return -1000.0f;
    default: return 0.0f;
    }
}

// Takes `rect` as fractions of the viewport: (0.25, 0.5, 0.5, 0.25) in 1920 by 1080 gives 480,
// 540, 960, 270. Position and size are rounded separately, so the far edge can differ by a pixel
// from rounding that edge itself.
RectInt CalcLightScissorRect(const Rectf& rect, const Rectf& viewport, bool addViewportOffset)
{
    Rectf r(rect.x * viewport.width, rect.y * viewport.height, rect.width * viewport.width, rect.height * viewport.height);
    if (addViewportOffset)
    {
        r.x += viewport.x;
        r.y += viewport.y;
    }
    return RectInt(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

void SetLightScissorRect(const Rectf& rect, const Rectf& viewport, bool addViewportOffset, GfxDevice& device)
{
    device.SetScissorRect(CalcLightScissorRect(rect, viewport, addViewportOffset));
}

void ClearScissorRect(bool restore, const RectInt& rect, GfxDevice& device)
{
    if (restore)
        device.SetScissorRect(rect);
    else
        device.DisableScissor();
}

// ---- falloff tables -------------------------------------------------------------------------

namespace
{
    // Distances as fractions of the range, running from far to near, so a higher table index means
    // closer to the light. The constructor reads entries 2 to 14 only.
    const float kFalloffSamples[16] = {1.0f,        1.0f,        0.68138516f, 0.53452247f, 0.44320264f, 0.37796447f,
                                       0.32732683f, 0.2857143f,  0.25f,       0.21821789f, 0.18898223f, 0.1611646f,
                                       0.13363062f, 0.10482848f, 0.07142857f, 0.0f};
}

ZeltoInputLightFalloffTable::ZeltoInputLightFalloffTable(MemLabelId label, FalloffType type, float range)
    : m_Type(type), m_Range(range), m_Label(label)
{
    // The table comes from the labelled allocator and must be released through Deallocate. Writing
    // entry 15 requires kTableSize to be at least 16.
    m_Table = static_cast<float*>(ZELTO_MALLOC_ALIGNED(label, sizeof(float) * kTableSize, 16));
    for (int i = 0; i < kTableSize; ++i)
        m_Table[i] = 0.0f;
    m_Table[15] = 1.0f;
    // The floor keeps the reciprocal finite for a zero range.
    const float q = 1.0f / std::max(range * range, 0.0001f);
    for (int i = 2; i <= 14; ++i)
    {
        const float d = kFalloffSamples[i] * range;
        const float d2 = d * d;
        switch (type)
        {
        case kFalloffInverseSquared:
        {
            // A window that reaches zero at the range and barely changes nearby values. For range
            // 10 and sample 0.25, d2 = 6.25 gives f of about 0.996 and an entry of about 0.159
            // instead of 0.16.
            const float f = std::min(std::max(1.0f - (d2 * q) * (d2 * q), 0.0f), 1.0f);
            m_Table[i] = 1.0f / std::max(d2, 0.0001f) * f * f;
            break;
        }
        case kFalloffInverseSquaredNoRangeAttenuation: m_Table[i] = 1.0f / std::max(d2, 0.0001f); break;
        // Depends on the index, not on the sample distances: entries rise evenly from range / 13
        // at 2 to the full range at 14.
        case kFalloffLinear: m_Table[i] = float(i - 1) / 13.0f * range; break;
        case kFalloffLegacy:
        case kFalloffLegacyB: m_Table[i] = LightAttenuateNormalized(kFalloffSamples[i] * kFalloffSamples[i]); break;
        default: break;
        }
    }
    // Legacy entries do not depend on the range, so it is replaced by one fixed value, and equal
    // tables then carry equal settings.
    if (type == kFalloffLegacy || type == kFalloffLegacyB)
        m_Range = -1.0f;
}

void ZeltoInputLightFalloffTable::Deallocate()
{
    if (m_Table != nullptr)
        ZELTO_FREE(m_Label, m_Table);
    // Clearing the pointer turns a second call into a no-op.
    m_Table = nullptr;
}

Hash128 ZeltoInputLightFalloffTable::GetHash() const { return CalculateFalloffHash(m_Type, m_Range); }

Hash128 CalculateFalloffHash(FalloffType type, float range)
{
    uint8_t bytes[8];
    std::memcpy(bytes, &type, 4);
    std::memcpy(bytes + 4, &range, 4);
    // Legacy types hash the type alone, which gives tables with equal contents the same hash
    // whatever range was asked for. Other types add the range's bit pattern, so the slightest
    // difference in range yields different input.
    const size_t length = type == kFalloffLegacy || type == kFalloffLegacyB ? 4 : 8;
    uint64_t h1 = 0, h2 = 0;
    SpookyHash::Hash128(bytes, length, &h1, &h2);
    Hash128 hash;
    hash.hashData.u64[0] = h1;
    hash.hashData.u64[1] = h2;
    return hash;
}

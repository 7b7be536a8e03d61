/*
 * Draws cube faces through RenderFace, which both the blend and the convolution call after setting
 * the properties of a cached material. RenderFace sets no matrices, so a FaceDrawScope has to be
 * open around it. The blend fills one destination level by level; the convolution alternates
 * between two textures, so that no draw samples the texture it writes, and then gathers the chain
 * in the source. The materials persist between calls, and so does a property set on them until it
 * is overwritten.
 */
#include "Runtime/Camera/ReflectionProbes/CubemapGPUUtility.h"

#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Filled by GetMaterial on first use and reset to null by CleanupCubemapGPUUtilityMaterials.
    Material* gBlendMaterial = nullptr;
    Material* gBlurMaterial = nullptr;
    Material* gCopyMaterial = nullptr;

    // Passes false, so the runtime's clean-up only drops the pointers and leaves the material
    // objects alone.
    void ForgetMaterials(void*) { CleanupCubemapGPUUtilityMaterials(false); }
    RegisterRuntimeInitializeAndCleanup s_CubemapUtilityCleanup(nullptr, &ForgetMaterials);

    // Returns the material cached in `slot` or creates it. A failed shader lookup leaves the slot
    // null, so a later call looks the shader up again.
    Material* GetMaterial(Material*& slot, const char* shaderName)
    {
        if (slot != nullptr)
            return slot;
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
        if (shader == nullptr)
            return nullptr;
        slot = Material::CreateMaterial(shader, Object::HideFlags(61));
        return slot;
    }

    // Corner directions of each face in the device's face order, for the
    // corners (0,0), (0,1), (1,1), (1,0) of the full-screen quad.
    const float kFaceDirections[6][4][3] = {
        {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}},
        {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}},
    };
    // Corner c goes with kFaceDirections[face][c], so the two tables must keep the same order. For
    // face 0 the opposite corners (0,0) and (1,1) carry (1,1,1) and (1,-1,-1), which interpolate
    // to (1,0,0) at the quad's centre.
    const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

    // Draws face `face` of mip `level` of `target` with pass 0 of
    // `material` (its current properties).
    void RenderFace(GfxDevice& device, Material& material, RenderTexture* target, int level, int face, float depth)
    {
        if (!RenderTexture::SetActive(target, level, face))
            return;
        // The acquired reference has to be released on each path from here on, including the early
        // return below.
        SharedMaterialData* shared = material.AcquireSharedMaterialData();
        Shader* shader = material.GetShader();
        ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        ShaderPassContext* passContext = GetSharedPassContext();
        if (shared == nullptr || tree == nullptr || tree->GetSubShaderCount() == 0 || passContext == nullptr)
        {
            if (shared != nullptr)
                shared->Release();
            return;
        }
        MaterialKeywordState keywordState;
        keywordState.shader = shared->shader;
        keywordState.keywords = shared->keywords;
        {
            // The keywords apply only inside this block, which closes before the shared data they
            // were taken from is released.
            ApplyKeywords applied(shader, keywordState, *passContext);
            const int mask = tree->GetSubShader(0).GetPass(0)->ApplyPass(&device, shared->stateKey, &shared->properties, *passContext, shader, 0, 0,
                                                                         nullptr, nullptr, nullptr);
            // A result of -1 means there is nothing to draw with; other values are the vertex
            // inputs the quad has to supply.
            if (mask != -1)
            {
                device.ImmediateBegin(kPrimitiveQuads, VertexInputMasks(uint32_t(mask)));
                for (int c = 0; c < 4; ++c)
                {
                    const float* d = kFaceDirections[face][c];
                    device.ImmediateTexCoord(0, d[0], d[1], d[2]);
                    device.ImmediateVertex(kCorners[c][0], kCorners[c][1], depth);
                }
                device.ImmediateEnd();
            }
        }
        shared->Release();
    }

    // Saves the device's matrices and loads the full-screen orthographic
    // view the face draws use; puts everything back when it goes.
    struct FaceDrawScope
    {
        // The initialisers save the matrices and the inversion flag before the body overwrites
        // them, so nothing that changes device state may move ahead of them.
        FaceDrawScope(GfxDevice& device, RenderTexture* target) : m_Device(device), m_Matrices(device), m_Invert(device.GetInvertProjectionMatrix())
        {
            LoadFullScreenOrthoMatrix(-1.0f, 100.0f, device);
            device.SetWorldMatrix(Matrix4x4f::identity);
            device.SetInvertProjectionMatrix(target->CalculateNeedsInvertedProjection());
        }
        ~FaceDrawScope()
        {
            // The face is unbound first; the saved matrices come back after this body, when
            // m_Matrices is destroyed.
            RenderTexture::SetBackbufferActive();
            m_Device.SetInvertProjectionMatrix(m_Invert);
        }
        GfxDevice& m_Device;
        DeviceMVPMatricesState m_Matrices;
        bool m_Invert;
    };

    // The first depth is one step below 1 (1 - 1/65536). The convolution lowers it by a step per
    // face drawn, so no two of its draws share a depth.
    const float kFirstDepth = 0.99998474f;
    const float kDepthStep = 1.0f / 65536.0f;
}

void CleanupCubemapGPUUtilityMaterials(bool destroy)
{
    for (Material** slot : {&gBlendMaterial, &gBlurMaterial, &gCopyMaterial})
    {
        if (destroy && *slot != nullptr)
            DestroySingleObject(*slot);
        *slot = nullptr;
    }
}

// Turns 2 * width * (r/6)^1.9 into a level that is linear between powers of two. For width 128 and
// r = 3, v is about 68.6, the largest power not above it is 64 (k = 6), and the result is 5 +
// 4.6/64, about 5.07. At r = 6, v is 256 and the result is exactly 7.
float RoughnessRemapSampleLevel(uint32_t width, uint32_t r)
{
    // The 1x1 level skips the curve: for width 128 that is r = 7, where r/6 would exceed 1.
    if ((width >> r) == 1)
        return 7.0f;
    const float base = float(r) / 6.0f;
    const float v = 2.0f * float(width) * std::pow(base, 1.9f);
    int k = 0;
    // Stops at k = 8, which caps the power of two at 256.
    while (k < 8 && std::ldexp(1.0f, k + 1) <= v)
        ++k;
    const float p = std::ldexp(1.0f, k);
    return float(k - 1) + (v - p) / p;
}

bool CubemapGPUBlend(Texture* a, Texture* b, float t, RenderTexture* destination)
{
    GfxDevice* device = GetGfxDevice();
    Material* material = GetMaterial(gBlendMaterial, "Hidden/CubeBlend");
    if (material == nullptr || device == nullptr || destination == nullptr)
        return false;
    material->SetTexture(ZezadoDad::FastPropertyName("_TexA"), a);
    material->SetTexture(ZezadoDad::FastPropertyName("_TexB"), b);
    material->SetFloat(ZezadoDad::FastPropertyName("_value"), std::clamp(t, 0.0f, 1.0f));
    RenderTexture::EnsureRenderTextureIsCreated(destination);
    FaceDrawScope scope(*device, destination);
    // Levels past 0 are drawn only when the destination has a mip chain that is not flagged for
    // generation; otherwise the loop stops after level 0.
    const bool allLevels = destination->HasMipMap() && (destination->GetRenderTextureDesc().flags & kRTFlagGenerateMips) == 0;
    for (int level = 0; (destination->GetDataWidth() >> level) >= 1; ++level)
    {
        material->SetFloat(ZezadoDad::FastPropertyName("_Level"), float(level));
        for (int face = 0; face < 6; ++face)
            RenderFace(*device, *material, destination, level, face, kFirstDepth);
        if (!allLevels)
            break;
    }
    return true;
}

// Blurs level i from level i - 1: odd levels go from source to scratch, even ones from scratch to
// source. Returns -1 when a texture, material or the device is missing, 1 when the source's chain
// is finished, and 0 otherwise. Callers may split the work by faces and levels, so 1 also requires
// face 5 in the mask, which makes that face the one to process last.
int CubemapGPUConvolution(RenderTexture* source, RenderTexture* scratch, bool otherTexturePrimed, int32_t faceMask, uint32_t firstLevel,
                          uint32_t lastLevel, bool roughnessRemap)
{
    if (source == nullptr || scratch == nullptr)
        return -1;
    Material* blur = GetMaterial(gBlurMaterial, "Hidden/CubeBlur");
    Material* copy = GetMaterial(gCopyMaterial, "Hidden/CubeCopy");
    GfxDevice* device = GetGfxDevice();
    if (blur == nullptr || copy == nullptr || device == nullptr)
        return -1;
    source->SetFilterMode(0);
    scratch->SetFilterMode(0);
    // A frame is opened only if the caller has none, and only that frame is ended below. The inner
    // block closes the draw scope first, so the device state is restored while the frame is still
    // open.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    int result = 0;
    {
        FaceDrawScope scope(*device, scratch);
        float depth = kFirstDepth;
        const ZezadoDad::FastPropertyName mainTex("_MainTex"), level("_Level");
        // Captures depth by reference, so the count runs on across levels and across both
        // materials.
        auto drawFaces = [&](Material& material, RenderTexture* target, int mip) {
            for (int face = 0; face < 6; ++face)
                if ((faceMask & (1 << face)) != 0)
                {
                    RenderFace(*device, material, target, mip, face, depth);
                    depth -= kDepthStep;
                }
        };
        const uint32_t w = uint32_t(source->GetDataWidth());
        const bool distinct = source != scratch;
        bool reachedOneByOne = false;
        uint32_t lastCopied = 0;
        // Level 0 is never blurred. The walk starts at 1 even when firstLevel is higher, because
        // the level just before firstLevel may need the copy below.
        for (uint32_t i = 1; (w >> i) >= 1 && i <= lastLevel; ++i)
        {
            if (i >= firstLevel)
            {
                const bool odd = (i & 1u) != 0;
                RenderTexture* from = odd ? source : scratch;
                RenderTexture* to = odd ? scratch : source;
                blur->SetTexture(mainTex, from);
                blur->SetFloat(ZezadoDad::FastPropertyName("_Texel"), 1.0f / float(w >> i));
                blur->SetFloat(ZezadoDad::FastPropertyName("_Scale"), 1.0f);
                blur->SetFloat(ZezadoDad::FastPropertyName("_Radius"), 3.0f);
                blur->SetFloat(level, float(i - 1));
                // The blur reads whole level i - 1, so levels must be drawn in ascending order.
                drawFaces(*blur, to, int(i));
            }
            else if (i == firstLevel - 1 && (i & 1u) != 0 && distinct && !otherTexturePrimed)
            {
                // The first blurred level is even here and will read its odd predecessor from
                // scratch, which does not have it yet. With firstLevel 2, level 1 is copied over
                // before level 2 is blurred from it. A caller that has already filled scratch
                // passes otherTexturePrimed to skip this.
                copy->SetTexture(mainTex, source);
                copy->SetFloat(level, float(i));
                drawFaces(*copy, scratch, int(i));
            }
            // Ends up true only if the loop got as far as the 1x1 level; a smaller lastLevel
            // leaves it false and so postpones the remap.
            reachedOneByOne = (w >> i) == 1;
        }
        if (reachedOneByOne && roughnessRemap)
        {
            // Scratch already has the odd levels from firstLevel on. Adding the even ones and
            // those before firstLevel gives it the complete chain, which the remap needs because
            // it reads scratch while overwriting source.
            for (uint32_t j = 0; (w >> j) >= 1; ++j)
                if (j < firstLevel || (j & 1u) == 0)
                {
                    copy->SetTexture(mainTex, source);
                    copy->SetFloat(level, float(j));
                    drawFaces(*copy, scratch, int(j));
                }
            scratch->SetFilterMode(2);
            // Starts at 1, so level 0 of the source keeps the sharp capture.
            for (uint32_t r = 1; (w >> r) >= 1; ++r)
            {
                copy->SetTexture(mainTex, scratch);
                copy->SetFloat(level, RoughnessRemapSampleLevel(w, r));
                drawFaces(*copy, source, int(r));
            }
            result = (faceMask & (1 << 5)) != 0 ? 1 : 0;
        }
        else if (distinct && w > 1)
        {
            // Even levels were blurred straight into the source, so only the odd ones in range
            // have to be brought back from scratch.
            for (uint32_t j = 1; (w >> j) >= 1; j += 2)
                if (j >= firstLevel && j <= lastLevel)
                {
                    copy->SetTexture(mainTex, scratch);
                    copy->SetFloat(level, float(j));
                    drawFaces(*copy, source, int(j));
                    lastCopied = j;
                }
            result = lastCopied != 0 && (w >> lastCopied) == 1 && (faceMask & (1 << 5)) != 0 ? 1 : 0;
        }
    }
    // Both textures were put in filter mode 0 for the blur; the source leaves that mode only once
    // its chain is finished.
    if (result == 1)
        source->SetFilterMode(2);
    if (beganFrame)
        device->EndFrame();
    return result;
}

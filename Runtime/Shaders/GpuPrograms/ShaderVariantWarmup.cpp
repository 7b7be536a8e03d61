/*
 * Puts listed shader variants through the device ahead of use by applying their passes and drawing
 * one degenerate triangle with each. WarmupShaders opens a frame if needed, swaps the view and
 * projection matrices, fills a single three-vertex chunk and walks the collection. WarmupOneShader
 * picks the matching passes, and DrawVBOChunkWithPass applies one and redraws that same chunk, so
 * its caller must have filled and released the chunk first. Stride and vertex declarations both
 * come from gWarmupShaderVertexFormat, which keeps them describing one layout.
 */
#include "Runtime/Shaders/GpuPrograms/ShaderVariantWarmup.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

#include <cstring>

namespace
{
    // Position, normal, tangent, texture coordinates 0 and 1.
    const ShaderChannelMask kWarmupChannels = 55;
    DefaultMeshVertexFormat gWarmupShaderVertexFormat(kWarmupChannels);

    // Only stream 0 counts, because the triangle lives in one vertex buffer. The fallback adds up
    // to 56 bytes, or 168 bytes for the three vertices.
    uint32_t WarmupVertexStride()
    {
        if (const MeshVertexFormat* format = gWarmupShaderVertexFormat.GetVertexFormat())
        {
            uint32_t stride = 0;
            for (const VertexChannelInfo& c : format->GetChannels().channels)
                if (c.IsValid() && c.stream == 0)
                    stride += c.CalcSize();
            return stride;
        }
        // The channels' default formats, before graphics set the format up.
        return 12 + 12 + 16 + 8 + 8;
    }

    int WarmupOneShader(Shader& shader, const dynamic_array<ShaderVariantWarmupCollection::VariantInfo>& variants, DynamicVBO& vbo)
    {
        ZezadoDad::IntShader* runtime = shader.GetIntShader();
        if (runtime == nullptr)
            return 0;
        ShaderPassContext context;
        context.properties = ZezadoDad::GetDefaultPassContextSheet();
        int drawn = 0;
        for (const ShaderVariantWarmupCollection::VariantInfo& variant : variants)
        {
            if (variant.passType < 0 || variant.passType >= kShaderPassTypeCount)
                continue;
            // The search does not stop at the first sub-shader that fits: with two inside the LOD
            // limit and one matching pass in each, a single variant draws twice and adds 2 to the
            // result.
            for (int s = 0; s < runtime->GetSubShaderCount(); ++s)
            {
                ZezadoDad::SubShader& sub = runtime->GetSubShader(s);
                if (sub.GetLOD() > g_GlobalMaximumShaderLOD)
                    continue;
                for (int p = 0; p < sub.GetPassCount(); ++p)
                {
                    ZezadoDad::Pass* pass = sub.GetPass(p);
                    if (pass->GetType() != ZezadoDad::Pass::kNormal || pass->GetLightMode() != variant.passType)
                        continue;
                    context.keywords = variant.keywords;
                    drawn += DrawVBOChunkWithPass(shader, s, *pass, context, vbo) ? 1 : 0;
                }
            }
        }
        return drawn;
    }
}

void ShaderVariantWarmupCollection::Add(Shader& shader, const VariantInfo& variant)
{
    // try_emplace builds an empty list only for a shader not yet in the map. Adding does not clear
    // m_WarmedUp, so a variant added after a warm-up is drawn only by a forced one.
    dynamic_array<VariantInfo>& list = m_Variants.try_emplace(shader.GetInstanceID(), kMemShader).first->second;
    for (const VariantInfo& v : list)
        if (v.keywords == variant.keywords && v.passType == variant.passType)
            return;
    list.push_back(variant);
}

bool DrawVBOChunkWithPass(Shader& shader, int subShaderIndex, ZezadoDad::Pass& pass, ShaderPassContext& context, DynamicVBO& vbo)
{
    ZezadoDad::IntShader* runtime = shader.GetIntShader();
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (runtime == nullptr || device == nullptr)
        return false;
    SubPrograms chosen;
    const int channels = pass.ApplyPass(0, &runtime->GetDefaultProperties(), context, &shader, subShaderIndex, 0, nullptr, &chosen, nullptr);
    if (channels == -1)
        return false;
    // ApplyPass has to come first, because the channel mask it returns selects the declaration.
    MeshVertexFormat* format = gWarmupShaderVertexFormat.GetVertexFormat();
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(*device, ShaderChannelMask(channels)) : nullptr;
    vbo.DrawChunk(declaration);
    return true;
}

int ShaderVariantWarmupCollection::WarmupShaders(bool force)
{
    if (m_WarmedUp && !force)
        return 0;
    // Set before the checks below, so a call that finds no variants or no usable device also
    // counts as the warm-up, and later calls need force.
    m_WarmedUp = true;
    if (m_Variants.empty())
        return 0;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr || device->GetRenderer() == kGfxRendererNull)
        return 0;
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
    {
        device->BeginFrame();
        if (!device->IsValidState())
        {
            // No matrix has been changed yet, so closing the frame begun here is all there is to
            // undo.
            device->EndFrame();
            return 0;
        }
    }
    const Matrix4x4f world = device->GetWorldMatrix();
    const Matrix4x4f view = device->GetViewMatrix();
    const Matrix4x4f projection = device->GetProjectionMatrix();
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device->SetViewMatrix(Matrix4x4f::identity);
    device->SetProjectionMatrix(ortho);
    device->UpdateViewProjectionMatrix();

    int drawn = 0;
    DynamicVBO* vbo = device->GetDynamicVBO();
    DynamicVBOMemory memory;
    const uint32_t stride = WarmupVertexStride();
    if (vbo != nullptr && vbo->GetChunk(stride, 3, 0, kPrimitiveTriangleStrip, memory))
    {
        // Identical vertices span a triangle without area. The data is written once and reused by
        // each DrawChunk that follows.
        std::memset(memory.vertices, 0, size_t(stride) * 3);
        vbo->ReleaseChunk(3, 0);
        for (const auto& entry : m_Variants)
        {
            Shader* shader = PPtr<Shader>::FromInstanceID(entry.first);
            if (shader != nullptr)
                drawn += WarmupOneShader(*shader, entry.second, *vbo);
        }
    }

    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    // World goes back after view, so whatever setting the view does to it is overwritten.
    device->SetWorldMatrix(world);
    device->UpdateViewProjectionMatrix();
    if (beganFrame)
        device->EndFrame();
    return drawn;
}

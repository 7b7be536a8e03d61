/*
 * Draws a source texture into the quad's target in a render pass of its own.
 * InitializeBlitFramebuffer has to run first with a non-null target, because it stores the target
 * and builds the pipeline that the blit functions read from the quad; without either, they draw
 * nothing. BlitFramebuffer turns a texture id into a texture and hands it to
 * BlitFramebufferAtSliceAndLevel, which narrows the source to one 2D image, finishes the device's
 * current render target, encodes the quad and finishes again.
 */
#include "Runtime/GfxDevice/metal/BlitMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/DrawImmediate.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerSettings.h"

#include <cstdio>

namespace metal
{
namespace
{
// Position in xy (clip space), texture coordinate in zw.
const char kBlitSource[] =
    "#include <metal_stdlib>\n"
    "using namespace metal;\n"
    "struct VIn { float4 pos [[attribute(0)]]; };\n"
    "struct VOut { float4 pos [[position]]; float2 uv; };\n"
    "vertex VOut vprog(VIn in [[stage_in]]) { VOut o; o.pos = float4(in.pos.xy, 0.0, 1.0); o.uv = in.pos.zw; return o; }\n"
    "constexpr sampler blitSampler(address::clamp_to_edge, filter::linear);\n"
    "fragment half4 fshader(VOut in [[stage_in]], texture2d<half> tex [[texture(0)]]) { return tex.sample(blitSampler, in.uv); }\n";

// Four corners of x, y, u, v. Clip space has y pointing up while texture rows run down, so the top
// left corner (-1, 1) takes texture coordinate (0, 0) and the bottom right (1, -1) takes (1, 1).
const float kQuadVertices[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
// Two triangles that share the diagonal from corner 0 to corner 2.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

bool PreserveFramebufferAlpha()
{
    // With no player settings loaded the answer is false, and the pipeline is built without
    // blending.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->preserveFramebufferAlpha;
}
} // namespace

bool InitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad, const std::shared_ptr<mtl::Texture>& target)
{
    if (g_Device == nullptr)
        return false;
    // The vertex function marks the one-time setup as done. If the library could not be made it
    // stays null, and the next call runs the whole block again.
    if (quad.vertexFunction == nullptr)
    {
        // The size leaves out the literal's terminating null.
        std::shared_ptr<mtl::Library> library = CreateMTLLibraryFromSource(g_Device.get(), kBlitSource, sizeof(kBlitSource) - 1, kMetalNoRemap);
        if (library != nullptr)
        {
            quad.vertexFunction = library->NewFunction("vprog");
            quad.fragmentFunction = library->NewFunction("fshader");
        }
        quad.vertexBuffer = g_Device->NewBuffer(kQuadVertices, sizeof(kQuadVertices), 0);
        quad.indexBuffer = g_Device->NewBuffer(kQuadIndices, sizeof(kQuadIndices), 0);
        quad.vertexDescriptor = std::make_shared<mtl::VertexDescriptor>();
        quad.vertexDescriptor->attributes[0].format = 31; // float4
        quad.vertexDescriptor->attributes[0].offset = 0;
        quad.vertexDescriptor->attributes[0].bufferIndex = 0;
        // One vertex is four floats of 4 bytes, so the 64-byte vertex buffer holds four of them.
        quad.vertexDescriptor->layouts[0].stride = 16;
        quad.vertexDescriptor->layouts[0].stepFunction = 1;
        quad.vertexDescriptor->layouts[0].stepRate = 1;
    }
    // A null target prepares only the functions and buffers; a target and pipeline from an earlier
    // call stay as they are.
    if (target == nullptr)
        return quad.vertexFunction != nullptr && quad.fragmentFunction != nullptr;
    // A pipeline is tied to the pixel format it was built for, not to one texture, so a new target
    // of the same format only replaces the reference.
    if (quad.target != nullptr && quad.pipeline != nullptr && quad.target->pixelFormat() == target->pixelFormat())
    {
        quad.target = target;
        return quad.vertexFunction != nullptr && quad.fragmentFunction != nullptr;
    }
    mtl::RenderPipelineDescriptor d;
    d.depthAttachmentPixelFormat = mtl::kPixelFormatInvalid;
    d.stencilAttachmentPixelFormat = mtl::kPixelFormatInvalid;
    d.sampleCount = 1;
    d.colorAttachments[0].pixelFormat = target->pixelFormat();
    d.colorAttachments[0].blendingEnabled = PreserveFramebufferAlpha();
    d.vertexFunction = quad.vertexFunction;
    d.fragmentFunction = quad.fragmentFunction;
    d.vertexDescriptor = *quad.vertexDescriptor;
    d.label = "Final Blit";
    std::string error;
    quad.pipeline = g_Device->NewRenderPipelineState(d, &error);
    // The target is still stored after a failure, and the result below covers only the functions.
    // Since the pipeline is null, the next call with a target tries to build it again.
    if (quad.pipeline == nullptr)
        printf_console("Metal: Error creating pipeline state: %s\n%s\n", error.c_str(), "");
    quad.target = target;
    return quad.vertexFunction != nullptr && quad.fragmentFunction != nullptr;
}

void BlitFramebuffer(BlitFramebufferDrawQuad& quad, GfxDeviceMetalBase& device, TextureID texture, bool keepAspect)
{
    const TexturesMetal::MetalTexture* record = TexturesMetal::FindVersion(texture, device.GetResourceVersion());
    if (record == nullptr || record->deleted)
        return;
    // A multisampled texture cannot be read through the shader's texture2d, so the resolve texture
    // is preferred when there is one.
    const std::shared_ptr<mtl::Texture>& source = record->resolved != nullptr ? record->resolved : record->texture;
    BlitFramebufferAtSliceAndLevel(quad, device, source, 0, 0, 0, 0, keepAspect);
}

void BlitFramebufferAtSliceAndLevel(BlitFramebufferDrawQuad& quad, GfxDeviceMetalBase& device, const std::shared_ptr<mtl::Texture>& source,
                                    int sourceSlice, int sourceLevel, int targetSlice, int targetLevel, bool keepAspect)
{
    if (source == nullptr || quad.target == nullptr || quad.pipeline == nullptr)
        return;
    std::shared_ptr<mtl::Texture> from = source;
    const mtl::TextureType type = source->desc.type;
    // The shader declares a plain 2D texture, so any other slice, level or type is reached through
    // a 2D view of one level and one slice. Cube faces count as slices: face 2 of the second cube
    // in an array is slice 8.
    if (sourceSlice != 0 || sourceLevel != 0 || type != mtl::kTextureType2D)
    {
        if (type != mtl::kTextureType2D && type != mtl::kTextureType2DArray && type != mtl::kTextureTypeCube && type != mtl::kTextureTypeCubeArray)
            return;
        from = source->NewTextureView(source->pixelFormat(), mtl::kTextureType2D, sourceLevel, 1, sourceSlice, 1);
        if (from == nullptr)
            return;
    }
    // A Metal command buffer allows one open encoder at a time, so the current pass ends before
    // the blit's begins. The source checks come earlier, so a rejected source leaves that pass
    // untouched.
    device.FinishCurrentRenderTarget(MetalContext::kCommit);

    const int targetWidth = quad.target->width(targetLevel);
    const int targetHeight = quad.target->height(targetLevel);
    RectInt rect(0, 0, targetWidth, targetHeight);
    // A source with a zero dimension skips the fitting and keeps the full target rectangle.
    if (keepAspect && from->width() > 0 && from->height() > 0)
    {
        const DrawRect fitted = DrawImmediate::GetDrawRect(from->width(), from->height(), targetWidth, targetHeight);
        rect = RectInt(fitted.x, fitted.y, fitted.width, fitted.height);
    }
    // A fitted rectangle of 0, 250, 1000, 500 in a 1000 by 1000 target counts as letterboxed,
    // leaving bars of 250 rows above and below.
    const bool letterbox = rect.x != 0 || rect.y != 0 || rect.width != targetWidth || rect.height != targetHeight;

    auto pass = std::make_shared<mtl::RenderPassDescriptor>();
    mtl::RenderPassColorAttachmentDescriptor& color = pass->colorAttachments[0];
    color.texture = quad.target;
    color.slice = targetSlice;
    color.level = targetLevel;
    // The clear fills the whole attachment whatever the viewport, which is what paints the bars.
    // Without bars the quad covers every pixel, so the old contents need not be loaded.
    color.loadAction = letterbox ? mtl::kLoadActionClear : mtl::kLoadActionDontCare;
    color.clearColor = mtl::ClearColor{0, 0, 0, 1};
    color.storeAction = mtl::kStoreActionStore;
    std::shared_ptr<mtl::RenderCommandEncoder> encoder = device.GetContext().CreateNewEncoder(pass);
    if (encoder == nullptr)
        return;
    // A new encoder's viewport already spans the attachment, so only the fitted case sets one.
    if (letterbox)
        encoder->SetViewport(rect.x, rect.y, rect.width, rect.height, 0.0, 1.0);
    encoder->SetRenderPipelineState(quad.pipeline);
    encoder->SetCullMode(0);
    encoder->SetVertexBuffer(quad.vertexBuffer, 0, 0);
    encoder->SetFragmentTexture(from, 0);
    encoder->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 6, 0, quad.indexBuffer, 0);
    device.FinishCurrentRenderTarget(MetalContext::kCommit);
}
} // namespace metal

#pragma once
// The final blit of the Metal device: a texture drawn as a full-target quad
// into a target texture with its own pipeline, stretched or (keep aspect)
// fitted and letterboxed on opaque black. Used for the host's copy of a
// rendered texture onto its back buffer.
//
// Ownership: the quad holds its functions, buffers, pipeline and current
// target by strong reference; the device's quad lives as long as the device.
// Threads: the thread that drives the device.
// Failures: a pipeline the device refuses prints "Metal: Error creating
// pipeline state: %s\n%s\n" and leaves the pipeline null (nothing is drawn);
// a source that is not a 2D, 2D array, cube or cube array texture draws
// nothing.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <memory>

namespace mtl { class Function; class Buffer; class RenderPipelineState; class Texture; struct VertexDescriptor; }
class GfxDeviceMetalBase;

namespace metal
{
struct BlitFramebufferDrawQuad
{
    std::shared_ptr<mtl::Function> vertexFunction;
    std::shared_ptr<mtl::Function> fragmentFunction;
    std::shared_ptr<mtl::Buffer> vertexBuffer;
    std::shared_ptr<mtl::Buffer> indexBuffer;
    std::shared_ptr<mtl::RenderPipelineState> pipeline;
    std::shared_ptr<mtl::VertexDescriptor> vertexDescriptor;
    std::shared_ptr<mtl::Texture> target;
};

// Makes the quad's functions and buffers once; rebuilds the pipeline when
// the target's pixel format differs from the last target's. Whether the
// functions exist.
bool InitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad, const std::shared_ptr<mtl::Texture>& target);
// The id's texture (its resolve texture when it has one) into the quad's target.
void BlitFramebuffer(BlitFramebufferDrawQuad& quad, GfxDeviceMetalBase& device, TextureID texture, bool keepAspect);
void BlitFramebufferAtSliceAndLevel(BlitFramebufferDrawQuad& quad, GfxDeviceMetalBase& device, const std::shared_ptr<mtl::Texture>& source,
                                    int sourceSlice, int sourceLevel, int targetSlice, int targetLevel, bool keepAspect);
} // namespace metal

#pragma once
// Small steps several device operations share: making a GLSL program
// current, binding a texture to a unit, forgetting a deleted texture,
// clearing the current framebuffer through the state cache, and binding the
// vertex attributes of a draw. All go through the gateway's caches, so
// repeating one that is already in effect costs no GL call.
//
// Threads: the thread that owns the device's context. Nothing throws;
// invalid input is logged and the step skipped.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include <cstdint>

class DeviceStateGLES;
class GfxBuffer;
struct ColorRGBAf;
struct VertexChannelsInfo;

namespace gles
{
    // Binds program; with tessellation (where the device has it) draws use
    // patches of patchSize vertices; exactly the clip distances of
    // clipDistanceMask are enabled.
    void UseGLSLProgram(ApiGLES& api, uint32_t program, bool hasTessellation, int32_t patchSize, uint32_t clipDistanceMask);

    // Binds texture (of target) on unit. A unit outside the device's units
    // logs "OpenGL Error: Invalid texture unit!" and binds nothing. A unit
    // already holding the texture costs no GL call.
    void SetTexture(ApiGLES& api, uint32_t texture, uint32_t target, int32_t unit);
    // After texture was deleted: no unit is believed to hold it any more.
    void InvalidateTexUnitForTexture(ApiGLES& api, uint32_t texture);

    // One clear of what is asked, with the write masks opened through the
    // device's state cache (state may be null: the masks are then set on
    // GL directly and left open). Nothing when nothing is asked.
    void ClearCurrentFramebuffer(ApiGLES& api, DeviceStateGLES* state, bool clearColor, bool clearDepth, bool clearStencil,
                                 const ColorRGBAf& color, float depth, int32_t stencil);

    // Binds the vertex attributes a program reads (channelMask: its input
    // channels; the n-th set bit is attribute n) from the draw's streams:
    // buffers[s] with strides[s] (null strides: each buffer's own stride),
    // first vertex firstVertex. Channels without data or with a stream
    // outside streamCount are skipped; attributes not set from 1 up are
    // disabled (0 never is). Past the device's attribute limit the rest is
    // skipped with a warning.
    void SetVertexStateGLES(ApiGLES& api, ShaderChannelMask channelMask, const VertexChannelsInfo& channels, GfxBuffer* const* buffers,
                            const uint32_t* strides, int32_t streamCount, int32_t firstVertex);
}

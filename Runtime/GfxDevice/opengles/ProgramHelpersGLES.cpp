/*
 * Turns draw-time requests into calls on ApiGLES after checking them against the device's limits;
 * a null capability pointer counts as no support or a limit of zero. Nothing is stored here: what
 * persists lives in the gateway or in the DeviceStateGLES handed to the clear. A clear opens the
 * write masks before its single clear call, because GL applies those masks to clears too. The
 * vertex path walks the channel mask from the lowest bit up, sets the attributes that have data,
 * then disables the rest in one call.
 */
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"

namespace gles
{
    void UseGLSLProgram(ApiGLES& api, uint32_t program, bool hasTessellation, int32_t patchSize, uint32_t clipDistanceMask)
    {
        const GraphicsCapsGLES* glesCaps = api.GetGlesCaps();
        // A program with tessellation is bound as an ordinary one where the device lacks the
        // stage, and its patch size is then not set either.
        const bool tessellation = hasTessellation && glesCaps != nullptr && glesCaps->hasTessellationShader;
        api.BindProgram(program, tessellation);
        // GL rejects a patch size of zero or less, so such a value leaves the current size in
        // place.
        if (tessellation && patchSize > 0)
            api.SetPatchVertices(patchSize);
        api.EnableClipPlanes(clipDistanceMask);
    }

    void SetTexture(ApiGLES& api, uint32_t texture, uint32_t target, int32_t unit)
    {
        const GraphicsCaps* caps = api.GetCaps();
        const int32_t units = caps != nullptr ? caps->maxTextureUnits : 0;
        // The unit must be below both limits: if the device reports 32 units and the gateway's
        // constant were 16, unit 20 would be refused. Null caps give 0 units, so every unit is
        // refused.
        if (unit < 0 || unit >= units || unit >= ApiGLES::kMaxTextureUnits)
        {
            ErrorString("OpenGL Error: Invalid texture unit!");
            return;
        }
        api.BindTexture(unit, texture, target);
    }

    void InvalidateTexUnitForTexture(ApiGLES& api, uint32_t texture)
    {
        // The gateway unbinds a deleted texture from every unit it knows of.
        api.OnDeleteTexture(texture);
    }

    void ClearCurrentFramebuffer(ApiGLES& api, DeviceStateGLES* state, bool clearColor, bool clearDepth, bool clearStencil,
                                 const ColorRGBAf& color, float depth, int32_t stencil)
    {
        uint32_t mask = 0;
        if (clearColor)
        {
            if (state != nullptr)
                state->SetBlendState(state->CreateBlendState(GfxBlendState()), 1, false);
            else
                api.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
            const GraphicsCapsGLES* glesCaps = api.GetGlesCaps();
            if (glesCaps != nullptr && glesCaps->hasNvCoverageSample)
                mask |= 0x8000;
        }
        if (clearDepth)
        {
            if (state != nullptr)
            {
                // glClear leaves depth untouched while depth writes are off, so a state that
                // writes depth has to be in effect first.
                GfxDepthState writing;
                writing.depthWrite = true;
                writing.depthFunc = 8;
                state->SetDepthState(state->CreateDepthState(writing), false);
            }
            else
                api.glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (clearStencil)
        {
            // A reference of 5 stays 5 across the clear; a negative one is replaced by 0.
            if (state != nullptr)
                state->SetStencilState(state->CreateStencilState(GfxStencilState()), state->GetStencilRef() < 0 ? 0 : state->GetStencilRef());
            else
                api.glStencilMask(0xFF);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        api.Clear(mask, color, false, depth, stencil);
    }

    void SetVertexStateGLES(ApiGLES& api, ShaderChannelMask channelMask, const VertexChannelsInfo& channels, GfxBuffer* const* buffers,
                            const uint32_t* strides, int32_t streamCount, int32_t firstVertex)
    {
        const GraphicsCapsGLES* glesCaps = api.GetGlesCaps();
        int32_t maxAttributes = glesCaps != nullptr ? glesCaps->maxVertexAttributes : 0;
        if (maxAttributes > ApiGLES::kMaxVertexAttributes)
            maxAttributes = ApiGLES::kMaxVertexAttributes;
        uint32_t set = 0;
        int32_t attribute = 0;
        // The channel records: per channel stream, offset, format and
        // dimension (low 4 bits), one byte each; all zero when absent.
        const uint8_t* records = reinterpret_cast<const uint8_t*>(&channels);
        for (int32_t channel = 0; channel < 14; ++channel)
        {
            if ((channelMask & (1u << channel)) == 0)
                continue;
            // The number is taken before the skips below, so a channel without data still uses it
            // up. Mask 1011 (binary) maps channels 0, 1 and 3 to attributes 0, 1 and 2, and
            // channel 3 stays 2 even if channel 1 is absent.
            const int32_t index = attribute++;
            const uint8_t* info = records + channel * 4;
            const uint8_t stream = info[0], offset = info[1], format = info[2], dimension = info[3] & 15u;
            if ((info[0] | info[1] | info[2] | info[3]) == 0 || stream >= streamCount || buffers == nullptr)
                continue;
            GfxBuffer* buffer = buffers[stream];
            if (buffer == nullptr)
                continue;
            if (index >= maxAttributes)
            {
                printf_console("OpenGL warning: Trying to bind too many vertex attributes (got %i max is %i).\n", index + 1, maxAttributes);
                continue;
            }
            const DataBufferGLES* data = static_cast<BufferGLES*>(buffer)->GetDataBuffer();
            if (data == nullptr)
                continue;
            const uint32_t stride = strides != nullptr ? strides[stream] : buffer->GetStride();
            // A byte offset into the buffer with the first vertex folded in: stride 32, first
            // vertex 10 and offset 12 give 332.
            const uintptr_t address = static_cast<uintptr_t>(stride) * static_cast<uint32_t>(firstVertex) + offset;
            api.SetVertexArrayAttrib(index, data->GetBuffer(), format, dimension, stride, reinterpret_cast<const void*>(address));
            set |= 1u << index;
        }
        // An attribute left enabled by an earlier draw with more inputs would otherwise still
        // fetch from that draw's buffer.
        api.DisableVertexArrayAttribsExcept(set, 1, maxAttributes);
    }
}

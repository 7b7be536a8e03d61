#pragma once
// A render pass: a fixed list of attachments (render surfaces with their load
// and store actions and clear values) and a sequence of subpasses that each
// write some of them as colour targets, read some as frame-buffer inputs and
// optionally use the depth attachment.
//
// The device runs a pass with GfxDevice::BeginRenderPass, NextSubPass and
// EndRenderPass (GfxDevice.h). A back end with native passes overrides the
// three *Impl hooks; the base emulates a pass with render-target binds,
// clears and resolves (RenderPass.cpp).
//
// A setup is a plain value the caller owns; the device keeps its own copy
// while the pass runs. Validate() refuses every setup the emulation could not
// run safely (missing or mismatched surfaces, out-of-range attachment
// indices, more colour targets than a bind holds) and logs why.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct RenderSurfaceBase;

struct RenderPassSetup
{
    struct SubPass
    {
        SubPass() : inputs(kMemGfxDevice), colors(kMemGfxDevice) {}

        dynamic_array<int> inputs;  // attachment indices read as frame-buffer inputs
        dynamic_array<int> colors;  // attachment indices written, in target order
        bool depth = false;         // becomes bind flag bit 6 when the pass has depth
    };

    struct Attachment
    {
        RenderSurfaceHandle surface;
        // For the depth attachment: the colour target bound when a subpass
        // writes no colour attachment.
        RenderSurfaceHandle companion;
        int32_t loadAction = kGfxRTLoadActionLoad;    // GfxRTLoadAction
        int32_t storeAction = kGfxRTStoreActionStore; // GfxRTStoreAction
        // Colour attachments: the clear colour. Depth attachment: the clear
        // depth in the first float, the clear stencil in the second word.
        union
        {
            float color[4];
            struct
            {
                float depth;
                uint32_t stencil;
            } depthStencil;
        } clearValue = {};
        // Bits 0-19 depth slice (signed), 20-27 mip level (signed), 28-31
        // cube face (signed, -1 none).
        uint32_t targetWord = 0;

        ColorRGBAf GetClearColor() const { return ColorRGBAf(clearValue.color[0], clearValue.color[1], clearValue.color[2], clearValue.color[3]); }
        void SetClearColor(const ColorRGBAf& c)
        {
            clearValue.color[0] = c.r;
            clearValue.color[1] = c.g;
            clearValue.color[2] = c.b;
            clearValue.color[3] = c.a;
        }
        void SetClearDepthStencil(float depth, uint32_t stencil)
        {
            clearValue.depthStencil.depth = depth;
            clearValue.depthStencil.stencil = stencil;
        }
    };

    RenderPassSetup() : subPasses(kMemGfxDevice), attachments(kMemGfxDevice) {}

    dynamic_array<SubPass> subPasses;
    dynamic_array<Attachment> attachments;
    int32_t depthAttachment = -1;

    // Whether the setup can run; the first failure is logged with log type
    // error (messages begin "BeginRenderPass: ").
    bool Validate() const;
};

// The target word of an attachment, packed and unpacked.
uint32_t MakeRenderPassTargetWord(int depthSlice, int mipLevel, int cubeFace);
int GetTargetWordDepthSlice(uint32_t word);
int GetTargetWordMipLevel(uint32_t word);
int GetTargetWordCubeFace(uint32_t word);

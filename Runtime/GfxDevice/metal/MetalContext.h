#pragma once
// MetalContext: the recording state of one Metal device object: the command
// queue in use, the main and tessellation command buffers, the one render,
// compute or blit encoder open at a time, the upload command buffer and its
// blit encoder, the fence pairs that order encoders when render targets live
// in heaps, the pending clear of the current targets, the current render
// pass descriptor, the current targets' device state and the debug-group
// names. Every encoder is opened and ended and every command buffer is
// handed on (GfxDeviceMetalBase::ExecuteCommandBuffer) here, so this is the
// one place that decides when one encoder ends and the next begins.
//
// Ownership: the device owns its context; the context holds its Metal
// objects by strong reference; debug-group names are not copied and must
// outlive their group.
// Threads: used by one thread at a time (the thread that drives its device).
// Failures: none reported; calls on absent objects do nothing.
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"
#include "Runtime/Math/Color.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mtl
{
class CommandQueue;
class CommandBuffer;
class CommandEncoder;
class RenderCommandEncoder;
class ComputeCommandEncoder;
class BlitCommandEncoder;
class Fence;
class RenderPassDescriptor;
class Texture;
class RenderPipelineState;
} // namespace mtl

class GfxDeviceMetalBase;

// The current and the previous fence of one ordering chain.
struct MetalFencePair
{
    std::shared_ptr<mtl::Fence> current;
    std::shared_ptr<mtl::Fence> previous;
    // Null without fence support (the pair is left as it was); otherwise the
    // current fence becomes the previous one and a new one is current.
    std::shared_ptr<mtl::Fence> CreateFence();
    void Reset()
    {
        current.reset();
        previous.reset();
    }
};

// The current targets: viewport and scissor, the render-target format
// index and a copy of the render-target setup.
struct DeviceStateMetal
{
    int32_t viewport[4] = {};
    int32_t scissor[4] = {};
    uint16_t currentRTFormatIndex = 0;
    GfxRenderTargetSetup renderTargetSetup;
    int32_t stencilRef = -1;
    bool rasterStateDirty = true;
    bool depthStencilDirty = true;
    // Sub-pass remap words; this value means no render pass. The first is
    // written by SetSubPassRemap.
    uint64_t subPassRemap[2] = {0x0123456701234567ull, 0x0123456701234567ull};

    // The draw-state stamp. A draw that took the whole set-up notes it; a
    // later draw that finds it unchanged knows, in one compare, that the
    // set-up would decide the same again (the device's repeated draw).
    //
    // The promise: it rises with every change of what the set-up reads from
    // this device and that a repeated draw does not send itself. Raised by
    // the raster and depth-stencil marks below (and so by every setter of
    // raster, depth, stencil, cull, winding, wireframe and depth-bias state
    // and by InvalidateState), the blend state, another program or
    // parameter set given, the pipeline forgotten, each set-up run, the
    // render encoder begun, ended or forgotten, the target's formats, the
    // sub-pass remap, the repeat turned off, and a worker device's copy of
    // the main device's state. Per-draw state the repeat sends itself (the
    // world matrix, constant-buffer values and places, textures, buffer
    // storage) does not raise it. Not covered, so compared at the draw:
    // what changes without this device's setter (a program's serial, a
    // parameter set's layout stamp, an installed draw trace) and the
    // draw's own arguments. Per device, never shared, never 0; only the
    // device's own thread touches it.
    uint64_t drawStamp = 1;
    void RaiseDrawStamp() { ++drawStamp; }
    void MarkRasterDirty()
    {
        rasterStateDirty = true;
        RaiseDrawStamp();
    }
    void MarkDepthStencilDirty()
    {
        depthStencilDirty = true;
        RaiseDrawStamp();
    }
    // The remap is part of the pipeline key.
    void SetSubPassRemap(uint64_t remap)
    {
        if (remap != subPassRemap[0])
            RaiseDrawStamp();
        subPassRemap[0] = remap;
    }
};

class MetalContext
{
public:
    // A 32-bit value; it travels with a command buffer to the submission path.
    enum CommandBufferCommitType : uint32_t
    {
        kCommit = 0,
        kCommitAndWaitUntilScheduled = 1,
        kCommitAndWaitUntilCompleted = 2,
    };
    // Bit set of encoders.
    enum EncoderTypes : uint32_t
    {
        kRenderEncoder = 1,
        kComputeEncoder = 2,
        kBlitEncoder = 4,
        kAllEncoders = 7,
    };

    MetalContext();
    ~MetalContext();
    // Member-wise copy: seeds a graphics-job worker's context (strong
    // objects are shared, so each copy keeps them alive).
    MetalContext& operator=(const MetalContext& other) = default;
    MetalContext(const MetalContext& other) = default;

    // Forgets the parent, releases the queue, command buffers, fences (when
    // heap targets is set), encoders and descriptor; keeps upload work.
    void Clear();
    void SetParentGfxDevice(GfxDeviceMetalBase* device)
    {
        m_Parent = device;
        m_ConstantBuffers.SetParentGfxDevice(device);
    }
    GfxDeviceMetalBase* GetParentGfxDevice() const { return m_Parent; }

    void SetRenderTargetSetup(const GfxRenderTargetSetup& setup);
    void SetClearStateForCurrentRTSetup(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil);
    // The resolve texture of the surface's colour attachment in the current
    // pass; null when the surface is not a current colour target.
    std::shared_ptr<mtl::Texture> GetResolveAATextureForRS(const RenderSurfaceBase* surface) const;
    void CleanupAfterJobSubmission();
    // Graphics jobs: let go of encoders another context (a worker's copy)
    // goes on encoding with, without ending them; let go of the command
    // buffer and pass descriptor a worker drawing into a parallel pass must
    // not use; hand the tessellation command buffer to the caller.
    void ForgetEncoders(uint32_t types);
    void ForgetCommandBufferAndDescriptor()
    {
        m_CommandBuffer.reset();
        m_RenderPassDescriptor.reset();
    }
    std::shared_ptr<mtl::CommandBuffer> TakeTessellationCommandBuffer() { return std::move(m_TessellationCommandBuffer); }

    // ---- command buffers ----
    void CreateCommandBuffer();
    std::shared_ptr<mtl::CommandBuffer> GetCommandBuffer(bool create);
    void CheckActiveCommandQueue();
    void ConditionalCommitCommandBuffer();
    void CommitCommandBuffer(CommandBufferCommitType type);
    void CommitDataUploadWork();
    // Counts one more request on the upload encoder since its work was last
    // committed; returns the count before it.
    int AddPendingUpload() { return m_PendingUploads++; }

    // ---- encoders ----
    std::shared_ptr<mtl::RenderCommandEncoder> CreateNewEncoder(const std::shared_ptr<mtl::RenderPassDescriptor>& descriptor);
    void InitializeWithEncoder(const std::shared_ptr<mtl::RenderCommandEncoder>& encoder);
    void EndEncoders(uint32_t types);
    // End of a render pass.
    void EndEncoding();
    void EndRenderEncoding();
    void EndComputeEncoding();
    void EndBlitEncoding();
    std::shared_ptr<mtl::ComputeCommandEncoder> CreateComputeEncoder();
    std::shared_ptr<mtl::ComputeCommandEncoder> CreateComputeEncoder(const std::shared_ptr<mtl::CommandBuffer>& commandBuffer);
    std::shared_ptr<mtl::ComputeCommandEncoder> GetComputeEncoder();
    std::shared_ptr<mtl::BlitCommandEncoder> GetBlitCommandEncoder();
    std::shared_ptr<mtl::BlitCommandEncoder> GetUploadEncoder();
    static void WaitForFence(const std::shared_ptr<mtl::Fence>& fence, mtl::CommandEncoder* encoder);
    static void UpdateFence(const std::shared_ptr<mtl::Fence>& fence, mtl::CommandEncoder* encoder);

    // ---- debug groups ----
    void PushDebugGroup(const char* name);
    void PopDebugGroup();

    // ---- state (read by the device and by tests) ----
    const std::shared_ptr<mtl::CommandQueue>& GetCommandQueue() const { return m_Queue; }
    const std::shared_ptr<mtl::RenderCommandEncoder>& GetRenderEncoder() const { return m_RenderEncoder; }
    const std::shared_ptr<mtl::ComputeCommandEncoder>& GetOpenComputeEncoder() const { return m_ComputeEncoder; }
    const std::shared_ptr<mtl::BlitCommandEncoder>& GetOpenBlitEncoder() const { return m_BlitEncoder; }
    const std::shared_ptr<mtl::CommandBuffer>& GetTessellationCommandBuffer() const { return m_TessellationCommandBuffer; }
    const std::shared_ptr<mtl::RenderPassDescriptor>& GetRenderPassDescriptor() const { return m_RenderPassDescriptor; }
    bool GetCommitAfterRenderPass() const { return m_CommitAfterRenderPass; }
    bool GetHeapTargets() const { return m_HeapTargets; }
    void SetHeapTargets(bool heap) { m_HeapTargets = heap; }
    GfxClearFlags GetClearFlags() const { return m_ClearFlags; }
    bool IsClearPending() const { return m_ClearPending; }
    const ColorRGBAf& GetClearColor() const { return m_ClearColor; }
    float GetClearDepth() const { return m_ClearDepth; }
    uint32_t GetClearStencil() const { return m_ClearStencil; }
    // Consumed by the next render pass descriptor.
    void ConsumeClear() { m_ClearPending = false; }
    DeviceStateMetal& GetDeviceState() { return m_DeviceState; }
    // The constant buffers of the draws this context records.
    ConstantBuffersMetal& GetConstantBuffers() { return m_ConstantBuffers; }
    void SetScratchBuffer(MetalScratchBuffer* scratch) { m_ConstantBuffers.SetScratchBuffer(scratch); }
    const std::vector<const char*>& GetDebugGroupNames() const { return m_DebugGroupNames; }
    MetalFencePair& GetMainFences() { return m_MainFences; }
    MetalFencePair& GetTessellationFences() { return m_TessellationFences; }
    MetalFencePair& GetTessellationFactorFences() { return m_TessellationFactorFences; }
    // Per colour attachment: it had a resolve texture when its store action
    // was deferred.
    bool deferredStoreHadResolve[8] = {};

private:
    void ResetClearState();
    void LabelEncoder(mtl::CommandEncoder& encoder, const char* kind) const;
    void AddFrameTimingHandler(mtl::CommandBuffer& buffer, int slot);

    GfxDeviceMetalBase* m_Parent = nullptr;
    std::shared_ptr<mtl::RenderPipelineState> m_CurrentRenderPipeline;
    std::shared_ptr<mtl::CommandQueue> m_Queue;
    std::shared_ptr<mtl::CommandBuffer> m_CommandBuffer;
    std::shared_ptr<mtl::CommandBuffer> m_TessellationCommandBuffer;
    MetalFencePair m_MainFences;
    MetalFencePair m_TessellationFences;
    MetalFencePair m_TessellationFactorFences;
    bool m_HeapTargets = false;
    std::shared_ptr<mtl::RenderCommandEncoder> m_RenderEncoder;
    std::shared_ptr<mtl::ComputeCommandEncoder> m_ComputeEncoder;
    std::shared_ptr<mtl::BlitCommandEncoder> m_BlitEncoder;
    std::shared_ptr<mtl::CommandBuffer> m_UploadCommandBuffer;
    std::shared_ptr<mtl::BlitCommandEncoder> m_UploadEncoder;
    int m_PendingUploads = 0;
    bool m_CommitAfterRenderPass = false;
    GfxClearFlags m_ClearFlags = kGfxClearNone;
    ColorRGBAf m_ClearColor{0, 0, 0, 0};
    float m_ClearDepth = 1.0f;
    uint32_t m_ClearStencil = 0;
    bool m_ClearPending = false;
    std::shared_ptr<mtl::RenderPassDescriptor> m_RenderPassDescriptor;
    DeviceStateMetal m_DeviceState;
    ConstantBuffersMetal m_ConstantBuffers;
    std::vector<const char*> m_DebugGroupNames;
};

// GPUStartTime / GPUEndTime of a command buffer, in seconds.
double MetalCommandBufferGPUStartTime(const mtl::CommandBuffer& buffer);
double MetalCommandBufferGPUEndTime(const mtl::CommandBuffer& buffer);

namespace metal
{
// Resolves the store actions left unknown while the pass ran: store, or
// store-and-resolve for an attachment that had a resolve texture.
void UpdateDeferredStoreActions(mtl::RenderCommandEncoder& encoder, const mtl::RenderPassDescriptor& descriptor, const bool (&hadResolve)[8]);
} // namespace metal

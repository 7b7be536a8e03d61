// MetalContext: encoder order, fences, commits and the pending clear.
#include "Runtime/GfxDevice/metal/MetalContext.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/Misc/PlayerSettings.h"

// Moves the current fence to previous and makes a new current one. An encoder being opened waits
// on previous and signals current when it ends, which chains the encoders: after fences A and B
// were made, the second encoder waits on A and signals B. The first has a null previous, which
// WaitForFence ignores. Without fence support or a device the pair stays unchanged and null is
// returned, so callers test the result before they wait.
std::shared_ptr<mtl::Fence> MetalFencePair::CreateFence()
{
    if (!metal::g_MetalCaps.fences || metal::g_Device == nullptr)
        return nullptr;
    previous = current;
    current = metal::g_Device->NewFence();
    return current;
}

namespace
{
    // Missing player settings count as disabled.
    bool FrameTimingStatsEnabled()
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        return settings != nullptr && settings->enableFrameTimingStats;
    }
} // namespace

MetalContext::MetalContext() = default;

MetalContext::~MetalContext()
{
    Clear();
}

// Only lets go of references: it neither ends encoders nor commits, so work that should still
// reach the GPU has to be committed beforehand.
void MetalContext::Clear()
{
    m_Parent = nullptr;
    m_CurrentRenderPipeline.reset();
    m_Queue.reset();
    m_CommandBuffer.reset();
    m_TessellationCommandBuffer.reset();
    if (m_HeapTargets)
    {
        m_MainFences.Reset();
        m_TessellationFences.Reset();
        m_TessellationFactorFences.Reset();
    }
    m_RenderEncoder.reset();
    m_DeviceState.RaiseDrawStamp();
    m_ComputeEncoder.reset();
    m_BlitEncoder.reset();
    m_RenderPassDescriptor.reset();
}

// The heap flag can only be raised here. Once one setup has used a heap texture, later setups keep
// the fencing on until CommitCommandBuffer has submitted the main buffer and clears the flag, so
// encoders in the same buffer stay chained even if their own targets are not in a heap.
void MetalContext::SetRenderTargetSetup(const GfxRenderTargetSetup& setup)
{
    m_DeviceState.renderTargetSetup = setup;
    // Which targets live in heaps is decided by their textures; the surfaces
    // made so far never come from a heap.
    if (!m_HeapTargets)
    {
        bool heap = false;
        for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            if (const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(GetRealRenderSurface(setup.color[i].object)))
                heap = heap || (s->texture != nullptr && s->texture->heap() != nullptr);
        if (const RenderSurfaceMetal* d = static_cast<const RenderSurfaceMetal*>(GetRealRenderSurface(setup.depth.object)))
            heap = heap || (d->texture != nullptr && d->texture->heap() != nullptr);
        m_HeapTargets = heap;
    }
}

// Records the clear and encodes nothing. The pending flag is separate from the clear flags, so it
// is raised even when those are kGfxClearNone.
void MetalContext::SetClearStateForCurrentRTSetup(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    m_ClearFlags = flags;
    m_ClearColor = color;
    m_ClearDepth = depth;
    m_ClearStencil = stencil;
    m_ClearPending = true;
}

// Finds the surface by pointer among the colour targets of the current setup and reads the resolve
// texture at the same index of the pass descriptor, so the two must describe the same pass. A
// depth surface is not searched for and gives null, as does a call with no pass descriptor.
std::shared_ptr<mtl::Texture> MetalContext::GetResolveAATextureForRS(const RenderSurfaceBase* surface) const
{
    const GfxRenderTargetSetup& setup = m_DeviceState.renderTargetSetup;
    if (surface == nullptr || m_RenderPassDescriptor == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (setup.color[i].object == surface)
            return m_RenderPassDescriptor->colorAttachments[i].resolveTexture;
    return nullptr;
}

void MetalContext::ResetClearState()
{
    m_ClearFlags = kGfxClearNone;
    m_ClearColor = ColorRGBAf(0, 0, 0, 0);
    // 1.0 is the far plane here, as GraphicsCaps::InitMetal sets usesReverseZ to false.
    m_ClearDepth = 1.0f;
    m_ClearStencil = 0;
    m_ClearPending = false;
}

// Drops the per-pass state and the encoders without ending them, but keeps m_CommandBuffer and the
// queue. The descriptor is edited before it is released because it is shared: another holder sees
// the changed load actions.
void MetalContext::CleanupAfterJobSubmission()
{
    m_TessellationCommandBuffer.reset();
    if (m_RenderPassDescriptor != nullptr)
    {
        // An attachment whose contents were not stored has nothing to load, so a further pass with
        // this descriptor must not ask for them.
        for (size_t i = 0; i < m_RenderPassDescriptor->colorAttachments.size(); ++i)
            if (m_RenderPassDescriptor->colorAttachments[i].storeAction == mtl::kStoreActionDontCare)
                m_RenderPassDescriptor->colorAttachments[i].loadAction = mtl::kLoadActionDontCare;
        if (m_RenderPassDescriptor->depthAttachment.storeAction == mtl::kStoreActionDontCare)
            m_RenderPassDescriptor->depthAttachment.loadAction = mtl::kLoadActionDontCare;
    }
    m_RenderPassDescriptor.reset();
    ResetClearState();
    m_RenderEncoder.reset();
    m_DeviceState.RaiseDrawStamp();
    m_ComputeEncoder.reset();
    m_BlitEncoder.reset();
    m_TessellationFences.Reset();
    m_MainFences.Reset();
    if (m_Parent != nullptr)
        m_Parent->ResetBuffers();
}

// Releases the chosen encoders without EndEncoding, fence updates or store actions, unlike
// EndEncoders. It fits encoders whose end is handled elsewhere.
void MetalContext::ForgetEncoders(uint32_t types)
{
    if ((types & kRenderEncoder) != 0)
    {
        m_RenderEncoder.reset();
        m_DeviceState.RaiseDrawStamp();
    }
    if ((types & kComputeEncoder) != 0)
        m_ComputeEncoder.reset();
    if ((types & kBlitEncoder) != 0)
        m_BlitEncoder.reset();
}

// ---- command buffers --------------------------------------------------------------

void MetalContext::AddFrameTimingHandler(mtl::CommandBuffer& buffer, int slot)
{
    if (!FrameTimingStatsEnabled() || m_Parent == nullptr)
        return;
    // The handler runs when the GPU has finished, by which time this context may be gone. It
    // therefore captures the device pointer instead of the context, and the device has to outlive
    // the buffer.
    GfxDeviceMetalBase* parent = m_Parent;
    // Slot 0 is used for the main command buffer and slot 1 for the separate compute buffer of
    // GetComputeEncoder.
    buffer.AddCompletedHandler([parent, slot](mtl::CommandBuffer& b) {
        parent->StoreGpuTime(slot, MetalCommandBufferGPUEndTime(b) - MetalCommandBufferGPUStartTime(b));
    });
}

void MetalContext::CreateCommandBuffer()
{
    if (m_Queue == nullptr)
        return;
    m_CommandBuffer = m_Queue->CommandBuffer();
    // Debug groups belong to one command buffer, so those still open are pushed again, outermost
    // first. Otherwise a later PopDebugGroup would pop a group this buffer never had.
    for (const char* name : m_DebugGroupNames)
        m_CommandBuffer->PushDebugGroup(name);
    AddFrameTimingHandler(*m_CommandBuffer, 0);
}

// The queue check comes first and may commit the current buffer. With create false the result can
// therefore be null even though a buffer existed before the call.
std::shared_ptr<mtl::CommandBuffer> MetalContext::GetCommandBuffer(bool create)
{
    CheckActiveCommandQueue();
    if (m_CommandBuffer == nullptr && create)
        CreateCommandBuffer();
    return m_CommandBuffer;
}

void MetalContext::CheckActiveCommandQueue()
{
    // No VR device exists in this product: the main queue is always wanted.
    const metal::HostFunctions& host = metal::GetMetalHostFunctions();
    std::shared_ptr<mtl::CommandQueue> wanted = host.getCommandQueue != nullptr ? host.getCommandQueue() : nullptr;
    // A buffer belongs to the queue that made it, so a change of queue has to submit it. A null
    // wanted queue also counts as a change, though the old queue is then kept.
    if (m_CommandBuffer != nullptr && m_Queue != nullptr && wanted != m_Queue)
    {
        // A buffer cannot be committed while an encoder is open on it, and ending the pass here
        // would cut it short. EndRenderEncoding does the commit instead. m_Queue still changes
        // right away, so the next check sees no difference and the flag alone carries the
        // postponed commit.
        if (m_RenderEncoder != nullptr)
            m_CommitAfterRenderPass = true;
        else
            CommitCommandBuffer(kCommit);
    }
    if (wanted != nullptr)
        m_Queue = wanted;
}

// Commits now, or straight after the open render pass, so a caller in the middle of a pass does
// not break it up.
void MetalContext::ConditionalCommitCommandBuffer()
{
    if (m_RenderEncoder == nullptr)
        CommitCommandBuffer(kCommit);
    else
        m_CommitAfterRenderPass = true;
}

// Submits in dependency order: uploads, then the separate compute buffer, then the main buffer.
// Buffers on one queue start in the order of their commits, so draws come after the data and
// compute results they use. All three encoders are ended first, since a buffer with an open
// encoder cannot be committed.
void MetalContext::CommitCommandBuffer(CommandBufferCommitType type)
{
    EndEncoders(kAllEncoders);
    if (m_Parent != nullptr)
        m_Parent->SyncBuffers();
    CommitDataUploadWork();
    if (m_TessellationCommandBuffer != nullptr)
    {
        // The caller's type goes to the last buffer submitted. If a main buffer follows, this one
        // gets a plain kCommit and the main one gets the type; if not, this one gets it.
        if (m_Parent != nullptr)
            m_Parent->ExecuteCommandBuffer(m_TessellationCommandBuffer, m_CommandBuffer != nullptr ? kCommit : type);
        m_TessellationCommandBuffer.reset();
        if (m_HeapTargets)
            m_TessellationFences.Reset();
    }
    if (m_CommandBuffer != nullptr)
    {
        if (m_Parent != nullptr)
            m_Parent->ExecuteCommandBuffer(m_CommandBuffer, type);
        m_CommandBuffer.reset();
        if (m_HeapTargets)
            m_MainFences.Reset();
        // Cleared after the fence reset above, which still tests it. The next SetRenderTargetSetup
        // decides it anew for the next buffer.
        m_HeapTargets = false;
    }
}

// Submits the upload buffer on its own and leaves the main one alone. The encoder has to end
// before its buffer is executed.
void MetalContext::CommitDataUploadWork()
{
    m_PendingUploads = 0;
    if (m_UploadEncoder != nullptr)
    {
        m_UploadEncoder->EndEncoding();
        m_UploadEncoder.reset();
    }
    if (m_UploadCommandBuffer != nullptr)
    {
        // Uploads go through the main device; a context without one hands
        // them to its own device rather than drop them.
        GfxDeviceMetalBase* target = GetMetalGfxDeviceCore() != nullptr ? static_cast<GfxDeviceMetalBase*>(GetMetalGfxDeviceCore()) : m_Parent;
        if (target != nullptr)
            target->ExecuteCommandBuffer(m_UploadCommandBuffer, kCommit);
        m_UploadCommandBuffer.reset();
    }
}

// ---- encoders ----------------------------------------------------------------------

void MetalContext::LabelEncoder(mtl::CommandEncoder& encoder, const char* kind) const
{
    // Uses the innermost group: with "Frame" and "Shadows" open, a render encoder is labelled "[R]
    // Shadows".
    if (!m_DebugGroupNames.empty())
        encoder.label = std::string("[") + kind + "] " + m_DebugGroupNames.back();
}

// Ends compute and blit work first, since a command buffer allows one open encoder at a time. A
// render encoder that is still open is not ended here, so that is up to the caller. The descriptor
// is stored before the null checks and stays set even if no encoder can be made.
std::shared_ptr<mtl::RenderCommandEncoder> MetalContext::CreateNewEncoder(const std::shared_ptr<mtl::RenderPassDescriptor>& descriptor)
{
    EndEncoders(kComputeEncoder | kBlitEncoder);
    m_RenderPassDescriptor = descriptor;
    std::shared_ptr<mtl::CommandBuffer> buffer = GetCommandBuffer(true);
    if (buffer == nullptr || descriptor == nullptr)
        return nullptr;
    InitializeWithEncoder(buffer->RenderCommandEncoder(*descriptor));
    return m_RenderEncoder;
}

void MetalContext::InitializeWithEncoder(const std::shared_ptr<mtl::RenderCommandEncoder>& encoder)
{
    m_RenderEncoder = encoder;
    // A repeated draw sent its state to the encoder it was armed on.
    m_DeviceState.RaiseDrawStamp();
    if (encoder == nullptr)
        return;
    LabelEncoder(*encoder, "R");
    // The new fence is signalled when this encoder ends, in EndRenderEncoding; here the pass only
    // waits for the encoder before it.
    if (m_HeapTargets && m_MainFences.CreateFence() != nullptr)
        WaitForFence(m_MainFences.previous, encoder.get());
}

// Render goes last because ending it can run a postponed commit, and by then the other requested
// encoders are already closed.
void MetalContext::EndEncoders(uint32_t types)
{
    if ((types & kBlitEncoder) != 0 && m_BlitEncoder != nullptr)
        EndBlitEncoding();
    if ((types & kComputeEncoder) != 0 && m_ComputeEncoder != nullptr)
        EndComputeEncoding();
    if ((types & kRenderEncoder) != 0 && m_RenderEncoder != nullptr)
        EndRenderEncoding();
}

void MetalContext::EndRenderEncoding()
{
    if (m_RenderEncoder == nullptr)
        return;
    // Fence updates and store actions are commands of the encoder, so they must all come before
    // EndEncoding.
    if (m_HeapTargets)
        UpdateFence(m_MainFences.current, m_RenderEncoder.get());
    else if (m_TessellationFactorFences.current != nullptr)
    {
        m_RenderEncoder->UpdateFence(m_TessellationFactorFences.current, 1);
        // Moving the fence to previous leaves current null, so the next render encoder does not
        // signal the same fence again.
        m_TessellationFactorFences.previous = m_TessellationFactorFences.current;
        m_TessellationFactorFences.current.reset();
    }
    // Metal requires every store action left unknown at the start of the pass to be settled before
    // the encoder ends.
    if (m_RenderPassDescriptor != nullptr)
        metal::UpdateDeferredStoreActions(*m_RenderEncoder, *m_RenderPassDescriptor, m_DeviceState.renderTargetSetup, deferredStoreHadResolve);
    m_RenderEncoder->EndEncoding();
    m_RenderEncoder.reset();
    m_DeviceState.RaiseDrawStamp();
    if (m_CommitAfterRenderPass)
    {
        // Lowered before the commit, which calls EndEncoders again. With the flag down and the
        // encoder already released, that inner call finds no render pass and the recursion stops.
        m_CommitAfterRenderPass = false;
        CommitCommandBuffer(kCommit);
    }
}

void MetalContext::EndComputeEncoding()
{
    if (m_ComputeEncoder == nullptr)
        return;
    if (m_HeapTargets)
        UpdateFence(m_TessellationCommandBuffer != nullptr ? m_TessellationFences.current : m_MainFences.current, m_ComputeEncoder.get());
    else if (m_TessellationFactorFences.current != nullptr)
        m_ComputeEncoder->UpdateFence(m_TessellationFactorFences.current);
    m_ComputeEncoder->EndEncoding();
    m_ComputeEncoder.reset();
    if (m_Parent != nullptr)
        m_Parent->ResetBuffers();
}

void MetalContext::EndBlitEncoding()
{
    if (m_BlitEncoder == nullptr)
        return;
    if (m_HeapTargets)
        UpdateFence(m_MainFences.current, m_BlitEncoder.get());
    m_BlitEncoder->EndEncoding();
    m_BlitEncoder.reset();
}

// Ends compute and render work but leaves a blit encoder open.
void MetalContext::EndEncoding()
{
    // Read before EndEncoders, which releases the encoder. Without an open pass the descriptor and
    // clear state are kept, so a clear recorded for a pass that has not begun is not lost.
    const bool hadRender = m_RenderEncoder != nullptr;
    EndEncoders(kComputeEncoder | kRenderEncoder);
    if (hadRender)
    {
        m_RenderPassDescriptor.reset();
        ResetClearState();
        if (m_Parent != nullptr)
            m_Parent->ResetBuffers();
    }
}

// An encoder that is already open is returned whatever buffer is passed in, so the argument counts
// only when a new one is made. A null buffer gives null unless an encoder is open.
std::shared_ptr<mtl::ComputeCommandEncoder> MetalContext::CreateComputeEncoder(const std::shared_ptr<mtl::CommandBuffer>& commandBuffer)
{
    if (m_ComputeEncoder != nullptr || commandBuffer == nullptr)
        return m_ComputeEncoder;
    EndEncoders(kBlitEncoder | kRenderEncoder);
    m_ComputeEncoder = commandBuffer->ComputeCommandEncoder();
    if (m_ComputeEncoder == nullptr)
        return nullptr;
    LabelEncoder(*m_ComputeEncoder, "C");
    if (m_HeapTargets)
    {
        // Each command buffer has its own chain of fences, so the pair is picked by the buffer
        // this encoder records into.
        MetalFencePair& pair = commandBuffer == m_TessellationCommandBuffer ? m_TessellationFences : m_MainFences;
        if (pair.CreateFence() != nullptr)
            WaitForFence(pair.previous, m_ComputeEncoder.get());
    }
    return m_ComputeEncoder;
}

std::shared_ptr<mtl::ComputeCommandEncoder> MetalContext::CreateComputeEncoder()
{
    return CreateComputeEncoder(GetCommandBuffer(true));
}

// Unlike CreateComputeEncoder, this records into a second command buffer, which
// CommitCommandBuffer submits before the main one. Compute work asked for in the middle of a
// render pass thus runs ahead of that pass without ending it. The buffer is made on first use and
// shared by later encoders until the commit.
std::shared_ptr<mtl::ComputeCommandEncoder> MetalContext::GetComputeEncoder()
{
    if (m_ComputeEncoder != nullptr)
        return m_ComputeEncoder;
    if (m_TessellationCommandBuffer == nullptr)
    {
        CheckActiveCommandQueue();
        if (m_Queue == nullptr)
            return nullptr;
        m_TessellationCommandBuffer = m_Queue->CommandBuffer();
        AddFrameTimingHandler(*m_TessellationCommandBuffer, 1);
    }
    // Lives on its own command buffer, so an open render encoder stays open.
    m_ComputeEncoder = m_TessellationCommandBuffer->ComputeCommandEncoder();
    if (m_ComputeEncoder == nullptr)
        return nullptr;
    LabelEncoder(*m_ComputeEncoder, "C");
    if (m_HeapTargets && m_TessellationFences.CreateFence() != nullptr)
    {
        WaitForFence(m_TessellationFences.previous, m_ComputeEncoder.get());
        if (m_MainFences.current != nullptr)
            WaitForFence(m_MainFences.current, m_ComputeEncoder.get());
        // The pass already open may use the results of this compute work, so it is made to wait
        // for the fence that EndComputeEncoding signals.
        if (m_RenderEncoder != nullptr)
            WaitForFence(m_TessellationFences.current, m_RenderEncoder.get());
    }
    return m_ComputeEncoder;
}

std::shared_ptr<mtl::BlitCommandEncoder> MetalContext::GetBlitCommandEncoder()
{
    if (m_BlitEncoder != nullptr)
        return m_BlitEncoder;
    // Has to precede GetCommandBuffer: ending the render pass may run a postponed commit, which
    // releases the main buffer, and the blit must go into the buffer that is current afterwards.
    EndEncoders(kRenderEncoder | kComputeEncoder);
    std::shared_ptr<mtl::CommandBuffer> buffer = GetCommandBuffer(true);
    if (buffer == nullptr)
        return nullptr;
    m_BlitEncoder = buffer->BlitCommandEncoder();
    if (m_BlitEncoder == nullptr)
        return nullptr;
    LabelEncoder(*m_BlitEncoder, "B");
    if (m_HeapTargets && m_MainFences.CreateFence() != nullptr)
        WaitForFence(m_MainFences.previous, m_BlitEncoder.get());
    return m_BlitEncoder;
}

// Uploads record into a command buffer of their own, so they can be added while a render or
// compute encoder is open. Encoder and buffer are reused until CommitDataUploadWork submits them.
std::shared_ptr<mtl::BlitCommandEncoder> MetalContext::GetUploadEncoder()
{
    if (m_UploadEncoder != nullptr)
        return m_UploadEncoder;
    if (m_UploadCommandBuffer == nullptr)
    {
        // Checked before the upload buffer exists, because a change of queue can commit and that
        // would submit the upload buffer as well.
        CheckActiveCommandQueue();
        if (m_Queue == nullptr)
            return nullptr;
        m_UploadCommandBuffer = m_Queue->CommandBuffer();
    }
    m_UploadEncoder = m_UploadCommandBuffer->BlitCommandEncoder();
    if (m_UploadEncoder != nullptr)
        m_UploadEncoder->label = "[B] UploadEncoder";
    return m_UploadEncoder;
}

// A null fence is a normal case: the first encoder of a chain has no predecessor to wait for.
void MetalContext::WaitForFence(const std::shared_ptr<mtl::Fence>& fence, mtl::CommandEncoder* encoder)
{
    if (fence == nullptr || encoder == nullptr)
        return;
    // Only render encoders take a stage value, 3 here; compute and blit encoders get 0.
    // UpdateFence makes the same choice, so the two should change together.
    encoder->WaitForFence(fence, dynamic_cast<mtl::RenderCommandEncoder*>(encoder) != nullptr ? 3 : 0);
}

void MetalContext::UpdateFence(const std::shared_ptr<mtl::Fence>& fence, mtl::CommandEncoder* encoder)
{
    if (fence == nullptr || encoder == nullptr)
        return;
    encoder->UpdateFence(fence, dynamic_cast<mtl::RenderCommandEncoder*>(encoder) != nullptr ? 3 : 0);
}

// ---- debug groups ---------------------------------------------------------------------

void MetalContext::PushDebugGroup(const char* name)
{
    if (name == nullptr)
        return;
    // Recorded even when there is no command buffer yet; CreateCommandBuffer pushes the stored
    // names later.
    m_DebugGroupNames.push_back(name);
    if (m_CommandBuffer != nullptr)
        m_CommandBuffer->PushDebugGroup(name);
}

void MetalContext::PopDebugGroup()
{
    // A pop without a matching push is ignored and does not reach the command buffer.
    if (m_DebugGroupNames.empty())
        return;
    m_DebugGroupNames.pop_back();
    if (m_CommandBuffer != nullptr)
        m_CommandBuffer->PopDebugGroup();
}

// The GPU times are valid only once the buffer has completed, which is why AddFrameTimingHandler
// reads them inside a completion handler.
double MetalCommandBufferGPUStartTime(const mtl::CommandBuffer& buffer) { return buffer.GPUStartTime(); }
double MetalCommandBufferGPUEndTime(const mtl::CommandBuffer& buffer) { return buffer.GPUEndTime(); }

namespace metal
{
// The descriptor tells which attachments exist, while the encoder's own pass tells which store
// actions are still unknown; those fixed when the pass began are left alone. If colour 0 is
// unknown and hadResolve[0] is true, it becomes store and resolve; with false it is only stored.
// Depth and stencil are stored without a resolve.
void UpdateDeferredStoreActions(mtl::RenderCommandEncoder& encoder, const mtl::RenderPassDescriptor& descriptor, const bool (&hadResolve)[8])
{
    for (int i = 0; i < 8; ++i)
        if (descriptor.colorAttachments[i].texture != nullptr && encoder.pass().colorAttachments[i].storeAction == mtl::kStoreActionUnknown)
            encoder.SetColorStoreAction(hadResolve[i] ? mtl::kStoreActionStoreAndMultisampleResolve : mtl::kStoreActionStore, i);
    if (descriptor.depthAttachment.texture != nullptr && encoder.pass().depthAttachment.storeAction == mtl::kStoreActionUnknown)
        encoder.SetDepthStoreAction(mtl::kStoreActionStore);
    if (descriptor.stencilAttachment.texture != nullptr && encoder.pass().stencilAttachment.storeAction == mtl::kStoreActionUnknown)
        encoder.SetStencilStoreAction(mtl::kStoreActionStore);
}
} // namespace metal

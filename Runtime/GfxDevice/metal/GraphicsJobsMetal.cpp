// Native graphics jobs on the Metal device (see GraphicsJobsMetal.h).
#include "Runtime/GfxDevice/metal/GraphicsJobsMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/Jobs/Jobs.h"

#include <algorithm>
#include <string>

GraphicsJobsMetal::~GraphicsJobsMetal()
{
    for (GfxDeviceMetalBase* worker : allWorkers)
        ZELTO_DELETE(worker, kMemGfxDevice);
    for (GfxCountedSemaphore* semaphore : allSemaphores)
        ZELTO_DELETE(semaphore, kMemGfxDevice);
}

namespace
{
    // The serial form's recording state, handed from each job to the next:
    // the open encoders on the shared command buffer, the pass descriptor,
    // consumed clears and load actions. Made by ExecuteAsync, freed by the
    // batch's last job.
    struct SerialJobBatch
    {
        MetalContext context;
    };

    // One job: the command the job system runs and its Metal set-up.
    struct MetalJobCommand : GfxDeviceAsyncCommand
    {
        GfxDeviceMetal* main = nullptr;
        GfxDeviceMetalBase* worker = nullptr;
        GfxCountedSemaphore* semaphore = nullptr;
        CommandBufferList* list = nullptr;
        bool noParallelPass = false;
        SerialJobBatch* serial = nullptr;
        bool last = false;
        GfxContextData contextData;
    };

    bool GraphicsJobsOn()
    {
        return g_GfxThreadingMode == kGfxThreadingModeLegacyJobs || GfxTaskExecutorMetal::WantsSubmissionThread(g_GfxThreadingMode);
    }

    bool HasAttachment(const mtl::RenderPassDescriptor& d)
    {
        for (const mtl::RenderPassColorAttachmentDescriptor& a : d.colorAttachments)
            if (a.texture != nullptr)
                return true;
        return d.depthAttachment.texture != nullptr || d.stencilAttachment.texture != nullptr;
    }

    // What a freshly opened encoder is given: the device's viewport and scissor.
    void ApplyViewportAndScissor(GfxDeviceMetalBase& device)
    {
        const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = device.GetContext().GetRenderEncoder();
        if (encoder == nullptr)
            return;
        const DeviceStateMetal& state = device.GetContext().GetDeviceState();
        encoder->SetViewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3], 0.0, 1.0);
        if (device.IsScissorEnabled())
            encoder->SetScissorRect(uint32_t(std::max(0, state.scissor[0])), uint32_t(std::max(0, state.scissor[1])),
                                    uint32_t(std::max(0, state.scissor[2])), uint32_t(std::max(0, state.scissor[3])));
    }

    // After a serial batch the main device did not see the jobs' pass: what
    // they store is loaded by the next pass over the same targets, as after
    // any pass (and the clear they were handed is not run a second time).
    void LoadWhatTheJobsStored(GfxRenderTargetSetup& setup)
    {
        for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
            if (setup.colorStoreAction[i] == kGfxRTStoreActionStore || setup.colorStoreAction[i] == kGfxRTStoreActionStoreAndResolve)
                setup.colorLoadAction[i] = kGfxRTLoadActionLoad;
        if (setup.depthStoreAction == kGfxRTStoreActionStore || setup.depthStoreAction == kGfxRTStoreActionStoreAndResolve)
            setup.depthLoadAction = kGfxRTLoadActionLoad;
    }
} // namespace

// ---- job counts and pools ------------------------------------------------------------------

int GfxDeviceMetalBase::GetNumGraphicsJobs(size_t nodeCount)
{
    (void)nodeCount;
    if (!GraphicsJobsOn())
        return 1;
    return std::max(JobSystem::GetJobQueueWorkerThreadCount(), 1);
}

GfxDeviceMetalBase* GfxDeviceMetal::GetWorkerDeviceFromPool()
{
    if (GfxDeviceMetalBase* worker = m_GraphicsJobs->workers.Pop())
        return worker;
    GfxDeviceMetalBase* worker = ZELTO_NEW_ALIGNED(GfxDeviceMetalBase, kMemGfxDevice, 64)(kMemGfxDevice);
    m_GraphicsJobs->allWorkers.push_back(worker);
    return worker;
}

GfxCountedSemaphore* GfxDeviceMetal::GetFreshCountedSemaphore()
{
    if (GfxCountedSemaphore* semaphore = m_GraphicsJobs->semaphores.Pop())
        return semaphore;
    GfxCountedSemaphore* semaphore = ZELTO_NEW(GfxCountedSemaphore, kMemGfxDevice)();
    m_GraphicsJobs->allSemaphores.push_back(semaphore);
    return semaphore;
}

mtl::ParallelRenderCommandEncoder* GfxDeviceMetal::GetParallelEncoder() const
{
    return m_GraphicsJobs->parallelEncoder.get();
}

void GfxDeviceMetalBase::CopyJobStateFrom(GfxDeviceMetalBase& main)
{
    SetStateCache(&main.GetStateCache());
    m_Context = main.m_Context;
    m_Context.SetParentGfxDevice(this);
    m_ResourceVersion.store(main.GetResourceVersion(), std::memory_order_release);
    m_StereoSupport = main.m_StereoSupport;
    // The globals' content came along, and so do the names of that content.
    m_StereoGlobalsGenerations[0] = main.m_StereoGlobalsGenerations[0];
    m_StereoGlobalsGenerations[1] = main.m_StereoGlobalsGenerations[1];
    m_StereoSupport.SetImplementation(this);
    m_StereoSupport.SetParentGfxDevice(this);
    m_TextureBinding.CopyFrom(main.m_TextureBinding);
    m_BlendState = main.m_BlendState;
    m_RasterState = main.m_RasterState;
    m_DepthState = main.m_DepthState;
    m_StencilState = main.m_StencilState;
    m_SRGBWrite = main.m_SRGBWrite;
    m_Wireframe = main.m_Wireframe;
    m_Backface = main.m_Backface;
    m_ScissorEnabled = main.m_ScissorEnabled;
    m_StateEncoder.reset();
    m_CurrentPipeline.reset();
    // The blend state came without its setter: the next key is built
    // afresh. The context brought the main device's stamp, which may equal
    // one this device armed a draw at before: nothing armed before the
    // copy repeats.
    m_PipeKeys.MarkDirty();
    m_Context.GetDeviceState().RaiseDrawStamp();
    m_Repeat.drawStamp = 0;
}

// ---- ExecuteAsync ------------------------------------------------------------------------------

void GfxDeviceMetal::ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches,
                                  const GfxDeviceAsyncCommand::Arg* arg, const JobFence& dependency)
{
    bool native = GfxTaskExecutorMetal::WantsSubmissionThread(g_GfxThreadingMode) && m_Executor.HasThread() && count > 0 && func != nullptr &&
                  scratches != nullptr;
    for (int i = 0; native && i < count; ++i)
        native = scratches[i] != nullptr;
    // Jobs need a thread to run on while this thread goes on: without job
    // workers the submission thread would wait for jobs nobody runs.
    if (!native || (GetJobQueue() != nullptr && JobSystem::GetJobQueueWorkerThreadCount() == 0))
    {
        GfxDevice::ExecuteAsync(count, func, scratches, arg, dependency);
        return;
    }

    GraphicsJobsMetal& jobs = *m_GraphicsJobs;
    // The jobs start when it goes, after the commands below are written.
    JobBatchDispatcher dispatcher(kJobPriorityNormal, -1);
    m_Context.CommitDataUploadWork();
    m_Context.EndComputeEncoding();
    m_Context.EndBlitEncoding();

    bool serial = scratches[0]->noParallelPass;
    if (serial)
    {
        if (jobs.parallelEncoder != nullptr)
            EndParallelPassAndCommit(MetalContext::kCommit);
    }
    else if (jobs.parallelEncoder == nullptr)
    {
        m_Context.EndEncoding();
        std::shared_ptr<mtl::RenderPassDescriptor> descriptor = metal::CreateRenderPassDescriptor(m_Context, true);
        std::shared_ptr<mtl::CommandBuffer> buffer = m_Context.GetCommandBuffer(true);
        if (buffer != nullptr && HasAttachment(*descriptor))
            jobs.parallelEncoder = buffer->ParallelRenderCommandEncoder(*descriptor);
        if (jobs.parallelEncoder != nullptr)
        {
            jobs.parallelDescriptor = descriptor;
            std::copy(std::begin(m_Context.deferredStoreHadResolve), std::end(m_Context.deferredStoreHadResolve), jobs.parallelHadResolve);
            if (!m_Context.GetDebugGroupNames().empty())
                jobs.parallelEncoder->label = std::string("[P] ") + m_Context.GetDebugGroupNames().back();
        }
        else
            // No pass to share (no targets): the jobs record one after another.
            serial = true;
    }
    if (serial)
        m_Context.GetCommandBuffer(true);

    GfxCountedSemaphore* semaphore = GetFreshCountedSemaphore();
    semaphore->Reset(count);
    CommandBufferList* list = ZELTO_NEW(CommandBufferList, kMemGfxDevice)(uint32_t(count));
    SerialJobBatch* batch = nullptr;
    if (serial)
    {
        // The first job takes over the main context's encoders; the main
        // context lets go of them without ending them.
        batch = ZELTO_NEW(SerialJobBatch, kMemTempJobAlloc)();
        batch->context = m_Context;
        batch->context.SetParentGfxDevice(nullptr);
        m_Context.ForgetEncoders(MetalContext::kAllEncoders);
    }

    JobFence previous = dependency;
    for (int i = 0; i < count; ++i)
    {
        GfxDeviceAsyncCommand::ArgScratch* scratch = scratches[i];
        MetalJobCommand* command = ZELTO_NEW(MetalJobCommand, kMemTempJobAlloc)();
        command->func = func;
        command->scratch = scratch;
        command->arg = arg;
        if (arg != nullptr)
            arg->AddRef();
        scratch->AddRef();
        StoreContextData(&command->contextData);

        GfxDeviceMetalBase* worker = GetWorkerDeviceFromPool();
        scratch->device = worker;
        worker->CopyJobStateFrom(*this);

        command->main = this;
        command->worker = worker;
        command->semaphore = semaphore;
        command->list = list;
        command->noParallelPass = serial;
        command->serial = batch;
        command->last = i == count - 1;

        MetalContext& workerContext = worker->GetContext();
        if (!serial)
        {
            if (m_Context.GetRenderEncoder() != nullptr)
                // A part of the pass the main device opened earlier: the
                // first job goes on with it.
                m_Context.ForgetEncoders(MetalContext::kRenderEncoder);
            else
                workerContext.InitializeWithEncoder(jobs.parallelEncoder->RenderCommandEncoder());
            workerContext.ForgetCommandBufferAndDescriptor();
        }
        // Serial: each job waits for the one before it, so the jobs encode
        // into the shared command buffer one at a time and in job order.
        const JobFence fence = ScheduleAsyncJob(&GfxDeviceMetalBase::ExecuteAsyncSetupMetal, command, serial ? previous : dependency, dispatcher);
        previous = fence;
    }

    m_Executor.SyncSemaphore(semaphore);
    m_Executor.SetSafeResourceVersion(GetResourceVersion());
    AdvanceResourceVersion();
    m_Executor.ExecuteCommandBufferList(list);
    if (serial)
        CommitJobCommandBuffer(MetalContext::kCommit);
    jobs.semaphores.Push(metal::g_FrameCounter.load(std::memory_order_acquire), semaphore);
    m_Context.CleanupAfterJobSubmission();
    if (serial)
        LoadWhatTheJobsStored(m_Context.GetDeviceState().renderTargetSetup);
}

void GfxDeviceMetalBase::ExecuteAsyncSetupMetal(GfxDeviceAsyncCommand* raw)
{
    MetalJobCommand& command = *static_cast<MetalJobCommand*>(raw);
    GfxDeviceMetalBase& worker = *command.worker;
    MetalContext& context = worker.m_Context;
    GfxDevice* previousDevice = GetThreadedGfxDevice();
    SetThreadedGfxDevice(&worker);

    if (command.serial != nullptr)
    {
        // Where the job before this one left the recording.
        context = command.serial->context;
        context.SetParentGfxDevice(&worker);
    }
    worker.ApplyContextData(&command.contextData);
    ConstantBuffersMetal& constants = context.GetConstantBuffers();
    constants.ResetScratchArea();
    constants.OnBufferStatesInvalidated();
    context.SetScratchBuffer(command.main->GetScratchBuffer(GfxDeviceMetal::kScratchMain));
    if (command.serial == nullptr)
        ApplyViewportAndScissor(worker);

    worker.BeginFrame();
    if (command.func != nullptr)
        command.func(command.scratch, command.arg);
    if (command.scratch != nullptr)
        command.scratch->ThreadedCleanup();
    worker.EndFrame();

    if (command.serial != nullptr && !command.last)
    {
        // Hands the open pass on; the compute work of this job is complete.
        context.EndComputeEncoding();
        if (std::shared_ptr<mtl::CommandBuffer> tessellation = context.TakeTessellationCommandBuffer())
            command.list->AddCommandBuffer(tessellation);
        constants.SyncScratchArea();
        constants.ResetScratchArea();
        command.serial->context = context;
        command.serial->context.SetParentGfxDevice(nullptr);
    }
    else
    {
        // A clear handed down and never drawn after still clears.
        if (command.serial != nullptr && context.IsClearPending() && context.GetRenderEncoder() == nullptr)
            metal::PrepareRenderTargetIfNeeded(worker);
        context.EndBlitEncoding();
        context.EndEncoding();
        if (std::shared_ptr<mtl::CommandBuffer> tessellation = context.TakeTessellationCommandBuffer())
            command.list->AddCommandBuffer(tessellation);
        constants.SyncScratchArea();
        constants.ResetScratchArea();
    }
    GfxCountedSemaphore* semaphore = command.semaphore;
    GfxDeviceMetal* main = command.main;

    worker.m_TextureBinding.ResetBindingState(0, TextureBindingMetal::kStageCount);
    worker.InvalidateState();
    context.Clear();

    if (command.scratch != nullptr)
    {
        command.scratch->device = nullptr;
        worker.GfxDevice::ReleaseAsyncCommandHeader(command.scratch);
    }
    worker.GfxDevice::ReleaseAsyncCommandHeader(const_cast<GfxDeviceAsyncCommand::Arg*>(command.arg));
    if (command.serial != nullptr && command.last)
    {
        SerialJobBatch* batch = command.serial;
        ZELTO_DELETE(batch, kMemTempJobAlloc);
    }
    MetalJobCommand* record = &command;
    ZELTO_DELETE(record, kMemTempJobAlloc);
    SetThreadedGfxDevice(previousDevice);
    main->GetGraphicsJobs().workers.Push(&worker);
    // Last: the submission thread may commit this batch from now on.
    semaphore->FinishOne();
}

// ---- the end of a parallel pass and of a job frame ------------------------------------------

void GfxDeviceMetal::EndParallelPassAndCommit(MetalContext::CommandBufferCommitType type)
{
    GraphicsJobsMetal& jobs = *m_GraphicsJobs;
    if (jobs.parallelEncoder == nullptr)
        return;
    // A part of the pass the main device drew into itself.
    if (m_Context.GetRenderEncoder() != nullptr)
        m_Context.EndEncoding();
    // The store actions and the targets to make mip maps of are read from
    // the render surfaces here, on the thread that owns them: by the time
    // the submission thread ends the pass a surface may have been destroyed.
    const GfxRenderTargetSetup& setup = m_Context.GetDeviceState().renderTargetSetup;
    metal::UpdateDeferredStoreActions(*jobs.parallelEncoder, *jobs.parallelDescriptor, setup, jobs.parallelHadResolve);
    std::vector<std::shared_ptr<mtl::Texture>> mipmapped;
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        const auto* s = static_cast<const RenderSurfaceMetal*>(GetRealRenderSurface(setup.color[i].object));
        const uint32_t wanted = kSurfaceCreateMipmap | kSurfaceCreateAutoGenMips;
        if (s != nullptr && s->texture != nullptr && (s->flags & wanted) == wanted)
            mipmapped.push_back(s->resolveTexture != nullptr ? s->resolveTexture : s->texture);
    }
    m_Executor.EndParallelEncoding(jobs.parallelEncoder, std::move(mipmapped), m_Context.GetCommandBuffer(false));
    jobs.parallelEncoder.reset();
    jobs.parallelDescriptor.reset();
    CommitJobCommandBuffer(type);
}

void GfxDeviceMetal::CommitJobCommandBuffer(MetalContext::CommandBufferCommitType type)
{
    std::shared_ptr<mtl::CommandBuffer> buffer = m_Context.GetCommandBuffer(false);
    if (buffer == nullptr)
        return;
    // The groups were opened on the buffer when it was made.
    for (size_t i = 0; i < m_Context.GetDebugGroupNames().size(); ++i)
        buffer->PopDebugGroup();
    m_Context.CommitCommandBuffer(type);
}

void GfxDeviceMetal::FinishCurrentRenderTarget(MetalContext::CommandBufferCommitType type)
{
    EndParallelPassAndCommit(type);
    GfxDeviceMetalBase::FinishCurrentRenderTarget(type);
}

void GfxDeviceMetal::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    // Only the jobs themselves read surfaces (the submission thread is given
    // Metal objects), so completing their fences is enough.
    if (GetAsyncJobFenceCount() > 0)
        GfxDevice::EndAsyncJobFrame();
    GfxDeviceMetalBase::DestroyRenderSurfacePlatform(surface);
}

void GfxDeviceMetal::EndAsyncJobFrame()
{
    // The fences first: a job the workers have not taken yet runs here, so
    // the wait below never waits for jobs nobody runs.
    GfxDevice::EndAsyncJobFrame();
    m_Executor.Sync();
}

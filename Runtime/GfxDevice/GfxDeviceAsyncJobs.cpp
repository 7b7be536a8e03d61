// The base device's asynchronous jobs, shared-record releases and
// (unsupported) asynchronous readback.
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"

#include "Runtime/Logging/LogAssert.h"

JobFence GfxDevice::ScheduleAsyncJob(void (*job)(GfxDeviceAsyncCommand*), GfxDeviceAsyncCommand* command, const JobFence& dependency,
                                     JobBatchDispatcher& dispatcher)
{
    m_AsyncJobFences.push_back(JobFence());
    JobFence& fence = m_AsyncJobFences.back();
    dispatcher.ScheduleJobDependsInternal(fence, reinterpret_cast<JobFunc>(job), command, dependency);
    return fence;
}

void GfxDevice::EndAsyncJobFrame()
{
    if (m_AsyncJobFences.empty())
        return;
    // Last scheduled first: later jobs may depend on earlier ones, so the
    // earlier fences are then usually done already.
    for (size_t i = m_AsyncJobFences.size(); i-- > 0;)
        if (!m_AsyncJobFences[i].IsNull())
            CompleteFenceInternal(m_AsyncJobFences[i]);
    m_AsyncJobFences.clear_dealloc();
}

void GfxDevice::ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* arg,
                             const JobFence& dependency)
{
    // Without graphics jobs the work runs here, after what it depends on.
    if (!dependency.IsNull())
        SyncFenceNoClear(dependency);
    if (func == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        GfxDeviceAsyncCommand::ArgScratch* scratch = scratches != nullptr ? scratches[i] : nullptr;
        if (scratch != nullptr)
            scratch->device = this;
        func(scratch, arg);
        if (scratch != nullptr)
            scratch->ThreadedCleanup();
    }
}

void GfxDevice::ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header)
{
    if (header == nullptr)
        return;
    // Acquire-release: every holder's writes are visible to the thread that
    // destroys the record.
    if (header->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId label = header->label;
    delete_internal(header, label, __FILE__, __LINE__);
}

GfxAsyncReadbackData* GfxDevice::CreateAsyncReadbackData()
{
    return ZELTO_NEW(GfxAsyncReadbackData, m_MemoryLabel)();
}

void GfxDevice::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    if (data != nullptr)
        ZELTO_DELETE(data, m_MemoryLabel);
}

void GfxDevice::RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc)
{
    (void)desc;
    if (data == nullptr)
        return;
    ErrorString("This GfxDevice does not support asynchronous readback");
    data->status.store(kGfxAsyncReadbackFailed, std::memory_order_release);
}

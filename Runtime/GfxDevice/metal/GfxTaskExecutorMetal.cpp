/*
 * Hands Metal command buffers and related work to a submission thread through a one-way command
 * stream, or does the same work directly on the calling thread when that thread is not running.
 * Public calls write a command id and its arguments, and HandleTaskStream reads them back in the
 * same order and passes them to the Do... methods, which the direct path shares. m_Running chooses
 * the path, so Startup has to succeed before anything is queued. Stream order is what keeps
 * commits, semaphore waits, version updates and buffer deletions in sequence. The counted
 * semaphore and the command buffer list let encoding jobs report back before their buffers are
 * committed.
 */
#include "Runtime/GfxDevice/metal/GfxTaskExecutorMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Threads/Thread.h"


// ---- counted semaphore and command-buffer list -------------------------------------------

void GfxCountedSemaphore::Reset(int32_t pending)
{
    {
        // Clears signals left from an earlier use, so this has to run before the new batch can
        // call FinishOne; a signal that came earlier would be lost.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Count = 0;
    }
    m_Pending.store(pending, std::memory_order_release);
}

void GfxCountedSemaphore::FinishOne()
{
    // fetch_sub returns the old value, hence the extra - 1. After Reset(3) the first two calls
    // leave 2 and 1, and the third leaves 0 and signals once for the whole batch.
    if (m_Pending.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0)
        Signal(1);
}

void GfxCountedSemaphore::Signal(int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Count += count;
    }
    m_Changed.notify_all();
}

void GfxCountedSemaphore::Wait()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // The predicate covers both spurious wakeups and a Signal that came before the wait. Each
    // return uses up one count, so Signal(2) lets two waits through.
    m_Changed.wait(lock, [this] { return m_Count > 0; });
    --m_Count;
}

bool CommandBufferList::AddCommandBuffer(const std::shared_ptr<mtl::CommandBuffer>& buffer)
{
    // The index is taken before the buffer is stored: a full list must not
    // let a later caller's count run past the array, so the slot is checked.
    const uint32_t index = m_Count.fetch_add(1, std::memory_order_acq_rel);
    // With 4 slots, a fifth caller gets index 4, puts the count back and returns false without
    // storing its buffer. Since the count rises before the slot is filled, the list may only be
    // executed once its adding jobs are done.
    if (index >= m_Buffers.size())
    {
        m_Count.fetch_sub(1, std::memory_order_acq_rel);
        ErrorStringMsg("Metal: a job batch of %u made more command buffers than jobs", unsigned(m_Buffers.size()));
        return false;
    }
    m_Buffers[index] = buffer;
    return true;
}

// ---- the executor ------------------------------------------------------------------------

bool GfxTaskExecutorMetal::WantsSubmissionThread(GfxThreadingMode mode)
{
    // Both native job modes qualify, with or without a render thread, unless the legacy capability
    // flag is set.
    return (mode == kGfxThreadingModeNativeJobs || mode == kGfxThreadingModeNativeJobsWithoutRenderThread) && !metal::g_MetalCaps.legacyNativeGraphicsJobs;
}

GfxTaskExecutorMetal::GfxTaskExecutorMetal(bool threaded) : m_Threaded(threaded)
{
    // Without threading no stream or thread is created; Startup then returns early, m_Running
    // stays false and no method touches the stream.
    if (!m_Threaded)
        return;
    m_Stream = ZELTO_NEW(ThreadedStreamBuffer, kMemGfxDevice)(ThreadedStreamBuffer::kModeThreaded, kStreamSize, kMemGfxDevice);
    m_Thread = ZELTO_NEW(Thread, kMemGfxDevice)();
    m_Thread->SetName("Metal Submission Thread");
}

GfxTaskExecutorMetal::~GfxTaskExecutorMetal()
{
    if (m_Running)
        Shutdown();
    if (m_Thread != nullptr)
        m_Thread->WaitForExit();
    // The thread reads from the stream, so it must have exited before either object is deleted.
    ZELTO_DELETE(m_Thread, kMemGfxDevice);
    ZELTO_DELETE(m_Stream, kMemGfxDevice);
}

void GfxTaskExecutorMetal::Startup()
{
    if (!m_Threaded || m_Running)
        return;
    m_Running = m_Thread->Run(&ThreadEntry, this);
    if (!m_Running)
    {
        ErrorString("Metal: the submission thread could not be started; command buffers are committed at once");
        // From here on the executor behaves as an unthreaded one, and a later Startup does not try
        // again.
        m_Threaded = false;
    }
}

void GfxTaskExecutorMetal::Shutdown()
{
    if (!m_Running)
        return;
    // Quit is queued behind all earlier commands, so pending work is finished before the join.
    // m_Running is cleared only afterwards, which sends later calls down the direct path.
    WriteCommand(kCommandQuit);
    Submit();
    m_Thread->WaitForExit();
    m_Running = false;
}

void* GfxTaskExecutorMetal::ThreadEntry(void* self)
{
    static_cast<GfxTaskExecutorMetal*>(self)->HandleTaskStream();
    return nullptr;
}

void GfxTaskExecutorMetal::WriteCommand(Command command)
{
    m_Stream->WriteValueType<uint32_t>(command, 4);
}

void GfxTaskExecutorMetal::Submit()
{
    m_Stream->WriteSubmitData();
}

void GfxTaskExecutorMetal::Sync()
{
    if (!m_Running)
        return;
    // The reset must come before the command is written. If the thread signalled first, the reset
    // would wipe that signal and the wait would never end. The single semaphore is shared, so only
    // one Sync may be in progress at a time.
    m_SyncSemaphore.Reset(0);
    WriteCommand(kCommandSync);
    Submit();
    m_SyncSemaphore.Wait();
}

void GfxTaskExecutorMetal::SyncSemaphore(GfxCountedSemaphore* semaphore)
{
    if (semaphore == nullptr)
        return;
    if (!m_Running)
    {
        semaphore->Wait();
        return;
    }
    // The caller does not block here; the submission thread does, which holds back every command
    // queued later. The semaphore must stay alive until that wait is over.
    WriteCommand(kCommandSyncSemaphore);
    m_Stream->WriteValueType<GfxCountedSemaphore*>(semaphore, 8);
    Submit();
}

void GfxTaskExecutorMetal::Execute(const std::shared_ptr<mtl::CommandBuffer>& buffer, MetalContext::CommandBufferCommitType type)
{
    if (buffer == nullptr)
        return;
    if (!m_Running)
    {
        DoExecute(*buffer, type);
        return;
    }
    // The stream's own reference, dropped by the thread after the commit.
    auto* reference = new std::shared_ptr<mtl::CommandBuffer>(buffer);
    WriteCommand(kCommandExecute);
    m_Stream->WriteValueType<std::shared_ptr<mtl::CommandBuffer>*>(reference, 8);
    m_Stream->WriteValueType<uint32_t>(uint32_t(type), 4);
    Submit();
    // The thread does the requested wait inside DoExecute before it reads the sync command, so
    // returning from Sync means that the buffer has been completed or scheduled as asked.
    if (type != MetalContext::kCommit)
        Sync();
}

void GfxTaskExecutorMetal::ExecuteCommandBufferList(CommandBufferList* list)
{
    if (list == nullptr)
        return;
    if (!m_Running)
    {
        DoExecuteCommandBufferList(list);
        return;
    }
    // Ownership of the list passes to the executor, which deletes it after committing; the caller
    // must not use it again.
    WriteCommand(kCommandExecuteCommandBufferList);
    m_Stream->WriteValueType<CommandBufferList*>(list, 8);
    Submit();
}

void GfxTaskExecutorMetal::EndParallelEncoding(const std::shared_ptr<mtl::ParallelRenderCommandEncoder>& encoder,
                                               std::vector<std::shared_ptr<mtl::Texture>> mipmapped, const std::shared_ptr<mtl::CommandBuffer>& buffer)
{
    if (encoder == nullptr)
        return;
    if (!m_Running)
    {
        DoEndParallelEncoding(*encoder, mipmapped, buffer.get());
        return;
    }
    // The stream's own references (the command buffer's too, so it cannot
    // go before the thread used it whatever the caller does).
    WriteCommand(kCommandEndParallelEncoding);
    m_Stream->WriteValueType<std::shared_ptr<mtl::ParallelRenderCommandEncoder>*>(new std::shared_ptr<mtl::ParallelRenderCommandEncoder>(encoder), 8);
    m_Stream->WriteValueType<std::vector<std::shared_ptr<mtl::Texture>>*>(new std::vector<std::shared_ptr<mtl::Texture>>(std::move(mipmapped)), 8);
    m_Stream->WriteValueType<std::shared_ptr<mtl::CommandBuffer>*>(new std::shared_ptr<mtl::CommandBuffer>(buffer), 8);
    Submit();
}

void GfxTaskExecutorMetal::DoEndParallelEncoding(mtl::ParallelRenderCommandEncoder& encoder, const std::vector<std::shared_ptr<mtl::Texture>>& mipmapped,
                                                 mtl::CommandBuffer* buffer)
{
    // Metal allows one open encoder per command buffer, so the parallel encoder has to end before
    // the blit encoder is created. The mipmap work goes into the same buffer, which therefore must
    // not be committed yet.
    encoder.EndEncoding();
    if (buffer == nullptr || mipmapped.empty())
        return;
    std::shared_ptr<mtl::BlitCommandEncoder> blit = buffer->BlitCommandEncoder();
    if (blit == nullptr)
        return;
    for (const std::shared_ptr<mtl::Texture>& texture : mipmapped)
        blit->GenerateMipmaps(texture);
    blit->EndEncoding();
}

void GfxTaskExecutorMetal::SetSafeResourceVersion(uint64_t version)
{
    if (!m_Running)
    {
        m_SafeVersion.store(version, std::memory_order_release);
        return;
    }
    // Going through the stream publishes the version only after the commands queued before it have
    // been handled.
    WriteCommand(kCommandSetSafeResourceVersion);
    m_Stream->WriteValueType<uint64_t>(version, 8);
    Submit();
}

void GfxTaskExecutorMetal::DeleteGfxBuffer(GfxBuffer* buffer)
{
    if (!m_Running)
    {
        DoDeleteGfxBuffer(buffer);
        return;
    }
    // Queued deletion keeps the buffer alive until earlier commands are handled. The executor owns
    // it from this call on.
    WriteCommand(kCommandDeleteGfxBuffer);
    m_Stream->WriteValueType<GfxBuffer*>(buffer, 8);
    Submit();
}

void GfxTaskExecutorMetal::DoExecute(mtl::CommandBuffer& buffer, MetalContext::CommandBufferCommitType type)
{
    // The waits are only valid on a committed buffer, so the commit comes first; plain kCommit
    // matches neither branch and returns at once.
    buffer.Commit();
    if (type == MetalContext::kCommitAndWaitUntilCompleted)
        buffer.WaitUntilCompleted();
    else if (type == MetalContext::kCommitAndWaitUntilScheduled)
        buffer.WaitUntilScheduled();
}

void GfxTaskExecutorMetal::DoExecuteCommandBufferList(CommandBufferList* list)
{
    const uint32_t count = list->GetCount();
    // Commits follow slot order, the order in which AddCommandBuffer gave out indices. Empty slots
    // are skipped, and each reference is dropped right after its commit.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (list->Get(i) != nullptr)
            list->Get(i)->Commit();
        list->Release(i);
    }
    ZELTO_DELETE(list, kMemGfxDevice);
}

void GfxTaskExecutorMetal::DoDeleteGfxBuffer(GfxBuffer* buffer)
{
    if (buffer != nullptr)
        ZELTO_DELETE(buffer, kMemGfxDevice);
}

void GfxTaskExecutorMetal::HandleTaskStream()
{
    for (;;)
    {
        // Reads must mirror the writers in type, size and order. Execute, for example, writes a
        // 4-byte id, an 8-byte pointer and a 4-byte commit type; a mismatch would make every later
        // command misread.
        const uint32_t id = m_Stream->ReadValueType<uint32_t>(4);
        switch (id)
        {
        case kCommandQuit:
            m_Stream->ReadReleaseData();
            return;
        case kCommandSync:
            m_Stream->ReadReleaseData();
            m_SyncSemaphore.Signal(1);
            break;
        case kCommandSyncSemaphore:
        {
            GfxCountedSemaphore* semaphore = m_Stream->ReadValueType<GfxCountedSemaphore*>(8);
            m_Stream->ReadReleaseData();
            if (semaphore != nullptr)
                semaphore->Wait();
            break;
        }
        case kCommandExecute:
        {
            auto* reference = m_Stream->ReadValueType<std::shared_ptr<mtl::CommandBuffer>*>(8);
            const auto type = MetalContext::CommandBufferCommitType(m_Stream->ReadValueType<uint32_t>(4));
            m_Stream->ReadReleaseData();
            if (reference != nullptr)
            {
                if (*reference != nullptr)
                    DoExecute(**reference, type);
                // Frees only the heap-allocated shared_ptr made by Execute, dropping the stream's
                // share of the command buffer.
                delete reference;
            }
            break;
        }
        case kCommandExecuteCommandBufferList:
        {
            CommandBufferList* list = m_Stream->ReadValueType<CommandBufferList*>(8);
            if (list != nullptr)
                DoExecuteCommandBufferList(list);
            m_Stream->ReadReleaseData();
            break;
        }
        case kCommandEndParallelEncoding:
        {
            auto* encoder = m_Stream->ReadValueType<std::shared_ptr<mtl::ParallelRenderCommandEncoder>*>(8);
            auto* mipmapped = m_Stream->ReadValueType<std::vector<std::shared_ptr<mtl::Texture>>*>(8);
            auto* buffer = m_Stream->ReadValueType<std::shared_ptr<mtl::CommandBuffer>*>(8);
            m_Stream->ReadReleaseData();
            if (encoder != nullptr && *encoder != nullptr && mipmapped != nullptr)
                DoEndParallelEncoding(**encoder, *mipmapped, buffer != nullptr ? buffer->get() : nullptr);
            // These three holders were allocated by EndParallelEncoding and are freed even when
            // the encoding step was skipped; deleting a null pointer does nothing.
            delete encoder;
            delete mipmapped;
            delete buffer;
            break;
        }
        case kCommandSetSafeResourceVersion:
            m_SafeVersion.store(m_Stream->ReadValueType<uint64_t>(8), std::memory_order_release);
            m_Stream->ReadReleaseData();
            break;
        case kCommandDeleteGfxBuffer:
        {
            GfxBuffer* buffer = m_Stream->ReadValueType<GfxBuffer*>(8);
            m_Stream->ReadReleaseData();
            DoDeleteGfxBuffer(buffer);
            break;
        }
        default:
            ErrorString("Should not happen! Fix now.");
            break;
        }
    }
}

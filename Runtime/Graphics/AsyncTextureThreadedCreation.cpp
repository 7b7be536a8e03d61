// Threaded creation of asynchronously uploaded 2D textures: when the device
// can create textures off its thread, a job after the processing job creates
// and fills them (CreateTexture2DThreaded), an optional copy step fills
// device memory in a second job, and the device thread only integrates the
// finished textures, moves them to the texture's own handles and applies the
// sampler settings. A texture the job could not create is uploaded the usual
// way on the device thread instead, so a refusal never loses a texture.
#include "Runtime/Graphics/AsyncTextureUploadInternal.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ThreadedTextureCreation.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/TextureUpload.h"

#include <mutex>

namespace
{
    // The most recent creation job: creations that must not overlap are
    // chained behind it. Read callbacks come one at a time, but from
    // whichever thread completes the read, hence the lock.
    // Each creation job clears the fence again when it is still the last
    // one (matched by serial), so no fence outlives its job: a fence kept
    // past the job system's shutdown would name a freed job group.
    std::mutex s_LastCreateMutex;
    JobFence s_LastCreateTextureJob;
    uint32_t s_LastCreateSerial = 0;

    GraphicsFormat CreationFormat(const TextureUploadInstruction& instruction)
    {
        const TextureColorSpace colorSpace = TextureColorSpace(instruction.flags & kTextureUploadColorSpaceMask);
        GraphicsFormat format = GetGraphicsFormat(instruction.format, colorSpace);
        if (format == kFormatNone && colorSpace == kTexColorSpaceSRGB)
            format = GetGraphicsFormat(instruction.format, kTexColorSpaceLinear);
        return format;
    }

    void CreateTextures(TextureUploadInstruction& instruction)
    {
        if (instruction.jobFailed || instruction.creationDevice == nullptr)
            return;
        UploadTextureDataParams params[2];
        const int count = GetTextureUploadParams(instruction, params);
        for (int i = 0; i < count; ++i)
        {
            params[i].madeByJob = true;
            params[i].keepUploadData = (instruction.flags & kTextureUploadThreadedCopyStep) != 0;
            // A refusal is not reported here: the device thread uploads the
            // texture the usual way and reports only if that fails too.
            instruction.createdTextures[i] = CreateTexture2DThreaded(*instruction.creationDevice, params[i], instruction.uploadData[i]);
        }
    }

    void PrecreateTextureJob(void* userData)
    {
        TextureUploadInstruction& instruction = *static_cast<TextureUploadInstruction*>(userData);
        // Read before the instruction may move on (it does only after this
        // job's fence, but the serial is all the lock below needs).
        const uint32_t serial = instruction.creationSerial;
        CreateTextures(instruction);
        std::lock_guard<std::mutex> lock(s_LastCreateMutex);
        if (s_LastCreateSerial == serial)
            s_LastCreateTextureJob = JobFence();
    }

    void DoCopyTextureDataJob(void* userData)
    {
        TextureUploadInstruction& instruction = *static_cast<TextureUploadInstruction*>(userData);
        const int32_t i = instruction.finishingIndex;
        instruction.creationDevice->CopyToTextureMemory2DThreaded(instruction.createdTextures[i], *instruction.uploadMemory[i]);
    }

    // Integrates what was created and drops it again: the texture is about
    // to be uploaded the usual way. Textures on fresh handles are deleted
    // with their handles; one created on the own handle is replaced by the
    // upload.
    void DropCreatedTextures(GfxDevice& device, TextureUploadInstruction& instruction, int count)
    {
        const TextureID handles[2] = { instruction.texture, instruction.unscaledTexture };
        const TextureID own[2] = { instruction.ownTexture, instruction.ownUnscaledTexture };
        for (int i = 0; i < 2; ++i)
        {
            if (instruction.createdTextures[i] != nullptr)
            {
                device.IntegrateThreadedTexture(instruction.createdTextures[i]);
                instruction.createdTextures[i] = nullptr;
                if (i < count && handles[i].IsValid() && handles[i] != own[i])
                    device.DeleteTexture(handles[i]);
            }
            ReleaseTexture2DUploadMemory(device, instruction.uploadData[i], instruction.uploadMemory[i]);
            instruction.uploadMemoryAcquired[i] = false;
            if (handles[i].IsValid() && handles[i] != own[i])
                device.FreeTextureID(handles[i]);
        }
        instruction.texture = instruction.ownTexture;
        instruction.unscaledTexture = instruction.ownUnscaledTexture;
        instruction.flags &= ~uint32_t(kTextureUploadThreadedCreation | kTextureUploadThreadedCopyStep | kTextureUploadThreadedNoWait);
    }
}

void ResetThreadedTextureCreation(TextureUploadInstruction& instruction)
{
    instruction.ownTexture = TextureID();
    instruction.ownUnscaledTexture = TextureID();
    instruction.creationDevice = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        instruction.createdTextures[i] = nullptr;
        instruction.uploadData[i] = nullptr;
        instruction.uploadMemory[i] = nullptr;
        instruction.uploadMemoryAcquired[i] = false;
    }
    instruction.finishingIndex = 0;
}

void SetUpThreadedTextureCreation(TextureUploadInstruction& instruction)
{
    instruction.ownTexture = instruction.texture;
    instruction.ownUnscaledTexture = instruction.unscaledTexture;
    if (!GetGraphicsCaps().hasThreadedTextureCreation || !GfxDevice::s_ThreadedTextureCreationEnabled.load(std::memory_order_relaxed))
        return;
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || !instruction.texture.IsValid())
        return;
    ThreadedTextureCreationSettings settings;
    if (!device->CanCreateTexture2DThreaded(instruction.texture, kTexDim2D, instruction.sourceWidth, instruction.sourceHeight,
                                            CreationFormat(instruction), settings))
        return;
    instruction.flags |= kTextureUploadThreadedCreation;
    if (settings.needsCopyStep)
        instruction.flags |= kTextureUploadThreadedCopyStep;
    if (settings.noWaitForPrevious)
        instruction.flags |= kTextureUploadThreadedNoWait;
    instruction.creationDevice = device;
    if (settings.needsNewTextureID)
    {
        // The handle already names a live texture: create on fresh handles
        // and move the results over on the device thread.
        instruction.texture = device->CreateTextureID();
        if (instruction.unscaledTexture.IsValid())
            instruction.unscaledTexture = device->CreateTextureID();
    }
}

JobFence ScheduleThreadedTextureCreation(TextureUploadInstruction* instruction, const JobFence& processing)
{
    const bool noJobs = GetJobQueue() == nullptr || JobSystem::GetJobQueueWorkerThreadCount() == 0;
    if (noJobs)
    {
        // The processing job already ran on this thread, and so did every
        // earlier creation.
        CreateTextures(*instruction);
        return JobFence();
    }
    std::lock_guard<std::mutex> lock(s_LastCreateMutex);
    instruction->creationSerial = ++s_LastCreateSerial;
    JobFence dependency;
    if ((instruction->flags & kTextureUploadThreadedNoWait) != 0 || s_LastCreateTextureJob.IsNull())
        dependency = processing;
    else if (processing.IsNull())
        dependency = s_LastCreateTextureJob;
    else
    {
        const JobFence both[2] = { processing, s_LastCreateTextureJob };
        ScheduleMultiDependencyJob(dependency, both, 2, kMemTempJobAlloc);
    }
    JobFence creation;
    ScheduleJobDependsInternal(creation, &PrecreateTextureJob, instruction, dependency);
    s_LastCreateTextureJob = creation;
    return creation;
}

int32_t FinishThreadedTextureCopies(GfxDevice& device, TextureUploadInstruction& instruction)
{
    const int count = GetTextureUploadParams(instruction, nullptr);
    while (instruction.finishingIndex < count)
    {
        const int32_t i = instruction.finishingIndex;
        if (instruction.createdTextures[i] != nullptr)
        {
            if (!instruction.uploadMemoryAcquired[i])
            {
                TextureUploadMemory* memory = nullptr;
                const bool needsMemory = device.AcquireTexture2DUploadMemory(*instruction.createdTextures[i], memory);
                if (needsMemory && memory == nullptr)
                    return kAsyncUploadNotReady;
                if (needsMemory)
                {
                    instruction.uploadMemory[i] = memory;
                    instruction.uploadMemoryAcquired[i] = true;
                    memory->fence = JobFence();
                    memory->fence = RunOrScheduleAsyncTextureJob(&DoCopyTextureDataJob, &instruction);
                }
            }
            if (instruction.uploadMemoryAcquired[i] && !IsFenceDone(instruction.uploadMemory[i]->fence))
                return kAsyncUploadNotReady;
            ReleaseTexture2DUploadMemory(device, instruction.uploadData[i], instruction.uploadMemory[i]);
            instruction.uploadMemoryAcquired[i] = false;
        }
        ++instruction.finishingIndex;
        if (instruction.finishingIndex < count)
            return kAsyncUploadCallAgain;
    }
    return kAsyncUploadFinished;
}

bool FinaliseThreadedTextures(GfxDevice& device, TextureUploadInstruction& instruction)
{
    UploadTextureDataParams params[2];
    const int count = GetTextureUploadParams(instruction, params);
    bool allCreated = !instruction.jobFailed;
    for (int i = 0; i < count; ++i)
        allCreated = allCreated && instruction.createdTextures[i] != nullptr;
    if (!allCreated)
    {
        DropCreatedTextures(device, instruction, count);
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        device.IntegrateThreadedTexture(instruction.createdTextures[i]);
        instruction.createdTextures[i] = nullptr;
        ReleaseTexture2DUploadMemory(device, instruction.uploadData[i], instruction.uploadMemory[i]);
    }
    const TextureID own[2] = { instruction.ownTexture, instruction.ownUnscaledTexture };
    for (int i = 0; i < count; ++i)
    {
        if (params[i].texture != own[i])
        {
            device.TransferNativeTexture(kTexDim2D, own[i], params[i].texture);
            params[i].texture = own[i];
        }
    }
    instruction.texture = instruction.ownTexture;
    instruction.unscaledTexture = instruction.ownUnscaledTexture;
    for (int i = 0; i < count; ++i)
        ApplyAsyncTextureSettings(device, instruction, params[i].texture, AsyncTextureNeedsNpotSampling(instruction, params[i]));
    return true;
}

void ForgetThreadedTextureCreation(TextureUploadInstruction& instruction)
{
    if ((instruction.flags & kTextureUploadThreadedCreation) != 0 && instruction.creationDevice != nullptr)
    {
        // Nothing reached the device thread (a failed read): give back the
        // fresh handles and any kept data. Created records cannot exist
        // here, since creation follows a successful read and ends in
        // FinaliseThreadedTextures.
        GfxDevice& device = *instruction.creationDevice;
        const TextureID handles[2] = { instruction.texture, instruction.unscaledTexture };
        const TextureID own[2] = { instruction.ownTexture, instruction.ownUnscaledTexture };
        for (int i = 0; i < 2; ++i)
        {
            if (handles[i].IsValid() && handles[i] != own[i])
                device.FreeTextureID(handles[i]);
            if (instruction.uploadData[i] != nullptr)
            {
                TextureUploadMemory* none = nullptr;
                ReleaseTexture2DUploadMemory(device, instruction.uploadData[i], none);
            }
        }
        instruction.texture = instruction.ownTexture;
        instruction.unscaledTexture = instruction.ownUnscaledTexture;
    }
    ResetThreadedTextureCreation(instruction);
    instruction.flags &= ~uint32_t(kTextureUploadThreadedCreation | kTextureUploadThreadedCopyStep | kTextureUploadThreadedNoWait);
}

/*
 * Uploads textures whose pixels lie in a resource file, and deletes textures once an earlier
 * upload has completed, both through the async upload manager. AsyncUploadTexture fills a pooled
 * record, lays out one block for the read data and the jobs' output, and queues it. The read
 * callback starts the job that scales, pads or trims, and threaded creation where it was set up;
 * the processing callback then finishes on the graphics device and returns the record. That record
 * is what the stages share, so it must be complete before it is queued and belongs to the
 * callbacks afterwards.
 */
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/AsyncTextureUploadInternal.h"

#include "Runtime/GfxDevice/AsyncUploadFreeList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureMipExtract.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
    // True for 1, 2, 4 and so on: 64 & 63 is 0, while 6 & 5 is 4. The test for v > 0 is needed
    // because 0 & -1 is 0 too, which would let an empty size pass.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

    // Carries the arguments of AsyncDeleteTexture to its device callback, which puts the record
    // back in the pool once both handles are dealt with.
    struct TextureDeleteInstruction
    {
        AtomicNode node;
        AsyncUploadManager* manager = nullptr;
        AsyncFence after;
        TextureID texture;
        TextureID unscaledTexture;
    };

    // Pools made on first use and kept for the life of the process: a
    // pending upload may hold a record until the very end.
    AsyncUploadFreeList<TextureUploadInstruction>& Instructions()
    {
        // The list is built by placement new in static storage, so no destructor runs at exit and
        // records still held by pending uploads stay valid. The static pointer makes the first
        // call build it exactly once, even when several threads arrive together.
        alignas(AsyncUploadFreeList<TextureUploadInstruction>) static unsigned char storage[sizeof(AsyncUploadFreeList<TextureUploadInstruction>)];
        static AsyncUploadFreeList<TextureUploadInstruction>* list = new (storage) AsyncUploadFreeList<TextureUploadInstruction>(32, kMemGfxDevice);
        return *list;
    }
    AsyncUploadFreeList<TextureDeleteInstruction>& DeleteInstructions()
    {
        alignas(AsyncUploadFreeList<TextureDeleteInstruction>) static unsigned char storage[sizeof(AsyncUploadFreeList<TextureDeleteInstruction>)];
        static AsyncUploadFreeList<TextureDeleteInstruction>* list = new (storage) AsyncUploadFreeList<TextureDeleteInstruction>(32, kMemGfxDevice);
        return *list;
    }

    // Ends the use of a record. It must be called once per record taken: when the request is
    // refused, when the read fails, or at the end of the processing callback. Nothing may touch
    // the record afterwards, as the pool can hand it out again.
    void ReturnInstruction(TextureUploadInstruction* instruction)
    {
        // This comes first because it still needs the flags and handles in the record to give back
        // fresh handles and kept upload data.
        ForgetThreadedTextureCreation(*instruction);
        // The buffer belongs to the upload manager's block, so the pointer is dropped and not
        // freed.
        instruction->buffer = nullptr;
        instruction->path.clear();
        instruction->name.clear();
        Instructions().Put(instruction);
    }

    TextureColorSpace ColorSpaceOf(const TextureUploadInstruction& instruction)
    {
        return TextureColorSpace(instruction.flags & kTextureUploadColorSpaceMask);
    }

    // Falls back to the linear format when the texture format has no sRGB counterpart.
    // CreationFormat in the threaded path follows the same rule, so both routes ask the device for
    // the same format. The result can still be kFormatNone.
    GraphicsFormat UploadFormat(TextureFormat format, TextureColorSpace colorSpace)
    {
        GraphicsFormat result = GetGraphicsFormat(format, colorSpace);
        if (result == kFormatNone && colorSpace == kTexColorSpaceSRGB)
            result = GetGraphicsFormat(format, kTexColorSpaceLinear);
        return result;
    }

    // Levels a cubemap read with a skip really leaves out (the device limits
    // of the synchronous path apply).
    int32_t CubemapLevelsSkipped(const TextureUploadInstruction& instruction)
    {
        // Reads the untrimmed size and level count, so the layout and the trimming job get the
        // same answer only as long as the record is unchanged between them. The job resets mipSkip
        // when it is done.
        return ClampMipLevelToSafeLimits(int32_t(instruction.mipSkip), instruction.mipCount, instruction.sourceWidth, instruction.sourceHeight,
                                         false);
    }

    // Rounds up to the next multiple of 4: 51 becomes 52, and 52 stays 52.
    uint64_t AlignTo4(uint64_t value) { return (value + 3) & ~uint64_t(3); }

    // Where the jobs' output lies in the ring-buffer block, after the read
    // data and its guard pixel; sized in the formats the jobs write.
    struct BlockLayout
    {
        // All values are in bytes from the start of the block. An offset left at 0 means that the
        // upload has no such room, since the read data itself starts there.
        uint64_t total = 0;
        uint64_t trimmed = 0;  // a cubemap's six trimmed chains
        uint64_t scaled = 0, padded = 0;
    };
    // Computes the offsets without touching the record; AsyncUploadTexture stores them. For a 4x4
    // RGB24 texture without copies the read data takes 48 bytes and the guard pixel 3, so the
    // total is 51 rounded up to 52.
    BlockLayout LayOutBlock(const TextureUploadInstruction& instruction)
    {
        BlockLayout layout;
        const uint64_t readTotal = instruction.readSize * instruction.imageCount;
        uint64_t end = readTotal + SharedTextureData::GetBytesForOnePixel(instruction.format);
        if ((instruction.flags & kTextureUploadScaledOrPadded) != 0)
        {
            // Both rooms are reserved whatever the usage mode, although padded usage fills only
            // the second. Each one starts on a multiple of 4 and ends with a guard pixel in its
            // own format.
            layout.scaled = end = AlignTo4(end);
            end += instruction.scaledData.imageSize * instruction.imageCount + SharedTextureData::GetBytesForOnePixel(instruction.scaledData.format);
            layout.padded = end = AlignTo4(end);
            end += instruction.paddedData.imageSize * instruction.imageCount + SharedTextureData::GetBytesForOnePixel(instruction.paddedData.format);
        }
        else if (instruction.dimension == kTexDimCUBE && instruction.mipSkip > 0)
        {
            // Room for six trimmed chains, sized in the format the job writes.
            const int32_t skipped = CubemapLevelsSkipped(instruction);
            // The shift can reach 0 on the shorter side, and a level is at least one pixel wide
            // and high: 8 >> 4 is 0 and becomes 1.
            const int32_t width = std::max(instruction.sourceWidth >> skipped, 1);
            const int32_t height = std::max(instruction.sourceHeight >> skipped, 1);
            layout.trimmed = end = AlignTo4(end);
            // This takes the whole chain down to the smallest level, so it also covers a cubemap
            // that stores fewer levels.
            end += 6 * CalculateImageMipMapSize(width, height, instruction.format);
        }
        layout.total = AlignTo4(end);
        return layout;
    }

    // Makes the scaled copy (unless the usage is padded) and the padded copy
    // of every image of the read data, level by level as the synchronous
    // upload does, into their room after the read data.
    void DoScaledPaddedJob(void* userData)
    {
        TextureUploadInstruction& instruction = *static_cast<TextureUploadInstruction*>(userData);
        const int32_t images = int32_t(instruction.imageCount);
        const uint64_t readTotal = instruction.readSize * instruction.imageCount;
        // ExtractTextureMipLevel works between two SharedTextureData objects, so the read data is
        // copied into one first and each result is copied back into the block. Both objects are
        // temporary and are released on every path, failures included.
        SharedTextureData* source = SharedTextureData::Create(kMemTempJobAlloc, instruction.sourceWidth, instruction.sourceHeight, instruction.format,
                                                              instruction.readSize, images, instruction.mipCount, false, true);
        if (source == nullptr || source->GetData() == nullptr)
        {
            if (source != nullptr)
                source->Release();
            // The flag is how a job reports failure, as it has no return value. CreateTextures
            // then creates nothing and FinaliseUpload refuses, so a room that was not filled is
            // not uploaded.
            instruction.jobFailed = true;
            return;
        }
        std::memcpy(source->GetData(), instruction.buffer, size_t(readTotal));
        const bool usagePadded = instruction.usageMode == Texture2D::kUsagePadded;
        for (const bool padded : { false, true })
        {
            // GetTextureUploadParams leaves out the scaled copy under the same condition. The two
            // must agree, or a room that was never written would be uploaded.
            if (!padded && usagePadded)
                continue;
            const TextureUploadCopy& copy = padded ? instruction.paddedData : instruction.scaledData;
            const uint64_t bytes = copy.imageSize * instruction.imageCount;
            // The offset was planned before the read, while bufferSize comes from the block really
            // handed over. The copy at the end of the loop relies on this check to stay inside the
            // block.
            if (uint64_t(copy.offset) + bytes > instruction.bufferSize)
            {
                instruction.jobFailed = true;
                break;
            }
            SharedTextureData* target = SharedTextureData::Create(kMemTempJobAlloc, copy.width, copy.height, copy.format, copy.imageSize, images,
                                                                  copy.mipCount, true, true);
            if (target == nullptr || target->GetData() == nullptr)
            {
                if (target != nullptr)
                    target->Release();
                instruction.jobFailed = true;
                break;
            }
            for (int32_t image = 0; image < images; ++image)
            {
                // Walks the levels of the read data, not those of the copy. A 6x6 image has levels
                // of 6, 3 and 1, while an 8x8 copy has four; the level that gets no pixels is cut
                // off by the min in GetTextureUploadParams.
                for (int32_t mip = 0; mip < instruction.mipCount; ++mip)
                    ExtractTextureMipLevel(*target, *source, image, mip, padded, !padded);
            }
            std::memcpy(instruction.buffer + copy.offset, target->GetData(), size_t(bytes));
            target->Release();
        }
        source->Release();
    }

    // Copies each face's chain from the first kept level into the room after
    // the read data, face after face, and points the instruction at it.
    void DoCubemapMipmapJob(void* userData)
    {
        TextureUploadInstruction& instruction = *static_cast<TextureUploadInstruction*>(userData);
        const int32_t skipped = CubemapLevelsSkipped(instruction);
        // The clamp can bring the requested skip down to 0. The record then stays as it was read
        // and the full chains are uploaded.
        if (skipped <= 0 || instruction.faceSize == 0)
            return;
        const uint64_t offset = CalculateMipMapOffset(instruction.sourceWidth, instruction.sourceHeight, instruction.format, skipped);
        const int32_t width = std::max(instruction.sourceWidth >> skipped, 1);
        const int32_t height = std::max(instruction.sourceHeight >> skipped, 1);
        // With 256x256 faces of 9 levels and a skip of 2, the offset passes the 256 and 128
        // levels, and each new chain starts at 64x64 with 7 levels.
        const int32_t mipCount = instruction.mipCount - skipped;
        const uint64_t chain = CalculateImageSizeWithMipCount(width, height, instruction.format, mipCount);
        // The room was sized for six chains of this size and format; never
        // write past it, never read past a face.
        if (offset + chain > instruction.faceSize || uint64_t(instruction.trimmedOffset) + 6 * chain > instruction.bufferSize)
            return;
        // The faces lie faceSize apart in the read data but end up chain bytes apart here, packed
        // without gaps, which is the spacing FinaliseUpload expects when it checks readSize
        // against 6 * faceSize.
        uint8_t* target = instruction.buffer + instruction.trimmedOffset;
        for (int face = 0; face < 6; ++face)
            std::memmove(target + uint64_t(face) * chain, instruction.buffer + uint64_t(face) * instruction.faceSize + offset, size_t(chain));
        // From here on the record describes the trimmed cubemap as if it had been read that way,
        // so size, level count and byte counts have to change together. The trimmed offset still
        // counts from the old start of the block and must not be added to the new buffer pointer.
        instruction.buffer = target;
        instruction.sourceWidth = instruction.width = width;
        instruction.sourceHeight = instruction.height = height;
        instruction.mipCount = mipCount;
        instruction.faceSize = chain;
        instruction.readSize = 6 * chain;
        instruction.mipSkip = 0;
    }

    JobFence RunOrSchedule(JobFunc function, void* userData) { return RunOrScheduleAsyncTextureJob(function, userData); }

    // Runs once the read has ended. The returned fence stands for all the work that must be over
    // before the device may use the block.
    JobFence AsyncTextureReadCompleteCallback(bool success, const AsyncUploadCallbackInfo& info)
    {
        TextureUploadInstruction* instruction = static_cast<TextureUploadInstruction*>(info.userData);
        instruction->buffer = info.buffer;
        // This is the whole block, read data plus extra room; the jobs check their offsets against
        // it, so it has to be set before one of them starts.
        instruction->bufferSize = info.readSize + info.extraSize;
        if (!success)
        {
            // The message uses the name and path, which ReturnInstruction clears, so it has to be
            // written first.
            ErrorStringMsg("async texture load: failed to load %s from %s\n", instruction->name.c_str(), instruction->path.c_str());
            ReturnInstruction(instruction);
            return JobFence();
        }
        // Stays a null fence when there is nothing to process or when the job ran at once on this
        // thread.
        JobFence processing;
        if ((instruction->flags & kTextureUploadScaledOrPadded) != 0)
            processing = RunOrSchedule(&DoScaledPaddedJob, instruction);
        else if (instruction->dimension == kTexDimCUBE && instruction->mipSkip > 0)
            processing = RunOrSchedule(&DoCubemapMipmapJob, instruction);
        // Creation is made to depend on the processing fence, so returning the creation fence
        // alone covers both jobs.
        if ((instruction->flags & kTextureUploadThreadedCreation) != 0)
            return ScheduleThreadedTextureCreation(instruction, processing);
        return processing;
    }

    void ApplySettings(GfxDevice& device, TextureUploadInstruction& instruction, TextureID texture, bool npot)
    {
        ApplyAsyncTextureSettings(device, instruction, texture, npot);
    }
}

void ApplyAsyncTextureSettings(GfxDevice& device, const TextureUploadInstruction& instruction, TextureID texture, bool npot)
{
    // Works on a copy, so that dropping unsupported settings for one texture leaves the record
    // unchanged for the next call. The format tested is that of the source, also when the texture
    // holds the decoded copy.
    TextureSettings settings = instruction.settings;
    settings.ClearUnsupportedSettingsForColorFormat(instruction.format);
    settings.Apply(&device, texture, instruction.dimension, (instruction.flags & kTextureUploadHasMips) != 0, ColorSpaceOf(instruction), 2, npot);
}

bool AsyncTextureNeedsNpotSampling(const TextureUploadInstruction& instruction, const UploadTextureDataParams& params)
{
    // Scaled or padded copies are sampled at their own size; otherwise the
    // upload size decides.
    if ((instruction.flags & kTextureUploadScaledOrPadded) != 0)
        return !(IsPOT(params.width) && IsPOT(params.height));
    // An example for the scaled or padded case above: a 6x6 source gives true for a 6x6 decoded
    // copy and false for its 8x8 padded copy, whatever the source size.
    return !(IsPOT(instruction.width) && IsPOT(instruction.height));
}

// Without a job queue or workers the function runs before this call returns, and the null fence
// counts as finished. Everything the function reads must therefore be set before the call.
// ScheduleThreadedTextureCreation makes the same test and relies on the processing job having run
// already, so the two conditions must stay alike.
JobFence RunOrScheduleAsyncTextureJob(JobFunc function, void* userData)
{
    JobFence fence;
    if (GetJobQueue() == nullptr || JobSystem::GetJobQueueWorkerThreadCount() == 0)
        function(userData);
    else
        ScheduleJobInternal(fence, function, userData);
    return fence;
}

// The textures a 2D upload makes: the read data on the main handle; or,
// when scaled or padded, the scaled copy on the main handle and the
// padded one on the unscaled handle, or the padded one alone on the main
// handle for padded usage. Returns how many (at most 2).
int GetTextureUploadParams(const TextureUploadInstruction& instruction, UploadTextureDataParams* out)
{
    // A null out asks for the count alone, as FinishThreadedTextureCopies does; the descriptions
    // then go into this scratch array.
    UploadTextureDataParams scratch[2];
    if (out == nullptr)
        out = scratch;
    UploadTextureDataParams base;
    // The handles are taken as they are at the time of the call. During threaded creation they may
    // be fresh ones, and after FinaliseThreadedTextures has put back the texture's own handles a
    // new call is needed to see them.
    base.texture = instruction.texture;
    // The data pointers lead into the upload block and are not copies, so the descriptions are
    // usable only while that block is.
    base.data = instruction.buffer;
    base.dataSize = instruction.readSize;
    base.width = instruction.width;
    base.height = instruction.height;
    base.mipCount = instruction.mipCount;
    base.mipsAlreadySkipped = int32_t(instruction.mipSkip);
    base.format = instruction.format;
    base.forcedFallbackFormat = instruction.forcedFallbackFormat;
    base.uploadFlags = 0;
    base.usageMode = instruction.usageMode;
    base.colorSpace = ColorSpaceOf(instruction);
    base.mipLimit = instruction.mipLimit;
    base.downscaleFallback = (instruction.flags & kTextureUploadDownscaleFallback) != 0;
    if ((instruction.flags & kTextureUploadScaledOrPadded) == 0)
    {
        out[0] = base;
        // Without scaling or padding the second texture gets the same pixels as the first, on the
        // unscaled handle.
        if ((instruction.flags & kTextureUploadUnscaledCopy) == 0 || !instruction.unscaledTexture.IsValid())
            return 1;
        out[1] = base;
        out[1].texture = instruction.unscaledTexture;
        return 2;
    }
    auto fromCopy = [&](const TextureUploadCopy& copy, TextureID texture, bool padded) {
        UploadTextureDataParams params = base;
        params.texture = texture;
        params.data = instruction.buffer + copy.offset;
        params.dataSize = copy.imageSize;
        params.width = copy.width;
        params.height = copy.height;
        // Takes only levels that both sides have: with 3 levels read and 4 in the copy, 3 are
        // uploaded.
        params.mipCount = std::min(instruction.mipCount, copy.mipCount);
        params.format = copy.format;
        // The upload is marked as padded only if the copy really is larger than the source: 6x6
        // inside 8x8 is, while 8x8 inside 8x8 is not.
        params.padded = padded && (instruction.sourceWidth < copy.width || instruction.sourceHeight < copy.height);
        return params;
    };
    if (instruction.usageMode == Texture2D::kUsagePadded)
    {
        out[0] = fromCopy(instruction.paddedData, instruction.texture, true);
        return 1;
    }
    out[0] = fromCopy(instruction.scaledData, instruction.texture, false);
    if ((instruction.flags & kTextureUploadUnscaledCopy) == 0)
        return 1;
    out[1] = fromCopy(instruction.paddedData, instruction.unscaledTexture, true);
    return 2;
}

namespace
{
    // Uploads on the device from the block, according to the dimension. A false result is reported
    // by the caller; this function neither logs nor returns the record.
    bool FinaliseUpload(GfxDevice& device, TextureUploadInstruction& instruction)
    {
        if (instruction.jobFailed)
            return false;
        const GraphicsCaps& caps = GetGraphicsCaps();
        const GraphicsFormat format = UploadFormat(instruction.format, ColorSpaceOf(instruction));
        // Used for 3D textures and 2D arrays. 2D textures decide for each copy, and cubemaps pass
        // false.
        const bool npot = !(IsPOT(instruction.width) && IsPOT(instruction.height));
        // A missing device capability is a failure: nothing was uploaded.
        switch (instruction.dimension)
        {
            case kTexDim2D:
            {
                if (instruction.readSize == 0 || instruction.buffer == nullptr)
                    return false;
                UploadTextureDataParams params[2];
                const int count = GetTextureUploadParams(instruction, params);
                for (int i = 0; i < count; ++i)
                {
                    if (!params[i].texture.IsValid())
                        return false;
                    // Removes what the handle named so far but keeps the handle itself, which the
                    // upload then fills again. Contrast the delete callback, which also frees the
                    // handle.
                    device.DeleteTexture(params[i].texture);
                    // Once one fails the rest are not uploaded.
                    if (!UploadTexture2DData(device, params[i]))
                        return false;
                    ApplySettings(device, instruction, params[i].texture, AsyncTextureNeedsNpotSampling(instruction, params[i]));
                }
                return true;
            }
            case kTexDim3D:
                // The upload takes its size as an int, so anything above INT32_MAX is refused
                // before the cast could change it.
                if (!caps.has3DTextures || instruction.buffer == nullptr || instruction.readSize == 0 || instruction.readSize > uint64_t(INT32_MAX))
                    return false;
                device.UploadTexture3D(instruction.texture, instruction.buffer, int(instruction.readSize), instruction.width, instruction.height,
                                       instruction.depth, format, instruction.mipCount, kUploadTextureDefault);
                ApplySettings(device, instruction, instruction.texture, npot);
                return true;
            case kTexDimCUBE:
                // Six faces of one size or nothing.
                if (instruction.buffer == nullptr || instruction.faceSize == 0 || instruction.readSize != 6 * instruction.faceSize ||
                    instruction.readSize > uint64_t(INT32_MAX))
                    return false;
                device.DeleteTexture(instruction.texture);
                if (!UploadCubemapData(instruction.texture, instruction.buffer, instruction.readSize, instruction.faceSize, instruction.width,
                                       instruction.height, instruction.mipCount, format, kUploadTextureDefault, device))
                    return false;
                ApplySettings(device, instruction, instruction.texture, false);
                return true;
            case kTexDim2DArray:
                // Each slice takes arraySize bytes, and all of them must lie within the read data:
                // 4 slices of 1024 bytes need a readSize of at least 4096.
                if (!caps.has2DArrayTextures || instruction.buffer == nullptr || instruction.arraySize == 0 ||
                    instruction.arraySize * uint64_t(std::max(instruction.depth, 0)) > instruction.readSize)
                    return false;
                device.UploadTexture2DArray(instruction.texture, instruction.buffer, size_t(instruction.arraySize), instruction.width, instruction.height,
                                            instruction.depth, format, instruction.mipCount, kUploadTextureDefault);
                ApplySettings(device, instruction, instruction.texture, npot);
                return true;
            case kTexDimCubeArray:
                // The depth counts faces: whole cubemaps of one face size or nothing.
                if (!caps.hasCubeArrayTextures || instruction.buffer == nullptr || instruction.arraySize == 0 || instruction.depth < 6 ||
                    instruction.depth % 6 != 0 || instruction.arraySize * uint64_t(instruction.depth) > instruction.readSize)
                    return false;
                // The device is given whole cubemaps, not faces: a depth of 12 is passed on as 2.
                device.UploadTextureCubeArray(instruction.texture, instruction.buffer, size_t(instruction.arraySize), instruction.width,
                                              instruction.depth / 6, format, instruction.mipCount, kUploadTextureDefault);
                ApplySettings(device, instruction, instruction.texture, false);
                return true;
            default:
                return false;
        }
    }

    // May run several times for one upload. While it answers that it is not ready or wants another
    // call, the record stays in use and keeps the progress; it goes back to the pool only on the
    // final answer.
    int32_t AsyncTextureProcessingCompleteCallback(GfxDevice& device, const AsyncUploadCallbackInfo& info)
    {
        TextureUploadInstruction* instruction = static_cast<TextureUploadInstruction*>(info.userData);
        if ((instruction->flags & kTextureUploadThreadedCreation) != 0 && (instruction->flags & kTextureUploadThreadedCopyStep) != 0)
        {
            // The second jobs fill device memory from the kept upload data, so they must be over
            // before the textures are integrated below.
            const int32_t answer = FinishThreadedTextureCopies(device, *instruction);
            if (answer != kAsyncUploadFinished)
                return answer;
        }
        bool ok = false;
        if ((instruction->flags & kTextureUploadThreadedCreation) != 0)
        {
            // Textures the job could not create are uploaded the usual way.
            ok = FinaliseThreadedTextures(device, *instruction);
            // The failed attempt has already put the own handles back and cleared the threaded
            // flags, so this uploads every texture of the record again, including one the job did
            // create. If the processing job failed, this fails as well and the error is reported
            // once, below.
            if (!ok)
                ok = FinaliseUpload(device, *instruction);
        }
        else
            ok = FinaliseUpload(device, *instruction);
        if (!ok)
            ErrorString("AsyncResourceUpload failed.");
        else if (!instruction->name.empty())
            device.SetTextureName(instruction->texture, instruction->name.c_str());
        // Comes after the texture has been named, because it clears the name.
        ReturnInstruction(instruction);
        return ok ? kAsyncUploadFinished : kAsyncUploadFailed;
    }

    int32_t AsyncTextureDeleteGfxCallback(GfxDevice& device, const AsyncUploadCallbackInfo& info)
    {
        TextureDeleteInstruction* instruction = static_cast<TextureDeleteInstruction*>(info.userData);
        // Keeps asking until the upload it waits for has completed, so a texture is not deleted
        // while that upload may still write to it. The record stays queued meanwhile.
        if (!instruction->manager->HasCompleted(instruction->after))
            return kAsyncUploadNotReady;
        for (TextureID id : { instruction->texture, instruction->unscaledTexture })
        {
            if (id.IsValid())
            {
                // The texture goes before its handle, since the handle is what names it. Either
                // handle may be invalid and is then skipped.
                device.DeleteTexture(id);
                device.FreeTextureID(id);
            }
        }
        DeleteInstructions().Put(instruction);
        return kAsyncUploadFinished;
    }

    // Sets what is common to every texture type; UpdateFileTextureUploadInstruction then fills in
    // the read. Pool records may still hold values from an earlier upload, as ReturnInstruction
    // clears only a few fields, so a field added to the record needs its start value here.
    void InitializeFileTextureUploadInstruction(Texture& texture, TextureUploadInstruction& instruction, uint32_t mipSkip)
    {
        instruction.texture = texture.GetTextureID();
        instruction.unscaledTexture = TextureID();
        // A texture that leaves its read size at 0 is refused by AsyncUploadTexture.
        instruction.readSize = instruction.faceSize = instruction.arraySize = 0;
        instruction.imageCount = 1;
        instruction.cubemapCount = 0;
        instruction.depth = 0;
        instruction.width = instruction.sourceWidth = texture.GetDataWidth();
        instruction.height = instruction.sourceHeight = texture.GetDataHeight();
        instruction.mipCount = texture.GetMipmapCount();
        instruction.dimension = texture.GetDimension();
        instruction.usageMode = texture.GetUsageMode();
        instruction.settings = texture.GetSettings();
        instruction.forcedFallbackFormat = texture.GetForcedFallbackFormat();
        // Assigned, not added, so flags of an earlier upload disappear; the later steps only add
        // to them.
        instruction.flags = uint32_t(texture.GetActiveTextureColorSpace()) & kTextureUploadColorSpaceMask;
        if (texture.GetDownscaleFallback())
            instruction.flags |= kTextureUploadDownscaleFallback;
        instruction.buffer = nullptr;
        instruction.bufferSize = 0;
        instruction.trimmedOffset = 0;
        instruction.mipSkip = mipSkip;
        instruction.mipLimit = texture.IgnoreMasterTextureLimit() ? 0 : Texture::GetMasterTextureLimit();
        instruction.scaledData = TextureUploadCopy();
        instruction.paddedData = TextureUploadCopy();
        instruction.jobFailed = false;
        ResetThreadedTextureCreation(instruction);
        instruction.name = texture.GetName();
        instruction.path.clear();
        instruction.fileOffset = 0;
    }
}

uint64_t CalculateAsyncTextureExtraSize(const TextureUploadInstruction& instruction)
{
    const uint64_t readTotal = instruction.readSize * instruction.imageCount;
    const uint64_t total = LayOutBlock(instruction).total;
    // Offsets and sizes are stored in 32 bits. The answer 0 can mean a block that is too large or
    // one that needs no extra room, so AsyncUploadTexture checks the total itself instead of
    // calling this.
    if (total > uint64_t(UINT32_MAX) - 16)
        return 0;
    return total - readTotal;
}

// Returns a default fence when the request is refused; the record is then back in the pool and
// nothing is queued.
AsyncFence AsyncUploadTexture(Texture& texture, uint32_t mipSkip)
{
    TextureUploadInstruction* instruction = Instructions().Get();
    InitializeFileTextureUploadInstruction(texture, *instruction, mipSkip);
    // Fills in format, size, levels and flags, from which the layout is computed next. It may have
    // changed part of the record before it refuses.
    if (!texture.UpdateFileTextureUploadInstruction(instruction, mipSkip))
    {
        ReturnInstruction(instruction);
        return AsyncFence();
    }
    const uint64_t readTotal = instruction->readSize * instruction->imageCount;
    const BlockLayout layout = LayOutBlock(*instruction);
    // A block format has no guard pixel, so nothing may follow the read
    // data: an extra size of 0 is normal, only a total past 32 bits is not.
    if (readTotal == 0 || layout.total > uint64_t(UINT32_MAX) - 16 || instruction->fileOffset > uint64_t(UINT32_MAX))
    {
        ReturnInstruction(instruction);
        return AsyncFence();
    }
    const uint64_t extra = layout.total - readTotal;
    // The check on the total makes these casts lossless, as each offset lies within the block.
    instruction->trimmedOffset = uint32_t(layout.trimmed);
    instruction->scaledData.offset = uint32_t(layout.scaled);
    instruction->paddedData.offset = uint32_t(layout.padded);
    // Needs the final size and format, and may swap the handles in the record for fresh ones. It
    // has to come before queuing, since the callbacks can run on other threads as soon as the
    // request is in.
    if (instruction->dimension == kTexDim2D)
        SetUpThreadedTextureCreation(*instruction);
    AsyncUploadHandler handler;
    handler.readCallback = &AsyncTextureReadCompleteCallback;
    handler.processingCallback = &AsyncTextureProcessingCompleteCallback;
    handler.userData = instruction;
    // The record must not be used here after this call: a callback may already have returned it.
    return GetAsyncUploadManager().QueueUploadAsset(instruction->path.c_str(), uint32_t(instruction->fileOffset), uint32_t(readTotal), uint32_t(extra),
                                                    handler);
}

// Hands both handles over: the callback deletes their textures and frees them, so the caller must
// not use them any more. An invalid handle is allowed for either.
AsyncFence AsyncDeleteTexture(TextureID texture, TextureID unscaledTexture, AsyncFence after)
{
    TextureDeleteInstruction* instruction = DeleteInstructions().Get();
    instruction->manager = &GetAsyncUploadManager();
    instruction->after = after;
    instruction->texture = texture;
    instruction->unscaledTexture = unscaledTexture;
    AsyncUploadHandler handler;
    handler.processingCallback = &AsyncTextureDeleteGfxCallback;
    handler.userData = instruction;
    // With no path and sizes of 0 there is nothing to read; the request only brings the callback
    // to the device thread in the queue's order.
    return instruction->manager->QueueUploadAsset(nullptr, 0, 0, 0, handler);
}

AsyncFence Texture::BeginAsyncUpload(uint32_t mipSkip)
{
    // Replaces the fence of an earlier upload, which can no longer be waited for through this
    // member.
    m_AsyncFence = AsyncUploadTexture(*this, mipSkip);
    return m_AsyncFence;
}

// ---- Texture2D's part ---------------------------------------------------------------------------

void Texture2D::AwakeFromLoadThreaded()
{
    // The upload starts only when the pixels are in a resource file and no CPU pixels were loaded.
    // It asks for all levels, with a skip of 0.
    Super::AwakeFromLoadThreaded();
    if (!m_StreamData.path.empty() && (m_PixelData == nullptr || m_PixelData->GetData() == nullptr))
        BeginAsyncUpload(0);
}

bool Texture2D::UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip)
{
    // A refusal makes AsyncUploadTexture return a default fence. The texture's own members change
    // only on the paths that return true.
    if (m_StreamData.path.empty() || m_Width <= 0 || m_Height <= 0 || m_ImageCount != 1)
        return false;
    // Crunch containers are uploaded from CPU pixels, not from the file.
    if (IsCrunchTextureFormat(m_TextureFormat) || (m_CreationFlags & kTextureCreationCrunch) != 0)
        return false;
    const bool hasMips = m_MipCount > 1;
    int32_t mipCount = m_MipCount;
    int32_t width = m_Width, height = m_Height;
    uint64_t offset = m_StreamData.offset;
    int32_t skipped = 0;
    if (mipSkip != 0 && hasMips)
    {
        // If the clamp allows a skip of 2, a 1024x512 texture with 11 levels is read from its
        // 256x128 level on, with 9 levels. The skipped bytes are not read at all, unlike for a
        // cubemap, whose levels are cut out after the read.
        skipped = ClampMipLevelToSafeLimits(int32_t(mipSkip), mipCount, width, height, false);
        offset += CalculateMipMapOffset(width, height, m_TextureFormat, skipped);
        width = std::max(width >> skipped, 1);
        height = std::max(height >> skipped, 1);
        mipCount -= skipped;
    }
    instruction->format = m_TextureFormat;
    instruction->path = m_StreamData.path;
    instruction->fileOffset = offset;
    instruction->width = instruction->sourceWidth = width;
    instruction->height = instruction->sourceHeight = height;
    instruction->mipCount = mipCount;
    // Stores the skip after clamping, not the one asked for, because the upload receives it as the
    // number of levels already left out.
    instruction->mipSkip = uint32_t(skipped);
    instruction->readSize = hasMips ? CalculateImageSizeWithMipCount(width, height, m_TextureFormat, mipCount) : CalculateImageSize(width, height, m_TextureFormat);
    instruction->imageCount = 1;
    instruction->dimension = kTexDim2D;
    if (hasMips)
        instruction->flags |= kTextureUploadHasMips;
    // Never read past the texture's range of the resource file.
    if (offset + instruction->readSize > uint64_t(m_StreamData.offset) + m_StreamData.size)
        return false;

    // Sizes the device only takes scaled or padded: the job makes both
    // copies at the next allowed size, as the synchronous upload does.
    const int32_t multiple = GetTextureSizeAllowedMultiple(m_TextureFormat);
    // With a multiple of 4, a width of 6 leaves 2 and forces copies even where NPOT sizes are
    // allowed.
    const bool offMultiple = multiple > 1 && (width % multiple != 0 || height % multiple != 0);
    if (!offMultiple && ((IsPOT(width) && IsPOT(height)) || IsNPOTAllowed()))
    {
        // Uses the full size, not the one after the skip: a 1024 wide texture keeps 1/1024 when
        // two levels are left out.
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
        return true;
    }
    // Each copy is sized for its own format, as the synchronous upload sizes
    // its scaled and padded data: a decoded block texture needs no multiple
    // of 4 (a 6x6 DXT1 texture has a 6x6 decoded main texture and an 8x8
    // block copy on the unscaled one).
    const int32_t gpuWidth = GetNextAllowedTextureSize(width, hasMips, m_TextureFormat);
    const int32_t gpuHeight = GetNextAllowedTextureSize(height, hasMips, m_TextureFormat);
    auto describe = [&](TextureFormat format) {
        TextureUploadCopy copy;
        copy.width = GetNextAllowedTextureSize(width, hasMips, format);
        copy.height = GetNextAllowedTextureSize(height, hasMips, format);
        // Counts the levels of the copy at its own size, which can be one more than the source
        // has: 4 for 8x8 against 3 for 6x6.
        const int32_t gpuMips = hasMips ? CalculateMipMapCount(copy.width, copy.height) : 1;
        copy.mipCount = gpuMips;
        copy.format = format;
        copy.imageSize = hasMips ? CalculateImageMipMapSize(copy.width, copy.height, format) : CalculateImageSize(copy.width, copy.height, format);
        return copy;
    };
    // A compressed texture is scaled as decoded RGBA32 pixels, while the padded copy keeps the
    // blocks. For the 6x6 DXT1 example without mips that is 6 * 6 * 4 = 144 bytes against four
    // 8-byte blocks, 32 bytes.
    instruction->scaledData = describe(IsCompressedTextureFormat(m_TextureFormat) ? kTexFormatRGBA32 : m_TextureFormat);
    instruction->paddedData = describe(m_TextureFormat);
    if (instruction->scaledData.imageSize == 0 || instruction->paddedData.imageSize == 0)
        return false;
    instruction->flags |= kTextureUploadScaledOrPadded;
    if (m_UsageMode == kUsagePadded)
    {
        // The main texture is the padded one here, so its larger size is recorded and the texel
        // size follows it: 1/8 instead of 1/6 for a width of 6 padded to 8.
        m_GpuWidth = gpuWidth;
        m_GpuHeight = gpuHeight;
        m_TexelSizeX = 1.0f / float(gpuWidth);
        m_TexelSizeY = 1.0f / float(gpuHeight);
        return true;
    }
    // The unscaled texture keeps the pixels at their size (padded).
    if (!m_UnscaledGpuTextureId.IsValid())
        return false;
    // The flag and the handle belong together: GetTextureUploadParams describes the second texture
    // from the flag alone in this case, and FinaliseUpload fails if its handle is invalid.
    instruction->flags |= kTextureUploadUnscaledCopy;
    instruction->unscaledTexture = m_UnscaledGpuTextureId;
    // Set when the upload is requested, so it does not tell that the unscaled texture has been
    // filled yet.
    m_HasUnscaledTexture = true;
    return true;
}

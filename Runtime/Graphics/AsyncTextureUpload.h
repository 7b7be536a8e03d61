#pragma once
// Asynchronous upload of texture pixels that stay in a resource file: the
// texture's description goes into a TextureUploadInstruction, the file range
// is read through the asynchronous upload manager, CPU work (the trimmed mip
// chains of a cubemap read with a mip skip) runs as a job, and the device
// thread creates the GPU texture within the per-frame time slice. A 2D
// texture whose size the device only takes scaled or padded gets both copies
// made by a job in the room after the read data (the scaled one on the main
// handle, the padded one on the unscaled handle, or only the padded one for
// padded usage), as the synchronous upload makes them. Deleting a
// texture whose upload is still pending is queued behind that upload.
//
// Threaded creation (AsyncTextureThreadedCreation.cpp): when the caps record
// offers it, GfxDevice::s_ThreadedTextureCreationEnabled is on and the device
// answers yes, a 2D texture is created and filled by a job after the
// processing job, and the device thread only integrates it, moves it to the
// texture's own handle and applies the sampler settings. A texture the job
// could not create is uploaded the usual way instead.
//
// Ownership: instructions are pooled; each belongs to one stage at a time
// (filled on the main or loading thread, read callback on the reading
// thread, job on a worker, processing on the device thread) and holds no
// pointer to its texture, so a texture may be destroyed while its upload is
// pending. The texture learns the outcome from its fence (HasFailed).
//
// Failures: a failed read logs "async texture load: failed to load %s from
// %s\n" (texture name, path) and completes the fence as failed; a failed or
// impossible device upload logs "AsyncResourceUpload failed." and does the
// same. A failed texture keeps its handle with no GPU texture behind it.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Threads/AtomicNode.h"

#include <cstdint>

class Texture;

// Instruction flags.
enum : uint32_t
{
    kTextureUploadColorSpaceMask = 0x3,
    kTextureUploadScaledOrPadded = 0x4,  // the job makes the scaled and padded copies
    kTextureUploadUnscaledCopy = 0x8,    // the padded copy goes to the unscaled handle
    kTextureUploadHasMips = 0x10,
    kTextureUploadDownscaleFallback = 0x20,
    // Threaded creation: the textures are created by a job through the
    // device's threaded calls and integrated on the device thread.
    kTextureUploadThreadedCreation = 0x40,
    kTextureUploadThreadedCopyStep = 0x80,    // the device fills its memory in a separate copy job
    kTextureUploadThreadedNoWait = 0x100,     // creations need not run one after another
};

struct Texture2DUploadData;
struct TextureCreateData;
struct TextureUploadMemory;
struct UploadTextureDataParams;
class GfxDevice;

// A CPU copy the scaled or padded job makes of the read data, in the
// ring-buffer block after it: imageCount images of imageSize bytes.
struct TextureUploadCopy
{
    int32_t width = 0, height = 0, mipCount = 1;
    TextureFormat format = kTexFormatNone;
    uint64_t imageSize = 0;  // one image's whole chain
    uint32_t offset = 0;     // from the start of the block
};

struct TextureUploadInstruction
{
    AtomicNode node;  // the pool's link
    TextureID texture;
    TextureID unscaledTexture;
    uint64_t readSize = 0;   // bytes of one image in the file (after skipped mips)
    uint64_t faceSize = 0;   // bytes per cubemap face after trimming
    uint64_t arraySize = 0;  // bytes per layer of array textures
    uint32_t imageCount = 1;
    uint32_t cubemapCount = 0;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t depth = 0;
    int32_t width = 0, height = 0;
    int32_t mipCount = 1;
    TextureFormat format = kTexFormatNone;
    TextureFormat forcedFallbackFormat = kTexFormatRGBA32;
    TextureDimension dimension = kTexDimNone;
    TextureUsageMode usageMode = kTexUsageNone;
    TextureSettings settings;
    uint32_t flags = 0;
    uint8_t* buffer = nullptr;       // the read data, in the ring buffer
    uint32_t bufferSize = 0;         // the whole ring-buffer block
    uint32_t trimmedOffset = 0;      // where a cubemap's trimmed chains go in the block
    uint64_t fileOffset = 0;
    uint32_t mipSkip = 0;
    int32_t mipLimit = 0;            // the master texture limit when the upload started
    TextureUploadCopy scaledData;    // with kTextureUploadScaledOrPadded
    TextureUploadCopy paddedData;
    bool jobFailed = false;          // a processing job could not make its output
    // Threaded creation (kTextureUploadThreadedCreation): the handles the
    // texture knows (the instruction's may be fresh ones the created
    // textures are moved from), the device that creates, and per texture
    // (main, unscaled) the device's record, the kept upload data and the
    // copy step's memory. The finishing index walks the copy steps.
    TextureID ownTexture;
    TextureID ownUnscaledTexture;
    GfxDevice* creationDevice = nullptr;
    TextureCreateData* createdTextures[2] = { nullptr, nullptr };
    Texture2DUploadData* uploadData[2] = { nullptr, nullptr };
    TextureUploadMemory* uploadMemory[2] = { nullptr, nullptr };
    bool uploadMemoryAcquired[2] = { false, false };
    int32_t finishingIndex = 0;
    uint32_t creationSerial = 0;  // tells the creation job it is still the last one
    core::string path;
    core::string name;
};

// Starts the upload of the texture's resource-file pixels leaving out
// `mipSkip` top levels; main or loading thread. Invalid fence when the
// texture kind has no file upload or its data cannot be uploaded this way.
AsyncFence AsyncUploadTexture(Texture& texture, uint32_t mipSkip);
// Deletes the GPU textures behind the handles on the device thread once the
// fence has completed, then gives the handles back. Main thread.
AsyncFence AsyncDeleteTexture(TextureID texture, TextureID unscaledTexture, AsyncFence after);

// The textures a 2D upload makes from the instruction (the read data, or
// the scaled and padded copies): 1 or 2; with a null `out` only counted.
int GetTextureUploadParams(const TextureUploadInstruction& instruction, UploadTextureDataParams* out);

// Bytes the read needs after the file data: a guard pixel, and for a
// cubemap read with a mip skip, room for six trimmed chains, or for a scaled
// or padded upload, room for both copies (each with a guard pixel). 0 when
// the total would not fit the manager's 32-bit sizes. Exposed for tests.
uint64_t CalculateAsyncTextureExtraSize(const TextureUploadInstruction& instruction);

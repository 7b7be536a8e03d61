// The recording device's threaded texture creation: it answers as its
// options say, keeps a copy of the bytes each creation (or copy step) was
// given, and files them as an upload of the handle when the texture is
// integrated on the owning thread, so tests read them like any upload.
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include "Runtime/GfxDevice/ThreadedTextureCreation.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
    std::string Tex(TextureID texture) { return "tex#" + std::to_string(texture.m_ID); }

    struct RecordingCreateData : TextureCreateData
    {
        std::vector<uint8_t> bytes;
    };

    struct RecordingUploadMemory : TextureUploadMemory
    {
        std::vector<uint8_t> storage;
        RecordingCreateData* owner = nullptr;
    };
}

void RecordingGfxDevice::RecordOffThread(const char* operation, const std::string& arguments) const
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    RecordedGfxCall call;
    call.operation = operation;
    call.arguments = arguments;
    call.thread = ThreadIndex();
    m_Calls.push_back(std::move(call));
}

bool RecordingGfxDevice::CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int width, int height, GraphicsFormat format,
                                                    ThreadedTextureCreationSettings& settings)
{
    // Asked on the main or the loading thread.
    const bool yes = m_Options.threadedTextureCreation && dim == kTexDim2D;
    RecordOffThread("CanCreateTexture2DThreaded",
                    Tex(texture) + "," + std::to_string(int(dim)) + "," + std::to_string(width) + "x" + std::to_string(height) + "," +
                        std::to_string(int(format)) + (yes ? ",yes" : ",no"));
    if (yes)
        settings = m_Options.threadedCreationSettings;
    return yes;
}

TextureCreateData* RecordingGfxDevice::CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                                                               int height, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags,
                                                               TextureUsageMode usageMode)
{
    (void)usageMode;
    const bool refuse = m_Options.failThreadedCreation || dim != kTexDim2D || data == nullptr || dataSize <= 0;
    RecordOffThread("CreateTexture2DThreaded", Tex(texture) + "," + std::to_string(dataSize) + "," + std::to_string(width) + "x" +
                                                    std::to_string(height) + "," + std::to_string(int(format)) + "," + std::to_string(mipCount) +
                                                    "," + std::to_string(unsigned(uploadFlags)) + (refuse ? ",refused" : ""));
    if (refuse)
        return nullptr;
    RecordingCreateData* record = new RecordingCreateData();
    record->Describe(texture, dim, width, height, mipCount, format, data, size_t(dataSize), uint32_t(uploadFlags));
    // Without a copy step the bytes are taken now, as a real device fills
    // the texture at creation.
    if (!m_Options.threadedCreationSettings.needsCopyStep)
        record->bytes.assign(data, data + dataSize);
    ++m_LiveThreadedCreations;
    return record;
}

bool RecordingGfxDevice::AcquireTexture2DUploadMemory(TextureCreateData& createData, TextureUploadMemory*& memory)
{
    Record("AcquireTexture2DUploadMemory", Tex(createData.texture));
    if (!m_Options.threadedCreationSettings.needsCopyStep)
    {
        memory = nullptr;
        return false;
    }
    RecordingUploadMemory* block = new RecordingUploadMemory();
    block->storage.resize(createData.dataSize);
    block->memory = block->storage.data();
    block->size = block->storage.size();
    block->owner = static_cast<RecordingCreateData*>(&createData);
    ++m_LiveUploadMemories;
    memory = block;
    return true;
}

void RecordingGfxDevice::CopyToTextureMemory2DThreaded(TextureCreateData* createData, TextureUploadMemory& memory)
{
    RecordOffThread("CopyToTextureMemory2DThreaded", Tex(createData->texture));
    if (createData->data != nullptr && memory.memory != nullptr)
        std::memcpy(memory.memory, createData->data, std::min(memory.size, createData->dataSize));
}

void RecordingGfxDevice::ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory)
{
    RecordingUploadMemory* block = static_cast<RecordingUploadMemory*>(memory);
    Record("ReleaseTexture2DUploadMemory", block != nullptr && block->owner != nullptr ? Tex(block->owner->texture) : std::string("none"));
    if (block != nullptr)
    {
        // The copy is what the texture holds from now on.
        if (block->owner != nullptr)
            block->owner->bytes = block->storage;
        delete block;
        --m_LiveUploadMemories;
    }
    memory = nullptr;
}

void RecordingGfxDevice::IntegrateThreadedTexture(TextureCreateData* createData)
{
    RecordingCreateData* record = static_cast<RecordingCreateData*>(createData);
    Record("IntegrateThreadedTexture", record != nullptr ? Tex(record->texture) : std::string("none"));
    if (record == nullptr)
        return;
    RecordedTextureUpload upload;
    upload.operation = "CreateTexture2DThreaded";
    upload.dimension = record->dimension;
    upload.width = record->width;
    upload.height = record->height;
    upload.depth = 1;
    upload.mipCount = record->mipCount;
    upload.format = static_cast<int32_t>(record->format);
    // Moved, not copied: the copy was made off this thread, as a real
    // device fills the texture there.
    upload.bytes = std::move(record->bytes);
    std::vector<RecordedTextureUpload>& uploads = m_Textures[record->texture.m_ID];
    uploads.clear();
    uploads.push_back(std::move(upload));
    delete record;
    --m_LiveThreadedCreations;
}

void RecordingGfxDevice::TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source)
{
    Record("TransferNativeTexture", std::to_string(int(dim)) + "," + Tex(destination) + "," + Tex(source));
    // The recorded uploads swap with the native textures; the base then
    // deletes what the source holds (the destination's old texture) and
    // frees the source id.
    if (destination.IsValid() && source.IsValid() && destination != source)
        std::swap(m_Textures[destination.m_ID], m_Textures[source.m_ID]);
    GfxDevice::TransferNativeTexture(dim, destination, source);
}

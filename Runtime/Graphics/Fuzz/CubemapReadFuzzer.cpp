// Reads damaged serialized Cubemap data with the streamed reader (input byte
// 0 bit 0: byte-swapped), wakes the cubemap on the recording device, rebuilds
// its mips and uploads it again. Whatever the bytes say, a cubemap that keeps
// pixels has a buffer that holds its whole description, every cube upload
// the device sees carries six equal square faces, and destruction leaves no
// device texture behind.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

namespace
{
    void CheckPixels(const Cubemap& cubemap)
    {
        const SharedTextureData* pixels = cubemap.GetPixelDataForTests();
        if (pixels == nullptr || pixels->GetData() == nullptr)
            return;
        FuzzCheck(pixels->GetWidth() == cubemap.GetDataWidth() && pixels->GetHeight() == cubemap.GetDataHeight());
        const uint64_t needed = CalculateImageSizeWithMipCount(pixels->GetWidth(), pixels->GetHeight(), pixels->GetFormat(), pixels->GetMipCount());
        FuzzCheck(IsCrunchTextureFormat(pixels->GetFormat()) || needed * uint64_t(pixels->GetImageCount()) <= pixels->GetDataSize());
        // Touch the whole buffer so a short allocation is seen.
        const dynamic_array<uint8_t> raw = cubemap.GetRawTextureData();
        FuzzCheck(raw.size() == pixels->GetImageSize());
    }

    void CheckUploads(RecordingGfxDevice& device, TextureID id)
    {
        for (const RecordedTextureUpload& upload : device.GetTextureUploads(id))
        {
            if (upload.operation != "UploadTextureCube")
                continue;
            FuzzCheck(upload.width > 0 && upload.width == upload.height && upload.depth == 6);
            FuzzCheck(upload.bytes.size() % 6 == 0);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static ScopedRecordingGfxDevice* s_Device = [] {
        EnsureObjectSystemInitialized();
        FloatToHalfConverter::InitializePrecomputeTables();
        Texture::InitializeClass();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        static ScopedRecordingGfxDevice device(options);
        return &device;
    }();
    if (inputSize < 1)
        return 0;
    const bool swapped = (input[0] & 1) != 0;
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    RecordingGfxDevice& device = *s_Device->GetRecordingDevice();
    // The device keeps every call it saw: cleared per input, so memory
    // that stays is a leak libFuzzer can still report.
    device.ClearCalls();
    Cubemap* cubemap = Object::Produce<Cubemap>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        cubemap->VirtualRedirectTransfer(reader);
    }
    CheckPixels(*cubemap);
    cubemap->AwakeFromLoad(kDidLoadFromDisk);
    CheckUploads(device, cubemap->GetTextureID());
    cubemap->RebuildMipMap();
    cubemap->UploadTexture();
    CheckPixels(*cubemap);
    CheckUploads(device, cubemap->GetTextureID());
    const TextureID id = cubemap->GetTextureID();
    DestroySingleObject(cubemap);
    FuzzCheck(!device.HasTexture(id));
    return 0;
}

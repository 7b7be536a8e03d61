// Reads damaged serialized CubemapArray data with the streamed reader (input
// byte 0 bit 0: byte-swapped), wakes the array on the recording device,
// rebuilds its mips and uploads it again. Whatever the bytes say, an array
// that keeps pixels holds exactly its faces' bytes, every upload the device
// sees describes square faces within the limits whose bytes (when any)
// match it, and destruction leaves no device texture behind.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

namespace
{
    void CheckUploads(RecordingGfxDevice& device, TextureID id)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        for (const RecordedTextureUpload& upload : device.GetTextureUploads(id))
        {
            FuzzCheck(upload.width > 0 && upload.width == upload.height && upload.depth > 0);
            FuzzCheck(upload.width <= caps.maxTextureSize && int64_t(upload.depth) * 6 <= caps.maxTextureArraySlices);
            FuzzCheck(upload.mipCount >= 1 && upload.mipCount <= CalculateMipMapCount3D(upload.width, upload.width, 1));
            if (!upload.bytes.empty())
                FuzzCheck(upload.bytes.size() ==
                          ComputeTextureSize(upload.width, upload.width, GraphicsFormat(upload.format), upload.mipCount) * uint64_t(upload.depth) * 6u);
        }
    }

    void CheckPixels(const CubemapArray& texture)
    {
        if (texture.GetImageData() == nullptr)
            return;
        const uint64_t face = ComputeTextureSize(texture.GetDataWidth(), texture.GetDataWidth(), texture.GetFormat(), texture.GetMipmapCount());
        FuzzCheck(texture.GetDataHeight() == texture.GetDataWidth());
        FuzzCheck(texture.GetFaceSize() == face);
        FuzzCheck(texture.GetDataSize() == face * uint64_t(texture.GetTextureLayerCount()));
        // Touch every byte so a short block is seen.
        uint32_t sum = 0;
        for (uint64_t i = 0; i < texture.GetDataSize(); ++i)
            sum += texture.GetImageData()[i];
        (void)sum;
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
        options.caps.hasCubeArrayTextures = true;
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
    CubemapArray* texture = Object::Produce<CubemapArray>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        texture->VirtualRedirectTransfer(reader);
    }
    CheckPixels(*texture);
    texture->AwakeFromLoad(kDidLoadFromDisk);
    CheckUploads(device, texture->GetTextureID());
    texture->UpdateImageData(true);
    CheckPixels(*texture);
    CheckUploads(device, texture->GetTextureID());
    const TextureID id = texture->GetTextureID();
    DestroySingleObject(texture);
    FuzzCheck(!device.HasTexture(id));
    return 0;
}

#pragma once
// What the layered-texture read fuzz targets share: one recording device for
// the run, and the input step (read with the streamed reader, input byte 0
// bit 0 choosing the other byte order; check the pixels; wake the texture;
// check the uploads; rebuild mips and upload again; check again; destroy and
// see no device texture left). Each target supplies its kind's checks.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

namespace layeredfuzz
{
    // The run's device (made on first use); cube arrays supported as asked.
    inline RecordingGfxDevice& Device(bool cubeArrays)
    {
        static ScopedRecordingGfxDevice* s_Device = [cubeArrays] {
            EnsureObjectSystemInitialized();
            FloatToHalfConverter::InitializePrecomputeTables();
            Texture::InitializeClass();
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            options.caps.hasCubeArrayTextures = cubeArrays;
            static ScopedRecordingGfxDevice device(options);
            return &device;
        }();
        return *s_Device->GetRecordingDevice();
    }

    template<class Kind>
    int RunInput(const uint8_t* input, size_t inputSize, bool cubeArrays, void (*checkPixels)(const Kind&),
                 void (*checkUploads)(RecordingGfxDevice&, TextureID))
    {
        RecordingGfxDevice& device = Device(cubeArrays);
        if (inputSize < 1)
            return 0;
        const bool swapped = (input[0] & 1) != 0;
        const std::vector<uint8_t> data(input + 1, input + inputSize);
        ScopedLogCapture log;
        // The device keeps every call it saw: cleared per input, so memory
        // that stays is a leak libFuzzer can still report.
        device.ClearCalls();
        Kind* texture = Object::Produce<Kind>();
        {
            StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
            texture->VirtualRedirectTransfer(reader);
        }
        checkPixels(*texture);
        texture->AwakeFromLoad(kDidLoadFromDisk);
        checkUploads(device, texture->GetTextureID());
        texture->UpdateImageData(true);
        checkPixels(*texture);
        checkUploads(device, texture->GetTextureID());
        const TextureID id = texture->GetTextureID();
        DestroySingleObject(texture);
        FuzzCheck(!device.HasTexture(id));
        return 0;
    }

    // Touches every byte of the block so a short one is seen.
    inline void TouchBytes(const uint8_t* data, uint64_t size)
    {
        uint32_t sum = 0;
        for (uint64_t i = 0; i < size; ++i)
            sum += data[i];
        (void)sum;
    }
}

// Reads damaged serialized RenderTexture data with the streamed reader
// (input byte 0: bit 0 byte-swapped, bit 1 a linear project), wakes the
// texture and creates its surfaces on the recording device. Whatever the
// bytes say, creation either fails cleanly or makes surfaces whose memory
// is accounted exactly, and destruction leaves no surface and no bytes.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static ScopedRecordingGfxDevice* s_Device = [] {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        options.caps.hasMultisampling = true;
        static ScopedRecordingGfxDevice device(options);
        return &device;
    }();
    if (inputSize < 1)
        return 0;
    const bool swapped = (input[0] & 1) != 0;
    Texture::SetActiveColorSpace((input[0] & 2) != 0 ? kLinearColorSpace : kGammaColorSpace);
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    // The device's call log would otherwise grow with every input, and
    // libFuzzer turns its per-input leak check off when memory only grows.
    s_Device->GetRecordingDevice()->ClearCalls();
    RenderTexture* texture = Object::Produce<RenderTexture>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        texture->VirtualRedirectTransfer(reader);
    }
    texture->AwakeFromLoad(kDidLoadFromDisk);
    if (texture->Create())
    {
        FuzzCheck(texture->IsCreated());
        FuzzCheck(texture->GetRuntimeMemorySize() >= 0);
        FuzzCheck(RenderTexture::GetTotalRenderTextureMemory() == texture->GetRuntimeMemorySize());
        RenderTexture::SetActive(texture);
        RenderTexture::SetBackbufferActive();
    }
    else
        FuzzCheck(!texture->IsCreated());
    DestroySingleObject(texture);
    FuzzCheck(RenderTexture::GetTotalRenderTextureMemory() == 0);
    FuzzCheck(s_Device->GetRecordingDevice()->GetLiveSurfaceCount() == 0);
    Texture::SetActiveColorSpace(kGammaColorSpace);
    return 0;
}

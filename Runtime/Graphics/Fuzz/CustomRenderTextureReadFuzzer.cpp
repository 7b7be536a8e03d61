// Reads damaged serialized CustomRenderTexture data with the streamed
// reader (input byte 0: bit 0 byte-swapped), wakes the texture and runs a
// forced initialisation and update through a manager with the engine's
// backend on the recording device. Whatever the bytes say, the modes read
// back are ones that exist, the zone data splits into draws of at most 16
// zones that add up to the zone entries, and destruction leaves no surface.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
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
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    s_Device->GetRecordingDevice()->ClearCalls();
    CustomRenderTexture* texture = Object::Produce<CustomRenderTexture>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        texture->VirtualRedirectTransfer(reader);
    }
    texture->AwakeFromLoad(kDidLoadFromDisk);
    FuzzCheck(texture->GetInitMode() >= CustomRenderTexture::kInitOnLoad && texture->GetInitMode() <= CustomRenderTexture::kInitOnDemand);
    FuzzCheck(texture->GetUpdateMode() >= CustomRenderTexture::kUpdateOnLoad && texture->GetUpdateMode() <= CustomRenderTexture::kUpdateOnDemand);
    // Zone data of very many zones is legal but slow to draw; the check
    // below covers it without drawing.
    texture->CheckUpdateDataConsistency();
    size_t zones = 0;
    for (const CustomRenderTexture::UpdatePassData& pass : texture->GetPassData())
    {
        FuzzCheck(pass.zoneCount >= 1 && pass.zoneCount <= CustomRenderTexture::kMaxZonesPerDraw);
        zones += size_t(pass.zoneCount);
    }
    FuzzCheck(zones == texture->GetZoneCenters().size());
    FuzzCheck(zones == texture->GetZonePrimitiveIDs().size());
    if (zones <= 4096)
    {
        EngineCustomRenderTextureBackend backend;
        {
            CustomRenderTextureManager manager(backend, *s_Device->GetDevice());
            manager.Register(*texture);
            manager.TriggerInitialization(*texture);
            manager.TriggerUpdate(*texture, 1);
            manager.Update(true);
            manager.Unregister(*texture);
        }
        RenderTexture::SetBackbufferActive();
        backend.ReleaseResources();
    }
    DestroySingleObject(texture);
    FuzzCheck(s_Device->GetRecordingDevice()->GetLiveSurfaceCount() == 0);
    return 0;
}

// Reads damaged serialized Texture2D data with the streamed reader (input
// byte 0 bit 0: byte-swapped). Whatever the bytes say, the read may not touch
// memory outside them, and a texture that keeps pixels must have a buffer
// that holds its whole description.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const bool s_Started = [] {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        return true;
    }();
    (void)s_Started;
    if (inputSize < 1)
        return 0;
    const bool swapped = (input[0] & 1) != 0;
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    Texture2D* texture = Object::Produce<Texture2D>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        texture->VirtualRedirectTransfer(reader);
    }
    if (const SharedTextureData* pixels = texture->GetPixelDataForTests())
    {
        FuzzCheck(pixels->GetWidth() == texture->GetDataWidth() && pixels->GetHeight() == texture->GetDataHeight());
        if (pixels->GetData() != nullptr)
        {
            const uint64_t needed = CalculateImageSizeWithMipCount(pixels->GetWidth(), pixels->GetHeight(), pixels->GetFormat(), pixels->GetMipCount());
            FuzzCheck(IsCrunchTextureFormat(pixels->GetFormat()) || needed * uint64_t(pixels->GetImageCount()) <= pixels->GetDataSize());
            // Touch the whole buffer so a short allocation is seen.
            const dynamic_array<uint8_t> raw = texture->GetRawTextureData();
            FuzzCheck(raw.size() == pixels->GetImageSize());
        }
    }
    DestroySingleObject(texture);
    return 0;
}

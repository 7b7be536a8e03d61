// LoadImage on damaged PNG and JPEG files (without the upload, so no device
// is needed). Whatever the bytes say, the decode may not touch memory outside
// them or the texture, and the texture ends either holding a decoded image
// of its description or the 8x8 error image.
#include "Modules/ImageConversion/ImageConversion.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const bool s_Started = [] {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        return true;
    }();
    (void)s_Started;
    // An exact-size copy, so reading one byte past the input is caught.
    const std::vector<uint8_t> data(input, input + inputSize);
    ScopedLogCapture log;
    Texture2D* texture = Object::Produce<Texture2D>();
    const bool ok = LoadMemoryBufferIntoTextureInternal(*texture, data.empty() ? nullptr : data.data(), data.size(), kLoadImageUncompressed, false);
    const TextureFormat format = texture->GetTextureFormat();
    if (!ok)
    {
        FuzzCheck(texture->GetDataWidth() == 8 && texture->GetDataHeight() == 8 && format == kTexFormatRGB24);
        ImageReference image;
        FuzzCheck(texture->GetWriteImageReference(&image, 0, 0));
        FuzzCheck(std::memcmp(image.GetImageData(), kDummyErrorImage, sizeof(kDummyErrorImage)) == 0);
    }
    else
    {
        FuzzCheck(format == kTexFormatARGB32 || format == kTexFormatRGB24);
        const dynamic_array<uint8_t> raw = texture->GetRawTextureData();
        FuzzCheck(raw.size() == CalculateImageSize(texture->GetDataWidth(), texture->GetDataHeight(), format));
    }
    DestroySingleObject(texture);
    return 0;
}

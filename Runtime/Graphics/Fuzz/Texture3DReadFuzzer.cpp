// Reads damaged serialized Texture3D data with the streamed reader (input
// byte 0 bit 0: byte-swapped), wakes the texture on the recording device,
// rebuilds its mips and uploads it again. Whatever the bytes say, a texture
// that keeps pixels holds exactly its description's bytes, every upload the
// device sees describes a volume within the limits whose bytes (when any)
// match it, and destruction leaves no device texture behind.
#include "Runtime/Graphics/Fuzz/LayeredTextureFuzzSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture3D.h"

namespace
{
    void CheckUploads(RecordingGfxDevice& device, TextureID id)
    {
        for (const RecordedTextureUpload& upload : device.GetTextureUploads(id))
        {
            FuzzCheck(upload.width > 0 && upload.height > 0 && upload.depth > 0);
            FuzzCheck(upload.width <= Texture3D::kMaxSize && upload.height <= Texture3D::kMaxSize && upload.depth <= Texture3D::kMaxSize);
            FuzzCheck(upload.mipCount >= 1 && upload.mipCount <= CalculateMipMapCount3D(upload.width, upload.height, upload.depth));
            if (!upload.bytes.empty())
                FuzzCheck(upload.bytes.size() ==
                          ComputeTextureSize(upload.width, upload.height, upload.depth, GraphicsFormat(upload.format), upload.mipCount));
        }
    }

    void CheckPixels(const Texture3D& texture)
    {
        if (texture.GetImageData() == nullptr)
            return;
        FuzzCheck(texture.GetDataSize() ==
                  ComputeTextureSize(texture.GetDataWidth(), texture.GetDataHeight(), texture.GetDepth(), texture.GetFormat(), texture.GetMipmapCount()));
        layeredfuzz::TouchBytes(texture.GetImageData(), texture.GetDataSize());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    return layeredfuzz::RunInput<Texture3D>(input, inputSize, false, &CheckPixels, &CheckUploads);
}

// Reads damaged serialized CubemapArray data with the streamed reader (input
// byte 0 bit 0: byte-swapped), wakes the array on the recording device,
// rebuilds its mips and uploads it again. Whatever the bytes say, an array
// that keeps pixels holds exactly its faces' bytes, every upload the device
// sees describes square faces within the limits whose bytes (when any)
// match it, and destruction leaves no device texture behind.
#include "Runtime/Graphics/Fuzz/LayeredTextureFuzzSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"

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
        layeredfuzz::TouchBytes(texture.GetImageData(), texture.GetDataSize());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    return layeredfuzz::RunInput<CubemapArray>(input, inputSize, true, &CheckPixels, &CheckUploads);
}

// Reads damaged serialized Texture2DArray data with the streamed reader
// (input byte 0 bit 0: byte-swapped), wakes the array on the recording
// device, rebuilds its mips and uploads it again. Whatever the bytes say, an
// array that keeps pixels holds exactly its slices' bytes, every upload the
// device sees describes slices within the limits whose bytes (when any)
// match it, and destruction leaves no device texture behind.
#include "Runtime/Graphics/Fuzz/LayeredTextureFuzzSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2DArray.h"

namespace
{
    void CheckUploads(RecordingGfxDevice& device, TextureID id)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        for (const RecordedTextureUpload& upload : device.GetTextureUploads(id))
        {
            FuzzCheck(upload.width > 0 && upload.height > 0 && upload.depth > 0);
            FuzzCheck(upload.width <= caps.maxTextureSize && upload.height <= caps.maxTextureSize && upload.depth <= caps.maxTextureArraySlices);
            FuzzCheck(upload.mipCount >= 1 && upload.mipCount <= CalculateMipMapCount3D(upload.width, upload.height, 1));
            if (!upload.bytes.empty())
                FuzzCheck(upload.bytes.size() ==
                          ComputeTextureSize(upload.width, upload.height, GraphicsFormat(upload.format), upload.mipCount) * uint64_t(upload.depth));
        }
    }

    void CheckPixels(const Texture2DArray& texture)
    {
        if (texture.GetImageData() == nullptr)
            return;
        const uint64_t slice = ComputeTextureSize(texture.GetDataWidth(), texture.GetDataHeight(), texture.GetFormat(), texture.GetMipmapCount());
        FuzzCheck(texture.GetSliceSize() == slice);
        FuzzCheck(texture.GetDataSize() == slice * uint64_t(texture.GetDepth()));
        layeredfuzz::TouchBytes(texture.GetImageData(), texture.GetDataSize());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    return layeredfuzz::RunInput<Texture2DArray>(input, inputSize, false, &CheckPixels, &CheckUploads);
}

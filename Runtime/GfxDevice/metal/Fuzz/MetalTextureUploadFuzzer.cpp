// Drives the Metal device's texture uploads with texture data as it comes
// from an asset file: any dimension, size, level count and slice size over
// bytes of any length, in formats the device takes as they are, converts,
// decompresses (sampling denied) or has no pixel format for; then a
// rectangle of level 0. An upload either is refused with nothing entered or
// leaves a texture of the asked shape; nothing is read past the data.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/Fuzz/MetalTextureUploadInput.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/Graphics/FormatCapabilities.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool ready = [] {
        metal::g_Device = std::make_shared<mtl::Device>();
        metal::g_Device->SetValidationHandler([](const std::string&) {});
        return true;
    }();
    (void)ready;
    texturefuzz::Input in;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    if (!texturefuzz::Read(bytes, size, in, data, dataSize))
        return 0;
    const GraphicsFormat format = texturefuzz::kFormats[in.format % (sizeof(texturefuzz::kFormats) / sizeof(texturefuzz::kFormats[0]))];
    const TextureDimension dimension = texturefuzz::kDimensions[in.dimension % 5];
    uint32_t& denied = GetGraphicsCaps().formatUsageDenied[format];
    const uint32_t previous = denied;
    if ((in.flags & texturefuzz::kDenySampling) != 0)
        denied |= 1u << uint32_t(kFormatUsageSample);
    {
        TexturesMetal textures;
        const TextureID id(7);
        bool ok = false;
        switch (dimension)
        {
            case kTexDimCUBE:
                ok = textures.UploadTextureCube(id, data, dataSize, in.sliceSize, in.width, format, in.mips, 1);
                break;
            case kTexDimCubeArray:
                ok = textures.UploadTextureCubeArray(id, data, dataSize, in.sliceSize, in.width, in.depth, format, in.mips, 1);
                break;
            case kTexDim2DArray:
                // The interface's contract: the caller holds an element per slice.
                if (uint64_t(in.sliceSize) * in.depth > dataSize)
                    break;
                ok = textures.UploadTexture2DArray(id, data, in.sliceSize, in.width, in.height, in.depth, format, in.mips, 1);
                break;
            case kTexDim3D:
                ok = textures.UploadTexture3D(id, data, dataSize, in.width, in.height, in.depth, format, in.mips, 1);
                break;
            default:
                ok = textures.UploadTexture2D(id, kTexDim2D, data, dataSize, in.width, in.height, format, in.mips, 1);
                break;
        }
        const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(id, 1);
        if (ok != (t != nullptr))
            __builtin_trap(); // an accepted upload leaves a texture, a refused one nothing
        if (t != nullptr && (t->width() != in.width || t->height() != (dimension == kTexDimCUBE || dimension == kTexDimCubeArray ? in.width : in.height) ||
                             t->levelCount() < 1 || t->levelCount() > in.mips))
            __builtin_trap();
        if (t != nullptr && (in.flags & texturefuzz::kSubRectangle) != 0)
            (void)textures.UploadTextureSubData2D(id, data, dataSize, 0, in.depth % 4, in.sliceSize % 4, in.height % 9 + 1, in.width % 9 + 1, format, 1);
        textures.DestroyAll();
    }
    denied = previous;
    metal::g_Device->ClearValidationErrors();
    return 0;
}

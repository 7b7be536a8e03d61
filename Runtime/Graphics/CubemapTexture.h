#pragma once
// Cubemap: a Texture2D whose image data holds six square faces (image i is
// face i, each a full mip chain). It adds the face checks at creation, the
// upload of all six faces through the device's cube upload (Crunch data
// decoded on the CPU first), the CPU rebuild of each face's mip chain, the
// asynchronous file upload's cube part, and a list of source-texture
// references that only serialization reads.
//
// Threads: main thread, like every texture; device calls go through the
// device interface, which may record them for the render thread. The pixel
// record handed to the device carries its own reference, so dropping the
// texture's CPU copy after upload (non-readable cubemaps) cannot free data
// the render thread still reads.
//
// Failures: logged with the cubemap's instance ID (see the .cpp for the
// messages), reported by false; a cubemap without six faces of data is
// never uploaded.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/dynamic_array.h"

class Cubemap : public Texture2D
{
    ZELTO_DECLARE_OBJECT(Cubemap, Texture2D)
public:
    Cubemap(MemLabelId label, ObjectCreationMode mode);
    ~Cubemap() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Width, height (must equal it), format, creation flags, (ignored: 6 is
    // used), mip count, native texture, dimension.
    bool InitCubemapTexture(int32_t width, int32_t height, GraphicsFormat format, uint32_t flags, int32_t imageCount, int32_t mipCount,
                            intptr_t nativeTexture, TextureDimension dimension = kTexDimCUBE);

    int32_t GetTextureLayerCount() const override { return 6; }
    TextureDimension GetDimension() const override { return kTexDimCUBE; }
    // Uploads all six faces; the mip argument has no effect.
    void UploadTexture(int32_t unused = 0) override;
    void RebuildMipMap() override;
    bool UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip) override;

    const dynamic_array<PPtr<Texture2D>>& GetSourceTextures() const { return m_SourceTextures; }

private:
    dynamic_array<PPtr<Texture2D>> m_SourceTextures;
};

// Script creation ("ZeltoEngine.Cubemap::Internal_CreateImpl"): a new cubemap
// of size x size, uploaded when created; null (and nothing left behind) when
// creation fails.
namespace CubemapScripting
{
    Cubemap* Create(int32_t size, int32_t mipCount, GraphicsFormat format, uint32_t flags, intptr_t nativeTexture);
}

// Hands six faces to the device's cube upload, decoding Crunch data first
// (upload flag kUploadTextureCrunched). False when the data is missing, not
// six faces of faceDataSize, or cannot be decoded. Any thread that owns the
// device.
bool UploadCubemapData(TextureID texture, const uint8_t* data, uint64_t dataSize, uint64_t faceDataSize, int32_t width, int32_t height,
                       int32_t mipCount, GraphicsFormat format, uint32_t uploadFlags, GfxDevice& device);

template<class TransferFunction>
void Cubemap::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures", kAlignBytesFlag);
    transfer.Align();
}

#pragma once
// LowerResBlitTexture: a texture that only names a texture ID whose GPU
// texture belongs to someone else (a lower-resolution copy a blit renders
// into). It has no pixels, uploads nothing and applies no settings; its data
// size is what its owner says. Created through the type registry only.
//
// Clean-up detaches its ID from the device's native-texture map without
// destroying the GPU texture behind it.
//
// Threads: main thread.
#include "Runtime/Graphics/Texture.h"

#include <cstdint>

class LowerResBlitTexture : public Texture
{
    ZELTO_DECLARE_OBJECT(LowerResBlitTexture, Texture)
public:
    LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode);
    ~LowerResBlitTexture() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    void MainThreadCleanup() override;
    void ApplySettings() override {}
    int32_t GetDataWidth() const override { return m_DataWidth; }
    int32_t GetDataHeight() const override { return m_DataHeight; }
    TextureDimension GetDimension() const override { return kTexDim2D; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    // The size of the texture it wraps (its owner sets it).
    void SetDataSize(int32_t width, int32_t height)
    {
        m_DataWidth = width;
        m_DataHeight = height;
    }

    // The texture it names becomes the owner's native texture (a GL texture
    // name; under Metal, API 4, a Metal texture) of the given size: the data
    // size, the texel size (1/width, 1/height; the vertical one negated
    // under Metal, whose images run top down) and the texture-id table's
    // entry for its id (an id past the table is logged and not stored).
    void UpdateFromNative(int renderingAPI, intptr_t nativeTexture, int32_t width, int32_t height);

private:
    int32_t m_DataWidth = 0;
    int32_t m_DataHeight = 0;
};

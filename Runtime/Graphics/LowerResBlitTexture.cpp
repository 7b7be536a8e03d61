#include "Runtime/Graphics/LowerResBlitTexture.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LowerResBlitTexture)
ZELTO_REGISTER_CLASS(LowerResBlitTexture, "LowerResBlitTexture", "", 1480428607, kTypeNoFlags, HasNoReferencesAttribute)

LowerResBlitTexture::LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

LowerResBlitTexture::~LowerResBlitTexture() = default;

void LowerResBlitTexture::MainThreadCleanup()
{
    // The GPU texture is its owner's: only the ID's map entry goes (an ID
    // past the map is logged by the map).
    TextureIdMap::RemoveTexture(GetTextureID());
    Super::MainThreadCleanup();
}

void LowerResBlitTexture::UpdateFromNative(int renderingAPI, intptr_t nativeTexture, int32_t width, int32_t height)
{
    constexpr int kRenderingAPIMetal = 4;
    SetDataSize(width, height);
    m_TexelSizeX = width > 0 ? 1.0f / float(width) : 1.0f;
    m_TexelSizeY = height > 0 ? 1.0f / float(height) : 1.0f;
    if (renderingAPI == kRenderingAPIMetal)
        m_TexelSizeY = -m_TexelSizeY;
    TextureIdMap::UpdateTexture(GetTextureID(), nativeTexture);
}

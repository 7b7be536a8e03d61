// The device's own texture blit (GfxDevice::BlitTexture) on OpenGL ES: the
// full-screen blit triangle without conversion, a quad of its own so that
// the host's back-buffer blit keeps the conversion it chose.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

bool GfxDeviceGLES::BlitTexture(TextureID source)
{
    if (!m_Initialized)
        return false;
    const TexturesGLES::Texture* record = m_Textures.Find(source);
    if (record == nullptr || record->name == 0 || record->target != GL_TEXTURE_2D)
        return false;
    if (!m_TextureBlitQuad.Initialize(*this, BlitQuadGLES::kNoConversion))
        return false;
    m_TextureBlitQuad.Blit(*this, source);
    return true;
}

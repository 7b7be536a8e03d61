// The OpenGL ES device's threaded texture creation (ThreadedTexturesGLES)
// and the transfer of a texture record from one id to another.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/ThreadedTextureCreation.h"
#include "Runtime/GfxDevice/opengles/ThreadedTexturesGLES.h"
#include "Runtime/Logging/LogAssert.h"

// Leaves m_ThreadedTextures and the capability flag in step: the flag turns true only once the
// creator exists.
void GfxDeviceGLES::SetUpThreadedTextures()
{
    // Fences and immutable storage need OpenGL ES 3.0; the shared contexts
    // need this layer's context to share with.
    eagl::Context* current = eagl::Context::GetCurrent();
    // Cleared first, so that the early return below reports no support.
    m_Caps.hasThreadedTextureCreation = false;
    if (m_Level == kGfxLevelES2 || !IsGfxLevelES(GfxDeviceLevelGL(m_Level)) || current == nullptr)
        return;
    m_ThreadedTextures.reset(new ThreadedTexturesGLES(m_Api, m_Textures, current));
    m_Caps.hasThreadedTextureCreation = true;
}

bool GfxDeviceGLES::CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int width, int height, GraphicsFormat format,
                                               ThreadedTextureCreationSettings& settings)
{
    // The null check must come before CanCreate. On false the settings stay as the caller passed
    // them.
    if (dim != kTexDim2D || !texture.IsValid() || m_ThreadedTextures == nullptr || !m_ThreadedTextures->CanCreate(width, height, format))
        return false;
    settings.needsNewTextureID = true;
    settings.needsCopyStep = false;
    settings.noWaitForPrevious = true;
    return true;
}

TextureCreateData* GfxDeviceGLES::CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                                          GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    (void)uploadFlags;
    (void)usageMode;
    // An empty or negative size must stop here, because the cast to size_t below would turn -1
    // into a huge length.
    if (dim != kTexDim2D || m_ThreadedTextures == nullptr || dataSize <= 0)
        return nullptr;
    return m_ThreadedTextures->Create(texture, data, size_t(dataSize), width, height, format, mipCount);
}

void GfxDeviceGLES::IntegrateThreadedTexture(TextureCreateData* createData)
{
    if (m_ThreadedTextures == nullptr || createData == nullptr)
        return;
    // Second half of the work begun by CreateTexture2DThreaded: the data it returned is handed
    // over here together with the device's texture table.
    m_ThreadedTextures->Integrate(createData, m_Textures);
}

void GfxDeviceGLES::TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source)
{
    (void)dim;
    // The source id is given back only after its record has moved. When Move fails, the error
    // names both ids and the source id stays allocated.
    if (!m_Textures.Move(destination, source))
    {
        ErrorStringMsg("TransferNativeTexture: cannot transfer texture %u to texture %u", source.m_ID, destination.m_ID);
        return;
    }
    FreeTextureID(source);
}

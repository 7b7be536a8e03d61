// The device's plain texture-to-target copy (GfxDevice::CopyTextureImage)
// on OpenGL ES: a framebuffer blit of the texture's level 0, one texel to
// one pixel with nearest filtering. Between surfaces of one stored format
// and an unscaled rectangle a blit is a memory copy wherever the driver has
// one; a blit reverses rows by its rectangle's direction, and where the
// target's rows are stored top first (the host's back buffer when the
// driver offers that) the reversed copy is itself a straight memory copy.
//
// Only what a blit copies as a memory copy is accepted: a 2D texture whose
// stored channel order is the target's and is read without a swizzle (a
// blit ignores the texture's swizzle, so BGRA held as RGBA would arrive
// with red and blue exchanged; and a blit between a red-first and a
// blue-first surface converts every texel, on a software rasteriser as a
// drawn pass), the same size, a single-sampled linear target. RGBA8 and
// BGRA8 stored blue first qualify; the host's back buffer tells its own
// order by the layout GL reads it back in without converting.
//
// Kept per context between copies (GfxFramebufferGLES::CopySource): the
// read framebuffer with its texture, and whether the back buffer takes the
// copy, so a frame's copy makes no framebuffer and asks GL nothing it
// answered before.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/RenderSurfacesGLES.h"
#include "Runtime/Graphics/Format.h"

namespace
{
// The stored channel order of a texture of `format` that a back buffer of
// 8-bit channels can hold as it is (its texels read with no swizzle), 0 for
// any other.
uint32_t StoredLayoutOf(const TranslateGLES& translate, GraphicsFormat format)
{
    if (format == kFormatRGBA8_UNorm)
        return GL_RGBA;
    if (format == kFormatBGRA8_UNorm && (translate.GetFormatDesc(format).flags & TranslateGLES::kFormatStoredBlueFirst) != 0)
        return GL_BGRA_EXT;
    return 0;
}
}

const GfxFramebufferGLES::CopySource* GfxDeviceGLES::BackBufferCopyTarget()
{
    if (!m_Initialized || m_Level < kGfxLevelES3 || m_Contexts == nullptr || !m_Contexts->HasCurrent())
        return nullptr;
    // The host's back buffer carries no format of its own: its framebuffer
    // tells its channel sizes, samples and encoding. Asked once per back
    // buffer: the answer is kept until the default framebuffer is set up
    // again (or this one's size changes), not queried every frame.
    GfxFramebufferGLES::CopySource& cached = GetFramebuffer().GetCopySource();
    const gl::FramebufferHandle backBuffer = GetFramebuffer().GetDefaultFramebuffer();
    if (cached.backBufferKnown && cached.backBuffer == backBuffer && cached.backBufferWidth == m_BackBufferWidth &&
        cached.backBufferHeight == m_BackBufferHeight)
        return &cached;
    const gl::FramebufferHandle previous = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    m_Api.BindFramebuffer(gl::kDrawFramebuffer, backBuffer);
    const ApiGLES::FramebufferInfo info = m_Api.GetFramebufferInfo();
    GLint encoding = GL_LINEAR;
    if (backBuffer.name != 0)
        m_Api.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                                    &encoding);
    // The layout GL reads the back buffer in without converting is the
    // order it stores; an answer other than blue first (or none) keeps the
    // red-first order every back buffer was taken to have.
    m_Api.BindFramebuffer(gl::kReadFramebuffer, backBuffer);
    const bool blueFirst = m_Api.Get(GL_IMPLEMENTATION_COLOR_READ_FORMAT) == GL_BGRA_EXT &&
                           m_Api.Get(GL_IMPLEMENTATION_COLOR_READ_TYPE) == GL_UNSIGNED_BYTE;
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead != gl::FramebufferHandle::Invalid() ? previousRead : backBuffer);
    if (previous != gl::FramebufferHandle::Invalid())
        m_Api.BindFramebuffer(gl::kDrawFramebuffer, previous);
    cached.backBufferKnown = true;
    cached.backBuffer = backBuffer;
    cached.backBufferWidth = m_BackBufferWidth;
    cached.backBufferHeight = m_BackBufferHeight;
    cached.backBufferCopyable = info.redBits == 8 && info.greenBits == 8 && info.blueBits == 8 && info.alphaBits == 8 &&
                                info.samples <= 1 && encoding == GL_LINEAR;
    cached.backBufferLayout = blueFirst ? GL_BGRA_EXT : GL_RGBA;
    return &cached;
}

bool GfxDeviceGLES::CanCopyTextureImage(TextureID source, RenderSurfaceHandle target)
{
    // An invalid handle is the back buffer.
    if (!m_Initialized || m_Level < kGfxLevelES3 || m_Contexts == nullptr || !m_Contexts->HasCurrent())
        return false;
    const TexturesGLES::Texture* texture = m_Textures.Find(source);
    const uint32_t layout = texture != nullptr ? StoredLayoutOf(m_Api.GetTranslate(), texture->format) : 0;
    if (texture == nullptr || texture->name == 0 || texture->target != GL_TEXTURE_2D || layout == 0)
        return false;
    // This device keeps its back buffer as its default set-up's surfaces:
    // no surface stands for it.
    const RenderSurfaceBase* surface =
        target.IsValid() ? GetRealRenderSurface(target.object) : GetFramebuffer().GetDefaultSetup().color[0].object;
    if (surface == nullptr || !surface->colorSurface || surface->samples > 1 || surface->dim != kTexDim2D)
        return false;
    if (!surface->backBuffer)
    {
        const RenderSurfaceGLES& gles = *static_cast<const RenderSurfaceGLES*>(surface);
        return gles.format == texture->format && surface->width == texture->width && surface->height == texture->height;
    }
    if (texture->width != m_BackBufferWidth || texture->height != m_BackBufferHeight)
        return false;
    const GfxFramebufferGLES::CopySource* back = BackBufferCopyTarget();
    return back != nullptr && back->backBufferCopyable && back->backBufferLayout == layout;
}

GraphicsFormat GfxDeviceGLES::GetBackBufferCopyFormat(int width, int height)
{
    if (width <= 0 || height <= 0 || width != m_BackBufferWidth || height != m_BackBufferHeight)
        return kFormatNone;
    const GfxFramebufferGLES::CopySource* back = BackBufferCopyTarget();
    if (back == nullptr || !back->backBufferCopyable)
        return kFormatNone;
    // The texture format CanCopyTextureImage takes for that order: BGRA8
    // counts only where it is stored blue first (behind a swizzle a blit
    // would exchange red and blue).
    for (const GraphicsFormat format : {kFormatRGBA8_UNorm, kFormatBGRA8_UNorm})
        if (StoredLayoutOf(m_Api.GetTranslate(), format) == back->backBufferLayout)
            return format;
    return kFormatNone;
}

bool GfxDeviceGLES::BindCopySource(const TexturesGLES::Texture& texture)
{
    // The read framebuffer stays from copy to copy with the texture it read
    // last: a frame that copies the same texture again only binds it. A
    // name kept across a texture deletion may name another texture by now
    // (GL reuses freed names, while the deleted one still lives on in this
    // attachment), so any deletion since makes the attachment be set again.
    GfxFramebufferGLES::CopySource& kept = GetFramebuffer().GetCopySource();
    if (kept.framebuffer.name == 0 || kept.framebuffer.context != m_Api.GetContext())
    {
        kept.framebuffer = m_Api.CreateFramebuffer();
        kept.texture = 0;
        kept.complete = false;
    }
    m_Api.BindFramebuffer(gl::kReadFramebuffer, kept.framebuffer);
    const uint64_t deletions = m_Api.GetTextureDeletionCount();
    if (kept.texture != texture.name || kept.deletions != deletions)
    {
        m_Api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name, 0);
        kept.texture = texture.name;
        kept.deletions = deletions;
        kept.complete = m_Api.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    return kept.complete;
}

bool GfxDeviceGLES::CopyTextureImage(TextureID source, bool flipRows)
{
    const RenderSurfaceHandle target = GetActiveRenderColorSurface(0);
    if (GetActiveRenderTargetCount() != 1 || !CanCopyTextureImage(source, target))
        return false;
    const TexturesGLES::Texture* texture = m_Textures.Find(source);
    // The camera's target is bound now, whatever was only pending.
    GetFramebuffer().Prepare();
    const gl::FramebufferHandle draw = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    const bool complete = BindCopySource(*texture);
    if (complete)
    {
        // A blit is scissored: the copy covers the whole target.
        const bool scissor = IsScissorEnabled();
        const RectInt scissorRect = GetScissorRect();
        DisableScissor();
        m_Api.BindFramebuffer(gl::kDrawFramebuffer, draw);
        const GLint w = texture->width, h = texture->height;
        m_Api.glBlitFramebuffer(0, 0, w, h, 0, flipRows ? h : 0, w, flipRows ? 0 : h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (scissor)
            SetScissorRect(scissorRect);
    }
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead != gl::FramebufferHandle::Invalid() ? previousRead : draw);
    return complete;
}

/*
 * Moves pixels between CPU-side buffers and GL textures, with reference counts tying the two
 * together. A cache checks a request against the buffer, uploads a copy on its context and wraps
 * the GL name in a texture object. That object retains both buffer and cache, while they hold
 * plain pointers back to it. BGRA pixels return through ReadBack, reached from LockForReading or
 * Flush. GL work first makes the cache's context current; where that fails, the buffer's pixels
 * stay as they were.
 */
#include "Platform/CoreVideo/CoreVideo.h"

#include "Platform/EAGL/EAGLContext.h"

#include <GLES3/gl3.h>

#include <algorithm>

namespace cvstub
{
namespace
{
    struct GLCalls
    {
        void (*GenTextures)(GLsizei, GLuint*);
        void (*DeleteTextures)(GLsizei, const GLuint*);
        void (*BindTexture)(GLenum, GLuint);
        void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
        void (*GetIntegerv)(GLenum, GLint*);
        void (*GenFramebuffers)(GLsizei, GLuint*);
        void (*DeleteFramebuffers)(GLsizei, const GLuint*);
        void (*BindFramebuffer)(GLenum, GLuint);
        void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
        void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
        void (*PixelStorei)(GLenum, GLint);
    };
    // F is deduced from the slot, so the address is cast to exactly that entry's signature.
    template <class F>
    void Resolve(F& slot, const char* name)
    {
        slot = reinterpret_cast<F>(eagl::GetProcAddress(name));
    }
    const GLCalls& GL()
    {
        // Filled once, on the first call, and shared by all contexts afterwards. Callers test one
        // pointer of a group for null before using the group.
        static const GLCalls calls = [] {
            GLCalls c = {};
            Resolve(c.GenTextures, "glGenTextures");
            Resolve(c.DeleteTextures, "glDeleteTextures");
            Resolve(c.BindTexture, "glBindTexture");
            Resolve(c.TexImage2D, "glTexImage2D");
            Resolve(c.GetIntegerv, "glGetIntegerv");
            Resolve(c.GenFramebuffers, "glGenFramebuffers");
            Resolve(c.DeleteFramebuffers, "glDeleteFramebuffers");
            Resolve(c.BindFramebuffer, "glBindFramebuffer");
            Resolve(c.FramebufferTexture2D, "glFramebufferTexture2D");
            Resolve(c.ReadPixels, "glReadPixels");
            Resolve(c.PixelStorei, "glPixelStorei");
            return c;
        }();
        return calls;
    }
} // namespace

PixelBuffer* PixelBuffer::Create(int width, int height, uint32_t format, const Attributes& attributes)
{
    // The cap keeps the largest allocation at 16384 x 16384 x 4 bytes, which is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    if (format != kPixelFormatBGRA && format != kPixelFormatDepthFloat16 && format != kPixelFormat420YpCbCr8BiPlanar)
        return nullptr;
    return new PixelBuffer(width, height, format, attributes);
}

// Storage is packed and zeroed: a 2 x 2 buffer takes 16 bytes as BGRA, 8 as half float and 4 as
// luma.
PixelBuffer::PixelBuffer(int width, int height, uint32_t format, const Attributes& attributes)
    : m_Width(width), m_Height(height), m_Format(format), m_Attributes(attributes),
      m_Data(size_t(width) * size_t(height) * size_t(BytesPerPixel(format)), 0)
{
}

PixelBuffer::~PixelBuffer() = default;

const uint8_t* PixelBuffer::LockForReading()
{
    // For a half-float buffer ReadBack returns at once, so the bytes are those the CPU wrote.
    // Later read-backs write into the same memory the returned pointer refers to.
    if (m_Texture != nullptr)
        m_Texture->ReadBack();
    return m_Data.data();
}

TextureGLES::TextureGLES(TextureCacheGLES* cache, PixelBuffer* buffer, uint32_t name) : m_Cache(cache), m_Buffer(buffer), m_Name(name)
{
    // Both must outlive the texture, because its destructor still uses them.
    m_Cache->Retain();
    m_Buffer->Retain();
    m_Buffer->m_Texture = this;
    m_Cache->m_Textures.push_back(this);
}

TextureGLES::~TextureGLES()
{
    auto& list = m_Cache->m_Textures;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // If a newer texture over the same buffer has taken this pointer over, the older one must
    // leave it alone.
    if (m_Buffer->m_Texture == this)
        m_Buffer->m_Texture = nullptr;
    {
        eagl::ScopedCurrent current(m_Cache->m_Context);
        if (current.IsCurrent() && GL().DeleteTextures != nullptr)
            GL().DeleteTextures(1, &m_Name);
    }
    // These come last: either call may free its object, and the steps above still need the cache's
    // list and context.
    m_Buffer->Release();
    m_Cache->Release();
}

void TextureGLES::ReadBack()
{
    if (m_Buffer->Format() != kPixelFormatBGRA || GL().GenFramebuffers == nullptr)
        return;
    eagl::ScopedCurrent current(m_Cache->m_Context);
    if (!current.IsCurrent())
        return;
    // The caller's read framebuffer is put back afterwards; the draw binding is not touched, as
    // only the read target is used.
    GLint previous = 0;
    GL().GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    GL().GenFramebuffers(1, &framebuffer);
    GL().BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    GL().FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Name, 0);
    const int w = m_Buffer->Width(), h = m_Buffer->Height();
    // Rows must be packed: with an alignment of 8, a 3-pixel row of 12 bytes would take 16 and
    // overrun m_Data.
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    uint8_t* data = m_Buffer->m_Data.data();
    GL().ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
    GL().BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    GL().DeleteFramebuffers(1, &framebuffer);
    // GL rows come bottom first: turn them over and swizzle to BGRA.
    const size_t row = size_t(w) * 4;
    // With h = 3, rows 0 and 2 trade places and the middle row stays.
    for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(data + row * size_t(y), data + row * size_t(y + 1), data + row * size_t(h - 1 - y));
    for (size_t i = 0; i < row * size_t(h); i += 4)
        std::swap(data[i], data[i + 2]);
}

int32_t TextureCacheGLES::Create(eagl::Context* context, TextureCacheGLES** out)
{
    if (out == nullptr)
        return kErrorInvalidArgument;
    *out = nullptr;
    if (context == nullptr)
        return kErrorInvalidArgument;
    *out = new TextureCacheGLES(context);
    return 0;
}

// Each listed texture holds a reference to the cache, so the list is already empty here.
TextureCacheGLES::~TextureCacheGLES() = default;

int32_t TextureCacheGLES::CreateTextureFromImage(PixelBuffer* buffer, uint32_t internalFormat, int width, int height, uint32_t format,
                                                 uint32_t type, int plane, TextureGLES** out)
{
    if (out == nullptr)
        return kErrorInvalidArgument;
    *out = nullptr;
    // Size is checked before format, so a wrong size gives kErrorInvalidArgument even when the
    // format is wrong too.
    if (buffer == nullptr || plane != 0 || width != buffer->Width() || height != buffer->Height() || GL().GenTextures == nullptr)
        return kErrorInvalidArgument;
    const bool bgra = buffer->Format() == kPixelFormatBGRA && internalFormat == GL_RGBA && format == 0x80E1 && type == GL_UNSIGNED_BYTE;
    const bool half = buffer->Format() == kPixelFormatDepthFloat16 && format == GL_RED && (type == GL_HALF_FLOAT || type == 0x8D61) &&
                      (internalFormat == GL_R16F || internalFormat == GL_RED);
    if (!bgra && !half)
        return kErrorUnsupportedFormat;
    eagl::ScopedCurrent current(m_Context);
    if (!current.IsCurrent())
        return kErrorInvalidArgument;

    GLint previous = 0;
    GL().GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = 0;
    GL().GenTextures(1, &name);
    GL().BindTexture(GL_TEXTURE_2D, name);
    // A half-float row 3 pixels wide is 6 bytes; an alignment of 4 would make GL step 8 and shear
    // the picture.
    GL().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (bgra)
    {
        // Bottom row first and RGBA order, as GL stores it.
        std::vector<uint8_t> rgba(buffer->m_Data.size());
        const size_t row = size_t(width) * 4;
        for (int y = 0; y < height; ++y)
        {
            // With height 2, GL row 0 is read from buffer row 1 and GL row 1 from buffer row 0.
            const uint8_t* src = buffer->m_Data.data() + row * size_t(height - 1 - y);
            uint8_t* dst = rgba.data() + row * size_t(y);
            for (size_t x = 0; x < row; x += 4)
            {
                dst[x] = src[x + 2];
                dst[x + 1] = src[x + 1];
                dst[x + 2] = src[x];
                dst[x + 3] = src[x + 3];
            }
        }
        GL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    else
        GL().TexImage2D(GL_TEXTURE_2D, 0, GL_R16F, width, height, 0, GL_RED, GL_HALF_FLOAT, buffer->m_Data.data());
    GL().BindTexture(GL_TEXTURE_2D, GLuint(previous));
    *out = new TextureGLES(this, buffer, name);
    return 0;
}

void TextureCacheGLES::Flush()
{
    const std::vector<TextureGLES*> textures = m_Textures;
    for (TextureGLES* texture : textures)
        texture->ReadBack();
}
} // namespace cvstub

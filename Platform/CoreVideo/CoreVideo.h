#pragma once
// Pixel buffers and an OpenGL ES texture cache in place of the platform's
// video-buffer framework.
//
// Objects are reference counted (Retain/Release; created with a count of
// one, freed when it drops to zero), so they can travel through the host
// layer's untyped fields as the platform's objects do.
//
// A pixel buffer holds width x height pixels of one format: 'BGRA' (four
// bytes, B G R A), 'hdep' (one 16-bit float) or '420v' (its luma plane). The texture cache makes a
// texture over a pixel buffer on its context. The platform shares the
// buffer's memory with the GPU; here the cache copies instead, in the two
// directions that sharing makes visible: the buffer's pixels are in the
// texture when it is created, and what the GPU rendered into the texture is
// in the buffer after the cache is flushed (Flush) or the buffer is read
// with LockForReading. BGRA pixels are swizzled to RGBA on the way in and
// back, as the driver here has no BGRA upload.
//
// Failures come back as status codes (0 success, kErrorInvalidArgument for
// null or empty arguments, kErrorUnsupportedFormat for other formats) and
// null objects, never as exceptions.
//
// Threads: a cache and its textures are used where the cache's context is
// current; reference counts are atomic.
#include <atomic>
#include <cstdint>
#include <vector>

namespace eagl { class Context; }

namespace cvstub
{
constexpr uint32_t kPixelFormatBGRA = 0x42475241;       // 'BGRA'
constexpr uint32_t kPixelFormatDepthFloat16 = 0x68646570; // 'hdep'
// Bi-planar 4:2:0 camera frames; only the luma plane (one byte a pixel) is
// kept here, and the texture cache makes no texture of them.
constexpr uint32_t kPixelFormat420YpCbCr8BiPlanar = 0x34323076; // '420v'
constexpr int32_t kErrorInvalidArgument = -6661;
constexpr int32_t kErrorUnsupportedFormat = -6680;

class Object
{
public:
    virtual ~Object() = default;
    void Retain() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    // Frees the object when the count drops to zero.
    void Release()
    {
        if (m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RetainCount() const { return m_Count.load(std::memory_order_relaxed); }

protected:
    Object() = default;

private:
    std::atomic<int32_t> m_Count{1};
};

class TextureGLES;

class PixelBuffer : public Object
{
public:
    struct Attributes
    {
        bool openGLESCompatible = false;
        bool metalCompatible = false;
        bool ioSurfaceBacked = false;
    };
    // Null for an empty size or an unknown format.
    static PixelBuffer* Create(int width, int height, uint32_t format, const Attributes& attributes);

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    uint32_t Format() const { return m_Format; }
    int BytesPerPixel() const { return BytesPerPixel(m_Format); }
    static int BytesPerPixel(uint32_t format) { return format == kPixelFormatBGRA ? 4 : format == kPixelFormatDepthFloat16 ? 2 : 1; }
    const Attributes& GetAttributes() const { return m_Attributes; }
    // The pixels, top row first.
    uint8_t* BaseAddress() { return m_Data.data(); }
    // The pixels after bringing in what the GPU rendered into a texture
    // over this buffer (on the calling thread's current context).
    const uint8_t* LockForReading();

private:
    friend class TextureGLES;
    friend class TextureCacheGLES;
    PixelBuffer(int width, int height, uint32_t format, const Attributes& attributes);
    ~PixelBuffer() override;

    int m_Width;
    int m_Height;
    uint32_t m_Format;
    Attributes m_Attributes;
    std::vector<uint8_t> m_Data;
    // The texture over this buffer, if any (it retains the buffer; this is
    // a plain back pointer it clears when it goes).
    TextureGLES* m_Texture = nullptr;
};

class TextureCacheGLES;

class TextureGLES : public Object
{
public:
    uint32_t Name() const { return m_Name; }
    uint32_t Target() const { return 0x0DE1; /* TEXTURE_2D */ }
    // Rows are stored top first in the buffer and bottom first in GL: the
    // texture is flipped for a sampler.
    bool IsFlipped() const { return true; }
    PixelBuffer* Buffer() const { return m_Buffer; }
    // Copies the texture's pixels into the buffer.
    void ReadBack();

private:
    friend class TextureCacheGLES;
    TextureGLES(TextureCacheGLES* cache, PixelBuffer* buffer, uint32_t name);
    ~TextureGLES() override;

    TextureCacheGLES* m_Cache;
    PixelBuffer* m_Buffer;
    uint32_t m_Name;
};

class TextureCacheGLES : public Object
{
public:
    // A cache over the context (which must stay alive while the cache
    // lives); kErrorInvalidArgument without one.
    static int32_t Create(eagl::Context* context, TextureCacheGLES** out);

    // A texture of the buffer's size over it. internalFormat/format/type
    // as glTexImage2D takes them; only BGRA buffers (RGBA/BGRA_EXT,
    // unsigned byte) and half-float buffers (R16F or RED, RED, half float)
    // are accepted.
    int32_t CreateTextureFromImage(PixelBuffer* buffer, uint32_t internalFormat, int width, int height, uint32_t format,
                                   uint32_t type, int plane, TextureGLES** out);
    // Brings every live texture's GPU contents into its buffer.
    void Flush();
    eagl::Context* GetContext() const { return m_Context; }
    size_t LiveTextureCount() const { return m_Textures.size(); }

private:
    friend class TextureGLES;
    explicit TextureCacheGLES(eagl::Context* context) : m_Context(context) {}
    ~TextureCacheGLES() override;

    eagl::Context* m_Context;
    std::vector<TextureGLES*> m_Textures;
};

inline void Release(Object* object)
{
    if (object != nullptr)
        object->Release();
}
} // namespace cvstub

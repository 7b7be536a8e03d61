/*
 * Creates, fills and fences 2D textures on the calling thread through contexts that share objects
 * with the device's, then hands them to the device's texture records. Create borrows a context and
 * lets FillTexture upload into it; the record then waits in m_Pending until Integrate claims it or
 * the destructor deletes it. One mutex guards the pool, the borrow count and the pending set,
 * while the uploads themselves run outside it. The two TexturesGLES functions at the end put a
 * finished texture under an id, or move it from one id to another.
 */
#include "Runtime/GfxDevice/opengles/ThreadedTexturesGLES.h"

#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/ThreadedTextureCreation.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace
{
    // Atomic because a test may set it on one thread while BorrowContext reads it on another.
    std::atomic<bool> s_RefuseContexts{ false };

    // Halves once per level, rounding down, and stops at 1: a size of 5 gives 5, 2, 1, 1. The
    // floor matters for non-square textures, whose short side reaches 1 first.
    int32_t MipExtent(int32_t size, int32_t mip) { return std::max(size >> mip, 1); }
}

// Callers hold this as a plain TextureCreateData; Integrate casts it back to reach the GL objects.
struct ThreadedTexturesGLES::Record : TextureCreateData
{
    uint32_t name = 0;
    // Format of the GL texture itself. It differs from the record's format when the upload format
    // does, and FillTexture then converts every level.
    GraphicsFormat stored = kFormatNone;
    // Set for every record in m_Pending, since FillTexture reports success only with a fence.
    GLsync fence = nullptr;
};

// Stops new contexts only; free ones in a pool are still lent. An instance that met a refusal
// keeps refusing after this is cleared.
void ThreadedTexturesGLES::SetRefuseContextsForTests(bool refuse)
{
    s_RefuseContexts = refuse;
}

ThreadedTexturesGLES::ThreadedTexturesGLES(ApiGLES& api, const TexturesGLES& textures, eagl::Context* shareWith)
    : m_Api(api), m_Textures(textures), m_ShareWith(shareWith)
{
    // Not in the gateway's table; core from OpenGL ES 3.0 on, which the
    // device checks before making this.
    m_WaitSync = reinterpret_cast<void (*)(void*, uint32_t, uint64_t)>(gles::GetProcAddress("glWaitSync"));
    // Without any one of these no texture could be made or handed over, so BorrowContext answers
    // null from the start.
    if (m_ShareWith == nullptr || m_WaitSync == nullptr || m_Api.glFenceSync == nullptr || m_Api.glTexStorage2D == nullptr)
        m_Refused = true;
}

ThreadedTexturesGLES::~ThreadedTexturesGLES()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The wait lets go of the mutex, so ReturnContext can take it and bring the count down. Create
    // enters its record before returning the context, so at zero m_Pending is complete.
    m_Idle.wait(lock, [this] { return m_Borrowed == 0; });
    // Created but never integrated (the upload was dropped): the textures
    // are shared objects, deleted here through the device's context.
    for (Record* record : m_Pending)
    {
        if (record->fence != nullptr)
            m_Api.glDeleteSync(record->fence);
        if (record->name != 0)
            m_Api.glDeleteTextures(1, &record->name);
        delete record;
    }
    m_Pending.clear();
    // These raw pointers refer to contexts owned by m_Contexts, so they go first.
    m_Free.clear();
    m_Contexts.clear();
}

size_t ThreadedTexturesGLES::GetContextCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Contexts.size();
}

size_t ThreadedTexturesGLES::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pending.size();
}

// Each context lent must come back through ReturnContext, or the destructor waits forever.
eagl::Context* ThreadedTexturesGLES::BorrowContext()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Refused)
        return nullptr;
    if (!m_Free.empty())
    {
        eagl::Context* context = m_Free.back();
        m_Free.pop_back();
        ++m_Borrowed;
        return context;
    }
    // Made under the lock: EGL creation is quick next to a texture upload,
    // and the lock keeps the destructor from running meanwhile.
    std::string error;
    std::unique_ptr<eagl::Context> context =
        s_RefuseContexts ? nullptr : eagl::Context::Create(m_ShareWith->GetAPI(), m_ShareWith, &error);
    if (context == nullptr)
    {
        if (!s_RefuseContexts)
            WarningStringMsg("OpenGL ES device: no shared context for creating textures off the device thread (%s); textures upload on the device thread",
                             error.c_str());
        // Final for this instance: later calls stop at the check above, so the warning is logged
        // once.
        m_Refused = true;
        return nullptr;
    }
    m_Contexts.push_back(std::move(context));
    ++m_Borrowed;
    // The raw pointer stays good while the vector grows, because only the owning pointers move.
    return m_Contexts.back().get();
}

// The context must no longer be current on the caller's thread, since the next borrower may be
// another one.
void ThreadedTexturesGLES::ReturnContext(eagl::Context* context)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Free.push_back(context);
    --m_Borrowed;
    m_Idle.notify_all();
}

bool ThreadedTexturesGLES::CanCreate(int width, int height, GraphicsFormat format)
{
    const GraphicsCaps* caps = m_Api.GetCaps();
    if (caps == nullptr || width <= 0 || height <= 0 || width > caps->maxTextureSize || height > caps->maxTextureSize)
        return false;
    // FillTexture allocates with glTexStorage2D, so a format without immutable storage cannot take
    // this path.
    const GraphicsFormat stored = m_Textures.UploadFormatFor(format);
    if (stored == kFormatNone || (m_Api.GetTranslate().GetFormatDesc(stored).flags & TranslateGLES::kFormatImmutableStorage) == 0)
        return false;
    // Make sure a context can be had at all before promising anything.
    eagl::Context* context = BorrowContext();
    if (context == nullptr)
        return false;
    // Only a probe; the context stays in the pool for the next Create.
    ReturnContext(context);
    return true;
}

// Needs the borrowed context current. On failure the GL texture is deleted and the name is 0
// again.
bool ThreadedTexturesGLES::FillTexture(Record& record, const uint8_t* data, size_t dataSize)
{
    const ApiGLES& gl = m_Api;
    const TranslateGLES::FormatDesc& desc = gl.GetTranslate().GetFormatDesc(record.stored);
    // Clears errors left on this context, so that the check after the uploads speaks for this
    // texture alone.
    while (gl.glGetError() != GL_NO_ERROR)
    {
    }
    gl.glGenTextures(1, &record.name);
    gl.glBindTexture(GL_TEXTURE_2D, record.name);
    gl.glTexStorage2D(GL_TEXTURE_2D, record.mipCount, desc.internalFormat, record.width, record.height);
    // Rows are packed without padding. With GL's default alignment of 4, a row of three RGB8
    // texels (9 bytes) would be read as 12.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool convert = record.stored != record.format;
    const bool compressed = IsCompressedFormat(record.stored);
    std::vector<uint8_t> converted;
    const uint8_t* pixels = data;
    for (int mip = 0; mip < record.mipCount; ++mip)
    {
        const int32_t w = MipExtent(record.width, mip), h = MipExtent(record.height, mip);
        const size_t sourceSize = size_t(ComputeMipmapSize(w, h, record.format));
        if (size_t(pixels - data) + sourceSize > dataSize)
            break;  // checked before; never read past the data
        const uint8_t* level = pixels;
        size_t levelSize = sourceSize;
        if (convert)
        {
            levelSize = size_t(ComputeMipmapSize(w, h, record.stored));
            converted.resize(levelSize);
            ConvertMipmap(record.format, pixels, record.stored, converted.data(), w, h, 1);
            level = converted.data();
        }
        if (compressed)
            gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, w, h, desc.internalFormat, GLsizei(levelSize), level);
        else
            gl.glTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, w, h, desc.externalFormat, desc.type, level);
        // Steps by the source size even after a conversion, because the caller's data is in the
        // source format. For 8x8 RGBA8 the levels start at bytes 0, 256, 320 and 336.
        pixels += sourceSize;
    }
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    const GLenum error = gl.glGetError();
    if (error != GL_NO_ERROR)
    {
        ErrorStringMsg("OpenGL ES device: creating a %dx%d texture off the device thread failed (GL error 0x%04X)", record.width, record.height,
                       unsigned(error));
        gl.glDeleteTextures(1, &record.name);
        record.name = 0;
        return false;
    }
    // The device's context waits on this before it uses the texture; the
    // flush makes sure the fence (and the uploads before it) reach the GPU.
    record.fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.glFlush();
    // Without a fence the device could not tell when the uploads are done, so the filled texture
    // is given up.
    if (record.fence == nullptr)
    {
        gl.glDeleteTextures(1, &record.name);
        record.name = 0;
        return false;
    }
    return true;
}

TextureCreateData* ThreadedTexturesGLES::Create(TextureID texture, const uint8_t* data, size_t dataSize, int width, int height, GraphicsFormat format,
                                                int mipCount)
{
    const GraphicsCaps* caps = m_Api.GetCaps();
    if (!texture.IsValid() || data == nullptr || width <= 0 || height <= 0 || format <= kFormatNone || format >= kGraphicsFormatCount ||
        caps == nullptr || width > caps->maxTextureSize || height > caps->maxTextureSize)
        return nullptr;
    // Levels down to 1x1: 300x200 gives 1 + 8 = 9, and 1024x256 gives 11. glTexStorage2D refuses
    // more.
    const int32_t fullChain = 1 + int32_t(std::log2(double(std::max(width, height))));
    if (mipCount < 1 || mipCount > fullChain || ComputeTextureSize(width, height, format, mipCount) > dataSize)
        return nullptr;
    const GraphicsFormat stored = m_Textures.UploadFormatFor(format);
    if (stored == kFormatNone || (m_Api.GetTranslate().GetFormatDesc(stored).flags & TranslateGLES::kFormatImmutableStorage) == 0)
        return nullptr;
    eagl::Context* context = BorrowContext();
    if (context == nullptr)
        return nullptr;
    Record* record = new Record();
    record->Describe(texture, kTexDim2D, width, height, mipCount, format, data, dataSize, 0);
    record->stored = stored;
    bool filled = false;
    {
        // The block ends before ReturnContext, so the context is released before another thread
        // can borrow it.
        eagl::ScopedCurrent current(context);
        filled = current.IsCurrent() && FillTexture(*record, data, dataSize);
    }
    if (filled)
    {
        // Entered before the context goes back, so that a device going
        // away (which waits for every borrowed context) still finds it.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending.insert(record);
    }
    ReturnContext(context);
    if (!filled)
    {
        // No GL object is left by now: FillTexture deleted its texture, or never ran.
        delete record;
        return nullptr;
    }
    return record;
}

void ThreadedTexturesGLES::Integrate(TextureCreateData* createData, TexturesGLES& textures)
{
    Record* record = static_cast<Record*>(createData);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The set decides by address, without reading the record, so a record integrated twice is
        // turned away.
        if (record == nullptr || m_Pending.erase(record) == 0)
        {
            ErrorString("IntegrateThreadedTexture: not a texture this device is creating");
            return;
        }
    }
    // Nothing of the device may touch the texture before the creating
    // context's work is done.
    m_WaitSync(record->fence, 0, GL_TIMEOUT_IGNORED);
    // GL keeps a deleted fence alive until the waits on it are over, so it can go right after the
    // wait is queued.
    m_Api.glDeleteSync(record->fence);
    ++m_FencesWaited;
    TexturesGLES::Texture texture;
    texture.name = record->name;
    texture.target = GL_TEXTURE_2D;
    texture.dimension = kTexDim2D;
    texture.format = record->stored;
    texture.width = record->width;
    texture.height = record->height;
    texture.depth = 1;
    texture.mipCount = record->mipCount;
    // The GL name now belongs to `textures`. The source format goes along because the swizzle
    // depends on it, not only on the stored format.
    textures.Adopt(record->texture, texture, record->format);
    delete record;
}

// ---- the texture records' side --------------------------------------------------------------------

void TexturesGLES::Adopt(TextureID id, const Texture& texture, GraphicsFormat source)
{
    // What the id had goes first; assigning over its entry would lose the old GL name.
    Delete(id);
    Texture& adopted = m_Textures[id.m_ID] = texture;
    TextureIdMap::UpdateTexture(id, static_cast<intptr_t>(texture.name));
    ApplySwizzle(adopted, source);
}

bool TexturesGLES::Move(TextureID destination, TextureID source)
{
    auto found = m_Textures.find(source.m_ID);
    // On these failures nothing has changed. Moving onto itself is refused, since the steps below
    // would take the entry out first.
    if (found == m_Textures.end() || !destination.IsValid() || destination == source)
        return false;
    // Copied before the erase, which invalidates `found`. The GL texture is untouched; only its id
    // changes.
    const Texture moved = found->second;
    m_Textures.erase(found);
    TextureIdMap::RemoveTexture(source);
    Delete(destination);
    m_Textures[destination.m_ID] = moved;
    TextureIdMap::UpdateTexture(destination, static_cast<intptr_t>(moved.name));
    return true;
}

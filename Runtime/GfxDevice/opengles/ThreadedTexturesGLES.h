#pragma once
// 2D textures created and filled off the device thread. The creating thread
// (a job worker or the reading thread) borrows an OpenGL ES context that
// shares objects with the device's context, makes the immutable texture,
// fills every level, and ends with a fence (glFenceSync + glFlush). The
// device thread later integrates the record: its context waits on the fence
// (glWaitSync) before anything can use the texture, and the texture joins the
// device's records under the record's id.
//
// Contexts: a pool of shared contexts, each borrowed by one thread for one
// creation and handed back (a context can be current on one thread only).
// Concurrent creations each get their own context, so they never wait on
// one another; the pool grows to the largest number of creating threads and
// its contexts are reused. A borrowing thread that already has a context
// current (the device thread itself, when there are no job workers) gets it
// back afterwards. When EGL refuses a shared context once, threaded creation
// is refused from then on and the engine uploads the usual way.
//
// Ownership: the device owns one instance, made on its thread at start-up
// with its context current; the destructor (device thread, same context)
// waits for creations in progress, deletes the textures of records never
// integrated and destroys the pool. Records go back to Integrate, which
// frees them.
//
// Threads: CanCreate and Create on any thread; Integrate and the destructor
// on the device thread. The gateway and the texture records are only read
// off the device thread, for what their initialisation fixed (entry points,
// the format tables and the capability records).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Format.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace eagl { class Context; }
class ApiGLES;
class TexturesGLES;
struct TextureCreateData;

class ThreadedTexturesGLES
{
public:
    // shareWith: the device's context (current on the calling thread); null
    // disables threaded creation.
    ThreadedTexturesGLES(ApiGLES& api, const TexturesGLES& textures, eagl::Context* shareWith);
    ~ThreadedTexturesGLES();
    ThreadedTexturesGLES(const ThreadedTexturesGLES&) = delete;
    ThreadedTexturesGLES& operator=(const ThreadedTexturesGLES&) = delete;

    // Whether a texture of this size and format can be created off the
    // device thread: a shared context can be had (the first question tries
    // to make one), the size is within the limit and the format has
    // immutable storage on this context (directly or after conversion).
    bool CanCreate(int width, int height, GraphicsFormat format);
    // Creates and fills the texture on the calling thread; null (nothing
    // left behind) when no context can be had or GL refuses.
    TextureCreateData* Create(TextureID texture, const uint8_t* data, size_t dataSize, int width, int height, GraphicsFormat format, int mipCount);
    // Device thread: waits on the record's fence, enters the texture into
    // `textures` under the record's id (replacing what the id had) and frees
    // the record.
    void Integrate(TextureCreateData* record, TexturesGLES& textures);

    // For tests: shared contexts made so far, records not yet integrated,
    // fences the device context waited on.
    size_t GetContextCount() const;
    size_t GetPendingCount() const;
    uint64_t GetFencesWaited() const { return m_FencesWaited; }
    // For tests: EGL refuses every shared context while set.
    static void SetRefuseContextsForTests(bool refuse);

private:
    struct Record;
    eagl::Context* BorrowContext();
    void ReturnContext(eagl::Context* context);
    bool FillTexture(Record& record, const uint8_t* data, size_t dataSize);

    ApiGLES& m_Api;
    const TexturesGLES& m_Textures;
    eagl::Context* m_ShareWith;
    void (*m_WaitSync)(void*, uint32_t, uint64_t) = nullptr;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Idle;
    std::vector<std::unique_ptr<eagl::Context>> m_Contexts;  // every context made
    std::vector<eagl::Context*> m_Free;
    size_t m_Borrowed = 0;
    bool m_Refused = false;
    std::unordered_set<Record*> m_Pending;
    uint64_t m_FencesWaited = 0;  // device thread only
};

#pragma once
// Asynchronous GPU readback: a region of a texture mip, or a byte range of a
// compute buffer, copied from GPU memory into CPU memory in the background.
//
// AsyncGPUReadbackBuffer is one readback: it validates the request (every
// bound checked in 64 bits, so `x + width` or `offset + size` past 4 G never
// wraps back inside), owns or borrows the destination (64 bytes inline for
// small requests) and drives the device's readback object, whose status it
// reports (1 in progress, 0 done, 0x7FFFFFFF failed or disposed).
//
// AsyncGPUReadbackManager keeps requests made through it: it recycles their
// buffers, polls them once per frame (Update, from the player loop) and runs
// the callback attached to each once it is done. A request's data stays
// valid from the update that found it done until the next update; a handle
// kept longer refers to a recycled buffer (its version no longer matches).
//
// Callbacks are native (function and user data): the script layer's
// delegate invocation wraps them.
//
// Threads: main thread; a device may complete readbacks on its own threads
// and only changes the status word. Nothing throws: validation failures are
// logged and give status 0x7FFFFFFF or an invalid handle.
#include "Runtime/GfxDevice/AsyncReadbackTypes.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstdint>
#include <deque>
#include <vector>

class GfxBuffer;
class Texture;
class AsyncGPUReadbackManagedBuffer;

// Whether readback can convert to and from `format` (its linear twin).
bool IsSupportedBlitFormat(GraphicsFormat format);

class AsyncGPUReadbackBuffer
{
public:
    static constexpr uint64_t kInlineCapacity = 64;

    AsyncGPUReadbackBuffer();
    ~AsyncGPUReadbackBuffer();
    AsyncGPUReadbackBuffer(const AsyncGPUReadbackBuffer&) = delete;
    AsyncGPUReadbackBuffer& operator=(const AsyncGPUReadbackBuffer&) = delete;

    // Prepares for one request of up to `capacity` bytes, into `destination`
    // when given (borrowed), else into memory of its own (the temporary job
    // label when `tempLabel`).
    void Init(uint64_t capacity, bool tempLabel, void* destination);
    int32_t Request(GfxBuffer* buffer, uint32_t size, uint32_t offset);
    // The whole mip in the texture's own format.
    int32_t Request(Texture* texture, uint32_t mip);
    // The whole mip in `format`.
    int32_t Request(Texture* texture, uint32_t mip, GraphicsFormat format);
    int32_t Request(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height, uint32_t z, uint32_t depth,
                    GraphicsFormat format);
    // Polls the device (waiting for the GPU when asked); the new status.
    int32_t Update(bool wait);
    int32_t GetStatus() const;
    void Dispose();

    // The byte count (0 after logging the failure).
    static uint32_t ValidateComputeBuffer(GfxBuffer* buffer, uint32_t size, uint32_t offset);
    static uint64_t ValidateTexture(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height, uint32_t z, uint32_t depth,
                                    GraphicsFormat format);

    void* GetData() const { return m_Destination; }
    // One slice for textures, the byte count for buffers.
    uint64_t GetDataSize() const { return m_DataSize; }
    uint64_t GetCapacity() const { return m_Capacity; }
    bool UsesInlineStorage() const { return m_Destination == m_Inline; }
    bool OwnsDestination() const { return m_Owns; }
    const GfxAsyncReadbackRequestDesc& GetRequest() const { return m_Request; }
    // Buffers currently initialised (for tests).
    static int GetLiveCountForTests();

private:
    // Hands the validated request to the device.
    int32_t IssueRequest(uint64_t dataSize);
    void Link();
    void Unlink();

    AsyncGPUReadbackBuffer* m_Prev = nullptr;
    AsyncGPUReadbackBuffer* m_Next = nullptr;
    bool m_Linked = false;
    GfxAsyncReadbackData* m_DeviceData = nullptr;
    // The device had no readback object: one of our own that reports failure.
    bool m_OwnDeviceData = false;
    GfxAsyncReadbackRequestDesc m_Request;
    void* m_Destination = nullptr;
    MemLabelId m_Label = kMemDefault;
    uint64_t m_DataSize = 0;
    uint64_t m_Capacity = 0;
    bool m_Owns = true;
    alignas(16) uint8_t m_Inline[kInlineCapacity];
};

// The handle of a request made through the manager: the buffer and the
// version it had then. Null buffer: an invalid request.
struct AsyncGPUReadbackRequest
{
    AsyncGPUReadbackManagedBuffer* buffer = nullptr;
    int32_t version = 0;

    bool IsValid() const { return buffer != nullptr; }
    // Whether the buffer still holds this request (not yet recycled).
    bool IsCurrent() const;
    // Whether the request finished (done or failed); a recycled one has.
    bool IsDone() const;
    bool HasError() const;
    // The read bytes while the request is current and done, else null.
    const void* GetData() const;
};

typedef void (*AsyncGPUReadbackCallback)(const AsyncGPUReadbackRequest& request, void* userData);

class AsyncGPUReadbackManagedBuffer
{
public:
    // Attaches the callback (dropping a previous one): kept while the
    // request is in progress and run once by the update that finds it done;
    // run at once when it is already done. Null: no callback.
    void SetCallback(AsyncGPUReadbackCallback callback, void* userData);
    // Runs the callback, if any, once.
    void InvokeCallback();

    AsyncGPUReadbackBuffer& GetReadback() { return m_Readback; }
    const AsyncGPUReadbackBuffer& GetReadback() const { return m_Readback; }
    int32_t GetVersion() const { return m_Version; }

private:
    friend class AsyncGPUReadbackManager;
    AsyncGPUReadbackBuffer m_Readback;
    AsyncGPUReadbackCallback m_Callback = nullptr;
    void* m_UserData = nullptr;
    int32_t m_Version = 0;
};

class AsyncGPUReadbackManager
{
public:
    static void InitializeClass();
    static void CleanupClass();
    // Null before InitializeClass.
    static AsyncGPUReadbackManager* GetInstanceIfExists();

    // `destination` (optional) is caller memory of at least the request's size.
    AsyncGPUReadbackRequest Request(GfxBuffer* buffer, uint32_t size, uint32_t offset, void* destination = nullptr);
    AsyncGPUReadbackRequest Request(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height, uint32_t z, uint32_t depth,
                                    GraphicsFormat format, void* destination = nullptr);
    // Once per frame: the previous frame's done requests are recycled, the
    // pending ones polled, and the callbacks of the newly done ones run.
    void Update();
    // Waits for every pending request and runs the callbacks of those that
    // then finished (they stay pending until the next Update).
    void WaitAllRequests();
    // Recycles every pending and done request without running callbacks.
    void InvalidateAllRequests();

    size_t GetPendingCountForTests() const { return m_Pending.size(); }
    size_t GetPoolCountForTests() const { return m_Pool.size(); }

    ~AsyncGPUReadbackManager();

private:
    AsyncGPUReadbackManager() = default;
    AsyncGPUReadbackManagedBuffer* TakeBuffer();
    void AddToPool(AsyncGPUReadbackManagedBuffer* buffer);

    std::vector<AsyncGPUReadbackManagedBuffer*> m_Pending;
    std::vector<AsyncGPUReadbackManagedBuffer*> m_Done;
    std::deque<AsyncGPUReadbackManagedBuffer*> m_Pool;
};

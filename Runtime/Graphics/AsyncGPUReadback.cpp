/*
 * Copies GPU buffer ranges and texture regions into CPU memory without stalling the caller. A
 * readback goes through Init, Request, Update and Dispose; Request checks its arguments, fills a
 * descriptor and hands it to the graphics device, whose status word then drives everything else.
 * The manager wraps readbacks in reusable buffers that move from the pool to the pending list,
 * then to the done list and back to the pool. Handles pair a buffer with a version number, and
 * recycling raises that number so that old handles stop matching.
 */
#include "Runtime/Graphics/AsyncGPUReadback.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    // Head of an intrusive list, newest first, threaded through m_Prev and m_Next. It links
    // initialised readbacks but does not own them.
    AsyncGPUReadbackBuffer* s_AllBuffers = nullptr;
    int s_LiveBuffers = 0;
    AsyncGPUReadbackManager* s_Manager = nullptr;

    // Halves per mip and never drops below 1: a size of 100 gives 12 at mip 3 and 1 at mip 7. The
    // cut-off at 31 matters because callers may pass a mip that has not been validated yet, and
    // shifting by 32 or more is undefined.
    uint32_t MipExtent(int32_t size, uint32_t mip)
    {
        if (size <= 0)
            return 1;
        return mip >= 31 ? 1u : std::max<uint32_t>(uint32_t(size) >> mip, 1u);
    }

    // The layer count as a readback addresses it: volumes halve per mip.
    uint32_t SourceDepthAtMip(const Texture& texture, uint32_t mip)
    {
        // With 16 layers, mip 2 of a volume has 4 slices while an array still has 16. A negative
        // count becomes 0, which no request can fit into.
        const int32_t layers = texture.GetTextureLayerCount();
        return texture.GetDimension() == kTexDim3D ? MipExtent(layers, mip) : uint32_t(std::max(layers, 0));
    }
}

bool IsSupportedBlitFormat(GraphicsFormat format)
{
    static const int kSupported[] = {5, 6, 7, 8, 21, 45, 46, 48, 49, 50, 51, 52, 54, 58, 59, 66, 67, 69, 73, 74, 84, 88, 89, 141};
    if (!IsValidFormat(format))
        return false;
    // The table is searched with the linear twin, so an sRGB format passes when its linear form is
    // listed. A format without a twin is looked up as itself.
    GraphicsFormat linear = GetLinearFormat(format);
    if (linear == kFormatNone)
        linear = format;
    return std::find(std::begin(kSupported), std::end(kSupported), int(linear)) != std::end(kSupported);
}

// ---- one readback ---------------------------------------------------------------------------------

AsyncGPUReadbackBuffer::AsyncGPUReadbackBuffer()
{
    // The field initialisers have already run, so this finds nothing to release and only sets the
    // disposed state. The inline storage stays uninitialised.
    Dispose();
}

AsyncGPUReadbackBuffer::~AsyncGPUReadbackBuffer()
{
    Dispose();
}

int AsyncGPUReadbackBuffer::GetLiveCountForTests()
{
    return s_LiveBuffers;
}

void AsyncGPUReadbackBuffer::Link()
{
    // Leaving the list first keeps a second Link from counting the object twice or tying the list
    // into a loop.
    Unlink();
    m_Next = s_AllBuffers;
    if (m_Next != nullptr)
        m_Next->m_Prev = this;
    s_AllBuffers = this;
    m_Linked = true;
    ++s_LiveBuffers;
}

void AsyncGPUReadbackBuffer::Unlink()
{
    // Needed for correctness, not speed: an unlinked object has a null m_Prev, so without this
    // test it would be taken for the head and overwrite s_AllBuffers with null.
    if (!m_Linked)
        return;
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else
        s_AllBuffers = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
    m_Linked = false;
    --s_LiveBuffers;
}

void AsyncGPUReadbackBuffer::Init(uint64_t capacity, bool tempLabel, void* destination)
{
    // Makes the object reusable: an earlier request is waited out and its memory released before
    // the fields are overwritten.
    Dispose();
    m_Capacity = capacity;
    m_Request = GfxAsyncReadbackRequestDesc();
    if (destination != nullptr)
    {
        m_Destination = destination;
        m_Label = kMemNativeArray;
        m_Owns = false;
    }
    else
    {
        m_Owns = true;
        m_Label = tempLabel ? kMemTempJobAlloc : kMemDefault;
        // The descriptor will carry this address to the device, so the object must stay where it
        // is while a request runs. Copying is deleted, and the manager holds its buffers by
        // pointer. 64 bytes still fit inline; 65 are allocated.
        if (capacity <= kInlineCapacity)
            m_Destination = m_Inline;
        else
            m_Destination = ZELTO_MALLOC_ALIGNED_NULL(m_Label, size_t(capacity), 16);
        // After a failed allocation a capacity of 0 makes later requests fail their space check,
        // since a validated size is at least 1.
        if (m_Destination == nullptr)
            m_Capacity = 0;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    m_DeviceData = device != nullptr ? device->CreateAsyncReadbackData() : nullptr;
    // Without a device, or with one that offers no readback object, a private object stands in so
    // that the status can still be read. The flag records who must delete it.
    m_OwnDeviceData = m_DeviceData == nullptr;
    if (m_OwnDeviceData)
        m_DeviceData = ZELTO_NEW(GfxAsyncReadbackData, kMemGfxDevice)();
    Link();
}

void AsyncGPUReadbackBuffer::Dispose()
{
    // The device object goes before the destination memory, because a running copy still targets
    // that memory.
    if (m_DeviceData != nullptr)
    {
        GfxDevice* device = GetUncheckedGfxDevice();
        if (m_OwnDeviceData)
            ZELTO_DELETE(m_DeviceData, kMemGfxDevice);
        else if (device != nullptr)
        {
            // The GPU may still write into the destination: wait it out first.
            if (m_DeviceData->status.load(std::memory_order_acquire) == kGfxAsyncReadbackInProgress)
                device->UpdateAsyncReadbackData(m_DeviceData, true);
            device->DeleteAsyncReadbackData(m_DeviceData);
        }
        m_DeviceData = nullptr;
        m_OwnDeviceData = false;
    }
    // Borrowed and inline destinations are left alone. m_Label must still be the one Init
    // allocated with, so it is not reset before this point.
    if (m_Owns && m_Destination != nullptr && m_Destination != m_Inline)
        ZELTO_FREE(m_Label, m_Destination);
    m_Destination = nullptr;
    m_Owns = true;
    m_DataSize = 0;
    m_Capacity = 0;
    m_Request = GfxAsyncReadbackRequestDesc();
    Unlink();
}

// Returns the size itself on success, which is why a size of 0 has to be rejected: it would look
// the same as a failure. For a 1024-byte buffer, 256 bytes at offset 768 pass and at offset 769
// fail.
uint32_t AsyncGPUReadbackBuffer::ValidateComputeBuffer(GfxBuffer* buffer, uint32_t size, uint32_t offset)
{
    if (buffer == nullptr)
    {
        ErrorString("AsyncGPUReadback - ComputeBuffer is NULL");
        return 0;
    }
    if (buffer->GetComputeBufferID() == 0)
    {
        ErrorString("AsyncGPUReadback - ComputeBufferID is invalid");
        return 0;
    }
    // 64-bit sum: an offset near 4 G plus a size must not wrap inside.
    const uint64_t sourceSize = buffer->GetBufferSize();
    if (size == 0 || sourceSize < uint64_t(size) + offset)
    {
        ErrorStringMsg("AsyncGPUReadback - Out of bounds arguments - src offset:%u dst size:%u src size:%u", offset, size,
                       unsigned(std::min<uint64_t>(sourceSize, UINT32_MAX)));
        return 0;
    }
    return size;
}

// Expects m_Request to be filled in and m_DeviceData to be non-null; both Request paths check the
// latter. The status is read back at once, so a request that has already failed or finished is
// reported to the caller directly.
int32_t AsyncGPUReadbackBuffer::IssueRequest(uint64_t dataSize)
{
    m_DataSize = dataSize;
    if (m_OwnDeviceData)
    {
        // No readback on this device: the request fails through its object.
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->RequestAsyncReadbackData(m_DeviceData, m_Request);
        // Stored after the device call, so it replaces whatever status that call left behind. A
        // request on a private object therefore ends as failed.
        m_DeviceData->status.store(kGfxAsyncReadbackFailed, std::memory_order_release);
    }
    else
        GetGfxDevice()->RequestAsyncReadbackData(m_DeviceData, m_Request);
    return m_DeviceData->status.load(std::memory_order_acquire);
}

int32_t AsyncGPUReadbackBuffer::Request(GfxBuffer* buffer, uint32_t size, uint32_t offset)
{
    // Reset before validation, so a rejected request leaves an empty descriptor rather than the
    // previous one.
    m_Request = GfxAsyncReadbackRequestDesc();
    if (ValidateComputeBuffer(buffer, size, offset) == 0)
        return kGfxAsyncReadbackFailed;
    if (m_DeviceData == nullptr)
    {
        ErrorString("AsyncGPUReadback - Buffer has been disposed");
        return kGfxAsyncReadbackFailed;
    }
    if (m_Capacity < size)
    {
        ErrorStringMsg("AsyncGPUReadback - Not enough space in the destination buffer: %u/%u", size, unsigned(std::min<uint64_t>(m_Capacity, UINT32_MAX)));
        return kGfxAsyncReadbackFailed;
    }
    m_Request.buffer = buffer->GetComputeBufferID();
    m_Request.destination = m_Destination;
    m_Request.format = kFormatNone;
    m_Request.kind = 0;
    // A byte range is described as a one-row region: 256 bytes at offset 1024 become x = 1024,
    // width = 256, height = 1 and depth = 1.
    m_Request.x = offset;
    m_Request.width = size;
    m_Request.height = m_Request.depth = 1;
    return IssueRequest(size);
}

// Returns the bytes needed for all slices in the destination format, or 0 after logging the first
// check that fails. The order matters: the null test comes before any use of the texture, and the
// mip test before the extents are worked out from it.
uint64_t AsyncGPUReadbackBuffer::ValidateTexture(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height, uint32_t z,
                                                 uint32_t depth, GraphicsFormat format)
{
    if (texture == nullptr)
    {
        ErrorString("AsyncGPUReadback - Texture is NULL");
        return 0;
    }
    if (!texture->GetTextureID().IsValid())
    {
        ErrorString("AsyncGPUReadback - TextureID is invalid");
        return 0;
    }
    const GraphicsFormat source = GetCopyFormat(*texture);
    if (IsCompressedFormat(source))
    {
        ErrorStringMsg("AsyncGPUReadback - The source format %s (%d) is a compressed format which is not supported by async read back",
                       GetFormatString(source).c_str(), int(source));
        return 0;
    }
    if (IsCompressedFormat(format))
    {
        ErrorStringMsg("AsyncGPUReadback - The destination format %s (%d) is a compressed format which is not supported by async read back",
                       GetFormatString(format).c_str(), int(format));
        return 0;
    }
    if (!IsSupportedBlitFormat(source))
    {
        ErrorStringMsg("AsyncGPUReadback - %s (%d) graphics format is not supported as source for async read back", GetFormatString(source).c_str(),
                       int(source));
        return 0;
    }
    if (!IsSupportedBlitFormat(format))
    {
        ErrorStringMsg("AsyncGPUReadback - %s (%d) graphics format is not supported as destination for async read back", GetFormatString(format).c_str(),
                       int(format));
        return 0;
    }
    // Widening both sides keeps a huge unsigned mip large; cast to a 32-bit int it could turn
    // negative and pass.
    if (int64_t(mip) >= int64_t(texture->GetMipmapCount()))
    {
        ErrorStringMsg("AsyncGPUReadback - Invalid mipIndex: %u", mip);
        return 0;
    }
    if (width == 0 || height == 0 || depth == 0)
    {
        ErrorString("AsyncGPUReadback - width, height and depth cannot be 0");
        return 0;
    }
    // The bounds are those of the chosen mip, not of the full texture. A 256 x 128 texture is 64 x
    // 32 at mip 2, so x = 48 with width 16 fits and width 17 does not.
    const uint32_t sw = MipExtent(texture->GetGPUWidth(), mip);
    const uint32_t sh = MipExtent(texture->GetGPUHeight(), mip);
    const uint32_t sd = SourceDepthAtMip(*texture, mip);
    // 64-bit sums: an origin near 4 G plus an extent must not wrap inside.
    if (uint64_t(sw) < uint64_t(x) + width || uint64_t(sh) < uint64_t(y) + height || uint64_t(sd) < uint64_t(z) + depth)
    {
        ErrorStringMsg("AsyncGPUReadback - Out of bounds arguments - src offset:(%u,%u,%u) dst dim:(%u,%u,%u) src dim:(%u,%u,%u)", x, y, z, width,
                       height, depth, sw, sh, sd);
        return 0;
    }
    return ComputeMipmapSize(int32_t(width), int32_t(height), int32_t(depth), format);
}

int32_t AsyncGPUReadbackBuffer::Request(Texture* texture, uint32_t mip)
{
    // A null texture is passed on with a placeholder format, so the error is logged in one place,
    // ValidateTexture.
    return Request(texture, mip, texture != nullptr ? GetCopyFormat(*texture) : kFormatNone);
}

int32_t AsyncGPUReadbackBuffer::Request(Texture* texture, uint32_t mip, GraphicsFormat format)
{
    if (texture == nullptr)
        return Request(texture, mip, 0, 1, 0, 1, 0, 1, format);
    // These extents are computed before the mip has been checked. An out-of-range mip yields small
    // but legal sizes here and is then refused by ValidateTexture.
    return Request(texture, mip, 0, MipExtent(texture->GetGPUWidth(), mip), 0, MipExtent(texture->GetGPUHeight(), mip), 0,
                   SourceDepthAtMip(*texture, mip), format);
}

int32_t AsyncGPUReadbackBuffer::Request(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height, uint32_t z,
                                        uint32_t depth, GraphicsFormat format)
{
    m_Request = GfxAsyncReadbackRequestDesc();
    const uint64_t size = ValidateTexture(texture, mip, x, width, y, height, z, depth, format);
    if (size == 0)
        return kGfxAsyncReadbackFailed;
    if (m_DeviceData == nullptr)
    {
        ErrorString("AsyncGPUReadback - Buffer has been disposed");
        return kGfxAsyncReadbackFailed;
    }
    const TextureDimension dimension = texture->GetDimension();
    // A range test that relies on the enum keeping the accepted dimensions contiguous; the kind
    // set below is derived from the same numbering.
    if (dimension < kTexDim2D || dimension > kTexDimCubeArray)
    {
        ErrorStringMsg("AsyncGPUReadback - Invalid texture dimension: %d", int(dimension));
        return kGfxAsyncReadbackFailed;
    }
    if (m_Capacity < size)
    {
        ErrorStringMsg("AsyncGPUReadback - Not enough space in the destination buffer: %u/%u", unsigned(std::min<uint64_t>(size, UINT32_MAX)),
                       unsigned(std::min<uint64_t>(m_Capacity, UINT32_MAX)));
        return kGfxAsyncReadbackFailed;
    }
    m_Request.texture = texture->GetTextureID();
    m_Request.destination = m_Destination;
    m_Request.format = format;
    m_Request.kind = uint32_t(dimension) - 1;
    m_Request.x = x;
    m_Request.y = y;
    m_Request.z = z;
    m_Request.width = width;
    m_Request.height = height;
    m_Request.depth = depth;
    m_Request.mip = mip;
    // The capacity test above covers every slice, but the recorded data size is that of one. A
    // 512-byte region 8 slices deep needs 512 bytes of room and reports 64.
    return IssueRequest(size / depth);
}

int32_t AsyncGPUReadbackBuffer::Update(bool wait)
{
    if (m_DeviceData == nullptr)
        return kGfxAsyncReadbackFailed;
    const int32_t status = m_DeviceData->status.load(std::memory_order_acquire);
    // A finished status is final until the next request, so the device is asked only while the
    // copy is running.
    if (status != kGfxAsyncReadbackInProgress)
        return status;
    if (!m_OwnDeviceData)
        GetGfxDevice()->UpdateAsyncReadbackData(m_DeviceData, wait);
    return m_DeviceData->status.load(std::memory_order_acquire);
}

int32_t AsyncGPUReadbackBuffer::GetStatus() const
{
    // A disposed readback reads as failed, not as in progress, so code polling it comes to an end.
    return m_DeviceData != nullptr ? m_DeviceData->status.load(std::memory_order_acquire) : int32_t(kGfxAsyncReadbackFailed);
}

// ---- handles and managed buffers ---------------------------------------------------------------

bool AsyncGPUReadbackRequest::IsCurrent() const
{
    // Recycled buffers go to the pool instead of being deleted, so the version can be read through
    // an old handle as long as the manager lives. Handles must not be queried after CleanupClass.
    return buffer != nullptr && buffer->GetVersion() == version;
}

bool AsyncGPUReadbackRequest::IsDone() const
{
    return !IsCurrent() || buffer->GetReadback().GetStatus() != kGfxAsyncReadbackInProgress;
}

bool AsyncGPUReadbackRequest::HasError() const
{
    // A null or recycled handle counts as both done and failed, even if its request succeeded
    // before recycling. Results have to be checked before the buffer is recycled.
    return !IsCurrent() || buffer->GetReadback().GetStatus() == kGfxAsyncReadbackFailed;
}

const void* AsyncGPUReadbackRequest::GetData() const
{
    return IsCurrent() && buffer->GetReadback().GetStatus() == kGfxAsyncReadbackDone ? buffer->GetReadback().GetData() : nullptr;
}

void AsyncGPUReadbackManagedBuffer::SetCallback(AsyncGPUReadbackCallback callback, void* userData)
{
    m_Callback = nullptr;
    m_UserData = nullptr;
    if (callback == nullptr)
        return;
    // Only a running request stores the callback. Otherwise it runs inside this call, before
    // SetCallback returns, so the caller's user data must be ready by then.
    if (m_Readback.GetStatus() == kGfxAsyncReadbackInProgress)
    {
        m_Callback = callback;
        m_UserData = userData;
        return;
    }
    AsyncGPUReadbackRequest request;
    request.buffer = this;
    request.version = m_Version;
    callback(request, userData);
}

void AsyncGPUReadbackManagedBuffer::InvokeCallback()
{
    AsyncGPUReadbackCallback callback = m_Callback;
    void* userData = m_UserData;
    // Cleared first: a callback runs at most once, also when it re-enters.
    m_Callback = nullptr;
    m_UserData = nullptr;
    if (callback == nullptr)
        return;
    AsyncGPUReadbackRequest request;
    request.buffer = this;
    // The handle carries the current version, so GetData works inside the callback when the
    // readback succeeded.
    request.version = m_Version;
    callback(request, userData);
}

// ---- the manager --------------------------------------------------------------------------------

void AsyncGPUReadbackManager::InitializeClass()
{
    if (s_Manager == nullptr)
        s_Manager = ZELTO_NEW(AsyncGPUReadbackManager, kMemGfxDevice)();
}

void AsyncGPUReadbackManager::CleanupClass()
{
    if (s_Manager == nullptr)
        return;
    AsyncGPUReadbackManager* manager = s_Manager;
    // Cleared before the delete, so GetInstanceIfExists returns null while the destructor is
    // running.
    s_Manager = nullptr;
    ZELTO_DELETE(manager, kMemGfxDevice);
}

AsyncGPUReadbackManager* AsyncGPUReadbackManager::GetInstanceIfExists()
{
    return s_Manager;
}

AsyncGPUReadbackManager::~AsyncGPUReadbackManager()
{
    // Moves the pending and done buffers into the pool, so the loop below deletes every buffer the
    // manager holds.
    InvalidateAllRequests();
    for (AsyncGPUReadbackManagedBuffer* buffer : m_Pool)
        ZELTO_DELETE(buffer, kMemDefault);
    m_Pool.clear();
}

AsyncGPUReadbackManagedBuffer* AsyncGPUReadbackManager::TakeBuffer()
{
    if (m_Pool.empty())
        return ZELTO_NEW(AsyncGPUReadbackManagedBuffer, kMemDefault)();
    // Taken from the front while AddToPool appends at the back, so the buffer that has rested
    // longest is reused first.
    AsyncGPUReadbackManagedBuffer* buffer = m_Pool.front();
    m_Pool.pop_front();
    return buffer;
}

// Does not remove the buffer from the pending or done list; the caller has to clear that list, or
// the buffer would be recycled twice. Dispose waits for a copy that is still running, so this call
// can block.
void AsyncGPUReadbackManager::AddToPool(AsyncGPUReadbackManagedBuffer* buffer)
{
    buffer->m_Readback.Dispose();
    // Ends every handle given out for the old request: one holding version 3 no longer matches
    // once the buffer is at 4.
    ++buffer->m_Version;
    buffer->m_Callback = nullptr;
    buffer->m_UserData = nullptr;
    m_Pool.push_back(buffer);
}

AsyncGPUReadbackRequest AsyncGPUReadbackManager::Request(GfxBuffer* source, uint32_t size, uint32_t offset, void* destination)
{
    // Checked before a buffer is taken, so a bad request returns a null handle and leaves the pool
    // and lists untouched.
    if (AsyncGPUReadbackBuffer::ValidateComputeBuffer(source, size, offset) == 0)
        return AsyncGPUReadbackRequest();
    AsyncGPUReadbackManagedBuffer* buffer = TakeBuffer();
    buffer->m_Readback.Init(size, true, destination);
    buffer->m_Readback.Request(source, size, offset);
    // Queued whatever status the request returned, so an immediate failure still reaches the
    // callback through the next Update.
    m_Pending.push_back(buffer);
    return AsyncGPUReadbackRequest{buffer, buffer->m_Version};
}

AsyncGPUReadbackRequest AsyncGPUReadbackManager::Request(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height,
                                                         uint32_t z, uint32_t depth, GraphicsFormat format, void* destination)
{
    // The size covers all slices and becomes the capacity given to Init, so the space check in the
    // readback's own Request passes unless allocation failed.
    const uint64_t size = AsyncGPUReadbackBuffer::ValidateTexture(texture, mip, x, width, y, height, z, depth, format);
    if (size == 0)
        return AsyncGPUReadbackRequest();
    AsyncGPUReadbackManagedBuffer* buffer = TakeBuffer();
    buffer->m_Readback.Init(size, true, destination);
    buffer->m_Readback.Request(texture, mip, x, width, y, height, z, depth, format);
    m_Pending.push_back(buffer);
    return AsyncGPUReadbackRequest{buffer, buffer->m_Version};
}

void AsyncGPUReadbackManager::Update()
{
    if (m_Pending.empty() && m_Done.empty())
        return;
    // Recycling comes before polling. Requests found done below therefore keep their data until
    // the next call, and their buffers can already serve requests made by callbacks in this one.
    for (AsyncGPUReadbackManagedBuffer* buffer : m_Done)
        AddToPool(buffer);
    m_Done.clear();
    std::vector<AsyncGPUReadbackManagedBuffer*> stillPending;
    for (AsyncGPUReadbackManagedBuffer* buffer : m_Pending)
    {
        if (buffer->m_Readback.Update(false) != kGfxAsyncReadbackInProgress)
            m_Done.push_back(buffer);
        else
            stillPending.push_back(buffer);
    }
    m_Pending.swap(stillPending);
    // Callbacks last: one that makes a new request only adds to the pending list.
    const std::vector<AsyncGPUReadbackManagedBuffer*> done = m_Done;
    // Walks a copy because a callback may call InvalidateAllRequests, which empties m_Done.
    // Buffers recycled that way have lost their callback, so invoking them does nothing.
    for (AsyncGPUReadbackManagedBuffer* buffer : done)
        buffer->InvokeCallback();
}

void AsyncGPUReadbackManager::WaitAllRequests()
{
    // The copy lets callbacks add requests during the loop; those new ones are not waited for.
    // Finished buffers stay in m_Pending, and the next Update moves them to the done list without
    // a second call, since InvokeCallback has already cleared the callback.
    const std::vector<AsyncGPUReadbackManagedBuffer*> pending = m_Pending;
    for (AsyncGPUReadbackManagedBuffer* buffer : pending)
    {
        if (buffer->m_Readback.Update(true) != kGfxAsyncReadbackInProgress)
            buffer->InvokeCallback();
    }
}

// Outstanding handles then report done with an error. Pending copies are waited for inside
// AddToPool, so this can stall on the GPU.
void AsyncGPUReadbackManager::InvalidateAllRequests()
{
    for (AsyncGPUReadbackManagedBuffer* buffer : m_Done)
        AddToPool(buffer);
    for (AsyncGPUReadbackManagedBuffer* buffer : m_Pending)
        AddToPool(buffer);
    m_Done.clear();
    m_Pending.clear();
}

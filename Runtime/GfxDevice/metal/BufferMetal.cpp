// Versioned Metal buffers: choosing the version a write goes to, counters
// and read-back.
#include "Runtime/GfxDevice/metal/BufferMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    constexpr uint32_t kWriteCombinedOption = 1;
    constexpr uint32_t kComputeTargets = kGfxBufferTargetComputeKinds;
    constexpr uint32_t kLabelledTargets = kGfxBufferTargetComputeKinds | kGfxBufferTargetNamedRaw;
    // Every target a registered buffer may have (a superset of the labelled ones).
    constexpr uint32_t kRegisteredTargets = 0x7f0;

    // Mode-4 buffers may be written from many threads at once; every other
    // mode has one writer, so one token is all it ever needs.
    int WriteTokensFor(GfxBufferMode mode) { return mode == kGfxBufferModeSubUpdates ? 1024 : 1; }
} // namespace

// Scoped hold on one write token: the constructor blocks until a token is free and the destructor
// returns it. A copy would return the same token twice, so copying is off.
class BufferMetal::WriteToken
{
public:
    explicit WriteToken(Semaphore& tokens) : m_Tokens(tokens) { m_Tokens.WaitForSignal(); }
    ~WriteToken() { m_Tokens.Signal(1); }
    WriteToken(const WriteToken&) = delete;
    WriteToken& operator=(const WriteToken&) = delete;

private:
    Semaphore& m_Tokens;
};

// The entry frees itself, so the caller must not touch it afterwards. This fits only entries from
// AllocNewVersionedBuffer; m_Fixed is a plain member and must never be disposed.
void BufferMetal::MetalVersionedBuffer::Dispose()
{
    MetalVersionedBuffer* self = this;
    ZELTO_DELETE(self, kMemGfxDevice);
}

BufferMetal::BufferMetal(GfxDeviceMetalBase& device, const GfxBufferDesc& desc) : GfxBuffer(desc), m_Device(&device)
{
    // Tokens exist from the start, so no write can find none to take.
    m_WriteTokens.Signal(WriteTokensFor(desc.mode));
}

BufferMetal::~BufferMetal()
{
    m_CounterPrefix = 0;
    if ((m_Desc.target & kRegisteredTargets) != 0)
        if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
            core->EraseComputeBuffer(m_Desc.computeBufferID, this);
    // The version list handle goes with the buffer: its entries are told and
    // the version manager frees them once the GPU is past them.
}

uint64_t BufferMetal::CurrentResourceVersion() const
{
    return m_Device->GetResourceVersion();
}

// A length that does not fit 32 bits, or a failed allocation, still returns an entry, but with no
// native buffer and size 0. Callers have to test the storage, not the entry.
BufferMetal::MetalVersionedBuffer* BufferMetal::AllocNewVersionedBuffer(uint64_t version)
{
    MetalVersionedBuffer* entry = ZELTO_NEW(MetalVersionedBuffer, kMemGfxDevice)(version);
    // A compute buffer of 256 bytes gets 260: the counter first, then the data.
    const uint64_t length = m_Desc.size + ((m_Desc.target & kComputeTargets) != 0 ? 4 : 0);
    std::shared_ptr<mtl::Buffer> buffer =
        length <= std::numeric_limits<uint32_t>::max() ? metal::CreateBuffer(nullptr, size_t(length), uint32_t(m_ResourceOptions)) : nullptr;
    // Read before the pointer is moved into the storage. After the move the local one is empty,
    // which is why the size below is decided by storage.buffer.
    uint8_t* contents = buffer != nullptr ? static_cast<uint8_t*>(buffer->contents()) : nullptr;
    entry->storage.SetResource(std::move(buffer), contents);
    entry->storage.size = entry->storage.buffer != nullptr ? uint32_t(length) : 0;
    EnsureBufferLabel(entry->storage);
    return entry;
}

void BufferMetal::Initialize(const void* data, bool unversioned)
{
    ForgetPlacement();
    m_Versioned = !unversioned;
    const uint64_t dataSize = m_Desc.size;
    if (m_Versioned && m_Desc.size == 0)
    {
        printf_console("Metal: buffer with 0 size was requested\n");
        m_Desc.size = 1;
    }
    m_CounterPrefix = (m_Desc.target & kComputeTargets) != 0 ? 4 : 0;
    m_HasCounter = (m_Desc.target & kGfxBufferTargetAppendCounterKinds) != 0;
    if (m_Versioned)
    {
        m_ResourceOptions = m_Desc.mode == kGfxBufferModeSubUpdates ? kWriteCombinedOption : 0;
        MetalVersionedBuffer* version = AllocNewVersionedBuffer(CurrentResourceVersion());
        m_Versions.AddVersion(version);
        ForgetPlacement();
        if (data != nullptr && version->storage.size != 0)
        {
            if (uint8_t* p = BeginWrite(version, 0, version->storage.size, false))
            {
                if (m_CounterPrefix == 4)
                    std::memset(p, 0, 4);
                // The caller's data is as long as it asked for: a zero-size
                // request brings no bytes even though the buffer got one.
                std::memcpy(p + m_CounterPrefix, data, size_t(dataSize));
                EndWrite(version, version->storage.size, false);
            }
        }
    }
    if ((m_Desc.target & kLabelledTargets) != 0)
    {
        SetLabel(("Compute_" + std::to_string(int(m_Desc.computeBufferID))).c_str());
        if (unversioned)
            if (uint8_t* p = m_Fixed.storage.GetCPUAddress())
                std::memset(p, 0, m_Fixed.storage.size);
        // Found by its id from now on (bindings, indirect arguments, readback).
        if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
            core->InsertComputeBuffer(m_Desc.computeBufferID, this);
    }
}

// Picks the version first, then checks the range, then fills in the bytes a partial write leaves
// alone. The caller's pointer is updated, so later steps see the version really written. Offsets
// count from the start of the version, so a compute buffer's counter is at 0 and its data at 4.
uint8_t* BufferMetal::BeginWrite(MetalVersionedBuffer*& version, size_t offset, size_t length, bool threadSafe)
{
    if (threadSafe && m_Desc.mode != kGfxBufferModeSubUpdates)
        return nullptr;
    MetalVersionedBuffer* old = version;
    bool made = false;
    {
        // The token is held only while the version is chosen, so it is
        // always given back and a later writer never waits for ever.
        std::unique_ptr<WriteToken> token;
        if (version == nullptr || version->storage.GetCPUAddress() == nullptr)
        {
            // If no version was handed in, the newest in the list is taken whatever its number, so
            // that it can be reused or serve as the source of the copy below.
            token = std::make_unique<WriteToken>(m_WriteTokens);
            if (version == nullptr)
                version = static_cast<MetalVersionedBuffer*>(m_Versions.GetVersion(std::numeric_limits<unsigned long long>::max()));
            old = version;
        }
        const uint64_t resourceVersion = CurrentResourceVersion();
        // With a version made at 7 and the device at 8, a new one is made at 8; a second write at
        // 8 reuses it. Mode-4 buffers are written in place once they have a version. Fixed storage
        // is never replaced here.
        if (m_Versioned && (version == nullptr || (m_Desc.mode != kGfxBufferModeSubUpdates && version->GetVersion() < resourceVersion)))
        {
            version = AllocNewVersionedBuffer(resourceVersion);
            m_Versions.AddVersion(version);
            ForgetPlacement();
            made = true;
        }
    }
    if (version == nullptr)
        return nullptr;
    const size_t versionLength = version->storage.size;
    // The offset is checked before the subtractions below, which are unsigned and would wrap. In a
    // 260-byte version, offset 256 with length 8 is refused because only 4 bytes are left.
    if (offset > versionLength)
        return nullptr;
    if (length == 0)
        length = versionLength - offset;
    if (length > versionLength - offset)
        return nullptr;
    uint8_t* cpu = version->storage.GetCPUAddress();
    if (cpu == nullptr)
        return nullptr;
    // Measured against the data size without the counter. In a compute buffer of 256 bytes, a
    // write of all the data starts at 4 and so still counts as partial, which carries the old
    // counter over into a new version.
    const bool partial = offset != 0 || length != m_Desc.size;
    if (partial && made)
    {
        if (old != nullptr)
            version->storage.CopyScratchArea(old->storage, false);
        else if ((m_Desc.target & kComputeTargets) != 0)
            std::memset(cpu, 0, versionLength);
    }
    return cpu + offset;
}

void BufferMetal::EndWrite(MetalVersionedBuffer* version, size_t length, bool unused)
{
    (void)version;
    (void)length;
    (void)unused;
}

// When no current version is found, the other overload looks for the newest or makes the first.
// The offset is raw: no counter prefix is added, unlike in SetData.
void* BufferMetal::BeginWrite(size_t offset, size_t length, bool threadSafe)
{
    MetalVersionedBuffer* version = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed;
    return BeginWrite(version, offset, length, threadSafe);
}

void BufferMetal::EndWrite(size_t length, bool unused)
{
    EndWrite(m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed, length, unused);
}

void BufferMetal::SetData(const void* data, size_t length, size_t offset)
{
    MetalVersionedBuffer* version = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed;
    if (data == nullptr || version == nullptr || version->storage.buffer == nullptr)
        return;
    const size_t versionLength = version->storage.size;
    if (offset + m_CounterPrefix > versionLength)
        return;
    // For a 256-byte compute buffer with offset 16 this gives 260 - 16 - 4 = 240 bytes, written
    // from byte 20 on.
    if (length == 0)
        length = versionLength - offset - m_CounterPrefix;
    // BeginWrite would take zero as up to the end, and could start a new version for an empty
    // write.
    if (length == 0)
        return;
    uint8_t* p = BeginWrite(version, offset + m_CounterPrefix, length, false);
    if (p == nullptr)
        return;
    std::memcpy(p, data, length);
    EndWrite(version, length, false);
}

void BufferMetal::Synchronize(MetalVersionedBuffer* version)
{
    if (version == nullptr || !version->gpuWritten)
        return;
    // An open render pass is finished first so that its commands are among those being waited for.
    // Clearing the flag afterwards lets later reads skip the wait until the GPU may have written
    // again.
    m_Device->FinishCurrentRenderTarget(MetalContext::kCommit);
    m_Device->GetContext().CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);
    version->gpuWritten = false;
}

void BufferMetal::GetData(void* destination, size_t length, size_t offset)
{
    MetalVersionedBuffer* version = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed;
    if (destination == nullptr || version == nullptr)
        return;
    const uint8_t* cpu = version->storage.GetCPUAddress();
    const size_t versionLength = version->storage.size;
    if (cpu == nullptr || m_CounterPrefix + offset >= versionLength)
        return;
    // Clamped to what the version holds after the offset, so a long request
    // never reads past the buffer.
    const size_t count = std::min(versionLength - m_CounterPrefix - offset, length);
    Synchronize(version);
    std::memcpy(destination, cpu + m_CounterPrefix + offset, count);
}

// Only 4 bytes are written, so when this starts a new version BeginWrite copies the data over from
// the old one; without that, setting a counter would lose the elements.
void BufferMetal::SetCounterValue(uint32_t value)
{
    if (!m_HasCounter)
        return;
    MetalVersionedBuffer* version = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed;
    if (uint8_t* p = BeginWrite(version, 0, 4, false))
    {
        std::memcpy(p, &value, 4);
        EndWrite(version, 4, false);
    }
}

void BufferMetal::CopyCounter(BufferMetal& destination, size_t destinationOffset)
{
    MetalVersionedBuffer* from = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed;
    MetalVersionedBuffer* to = destination.m_Versioned ? destination.GetCurrentVersionBuffer() : &destination.m_Fixed;
    if (from == nullptr || to == nullptr || from->storage.buffer == nullptr || to->storage.buffer == nullptr)
        return;
    std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Device->GetContext().GetBlitCommandEncoder();
    if (blit == nullptr)
        return;
    // The source counter is at the very start of its storage. The destination offset counts from
    // its data: offset 8 in a compute buffer whose storage starts at 0 lands at byte 12.
    blit->CopyFromBuffer(from->storage.buffer, from->storage.offset, to->storage.buffer,
                         destinationOffset + to->storage.offset + destination.m_CounterPrefix, 4);
    // The copy runs later on the GPU, so a read-back has to wait for it.
    to->gpuWritten = true;
}

// The result refers into the version and is good only while that version lives. A missing version
// needs a lasting empty pointer to refer to.
const std::shared_ptr<mtl::Buffer>& BufferMetal::GetBuffer()
{
    static const std::shared_ptr<mtl::Buffer> s_None;
    MetalVersionedBuffer* version = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed;
    return version != nullptr ? version->storage.buffer : s_None;
}

BufferMetal::MetalVersionedBuffer* BufferMetal::GetCurrentVersionBuffer()
{
    return static_cast<MetalVersionedBuffer*>(m_Versions.GetVersion(CurrentResourceVersion()));
}

void BufferMetal::SetLabel(const char* name)
{
    m_Name = name != nullptr ? name : "";
    if (MetalVersionedBuffer* version = m_Versioned ? GetCurrentVersionBuffer() : &m_Fixed)
        EnsureBufferLabel(version->storage);
}

// Fixed storage is left unlabelled, because it is a placement in scratch memory and not a native
// buffer of its own.
void BufferMetal::EnsureBufferLabel(MetalScratchBufferArea& area)
{
    if (!m_Name.empty() && area.buffer != nullptr && m_Versioned)
        area.buffer->label = m_Name;
}

// An empty placement is remembered as well, so a change to the list or to the fixed storage has to
// be followed by ForgetPlacement.
BufferMetal::Placement BufferMetal::FindPlacement(uint64_t resourceVersion)
{
    static const std::shared_ptr<mtl::Buffer> s_None;
    const MetalVersionedBuffer* version = m_Versioned ? static_cast<MetalVersionedBuffer*>(m_Versions.GetVersion(resourceVersion)) : &m_Fixed;
    Placement placement{&s_None, 0};
    if (version != nullptr && version->storage.buffer != nullptr)
        placement = {&version->storage.buffer, m_CounterPrefix + version->storage.offset};
    if (m_Desc.mode != kGfxBufferModeSubUpdates)
    {
        m_Placement = placement;
        m_PlacementVersion = resourceVersion;
    }
    return placement;
}

// The remembered pointer leads to m_Fixed itself and would follow the new buffer, but the
// remembered offset would stay the old one.
void BufferMetal::SetFixedStorage(const MetalScratchBufferArea& area)
{
    ForgetPlacement();
    m_Fixed.storage = area;
    m_Desc.size = area.size;
}

// Heap classes, placement, the return of idle heaps and end-of-frame aliasing.
#include "Runtime/GfxDevice/metal/MetalHeap.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"

#include <algorithm>

// Places buffers and textures in shared Metal heaps sorted by storage, size and usage class, so
// that most requests reuse a heap. A request is given its classes, a listed heap with room is
// looked for, and a new one is made and listed if none fits. SwapBuffers later drops empty heaps,
// judging them by their last-use frame and the textures recorded on them. Aliasable resources wait
// in a queue until AliasResources releases their memory for reuse. One recursive lock guards the
// lists, the texture records and the queue.
const uint32_t MetalHeap::HeapBufferSizes[7] = {16384, 65536, 262144, 1048576, 4194304, 16777216, 67108864};
// Heap size for each class, parallel to the limits above. Each heap holds at least two requests of
// its class's largest size: 1048576 / 16384 = 64 in the first class, 134217728 / 67108864 = 2 in
// the last.
const uint32_t MetalHeap::HeapBufferBlock[7] = {1048576, 2097152, 2097152, 4194304, 12582912, 33554432, 134217728};

namespace
{
    bool HeapsSupported() { return metal::g_MetalCaps.heaps && metal::g_Device != nullptr; }
    uint32_t CurrentFrame() { return metal::g_FrameCounter.load(std::memory_order_acquire); }
    uint64_t TextureOptions(const mtl::TextureDescriptor& d) { return mtl::ResourceOptions(d.storage); }
} // namespace

// Packs the cache mode (low four bits) and the storage mode (next four) into one index. Options
// 0x21 give cache 1 and storage 2, so class 1 + 2 * 2 = 5; NewHeapFor splits that again with 5 / 2
// = 2 and 5 % 2 = 1.
MetalHeap::MetalHeapStorage MetalHeap::HeapStorage(uint64_t resourceOptions)
{
    const uint64_t cache = resourceOptions & 0xF;
    const uint64_t storage = (resourceOptions >> 4) & 0xF;
    // Memoryless storage or an unknown cache mode has no heap class.
    if (cache > 1 || storage > 2)
        return kInvalidStorage;
    return MetalHeapStorage(cache + 2 * storage);
}

// Takes the first class whose limit is not below the size: 16384 is class 0, 16385 is class 1.
// Anything above 67108864 goes to the largest class, which has no fixed heap size.
MetalHeap::MetalHeapBufferIndex MetalHeap::HeapBufferIndex(uint64_t size)
{
    for (uint32_t i = 0; i < 7; ++i)
        if (HeapBufferSizes[i] >= size)
            return i;
    return kLargestIndex;
}

// Aliasable comes before the descriptor's usage flags, so those textures share heaps only with
// each other. The rest are split by whether the GPU may write to them.
MetalHeap::MetalHeapResourceUsage MetalHeap::HeapTextureUsage(const mtl::TextureDescriptor& descriptor, bool aliasable)
{
    if (aliasable)
        return 2;
    return (descriptor.usage & (mtl::kTextureUsageShaderWrite | mtl::kTextureUsageRenderTarget)) != 0 ? 1 : 0;
}

MetalHeap::MetalHeap()
{
    Clear();
}

MetalHeap::~MetalHeap()
{
    Clear();
}

std::shared_ptr<mtl::Heap> MetalHeap::CreateHeap(const mtl::HeapDescriptor& descriptor)
{
    // HeapStorage accepts one more storage mode than this does. For that mode no heap is made:
    // CreateBuffer then returns null and CreateTexture turns to the device.
    if (descriptor.storage != mtl::kStorageShared && descriptor.storage != mtl::kStoragePrivate)
        return nullptr;
    return metal::g_Device != nullptr ? metal::g_Device->NewHeap(descriptor) : nullptr;
}

// The new heap is not listed here; the caller must add it to the list of its class, or later
// requests will not find it.
std::shared_ptr<mtl::Heap> MetalHeap::NewHeapFor(MetalHeapStorage storage, MetalHeapBufferIndex index, uint64_t required)
{
    mtl::HeapDescriptor d;
    // In the largest class the heap is made exactly as big as the request that caused it.
    d.size = index < kLargestIndex ? HeapBufferBlock[index] : size_t(required);
    d.storage = mtl::StorageMode(storage / 2);
    d.cpuCacheMode = storage % 2;
    return CreateHeap(d);
}

// The caller must hold the lock. Null means that no listed heap suits the request, not that
// something failed.
std::shared_ptr<mtl::Heap> MetalHeap::FindHeap(MetalHeapStorage storage, MetalHeapResourceUsage usage, MetalHeapBufferIndex index, uint64_t size,
                                               uint64_t alignment, bool texture)
{
    Heaps& heaps = texture ? m_TextureHeaps : m_BufferHeaps;
    // First fit in list order. MaxAvailableSize is asked rather than the free total, because free
    // space may be split into pieces too small for the request. The returned pointer holds only
    // while the list is unchanged.
    auto firstWithRoom = [&](std::vector<Entry>& list) -> Entry* {
        for (Entry& e : list)
            if (e.heap->MaxAvailableSize(size_t(alignment)) >= size)
                return &e;
        return nullptr;
    };
    Entry* chosen = nullptr;
    // Aliasable requests look in their own size class only and skip both the next-class preference
    // and the half-full rule.
    if (usage == 2)
        chosen = firstWithRoom(heaps[storage][index][2]);
    else if (index < kLargestIndex)
    {
        chosen = firstWithRoom(heaps[storage][index][usage]);
        // A heap of the next class is taken in preference: it keeps the
        // smaller class's heaps for the small requests.
        if (index <= 5)
            if (Entry* larger = firstWithRoom(heaps[storage][index + 1][usage]))
                chosen = larger;
    }
    else
    {
        // The largest class: only a heap the request fills to more than half.
        for (Entry& e : heaps[storage][kLargestIndex][usage])
        {
            const uint64_t heapSize = e.heap->size();
            if (e.heap->MaxAvailableSize(size_t(alignment)) < size)
                continue;
            // The minimum keeps the unsigned subtraction from wrapping. For a heap of 100 MiB,
            // empty, a request of 80 leaves 20, below 50, and is taken; in a heap of 200 it would
            // leave 120 and the search goes on.
            const uint64_t left = heapSize - std::min<uint64_t>(heapSize, size + e.heap->usedSize());
            if (left < heapSize / 2)
            {
                chosen = &e;
                break;
            }
        }
    }
    if (chosen == nullptr)
        return nullptr;
    // Restarts the idle count that SwapBuffers reads.
    chosen->frame = CurrentFrame();
    return chosen->heap;
}

// Returns null when heaps are not supported, when the options have no heap class or when no heap
// can be made. Unlike CreateTexture it does not turn to the device, so the caller needs its own
// fallback.
std::shared_ptr<mtl::Buffer> MetalHeap::CreateBuffer(uint32_t length, uint64_t resourceOptions, MetalScratchBufferArea* area, bool aliasable)
{
    if (!HeapsSupported())
        return nullptr;
    Mutex::AutoLock lock(m_Lock);
    const uint64_t size = metal::g_Device->HeapBufferSize(length, uint32_t(resourceOptions));
    const uint64_t alignment = mtl::Device::kHeapPlacementAlignment;
    // The class follows the requested length, while the search for room uses the size the device
    // reports for a heap placement.
    const MetalHeapBufferIndex index = HeapBufferIndex(length);
    const MetalHeapStorage storage = HeapStorage(resourceOptions);
    if (storage == kInvalidStorage)
        return nullptr;
    const MetalHeapResourceUsage usage = HeapBufferUsage(aliasable);
    std::shared_ptr<mtl::Heap> heap = FindHeap(storage, usage, index, size, alignment, false);
    if (heap == nullptr)
    {
        heap = NewHeapFor(storage, index, size);
        if (heap == nullptr)
            return nullptr;
        // Listed before the buffer is made, so if that fails the heap stays available and
        // SwapBuffers can drop it once idle.
        m_BufferHeaps[storage][index][usage].push_back(Entry{heap, CurrentFrame()});
    }
    std::shared_ptr<mtl::Buffer> buffer = heap->NewBuffer(length, uint32_t(resourceOptions));
    if (buffer != nullptr && aliasable)
        QueueAliasable(buffer);
    // The area is written only on success and describes the whole buffer, from offset 0. After a
    // failure it keeps its old content.
    if (area != nullptr && buffer != nullptr)
    {
        area->SetResource(buffer, static_cast<uint8_t*>(buffer->contents()));
        area->offset = 0;
        area->size = length;
        area->frame = CurrentFrame();
    }
    return buffer;
}

std::shared_ptr<mtl::Texture> MetalHeap::CreateTexture(const mtl::TextureDescriptor& descriptor, bool aliasable)
{
    // Without heap support textures still work: they come straight from the device and have no
    // record here.
    if (!HeapsSupported())
        return metal::g_Device != nullptr ? metal::g_Device->NewTexture(descriptor) : nullptr;
    Mutex::AutoLock lock(m_Lock);
    const uint64_t options = TextureOptions(descriptor);
    const MetalHeapResourceUsage usage = HeapTextureUsage(descriptor, aliasable);
    const uint64_t size = metal::g_Device->HeapTextureSize(descriptor);
    const uint64_t alignment = mtl::Device::kHeapPlacementAlignment;
    const MetalHeapBufferIndex index = HeapBufferIndex(size);
    const MetalHeapStorage storage = HeapStorage(options);
    std::shared_ptr<mtl::Heap> heap;
    // With no heap class or a reported size of 0 the heap stays null, and the call below makes the
    // texture on the device instead.
    if (storage != kInvalidStorage && size != 0)
    {
        heap = FindHeap(storage, usage, index, size, alignment, true);
        if (heap == nullptr)
        {
            heap = NewHeapFor(storage, index, size);
            if (heap != nullptr)
                m_TextureHeaps[storage][index][usage].push_back(Entry{heap, CurrentFrame()});
        }
    }
    return CreateTexture(heap, descriptor, aliasable);
}

std::shared_ptr<mtl::Texture> MetalHeap::CreateTexture(const std::shared_ptr<mtl::Heap>& heap, const mtl::TextureDescriptor& descriptor, bool aliasable)
{
    if (heap == nullptr)
        return metal::g_Device != nullptr ? metal::g_Device->NewTexture(descriptor) : nullptr;
    // The lock is recursive: the class-choosing form calls this holding it.
    Mutex::AutoLock lock(m_Lock);
    std::shared_ptr<mtl::Texture> texture = heap->NewTexture(descriptor);
    if (texture == nullptr)
        return nullptr;
    // This record marks the heap as in use for SwapBuffers until ReleaseTexture removes the
    // texture, so each heap texture must be given back there.
    m_TexturesByHeap[heap].insert(texture);
    if (aliasable)
        QueueAliasable(texture);
    return texture;
}

void MetalHeap::ReleaseTexture(const std::shared_ptr<mtl::Texture>& texture)
{
    if (!HeapsSupported() || texture == nullptr || texture->heap() == nullptr)
        return;
    Mutex::AutoLock lock(m_Lock);
    auto it = m_TexturesByHeap.find(texture->heap());
    // The set may become empty and stay in the map; SwapBuffers treats an empty set like a missing
    // one.
    if (it != m_TexturesByHeap.end())
        it->second.erase(texture);
}

// Drops heaps that hold nothing. `force` skips only the wait for idle frames; a heap with recorded
// textures or used bytes is kept in any case.
void MetalHeap::SwapBuffers(bool force)
{
    if (!HeapsSupported())
        return;
    Mutex::AutoLock lock(m_Lock);
    const uint32_t frame = CurrentFrame();
    for (int texture = 0; texture < 2; ++texture)
    {
        Heaps& heaps = texture != 0 ? m_TextureHeaps : m_BufferHeaps;
        for (uint32_t s = 0; s < kStorageClasses; ++s)
            for (uint32_t i = 0; i < kSizeClasses; ++i)
                for (uint32_t u = 0; u < kUsageClasses; ++u)
                {
                    std::vector<Entry>& list = heaps[s][i][u];
                    for (size_t n = 0; n < list.size();)
                    {
                        Entry& e = list[n];
                        // Heaps of the largest class do not wait, since they were sized for one
                        // request and seldom suit another.
                        const bool candidate = i == kLargestIndex || frame - e.frame > kIdleFrames || force;
                        bool live = false;
                        if (texture != 0)
                        {
                            auto it = m_TexturesByHeap.find(e.heap);
                            live = it != m_TexturesByHeap.end() && !it->second.empty();
                        }
                        if (candidate && !live && e.heap->usedSize() == 0)
                        {
                            // Must come before the erase: `e` refers into the list and would no
                            // longer name this heap afterwards.
                            ReleaseHeap(e.heap);
                            // The next entry moves into position n, so n is advanced only when
                            // nothing was erased.
                            list.erase(list.begin() + std::ptrdiff_t(n));
                        }
                        else
                            ++n;
                    }
                }
    }
}

// Keeps each resource in the queue once, so its memory is released once even if it is queued at
// creation and again through MakeAliasable. Callers hold the lock.
void MetalHeap::QueueAliasable(const std::shared_ptr<mtl::Resource>& resource)
{
    if (std::find(m_Aliasable.begin(), m_Aliasable.end(), resource) == m_Aliasable.end())
        m_Aliasable.push_back(resource);
}

// Only queues the resource; its memory stays reserved until AliasResources runs. True also covers
// a resource that was queued already.
bool MetalHeap::MakeAliasable(const std::shared_ptr<mtl::Resource>& resource)
{
    if (!HeapsSupported() || resource == nullptr || resource->heap() == nullptr)
        return false;
    Mutex::AutoLock lock(m_Lock);
    QueueAliasable(resource);
    return true;
}

// From here on new allocations in the same heap may overlap these resources, so their contents
// must no longer be needed. They are handled in the order they were queued.
void MetalHeap::AliasResources()
{
    Mutex::AutoLock lock(m_Lock);
    while (!m_Aliasable.empty())
    {
        m_Aliasable.front()->MakeAliasable();
        m_Aliasable.pop_front();
    }
}

// Removes only the texture record. The reference to the heap goes when the caller erases its list
// entry.
void MetalHeap::ReleaseHeap(const std::shared_ptr<mtl::Heap>& heap)
{
    m_TexturesByHeap.erase(heap);
}

void MetalHeap::Clear()
{
    Mutex::AutoLock lock(m_Lock);
    // Queued resources are dropped without being made aliasable.
    m_Aliasable.clear();
    for (Heaps* heaps : {&m_BufferHeaps, &m_TextureHeaps})
        for (auto& byStorage : *heaps)
            for (auto& bySize : byStorage)
                for (std::vector<Entry>& list : bySize)
                {
                    for (Entry& e : list)
                        ReleaseHeap(e.heap);
                    list.clear();
                }
    // Also removes records for heaps that a caller passed to CreateTexture itself, which are in
    // none of the lists.
    m_TexturesByHeap.clear();
}

size_t MetalHeap::GetHeapCount(bool texture, MetalHeapStorage storage, MetalHeapBufferIndex index, MetalHeapResourceUsage usage)
{
    Mutex::AutoLock lock(m_Lock);
    // The arguments index nested arrays directly, so values out of range are answered with 0
    // first.
    if (storage >= kStorageClasses || index >= kSizeClasses || usage >= kUsageClasses)
        return 0;
    return (texture ? m_TextureHeaps : m_BufferHeaps)[storage][index][usage].size();
}

size_t MetalHeap::GetAliasableQueueLength()
{
    Mutex::AutoLock lock(m_Lock);
    return m_Aliasable.size();
}

size_t MetalHeap::GetLiveTextureCount(const std::shared_ptr<mtl::Heap>& heap)
{
    Mutex::AutoLock lock(m_Lock);
    // Uses find rather than the index operator, so asking about an unknown heap adds no empty
    // record.
    auto it = m_TexturesByHeap.find(heap);
    return it != m_TexturesByHeap.end() ? it->second.size() : 0;
}

#pragma once
// MetalHeap: buffers and textures placed in Metal heaps, so transient
// GPU-only resources (render surfaces, the tessellation data of patch draws)
// share memory and can be made aliasable once their frame no longer needs
// them. Heaps are kept in classes by storage (CPU cache mode + 2 x storage
// mode), size (seven fixed classes and one for anything larger) and use
// (plain, shader-write or render-target textures, aliasable); a heap of the
// right class with room is reused, a new heap of the class's block size is
// made when none has, and a heap idle for more than 60 frames (at once for
// the largest class) that holds nothing is returned to the system.
//
// Everything is active only when the device supports heaps
// (metal::g_MetalCaps.heaps); otherwise buffers are not made here (null),
// textures are made on the device and the upkeep does nothing.
//
// Ownership: the device core owns one; heaps, the live textures of each
// texture heap and the queued aliasable resources are held by strong
// reference until released.
// Threads: every operation takes the heap's mutex, so graphics-job worker
// devices may place buffers while the device thread makes textures.
// Failures: a storage the heaps cannot hold (managed, memoryless, an
// unknown cache mode) or a heap the device refuses gives a null buffer and a
// texture made on the device.
#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace mtl
{
class Heap;
class Buffer;
class Texture;
class Resource;
struct TextureDescriptor;
struct HeapDescriptor;
} // namespace mtl
struct MetalScratchBufferArea;

class MetalHeap
{
public:
    typedef uint32_t MetalHeapStorage;
    typedef uint32_t MetalHeapBufferIndex;
    typedef uint32_t MetalHeapResourceUsage;
    enum : uint32_t
    {
        kStorageClasses = 6,
        kSizeClasses = 8,
        kUsageClasses = 3,
        kLargestIndex = 7,
        kIdleFrames = 60,
        // Returned by HeapStorage for options no heap can hold.
        kInvalidStorage = 0xFFFFFFFFu,
    };
    // Largest resource of size classes 0-6 and the size of a new heap of each class.
    static const uint32_t HeapBufferSizes[7];
    static const uint32_t HeapBufferBlock[7];

    static MetalHeapStorage HeapStorage(uint64_t resourceOptions);
    static MetalHeapBufferIndex HeapBufferIndex(uint64_t size);
    static MetalHeapResourceUsage HeapBufferUsage(bool aliasable) { return aliasable ? 2 : 0; }
    static MetalHeapResourceUsage HeapTextureUsage(const mtl::TextureDescriptor& descriptor, bool aliasable);

    MetalHeap();
    ~MetalHeap();
    MetalHeap(const MetalHeap&) = delete;
    MetalHeap& operator=(const MetalHeap&) = delete;

    // A buffer placed in a heap of its class (null without heap support or
    // when no heap can be made); fills `area` (offset 0) when given.
    std::shared_ptr<mtl::Buffer> CreateBuffer(uint32_t length, uint64_t resourceOptions, MetalScratchBufferArea* area, bool aliasable);
    // A texture placed in a heap of its class, or made on the device.
    std::shared_ptr<mtl::Texture> CreateTexture(const mtl::TextureDescriptor& descriptor, bool aliasable);
    // The allocation itself, in `heap` (recorded as live there) or, with no
    // heap, on the device; the class is not chosen here.
    std::shared_ptr<mtl::Texture> CreateTexture(const std::shared_ptr<mtl::Heap>& heap, const mtl::TextureDescriptor& descriptor, bool aliasable);
    // The texture is being destroyed: its heap no longer counts it as live.
    void ReleaseTexture(const std::shared_ptr<mtl::Texture>& texture);
    // Once a frame (force: every empty heap): returns idle heaps.
    void SwapBuffers(bool force);
    // Queues a heap resource to be made aliasable at the frame's end; false
    // for a resource not made in a heap.
    bool MakeAliasable(const std::shared_ptr<mtl::Resource>& resource);
    // End of frame, before the commit: every queued resource becomes aliasable.
    void AliasResources();
    void Clear();

    // ---- state, for tests ----
    size_t GetHeapCount(bool texture, MetalHeapStorage storage, MetalHeapBufferIndex index, MetalHeapResourceUsage usage);
    size_t GetAliasableQueueLength();
    size_t GetLiveTextureCount(const std::shared_ptr<mtl::Heap>& heap);

private:
    struct Entry
    {
        std::shared_ptr<mtl::Heap> heap;
        uint32_t frame = 0;
    };
    typedef std::vector<Entry> Heaps[kStorageClasses][kSizeClasses][kUsageClasses];

    std::shared_ptr<mtl::Heap> FindHeap(MetalHeapStorage storage, MetalHeapResourceUsage usage, MetalHeapBufferIndex index, uint64_t size,
                                        uint64_t alignment, bool texture);
    std::shared_ptr<mtl::Heap> CreateHeap(const mtl::HeapDescriptor& descriptor);
    std::shared_ptr<mtl::Heap> NewHeapFor(MetalHeapStorage storage, MetalHeapBufferIndex index, uint64_t required);
    void ReleaseHeap(const std::shared_ptr<mtl::Heap>& heap);
    void QueueAliasable(const std::shared_ptr<mtl::Resource>& resource);

    Mutex m_Lock;
    Heaps m_BufferHeaps;
    Heaps m_TextureHeaps;
    std::map<std::shared_ptr<mtl::Heap>, std::set<std::shared_ptr<mtl::Texture>>> m_TexturesByHeap;
    std::deque<std::shared_ptr<mtl::Resource>> m_Aliasable;
};

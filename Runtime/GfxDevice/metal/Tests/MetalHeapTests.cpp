// Heaps of the Metal device: the class tables, placement in a heap of the
// right class, the return of idle heaps, aliasing at the end of the frame
// (through the device's own frame end) and the paths without heap support.
#include "Runtime/GfxDevice/metal/MetalHeap.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <memory>

namespace MetalHeapTestsFile
{
// Places buffers and textures through MetalHeap and then looks at which heap each landed in, how
// many bytes that heap has in use and how many heaps a class holds. A class is addressed by four
// values: texture or buffer, storage class, size index and usage class. Time is the process-wide
// frame counter, which the tests move by hand, while SwapBuffers does the upkeep for texture heaps
// or buffer heaps depending on its argument. Aliasing is a separate step: resources wait in a
// queue until AliasResources runs, either called directly or from the device's frame end.
constexpr uint64_t kShared = 0x00;
constexpr uint64_t kManaged = 0x10;
constexpr uint64_t kPrivate = 0x20;

struct MetalHeaps : testing::Test
{
    MetalHeaps() : savedFrame(metal::g_FrameCounter.load()), savedSafe(metal::g_SafeFrame.load())
    {
        // Caps() rewrites g_MetalCaps, so it has to run before heap support is forced on, or the
        // flag could be lost.
        rig.Caps();
        metal::g_MetalCaps.heaps = true;
        // Heaps made by a test are therefore stamped from frame 1, which the idle counts below
        // rely on.
        metal::g_FrameCounter = 1;
    }
    ~MetalHeaps() override
    {
        metal::g_FrameCounter = savedFrame;
        metal::g_SafeFrame = savedSafe;
    }
    // Declared first, so it is built before the frame numbers are saved and destroyed after they
    // are put back.
    metaltestrig::MetalHostRig rig;
    uint32_t savedFrame;
    uint32_t savedSafe;
};

struct ClassCase
{
    // Holds storage options for the first table and a size in bytes for the second.
    uint64_t value;
    uint32_t expected;
};

TEST_F(MetalHeaps, ClassTables)
{
    // The valid results equal twice the storage mode, taken from bit 4 upwards, plus the low bit:
    // 0x21 gives 2 * 2 + 1 = 5. Mode 3 and a low part of 2 have no class.
    for (const ClassCase& c : {ClassCase{kShared, 0}, ClassCase{kShared | 1, 1}, ClassCase{kManaged, 2}, ClassCase{kPrivate, 4}, ClassCase{kPrivate | 1, 5},
                               ClassCase{0x30, MetalHeap::kInvalidStorage}, ClassCase{2, MetalHeap::kInvalidStorage}})
        EXPECT_EQ(MetalHeap::HeapStorage(c.value), c.expected) << c.value;
    // Upper limits are inclusive. The sampled ones fit 16384 times 4 to the power of the index:
    // 262144 is 16384 * 16, index 2, and 67108864 is 16384 * 4096, index 6. One byte more falls
    // into the open-ended index 7.
    for (const ClassCase& c : {ClassCase{0, 0}, ClassCase{16384, 0}, ClassCase{16385, 1}, ClassCase{20000, 1}, ClassCase{262144, 2},
                               ClassCase{4194305, 5}, ClassCase{67108864, 6}, ClassCase{67108865, 7}})
        EXPECT_EQ(MetalHeap::HeapBufferIndex(c.value), c.expected) << c.value;
    mtl::TextureDescriptor d;
    d.usage = mtl::kTextureUsageShaderRead;
    EXPECT_EQ(MetalHeap::HeapTextureUsage(d, false), 0u);
    d.usage = mtl::kTextureUsageShaderRead | mtl::kTextureUsageRenderTarget;
    EXPECT_EQ(MetalHeap::HeapTextureUsage(d, false), 1u);
    d.usage = mtl::kTextureUsageShaderWrite;
    EXPECT_EQ(MetalHeap::HeapTextureUsage(d, false), 1u);
    // The aliasable argument wins over the usage bits: the same shader-write descriptor moves from
    // class 1 to class 2.
    EXPECT_EQ(MetalHeap::HeapTextureUsage(d, true), 2u);
    EXPECT_EQ(MetalHeap::HeapBufferUsage(true), 2u);
    EXPECT_EQ(MetalHeap::HeapBufferUsage(false), 0u);
}

TEST_F(MetalHeaps, BuffersOfAClassShareAHeapOfTheClassBlockSize)
{
    MetalHeap heap;
    MetalScratchBufferArea area;
    // 20000 bytes is size index 1 and private storage is class 4, hence the key (false, 4, 1, 0)
    // below. The heap itself is 2 MiB, so it has room for more buffers of this class.
    std::shared_ptr<mtl::Buffer> a = heap.CreateBuffer(20000, kPrivate, &area, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->heap(), nullptr);
    EXPECT_EQ(a->heap()->size(), 2097152u);
    EXPECT_EQ(a->storageMode(), mtl::kStoragePrivate);
    EXPECT_EQ(heap.GetHeapCount(false, 4, 1, 0), 1u);
    EXPECT_EQ(area.buffer, a);
    EXPECT_EQ(area.size, 20000u);
    // Private storage is not mapped for the CPU, so the area carries a buffer but no address.
    EXPECT_EQ(area.GetCPUAddress(), nullptr);
    std::shared_ptr<mtl::Buffer> b = heap.CreateBuffer(20000, kPrivate, nullptr, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->heap(), a->heap());
    EXPECT_EQ(heap.GetHeapCount(false, 4, 1, 0), 1u);
    // A smaller request prefers the next class's heap with room.
    std::shared_ptr<mtl::Buffer> small = heap.CreateBuffer(1000, kPrivate, nullptr, false);
    EXPECT_EQ(small->heap(), a->heap());
    // On its own 1000 bytes would be index 0. The count of zero shows that no heap was made there.
    EXPECT_EQ(heap.GetHeapCount(false, 4, 0, 0), 0u);
    // Shared storage is another class, with CPU-visible contents.
    MetalScratchBufferArea sharedArea;
    std::shared_ptr<mtl::Buffer> shared = heap.CreateBuffer(100, kShared, &sharedArea, false);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared->heap(), a->heap());
    EXPECT_NE(sharedArea.GetCPUAddress(), nullptr);
}

TEST_F(MetalHeaps, TheLargestClassGetsAHeapOfItsOwnSizeReturnedAtOnce)
{
    MetalHeap heap;
    // 104857600 bytes is above the 67108864 limit of index 6, so this is index 7.
    const uint32_t size = 100u * 1024 * 1024;
    std::shared_ptr<mtl::Buffer> big = heap.CreateBuffer(size, kPrivate, nullptr, false);
    ASSERT_NE(big, nullptr);
    // This reference keeps the heap object alive, so the counts below tell what MetalHeap still
    // lists, not whether the object exists.
    std::shared_ptr<mtl::Heap> own = big->heap();
    EXPECT_EQ(own->size(), size_t(size));
    heap.SwapBuffers(false);
    EXPECT_EQ(heap.GetHeapCount(false, 4, 7, 0), 1u); // still used
    big.reset();
    heap.SwapBuffers(false);
    EXPECT_EQ(heap.GetHeapCount(false, 4, 7, 0), 0u); // no 60 frames' wait
}

TEST_F(MetalHeaps, IdleHeapsGoAfterSixtyFramesOnlyWhenEmpty)
{
    MetalHeap heap;
    std::shared_ptr<mtl::Buffer> b = heap.CreateBuffer(4096, kShared, nullptr, false);
    b.reset();
    // The buffer was placed in frame 1. At 61 the heap has been idle for exactly 60 frames and
    // stays; at 62 it is past the limit and goes.
    metal::g_FrameCounter = 61;
    heap.SwapBuffers(false);
    EXPECT_EQ(heap.GetHeapCount(false, 0, 0, 0), 1u);
    metal::g_FrameCounter = 62;
    heap.SwapBuffers(false);
    EXPECT_EQ(heap.GetHeapCount(false, 0, 0, 0), 0u);

    // A texture heap stays while it holds a live texture, and while its
    // released texture is still alive somewhere.
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 16, 16, false);
    d.storage = mtl::kStoragePrivate;
    d.usage = mtl::kTextureUsageRenderTarget;
    std::shared_ptr<mtl::Texture> t = heap.CreateTexture(d, false);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->heap(), nullptr);
    EXPECT_EQ(heap.GetLiveTextureCount(t->heap()), 1u);
    EXPECT_EQ(heap.GetHeapCount(true, 4, 0, 1), 1u);
    heap.SwapBuffers(true);
    EXPECT_EQ(heap.GetHeapCount(true, 4, 0, 1), 1u);
    // The live count follows ReleaseTexture, not the shared pointer. `t` still owns the texture
    // here, so its bytes remain in use.
    heap.ReleaseTexture(t);
    EXPECT_EQ(heap.GetLiveTextureCount(t->heap()), 0u);
    heap.SwapBuffers(true);
    EXPECT_EQ(heap.GetHeapCount(true, 4, 0, 1), 1u); // its bytes are still used
    t.reset();
    // The frame counter is still 62, so an empty texture heap goes without the 60-frame wait that
    // buffer heaps get.
    heap.SwapBuffers(true);
    EXPECT_EQ(heap.GetHeapCount(true, 4, 0, 1), 0u);

    // An aliased texture uses no bytes, yet its heap stays while it is live.
    std::shared_ptr<mtl::Texture> transient = heap.CreateTexture(d, true);
    ASSERT_NE(transient->heap(), nullptr);
    heap.AliasResources();
    EXPECT_EQ(transient->heap()->usedSize(), 0u);
    heap.SwapBuffers(true);
    EXPECT_EQ(heap.GetHeapCount(true, 4, 0, 2), 1u);
    // `transient` is still held, but its bytes were already given up by aliasing, so ending its
    // live state is enough to let the heap go.
    heap.ReleaseTexture(transient);
    heap.SwapBuffers(true);
    EXPECT_EQ(heap.GetHeapCount(true, 4, 0, 2), 0u);
}

TEST_F(MetalHeaps, StorageHeapsCannotHoldFallsBack)
{
    MetalHeap heap;
    // HeapStorage does give managed storage a class, yet placement is refused. A buffer request
    // then returns null and leaves the fallback to the caller, while a texture request makes a
    // texture outside any heap.
    EXPECT_EQ(heap.CreateBuffer(4096, kManaged, nullptr, false), nullptr);
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 8, 8, false);
    d.storage = mtl::kStorageManaged;
    std::shared_ptr<mtl::Texture> t = heap.CreateTexture(d, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->heap(), nullptr);
    // Without heap support nothing is placed in heaps.
    metal::g_MetalCaps.heaps = false;
    EXPECT_EQ(heap.CreateBuffer(4096, kPrivate, nullptr, false), nullptr);
    d.storage = mtl::kStoragePrivate;
    std::shared_ptr<mtl::Texture> direct = heap.CreateTexture(d, false);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->heap(), nullptr);
    // A texture without a heap has no heap memory to give back, so it is refused.
    EXPECT_FALSE(heap.MakeAliasable(direct));
}

TEST_F(MetalHeaps, AliasableResourcesGiveTheirMemoryBackAtTheFrameEnd)
{
    MetalHeap heap;
    // Passing true for the last argument both selects usage class 2 and queues the buffer, without
    // a separate MakeAliasable call.
    std::shared_ptr<mtl::Buffer> transient = heap.CreateBuffer(8192, kPrivate, nullptr, true);
    ASSERT_NE(transient, nullptr);
    EXPECT_EQ(heap.GetHeapCount(false, 4, 0, 2), 1u);
    EXPECT_EQ(heap.GetAliasableQueueLength(), 1u);
    EXPECT_TRUE(heap.MakeAliasable(transient)); // queued once
    EXPECT_EQ(heap.GetAliasableQueueLength(), 1u);
    auto onDevice = rig.device->NewBuffer(64, 0);
    EXPECT_FALSE(heap.MakeAliasable(onDevice));
    const std::shared_ptr<mtl::Heap> h = transient->heap();
    EXPECT_EQ(h->usedSize(), 8192u);
    // Being queued changes nothing yet: 8192 bytes stay in use until this call. Afterwards later
    // placements may take over the memory, so the contents of `transient` can no longer be relied
    // on although the pointer is still held.
    heap.AliasResources();
    EXPECT_EQ(h->usedSize(), 0u);
    EXPECT_EQ(heap.GetAliasableQueueLength(), 0u);
}

TEST_F(MetalHeaps, TheDevicesFrameEndAliasesItsHeapResources)
{
    GfxDeviceMetal* device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps());
    // The Caps() call in the line above refilled g_MetalCaps, so the fixture's setting has to be
    // made again before anything is placed.
    metal::g_MetalCaps.heaps = true;
    MetalScratchBufferArea area;
    std::shared_ptr<mtl::Buffer> transient = device->CreateBufferFromHeap(4096, kPrivate, &area, true);
    ASSERT_NE(transient, nullptr);
    const std::shared_ptr<mtl::Heap> h = transient->heap();
    EXPECT_EQ(h->usedSize(), 4096u);
    device->BeginFrame();
    // Nothing here calls AliasResources itself; the drop from 4096 bytes to 0 comes from the frame
    // end inside PresentFrame.
    device->PresentFrame();
    EXPECT_EQ(h->usedSize(), 0u);
    EXPECT_EQ(device->GetHeap().GetAliasableQueueLength(), 0u);
    rig.device->ResumeGpu();
    ZELTO_DELETE(device, kMemGfxDevice);
}
} // namespace MetalHeapTestsFile

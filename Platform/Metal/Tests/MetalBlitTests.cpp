// Blits, copies, mip generation, CPU access, texture views, heaps and the
// library "compiler" of the in-memory GPU.
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace MetalBlitTestsFile
{
using metaltest::TestDevice;

// The vector dies when this returns, so callers rely on NewBuffer having taken its own copy of the
// bytes. Shared storage is the default because most uses want bytes the CPU can reach too.
std::shared_ptr<mtl::Buffer> Bytes(TestDevice& t, std::vector<uint8_t> bytes, mtl::StorageMode storage = mtl::kStorageShared)
{
    return t.device->NewBuffer(bytes.data(), bytes.size(), mtl::ResourceOptions(storage));
}

// The bytes are followed through two hops: `from` holds 1 to 16, the copy from offset 4 puts 5 to
// 12 into `through`, and the copy from its offset 2 picks 7, 8, 9, 10, which land at bytes 10 to
// 13 of `to`.
TEST(MetalBlit, BufferCopiesAndFillsMoveExactlyTheirRanges)
{
    TestDevice t;
    std::vector<uint8_t> source(16);
    std::iota(source.begin(), source.end(), uint8_t(1));
    auto from = Bytes(t, source);
    auto through = t.device->NewBuffer(16, mtl::ResourceOptions(mtl::kStoragePrivate));
    auto to = t.device->NewBuffer(16, mtl::ResourceOptions(mtl::kStorageShared));
    // Private storage gives the CPU no pointer, so what `through` holds can be seen only by
    // copying it on into a shared buffer.
    EXPECT_EQ(through->contents(), nullptr);
    auto buffer = t.queue->CommandBuffer();
    auto blit = buffer->BlitCommandEncoder();
    blit->CopyFromBuffer(from, 4, through, 0, 8); // private storage still holds GPU data
    // The fill has to be encoded before the copy into `to`; the other way round it would wipe the
    // four copied bytes.
    blit->FillBuffer(to, 0, 16, 0xAA);
    blit->CopyFromBuffer(through, 2, to, 10, 4);
    blit->EndEncoding();
    t.Run(buffer);
    const uint8_t* out = static_cast<const uint8_t*>(to->contents());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
              (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 7, 8, 9, 10, 0xAA, 0xAA}));
}

// A new buffer reads zero however large it is, keeps what the CPU and the
// GPU thread write into it, and copies between a small and a large one
// land exactly.
TEST(MetalBlit, NewBuffersOfEverySizeReadZeroAndKeepWhatIsWritten)
{
    TestDevice t;
    // The lengths run from a single byte to an odd size just over 4 MiB, with 65535 and 65536 on
    // both sides of a 64 KiB boundary.
    for (size_t length : {size_t(1), size_t(4096), size_t(65535), size_t(65536), size_t(4u << 20) + 3})
    {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        auto buffer = t.device->NewBuffer(length, mtl::ResourceOptions(mtl::kStorageShared));
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->length(), length);
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer->contents());
        for (size_t at = 0; at < length; at += 997)
            ASSERT_EQ(bytes[at], 0u) << "at " << at;
        // The sampling stride can step over the end (for 4096 bytes it stops at 3988), so the last
        // byte is read on its own.
        EXPECT_EQ(bytes[length - 1], 0u);
        // The CPU writes this before the command buffer is committed. The copy below ends one byte
        // short of it, so only a one-byte buffer may lose it.
        static_cast<uint8_t*>(buffer->contents())[length - 1] = 0x5A;
        auto small = Bytes(t, {7, 8, 9, 10});
        auto command = t.queue->CommandBuffer();
        auto blit = command->BlitCommandEncoder();
        // Offsets are unsigned, so length - 5 would wrap round for the one-byte buffer.
        if (length >= 5)
            blit->CopyFromBuffer(small, 0, buffer, length - 5, 4);
        blit->FillBuffer(buffer, 0, 1, 0x11);
        blit->EndEncoding();
        t.Run(command);
        EXPECT_EQ(bytes[0], 0x11);
        // With one byte, first and last are the same, and the GPU's fill comes after the CPU's
        // write.
        EXPECT_EQ(bytes[length - 1], length == 1 ? 0x11 : 0x5A);
        if (length >= 5)
        {
            EXPECT_EQ(std::memcmp(bytes + length - 5, "\x07\x08\x09\x0a", 4), 0);
        }
        // This is the byte just before the copied four, which must still be zero. At a length of 6
        // it would be byte 0, which the fill has set.
        if (length > 6)
        {
            EXPECT_EQ(bytes[length - 6], 0u);
        }
    }
    // The source vector is a temporary that is gone after this statement, so the read below also
    // shows that the buffer owns its bytes.
    auto copied = t.device->NewBuffer(std::vector<uint8_t>(size_t(65536), 0xAB).data(), size_t(65536),
                                      mtl::ResourceOptions(mtl::kStorageShared));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(copied->contents())[size_t(65535)], 0xAB);
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

TEST(MetalBlit, BufferToTextureAndBackHonourRowPitches)
{
    TestDevice t;
    auto texture = t.Texture(mtl::kPixelFormatRG8Unorm, 4, 3, 1, mtl::kStoragePrivate);
    // Rows of 2 pixels (4 bytes) with a pitch of 6.
    auto upload = Bytes(t, {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0});
    auto readback = t.device->NewBuffer(8, mtl::ResourceOptions(mtl::kStorageShared));
    auto buffer = t.queue->CommandBuffer();
    auto blit = buffer->BlitCommandEncoder();
    blit->CopyFromBuffer(upload, 0, 6, 0, mtl::Size{2, 2, 1}, texture, 0, 0, mtl::Origin{1, 1, 0});
    // The readback pitch of 4 packs the rows tightly, so the two padding bytes of each upload row
    // must not turn up in the result.
    blit->CopyFromTexture(texture, 0, 0, mtl::Origin{1, 1, 0}, mtl::Size{2, 2, 1}, readback, 0, 4, 0);
    blit->EndEncoding();
    t.Run(buffer);
    const uint8_t* out = static_cast<const uint8_t*>(readback->contents());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Only the copied pixels changed.
    const std::vector<uint8_t>& image = texture->Image(0, 0);
    // A texture row is 4 pixels of 2 bytes, 8 in all. The copied block starts at pixel (1, 1),
    // byte 8 + 2 = 10, while byte 14 belongs to pixel (3, 1), just right of the block.
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[1 * 8 + 2], 1);
    EXPECT_EQ(image[1 * 8 + 6], 0);
}

// The two-argument copy must bring over both mip levels. The region copy moves one column, x = 1
// over two rows, into the last column of `c`.
TEST(MetalBlit, TextureToTextureRegionAndWholeCopies)
{
    TestDevice t;
    auto a = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead, 2);
    auto b = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead, 2);
    auto c = t.Texture(mtl::kPixelFormatRGBA8Unorm, 4, 4);
    std::vector<uint8_t> level0(16), level1 = {9, 9, 9, 9};
    std::iota(level0.begin(), level0.end(), uint8_t(0));
    a->ReplaceRegion(mtl::Region::Make2D(0, 0, 2, 2), 0, level0.data(), 8);
    a->ReplaceRegion(mtl::Region::Make2D(0, 0, 1, 1), 1, level1.data(), 4);
    auto buffer = t.queue->CommandBuffer();
    auto blit = buffer->BlitCommandEncoder();
    blit->CopyFromTexture(a, b);
    blit->CopyFromTexture(a, 0, 0, mtl::Origin{1, 0, 0}, mtl::Size{1, 2, 1}, c, 0, 0, mtl::Origin{3, 2, 0});
    blit->EndEncoding();
    t.Run(buffer);
    EXPECT_EQ(t.Read(b, 0), level0);
    EXPECT_EQ(t.Read(b, 1), level1);
    const std::vector<uint8_t> cBytes = t.Read(c);
    // Pixel (3, 2) of a 4-wide image starts at byte (2 * 4 + 3) * 4 = 44 and must hold source
    // pixel (1, 0), bytes 4 to 7. The row below takes source pixel (1, 1), bytes 12 to 15.
    EXPECT_EQ(std::vector<uint8_t>(cBytes.begin() + (2 * 4 + 3) * 4, cBytes.begin() + (2 * 4 + 3) * 4 + 4), (std::vector<uint8_t>{4, 5, 6, 7}));
    EXPECT_EQ(std::vector<uint8_t>(cBytes.begin() + (3 * 4 + 3) * 4, cBytes.begin() + (3 * 4 + 3) * 4 + 4), (std::vector<uint8_t>{12, 13, 14, 15}));
    EXPECT_EQ(cBytes[0], 0);
}

TEST(MetalBlit, MipGenerationBoxFiltersEachLevel)
{
    TestDevice t;
    auto texture = t.Texture(mtl::kPixelFormatR8Unorm, 4, 2, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead, 3);
    ASSERT_EQ(texture->levelCount(), 3);
    const uint8_t pixels[8] = {0, 100, 200, 40, 20, 60, 100, 0};
    texture->ReplaceRegion(mtl::Region::Make2D(0, 0, 4, 2), 0, pixels, 4);
    auto buffer = t.queue->CommandBuffer();
    auto blit = buffer->BlitCommandEncoder();
    blit->GenerateMipmaps(texture);
    blit->EndEncoding();
    t.Run(buffer);
    // Each pixel is the mean of a 2 x 2 block: (0 + 100 + 20 + 60) / 4 = 45 and (200 + 40 + 100 +
    // 0) / 4 = 85.
    EXPECT_EQ(t.Read(texture, 1), (std::vector<uint8_t>{45, 85}));
    // Level 1 is only one pixel high, so the last level averages just its two pixels: (45 + 85) /
    // 2 = 65.
    EXPECT_EQ(t.Read(texture, 2), (std::vector<uint8_t>{65}));
}

TEST(MetalBlit, ViewsShareTheirParentsPixels)
{
    TestDevice t;
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 2, 2, true);
    d.storage = mtl::kStorageShared;
    // The pixel-format-view usage is left out: the sRGB twin of the format is still accepted as a
    // view, while R32Float, also 4 bytes a pixel, is refused.
    d.usage = mtl::kTextureUsageShaderRead | mtl::kTextureUsageRenderTarget;
    auto texture = t.device->NewTexture(d);
    auto srgb = texture->NewTextureView(mtl::kPixelFormatRGBA8Unorm_sRGB);
    // This view begins at the parent's level 1, so its own level 0 is the parent's 1 x 1 level;
    // the write below relies on that shift.
    auto level1 = texture->NewTextureView(mtl::kPixelFormatRGBA8Unorm, mtl::kTextureType2D, 1, 1, 0, 1);
    ASSERT_NE(srgb, nullptr);
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ(level1->width(), 1);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    level1->ReplaceRegion(mtl::Region::Make2D(0, 0, 1, 1), 0, pixel, 4);
    EXPECT_EQ(t.Read(texture, 1), std::vector<uint8_t>(pixel, pixel + 4));
    // Another pixel size, or a format change without the view usage, is refused.
    EXPECT_EQ(texture->NewTextureView(mtl::kPixelFormatR8Unorm), nullptr);
    EXPECT_EQ(texture->NewTextureView(mtl::kPixelFormatR32Float), nullptr);
    EXPECT_TRUE(t.Refused("pixel-format-view usage"));
}

TEST(MetalBlit, CpuAccessRoundTripsASubRegion)
{
    TestDevice t;
    auto texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 4, 4);
    const uint8_t in[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    texture->ReplaceRegion(mtl::Region::Make2D(2, 1, 2, 2), 0, in, 8);
    uint8_t out[sizeof(in)] = {};
    texture->GetBytes(out, 8, mtl::Region::Make2D(2, 1, 2, 2), 0);
    EXPECT_EQ(0, std::memcmp(in, out, sizeof(in)));
    // Prefilled with 0xFF so that a read which wrote nothing would fail. The zero expected shows
    // that the sub-region write did not reach the corner.
    uint8_t corner[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    texture->GetBytes(corner, 4, mtl::Region::Make2D(0, 0, 1, 1), 0);
    EXPECT_EQ(corner[0], 0);
}

TEST(MetalHeap, PlacementsCountUntilReleasedOrAliasable)
{
    TestDevice t;
    auto heap = t.device->NewHeap({4096, mtl::kStoragePrivate});
    ASSERT_NE(heap, nullptr);
    auto a = heap->NewBuffer(1000, mtl::ResourceOptions(mtl::kStoragePrivate));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->heap(), heap);
    // The 1000 bytes asked for count as 1024, so usage follows the rounded size of a placement,
    // not the requested length.
    EXPECT_EQ(heap->usedSize(), 1024u);
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 16, 16, false);
    EXPECT_EQ(t.device->HeapTextureSize(d), 1024u);
    auto b = heap->NewTexture(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap->usedSize(), 2048u);
    // Only 2048 of the 4096 bytes are free, so this placement yields null and must leave the used
    // size as it was.
    EXPECT_EQ(heap->NewBuffer(2100, mtl::ResourceOptions(mtl::kStoragePrivate)), nullptr);
    EXPECT_EQ(heap->usedSize(), 2048u);
    // The texture's 1024 bytes return to the heap at once, while `b` is still alive; releasing it
    // later must not subtract them a second time.
    b->MakeAliasable();
    EXPECT_EQ(heap->usedSize(), 1024u);
    b.reset(); // an aliasable resource was already given back
    EXPECT_EQ(heap->usedSize(), 1024u);
    a.reset();
    EXPECT_EQ(heap->usedSize(), 0u);
    EXPECT_EQ(heap->MaxAvailableSize(256), 4096u);
    // The heap is empty here, so it is the shared storage mode, not lack of room, that gets this
    // buffer refused by a private heap.
    EXPECT_EQ(heap->NewBuffer(16, mtl::ResourceOptions(mtl::kStorageShared)), nullptr);
    EXPECT_TRUE(t.Refused("storage mode differs"));
}

TEST(MetalLibrary, CompilerReadsTheDeclaredFunctions)
{
    TestDevice t;
    std::string error;
    auto library = t.device->NewLibraryWithSource(
        "#include <metal_stdlib>\nstruct V { float4 p; };\nvertex V xlatMtlMain(uint vid [[vertex_id]]) { V v; return v; }\n"
        "fragment half4 frag_1(V in [[stage_in]]) { return half4(1); }\nkernel void CSMain(uint3 id [[thread_position_in_grid]]) {}\n",
        &error);
    ASSERT_NE(library, nullptr) << error;
    // Names come back in source order, and the struct is not among them.
    EXPECT_EQ(library->functionNames(), (std::vector<std::string>{"xlatMtlMain", "frag_1", "CSMain"}));
    EXPECT_EQ(library->NewFunction("frag_1")->functionType(), 2);
    EXPECT_EQ(library->NewFunction("CSMain")->functionType(), 3);
    EXPECT_EQ(library->NewFunction("missing"), nullptr);
    std::string computeError;
    EXPECT_NE(t.device->NewComputePipelineState(library->NewFunction("CSMain"), &computeError), nullptr);
    // A compute pipeline takes only a kernel; a fragment function gives null and fills the error
    // string.
    EXPECT_EQ(t.device->NewComputePipelineState(library->NewFunction("frag_1"), &computeError), nullptr);
    EXPECT_FALSE(computeError.empty());
}

TEST(MetalLibrary, SourceWithoutFunctionsFailsToCompile)
{
    TestDevice t;
    // None of these declares a vertex, fragment or kernel function: a struct alone, a function
    // without a stage qualifier and a stage keyword inside a comment must not count as one.
    for (const char* source : {"", "struct V { float4 p; };", "float helper(float x) { return x; }", "// vertex float4 f("})
    {
        std::string error;
        EXPECT_EQ(t.device->NewLibraryWithSource(source, &error), nullptr) << source;
        EXPECT_NE(error.find("Compilation failed"), std::string::npos) << source;
    }
}
} // namespace MetalBlitTestsFile

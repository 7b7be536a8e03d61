// The block walk of the ETC2/EAC decoders (patch placement and clipping at
// full and half size, both block halves in order, the big-endian block
// readers) and the texel walk that fills generated textures.
#include "Runtime/Graphics/TextureBlockDispatch.h"

#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureDecompression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TextureBlockDispatchTestsFile
{
// What the recording decoders saw, in call order. Cleared by each test's
// recorder before use.
struct Call
{
    char half;
    uint64_t block;
    // Counted in destination pixels from s_Base, not in bytes, and including any row padding.
    size_t offset;
    int grid, patchW, patchH;
};
// Decoders are passed to the dispatch as plain function pointers, which cannot carry state, so the
// record has to live at namespace scope.
std::vector<Call> s_Calls;
const uint8_t* s_Base = nullptr;

// Takes the place of a block decoder. Half tells the first decoder of a pair from the second. The
// block value it writes is a small index in these tests and so cannot be mistaken for the 0xEE
// fill.
template<char Half>
void Record(uint64_t block, uint8_t* dst, int pitch, int gridW, int gridH, int patchW, int patchH, int bytesPerPixel)
{
    EXPECT_EQ(gridW, gridH);
    s_Calls.push_back(Call{Half, block, size_t(dst - s_Base) / size_t(bytesPerPixel), gridW, patchW, patchH});
    // Mark the patch so a test sees exactly what was covered.
    for (int y = 0; y < patchH; ++y)
        for (int x = 0; x < patchW; ++x)
            dst[size_t(y) * size_t(pitch) + size_t(x) * size_t(bytesPerPixel)] = uint8_t(block);
}

// Returns the index instead of reading the source, so a one-byte source is enough and each
// recorded call names the block it came from.
uint64_t ReadIndex(const uint8_t*, int index) { return uint64_t(index); }

// Sets up the shared record for one destination and clears it again at the end of the scope. The
// vector must already have its final size, as a reallocation would leave s_Base pointing at the
// old storage. Only one may be alive at a time.
class Recorder
{
public:
    explicit Recorder(std::vector<uint8_t>& dst)
    {
        s_Calls.clear();
        s_Base = dst.data();
    }
    ~Recorder()
    {
        s_Calls.clear();
        s_Base = nullptr;
    }
};

TEST(TextureBlockDispatch, BlockReadersAreBigEndian)
{
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The first byte becomes the most significant one. For 16-byte blocks, start and end are the
    // two halves of the same block, so both are read with index 0. ReadNoBlock yields 0 for
    // formats without a second half.
    EXPECT_EQ(0x0102030405060708ull, Get64BitBlock(bytes, 0));
    EXPECT_EQ(0x090A0B0C0D0E0F10ull, Get64BitBlock(bytes, 1));
    EXPECT_EQ(0x0102030405060708ull, Get128BitBlockStart(bytes, 0));
    EXPECT_EQ(0x090A0B0C0D0E0F10ull, Get128BitBlockEnd(bytes, 0));
    EXPECT_EQ(0u, ReadNoBlock(bytes, 0));
}

TEST(TextureBlockDispatch, PatchesByImageAndDestinationSize)
{
    struct Patch
    {
        size_t offset;
        int grid, w, h;
    };
    // The offset is row * destination width + column. For 6 by 6 at full size the second block row
    // starts at 4 * 6 = 24 and its second block at 28. At half size a block covers 2 by 2 pixels,
    // so 6 by 6 into 3 by 3 puts the last block at 2 * 3 + 2 = 8, clipped to one pixel. The grid
    // stays at 4 or 2 even when the patch is smaller.
    const struct
    {
        const char* name;
        int width, height, dstWidth, dstHeight;
        std::vector<Patch> patches;  // block order
    } cases[] = {
        // Not a multiple of 4: the last column and row are 2 wide and high.
        {"6 x 6 full", 6, 6, 6, 6, {{0, 4, 4, 4}, {4, 4, 2, 4}, {24, 4, 4, 2}, {28, 4, 2, 2}}},
        {"8 x 8 into 4 x 4", 8, 8, 4, 4, {{0, 2, 2, 2}, {2, 2, 2, 2}, {8, 2, 2, 2}, {10, 2, 2, 2}}},
        {"4 x 4 full", 4, 4, 4, 4, {{0, 4, 4, 4}}},
        {"6 x 6 into 3 x 3", 6, 6, 3, 3, {{0, 2, 2, 2}, {2, 2, 1, 2}, {6, 2, 2, 1}, {8, 2, 1, 1}}},
        {"2 x 1 full", 2, 1, 2, 1, {{0, 4, 2, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The 8 extra bytes are a guard zone that shows a write past the image.
        std::vector<uint8_t> dst(size_t(c.dstWidth * c.dstHeight) + 8, 0xEE);
        Recorder recorder(dst);
        const uint8_t src[1] = {0};
        DecompressETC2Dispatch<1>(&ReadIndex, &Record<'a'>, &ReadIndex, &Record<'b'>, dst.data(), src, c.width, c.height, c.dstWidth, c.dstHeight);
        // Each block is recorded twice, once per half. This has to stop the test on failure,
        // because the loop below indexes the calls by it.
        ASSERT_EQ(c.patches.size() * 2, s_Calls.size());
        for (size_t i = 0; i < c.patches.size(); ++i)
        {
            SCOPED_TRACE(i);
            // Both halves of a block run in turn, into the same patch.
            const Call& first = s_Calls[2 * i];
            const Call& second = s_Calls[2 * i + 1];
            EXPECT_EQ('a', first.half);
            EXPECT_EQ('b', second.half);
            EXPECT_EQ(uint64_t(i), first.block);
            EXPECT_EQ(uint64_t(i), second.block);
            EXPECT_EQ(c.patches[i].offset, first.offset);
            EXPECT_EQ(first.offset, second.offset);
            EXPECT_EQ(c.patches[i].grid, first.grid);
            EXPECT_EQ(c.patches[i].w, first.patchW);
            EXPECT_EQ(c.patches[i].h, first.patchH);
        }
        // Every destination pixel covered once, nothing past it.
        for (int i = 0; i < c.dstWidth * c.dstHeight; ++i)
            EXPECT_NE(0xEE, dst[size_t(i)]) << i;
        for (size_t i = size_t(c.dstWidth * c.dstHeight); i < dst.size(); ++i)
            EXPECT_EQ(0xEE, dst[i]) << i;
    }
}

// Decodes 6 by 6 pixels into rows that are 8 apart. The two spare columns and the rows below the
// image must keep their fill.
TEST(TextureBlockDispatch, APaddedDestinationKeepsItsPaddingWithTheClippedForm)
{
    std::vector<uint8_t> dst(8 * 8, 0xEE);
    Recorder recorder(dst);
    const uint8_t src[1] = {0};
    DecompressETC2DispatchPitched<1>(&ReadIndex, &Record<'a'>, &ReadNoBlock, &DecompressNoBlock, dst.data(), src, 6, 6, 6, 6, 8);
    // The empty second half records nothing, so there is one call per block instead of two.
    ASSERT_EQ(4u, s_Calls.size());
    // Block 2 opens the second block row at 4 * 8 = 32; using the image width in place of the
    // pitch would give 24.
    EXPECT_EQ(size_t(4 * 8), s_Calls[2].offset) << "rows one pitch apart";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(x < 6 && y < 6, dst[size_t(y * 8 + x)] != 0xEE) << x << "," << y;
}

TEST(TextureBlockDispatch, TheHalvesOfAnRGBlockEachWriteTheirOwnChannel)
{
    // EAC blocks with multiplier 0 decode to their base value everywhere:
    // red 200 from the first half, green 100 from the second.
    std::vector<uint8_t> blocks;
    // Emits the most significant byte first, as the block readers expect: 200 followed by seven
    // zeros, then 100 followed by seven zeros, 16 bytes for one block.
    for (uint64_t v : {uint64_t(200) << 56, uint64_t(100) << 56})
        for (int i = 7; i >= 0; --i)
            blocks.push_back(uint8_t(v >> (8 * i)));
    for (GraphicsFormat layout : {kFormatRG8_UNorm, kFormatRGBA8_UNorm})
    {
        SCOPED_TRACE(int(layout));
        const size_t bytes = layout == kFormatRG8_UNorm ? 2 : 4;
        // Filled with 0xEE, or 238, which no channel is expected to hold, so a channel left
        // unwritten fails the checks.
        std::vector<uint8_t> out(16 * bytes, 0xEE);
        ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRG_EAC_UNorm, layout, 4, 4, blocks.data(), blocks.size(), 4, 4, out.data()));
        for (size_t p = 0; p < 16; ++p)
        {
            EXPECT_EQ(200, out[p * bytes]) << p;
            EXPECT_EQ(100, out[p * bytes + 1]) << p;
            if (bytes == 4)
            {
                // The source has no blue or alpha, so the wider layout must be completed with 0
                // and full opacity.
                EXPECT_EQ(0, out[p * bytes + 2]) << p;
                EXPECT_EQ(255, out[p * bytes + 3]) << p;
            }
        }
    }
}

TEST(TextureBlockDispatch, GenerateTextureVisitsEveryTexelRowByRow)
{
    EnsureObjectSystemInitialized();
    ScopedRecordingGfxDevice device;
    struct Case
    {
        // The step is the size of a texel in bytes.
        GraphicsFormat format;
        size_t step;
    };
    for (const Case c : {Case{kFormatRGBA8_UNorm, 4}, Case{kFormatR8_UNorm, 1}, Case{kFormatRGBA16_SFloat, 8}})
    {
        SCOPED_TRACE(int(c.format));
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        ASSERT_TRUE(texture->InitTexture(3, 2, c.format, 0, 1, -1, 0));
        std::vector<std::pair<int, int>> visited;
        const uint8_t* first = nullptr;
        std::vector<size_t> offsets;
        auto record = [&](Texture2D* t, auto* texel, int x, int y, int w, int h) {
            EXPECT_EQ(texture, t);
            EXPECT_EQ(3, w);
            EXPECT_EQ(2, h);
            // Offsets are taken in bytes from the first texel seen, so one check serves both
            // pointer types.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(texel);
            if (first == nullptr)
                first = p;
            offsets.push_back(size_t(p - first));
            visited.emplace_back(x, y);
            *reinterpret_cast<uint8_t*>(texel) = uint8_t(10 * y + x);
        };
        // The element type differs from the texel: a half-float texel is four uint16_t elements,
        // so the walk must advance by the format size and not by one element.
        if (c.step == 8)
            GenerateTexture<uint16_t>(*texture, [&](Texture2D* t, uint16_t* texel, int x, int y, int w, int h) { record(t, texel, x, y, w, h); });
        else
            GenerateTexture<uint8_t>(*texture, [&](Texture2D* t, uint8_t* texel, int x, int y, int w, int h) { record(t, texel, x, y, w, h); });
        // x runs fastest, then y. With 8-byte texels the six offsets are 0, 8, 16, 24, 32 and 40.
        const std::vector<std::pair<int, int>> order = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
        EXPECT_EQ(order, visited);
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(i * c.step, offsets[i]) << "texels one format size apart, rows unpadded";
        ImageReference image;
        ASSERT_TRUE(texture->GetWriteImageReference(&image, 0, 0));
        // Texel (1, 1) was given 10 * 1 + 1 = 11. It lies one row and one texel from the start,
        // and reading it through an image reference proves that the callback did not get a
        // temporary copy.
        EXPECT_EQ(11, image.GetImageData()[size_t(image.GetRowBytes()) + c.step]) << "written into the texture's own data";
        DestroySingleObject(texture);
    }
}
}

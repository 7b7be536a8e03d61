/*
 * Checks the LZ4 and LZMA decompressors against data compressed here with the libraries
 * themselves. SampleData makes repeatable input, and the compress helpers turn it into the form
 * the decompressors expect. The tests then damage it, cut it, feed it in pieces or rewrite its
 * header. Sizes are passed in and out through the same variables, so the tests set them again
 * before a call that needs other values. The dictionary tests at the end also watch how much
 * memory the header can make the decoder request.
 */
#include "Runtime/Compression/Decompressor.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lzma.h>

#include <cstring>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DecompressorTestsFile
{

namespace
{
    std::vector<uint8_t> SampleData(size_t size)
    {
        // Compressible but not trivial: repeating phrases with a counter.
        std::vector<uint8_t> data(size);
        uint32_t state = 12345;
        for (size_t i = 0; i < size; ++i)
        {
            state = state * 1103515245u + 12345u;
            // The phrase has 43 characters, so i % 43 never reaches its terminator. The 24
            // generated bytes that close each 64 keep the data from shrinking to almost nothing,
            // which leaves the truncation tests enough input to cut.
            data[i] = (i % 64 < 40) ? uint8_t("the quick brown fox jumps over the lazy dog"[i % 43]) : uint8_t(state >> 24);
        }
        return data;
    }

    std::vector<uint8_t> Lz4Compress(const std::vector<uint8_t>& in)
    {
        // LZ4_compressBound is the worst-case size, so the compressor can't run out of room; the
        // vector is then trimmed to the length it returned.
        std::vector<uint8_t> out(LZ4_compressBound(int(in.size())));
        int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()), int(in.size()), int(out.size()));
        out.resize(size_t(n));
        return out;
    }

    // 5 property bytes followed by raw LZMA data, as archives store it; a
    // dictionary size of 0 keeps the preset's.
    std::vector<uint8_t> LzmaCompress(const std::vector<uint8_t>& in, uint32_t preset = 6, uint32_t dictionarySize = 0)
    {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, preset);
        // Only the encoder's window changes here, and lzma_properties_encode below writes the same
        // value into the header.
        if (dictionarySize != 0)
            options.dict_size = dictionarySize;
        // LZMA_VLI_UNKNOWN marks the end of the filter list; liblzma reads the array up to it.
        lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
        // Leaves slack for data that grows when compressed: 20000 input bytes get 5 + 20000 +
        // 10000 + 1024 = 31029.
        std::vector<uint8_t> out(5 + in.size() + in.size() / 2 + 1024);
        EXPECT_EQ(lzma_properties_encode(&filters[0], out.data()), LZMA_OK);
        // The raw encoder appends at outPos, so starting at 5 keeps the property bytes just
        // written.
        size_t outPos = 5;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &outPos, out.size()), LZMA_OK);
        out.resize(outPos);
        return out;
    }

    struct DecompressorDeleter
    {
        // The label must match the one given to CreateDecompressor, so pointers held this way have
        // to be created under kMemTest.
        void operator()(IDecompressor* d) const { ZELTO_DELETE(d, kMemTest); }
    };
    using DecompressorPtr = std::unique_ptr<IDecompressor, DecompressorDeleter>;
}

TEST(CreateDecompressor, ChoosesImplementationByType)
{
    struct Case { uint32_t type; bool exists; CompressionType reported; };
    // LZ4HC reports LZ4 because the same class decodes both. Type 4 is the first value past the
    // enum and 0xFFFFFFFF the largest; both take the factory's default branch, which logs an error
    // and returns null.
    const Case cases[] = {
        { kCompressionNone, false, kCompressionNone },
        { kCompressionLzma, true, kCompressionLzma },
        { kCompressionLz4, true, kCompressionLz4 },
        { kCompressionLz4HC, true, kCompressionLz4 },
        { 4, false, kCompressionNone },
        { 0xFFFFFFFFu, false, kCompressionNone },
    };
    for (const Case& c : cases)
    {
        DecompressorPtr d(CreateDecompressor(c.type, kMemTest));
        ASSERT_EQ(d != nullptr, c.exists) << "type " << c.type;
        if (d)
        {
            EXPECT_EQ(d->GetType(), c.reported) << "type " << c.type;
        }
    }
}

TEST(Lz4Decompressor, RoundTripsAWholeBlock)
{
    std::vector<uint8_t> original = SampleData(100000);
    std::vector<uint8_t> packed = Lz4Compress(original);
    std::vector<uint8_t> out(original.size());
    Lz4Decompressor d;
    size_t srcSize = packed.size(), dstSize = out.size();
    ASSERT_TRUE(d.DecompressMemory(packed.data(), &srcSize, out.data(), &dstSize));
    EXPECT_EQ(dstSize, original.size());
    EXPECT_EQ(out, original);
}

// Every case must return false with both sizes as they were passed in, since callers may rely on
// them after a failure.
TEST(Lz4Decompressor, RejectsDamagedOrMisSizedBlocks)
{
    std::vector<uint8_t> original = SampleData(4096);
    std::vector<uint8_t> packed = Lz4Compress(original);
    Lz4Decompressor d;
    struct Case { const char* what; size_t srcSize; size_t dstSize; };
    // With a 4096-byte original, capacity 4095 makes the library fail, while 4112 lets it decode
    // 4096 bytes that the wrapper then rejects as short. The last case passes 2147483648, above
    // the limit of 2147483646, and is turned away before the source is read, so it doesn't matter
    // that packed is far smaller.
    const Case cases[] = {
        { "destination too small", packed.size(), original.size() - 1 },
        { "destination larger than the block (short output)", packed.size(), original.size() + 16 },
        { "truncated input", packed.size() / 2, original.size() },
        { "source size beyond the decoder's range", size_t(1) << 31, original.size() },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out(original.size() + 16, 0xEE);
        size_t srcSize = c.srcSize, dstSize = c.dstSize;
        EXPECT_FALSE(d.DecompressMemory(packed.data(), &srcSize, out.data(), &dstSize)) << c.what;
        EXPECT_EQ(srcSize, c.srcSize) << c.what << ": sizes must not change on failure";
        EXPECT_EQ(dstSize, c.dstSize) << c.what;
    }
    // The LZ4 class has no streaming form: Init returns false whatever it is given.
    EXPECT_FALSE(d.DecompressStreamInit(nullptr));
}

TEST(LzmaDecompressor, RoundTripsAWholeBlockAndReportsConsumedBytes)
{
    std::vector<uint8_t> original = SampleData(200000);
    std::vector<uint8_t> packed = LzmaCompress(original);
    std::vector<uint8_t> out(original.size());
    LzmaDecompressor d;
    size_t srcSize = packed.size(), dstSize = out.size();
    ASSERT_TRUE(d.DecompressMemory(packed.data(), &srcSize, out.data(), &dstSize));
    EXPECT_EQ(dstSize, original.size());
    // Not an equality, because decoding stops once the destination is full and may leave trailing
    // input unread. The count includes the 5 property bytes, hence the lower bound that follows.
    EXPECT_LE(srcSize, packed.size());
    EXPECT_GT(srcSize, 5u);
    EXPECT_EQ(out, original);
}

TEST(LzmaDecompressor, RejectsTruncatedShortAndMalformedInput)
{
    std::vector<uint8_t> original = SampleData(50000);
    std::vector<uint8_t> packed = LzmaCompress(original);
    std::vector<uint8_t> badProperties = packed;
    // The byte packs (pb * 5 + lp) * 9 + lc, whose largest valid value is (4 * 5 + 4) * 9 + 8 =
    // 224, so 250 is refused before any data is decoded.
    badProperties[0] = 250;  // lc/lp/pb byte out of range

    LzmaDecompressor d;
    struct Case { const char* what; const std::vector<uint8_t>* data; size_t srcSize; size_t dstSize; };
    // The 4-byte case fails on the size check alone, ahead of any decoder setup. Truncated and
    // short output both reach the decoder and fail afterwards, because fewer bytes were produced
    // than the destination size.
    const Case cases[] = {
        { "fewer than 5 bytes", &packed, 4, original.size() },
        { "truncated data", &packed, packed.size() / 2, original.size() },
        { "short output: stream ends before the destination is full", &packed, packed.size(), original.size() + 100 },
        { "invalid properties", &badProperties, badProperties.size(), original.size() },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out(original.size() + 100);
        size_t srcSize = c.srcSize, dstSize = c.dstSize;
        EXPECT_FALSE(d.DecompressMemory(c.data->data(), &srcSize, out.data(), &dstSize)) << c.what;
        EXPECT_EQ(dstSize, c.dstSize) << c.what;
    }
}

// The context carries the decoder's state between calls, so the caller keeps only its two
// positions.
TEST(LzmaDecompressor, StreamsInSmallPiecesAcrossCalls)
{
    std::vector<uint8_t> original = SampleData(64 * 1024);
    std::vector<uint8_t> packed = LzmaCompress(original);
    LzmaDecompressor d;
    void* ctx = nullptr;
    ASSERT_TRUE(d.DecompressStreamInit(&ctx));
    ASSERT_NE(ctx, nullptr);

    std::vector<uint8_t> out(original.size());
    size_t inPos = 0, outPos = 0;
    bool first = true;
    // Ends on a full destination, not on exhausted input: a call offering 0 source bytes can still
    // deliver output the decoder holds back.
    while (outPos < out.size())
    {
        size_t piece = std::min<size_t>(97, packed.size() - inPos);
        size_t srcSize = piece;
        // With at most 1000 bytes of room a call may stop while input is left over. inPos
        // therefore advances by the consumed count, not by piece, and the remainder is offered
        // again. The first call offers 97 bytes: 5 of header and 92 of data.
        size_t dstSize = std::min<size_t>(1000, out.size() - outPos);
        ASSERT_TRUE(d.DecompressStream(ctx, packed.data() + inPos, &srcSize, out.data() + outPos, &dstSize, false));
        if (first)
        {
            // The property header is reported as consumed by the first call.
            EXPECT_GE(srcSize, 5u);
            first = false;
        }
        ASSERT_LE(srcSize, piece);
        inPos += srcSize;
        outPos += dstSize;
        // Without this check a stalled decoder would keep the loop running forever.
        ASSERT_TRUE(srcSize > 0 || dstSize > 0) << "no progress at in " << inPos << " out " << outPos;
    }
    EXPECT_EQ(out, original);
    d.DecompressStreamDeinit(ctx);
}

TEST(LzmaDecompressor, StreamRunningOutOfInputReturnsPartialCountsUnlessFinishing)
{
    std::vector<uint8_t> original = SampleData(32 * 1024);
    std::vector<uint8_t> packed = LzmaCompress(original);
    LzmaDecompressor d;
    void* ctx = nullptr;
    ASSERT_TRUE(d.DecompressStreamInit(&ctx));

    std::vector<uint8_t> out(original.size());
    size_t srcSize = packed.size() / 3;
    size_t dstSize = out.size();
    ASSERT_TRUE(d.DecompressStream(ctx, packed.data(), &srcSize, out.data(), &dstSize, false));
    // The destination has room to spare, so the decoder takes all the input offered and stops for
    // lack of more, which counts as success while finish is false.
    EXPECT_EQ(srcSize, packed.size() / 3);
    EXPECT_LT(dstSize, out.size());
    // What was decoded before the cut must already be the right beginning of the data.
    EXPECT_EQ(0, std::memcmp(out.data(), original.data(), dstSize));

    // Re-initialising starts a fresh stream; with the finish flag a cut
    // stream is a failure.
    ASSERT_TRUE(d.DecompressStreamInit(&ctx));
    srcSize = packed.size() / 3;
    // The earlier partial success overwrote dstSize with the bytes produced, so the full capacity
    // has to be restored.
    dstSize = out.size();
    // The same third of the data now fails: finish is set, no end mark was met and the destination
    // still has room.
    EXPECT_FALSE(d.DecompressStream(ctx, packed.data(), &srcSize, out.data(), &dstSize, true));

    // And a complete stream after another re-initialisation still decodes.
    ASSERT_TRUE(d.DecompressStreamInit(&ctx));
    srcSize = packed.size();
    dstSize = out.size();
    ASSERT_TRUE(d.DecompressStream(ctx, packed.data(), &srcSize, out.data(), &dstSize, true));
    EXPECT_EQ(dstSize, out.size());
    EXPECT_EQ(out, original);
    d.DecompressStreamDeinit(ctx);
}

TEST(LzmaDecompressor, StreamNeedsTheWholeHeaderAndAContext)
{
    LzmaDecompressor d;
    // One byte short of the 5 property bytes. The header isn't gathered across calls, so a first
    // call with fewer than 5 bytes fails.
    uint8_t src[4] = { 0x5d, 0, 0, 0 };
    uint8_t dst[16];
    size_t srcSize = sizeof(src), dstSize = sizeof(dst);
    EXPECT_FALSE(d.DecompressStream(nullptr, src, &srcSize, dst, &dstSize, false));
    void* ctx = nullptr;
    ASSERT_TRUE(d.DecompressStreamInit(&ctx));
    EXPECT_FALSE(d.DecompressStream(ctx, src, &srcSize, dst, &dstSize, false));
    d.DecompressStreamDeinit(ctx);
    // A null context is accepted and ignored.
    d.DecompressStreamDeinit(nullptr);
}

namespace
{
    // Compressed with a small dictionary, then the header rewritten to
    // declare a far larger one: the data stays valid (it never refers back
    // further than it did), only the memory the header asks for changes.
    std::vector<uint8_t> LzmaCompressDeclaringDictionary(const std::vector<uint8_t>& in, uint32_t declaredDictionary)
    {
        // The real window is 64 KiB, so no match reaches further back than that, whatever the
        // header says later.
        std::vector<uint8_t> out = LzmaCompress(in, 1, 64 * 1024);
        // Byte 0 holds the packed lc/lp/pb value and bytes 1-4 the dictionary size: 2 MiB becomes
        // 00 00 20 00. Copying the integer as it lies in memory needs a little-endian host.
        std::memcpy(out.data() + 1, &declaredDictionary, 4);  // little-endian, as the format stores it
        return out;
    }

    // In a child process with the labelled allocators started, so that the
    // "File" label has an allocator that keeps a peak: decodes data whose
    // header declares a 4 GiB dictionary, whole-block and streaming, and
    // returns 0 when the label's peak stayed small.
    int PeakStaysSmallWithAHugeDeclaredDictionary()
    {
        MemoryManager::StaticInitialize();
        BaseAllocator* file = GetMemoryManager().GetAllocator(kMemFile);
        // Setup may already have used this label, so only growth past this peak is counted.
        const size_t before = file->GetPeakAllocatedMemorySize();
        std::vector<uint8_t> original = SampleData(20000);
        std::vector<uint8_t> packed = LzmaCompressDeclaringDictionary(original, 0xFFFFFFFFu);
        LzmaDecompressor d;
        std::vector<uint8_t> out(original.size());
        size_t srcSize = packed.size(), dstSize = out.size();
        // Each failure returns its own code, so the child's exit status tells which step went
        // wrong: 2 for the whole-block decode, 3 for its memory, 4 for a stream that was accepted,
        // 5 for memory after streaming.
        if (!d.DecompressMemory(packed.data(), &srcSize, out.data(), &dstSize) || out != original)
            return 2;
        // The cap brings the dictionary down to the 20000-byte destination, so 1 MiB leaves ample
        // room for the decoder's tables.
        if (file->GetPeakAllocatedMemorySize() - before >= (size_t(1) << 20))
            return 3;
        void* ctx = nullptr;
        d.DecompressStreamInit(&ctx);
        srcSize = packed.size();
        dstSize = out.size();
        // Success is the failure here: the declared 4 GiB is over the default 65 MiB limit, so the
        // stream must be refused.
        if (d.DecompressStream(ctx, packed.data(), &srcSize, out.data(), &dstSize, true))
            return 4;
        d.DecompressStreamDeinit(ctx);
        return file->GetPeakAllocatedMemorySize() - before < (size_t(1) << 20) ? 0 : 5;
    }
}

TEST(LzmaDecompressor, WholeBlockCapsTheDeclaredDictionaryAtTheDestinationSize)
{
    std::vector<uint8_t> original = SampleData(20000);
    std::vector<uint8_t> packed = LzmaCompressDeclaringDictionary(original, 0xFFFFFFFFu);
    LzmaDecompressor d;
    std::vector<uint8_t> out(original.size());
    size_t srcSize = packed.size(), dstSize = out.size();
    // The data still decodes with the dictionary cut to 20000 bytes, because no match can reach
    // back before the start of the output.
    ASSERT_TRUE(d.DecompressMemory(packed.data(), &srcSize, out.data(), &dstSize));
    EXPECT_EQ(out, original);

    // A bare 16-byte input declaring the same fails cleanly.
    uint8_t tiny[16] = { 0x5d, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    // A capacity of 64 is below the smallest dictionary liblzma allows, so the cap is raised to
    // LZMA_DICT_SIZE_MIN. After the property bytes only 11 bytes of data remain.
    uint8_t small[64];
    srcSize = sizeof(tiny);
    dstSize = sizeof(small);
    EXPECT_FALSE(d.DecompressMemory(tiny, &srcSize, small, &dstSize));

    // And the 4 GiB the header declares is never allocated.
    EXPECT_EXIT(_exit(PeakStaysSmallWithAHugeDeclaredDictionary()), ::testing::ExitedWithCode(0), "");
}

TEST(LzmaDecompressor, StreamingRefusesAHeaderBeyondItsMemoryLimit)
{
    std::vector<uint8_t> original = SampleData(20000);
    struct Case { const char* what; size_t limit; uint32_t declared; bool accepted; };
    // The limit covers the dictionary and the decoder's tables together. 64 MiB fits under 65 MiB
    // with 1 MiB to spare, and 512 KiB fits under 1 MiB, while 2 MiB is over it on the dictionary
    // alone.
    const Case cases[] = {
        { "default limit, 4 GiB declared", LzmaDecompressor::kDefaultStreamMemoryLimit, 0xFFFFFFFFu, false },
        { "default limit, 64 MiB declared", LzmaDecompressor::kDefaultStreamMemoryLimit, 64u << 20, true },
        { "1 MiB limit, 2 MiB declared", size_t(1) << 20, 2u << 20, false },
        { "1 MiB limit, 512 KiB declared", size_t(1) << 20, 512u << 10, true },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> packed = LzmaCompressDeclaringDictionary(original, c.declared);
        LzmaDecompressor d(c.limit);
        void* ctx = nullptr;
        ASSERT_TRUE(d.DecompressStreamInit(&ctx));
        std::vector<uint8_t> out(original.size());
        size_t srcSize = packed.size(), dstSize = out.size();
        // The whole input is offered with finish set, so an accepted header must also lead to a
        // complete decode.
        EXPECT_EQ(d.DecompressStream(ctx, packed.data(), &srcSize, out.data(), &dstSize, true), c.accepted) << c.what;
        if (c.accepted)
        {
            EXPECT_EQ(out, original) << c.what;
        }
        else
        {
            EXPECT_EQ(srcSize, packed.size()) << c.what << ": sizes must not change on failure";
            // The context is still usable for a stream within the limit.
            std::vector<uint8_t> fine = LzmaCompressDeclaringDictionary(original, 64 * 1024);
            // A refused header leaves headerRead false and the stream reset, so Init keeps the
            // same context and starts over without ending a decoder first.
            ASSERT_TRUE(d.DecompressStreamInit(&ctx));
            srcSize = fine.size();
            dstSize = out.size();
            EXPECT_TRUE(d.DecompressStream(ctx, fine.data(), &srcSize, out.data(), &dstSize, true)) << c.what;
            EXPECT_EQ(out, original) << c.what;
        }
        d.DecompressStreamDeinit(ctx);
    }
    // The factory passes no limit, so its result must carry the default. The cast relies on
    // kCompressionLzma yielding an LzmaDecompressor.
    DecompressorPtr created(CreateDecompressor(kCompressionLzma, kMemTest));
    EXPECT_EQ(static_cast<LzmaDecompressor*>(created.get())->GetStreamMemoryLimit(), LzmaDecompressor::kDefaultStreamMemoryLimit);
}
} // namespace DecompressorTestsFile

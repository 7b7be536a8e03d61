/*
 * Runs the same templated Transfer methods through a tree generator, a streamed writer and reader,
 * a by-name reader and a reference remapper, and checks that their results agree. The usual path
 * goes from a filled value through Write to a byte array, then through a reader into a fresh
 * value, with sizes and offsets pinned on the way. The order of calls inside a Transfer method is
 * the stored layout, so tests that patch bytes at fixed offsets depend on both that order and the
 * fixture values. Other tests damage a count or shorten the stream and expect a reported failure
 * with empty or zero fields. The fixtures share no mutable state, so the tests do not depend on
 * each other's order.
 */
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/ValueTypes/Rect.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TransferKindTestsFile
{

namespace
{
    using transfertest::ExpectTree;
    using transfertest::Generate;

    // Every field kind the streamed transfer knows.
    struct AllKinds
    {
        // The scalars start at zero while MakeAllKinds gives them non-zero values, so a field that
        // a reader leaves untouched shows up in ExpectSame.
        bool flag = false;
        char letter = 0;
        uint8_t u8 = 0;
        int8_t s8 = 0;
        uint16_t u16 = 0;
        int16_t s16 = 0;
        int32_t s32 = 0;
        uint32_t u32 = 0;
        float f = 0;
        int64_t s64 = 0;
        uint64_t u64 = 0;
        double d = 0;
        core::string text;
        dynamic_array<float> floats{kMemSerialization};
        std::vector<ColorRGBAf> colors;
        dynamic_array<core::string> names{kMemSerialization};
        std::pair<int32_t, core::string> pair;
        std::map<core::string, int32_t> map;
        dynamic_array<uint8_t> raw{kMemSerialization};
        StreamingInfo stream;
        Rectf rect;
        Vector3f position;

        // The basic values are stored back to back, with no Align between them: four of 1 byte,
        // two of 2, three of 4 and three of 8 make 44 bytes, so text starts at offset 44. Adding
        // or moving a field here shifts the offsets that the count test overwrites.
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(flag, "flag");
            t.Transfer(letter, "letter");
            t.Transfer(u8, "u8");
            t.Transfer(s8, "s8");
            t.Transfer(u16, "u16");
            t.Transfer(s16, "s16");
            t.Transfer(s32, "s32");
            t.Transfer(u32, "u32");
            t.Transfer(f, "f");
            t.Transfer(s64, "s64");
            t.Transfer(u64, "u64");
            t.Transfer(d, "d");
            t.Transfer(text, "text");
            t.Transfer(floats, "floats");
            t.Transfer(colors, "colors");
            t.Transfer(names, "names");
            t.Transfer(pair, "pair");
            t.Transfer(map, "map");
            // One variable serves both directions: a writer stores the current length from it, and
            // a reader replaces it with the stored length.
            int32_t size = int32_t(raw.size());
            t.TransferTypeless(&size, "raw");
            // The resize has to sit between the two typeless calls. Before the first, the stored
            // length is not known; after the second, the bytes would already have gone to a buffer
            // of the old size.
            if (t.IsReading())
                raw.resize_initialized(size_t(size));
            t.TransferTypelessData(size, raw.data());
            t.TransferResourceImage(0, "stream", stream);
            t.Transfer(rect, "rect");
            t.Transfer(position, "position");
        }
        static const char* GetTypeString() { return "AllKinds"; }
    };

    AllKinds MakeAllKinds()
    {
        AllKinds a;
        a.flag = true;
        a.letter = 'Q';
        // The unsigned values lie above the range of their signed counterparts (200 over 127,
        // 60000 over 32767, 4000000000 over 2147483647), so a mix-up of signedness changes the
        // value read back.
        a.u8 = 200;
        a.s8 = -100;
        a.u16 = 60000;
        a.s16 = -30000;
        a.s32 = -2000000000;
        a.u32 = 4000000000u;
        a.f = 1.25f;
        a.s64 = -(int64_t(1) << 60);
        // The eight bytes all differ, so a swapped or shifted byte cannot go unnoticed.
        a.u64 = 0xFEDCBA9876543210ull;
        a.d = -3.5e100;
        // The length matters beyond this function: five characters take 4 + 5 + 3 bytes with count
        // and padding, and the five floats below take 4 + 20. The count test derives its offsets
        // for floats and colors from these sizes.
        a.text = "hello";
        for (int i = 0; i < 5; ++i)
            a.floats.push_back(float(i) * 0.5f);
        a.colors = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0.5f, 1, 0.25f)};
        // The names differ in length, so a reader finds the start of the next one only by
        // honouring the stored count and the padding.
        a.names.push_back(core::string("first"));
        a.names.push_back(core::string(""));
        a.names.push_back(core::string("a longer name than the first"));
        a.pair = std::make_pair(7, core::string("seven"));
        a.map[core::string("one")] = 1;
        a.map[core::string("two")] = 2;
        // Seven bytes are not a multiple of four, so the block needs one byte of padding, and the
        // stream info after it is read correctly only if that byte is skipped.
        for (int i = 0; i < 7; ++i)
            a.raw.push_back(uint8_t(i * 3));
        a.stream.offset = 4096;
        a.stream.size = 123;
        a.stream.path = "archive:/res.resS";
        a.rect = Rectf(1, 2, 3, 4);
        a.position = Vector3f(-1, 0.5f, 9);
        return a;
    }

    void ExpectSame(const AllKinds& a, const AllKinds& b)
    {
        EXPECT_EQ(a.flag, b.flag);
        EXPECT_EQ(a.letter, b.letter);
        EXPECT_EQ(a.u8, b.u8);
        EXPECT_EQ(a.s8, b.s8);
        EXPECT_EQ(a.u16, b.u16);
        EXPECT_EQ(a.s16, b.s16);
        EXPECT_EQ(a.s32, b.s32);
        EXPECT_EQ(a.u32, b.u32);
        EXPECT_EQ(a.f, b.f);
        EXPECT_EQ(a.s64, b.s64);
        EXPECT_EQ(a.u64, b.u64);
        EXPECT_EQ(a.d, b.d);
        EXPECT_STREQ(a.text.c_str(), b.text.c_str());
        // The size is asserted before elements are indexed, since a shorter b would be read out of
        // bounds. A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_EQ(a.floats.size(), b.floats.size());
        for (size_t i = 0; i < a.floats.size(); ++i)
            EXPECT_EQ(a.floats[i], b.floats[i]);
        ASSERT_EQ(a.colors.size(), b.colors.size());
        for (size_t i = 0; i < a.colors.size(); ++i)
            EXPECT_TRUE(a.colors[i] == b.colors[i]);
        ASSERT_EQ(a.names.size(), b.names.size());
        for (size_t i = 0; i < a.names.size(); ++i)
            EXPECT_STREQ(a.names[i].c_str(), b.names[i].c_str());
        EXPECT_EQ(a.pair.first, b.pair.first);
        EXPECT_STREQ(a.pair.second.c_str(), b.pair.second.c_str());
        EXPECT_TRUE(a.map == b.map);
        ASSERT_EQ(a.raw.size(), b.raw.size());
        EXPECT_EQ(std::memcmp(a.raw.data(), b.raw.data(), a.raw.size()), 0);
        EXPECT_EQ(a.stream.offset, b.stream.offset);
        EXPECT_EQ(a.stream.size, b.stream.size);
        EXPECT_STREQ(a.stream.path.c_str(), b.stream.path.c_str());
        EXPECT_TRUE(a.rect == b.rect);
        EXPECT_TRUE(a.position == b.position);
    }

    // The value is taken by non-const reference because Transfer is one method for reading and
    // writing, and so is not const. The result is a separate array because the writer is destroyed
    // on return.
    template<class T>
    dynamic_array<uint8_t> Write(T& value)
    {
        StreamedBinaryWrite w;
        w.TransferRoot(value);
        return dynamic_array<uint8_t>(w.GetBuffer());
    }

    struct Holder
    {
        PPtr<Object> direct;
        dynamic_array<PPtr<Object> > list{kMemSerialization};
        float ignored = 0;
        template<class T>
        void Transfer(T& t)
        {
            // The two fields carry different flags, so the remap test can tell from the recorded
            // flags which field a reference was reached through.
            t.Transfer(direct, "direct", kStrongPPtrMask);
            t.Transfer(list, "list", kHideInEditorMask);
            t.Transfer(ignored, "ignored");
        }
        static const char* GetTypeString() { return "Holder"; }
    };
    struct RecordingFunctor : GenerateIDFunctor
    {
        std::vector<std::pair<int32_t, TransferMetaFlags> > seen;
        int32_t GenerateInstanceID(int32_t id, TransferMetaFlags flags) override
        {
            // The incoming id is recorded before the new one is returned. Multiplying by ten keeps
            // old and new ids apart: 2 becomes 20, and a second remap of the same value would show
            // as 200.
            seen.push_back(std::make_pair(id, flags));
            return id * 10;
        }
    };

    struct Sample
    {
        core::string name;
        dynamic_array<Vector3f> points{kMemSerialization};
        uint8_t small = 0;
        int32_t debugOnly = 0;
        StreamingInfo stream;
        dynamic_array<uint8_t> raw{kMemSerialization};
        template<class T>
        void Transfer(T& t)
        {
            t.SetVersion(2);
            t.Transfer(name, "m_Name");
            t.Transfer(points, "m_Points", kHideInEditorMask);
            t.Transfer(small, "m_Small");
            // Align marks the field transferred just before it, so in the generated tree the flag
            // lands on m_Small and not on m_Debug.
            t.Align();
            t.Transfer(debugOnly, "m_Debug", kDebugPropertyMask);
            t.TransferResourceImage(0, "m_Stream", stream);
            // The length stays zero because this type is only described, never streamed; the tree
            // gets its size and data nodes regardless of how many bytes there are.
            int32_t size = 0;
            t.TransferTypeless(&size, "m_Raw");
            t.TransferTypelessData(size, raw.data());
        }
        static const char* GetTypeString() { return "Sample"; }
    };

    struct Fields
    {
        float a = 0, b = 0;
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(a, "a");
            t.Transfer(b, "b");
        }
        static const char* GetTypeString() { return "Fields"; }
    };

    struct Text
    {
        core::string s;
        // Four different bytes let a check of a single byte show both where the field starts and
        // in which order it is stored.
        int32_t after = 0x11223344;
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(s, "s");
            t.Transfer(after, "after");
        }
        static const char* GetTypeString() { return "Text"; }
    };

    struct Raw
    {
        dynamic_array<uint8_t> data{kMemSerialization};
        template<class T>
        void Transfer(T& t)
        {
            int32_t size = int32_t(data.size());
            t.TransferTypeless(&size, "raw");
            // When reading, the null destination asks the reader to step over the bytes, so data
            // stays as it was. The length in size still decides how far to step.
            t.TransferTypelessData(size, t.IsReading() ? nullptr : data.data());
        }
        static const char* GetTypeString() { return "Raw"; }
    };

    struct Values
    {
        uint16_t a = 0;
        int32_t b = 0;
        double c = 0;
        dynamic_array<uint32_t> list{kMemSerialization};
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(a, "a");
            // Two bytes of padding follow the 2-byte value, which puts b at offset 4, c at 8 and
            // the list's count at 16. The byte-swap test relies on these positions.
            t.Align();
            t.Transfer(b, "b");
            t.Transfer(c, "c");
            t.Transfer(list, "list");
        }
        static const char* GetTypeString() { return "Values"; }
    };

}

TEST(TransferKindTests, GeneratedTreesOfEngineValueTypes)
{
    // The expected rows are level, type, name, byte size, type flags, meta flags and index. A
    // fixed-size parent has the sum of its children: four floats give 16 here, and three give 12
    // for the vector below.
    ColorRGBAf color;
    ExpectTree(Generate(color), {
        {0, "ColorRGBA", "Base", 16, 0, 0x00200000, 0},
        {1, "float", "r", 4, 0, 1, 1},
        {1, "float", "g", 4, 0, 1, 2},
        {1, "float", "b", 4, 0, 1, 3},
        {1, "float", "a", 4, 0, 1, 4},
    });
    Rectf rect;
    ExpectTree(Generate(rect), {
        {0, "Rectf", "Base", 16, 0, 0, 0},
        {1, "float", "x", 4, 0, 0, 1},
        {1, "float", "y", 4, 0, 0, 2},
        {1, "float", "width", 4, 0, 0, 3},
        {1, "float", "height", 4, 0, 0, 4},
    });
    Vector3f v;
    ExpectTree(Generate(v), {
        {0, "Vector3f", "Base", 12, 0, 0, 0},
        {1, "float", "x", 4, 0, 0, 1},
        {1, "float", "y", 4, 0, 0, 2},
        {1, "float", "z", 4, 0, 0, 3},
    });
}

TEST(TransferKindTests, GeneratedTreeOfEveryConstruct)
{
    Sample sample;

    // With this flag the debug field gets index -1 and uses up no number, so m_Stream is node 14
    // but has index 13, and later nodes stay one behind their position.
    const TypeTree tree = Generate(sample, kTransferNoDebugPropertyIndex);
    // A sits on the node that is followed by padding, C on its ancestors. The string's inner Array
    // has A, so m_Name and the root have C, while m_Points has neither because nothing inside it
    // is aligned. A byte size of -1 marks a node whose stored size varies.
    const uint32_t A = kAlignBytesFlag, C = kAnyChildUsesAlignBytesFlag;
    ExpectTree(tree, {
        {0, "Sample", "Base", -1, 0, C, 0},
        {1, "string", "m_Name", -1, 0, C, 1},
        {2, "Array", "Array", -1, 1, 1 | A, 2},
        {3, "int", "size", 4, 0, 1, 3},
        {3, "char", "data", 1, 0, 1, 4},
        {1, "vector", "m_Points", -1, 0, 1, 5},
        {2, "Array", "Array", -1, 1, 1, 6},
        {3, "int", "size", 4, 0, 1, 7},
        {3, "Vector3f", "data", 12, 0, 1, 8},
        {4, "float", "x", 4, 0, 1, 9},
        {4, "float", "y", 4, 0, 1, 10},
        {4, "float", "z", 4, 0, 1, 11},
        {1, "UInt8", "m_Small", 1, 0, A, 12},
        {1, "int", "m_Debug", 4, 0, kDebugPropertyMask, -1},
        {1, "StreamingInfo", "m_Stream", -1, 0, C, 13},
        {2, "unsigned int", "offset", 4, 0, 0, 14},
        {2, "unsigned int", "size", 4, 0, 0, 15},
        {2, "string", "path", -1, 0, C, 16},
        {3, "Array", "Array", -1, 1, 1 | A, 17},
        {4, "int", "size", 4, 0, 1, 18},
        {4, "char", "data", 1, 0, 1, 19},
        {1, "TypelessData", "m_Raw", -1, 1, A, 20},
        {2, "int", "size", 4, 0, 0, 21},
        {2, "UInt8", "data", 1, 0, 0, 22},
    });
    EXPECT_EQ(tree.Nodes()[0].m_Version, 2);
    EXPECT_EQ(tree.GetData()->GetGenerationFlags(), uint32_t(kTransferNoDebugPropertyIndex));
    // Without the flag the debug-only field is numbered like any other.
    EXPECT_EQ(Generate(sample).Nodes()[13].m_Index, 13);

    // Fields inside the object get their byte offsets; the element described
    // from a temporary does not.
    const auto offsetOf = [&](int node) { return TypeTreeIterator(&tree, node).GetByteOffset(); };
    EXPECT_EQ(offsetOf(0), 0u);
    // The expected offset is computed from the addresses of the live object, so the check holds
    // whatever padding the compiler puts between members.
    EXPECT_EQ(offsetOf(1), uint32_t(reinterpret_cast<uint8_t*>(&sample.name) - reinterpret_cast<uint8_t*>(&sample)));
    EXPECT_EQ(offsetOf(12), uint32_t(&sample.small - reinterpret_cast<uint8_t*>(&sample)));
    EXPECT_EQ(offsetOf(8), 0xFFFFFFFFu);
    EXPECT_EQ(offsetOf(13), 0xFFFFFFFFu);  // no index, no offset
}

TEST(TransferKindTests, ScriptObjectFieldsGetTaggedOffsets)
{
    Fields native, script;
    TypeTree tree;
    // The native range covers native.a alone, four bytes, which leaves native.b outside it
    // although it belongs to the same struct.
    GenerateTypeTreeTransfer gen(tree, 0, &native.a, sizeof(float));
    gen.SetScriptingObject(&script, sizeof(script));
    gen.BeginTransfer("Base", "Mixed", nullptr, 0);
    gen.Transfer(native.a, "a");
    gen.Transfer(script.b, "b");
    gen.Transfer(native.b, "outside");
    gen.EndTransfer();
    EXPECT_EQ(TypeTreeIterator(&tree, 1).GetByteOffset(), 0u);
    // The script offset is the distance from the start of the script object, 4 for its second
    // float, with the top bit set to tell it from a native offset.
    EXPECT_EQ(TypeTreeIterator(&tree, 2).GetByteOffset(), 0x80000004u);
    // This field lies in neither range, so it gets the value that means no offset.
    EXPECT_EQ(TypeTreeIterator(&tree, 3).GetByteOffset(), 0xFFFFFFFFu);
    // The parent's size counts all three floats, including the one without an offset.
    EXPECT_EQ(tree.Nodes()[0].m_ByteSize, 12);
}

TEST(TransferKindTests, StreamedRoundTripOfEveryFieldKind)
{
    AllKinds source = MakeAllKinds();
    const dynamic_array<uint8_t> bytes = Write(source);
    AllKinds back;
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());
    // Ending exactly at the last byte shows that reader and writer agree on padding too; matching
    // values alone would not prove it.
    EXPECT_EQ(reader.GetPosition(), bytes.size());
    ExpectSame(source, back);

    // The safe reader finds every kind by name in the generated tree.
    const TypeTree tree = Generate(source);
    AllKinds safe;
    SafeBinaryRead safeReader(tree, bytes.data(), bytes.size());
    safeReader.TransferRoot(safe);
    EXPECT_FALSE(safeReader.HasFailed());
    ExpectSame(source, safe);

    // The same stream through block caches of small sizes, so that fields
    // cross block boundaries on both sides (block sizes are multiples of 4,
    // as the caches align inside a block).
    for (uint64_t blockSize : {uint64_t(4), uint64_t(12), uint64_t(20), uint64_t(64)})
    {
        // With blocks of 4 bytes each 8-byte value spans two blocks; with 12 or 20 the crossings
        // fall in other places.
        MemoryCacheWriter cache(kMemSerialization, blockSize);
        StreamedBinaryWrite writer;
        writer.Init(kNoTransferInstructionFlags).InitWrite(cache);
        writer.TransferRoot(source);
        // Writing is completed before the buffer is compared, so that bytes still held in the
        // current block are counted.
        ASSERT_TRUE(writer.GetCachedWriter().CompleteWriting());
        ASSERT_EQ(cache.GetBuffer().size(), bytes.size()) << blockSize;
        EXPECT_EQ(std::memcmp(cache.GetBuffer().data(), bytes.data(), bytes.size()), 0) << blockSize;

        MemoryCacheReader readCache(bytes.data(), bytes.size(), blockSize);
        StreamedBinaryRead blockReader;
        blockReader.Init(kNoTransferInstructionFlags).InitRead(readCache, 0, bytes.size());
        AllKinds fromBlocks;
        blockReader.TransferRoot(fromBlocks);
        EXPECT_FALSE(blockReader.HasFailed()) << blockSize;
        ExpectSame(source, fromBlocks);
        // Reading is ended while readCache and its block are still alive.
        blockReader.GetCachedReader().End();
    }
}

TEST(TransferKindTests, StreamLayoutOfStringsAndTypelessData)
{
    Text text;
    text.s = "abcde";
    const dynamic_array<uint8_t> bytes = Write(text);
    // Count, five bytes, three of padding, then the next field.
    ASSERT_EQ(bytes.size(), 4u + 5 + 3 + 4);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "abcde\0\0\0", 8), 0);
    // On a little-endian machine the lowest byte of 0x11223344 comes first, so 0x44 at offset 12
    // marks the start of the next field: 4 for the count, 5 characters, 3 of padding.
    EXPECT_EQ(bytes[12], 0x44);

    Raw raw;
    // An empty block at an aligned position is the count alone.
    EXPECT_EQ(Write(raw).size(), 4u);
    raw.data.push_back(9);
    const dynamic_array<uint8_t> one = Write(raw);
    // The single byte is padded to four: 4 + 1 + 3.
    EXPECT_EQ(one.size(), 8u);
    // A reader given no destination skips the bytes and the padding.
    StreamedBinaryRead skip(one.data(), one.size());
    Raw skipped;
    skip.TransferRoot(skipped);
    EXPECT_EQ(skip.GetPosition(), 8u);
    EXPECT_FALSE(skip.HasFailed());
}

TEST(TransferKindTests, SwappedStreamsReadByteSwapped)
{
    AllKinds source = MakeAllKinds();
    // Build the opposite-order stream by hand for a few values.
    Values v;
    // The values read differently when their bytes are reversed, 0x1234 as 0x3412 for example, so
    // a reader that ignored the flag would fail the checks.
    v.a = 0x1234;
    v.b = 0x01020304;
    v.c = 2.5;
    v.list.push_back(0xAABBCCDD);
    v.list.push_back(7);
    dynamic_array<uint8_t> bytes = Write(v);
    // Swap every value in place: a (2), b (4), c (8), count (4), 2 x 4.
    auto flip = [&](size_t at, size_t n) { std::reverse(bytes.data() + at, bytes.data() + at + n); };
    // Bytes 2 and 3 are padding and are left alone. Each value is reversed on its own, because
    // reversing a wider range would also exchange neighbouring values.
    flip(0, 2);
    flip(4, 4);
    flip(8, 8);
    flip(16, 4);
    flip(20, 4);
    flip(24, 4);
    Values back;
    StreamedBinaryRead reader(bytes.data(), bytes.size(), kTransferSwapEndianess);
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(back.a, 0x1234);
    EXPECT_EQ(back.b, 0x01020304);
    EXPECT_EQ(back.c, 2.5);
    ASSERT_EQ(back.list.size(), 2u);
    EXPECT_EQ(back.list[0], 0xAABBCCDDu);
    EXPECT_EQ(back.list[1], 7u);
    (void)source;
}

TEST(TransferKindTests, CountsBeyondTheObjectsBytesAreRefusedBeforeSizing)
{
    AllKinds source = MakeAllKinds();
    const dynamic_array<uint8_t> bytes = Write(source);
    // Where the counts sit: text (after 44 bytes of basic values), floats,
    // colors, names, raw.
    const size_t textAt = 44;
    // Text takes its count and eight bytes, five characters plus padding, which gives 56; floats
    // then add a count and 20 bytes, which gives 80 for colors.
    const size_t floatsAt = textAt + 4 + 8;
    const size_t colorsAt = floatsAt + 4 + 20;
    struct Case
    {
        size_t at;
        int32_t count;
    };
    // Besides plainly huge and negative counts, some cases are chosen for their product:
    // 0x40000000 colors of 16 bytes make 2^34, which wraps to zero in 32-bit arithmetic and would
    // then seem to fit.
    const Case cases[] = {
        {textAt, 0x7FFFFFFF},
        {textAt, -1},
        {floatsAt, 0x10000000},       // four bytes a float: 1 GiB
        {floatsAt, int32_t(bytes.size())},  // fits in bytes, not in floats
        {colorsAt, 0x40000000},
        {colorsAt, -7},
    };
    for (const Case& c : cases)
    {
        // Each case damages a new copy, so the count under test is the only wrong one in the
        // stream.
        dynamic_array<uint8_t> bad(bytes);
        std::memcpy(bad.data() + c.at, &c.count, 4);
        // A capture per case keeps a message logged for an earlier case from satisfying the check.
        ScopedLogCapture log;
        AllKinds back;
        StreamedBinaryRead reader(bad.data(), bad.size());
        reader.TransferRoot(back);
        EXPECT_TRUE(reader.HasFailed()) << c.at << " " << c.count;
        EXPECT_TRUE(log.Contains("does not fit")) << c.at;
        // Everything after the refused count reads as zeros / empty.
        EXPECT_TRUE(back.names.empty());
        EXPECT_TRUE(back.raw.empty());
        EXPECT_EQ(back.position.z, 0.0f);
    }

    // The object's remaining bytes, not the file's: a count that the
    // whole buffer could hold but the object's window cannot.
    std::vector<uint8_t> file(256, 0xCC);
    // The window covers bytes 16 to 47, so 28 bytes remain after the count and 100 do not fit. The
    // whole buffer has 236 bytes after that point, so a check against the buffer would let the
    // count pass.
    const int32_t count = 100;
    std::memcpy(file.data() + 16, &count, 4);
    MemoryCacheReader cache(file.data(), file.size(), 64);
    StreamedBinaryRead reader;
    reader.Init(0).InitRead(cache, 16, 32);  // the object is 32 bytes
    ScopedLogCapture log;
    Raw raw;
    reader.TransferRoot(raw);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(raw.data.empty());
}

TEST(TransferKindTests, TruncatedStreamsFailWithZeros)
{
    AllKinds source = MakeAllKinds();
    const dynamic_array<uint8_t> bytes = Write(source);
    // The cuts fall at the start, inside the basic values (39 is within the double at 36 to 43),
    // inside the text count at 44 to 47, midway, and one byte short, which splits the very last
    // float.
    for (size_t cut : {size_t(0), size_t(1), size_t(39), size_t(47), bytes.size() / 2, bytes.size() - 1})
    {
        ScopedLogCapture log;
        AllKinds back;
        StreamedBinaryRead reader(bytes.data(), cut);
        reader.TransferRoot(back);
        EXPECT_TRUE(reader.HasFailed()) << cut;
        // The position is the last field, so it is incomplete at each of these cuts; a partly
        // present float must come out as zero and not as a mix of bytes.
        EXPECT_EQ(back.position.z, 0.0f) << cut;
    }
}

TEST(TransferKindTests, RemapVisitsEveryReferenceWithItsFieldsFlags)
{
    Holder h;
    h.direct = PPtr<Object>::FromInstanceID(2);
    h.list.push_back(PPtr<Object>::FromInstanceID(4));
    h.list.push_back(PPtr<Object>::FromInstanceID(6));

    RecordingFunctor visit;
    RemapPPtrTransfer visitor(kTransferSerializedFile, false);
    visitor.SetGenerateIDFunctor(&visit);
    visitor.TransferRoot(h);
    ASSERT_EQ(visit.seen.size(), 3u);
    // The ids arrive in transfer order, and the flags given for the list reach its elements one by
    // one.
    EXPECT_EQ(visit.seen[0], std::make_pair(int32_t(2), TransferMetaFlags(kStrongPPtrMask)));
    EXPECT_EQ(visit.seen[1], std::make_pair(int32_t(4), TransferMetaFlags(kHideInEditorMask)));
    EXPECT_EQ(visit.seen[2], std::make_pair(int32_t(6), TransferMetaFlags(kHideInEditorMask)));
    EXPECT_EQ(h.direct.GetInstanceID(), 2);  // visiting changes nothing
    // The flags pushed for each field have been popped again, so nothing leaks into a later
    // transfer with the same object.
    EXPECT_EQ(visitor.GetMetaFlags(), kNoTransferFlags);

    RecordingFunctor remap;
    RemapPPtrTransfer remapper(kTransferSerializedFile, true);
    remapper.SetGenerateIDFunctor(&remap);
    remapper.TransferRoot(h);
    // With the second constructor argument true the returned ids are written back into h, so 2, 4
    // and 6 become 20, 40 and 60.
    EXPECT_EQ(h.direct.GetInstanceID(), 20);
    EXPECT_EQ(h.list[0].GetInstanceID(), 40);
    EXPECT_EQ(h.list[1].GetInstanceID(), 60);

    // Nested pushes combine; pops restore.
    RemapPPtrTransfer stack(0, false);
    // The flags are combined with or: 0x1 and 0x40 give 0x41, and the first pop brings back 0x1.
    stack.PushMetaFlag(0x1);
    stack.PushMetaFlag(0x40);
    EXPECT_EQ(stack.GetMetaFlags(), 0x41u);
    stack.PopMetaFlag();
    EXPECT_EQ(stack.GetMetaFlags(), 0x1u);
    stack.PopMetaFlag();
    stack.PopMetaFlag();  // one too many leaves the bottom entry
    EXPECT_EQ(stack.GetMetaFlags(), 0u);
}

TEST(TransferKindTests, MapsAreArraysOfPairs)
{
    std::map<int32_t, PPtr<Object> > map;
    // The larger key is inserted first, so the stream check below can tell key order from
    // insertion order.
    map[3] = PPtr<Object>::FromInstanceID(30);
    map[1] = PPtr<Object>::FromInstanceID(10);
    ExpectTree(Generate(map), {
        {0, "map", "Base", -1, 0, 0, 0},
        {1, "Array", "Array", -1, 1, 0, 1},
        {2, "int", "size", 4, 0, 0, 2},
        {2, "pair", "data", 16, 0, 0, 3},
        {3, "int", "first", 4, 0, 0, 4},
        {3, "PPtr<Object>", "second", 12, 0, 0, 5},
        {4, "int", "m_FileID", 4, 0, 0x00800001, 6},
        {4, "SInt64", "m_PathID", 8, 0, 0x00800001, 7},
    });

    // The stream: count, then the pairs in key order.
    const dynamic_array<uint8_t> bytes = Write(map);
    // A pair takes 16 bytes, 4 for the key and 12 for the reference (a 4-byte file id and an
    // 8-byte path id), so two pairs and the count make 36.
    ASSERT_EQ(bytes.size(), 4u + 2 * 16);
    int32_t firstKey = 0;
    std::memcpy(&firstKey, bytes.data() + 4, 4);
    EXPECT_EQ(firstKey, 1);

    // A reference remapper reaches the values and writes them back.
    RecordingFunctor functor;
    RemapPPtrTransfer remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    remapper.TransferRoot(map);
    // Only the mapped values change. The keys are plain integers, not references, and are still
    // found under 1 and 3.
    EXPECT_EQ(map[1].GetInstanceID(), 100);
    EXPECT_EQ(map[3].GetInstanceID(), 300);

    // A huge count is refused before anything is sized; the map ends empty.
    dynamic_array<uint8_t> bad(bytes);
    // At 16 bytes a pair this count needs 2^33 bytes, which wraps to zero in 32 bits, so the limit
    // has to be checked without such a product.
    const int32_t huge = 0x20000000;
    std::memcpy(bad.data(), &huge, 4);
    ScopedLogCapture log;
    StreamedBinaryRead reader(bad.data(), bad.size());
    // The map still holds the two remapped entries here, so the check for an empty map also proves
    // that a refused count discards the old contents.
    reader.TransferRoot(map);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(map.empty());
}
} // namespace TransferKindTestsFile

#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TransferTestsFile
{

namespace
{
    struct Point
    {
        float x = 0, y = 0;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(x, "x");
            transfer.Transfer(y, "y");
        }
        static const char* GetTypeString() { return "Point"; }
    };

    // Current layout: a byte followed by padding, a count, an array of points.
    struct Sample
    {
        uint8_t flag = 0;
        int32_t count = 0;
        dynamic_array<Point> points;
        float scale = 1;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(flag, "flag");
            transfer.Align();
            transfer.Transfer(count, "count", kHideInEditorMask);
            transfer.Transfer(points, "points");
            transfer.Transfer(scale, "scale");
        }
        static const char* GetTypeString() { return "Sample"; }
    };

    // An older layout: no scale, count stored as a float, extra field first.
    struct OldSample
    {
        int16_t legacy = 7;
        float count = 0;
        uint8_t flag = 0;
        dynamic_array<Point> points;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(legacy, "legacy");
            transfer.Transfer(count, "count");
            transfer.Transfer(flag, "flag");
            transfer.Align();
            transfer.Transfer(points, "points");
        }
        static const char* GetTypeString() { return "Sample"; }
    };

    template<class T>
    dynamic_array<uint8_t> Write(T& value)
    {
        StreamedBinaryWrite w;
        w.TransferRoot(value);
        return dynamic_array<uint8_t>(w.GetBuffer());
    }

    Sample MakeSample()
    {
        Sample s;
        s.flag = 9;
        s.count = 3;
        for (int i = 0; i < 3; ++i)
        {
            Point p;
            p.x = float(i);
            p.y = float(i) * 2;
            s.points.push_back(p);
        }
        s.scale = 0.5f;
        return s;
    }
}

TEST(TransferTests, TypeTreeDescribesFieldsArraysAndPadding)
{
    TypeTree tree;
    Sample s;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(s);
    const auto& n = tree.Nodes();
    // Base, flag, count, points, Array, size, data, x, y, scale
    ASSERT_EQ(n.size(), 10u);
    EXPECT_STREQ(TypeTreeIterator(&tree, 0).Name(), "Base");
    EXPECT_EQ(n[0].m_Version, 3);
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Type(), "UInt8");
    EXPECT_TRUE(n[1].m_MetaFlag & kAlignBytesFlag);
    EXPECT_EQ(n[2].m_MetaFlag, kHideInEditorMask);
    EXPECT_STREQ(TypeTreeIterator(&tree, 3).Type(), "vector");
    EXPECT_TRUE(n[4].IsArray());
    EXPECT_STREQ(TypeTreeIterator(&tree, 5).Name(), "size");
    EXPECT_STREQ(TypeTreeIterator(&tree, 6).Name(), "data");
    EXPECT_STREQ(TypeTreeIterator(&tree, 6).Type(), "Point");
    EXPECT_EQ(n[6].m_ByteSize, 8);
    EXPECT_EQ(n[6].m_Level, 3);
    EXPECT_EQ(n[3].m_ByteSize, -1);
}

TEST(TransferTests, StreamedRoundTripAndLayout)
{
    Sample s = MakeSample();
    dynamic_array<uint8_t> bytes = Write(s);
    // 1 byte + 3 padding, count, array count, 3 points, scale.
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 24 + 4);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[1], 0);

    Sample back;
    StreamedBinaryRead r(bytes.data(), bytes.size());
    r.TransferRoot(back);
    EXPECT_FALSE(r.HasFailed());
    EXPECT_EQ(back.flag, 9);
    EXPECT_EQ(back.count, 3);
    ASSERT_EQ(back.points.size(), 3u);
    EXPECT_EQ(back.points[2].y, 4.0f);
    EXPECT_EQ(back.scale, 0.5f);
}

TEST(TransferTests, StreamedReadOfCorruptDataFailsCleanly)
{
    Sample s = MakeSample();
    dynamic_array<uint8_t> bytes = Write(s);
    // Truncated: fields past the end read as zeros.
    Sample cut;
    StreamedBinaryRead r(bytes.data(), 10);
    r.TransferRoot(cut);
    EXPECT_TRUE(r.HasFailed());
    EXPECT_TRUE(cut.points.empty());
    EXPECT_EQ(cut.scale, 0.0f);

    // An array count far beyond the data.
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(bytes.data() + 8, &huge, 4);
    Sample bad;
    StreamedBinaryRead r2(bytes.data(), bytes.size());
    r2.TransferRoot(bad);
    EXPECT_TRUE(r2.HasFailed());
    EXPECT_TRUE(bad.points.empty());
}

namespace
{
    // An element whose smallest stored form is 4 + 4 + 4 bytes (a name's
    // count, an int and an empty list's count), but which takes far more
    // memory than that.
    struct Wide
    {
        core::string name;
        int32_t value = 0;
        dynamic_array<int32_t> list;
        uint8_t memory[200] = {};
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(name, "name");
            transfer.Align();
            transfer.Transfer(value, "value");
            transfer.Transfer(list, "list");
        }
        static const char* GetTypeString() { return "Wide"; }
    };

    struct Flags
    {
        bool a = false, b = true, c = false;
        dynamic_array<bool> list;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(a, "a");
            transfer.Transfer(b, "b");
            transfer.Transfer(c, "c");
            transfer.Align();
            transfer.Transfer(list, "list");
        }
        static const char* GetTypeString() { return "Flags"; }
    };
}

TEST(TransferTests, TheSmallestStoredFormCountsBasicValuesAndEmptyContainersWithoutPadding)
{
    EXPECT_EQ(12u, MinimumSerializedSize<Wide>(kNoTransferInstructionFlags));
    EXPECT_EQ(8u, MinimumSerializedSize<Point>(kNoTransferInstructionFlags));
    EXPECT_EQ(4u, MinimumSerializedSize<core::string>(kNoTransferInstructionFlags));
    EXPECT_EQ(1u, MinimumSerializedSize<bool>(kNoTransferInstructionFlags));
}

// A stored count of elements that are not block-copied is bounded by the
// remaining bytes over the element's smallest stored form: 12 bytes here,
// so 100 bytes hold at most 8 elements, whatever count the data claims.
TEST(TransferTests, AStreamedCountOfWideElementsIsBoundedByTheirSmallestStoredForm)
{
    for (int32_t count : { 8, 9, 100 })
    {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes(4 + 96, 0);
        std::memcpy(bytes.data(), &count, 4);
        dynamic_array<Wide> read(kMemTempAlloc);
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        reader.Transfer(read, "data");
        EXPECT_EQ(count > 8, reader.HasFailed());
        EXPECT_EQ(count > 8 ? 0u : size_t(count), read.size());
    }
}

// A stored bool is one byte that may hold any value: every non-zero byte
// reads as true (a bool whose byte is neither 0 nor 1 is undefined at its
// first use), single or in an array, in both readers.
TEST(TransferTests, StoredBoolBytesOfAnyValueReadAsProperBools)
{
    Flags model;
    model.list.resize_initialized(3, false);
    dynamic_array<uint8_t> bytes = Write(model);
    ASSERT_EQ(bytes.size(), 4u + 4u + 3u);
    bytes[0] = 0x74;  // a
    bytes[1] = 0x00;  // b
    bytes[2] = 0x01;  // c
    bytes[8] = 0x80;
    bytes[9] = 0x00;
    bytes[10] = 0xFF;
    auto byteOf = [](const bool& value) {
        uint8_t byte;
        std::memcpy(&byte, &value, 1);
        return byte;
    };
    auto check = [&](const Flags& read) {
        EXPECT_EQ(1, byteOf(read.a));
        EXPECT_EQ(0, byteOf(read.b));
        EXPECT_EQ(1, byteOf(read.c));
        ASSERT_EQ(3u, read.list.size());
        EXPECT_EQ(1, byteOf(read.list[0]));
        EXPECT_EQ(0, byteOf(read.list[1]));
        EXPECT_EQ(1, byteOf(read.list[2]));
    };
    {
        Flags read;
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        reader.TransferRoot(read);
        EXPECT_FALSE(reader.HasFailed());
        check(read);
    }
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(model);
        Flags read;
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        reader.TransferRoot(read);
        check(read);
    }
}

TEST(TransferTests, SafeReadMatchesByNameConvertsAndKeepsMissingFields)
{
    OldSample old;
    old.count = 42.0f;
    old.flag = 5;
    Point p;
    p.x = 1.5f;
    p.y = -2;
    old.points.push_back(p);
    old.points.push_back(p);
    TypeTree oldTree;
    GenerateTypeTreeTransfer gen(oldTree);
    gen.TransferRoot(old);
    dynamic_array<uint8_t> bytes = Write(old);

    Sample current;
    current.scale = 8.0f;  // absent from the old data: kept
    SafeBinaryRead r(oldTree, bytes.data(), bytes.size());
    r.TransferRoot(current);
    EXPECT_FALSE(r.HasFailed());
    EXPECT_EQ(current.count, 0);  // no converter from float to int: kept
    EXPECT_EQ(current.flag, 5);
    ASSERT_EQ(current.points.size(), 2u);
    EXPECT_EQ(current.points[1].x, 1.5f);
    EXPECT_EQ(current.scale, 8.0f);
}

TEST(TransferTests, SafeReadOfCorruptDataFailsCleanly)
{
    Sample s = MakeSample();
    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(s);
    dynamic_array<uint8_t> bytes = Write(s);

    for (size_t cut : {size_t(0), size_t(3), size_t(9), size_t(20), bytes.size() - 1})
    {
        Sample back;
        SafeBinaryRead r(tree, bytes.data(), cut);
        r.TransferRoot(back);
        EXPECT_TRUE(r.HasFailed()) << cut;
    }
    const int32_t negative = -5;
    std::memcpy(bytes.data() + 8, &negative, 4);
    Sample back;
    SafeBinaryRead r(tree, bytes.data(), bytes.size());
    r.TransferRoot(back);
    EXPECT_TRUE(r.HasFailed());
    EXPECT_TRUE(back.points.empty());

    TypeTree empty;
    SafeBinaryRead none(empty, bytes.data(), bytes.size());
    none.TransferRoot(back);
    EXPECT_TRUE(none.HasFailed());
}
} // namespace TransferTestsFile

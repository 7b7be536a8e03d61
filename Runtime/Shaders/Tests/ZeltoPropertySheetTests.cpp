/*
 * Pins the stored bytes of property names and of the float, texture and colour maps, and checks
 * how reading them back behaves. Most tests serialize a value with Write, compare the buffer with
 * bytes assembled by the Append helpers, and feed it to Read. The failure and duplicate tests skip
 * the writer and assemble their input by hand. The last two go through SafeBinaryRead, which also
 * takes a type tree describing the bytes and so can read a layout other than the current one.
 */
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ZeltoPropertySheetTestsFile
{

using ZezadoDad::FastPropertyName;
using namespace ZeltoPropertySheet;

namespace
{
    // The buffer belongs to the local writer, so its bytes are copied out before it goes away.
    template<class T>
    std::vector<uint8_t> Write(T& value)
    {
        StreamedBinaryWrite w(kNoTransferInstructionFlags);
        w.TransferRoot(value);
        return std::vector<uint8_t>(w.GetBuffer().begin(), w.GetBuffer().end());
    }

    // Returns false when the reader reports failure. The value may have been changed by then,
    // which the oversize test relies on.
    template<class T>
    bool Read(const std::vector<uint8_t>& bytes, T& value)
    {
        StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        r.TransferRoot(value);
        return !r.HasFailed();
    }

    // Low byte first whatever the host's byte order: 0x7FFFFFFF becomes FF FF FF 7F.
    void AppendU32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    // Writes the length, the characters without a terminator, then zeros up to a multiple of four.
    // "_Mask" takes 4 + 5 + 3 = 12 bytes, "_Dup" needs no padding. The padding is counted from the
    // start of the buffer, so a name has to begin at a multiple of four.
    void AppendName(std::vector<uint8_t>& out, const char* text)
    {
        const size_t n = std::strlen(text);
        AppendU32(out, uint32_t(n));
        out.insert(out.end(), text, text + n);
        while (out.size() % 4 != 0)
            out.push_back(0);
    }
    // Copies the bit pattern instead of converting the number, so -2.0f (0xC0000000) is stored as
    // 00 00 00 C0.
    void AppendFloat(std::vector<uint8_t>& out, float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        AppendU32(out, bits);
    }
}

TEST(ZeltoPropertySheetTransfer, NameIsStoredAsPaddedText)
{
    FastPropertyName name("_Main");
    const std::vector<uint8_t> bytes = Write(name);
    EXPECT_EQ((std::vector<uint8_t>{ 5, 0, 0, 0, '_', 'M', 'a', 'i', 'n', 0, 0, 0 }), bytes);
    FastPropertyName back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(name, back);
}

TEST(ZeltoPropertySheetTransfer, FloatMapGoldenBytesAndRoundTrip)
{
    FloatMap floats;
    floats[FastPropertyName("ZeltoSheetTests_Glossiness")] = 0.5f;
    floats[FastPropertyName("ZeltoSheetTests_Cutoff")] = -2.0f;
    const std::vector<uint8_t> bytes = Write(floats);

    // Elements in ascending order of the names' texts, although Glossiness
    // was interned first.
    std::vector<uint8_t> expected;
    AppendU32(expected, 2);
    AppendName(expected, "ZeltoSheetTests_Cutoff");
    AppendFloat(expected, -2.0f);
    AppendName(expected, "ZeltoSheetTests_Glossiness");
    AppendFloat(expected, 0.5f);
    EXPECT_EQ(expected, bytes);

    FloatMap back;
    // An entry absent from the bytes. The equality below holds only if reading replaces the map's
    // contents instead of merging into them.
    back[FastPropertyName("ZeltoSheetTests_Stale")] = 1.0f;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(floats, back);
}

TEST(ZeltoPropertySheetTransfer, TexEnvMapGoldenBytesAndRoundTrip)
{
    TexEnvMap textures;
    ZeltoTexEnv slot;
    slot.m_Texture.instanceID = 3;
    slot.m_Scale = Vector2f(2.0f, -1.0f);
    slot.m_Offset = Vector2f(0.5f, 0.0f);
    textures[FastPropertyName("_Mask")] = slot;
    const std::vector<uint8_t> bytes = Write(textures);

    std::vector<uint8_t> expected;
    AppendU32(expected, 1);
    AppendName(expected, "_Mask");
    // 28 bytes in all: 12 for the texture reference, beginning with instance ID 3, then scale and
    // offset as two floats each. 2.0 is 0x40000000, -1.0 is 0xBF800000 and 0.5 is 0x3F000000, low
    // byte first.
    const uint8_t slotBytes[] = { 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0x40, 0, 0, 0x80, 0xBF,
                                  0, 0, 0, 0x3F, 0, 0, 0, 0 };
    expected.insert(expected.end(), std::begin(slotBytes), std::end(slotBytes));
    EXPECT_EQ(expected, bytes);

    TexEnvMap back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(textures, back);
}

TEST(ZeltoPropertySheetTransfer, DuplicateStoredNamesKeepTheFirst)
{
    // Built by hand because a map cannot hold the same key twice, so Write could never produce
    // these bytes.
    std::vector<uint8_t> bytes;
    AppendU32(bytes, 2);
    AppendName(bytes, "_Dup");
    AppendFloat(bytes, 1.0f);
    AppendName(bytes, "_Dup");
    AppendFloat(bytes, 2.0f);
    FloatMap back;
    ASSERT_TRUE(Read(bytes, back));
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(1.0f, back.begin()->second);
}

TEST(ZeltoPropertySheetTransfer, OversizeCountFailsAndLeavesNoEntries)
{
    std::vector<uint8_t> bytes;
    // Claims 2147483647 elements while the buffer holds bytes for less than one colour entry.
    AppendU32(bytes, 0x7FFFFFFF);
    AppendName(bytes, "_Only");
    AppendFloat(bytes, 1.0f);
    ColorMap back;
    // Present beforehand so that the empty result shows the old contents are dropped too, not just
    // that nothing was added.
    back[FastPropertyName("_Before")] = ColorRGBAf(1, 1, 1, 1);
    EXPECT_FALSE(Read(bytes, back));
    EXPECT_TRUE(back.empty());
}

TEST(ZeltoPropertySheetTransfer, TypeTreeAndSafeReadOfColourMap)
{
    ColorMap colours;
    colours[FastPropertyName("_Tint")] = ColorRGBAf(1.0f, 0.5f, 0.0f, 0.25f);
    const TypeTree tree = transfertest::Generate(colours);
    // The first column is the depth and the last the running index of the node. A size of -1 marks
    // nodes whose length varies; the colour is fixed at four floats of 4 bytes, 16 in total.
    transfertest::ExpectTree(tree, {
        { 0, "map", "Base", -1, 0, 0x8000, 0 },
        { 1, "Array", "Array", -1, 1, 0x8000, 1 },
        { 2, "int", "size", 4, 0, 0, 2 },
        { 2, "pair", "data", -1, 0, 0x8000, 3 },
        { 3, "string", "first", -1, 0, 0x8000, 4 },
        { 4, "Array", "Array", -1, 1, 0x00004001, 5 },
        { 5, "int", "size", 4, 0, 1, 6 },
        { 5, "char", "data", 1, 0, 1, 7 },
        { 3, "ColorRGBA", "second", 16, 0, 0x00200000, 8 },
        { 4, "float", "r", 4, 0, 1, 9 },
        { 4, "float", "g", 4, 0, 1, 10 },
        { 4, "float", "b", 4, 0, 1, 11 },
        { 4, "float", "a", 4, 0, 1, 12 },
    });
    const std::vector<uint8_t> bytes = Write(colours);
    ColorMap back;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());
    ASSERT_EQ(1u, back.size());
    EXPECT_STREQ("_Tint", back.begin()->first.GetName());
    // Alpha is the last float stored, so a wrong size or offset earlier in the entry would show up
    // here.
    EXPECT_EQ(0.25f, back.begin()->second.a);
}

namespace
{
    // The older stored form of a float map, written for the test: keys are
    // "FastPropertyName" nodes holding a "name" string.
    struct OlderKey
    {
        core::string name;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(name, "name"); }
        static const char* GetTypeString() { return "FastPropertyName"; }
    };
    struct OlderFloatMap
    {
        // A plain vector of pairs keeps the written order and spares OlderKey a comparison
        // operator.
        std::vector<std::pair<OlderKey, float> > pairs;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.TransferSTLStyleArray(pairs); }
        // Reports the same type name as the current map, so the two stored forms differ in their
        // keys and not at the root.
        static const char* GetTypeString() { return "map"; }
    };
}

TEST(ZeltoPropertySheetTransfer, SafeReadAcceptsTheOlderKeyForm)
{
    OlderFloatMap older;
    older.pairs.push_back({ OlderKey{ core::string("_OlderA") }, 1.5f });
    older.pairs.push_back({ OlderKey{ core::string("_OlderB") }, -3.0f });
    // The tree is generated from the older type, so it describes the bytes as written and not the
    // FloatMap they are read into.
    const TypeTree tree = transfertest::Generate(older);
    StreamedBinaryWrite w(kNoTransferInstructionFlags);
    w.TransferRoot(older);
    const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());

    FloatMap back;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());
    // Checked before the look-ups, because operator[] inserts a zero for a missing key and would
    // change the size.
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(1.5f, back[FastPropertyName("_OlderA")]);
    EXPECT_EQ(-3.0f, back[FastPropertyName("_OlderB")]);
}
} // namespace ZeltoPropertySheetTestsFile

/*
 * Builds sample gradients and checks their defaults, equality and serialized form. The write tests
 * turn a gradient into bytes with StreamedBinaryWrite, which StreamedBinaryRead can read back
 * directly. SafeBinaryRead also needs the type tree that GenerateTypeTreeTransfer filled from the
 * same layout, so tree and bytes must come from the same kind of object. GradientV1 uses that
 * pairing to produce data in the older layout, which is then read into a current Gradient.
 */
#include "Runtime/Math/Gradient.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>
#include <cstdio>

// Its own namespace: test files share translation units in unity builds.
namespace GradientTestsFile
{

namespace
{
    // The layout of older data: keys as 32-bit colours, no mode.
    struct GradientV1
    {
        ColorRGBA32 keys[8];
        uint16_t ctime[8] = {};
        uint16_t atime[8] = {};
        uint8_t numColor = 2, numAlpha = 2;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            // The longest names, such as "ctime7", take six characters plus the terminator, so
            // eight bytes are enough.
            char name[8];
            for (int i = 0; i < 8; ++i)
            {
                std::snprintf(name, sizeof(name), "key%d", i);
                transfer.Transfer(keys[i], name);
            }
            for (int i = 0; i < 8; ++i)
            {
                std::snprintf(name, sizeof(name), "ctime%d", i);
                transfer.Transfer(ctime[i], name);
            }
            for (int i = 0; i < 8; ++i)
            {
                std::snprintf(name, sizeof(name), "atime%d", i);
                transfer.Transfer(atime[i], name);
            }
            transfer.Transfer(numColor, "m_NumColorKeys");
            transfer.Transfer(numAlpha, "m_NumAlphaKeys");
            transfer.Align();
        }
        // The old layout reports the type name of the class it is later read into.
        static const char* GetTypeString() { return "Gradient"; }
    };

    // Four colour keys and three alpha keys differ in number, so mixing up the two counts would
    // show in a comparison.
    Gradient MakeGradient()
    {
        Gradient g;
        g.SetNumColorKeys(4);
        g.SetNumAlphaKeys(3);
        for (int i = 0; i < 4; ++i)
        {
            g.GetKey(i) = ColorRGBAf(0.1f * i, 0.2f, 0.3f, 1.0f - 0.1f * i);
            g.GetColorTime(i) = uint16_t(i * 20000);
            // The cast wraps modulo 65536: for i = 3, 90000 becomes 24464. That slot lies past the
            // three alpha keys in use here.
            g.GetAlphaTime(i) = uint16_t(i * 30000);
        }
        // A mode other than the default 0 makes a mode lost in a round trip visible.
        g.SetMode(1);
        return g;
    }
}

TEST(GradientTests, DefaultIsWhiteAndOpaque)
{
    Gradient g;
    EXPECT_EQ(g.GetNumColorKeys(), 2);
    EXPECT_EQ(g.GetNumAlphaKeys(), 2);
    EXPECT_EQ(g.GetKey(0), ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(g.GetKey(1), ColorRGBAf(1, 1, 1, 1));
    // Slot 2 is past both counts and holds zeros, not white.
    EXPECT_EQ(g.GetKey(2), ColorRGBAf(0, 0, 0, 0));
    EXPECT_EQ(g.GetColorTime(1), 65535);
    EXPECT_EQ(g.GetMode(), 0);
}

TEST(GradientTests, EqualityLooksOnlyAtKeysInUse)
{
    Gradient a = MakeGradient(), b = MakeGradient();
    // With four alpha keys on both sides, slot 3 counts for colour and alpha alike, and slots 4 to
    // 7 stay unused.
    a.SetNumAlphaKeys(4);
    b.SetNumAlphaKeys(4);
    b.GetKey(5) = ColorRGBAf(9, 9, 9, 9);
    b.GetColorTime(6) = 7;
    EXPECT_TRUE(a == b);
    // Slot 3 is the last colour key in use, so changing one channel there must break equality.
    b.GetKey(3).g = 0.5f;
    EXPECT_FALSE(a == b);
    // Copying a removes the previous difference, so the next check depends on one change alone.
    b = a;
    b.GetAlphaTime(2) = 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.SetMode(0);
    EXPECT_FALSE(a == b);
}

TEST(GradientTests, StreamedAndSafeRoundTrips)
{
    Gradient g = MakeGradient();
    StreamedBinaryWrite writer;
    writer.TransferRoot(g);
    // Eight colours of 16 bytes and sixteen times of 2 bytes make 160; the other 8 bytes cover the
    // counts, the mode and padding.
    ASSERT_EQ(writer.GetBuffer().size(), 168u);

    Gradient streamed;
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(streamed);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_TRUE(streamed == g);

    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(g);
    // Node 0 is the root, and its version 2 sets this layout apart from the version 1 of
    // GradientV1.
    EXPECT_EQ(tree.Nodes()[0].m_Version, 2);
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Name(), "key0");
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Type(), "ColorRGBA");
    for (size_t i = 1; i < tree.Nodes().size(); ++i)
    {
        // Level 1 holds the direct members of the root; deeper nodes, such as colour channels, are
        // not checked.
        if (tree.Nodes()[i].m_Level == 1)
        {
            EXPECT_TRUE(tree.Nodes()[i].m_MetaFlag & kHideInEditorMask) << i;
        }
    }

    Gradient safe;
    SafeBinaryRead safeReader(tree, writer.GetBuffer().data(), writer.GetBuffer().size());
    safeReader.TransferRoot(safe);
    EXPECT_FALSE(safeReader.HasFailed());
    EXPECT_TRUE(safe == g);
}

TEST(GradientTests, ReadingValidatesKeyCounts)
{
    Gradient g = MakeGradient();
    g.GetKey(0) = ColorRGBAf(0.25f, 0.5f, 0.75f, 0.1f);
    // A count of 0 comes back as two keys at times 0 and 65535, both with the red, green and blue
    // of key 0.
    g.SetNumColorKeys(0);
    g.SetNumAlphaKeys(200);  // more than there are slots
    StreamedBinaryWrite writer;
    writer.TransferRoot(g);
    Gradient back;
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(back);
    EXPECT_EQ(back.GetNumColorKeys(), 2);
    EXPECT_EQ(back.GetColorTime(0), 0);
    EXPECT_EQ(back.GetColorTime(1), 65535);
    EXPECT_EQ(back.GetKey(1).r, 0.25f);
    EXPECT_EQ(back.GetKey(1).b, 0.75f);
    EXPECT_EQ(back.GetNumAlphaKeys(), 8);
    // Comparing with the count at 8 covers the whole range of slots.
    Gradient copy = back;
    EXPECT_TRUE(copy == back);
}

TEST(GradientTests, OlderDataWithPackedColoursAndNoMode)
{
    GradientV1 old;
    // Bytes are divided by 255 on conversion: 51 becomes 0.2 here, and the alpha of 102 in the
    // next key becomes 0.4.
    old.keys[0] = ColorRGBA32(255, 0, 51, 255);
    old.keys[1] = ColorRGBA32(0, 255, 0, 102);
    old.ctime[1] = 65535;
    old.atime[1] = 30000;
    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(old);
    StreamedBinaryWrite writer;
    writer.TransferRoot(old);

    Gradient g;
    g.SetMode(3);  // absent from the old data: kept
    SafeBinaryRead reader(tree, writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(g);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(g.GetKey(0), ColorRGBAf(1.0f, 0.0f, 0.2f, 1.0f));
    EXPECT_FLOAT_EQ(g.GetKey(1).a, 0.4f);
    EXPECT_EQ(g.GetAlphaTime(1), 30000);
    EXPECT_EQ(g.GetMode(), 3);
}
} // namespace GradientTestsFile

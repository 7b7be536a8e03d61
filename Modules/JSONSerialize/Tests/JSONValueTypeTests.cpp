// JSON forms of the engine value types: the writer's exact objects, the
// reader's part-by-part reading in place, and round trips.
#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/PropertyName.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/ValueTypes/VectorInt.h"

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JSONValueTypeTestsFile
{

using namespace jsontest;

namespace
{
    // Compares the exact text written for vectors, colours, rectangles, bounds, matrices and
    // masks, then reads such text back into values that already hold something. Most tests go
    // through WriteMember and ReadMember, which wrap a single value as member "v"; the last one
    // sends a struct with many fields through WriteRoot and ReadRoot. Reads usually start from
    // nonzero values, so a part that was skipped can be told from one that was set to zero. The
    // matrix built here holds its own index in each float, which lets a test see from a number
    // where it was stored.
    Matrix4x4f CountingMatrix()
    {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = float(i);
        return m;
    }

    // Compares bytes rather than numbers, so 0.0 and -0.0 count as different.
    bool SameBits(const Matrix4x4f& a, const Matrix4x4f& b) { return std::memcmp(a.m_Data, b.m_Data, sizeof(a.m_Data)) == 0; }
}

TEST(JSONValueTypes, WrittenForms)
{
    // Floats always show a decimal point here, as in 1.0, while the integer types below are
    // written without one.
    EXPECT_EQ("{\"v\":{\"x\":1.0,\"y\":-2.5}}", WriteMember(Vector2f(1, -2.5f)));
    EXPECT_EQ("{\"v\":{\"x\":1.0,\"y\":2.0,\"z\":3.0}}", WriteMember(Vector3f(1, 2, 3)));
    EXPECT_EQ("{\"v\":{\"x\":1.0,\"y\":2.0,\"z\":3.0,\"w\":4.0}}", WriteMember(Vector4f(1, 2, 3, 4)));
    EXPECT_EQ("{\"v\":{\"x\":-1,\"y\":2}}", WriteMember(math::int2_storage{-1, 2}));
    EXPECT_EQ("{\"v\":{\"x\":3,\"y\":-4,\"z\":5}}", WriteMember(math::int3_storage{3, -4, 5}));
    EXPECT_EQ("{\"v\":{\"x\":0.0,\"y\":0.0,\"z\":0.0,\"w\":1.0}}", WriteMember(Quaternionf::identity()));
    EXPECT_EQ("{\"v\":{\"r\":0.25,\"g\":0.5,\"b\":0.75,\"a\":1.0}}", WriteMember(ColorRGBAf(0.25f, 0.5f, 0.75f, 1)));
    EXPECT_EQ("{\"v\":{\"r\":1,\"g\":2,\"b\":3,\"a\":255}}", WriteMember(ColorRGBA32(1, 2, 3, 255)));
    // The float rectangle carries a version, written as a string; the integer rectangle on the
    // next line has none.
    EXPECT_EQ("{\"v\":{\"serializedVersion\":\"2\",\"x\":1.0,\"y\":2.0,\"width\":3.0,\"height\":4.0}}", WriteMember(Rectf(1, 2, 3, 4)));
    EXPECT_EQ("{\"v\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4}}", WriteMember(RectInt(1, 2, 3, 4)));
    EXPECT_EQ("{\"v\":{\"m_Center\":{\"x\":1.0,\"y\":2.0,\"z\":3.0},\"m_Extent\":{\"x\":0.5,\"y\":0.5,\"z\":0.5}}}",
              WriteMember(AABB(Vector3f(1, 2, 3), Vector3f(0.5f, 0.5f, 0.5f))));
    EXPECT_EQ("{\"v\":{\"m_Position\":{\"x\":1,\"y\":2,\"z\":3},\"m_Size\":{\"x\":4,\"y\":5,\"z\":6}}}",
              WriteMember(BoundsInt{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ("{\"v\":{\"serializedVersion\":\"2\",\"m_Bits\":32}}", WriteMember(BitField(32)));
    // The id is a number in memory but quoted in the text, sign included.
    EXPECT_EQ("{\"v\":{\"id\":\"-17\"}}", WriteMember(PropertyName(-17)));
}

TEST(JSONValueTypes, MatrixIsWrittenRowByRow)
{
    // The name gives row, then column, while storage runs column by column: the member for row r
    // and column c is the float at c * 4 + r. So e01 is index 4 and e10 is index 1, and the first
    // row reads 0, 4, 8, 12.
    EXPECT_EQ("{\"v\":{\"e00\":0.0,\"e01\":4.0,\"e02\":8.0,\"e03\":12.0,\"e10\":1.0,\"e11\":5.0,\"e12\":9.0,\"e13\":13.0,"
              "\"e20\":2.0,\"e21\":6.0,\"e22\":10.0,\"e23\":14.0,\"e30\":3.0,\"e31\":7.0,\"e32\":11.0,\"e33\":15.0}}",
              WriteMember(CountingMatrix()));
    // Naming one member changes one float; the other fifteen keep their starting values.
    Matrix4x4f m = ReadMember<Matrix4x4f>("{\"v\":{\"e01\":99}}", CountingMatrix());
    Matrix4x4f expected = CountingMatrix();
    expected.m_Data[4] = 99;
    EXPECT_TRUE(SameBits(expected, m)) << "only the float at index 4 changes";
}

TEST(JSONValueTypes, SphericalHarmonicsNamesArePaddedToTwoCharacters)
{
    SphericalHarmonicsL2 sh;
    // Index 3 needs padding and index 26 is the last one, so the two nonzero values cover both
    // name forms.
    sh.sh[3] = 1.5f;
    sh.sh[26] = -2.0f;
    const std::string text = WriteMember(sh);
    EXPECT_NE(std::string::npos, text.find("{\"v\":{\"sh[ 0]\":0.0,\"sh[ 1]\":0.0,\"sh[ 2]\":0.0,\"sh[ 3]\":1.5,"));
    // The step from 9 to 10 is where the padding space disappears.
    EXPECT_NE(std::string::npos, text.find("\"sh[ 9]\":0.0,\"sh[10]\":0.0,"));
    EXPECT_NE(std::string::npos, text.find("\"sh[26]\":-2.0}}"));
    const SphericalHarmonicsL2 back = ReadMember<SphericalHarmonicsL2>(text, SphericalHarmonicsL2());
    // The reader has to look for the same padded names; otherwise the 1.5 and the -2.0 would not
    // come back.
    EXPECT_EQ(0, std::memcmp(sh.sh, back.sh, sizeof(sh.sh)));
}

TEST(JSONValueTypes, PartsAreReadInPlace)
{
    Vector3f v = ReadMember<Vector3f>("{\"v\":{\"x\":1}}", Vector3f(5, 6, 7));
    EXPECT_EQ(Vector3f(1, 6, 7), v);
    v = ReadMember<Vector3f>("{\"v\":{\"y\":\"2\",\"z\":null}}", Vector3f(5, 6, 7));
    // x is absent and stays 5, the string "2" is converted to 2, and null counts as a value and
    // sets z to 0.
    EXPECT_EQ(Vector3f(5, 2, 0), v);
    v = ReadMember<Vector3f>("{\"v\":[1,2,3]}", Vector3f(5, 6, 7));
    EXPECT_EQ(Vector3f(5, 6, 7), v) << "a value that is not an object reads no part";
    v = ReadMember<Vector3f>("{}", Vector3f(5, 6, 7));
    EXPECT_EQ(Vector3f(5, 6, 7), v);

    const AABB box = ReadMember<AABB>("{\"v\":{\"m_Center\":[1,2,3],\"m_Extent\":{\"x\":4,\"y\":5,\"z\":6}}}",
                                      AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)));
    // The rule for values that are not objects holds for nested parts too: the array leaves the
    // centre as it was, while the extent beside it is still read.
    EXPECT_EQ(Vector3f(1, 1, 1), box.m_Center);
    EXPECT_EQ(Vector3f(4, 5, 6), box.m_Extent);

    const math::int3_storage i3 = ReadMember<math::int3_storage>("{\"v\":{\"x\":\"12\",\"y\":2.9}}", math::int3_storage{7, 8, 9});
    // The string becomes 12, the fraction of 2.9 is cut off rather than rounded, and the absent z
    // stays 9.
    EXPECT_EQ((math::int3_storage{12, 2, 9}), i3);
    const BoundsInt b = ReadMember<BoundsInt>("{\"v\":{\"m_Size\":{\"y\":-4}}}", BoundsInt{{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(3, b.position[2]);
    EXPECT_EQ(4, b.size[0]);
    // Only this one number changes; the position and the other sizes survive although m_Size
    // itself is present.
    EXPECT_EQ(-4, b.size[1]);
}

TEST(JSONValueTypes, Color32ChannelsSaturate)
{
    // Out-of-range values are clamped, not wrapped: 300 gives 255, where keeping the low eight
    // bits would give 44, and -1 gives 0. The starting 9 differs from each expected channel, so an
    // unread one would show.
    const ColorRGBA32 c = ReadMember<ColorRGBA32>("{\"v\":{\"r\":300,\"g\":255.9,\"b\":-1,\"a\":\"128\"}}", ColorRGBA32(9, 9, 9, 9));
    EXPECT_EQ(255, c.r);
    EXPECT_EQ(255, c.g);
    EXPECT_EQ(0, c.b);
    EXPECT_EQ(128, c.a);
}

TEST(JSONValueTypes, LayerMaskUpgradesVersionOneMasks)
{
    // Without a version the mask is upgraded: 32 becomes 4294901792, which is 0xFFFF0020, the old
    // bit plus the upper sixteen bits. With version "2" it stays 32, and an unversioned 16 is not
    // changed either.
    EXPECT_EQ(4294901792u, ReadMember<BitField>("{\"v\":{\"m_Bits\":32}}", BitField(0)).m_Bits);
    EXPECT_EQ(32u, ReadMember<BitField>("{\"v\":{\"serializedVersion\":\"2\",\"m_Bits\":32}}", BitField(0)).m_Bits);
    EXPECT_EQ(16u, ReadMember<BitField>("{\"v\":{\"m_Bits\":16}}", BitField(0)).m_Bits);
    // In an array the first element decides the version of the rest.
    const std::vector<BitField> masks = ReadMember<std::vector<BitField> >(
        "{\"v\":[{\"m_Bits\":32},{\"serializedVersion\":\"2\",\"m_Bits\":32}]}", {});
    ASSERT_EQ(2u, masks.size());
    // This element names version "2" itself, yet it is upgraded because the first one has no
    // version.
    EXPECT_EQ(4294901792u, masks[1].m_Bits);
    // The writer's form reads back unchanged.
    EXPECT_EQ(32u, ReadMember<BitField>(WriteMember(BitField(32)), BitField(0)).m_Bits);
}

TEST(JSONValueTypes, PropertyNameIdTravelsAsText)
{
    EXPECT_EQ(17, ReadMember<PropertyName>("{\"v\":{\"id\":\"17\"}}", PropertyName(3)).id);
    // A plain number is accepted as well as the quoted form. Below, a missing id keeps the 3,
    // whereas null sets it to 0.
    EXPECT_EQ(17, ReadMember<PropertyName>("{\"v\":{\"id\":17}}", PropertyName(3)).id);
    EXPECT_EQ(3, ReadMember<PropertyName>("{\"v\":{}}", PropertyName(3)).id);
    EXPECT_EQ(0, ReadMember<PropertyName>("{\"v\":{\"id\":null}}", PropertyName(3)).id);
}

TEST(JSONValueTypes, RectIgnoresItsWrittenVersionWhenRead)
{
    const std::string text = WriteMember(Rectf(1.5f, -2, 30, 40));
    EXPECT_EQ(0u, text.find("{\"v\":{\"serializedVersion\":\"2\","));
    // The extra version member must not disturb the four numbers that follow it.
    EXPECT_EQ(Rectf(1.5f, -2, 30, 40), ReadMember<Rectf>(text, Rectf(0, 0, 0, 0)));
}

TEST(JSONValueTypes, NewArrayElementsStartZeroed)
{
    const std::vector<Vector2f> points = ReadMember<std::vector<Vector2f> >("{\"v\":[{\"x\":1,\"y\":2},{\"x\":3}]}", {});
    ASSERT_EQ(2u, points.size());
    EXPECT_EQ(Vector2f(1, 2), points[0]);
    // The text gives no y for this element, so 0 is the value a new element starts with.
    EXPECT_EQ(Vector2f(3, 0), points[1]);
    // The array is built with its allocator label and passed in as the starting value, so the
    // reader fills a copy of an array that is already set up.
    dynamic_array<Vector3f> vs(kMemTempAlloc);
    vs = ReadMember<dynamic_array<Vector3f> >("{\"v\":[{\"x\":1},{}]}", vs);
    ASSERT_EQ(2u, vs.size());
    EXPECT_EQ(Vector3f(1, 0, 0), vs[0]);
    EXPECT_EQ(Vector3f(0, 0, 0), vs[1]);
}

namespace
{
    // Holds one field of each type and serves both directions: the same Transfer names the members
    // for the writer and the reader, so the names cannot drift apart.
    struct AllValueTypes
    {
        // Values such as 0.1f, -1e-20f and 1e30f have no short exact form or need an exponent, so
        // they come back equal only if enough digits are written.
        Vector2f v2 = Vector2f(0.1f, -1e-20f);
        Vector3f v3 = Vector3f(1e30f, -0.5f, 3);
        Vector4f v4 = Vector4f(1, 2, 3, 0.3f);
        // The smallest int is spelled as a subtraction because 2147483648 does not fit an int, so
        // negating that literal would give a wider type.
        math::int2_storage i2 = {-2147483647 - 1, 2147483647};
        math::int3_storage i3 = {1, -2, 3};
        Quaternionf q = Quaternionf(0.1f, 0.2f, 0.3f, 0.9f);
        ColorRGBAf color = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
        ColorRGBA32 color32 = ColorRGBA32(0, 128, 255, 7);
        Rectf rect = Rectf(-1.25f, 2, 3e-5f, 4);
        RectInt rectInt = RectInt(-1, 2, 3, 4);
        AABB bounds = AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
        BoundsInt boundsInt = {{-1, -2, -3}, {4, 5, 6}};
        Matrix4x4f matrix = CountingMatrix();
        BitField mask = BitField(0xFFFFFFFFu);
        PropertyName property = PropertyName(-123456);
        // Starts empty and is filled by the test, so a freshly built struct has no path until one
        // is read.
        dynamic_array<Vector3f> path = dynamic_array<Vector3f>(kMemTempAlloc);
        std::vector<ColorRGBA32> palette = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8)};

        template<class TransferFunction>
        void Transfer(TransferFunction& t)
        {
            t.Transfer(v2, "v2"); t.Transfer(v3, "v3"); t.Transfer(v4, "v4"); t.Transfer(i2, "i2"); t.Transfer(i3, "i3");
            t.Transfer(q, "q"); t.Transfer(color, "color"); t.Transfer(color32, "color32"); t.Transfer(rect, "rect");
            t.Transfer(rectInt, "rectInt"); t.Transfer(bounds, "bounds"); t.Transfer(boundsInt, "boundsInt");
            t.Transfer(matrix, "matrix"); t.Transfer(mask, "mask"); t.Transfer(property, "property"); t.Transfer(path, "path");
            t.Transfer(palette, "palette");
        }
        static const char* GetTypeString() { return "AllValueTypes"; }
    };
}

TEST(JSONValueTypes, EveryValueTypeRoundTrips)
{
    AllValueTypes source;
    source.path.push_back(Vector3f(1, 2, 3));
    source.path.push_back(Vector3f(-4, 5.5f, 1e-7f));
    for (bool pretty : {false, true})
    {
        const std::string text = WriteRoot(source, pretty);
        AllValueTypes back;
        // These fields are cleared because a new struct already holds the same defaults as source;
        // after clearing, equality can only come from the text.
        back.v2 = Vector2f(0, 0);
        back.v3 = Vector3f(0, 0, 0);
        back.v4 = Vector4f(0, 0, 0, 0);
        std::memset(&back.matrix, 0, sizeof(back.matrix));
        back.palette.clear();
        back = ReadRoot<AllValueTypes>(text, back);
        EXPECT_EQ(source.v2, back.v2);
        EXPECT_EQ(source.v3, back.v3);
        EXPECT_EQ(source.v4, back.v4);
        EXPECT_EQ(source.i2, back.i2);
        EXPECT_EQ(source.i3, back.i3);
        EXPECT_EQ(source.q, back.q);
        EXPECT_EQ(source.color, back.color);
        // The packed form compares the four channels in one step.
        EXPECT_EQ(source.color32.GetUInt32(), back.color32.GetUInt32());
        EXPECT_EQ(source.rect, back.rect);
        EXPECT_EQ(source.rectInt, back.rectInt);
        EXPECT_EQ(source.bounds, back.bounds);
        EXPECT_EQ(0, std::memcmp(&source.boundsInt, &back.boundsInt, sizeof(BoundsInt)));
        EXPECT_TRUE(SameBits(source.matrix, back.matrix));
        EXPECT_EQ(source.mask, back.mask);
        EXPECT_EQ(source.property, back.property);
        // The size is asserted before the element is used, so a short array ends the test instead
        // of being read past its end.
        ASSERT_EQ(2u, back.path.size());
        EXPECT_EQ(source.path[1], back.path[1]);
        ASSERT_EQ(2u, back.palette.size());
        EXPECT_EQ(source.palette[1].GetUInt32(), back.palette[1].GetUInt32());
        // Also covers array elements that are not compared one by one above, and it holds for the
        // compact and the pretty layout.
        EXPECT_EQ(text, WriteRoot(back, pretty)) << "writing what was read gives the same text";
    }
}
} // namespace JSONValueTypeTestsFile

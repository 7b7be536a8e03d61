// Renderer animation bindings: material slot and material property paths,
// the renderer field table and its value conversions.
#include "Runtime/Graphics/RendererAnimationBinding.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace RendererAnimationBindingTestsFile
{

// A slot path is accepted only for an object reference curve, and only when the index is plain
// digits closed by a bracket. The rows refuse the same path on a float curve, an empty index, a
// sign, a missing bracket, a letter, a different prefix and a null path.
TEST(RendererAnimationBinding, MaterialSlotPathsBindObjectReferenceCurvesOnly)
{
    struct Case { const char* path; bool objectCurve; bool ok; uint32_t slot; };
    const Case cases[] = {
        {"m_Materials.Array.data[2]", true, true, 2},
        {"m_Materials.Array.data[17]", true, true, 17},
        {"m_Materials.Array.data[2]", false, false, 0},
        {"m_Materials.Array.data[]", true, false, 0},
        {"m_Materials.Array.data[-1]", true, false, 0},
        {"m_Materials.Array.data[2", true, false, 0},
        {"m_Materials.Array.data[x]", true, false, 0},
        {"m_Material.Array.data[2]", true, false, 0},
        {nullptr, true, false, 0},
    };
    for (const Case& c : cases)
    {
        // Starts at a value no row expects, so an accepted path that left the slot unwritten would
        // fail the comparison below. The slot is not checked after a refusal, so the zeros in the
        // refused rows carry no meaning.
        uint32_t slot = 99;
        EXPECT_EQ(c.ok, GenerateMaterialReferenceBinding(c.path, c.objectCurve, slot)) << (c.path ? c.path : "null");
        if (c.ok) {
            EXPECT_EQ(c.slot, slot) << c.path;
        }
    }
}

// The attribute packs three things into one integer: the hash of the property name, the component
// index moved up by kComponentShift, and flags for the kind. The letters after the last dot choose
// the kind: "_Color.a" gives index 3 with kColorComponent, while "_MainTex_ST.w" gives index 3
// with no kind flag. A path without a suffix gets kFloatProperty.
TEST(RendererAnimationBinding, MaterialPropertyPathsCarryHashComponentAndKind)
{
    using namespace RendererAnimationBindingAttribute;
    // The expected values are built with the hash function itself, so the rows check how the parts
    // are packed and not the hash values.
    const uint32_t colourHash = ZezadoDad::GenerateFastPropertyName28BitHash("_Color");
    const uint32_t stHash = ZezadoDad::GenerateFastPropertyName28BitHash("_MainTex_ST");
    const uint32_t glossHash = ZezadoDad::GenerateFastPropertyName28BitHash("_Glossiness");
    struct Case { const char* path; bool ok; uint32_t attribute; };
    // Component r has index 0 and so adds no shifted term. The last four rows are refused for a
    // two-letter suffix, an unknown letter, an empty suffix and a wrong prefix.
    const Case cases[] = {
        {"material._Color.a", true, colourHash | (3u << kComponentShift) | kColorComponent},
        {"material._Color.r", true, colourHash | kColorComponent},
        {"material._Color.g", true, colourHash | (1u << kComponentShift) | kColorComponent},
        {"material._MainTex_ST.w", true, stHash | (3u << kComponentShift)},
        {"material._MainTex_ST.y", true, stHash | (1u << kComponentShift)},
        {"material._Glossiness", true, glossHash | kFloatProperty},
        {"material._Color.rg", false, 0},
        {"material._Color.q", false, 0},
        {"material._Color.", false, 0},
        {"materials._Color.r", false, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t attribute = 0;
        EXPECT_EQ(c.ok, GenerateMaterialPropertyBinding(c.path, false, attribute)) << c.path;
        if (c.ok) {
            EXPECT_EQ(c.attribute, attribute) << c.path;
        }
    }
    uint32_t attribute = 0;
    // The loop accepted this very path with the flag false. Material properties are numbers, so an
    // object reference curve is refused, the reverse of the rule for material slots.
    EXPECT_FALSE(GenerateMaterialPropertyBinding("material._Color.r", true, attribute));
    // The name is interned, so binding can find it by its hash.
    ZezadoDad::FastPropertyName found;
    found.InitBy28BitHash(stHash);
    EXPECT_STREQ("_MainTex_ST", found.GetName());
}

TEST(RendererAnimationBinding, ReceiveShadowsAndSortingOrderConversions)
{
    // Two bits that are not the receive shadows flag. They have to survive both setting and
    // clearing it.
    const uint32_t other = 0x3u;
    // The value counts as false when its size is below a small tolerance, and the sign does not
    // matter: 0.0005 clears the flag, while -2 and 0.002 set it.
    EXPECT_EQ(other, SetReceiveShadowsValue(other | RendererFlags::kReceiveShadows, 0.0005f));
    EXPECT_EQ(other | RendererFlags::kReceiveShadows, SetReceiveShadowsValue(other, -2.0f));
    EXPECT_EQ(other | RendererFlags::kReceiveShadows, SetReceiveShadowsValue(other, 0.002f));
    EXPECT_EQ(1.0f, GetReceiveShadowsValue(RendererFlags::kReceiveShadows));
    EXPECT_EQ(0.0f, GetReceiveShadowsValue(other));

    // Halves round towards positive infinity, as floor(value + 0.5) does: 2.5 gives floor(3.0) =
    // 3, -2.5 gives floor(-2.0) = -2, and -2.6 gives floor(-2.1) = -3.
    EXPECT_EQ(3, SortingOrderFromValue(2.5f));
    EXPECT_EQ(-2, SortingOrderFromValue(-2.5f));
    EXPECT_EQ(-3, SortingOrderFromValue(-2.6f));
    EXPECT_EQ(int16_t(-32768), SortingOrderFromValue(32768.0f)); // truncated to 16 bits
    // Values no integer holds are pinned to the 32-bit range first.
    EXPECT_EQ(int16_t(-1), SortingOrderFromValue(1e20f));
    // Pinning gives 0x80000000, whose low 16 bits are 0. The positive case above is pinned to
    // 0x7FFFFFFF, whose low 16 bits are 0xFFFF, which is -1 as a signed value.
    EXPECT_EQ(0, SortingOrderFromValue(-1e20f));
    EXPECT_EQ(0, SortingOrderFromValue(std::nanf("")));
}

float ReadField(void* object) { return *static_cast<float*>(object); }
// Doubles the value so that a write through the table differs from a plain store, which shows that
// the registered setter ran.
void WriteField(void* object, float value) { *static_cast<float*>(object) = value * 2.0f; }

TEST(RendererAnimationBinding, GenericTableFindsFieldsByPathCRCAndHoldsSixteen)
{
    GenericPropertyBindingT<16> table;
    ASSERT_TRUE(table.Register("m_ReceiveShadows", GenericPropertyBindingT<16>::kBool, &ReadField, &WriteField, false));
    ASSERT_TRUE(table.Register("m_SortingOrder", GenericPropertyBindingT<16>::kInt, &ReadField, &WriteField, true));

    uint32_t attribute = 0;
    bool discrete = false;
    ASSERT_TRUE(table.GenerateBinding("m_SortingOrder", false, attribute, discrete));
    EXPECT_EQ(0xCBF43926u, CalculatePathCRC("123456789")); // the standard check value
    EXPECT_EQ(CalculatePathCRC("m_SortingOrder"), attribute);
    EXPECT_TRUE(discrete);
    // BindValue turns the attribute back into an index in order of registration, so the second
    // entry is 1. An attribute that matches no entry gives -1.
    EXPECT_EQ(1, table.BindValue(attribute));
    EXPECT_FALSE(table.GenerateBinding("m_SortingOrder", true, attribute, discrete));
    EXPECT_FALSE(table.GenerateBinding("m_Unknown", false, attribute, discrete));
    EXPECT_EQ(-1, table.BindValue(12345));

    float field = 1.5f;
    // Entry 0 is registered as kBool, yet 1.5 comes back unchanged: the table passes values
    // straight through, and any conversion belongs to the registered getter and setter.
    EXPECT_EQ(1.5f, table.GetFloatValue(0, &field));
    table.SetFloatValue(0, &field, 4.0f);
    EXPECT_EQ(8.0f, field);

    // Two entries are already in the table, so these fourteen fill it to its capacity of 16. The
    // next registration must be refused and leave the count as it was.
    for (int i = 2; i < 16; ++i)
        EXPECT_TRUE(table.Register(("m_Field" + std::to_string(i)).c_str(), GenericPropertyBindingT<16>::kFloat,
                                   &ReadField, &WriteField, false));
    EXPECT_FALSE(table.Register("m_Seventeenth", GenericPropertyBindingT<16>::kFloat, &ReadField, &WriteField, false));
    EXPECT_EQ(16u, table.GetCount());
}

}

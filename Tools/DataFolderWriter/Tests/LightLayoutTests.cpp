// A light and render settings stored by the writer in altered, older layouts
// (former field names, a field missing, the fields reordered) read back
// through the engine's checking reader.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Tools/DataFolderWriter/LayoutAlteration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LightLayoutTestsFile
{

// The object's stored tree and bytes, altered as the switches say, read
// into `into`.
template<class T>
void StoreAlteredAndRead(T& from, T& into, const std::vector<std::string>& switches)
{
    // Both passes go through the object's own VirtualRedirectTransfer, first with the generator,
    // then with the writer. The tree and the bytes therefore describe the same object, which must
    // not change between the two calls.
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    from.VirtualRedirectTransfer(generator);
    StreamedBinaryWrite writer;
    from.VirtualRedirectTransfer(writer);
    std::vector<uint8_t> data(writer.GetBuffer().begin(), writer.GetBuffer().end());
    std::vector<LayoutAlteration> alterations;
    for (const std::string& text : switches)
    {
        LayoutAlteration alteration;
        std::string error;
        // A failed ASSERT returns from this helper alone. The calling test carries on with `into`
        // as Reset left it, so its own expectations may then fail too; the message streamed here
        // gives the first cause.
        ASSERT_TRUE(ParseLayoutAlteration(text, alteration, error)) << error;
        alterations.push_back(alteration);
    }
    std::string error;
    // The alterations take the tree and the data together, since the reader finds its way through
    // the bytes by the tree. Changing one without the other would make it read fields from the
    // wrong place.
    ASSERT_TRUE(ApplyLayoutAlterations(alterations, tree, data, error)) << error;
    SafeBinaryRead reader(tree, data.data(), data.size());
    into.VirtualRedirectTransfer(reader);
}

class LightLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Other tests may replace the table of former names.
        RegisterAllowNameConversion("Light", "m_IndirectIntensity", "m_BounceIntensity");
        RegisterAllowNameConversion("Light", "m_ColorFilter", "m_Color");
    }
};

TEST_F(LightLayoutTest, AnOlderLightLayoutReadsBack)
{
    Light* from = Object::Produce<Light>();
    from->Reset();
    from->SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    from->SetRange(7.0f);
    from->SetSpotAngle(50.0f);
    from->SetRenderMode(kLightRenderModeImportant);
    Light* into = Object::Produce<Light>();
    into->Reset();
    // A switch reads class, operation, argument. A rename puts the present name on the left and
    // the stored name on the right: m_Color is stored as m_ColorFilter, and the pair registered in
    // SetUp leads it back to m_Color.
    StoreAlteredAndRead(*from, *into,
                        {"Light:rename:m_Color=m_ColorFilter", "Light:rename:m_BounceIntensity=m_IndirectIntensity",
                         "Light:drop:m_InnerSpotAngle", "Light:reorder"});
    const SharedLightData& d = into->GetLightData();
    EXPECT_EQ(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), d.m_Color) << "stored under its former name";
    EXPECT_EQ(7.0f, d.m_Range);
    EXPECT_EQ(50.0f, d.m_SpotAngle);
    EXPECT_EQ(kLightRenderModeImportant, d.m_RenderMode);
    EXPECT_EQ(1.0f, d.m_BounceIntensity);
    // The field is dropped from the stored layout, so the value expected here is the one `into`
    // already held before the read.
    EXPECT_NEAR(21.80208f, d.m_InnerSpotAngle, 1e-4f) << "missing: kept";
    // The expectations above don't stop the test when they fail, so both objects are still
    // destroyed.
    DestroySingleObject(from);
    DestroySingleObject(into);
}

TEST_F(LightLayoutTest, AnOlderRenderSettingsLayoutReadsBack)
{
    RenderSettings* from = Object::Produce<RenderSettings>();
    from->Reset();
    from->m_FogMode = 1;
    from->m_HaloStrength = 0.9f;
    from->m_LinearFogEnd = 120.0f;
    from->m_AmbientMode = RenderSettings::kAmbientFlat;
    RenderSettings* into = Object::Produce<RenderSettings>();
    into->Reset();
    StoreAlteredAndRead(*from, *into, {"RenderSettings:drop:m_HaloStrength", "RenderSettings:reorder"});
    EXPECT_EQ(1, into->m_FogMode);
    EXPECT_EQ(120.0f, into->m_LinearFogEnd);
    EXPECT_EQ(RenderSettings::kAmbientFlat, into->m_AmbientMode);
    // The source held 0.9, but the field was dropped before reading. Seeing 0.5 shows that the
    // value `into` had beforehand survived; 0.9 would mean the drop had no effect.
    EXPECT_EQ(0.5f, into->m_HaloStrength);
    DestroySingleObject(from);
    DestroySingleObject(into);
}

} // namespace LightLayoutTestsFile

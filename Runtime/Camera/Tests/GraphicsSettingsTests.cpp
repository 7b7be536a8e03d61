// The graphics settings: defaults and the smart reset, built-in shader
// selection, tiers, shader define sets, the light flags and the stored
// versions 10, 12 and 13 read by the reader that checks type trees.
#include "Runtime/Camera/Tests/CameraFileForms.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GraphicsSettingsTestsFile
{

namespace graphicssettingstests
{
    // The hook is a plain function pointer with no room for a context, so it reaches the running
    // fixture's list through this pointer. RecordLightUpdate dereferences it unchecked; it must be
    // set for as long as the hook is installed.
    std::vector<bool>* s_LightUpdates = nullptr;
    void RecordLightUpdate(bool linear) { s_LightUpdates->push_back(linear); }

    // Reads a stored form into the settings with the checking reader.
    void ReadInto(GraphicsSettings& settings, camerafileforms::GraphicsSettingsForm& form)
    {
        // Owns both the type tree and the bytes the reader works on, so it has to stay alive until
        // the transfer is finished.
        camerafileforms::WrittenForm<camerafileforms::GraphicsSettingsForm> written(form);
        SafeBinaryRead reader(written.tree, written.bytes.data(), written.bytes.size());
        settings.VirtualRedirectTransfer(reader);
    }

    // The stored field names of the settings, in order (after the base's).
    std::vector<std::string> FieldNames(const TypeTree& tree)
    {
        // Visits the direct children of the root only; the members of nested types do not appear
        // in the list.
        std::vector<std::string> names;
        for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
            names.push_back(it.Name());
        return names;
    }

    // Searches the direct children of the root and returns a null iterator when no name matches.
    // The result points into the tree, so the tree has to outlive it.
    TypeTreeIterator FindField(const TypeTree& tree, const char* name)
    {
        for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
            if (std::strcmp(it.Name(), name) == 0)
                return it;
        return TypeTreeIterator();
    }

    // A hand-made stored define set whose bitsets hold any number of words.
    struct TwoWordBitset
    {
        // Holds as many words as a test pushes, from none upwards. The type string is the one the
        // real bitset stores, so the array length is what differs from it.
        dynamic_array<uint32_t> words{kMemTempAlloc};
        static const char* GetTypeString() { return "fixed_bitset"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.TransferSTLStyleArray(words);
            transfer.Align();
        }
    };
    // Carries the type string and field names of PlatformShaderDefines, so the checking reader
    // matches each field by name and meets a difference only inside the bitsets.
    struct Defines
    {
        int32_t shaderPlatform = 4;
        TwoWordBitset tiers[3];
        static const char* GetTypeString() { return "PlatformShaderDefines"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(shaderPlatform, "shaderPlatform");
            transfer.Transfer(tiers[0], "defines_Tier1");
            transfer.Transfer(tiers[1], "defines_Tier2");
            transfer.Transfer(tiers[2], "defines_Tier3");
            transfer.Align();
        }
    };
}

// Gives each test fresh settings and a hook that records every light update, with the linear flag
// it was called with, in m_LightUpdates.
class GraphicsSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Objects can only be produced once the object system is up, so this has to come first.
        EnsureObjectSystemInitialized();
        m_Settings = Object::Produce<GraphicsSettings>();
        // Set before the hook is installed, since an update may arrive as soon as the hook is in
        // place.
        graphicssettingstests::s_LightUpdates = &m_LightUpdates;
        m_PreviousHook = GraphicsSettings::SetUpdateAllLightColorsHook(&graphicssettingstests::RecordLightUpdate);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the earlier hook goes back first, and only then is the list
        // pointer cleared, so no update can reach a null list.
        GraphicsSettings::SetUpdateAllLightColorsHook(m_PreviousHook);
        graphicssettingstests::s_LightUpdates = nullptr;
        DestroySingleObject(m_Settings);
        // Undoes changes to the shared caps, such as the active tier written by
        // CurrentTierFollowsTheDevice.
        ResetGraphicsCapsForTests();
    }

    // Destroyed in TearDown; settings that a test produces beside it are the test's own to
    // destroy.
    GraphicsSettings* m_Settings = nullptr;
    std::vector<bool> m_LightUpdates;
    GraphicsSettings::UpdateAllLightColorsFunction m_PreviousHook = nullptr;
};

// Nothing in this fixture creates a render manager, so finding one shows that setting up the
// classes did.
TEST_F(GraphicsSettingsTest, ClassSetUpCreatedTheRenderManager)
{
    EXPECT_NE(nullptr, GetRenderManagerPtr());
}

TEST_F(GraphicsSettingsTest, DefaultsAndTheStoredLayout)
{
    for (int type = 0; type < GraphicsSettings::kBuiltinShaderTypeCount; ++type)
    {
        EXPECT_EQ(1, m_Settings->GetBuiltinShaderSettings(type).m_Mode) << type;
        EXPECT_TRUE(m_Settings->GetBuiltinShaderSettings(type).m_Shader.IsNull()) << type;
    }
    for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
        EXPECT_EQ(TierGraphicsSettings(), m_Settings->GetTierSettings(tier));
    EXPECT_EQ(0, m_Settings->GetTransparencySortMode());
    EXPECT_EQ(Vector3f(0, 0, 1), m_Settings->GetTransparencySortAxis());
    EXPECT_FALSE(m_Settings->GetLightsUseLinearIntensity());
    EXPECT_FALSE(m_Settings->GetAllowEnlightenSupportForUpgradedProject());

    // The generator runs the same transfer function as reading and writing but records names,
    // types and flags, which makes the tree the stored layout itself.
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    m_Settings->VirtualRedirectTransfer(generator);
    EXPECT_EQ(13, int(tree.Root().GetNode().m_Version));
    // The order counts as much as the names: streamed data carries no names, so a field moved here
    // would be read from another field's bytes.
    const std::vector<std::string> expected = {
        "m_Deferred", "m_DeferredReflections", "m_ScreenSpaceShadows", "m_LegacyDeferred", "m_DepthNormals", "m_MotionVectors",
        "m_LightHalo", "m_LensFlare", "m_AlwaysIncludedShaders", "m_PreloadedShaders", "m_SpritesDefaultMaterial",
        "m_CustomRenderPipeline", "m_TransparencySortMode", "m_TransparencySortAxis", "m_TierSettings_Tier1", "m_TierSettings_Tier2",
        "m_TierSettings_Tier3", "m_ShaderDefinesPerShaderCompiler", "m_LightsUseLinearIntensity", "m_LightsUseColorTemperature",
        "m_LogWhenShaderIsCompiled", "m_AllowEnlightenSupportForUpgradedProject"};
    EXPECT_EQ(expected, graphicssettingstests::FieldNames(tree));
    EXPECT_NE(0u, graphicssettingstests::FindField(tree, "m_TransparencySortAxis").GetNode().m_MetaFlag & 0x200000u);
    // An array field has one child, the array node, whose own children are the size and then the
    // element. Children, Children, Next therefore ends at the element type.
    EXPECT_STREQ("PPtr<ShaderVariantCollection>",
                 graphicssettingstests::FindField(tree, "m_PreloadedShaders").Children().Children().Next().Type());
    EXPECT_EQ(0u, graphicssettingstests::FindField(tree, "m_AllowEnlightenSupportForUpgradedProject").GetNode().m_MetaFlag & 0x4000u)
        << "no alignment after the four flags";
    const TypeTreeIterator defines = graphicssettingstests::FindField(tree, "m_ShaderDefinesPerShaderCompiler").Children().Children().Next();
    // Stops the test when the path did not reach the element, since the steps below go on from
    // this node.
    ASSERT_STREQ("PlatformShaderDefines", defines.Type());
    // The first child is shaderPlatform, so the next one is the first tier's bitset.
    const TypeTreeIterator bitset = defines.Children().Next();
    EXPECT_STREQ("defines_Tier1", bitset.Name());
    EXPECT_STREQ("fixed_bitset", bitset.Type());
    EXPECT_STREQ("Array", bitset.Children().Name());
    EXPECT_STREQ("unsigned int", bitset.Children().Children().Next().Type());
}

TEST_F(GraphicsSettingsTest, BuiltinShaderTypesSelectTheirStoredFields)
{
    // Each type gets its own mode; the stored form says which field it is.
    for (int type = 0; type < GraphicsSettings::kBuiltinShaderTypeCount; ++type)
        m_Settings->GetBuiltinShaderSettings(type).m_Mode = 10 + type;
    // The settings are written out and read back into a form that keeps the eight entries in an
    // array by stored position, which is what ties an enum value to its field.
    StreamedBinaryWrite writer;
    m_Settings->VirtualRedirectTransfer(writer);
    camerafileforms::GraphicsSettingsForm form;
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(form);
    // Indexed by stored position, not by enum value. The two differ: position 2 holds the
    // screen-space shadows, whose value is 3, so 13 is expected there, and position 3 holds 12.
    const int expected[8] = {10 + GraphicsSettings::kDeferredShading, 10 + GraphicsSettings::kDeferredReflections,
                             10 + GraphicsSettings::kScreenSpaceShadows, 10 + GraphicsSettings::kLegacyDeferredLighting,
                             10 + GraphicsSettings::kDepthNormals, 10 + GraphicsSettings::kMotionVectors,
                             10 + GraphicsSettings::kLightHalo, 10 + GraphicsSettings::kLensFlare};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], form.builtin[i].m_Mode) << i;
    // A type outside the range gives the first entry rather than reading past the array, so 9 and
    // -1 both return the address of entry 0.
    EXPECT_EQ(&m_Settings->GetBuiltinShaderSettings(0), &m_Settings->GetBuiltinShaderSettings(9));
    EXPECT_EQ(&m_Settings->GetBuiltinShaderSettings(0), &m_Settings->GetBuiltinShaderSettings(-1));
    EXPECT_EQ(2, GraphicsSettings::kLegacyDeferredLighting);
    EXPECT_EQ(3, GraphicsSettings::kScreenSpaceShadows);
}

TEST_F(GraphicsSettingsTest, StreamedRoundTripKeepsEveryField)
{
    // Every value set from here on differs from its default, because a field dropped by the
    // transfer would otherwise compare equal in the fresh copy.
    m_Settings->GetBuiltinShaderSettings(GraphicsSettings::kMotionVectors).m_Mode = 0;
    m_Settings->GetAlwaysIncludedShaders().push_back(PPtr<Shader>::FromInstanceID(77));
    m_Settings->GetPreloadedShaders().push_back(ShaderVariantCollectionReference{88});
    TierGraphicsSettings tier;
    tier.renderingPath = 1;
    tier.hdrMode = 2;
    tier.useHDR = true;
    tier.enableLPPV = true;
    m_Settings->SetTierSettings(1, tier);
    PlatformShaderDefines defines;
    defines.shaderPlatform = 9;
    // Fills only the third tier, so bits that landed in another tier would make the comparison
    // fail.
    defines.defines_Tier[2].bits = 0x0ABCDEFu;
    m_Settings->GetShaderDefinesPerShaderCompiler().push_back(defines);
    m_Settings->SetTransparencySortMode(3);
    m_Settings->SetTransparencySortAxis(Vector3f(0, 1, 0));
    m_Settings->SetLogWhenShaderIsCompiled(true);
    m_Settings->SetAllowEnlightenSupportForUpgradedProject(true);
    m_Settings->SetLightsUseLinearIntensity(true);

    StreamedBinaryWrite writer;
    m_Settings->VirtualRedirectTransfer(writer);
    GraphicsSettings* copy = Object::Produce<GraphicsSettings>();
    // Setting the linear flag above already called the hook. That entry is dropped so that only
    // the updates caused by the read are counted.
    m_LightUpdates.clear();
    // Reads straight from the writer's buffer, so the writer must stay alive and unchanged until
    // the transfer is done.
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    copy->VirtualRedirectTransfer(reader);
    EXPECT_EQ(0, copy->GetBuiltinShaderSettings(GraphicsSettings::kMotionVectors).m_Mode);
    ASSERT_EQ(1u, copy->GetAlwaysIncludedShaders().size());
    EXPECT_EQ(77, copy->GetAlwaysIncludedShaders()[0].GetInstanceID());
    ASSERT_EQ(1u, copy->GetPreloadedShaders().size());
    EXPECT_EQ(88, copy->GetPreloadedShaders()[0].instanceID);
    EXPECT_EQ(tier, copy->GetTierSettings(1));
    ASSERT_EQ(1u, copy->GetShaderDefinesPerShaderCompiler().size());
    EXPECT_EQ(defines, copy->GetShaderDefinesPerShaderCompiler()[0]);
    EXPECT_EQ(3, copy->GetTransparencySortMode());
    EXPECT_EQ(Vector3f(0, 1, 0), copy->GetTransparencySortAxis());
    EXPECT_TRUE(copy->GetLogWhenShaderIsCompiled());
    EXPECT_TRUE(copy->GetAllowEnlightenSupportForUpgradedProject());
    EXPECT_TRUE(copy->GetLightsUseLinearIntensity());
    // The copy starts with the linear flag off and reads it as on, which gives one update. The
    // temperature flag is off on both sides and adds none.
    EXPECT_EQ((std::vector<bool>{true}), m_LightUpdates) << "a changed light flag recomputes the lights";
    DestroySingleObject(copy);
}

TEST_F(GraphicsSettingsTest, StoredVersionsConvertTheirFlags)
{
    struct Case
    {
        const char* what;
        int version;
        bool withEnlighten;
        bool storedEnlighten;
        bool storedLights;
        bool expectedEnlighten;
        bool expectedLights;
        std::vector<bool> expectedUpdates;
    };
    // Without a stored Enlighten flag, versions 10 and 12 turn it on and version 13 keeps the
    // default off; a stored flag is taken as it is. Version 10 drops stored light flags, so
    // nothing changes and no update follows. Version 12 keeps them: linear and temperature each
    // change, which gives two updates.
    const Case cases[] = {
        {"v10 lights on", 10, false, false, true, true, false, {}},
        {"v10 with the flag stored off", 10, true, false, false, false, false, {}},
        {"v12 without the flag", 12, false, false, false, true, false, {}},
        {"v12 with the flag stored off", 12, true, false, false, false, false, {}},
        {"v12 lights on", 12, true, true, true, true, true, {true, true}},
        {"v13 without the flag", 13, false, false, false, false, false, {}},
        {"v13 with the flag on", 13, true, true, false, true, false, {}},
    };
    for (const Case& c : cases)
    {
        // New settings for each case, so every read starts from the defaults and no flag carries
        // over from the case before.
        GraphicsSettings* settings = Object::Produce<GraphicsSettings>();
        camerafileforms::GraphicsSettingsForm form;
        form.version = c.version;
        form.withEnlighten = c.withEnlighten;
        form.enlighten = c.storedEnlighten;
        // Both light flags get the same stored value, which is why one expected value serves for
        // the two getters below.
        form.lightsLinear = c.storedLights;
        form.lightsTemperature = c.storedLights;
        m_LightUpdates.clear();
        graphicssettingstests::ReadInto(*settings, form);
        EXPECT_EQ(c.expectedEnlighten, settings->GetAllowEnlightenSupportForUpgradedProject()) << c.what;
        EXPECT_EQ(c.expectedLights, settings->GetLightsUseLinearIntensity()) << c.what;
        EXPECT_EQ(c.expectedLights, settings->GetLightsUseColorTemperature()) << c.what;
        EXPECT_EQ(c.expectedUpdates, m_LightUpdates) << c.what;
        DestroySingleObject(settings);
    }
}

TEST_F(GraphicsSettingsTest, ReadingAnUnchangedLightFlagLeavesTheLightsAlone)
{
    m_Settings->SetLightsUseLinearIntensity(true);
    // Forgets the update made by the setter, leaving the list to the reads that follow.
    m_LightUpdates.clear();
    camerafileforms::GraphicsSettingsForm form;
    form.lightsLinear = true;
    // Linear is on in both the settings and the form, and temperature matches as well, so the read
    // must not touch the lights.
    graphicssettingstests::ReadInto(*m_Settings, form);
    EXPECT_TRUE(m_LightUpdates.empty());
    // Now both flags change. Updates pass the linear flag, not the flag that changed, and linear
    // is already off when temperature is read, so both entries are false.
    form.lightsLinear = false;
    form.lightsTemperature = true;
    graphicssettingstests::ReadInto(*m_Settings, form);
    EXPECT_EQ((std::vector<bool>{false, false}), m_LightUpdates) << "linear changed, then temperature with the linear flag";
}

TEST_F(GraphicsSettingsTest, MissingFieldsKeepTheirValues)
{
    m_Settings->SetTransparencySortMode(2);
    camerafileforms::GraphicsSettingsForm form;
    // Differs from the 2 set above, so finding 5 afterwards proves the form was really read and
    // the kept flag is not just the result of a skipped transfer.
    form.sortMode = 5;
    // A form whose type tree lacks a field: the version-13 form without
    // the global-illumination flag keeps the stored value.
    m_Settings->SetAllowEnlightenSupportForUpgradedProject(true);
    // The tree then has no node for the flag, so the reader leaves the member alone. In an older
    // version the same gap would switch the flag on.
    form.withEnlighten = false;
    graphicssettingstests::ReadInto(*m_Settings, form);
    EXPECT_EQ(5, m_Settings->GetTransparencySortMode());
    EXPECT_TRUE(m_Settings->GetAllowEnlightenSupportForUpgradedProject());
}

TEST_F(GraphicsSettingsTest, BitsetArrayOfAnotherLengthLeavesTheFlagsUnchanged)
{
    graphicssettingstests::Defines stored;
    // Tier 1 stores two words, tier 2 one and tier 3 none. Only a length of one word fits the
    // bitset being read into.
    stored.tiers[0].words.push_back(0x11u);
    stored.tiers[0].words.push_back(0x22u);
    stored.tiers[1].words.push_back(0x33u);
    camerafileforms::WrittenForm<graphicssettingstests::Defines> written(stored);
    PlatformShaderDefines read;
    // Non-zero starting bits make a bitset that was left alone distinguishable from one that was
    // cleared.
    read.defines_Tier[0].bits = 0x5u;
    read.defines_Tier[2].bits = 0x6u;
    SafeBinaryRead reader(written.tree, written.bytes.data(), written.bytes.size());
    reader.TransferRoot(read);
    EXPECT_EQ(4, read.shaderPlatform);
    EXPECT_EQ(0x5u, read.defines_Tier[0].bits) << "two words: unchanged";
    // Read correctly although the array before it did not fit: the reader has to step over both
    // words of tier 1 and still find the start of tier 2.
    EXPECT_EQ(0x33u, read.defines_Tier[1].bits);
    EXPECT_EQ(0x6u, read.defines_Tier[2].bits) << "no words: unchanged";
}

TEST_F(GraphicsSettingsTest, FirstDefineSetOfThePlatformWins)
{
    // The two sets for platform 9 differ only in their bits, 2 and 3, so the comparison below
    // tells which of them was picked.
    PlatformShaderDefines other, first, second;
    other.shaderPlatform = 3;
    other.defines_Tier[0].bits = 1;
    first.shaderPlatform = 9;
    first.defines_Tier[0].bits = 2;
    second.shaderPlatform = 9;
    second.defines_Tier[0].bits = 3;
    m_Settings->GetShaderDefinesPerShaderCompiler().push_back(other);
    m_Settings->GetShaderDefinesPerShaderCompiler().push_back(first);
    m_Settings->GetShaderDefinesPerShaderCompiler().push_back(second);
    // The list is searched from the front: the entry for platform 3 is passed over, the first
    // entry for 9 is taken, and the later one is never used.
    m_Settings->InitShaderDefines(9);
    EXPECT_EQ(first, m_Settings->GetCurrentShaderDefines());
    m_Settings->InitShaderDefines(5);
    EXPECT_EQ(first, m_Settings->GetCurrentShaderDefines()) << "no entry: unchanged";
}

TEST_F(GraphicsSettingsTest, SmartResetKeepsShaderReferencesAndResetsModes)
{
    // Kept as a reference across the reset and read again afterwards, so this relies on the reset
    // changing the entry in place.
    BuiltinShaderSettings& deferred = m_Settings->GetBuiltinShaderSettings(GraphicsSettings::kDeferredShading);
    deferred.m_Mode = 0;
    deferred.m_Shader = PPtr<Shader>::FromInstanceID(123);
    m_Settings->GetAlwaysIncludedShaders().push_back(PPtr<Shader>::FromInstanceID(5));
    m_Settings->GetPreloadedShaders().push_back(ShaderVariantCollectionReference{6});
    TierGraphicsSettings tier;
    tier.renderingPath = 3;
    m_Settings->SetTierSettings(0, tier);
    m_Settings->SetTransparencySortMode(2);
    m_Settings->SetTransparencySortAxis(Vector3f(1, 0, 0));
    m_Settings->SetLightsUseLinearIntensity(true);
    m_Settings->SetLogWhenShaderIsCompiled(true);
    m_Settings->SetAllowEnlightenSupportForUpgradedProject(true);
    m_Settings->SetSpritesDefaultMaterial(PPtr<Material>::FromInstanceID(7));
    // The expectations split the fields in two. Modes, tiers, sorting, the linear light flag,
    // logging and the preloaded list return to their defaults; shader references, always-included
    // shaders, the sprite material and the Enlighten flag stay.
    m_Settings->SmartReset();
    EXPECT_EQ(1, deferred.m_Mode);
    EXPECT_EQ(123, deferred.m_Shader.GetInstanceID());
    EXPECT_EQ(1u, m_Settings->GetAlwaysIncludedShaders().size());
    // Unlike the always-included shaders, the preloaded collections are emptied.
    EXPECT_TRUE(m_Settings->GetPreloadedShaders().empty());
    EXPECT_EQ(TierGraphicsSettings(), m_Settings->GetTierSettings(0));
    EXPECT_EQ(0, m_Settings->GetTransparencySortMode());
    EXPECT_EQ(Vector3f(0, 0, 1), m_Settings->GetTransparencySortAxis());
    EXPECT_FALSE(m_Settings->GetLightsUseLinearIntensity());
    EXPECT_FALSE(m_Settings->GetLogWhenShaderIsCompiled());
    EXPECT_TRUE(m_Settings->GetAllowEnlightenSupportForUpgradedProject());
    EXPECT_EQ(7, m_Settings->GetSpritesDefaultMaterial().GetInstanceID());
}

TEST_F(GraphicsSettingsTest, CurrentTierFollowsTheDevice)
{
    for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
    {
        TierGraphicsSettings settings;
        // Gives the tiers the paths 1, 2 and 3, so the value read back names the tier it came
        // from.
        settings.renderingPath = tier + 1;
        m_Settings->SetTierSettings(tier, settings);
    }
    GetGraphicsCaps().activeTier = kGraphicsTier1;
    EXPECT_EQ(1, m_Settings->GetCurrentTierSettings().renderingPath);
    // Changes the tier after a first lookup, which shows that the current settings are looked up
    // anew on each call and not remembered.
    GetGraphicsCaps().activeTier = kGraphicsTier3;
    EXPECT_EQ(3, m_Settings->GetCurrentTierSettings().renderingPath);
}

TEST_F(GraphicsSettingsTest, MaterialsAreMadeOnlyForEnabledResolvingShaders)
{
    // Has to start as null: each call below must leave it that way, for a different reason every
    // time.
    Material* material = nullptr;
    BuiltinShaderSettings settings;
    settings.CreateMaterialIfNeeded(material, 1);
    EXPECT_EQ(nullptr, material) << "no shader";
    // Produced without any shader data, so it resolves as an object but has too few passes for the
    // last call.
    Shader* shader = Object::Produce<Shader>();
    settings.m_Shader = PPtr<Shader>(shader);
    // The shader resolves now, so the disabled mode is all that holds the material back.
    settings.m_Mode = BuiltinShaderSettings::kDisabled;
    settings.CreateMaterialIfNeeded(material, 1);
    EXPECT_EQ(nullptr, material) << "mode 0";
    settings.m_Mode = BuiltinShaderSettings::kUseBuiltin;
    {
        ScopedLogCapture log;
        // The second argument is the number of passes the shader must have; the 2 comes back in
        // the logged message.
        settings.CreateMaterialIfNeeded(material, 2);
        EXPECT_TRUE(log.Contains("This custom render path shader needs to have at least 2 passes."));
    }
    EXPECT_EQ(nullptr, material) << "too few passes: the slot is unchanged";
    // The fixture only destroys its settings, so the shader made here has to be destroyed by the
    // test.
    DestroySingleObject(shader);
}
} // namespace GraphicsSettingsTestsFile

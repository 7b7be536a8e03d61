// A scene's lightmap settings: the stored form's round trip and the
// conversions of older versions, the lightmap append limit, removal with
// its renumbering, the copy-on-write record renderers hold, the decode
// values, and what CopyFrom takes over.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/Tests/LightmapSettingsFileForms.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace LightmapSettingsTestsFile
{

using lightmapfileforms::LightmapSettingsForm;
using lightmapfileforms::OldLightmapDataForm;

class LightmapSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_Settings = Object::Produce<LightmapSettings>();
        m_Settings->Reset();
    }
    void TearDown() override { DestroySingleObject(m_Settings); }

    // Writes the form to bytes and builds the type tree from the same form, then reads the
    // settings through SafeBinaryRead with that tree. Fields are therefore matched against the
    // stored layout and not the current one, which is what makes the version conversions run. The
    // form must not change between the two steps, or tree and bytes would disagree.
    void ReadOld(LightmapSettingsForm& form)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        m_Settings->VirtualRedirectTransfer(reader);
    }

    // Default entries without textures are enough here, since the tests look at counts, ranges and
    // indices.
    static dynamic_array<LightmapData> Lightmaps(size_t n)
    {
        dynamic_array<LightmapData> maps(kMemTempAlloc);
        maps.resize_initialized(n, LightmapData());
        return maps;
    }

    LightmapSettings* m_Settings = nullptr;
};

TEST_F(LightmapSettingsTest, StoredFormRoundTrips)
{
    dynamic_array<LightmapData> maps = Lightmaps(2);
    maps[1].m_DirLightmap = PPtr<Texture2D>::FromInstanceID(0);
    m_Settings->SetLightmaps(maps);
    m_Settings->SetLightmapsMode(kNonDirectionalLightmapsMode);
    // Each value set here is checked after the read. Two are meant to come back different:
    // environment mode 7 is stored as 1, and the update budget of 3 is not written.
    GISettings& gi = m_Settings->GetWritableGISettings();
    gi.m_BounceScale = 2.5f;
    gi.m_AlbedoBoost = 1.5f;
    gi.m_IndirectOutputScale = 0.5f;
    gi.m_EnvironmentLightingMode = 7;
    gi.m_EnableRealtimeLightmaps = true;
    gi.m_MaterialUpdateBudget = 3;
    m_Settings->SetUseShadowmask(false);
    EnlightenSystemInformation system;
    system.inputSystemHash.hashData.u64[1] = 99;
    m_Settings->GetEnlightenSceneMapping().m_Systems.push_back(system);

    StreamedBinaryWrite writer;
    m_Settings->VirtualRedirectTransfer(writer);
    // The target is reset first, so a field missing from the stored form keeps its reset value.
    // That is how the budget check can expect 8.
    LightmapSettings* back = Object::Produce<LightmapSettings>();
    back->Reset();
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    back->VirtualRedirectTransfer(reader);
    EXPECT_EQ(2u, back->GetLightmaps().size());
    EXPECT_EQ(kNonDirectionalLightmapsMode, back->GetLightmapsMode());
    EXPECT_EQ(2.5f, back->GetGISettings().m_BounceScale);
    EXPECT_EQ(1.5f, back->GetGISettings().m_AlbedoBoost);
    EXPECT_EQ(0.5f, back->GetGISettings().m_IndirectOutputScale);
    EXPECT_EQ(1u, back->GetGISettings().m_EnvironmentLightingMode) << "any non-zero mode is stored as baked";
    EXPECT_TRUE(back->GetGISettings().m_EnableRealtimeLightmaps);
    EXPECT_EQ(8, back->GetGISettings().m_MaterialUpdateBudget) << "not stored";
    EXPECT_FALSE(back->GetUseShadowmask());
    ASSERT_EQ(1u, back->GetEnlightenSceneMapping().m_Systems.size());
    EXPECT_EQ(99u, back->GetEnlightenSceneMapping().m_Systems[0].inputSystemHash.hashData.u64[1]);
    DestroySingleObject(back);

    // The type tree names the fields in order, version 11.
    TypeTree tree;
    // The same transfer function that writes and reads the data also describes it, so the tree
    // shows the layout actually stored.
    GenerateTypeTreeTransfer generator(tree);
    m_Settings->VirtualRedirectTransfer(generator);
    const TypeTreeIterator root = tree.Root();
    EXPECT_EQ(11, int(root.GetNode().m_Version));
    std::vector<std::string> names;
    for (TypeTreeIterator child = root.Children(); !child.IsNull(); child = child.Next())
        names.push_back(child.Name());
    // The streamed reader above is given bytes and no tree, so the order of these fields is part
    // of the format. Moving or renaming one changes what is stored and needs a new version with a
    // conversion.
    const std::vector<std::string> expected = {"m_EnlightenSceneMapping", "m_LightProbes", "m_Lightmaps", "m_LightmapsMode", "m_GISettings",
                                               "m_UseShadowmask"};
    EXPECT_EQ(expected, names);
}

TEST_F(LightmapSettingsTest, OlderVersionsAreConverted)
{
    // Each row describes a stored form and what must come out of it. A shadowMaskMode of -1 leaves
    // that field out. In useField, 0 writes no shadowmask field, 1 writes it under the old name
    // and 2 under the current one.
    struct Case
    {
        const char* what;
        int version;
        int32_t mode;
        int32_t shadowMaskMode;
        int useField;
        bool useValue;
        int giVersion;
        bool dynamicEnvironment;
        int32_t expectMode;
        bool expectShadowmask;
        uint32_t expectEnvironment;
        bool expectBaked;
    };
    // Worked rows: version 9 with shadow mask mode 2 turns the shadowmask on, and without the mode
    // it is off. Version 8 with lightmaps mode 2 folds to 1, and version 3 with mode 0 also ends
    // up as 1. For GI settings of version 1, a dynamic environment becomes lighting mode 0 and a
    // static one becomes 1.
    const Case cases[] = {
        {"v11 as it is", 11, 0, -1, 2, false, 2, false, 0, false, 1, false},
        {"v10: the old field name", 10, 0, -1, 1, false, 2, false, 0, false, 1, false},
        {"v9, shadow mask mode 2", 9, 0, 2, 0, false, 2, false, 0, true, 1, false},
        {"v9, no shadow mask mode", 9, 0, -1, 0, false, 2, false, 0, false, 1, false},
        {"v8: modes above directional fold", 8, 2, 0, 0, false, 2, false, 1, false, 1, false},
        {"v3: directional", 3, 0, 0, 0, false, 2, false, 1, false, 1, false},
        {"v1: baked lightmaps on, realtime off", 1, 0, 0, 0, false, 2, false, 1, false, 1, true},
        {"GI settings v1: dynamic environment", 11, 0, -1, 2, true, 1, true, 0, true, 0, false},
        {"GI settings v1: static environment", 11, 0, -1, 2, true, 1, false, 0, true, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The settings object is shared by all rows, so it is reset to keep one conversion's
        // result from passing as the next one's.
        m_Settings->Reset();
        LightmapSettingsForm form;
        form.version = c.version;
        form.lightmapsMode = c.mode;
        form.shadowMaskMode = c.shadowMaskMode;
        form.useShadowMaskField = c.useField;
        form.useShadowMask = c.useValue;
        form.gi.version = c.giVersion;
        form.gi.dynamicEnvironment = c.dynamicEnvironment;
        ReadOld(form);
        EXPECT_EQ(c.expectMode, m_Settings->GetLightmapsMode());
        EXPECT_EQ(c.expectShadowmask, m_Settings->GetUseShadowmask());
        EXPECT_EQ(c.expectEnvironment, m_Settings->GetGISettings().m_EnvironmentLightingMode);
        EXPECT_EQ(c.expectBaked, m_Settings->GetGISettings().m_EnableBakedLightmaps);
        // In every row exactly one of baked and realtime is on; only the version 1 row has baked.
        EXPECT_EQ(!c.expectBaked, m_Settings->GetGISettings().m_EnableRealtimeLightmaps);
    }
    // Lightmap data of version 1 kept its directional map under another name.
    LightmapSettingsForm form;
    OldLightmapDataForm old;
    form.lightmaps.push_back(old);
    // Two entries are stored, so the conversion is run on more than one element of the array.
    form.lightmaps.push_back(old);
    ReadOld(form);
    EXPECT_EQ(2u, m_Settings->GetLightmaps().size());
}

// The limit of 65533 makes 65532 the highest index, which keeps real indices clear of 0xFFFE and
// 0xFFFF, the values OffsetLightmapIndices leaves alone.
TEST_F(LightmapSettingsTest, AppendingStopsShortOfTheLightmapLimit)
{
    m_Settings->AppendLightmaps(3, Lightmaps(0));
    EXPECT_TRUE(m_Settings->GetLightmapSceneRanges().empty()) << "nothing appended, no range";
    m_Settings->SetLightmaps(Lightmaps(65000));
    {
        ScopedLogCapture capture;
        // 65000 + 534 = 65534 is one too many. The append is refused as a whole: no part of it is
        // taken and no range is recorded for the scene.
        m_Settings->AppendLightmaps(4, Lightmaps(534));
        EXPECT_TRUE(capture.Contains("Can't append 534 lightmaps, since that would exceed the 65533 lightmaps limit. "));
    }
    EXPECT_EQ(65000u, m_Settings->GetLightmaps().size());
    EXPECT_TRUE(m_Settings->GetLightmapSceneRanges().empty());
    // One fewer gives exactly 65533, which is still allowed.
    m_Settings->AppendLightmaps(4, Lightmaps(533));
    EXPECT_EQ(65533u, m_Settings->GetLightmaps().size());
    // The shared record's texture list has to grow together with the lightmap array, because
    // renderers read the record.
    EXPECT_EQ(65533u, m_Settings->GetSharedData()->m_LightmapTextureIDs.size());
}

// The three appends give the ranges 0 to 1, 2 to 4 and 5 to 8. Removing the middle one returns the
// first index behind it, 5, and minus its count, -3, which is what the later scenes' renderers
// need to be shifted by. Scene 3 then starts at 5 - 3 = 2.
TEST_F(LightmapSettingsTest, RemovingAScenesLightmapsRenumbersTheLaterOnes)
{
    m_Settings->AppendLightmaps(1, Lightmaps(2));
    m_Settings->AppendLightmaps(2, Lightmaps(3));
    m_Settings->AppendLightmaps(3, Lightmaps(4));
    RemapLightmapIndex remap = m_Settings->RemoveLightmaps(2);
    EXPECT_EQ(5u, remap.m_First);
    EXPECT_EQ(-3, remap.m_Offset);
    ASSERT_EQ(2u, m_Settings->GetLightmapSceneRanges().size());
    EXPECT_EQ(2, m_Settings->GetLightmapSceneRanges()[1].m_Start);
    EXPECT_EQ(6u, m_Settings->GetLightmaps().size());
    // Scene 3 is now the last range, so its four lightmaps go and no later index needs to change.
    // The default remap stands for that, and equally for a scene that was not found.
    EXPECT_EQ(RemapLightmapIndex(), m_Settings->RemoveLightmaps(3)) << "the last scene's: nothing moves";
    EXPECT_EQ(RemapLightmapIndex(), m_Settings->RemoveLightmaps(42)) << "an unknown scene";
    EXPECT_EQ(2u, m_Settings->GetLightmaps().size());
}

TEST_F(LightmapSettingsTest, AHeldRecordNeverChanges)
{
    m_Settings->SetLightmaps(Lightmaps(2));
    // Acquiring takes a reference, so the record now has two holders. The next change must go to a
    // fresh copy, and this pointer stays valid until the Release below.
    SharedLightmapSettingsData* held = m_Settings->AcquireSharedData();
    m_Settings->AppendLightmaps(1, Lightmaps(3));
    m_Settings->GetWritableGISettings().m_BounceScale = 9.0f;
    EXPECT_NE(held, m_Settings->GetSharedData());
    EXPECT_EQ(2u, held->m_LightmapTextureIDs.size());
    // 1 is the bounce scale from Reset, so the write of 9 went to the new record only.
    EXPECT_EQ(1.0f, held->m_GISettings.m_BounceScale);
    EXPECT_EQ(5u, m_Settings->GetSharedData()->m_LightmapTextureIDs.size());
    // The held record has two entries, so index 7 is out of range and yields the shared empty
    // entry. Comparing addresses proves it is that very object.
    EXPECT_EQ(&kEmptyLightmapData, &held->GetLightmapTextureIDs(7));
    held->Release();
    // With the old record let go, the settings are the sole holder of their current one. A higher
    // count here would mean a leaked reference.
    EXPECT_EQ(1, m_Settings->GetSharedData()->GetRefCount());
}

TEST_F(LightmapSettingsTest, DecodeValuesAndCopyFrom)
{
    // No colour texture: usage mode 0 in colour space 0.
    m_Settings->SetLightmaps(Lightmaps(1));
    const Vector4f decode = m_Settings->GetLightmapDecodeValues();
    const TextureDecodeValues plain = GetTextureDecodeValues(0, TextureColorSpace(0));
    EXPECT_EQ(plain.x, decode.x);
    EXPECT_EQ(plain.y, decode.y);
    // The active colour space is global to the process, so it is saved here and put back once both
    // values have been tried.
    const int previous = GetActiveColorSpace();
    SetActiveColorSpace(0);
    // In colour space 0 the second decode value is 0.45454547; in colour space 1 it is 1.
    EXPECT_EQ(Vector4f(1.0f, 0.45454547f, 0, 0).y, m_Settings->GetRealtimeLightmapDecodeValues().y);
    SetActiveColorSpace(1);
    EXPECT_EQ(1.0f, m_Settings->GetRealtimeLightmapDecodeValues().y);
    EXPECT_EQ(1.0f, m_Settings->GetRealtimeLightmapDecodeValues().x);
    SetActiveColorSpace(previous);

    LightmapSettings* other = Object::Produce<LightmapSettings>();
    other->Reset();
    other->AppendLightmaps(5, Lightmaps(3));
    other->SetLightmapsMode(kNonDirectionalLightmapsMode);
    other->GetWritableGISettings().m_BounceScale = 4.0f;
    // The two entries have different irradiance IDs, so reading 14 at index 1 shows that the order
    // was kept as well as the data.
    const RealtimeLightmapIDData ids[2] = {{TextureID(12), TextureID(13), TextureID()}, {TextureID(14), TextureID(), TextureID()}};
    other->SetDynamicGILightmapTextures(ids, 2);
    other->GetEnlightenSceneMapping().m_Probesets.push_back(Hash128());
    // The target already holds one lightmap and ends with three, not four: CopyFrom replaces the
    // lightmaps and does not append to them. The range of scene 5 comes along with them.
    m_Settings->CopyFrom(*other);
    EXPECT_EQ(3u, m_Settings->GetLightmaps().size());
    EXPECT_EQ(1u, m_Settings->GetLightmapSceneRanges().size());
    EXPECT_EQ(1u, m_Settings->GetEnlightenSceneMapping().m_Probesets.size());
    EXPECT_EQ(TextureID(14), m_Settings->GetSharedData()->GetRealtimeLightmapIDs(1).m_Irradiance);
    EXPECT_EQ(kDirectionalLightmapsMode, m_Settings->GetLightmapsMode()) << "the mode is not copied";
    EXPECT_EQ(1.0f, m_Settings->GetGISettings().m_BounceScale) << "nor the GI settings";
    // Copying onto itself must leave the three lightmaps in place. A copy that emptied the target
    // before reading the source would lose them.
    m_Settings->CopyFrom(*m_Settings);
    EXPECT_EQ(3u, m_Settings->GetLightmaps().size());
    DestroySingleObject(other);
}

} // namespace LightmapSettingsTestsFile

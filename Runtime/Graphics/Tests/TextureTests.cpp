/*
 * Checks how texture settings become sampler parameters, how settings stored in an older form are
 * read, and how textures enter the ID map and are uploaded again when the master limit changes.
 * The sampler tests write the global graphics caps and anisotropy limits directly, while the
 * upload tests start a recording device and inspect its calls. That state is global, so the tests
 * rely on the fixture's TearDown to put it back.
 */
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

// Its own namespace: test files share translation units in unity builds.
namespace TextureTestsFile
{

namespace
{
    // One row of the sampler table. Rows are filled by position, so a field added or moved here
    // shifts the meaning of the values in the table.
    struct SamplerCase
    {
        int filter, aniso, wrap;
        bool mips, npot;
        int npotSupport;
        Texture::AnisotropicFiltering anisoSetting;
        int expectFilter, expectAniso, expectWrap;
    };

    // Writes settings in the version 1 layout, with a single wrap mode for all axes. The field
    // names and the type string are part of the stored form and must stay as they are.
    struct OldSettingsForm
    {
        int32_t filter = 1, aniso = 1;
        float bias = 0;
        int32_t wrap = 1;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(filter, "m_FilterMode");
            transfer.Transfer(aniso, "m_Aniso");
            transfer.Transfer(bias, "m_MipBias");
            transfer.Transfer(wrap, "m_WrapMode");
        }
        static const char* GetTypeString() { return "GLTextureSettings"; }
    };
}

TEST_F(TextureTest, SamplerRuleTable)
{
    // In the forced rows an anisotropy of 4 is raised to 9 while 12 stays. The last row passes a
    // wrap mode of 7, which is limited to 3.
    const SamplerCase cases[] = {
        // aniso 0 or point filtering: no anisotropy whatever the limits
        {1, 0, 0, true, false, 2, Texture::kAnisoForceEnable, 1, 1, 0},
        {0, 8, 0, true, false, 2, Texture::kAnisoForceEnable, 0, 1, 0},
        // forced: raised to the forced minimum, kept above it
        {1, 4, 0, true, false, 2, Texture::kAnisoForceEnable, 1, 9, 0},
        {1, 12, 0, true, false, 2, Texture::kAnisoForceEnable, 1, 12, 0},
        // disabled: clamped to 1; per texture: limited to 16
        {1, 8, 0, true, false, 2, Texture::kAnisoDisable, 1, 1, 0},
        {1, 20, 0, true, false, 2, Texture::kAnisoEnable, 1, 16, 0},
        // trilinear without mips is bilinear
        {2, 1, 0, false, false, 2, Texture::kAnisoEnable, 1, 1, 0},
        {2, 1, 0, true, false, 2, Texture::kAnisoEnable, 2, 1, 0},
        // restricted NPOT clamps NPOT 2D textures only
        {1, 1, 0, false, true, 1, Texture::kAnisoEnable, 1, 1, 1},
        {1, 1, 0, false, true, 2, Texture::kAnisoEnable, 1, 1, 0},
        {1, 1, 7, false, false, 2, Texture::kAnisoEnable, 1, 1, 3},
    };
    for (const SamplerCase& c : cases)
    {
        // Both the caps and the limits are global and read by MakeSamplingParams, so they must be
        // set before it is called.
        GetGraphicsCaps().npotSupport = c.npotSupport;
        Texture::SetAnisoLimitEnumImpl(c.anisoSetting, true);
        TextureSettings settings;
        settings.m_FilterMode = c.filter;
        settings.m_Aniso = c.aniso;
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = c.wrap;
        const GfxTextureSamplingParams p = settings.MakeSamplingParams(kTexDim2D, c.mips, kTexColorSpaceLinear, 2, c.npot);
        EXPECT_EQ(c.expectFilter, p.filterMode) << c.filter << "/" << c.aniso;
        EXPECT_EQ(c.expectAniso, p.anisotropy) << c.filter << "/" << c.aniso;
        EXPECT_EQ(c.expectWrap, p.wrapU);
        EXPECT_EQ(c.expectWrap, p.wrapW);
    }
}

TEST_F(TextureTest, MirrorOnceFallsBackToMirrorWithAWarning)
{
    GetGraphicsCaps().hasMirrorOnceWrap = false;
    TextureSettings settings;
    settings.m_WrapU = 3;
    // A supported mode on the second axis shows that the fallback works per axis.
    settings.m_WrapV = 0;
    ScopedLogCapture log;
    const GfxTextureSamplingParams p = settings.MakeSamplingParams(kTexDim2D, false, kTexColorSpaceLinear, 2, false);
    EXPECT_EQ(2, p.wrapU);
    EXPECT_EQ(0, p.wrapV);
    EXPECT_TRUE(log.Contains("Using mirror once texture wrap mode which is not supported"));
}

TEST_F(TextureTest, AnisoLimitsOutsideTheRangeAreLoggedAndKept)
{
    ScopedLogCapture log;
    // Both ends lie outside 1 to 16. The limits are static and stay changed after this test body;
    // TearDown sets them again.
    TextureSettings::SetAnisoLimits(0, 17);
    int lo = 0, hi = 0;
    TextureSettings::GetAnisoLimits(lo, hi);
    EXPECT_EQ(0, lo);
    EXPECT_EQ(17, hi);
    EXPECT_TRUE(log.Contains("gUserMinAniso < 1"));
    EXPECT_TRUE(log.Contains("gUserMaxAniso > 16"));
}

TEST_F(TextureTest, SettingsOfVersionOneSpreadTheWrapModeOverAllAxes)
{
    OldSettingsForm form;
    form.wrap = 1;
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    // Built from the old form, the tree describes the bytes as written, so the reader meets one
    // m_WrapMode and has to fill three fields.
    TypeTree tree = MakeTypeTree<OldSettingsForm>();
    TextureSettings settings;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(settings);
    EXPECT_EQ(1, settings.m_WrapU);
    EXPECT_EQ(1, settings.m_WrapV);
    EXPECT_EQ(1, settings.m_WrapW);
}

TEST_F(TextureTest, HandleMapFollowsUploadAndCleanup)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32));
    const TextureID id = texture->GetTextureID();
    // Creating the texture does not enter it in the map; the upload done by Apply does.
    EXPECT_EQ(nullptr, Texture::FindTextureByID(id));
    texture->Apply(false, false);
    EXPECT_EQ(texture, Texture::FindTextureByID(id));
    // Insertion keeps an existing entry.
    Texture2D* other = NewTexture();
    Texture::RegisterTextureID(id, other);
    EXPECT_EQ(texture, Texture::FindTextureByID(id));
    // Destroying the texture removes its entry. The refused registration of `other` left no trace,
    // so the lookup gives null.
    DestroySingleObject(texture);
    EXPECT_EQ(nullptr, Texture::FindTextureByID(id));
    DestroySingleObject(other);
}

TEST_F(TextureTest, MasterTextureLimitReuploadsMippedTexturesOnlyWhenItChanges)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(256, 256, kTexFormatRGBA32, kTextureCreationMipChain));
    texture->Apply(false, false);
    // Drops the upload made by Apply, so the counts below come from the limit changes alone.
    Recorder().ClearCalls();
    Texture::SetMasterTextureLimit(0, true);
    EXPECT_EQ(0u, Recorder().CountCalls("UploadTexture2D"));
    Texture::SetMasterTextureLimit(2, true);
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_FALSE(uploads.empty());
    // Two levels are skipped: 256 >> 2 = 64, and of the 9 levels of a 256 texture 7 remain.
    EXPECT_EQ(64, uploads.back().width);
    EXPECT_EQ(7, uploads.back().mipCount);
    // Destroyed here, while the device still exists; TearDown resets it.
    DestroySingleObject(texture);
}
} // namespace TextureTestsFile

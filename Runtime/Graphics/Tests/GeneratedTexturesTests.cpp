// The generated built-in textures: the texel rules, the device slots they
// bind, the default environments, and CRC goldens of every texture's bytes.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/LayeredTexture.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Identifiers/CRC32.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cmath>
#include <cstdio>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GeneratedTexturesTestsFile
{

namespace
{
    // Tests call Start themselves instead of relying on SetUp, because the device capabilities and
    // the colour space have to be chosen before anything is generated. TearDown then destroys
    // whatever is still registered.
    class GeneratedTexturesTest : public TextureTest
    {
    protected:
        // The order matters: the device comes first, then the colour space, then generation, whose
        // results depend on both. The flags pick which texture kinds the recording device claims
        // to support; sample16 = false makes it refuse sampling of R16 UNorm.
        void Start(bool volumes, bool cubeArrays, bool sample16 = true, ColorSpace space = kGammaColorSpace)
        {
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            options.caps.has3DTextures = volumes;
            options.caps.hasCubeArrayTextures = cubeArrays;
            if (!sample16)
                options.caps.formatUsageDenied[kFormatR16_UNorm] |= 1u << kFormatUsageSample;
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
            Texture::SetActiveColorSpace(space);
            builtintex::GenerateBuiltinTextures();
        }
        void TearDown() override
        {
            // The generated textures go before the base teardown, while the device that Start
            // created still exists.
            DestroyGenerated();
            TextureTest::TearDown();
        }
        // Collects the pointers by name first, because the lookups no longer find the textures
        // once CleanupBuiltinTextures has run, and destroys the objects afterwards. Clearing the
        // list at the end lets a test call this itself: the second call from TearDown then finds
        // nothing to destroy twice.
        void DestroyGenerated()
        {
            for (const char* name : kNames)
                if (Texture* texture = builtintex::FindBuiltinTexture(name))
                    m_ToDestroy.push_back(texture);
            builtintex::CleanupBuiltinTextures();
            for (Texture* texture : m_ToDestroy)
                DestroySingleObject(texture);
            m_ToDestroy.clear();
        }
        // Returns a copy, so the bytes stay usable after the texture is destroyed or generated
        // again. The pointer must not be null. Whatever is not a Texture2D is cast to
        // LayeredTexture without a check, so a built-in of a third class would need its own branch
        // here.
        static std::vector<uint8_t> Bytes(const Texture* texture)
        {
            if (texture->Is<Texture2D>())
            {
                const SharedTextureData* data = static_cast<const Texture2D*>(texture)->GetPixelDataForTests();
                return std::vector<uint8_t>(data->GetData(), data->GetData() + data->GetDataSize());
            }
            const LayeredTexture* layered = static_cast<const LayeredTexture*>(texture);
            return std::vector<uint8_t>(layered->GetImageData(), layered->GetImageData() + layered->GetDataSize());
        }
        // DestroyGenerated finds textures through this list, so a new built-in has to be added
        // here to be destroyed. Names the current device did not generate give null and are
        // skipped.
        static constexpr const char* kNames[] = {
            "ZeltoNormalMap", "ZeltoWhite", "ZeltoBlack", "ZeltoRandomRotation", "ZeltoRed", "ZeltoGrey", "ZeltoLinearGrey",
            "ZeltoGrayscaleRamp", "ZeltoHalo", "ZeltoAttenuation", "ZeltoBlackCube", "ZeltoDefault2D", "ZeltoDefault3D",
            "ZeltoDefault2DArray", "ZeltoDefaultCubeArray", "ZeltoDefaultCube", "ZeltoDitherMask", "ZeltoDitherMask2D",
            "ZeltoDitherMask3D", "ZeltoNHxRoughness"};
        // Also carries textures of an earlier generation, which a lookup by name no longer reaches
        // once new ones are made.
        std::vector<Texture*> m_ToDestroy;
    };
}

TEST_F(GeneratedTexturesTest, TexelRulesOfThePlainTextures)
{
    Start(true, true);
    EXPECT_EQ(kFormatRGBA8_UNorm, GetCopyFormat(*builtintex::GetWhiteTexture()));
    const std::vector<uint8_t> normal = Bytes(builtintex::FindBuiltinTexture("ZeltoNormalMap"));
    // 64 bytes are 16 texels of four bytes, so offset 60 below is the last texel. Its 127, 127,
    // 255 decodes to roughly (0, 0, 1), a flat normal.
    ASSERT_EQ(64u, normal.size());
    EXPECT_EQ((std::vector<uint8_t>{127, 127, 255, 255}), std::vector<uint8_t>(normal.begin() + 60, normal.end()));
    // Three levels of (255, 0, 0, 0): 16 + 4 + 1 texels.
    Texture* red = builtintex::FindBuiltinTexture("ZeltoRed");
    EXPECT_EQ(3, red->GetMipmapCount());
    const std::vector<uint8_t> redBytes = Bytes(red);
    ASSERT_EQ(84u, redBytes.size());
    for (size_t i = 0; i < redBytes.size(); i += 4)
        ASSERT_EQ((std::vector<uint8_t>{255, 0, 0, 0}), std::vector<uint8_t>(redBytes.begin() + long(i), redBytes.begin() + long(i) + 4)) << i;
    const std::vector<uint8_t> ramp = Bytes(builtintex::FindBuiltinTexture("ZeltoGrayscaleRamp"));
    // Row 1, column 200 of a 256 texel wide image, alpha byte: the ramp's alpha equals its column.
    // Reading the second row shows that the ramp does not depend on y.
    EXPECT_EQ(200, ramp[(256 + 200) * 4 + 3]);
    // Halo: opaque centre, clear corners.
    const std::vector<uint8_t> halo = Bytes(builtintex::GetHaloTexture());
    // One byte per texel, 64 to a row. A centre of 250 or more counts as 255; a lower value is
    // passed through so that the failure message shows it.
    EXPECT_EQ(255, halo[32 * 64 + 32] >= 250 ? 255 : halo[32 * 64 + 32]);
    EXPECT_EQ(0, halo[0]);
    // Random rotation texels are unit rotations: R = A, G + B = 255.
    const std::vector<uint8_t> rotation = Bytes(builtintex::FindBuiltinTexture("ZeltoRandomRotation"));
    for (size_t i = 0; i < rotation.size(); i += 4)
    {
        ASSERT_EQ(rotation[i], rotation[i + 3]);
        ASSERT_NEAR(255, rotation[i + 1] + rotation[i + 2], 1);
        // Maps bytes from 0..255 to -1..1, taking the cosine from R and the sine from B. The
        // squares must add up to 1, with some slack for the rounding to eight bits.
        const float c = rotation[i] / 127.5f - 1.0f, s = rotation[i + 2] / 127.5f - 1.0f;
        ASSERT_NEAR(1.0f, c * c + s * s, 0.02f);
    }
    EXPECT_EQ(kTexDimCUBE, builtintex::GetBlackCube()->GetDimension());
    EXPECT_EQ(builtintex::GetBlackCube()->GetTextureID(), builtintex::GetBlackCubeTextureID());
}

TEST_F(GeneratedTexturesTest, LinearProjectsStoreColourTexturesAsSRGB)
{
    Start(true, false, true, kLinearColorSpace);
    EXPECT_EQ(kFormatRGBA8_SRGB, GetCopyFormat(*builtintex::GetWhiteTexture()));
    // Linear grey and the normal map hold values that are meant to be read as they are, so they
    // stay UNorm; an sRGB format would bend them when sampled.
    EXPECT_EQ(kFormatRGBA8_UNorm, GetCopyFormat(*builtintex::FindBuiltinTexture("ZeltoLinearGrey")));
    EXPECT_EQ(kFormatRGBA8_UNorm, GetCopyFormat(*builtintex::FindBuiltinTexture("ZeltoNormalMap")));
}

TEST_F(GeneratedTexturesTest, AttenuationRampIsEightBitWhereSixteenCannotBeSampled)
{
    // With R16 sampling denied the ramp has 1024 texels of one byte. The second half of the test
    // allows it and expects the same 1024 texels at two bytes each, 2048 in all.
    Start(true, false, false);
    const std::vector<uint8_t> ramp = Bytes(builtintex::GetAttenuationTexture());
    ASSERT_EQ(1024u, ramp.size());
    EXPECT_EQ(255, ramp[0]);
    EXPECT_EQ(0, ramp[1023]);
    EXPECT_GT(ramp[100], ramp[600]);
    // Textures first, then the device, then a new Start: the second ramp must be generated against
    // a device with other capabilities, not left over from the first.
    DestroyGenerated();
    m_Device.reset();
    Start(true, false, true);
    const std::vector<uint8_t> wide = Bytes(builtintex::GetAttenuationTexture());
    ASSERT_EQ(2048u, wide.size());
    EXPECT_EQ(0xFF, wide[0]);
    EXPECT_EQ(0xFF, wide[1]);
    // Or-ing the two bytes checks that the last 16-bit texel is zero whatever the byte order.
    EXPECT_EQ(0, wide[2046] | wide[2047]);
}

TEST_F(GeneratedTexturesTest, DitherMasksFollowTheirPatterns)
{
    Start(true, false);
    const std::vector<uint8_t> mask = Bytes(builtintex::FindBuiltinTexture("ZeltoDitherMask"));
    // The sixteen thresholds are the multiples of 16 from 0 to 240, each once, in a 4x4 ordered
    // pattern with one byte per texel.
    EXPECT_EQ((std::vector<uint8_t>{0, 192, 48, 240, 128, 64, 176, 112, 32, 224, 16, 208, 160, 96, 144, 80}), mask);
    const std::vector<uint8_t> mask2D = Bytes(builtintex::FindBuiltinTexture("ZeltoDitherMask2D"));
    ASSERT_EQ(256u, mask2D.size());
    // Counts the texels set to 255 in one pattern. The 256 bytes are 16 patterns of 16 texels
    // stored one after another, so pattern 8 starts at byte 128.
    auto setCount = [&](int pattern) {
        int n = 0;
        for (int i = 0; i < 16; ++i)
            n += mask2D[pattern * 16 + i] == 255;
        return n;
    };
    EXPECT_EQ(0, setCount(0));
    EXPECT_EQ(16, setCount(15));
    EXPECT_EQ(1, setCount(1));
    EXPECT_EQ(255, mask2D[16]) << "pattern 1 sets texel 0";
    // The count is not simply the pattern number: pattern 1 sets one texel, pattern 8 sets nine
    // and pattern 15 all sixteen.
    EXPECT_EQ(9, setCount(8));
    // The volume holds the same patterns in the same byte order, so both forms have to change
    // together.
    EXPECT_EQ(mask2D, Bytes(builtintex::FindBuiltinTexture("ZeltoDitherMask3D")));
}

TEST_F(GeneratedTexturesTest, DevicesWithoutVolumesLeaveTheirDefaultsEmpty)
{
    Start(false, false);
    // A dimension the device lacks gives an invalid ID rather than a texture of some other
    // dimension.
    EXPECT_FALSE(builtintex::GetDefaultTexture(kTexDim3D).IsValid());
    EXPECT_FALSE(builtintex::GetDefaultTexture(kTexDimCubeArray).IsValid());
    EXPECT_TRUE(builtintex::GetDefaultTexture(kTexDim2DArray).IsValid());
    EXPECT_EQ(builtintex::GetDefaultTexture(kTexDim2D), builtintex::GetDefaultTexture(kTexDimAny));
    const BuiltinShaderParamValues& values = Recorder().GetBuiltinParamValues();
    EXPECT_FALSE(values.GetTexEnvParam(19).textureID.IsValid()) << "_DitherMaskLOD";
    EXPECT_EQ(builtintex::GetWhiteTexture()->GetTextureID(), values.GetTexEnvParam(0).textureID);
    EXPECT_EQ(builtintex::GetBlackCubeTextureID(), values.GetTexEnvParam(23).textureID);
    EXPECT_EQ(kTexDimCUBE, values.GetTexEnvParam(10).texDim);
    EXPECT_FALSE(values.GetTexEnvParam(24).textureID.IsValid());
    // Environments: the multisampled 2D one for every dimension but 2D arrays.
    EXPECT_NE(&builtintex::GetDefaultTexEnv(kTexDim2DArray, true), &builtintex::GetDefaultTexEnv(kTexDim2D, true));
    // These compare addresses, so cubes must share the very environment object of 2D, not merely
    // one with equal contents.
    EXPECT_EQ(&builtintex::GetDefaultTexEnv(kTexDimCUBE, true), &builtintex::GetDefaultTexEnv(kTexDim2D, true));
    EXPECT_EQ(1, builtintex::GetDefaultTexEnv(kTexDim2D, true).m_Multisampled);
    EXPECT_EQ(builtintex::GetDefaultTexture(kTexDimCUBE), builtintex::GetDefaultTexEnv(kTexDimCUBE, false).m_TextureID);
    EXPECT_FALSE(builtintex::GetDefaultTexEnv(kTexDim3D, false).m_TextureID.IsValid());
}

TEST_F(GeneratedTexturesTest, GeneratingAgainGivesAnotherRandomRotationAndCleanupForgetsAll)
{
    Start(true, false);
    const std::vector<uint8_t> first = Bytes(builtintex::FindBuiltinTexture("ZeltoRandomRotation"));
    // The first set has to be remembered before generating again, since the names then lead to the
    // new textures. DestroyGenerated appends the second set and destroys both.
    for (const char* name : kNames)
        if (Texture* texture = builtintex::FindBuiltinTexture(name))
            m_ToDestroy.push_back(texture);
    builtintex::GenerateBuiltinTextures();
    // Compares against the copy taken above, so two generations in one process must differ. This
    // is also why the golden table cannot hold this texture.
    EXPECT_NE(first, Bytes(builtintex::FindBuiltinTexture("ZeltoRandomRotation")));
    DestroyGenerated();
    EXPECT_EQ(nullptr, builtintex::GetWhiteTexture());
    EXPECT_FALSE(builtintex::GetDefaultTexture(kTexDim2D).IsValid());
    EXPECT_FALSE(builtintex::GetDefaultTexEnv(kTexDim2D, false).m_TextureID.IsValid());
}

// Generating installs the defaults for texture slots: an empty slot, or a
// multisampled texture bound to a plain sampler, binds the generated default
// of its dimension; clean-up takes the resolver out again.
TEST_F(GeneratedTexturesTest, EmptyTextureSlotsBindTheGeneratedDefaults)
{
    Start(true, false);
    EXPECT_EQ(ZezadoDad::GetDefaultTextureResolver(), &builtintex::GetDefaultTexture);
    struct Case { TextureDimension dimension; bool bound; bool multisampled; };
    // The first three slots are empty. The last has a valid ID but is flagged multisampled while
    // the sampler is plain, so its own texture must be replaced by the 2D default.
    const Case cases[] = { { kTexDim2D, false, false }, { kTexDimCUBE, false, false }, { kTexDim3D, false, false }, { kTexDim2D, true, true } };
    for (const Case& c : cases)
    {
        ZezadoDad::TexEnv env;
        env.SetTextureInfo(c.bound ? TextureID(77) : TextureID(), c.dimension, 0, c.multisampled ? 1 : 0, ZezadoDad::FastPropertyName("_GenDefaultSlot"));
        GfxTextureParam out{};
        ScopedLogCapture log;
        env.PrepareData(0, 0, false, &out);
        EXPECT_TRUE(out.textureID.IsValid()) << c.dimension;
        EXPECT_EQ(out.textureID, builtintex::GetDefaultTexture(c.dimension)) << c.dimension;
    }
    DestroyGenerated();
    EXPECT_EQ(ZezadoDad::GetDefaultTextureResolver(), nullptr);
    // The same kind of empty slot now stays empty, which shows that the substitution came from the
    // resolver and not from the environment itself.
    ZezadoDad::TexEnv empty;
    empty.SetTextureInfo(TextureID(), kTexDim2D, 0, 0, ZezadoDad::FastPropertyName("_GenDefaultSlot"));
    GfxTextureParam out{};
    empty.PrepareData(0, 0, false, &out);
    EXPECT_FALSE(out.textureID.IsValid());
}

TEST_F(GeneratedTexturesTest, BuiltinContentsMatchTheirGoldens)
{
    // Volumes and cube arrays are both on, so that each name in the table exists; the null check
    // in the loop depends on it.
    Start(true, true);
    // Some entries share a CRC because their bytes are equal: grey and linear grey, the 3D and 2D
    // array defaults, the two cube defaults, and the 2D and 3D dither masks. A change to one of a
    // pair needs the other looked at too.
    struct Golden
    {
        const char* name;
        uint32_t crc;
    };
    // CRC-32 of each texture's CPU bytes (all mips; all faces and slices),
    // gamma project, 16-bit attenuation and specular tables. The random
    // rotation depends on how often the process generated before: left out.
    const Golden goldens[] = {
        {"ZeltoNormalMap", 494660505u}, {"ZeltoWhite", 4036917317u}, {"ZeltoBlack", 2322767049u}, {"ZeltoRed", 580078705u}, {"ZeltoGrey", 1704749411u}, {"ZeltoLinearGrey", 1704749411u},
        {"ZeltoGrayscaleRamp", 1980527419u}, {"ZeltoHalo", 105590630u}, {"ZeltoAttenuation", 909814440u}, {"ZeltoBlackCube", 1547580895u}, {"ZeltoDefault2D", 2334256863u},
        {"ZeltoDefault3D", 82613811u}, {"ZeltoDefault2DArray", 82613811u}, {"ZeltoDefaultCubeArray", 2322817685u}, {"ZeltoDefaultCube", 2322817685u}, {"ZeltoDitherMask", 2177477856u},
        {"ZeltoDitherMask2D", 1490487068u}, {"ZeltoDitherMask3D", 1490487068u}, {"ZeltoNHxRoughness", 3319799632u},
    };
    for (const Golden& golden : goldens)
    {
        const Texture* texture = builtintex::FindBuiltinTexture(golden.name);
        ASSERT_NE(nullptr, texture) << golden.name;
        const std::vector<uint8_t> bytes = Bytes(texture);
        // A new accumulator for each texture, because process_block adds to the running checksum.
        crc32 crc;
        crc.process_block(bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(golden.crc, crc.checksum()) << golden.name;
    }
}

// The default slots accept the dimension of the texture they hold: making
// them reports nothing.
TEST_F(GeneratedTexturesTest, DefaultSlotsAreMadeWithoutDimensionErrors)
{
    // Capturing starts before Start, since the messages looked for would be logged during
    // generation.
    ScopedLogCapture log;
    Start(true, true);
    EXPECT_FALSE(log.Contains("Dimensions must match"));
    for (TextureDimension dimension : { kTexDim2D, kTexDim3D, kTexDimCUBE, kTexDim2DArray, kTexDimCubeArray })
        EXPECT_EQ(builtintex::GetDefaultTexEnv(dimension, false).m_RequiredTexDim, dimension) << dimension;
}
} // namespace GeneratedTexturesTestsFile

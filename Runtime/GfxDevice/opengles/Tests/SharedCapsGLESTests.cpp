// The shared capability record completed from the OpenGL ES record: what
// the OpenGL ES set-up decides lands in the fields the engine's checks read.
#include "Runtime/GfxDevice/opengles/SharedCapsGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace SharedCapsGLESTestsFile
{

TEST(SharedCapsGLES, FeaturesFormatsAndDefaultsReachTheSharedRecord)
{
    auto gles = std::make_unique<GraphicsCapsGLES>();
    GraphicsCapsEngineGLES& engine = gles->engine;
    engine.copyTextureSupport = 31;
    engine.npotSupport = 1;
    engine.hasMirrorOnceWrap = false;
    engine.has3DTexture = false;
    engine.has2DArrayTexture = true;
    engine.shaderCapsMask = 0x2000;
    engine.hasDepthTexture = true;
    engine.hasNativeShadowMap = false;
    engine.has3DRenderTarget = false;
    engine.hasMultiSampleAutoResolve = true;
    engine.hasMultiSample = true;
    engine.hasSRGBReadWrite = true;
    gles->hasTextureStorage = false;
    engine.defaultFormatLDR = 69;
    engine.defaultFormatLDRSRGB = 8;
    engine.defaultFormatHDR = 52;
    engine.formatUsage[8] = 0x1 | 0x2 | 0x10 | 0x200; // sample, filter, render, read back
    engine.formatUsage[101] = 0x1;                   // a compressed format: sample only

    auto caps = std::make_unique<GraphicsCaps>();
    gles::FillSharedCaps(*gles, *caps);
    EXPECT_EQ(caps->copyTextureSupport, 31);
    EXPECT_EQ(caps->npotSupport, 1);
    EXPECT_FALSE(caps->hasMirrorOnceWrap);
    EXPECT_FALSE(caps->has3DTextures);
    EXPECT_TRUE(caps->has2DArrayTextures);
    EXPECT_TRUE(caps->hasCubeArrayTextures);
    EXPECT_FALSE(caps->hasImmutableTextureStorage);
    EXPECT_TRUE(caps->hasRenderTargetDepthTextures);
    EXPECT_FALSE(caps->hasShadowMaps);
    EXPECT_FALSE(caps->has3DRenderTextures);
    EXPECT_TRUE(caps->hasAutoResolve2D);
    EXPECT_TRUE(caps->hasMultisampling);
    EXPECT_TRUE(caps->hasSRGBWrite);
    EXPECT_EQ(caps->defaultFormatLDR[0], 69);
    EXPECT_EQ(caps->defaultFormatLDR[1], 8);
    EXPECT_EQ(caps->GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 0), 52);

    struct Case
    {
        int format;
        int usage;
        bool supported;
    };
    const Case cases[] = {
        { 8, 0, true }, { 8, 1, true }, { 8, 4, true }, { 8, 9, true }, { 8, 10, false },
        { 101, 0, true }, { 101, 4, false }, { 48, 0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ((caps->formatUsageDenied[c.format] & (1u << c.usage)) == 0, c.supported) << c.format << " usage " << c.usage;

    // No cube-array bit, no cube arrays; unset defaults keep the record's.
    engine.shaderCapsMask = 0;
    engine.defaultFormatHDR = 0;
    auto plain = std::make_unique<GraphicsCaps>();
    gles::FillSharedCaps(*gles, *plain);
    EXPECT_FALSE(plain->hasCubeArrayTextures);
    EXPECT_EQ(plain->GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 0), GraphicsCaps().GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 0));
}
} // namespace SharedCapsGLESTestsFile

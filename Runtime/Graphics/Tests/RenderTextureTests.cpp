/*
 * Checks the life of a render texture from its descriptor to its release: descriptors are repaired
 * or refused against the device's capabilities, formats are chosen, surfaces are created,
 * activated, resolved, grabbed into and freed. Most tests start the recording device, act on a
 * texture and compare its state, the log and the recorded device calls with expected values.
 * Tables hold the cases that differ only in input; where the capabilities or the colour space
 * change per case, the loop tears the fixture down and sets it up again. The last test needs no
 * device and checks the conversion of float rectangles to integer ones.
 */
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"

#include <functional>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace RenderTextureTestsFile
{

namespace
{
    // One row of the descriptor table: caps edits the device's capabilities before it starts, desc
    // edits a 64 x 64 descriptor, and check looks at the adjusted result. A null check means that
    // only the return value and the log matter.
    struct AdjustCase
    {
        const char* name;
        std::function<void(GraphicsCaps&)> caps;
        std::function<void(RenderTextureDesc&)> desc;
        bool ok;
        const char* message;  // null: silent
        std::function<void(const RenderTextureDesc&)> check;
    };
}

TEST_F(RenderTextureTest, FixInvalidDescOptionsTable)
{
    struct Case
    {
        RenderTextureDesc in;
        int width, height, volumeDepth, antiAliasing, mipCount;
        bool mipFlag;
    };
    // Each field is below its minimum: sizes, depth and sample count rise to 1, while a mip count
    // of 0 becomes -1 rather than 1.
    RenderTextureDesc zero = Desc(0, -5);
    zero.volumeDepth = 0;
    zero.antiAliasing = 0;
    zero.mipCount = 0;
    // A cube takes its height from its width, so 64 x 32 becomes 64 x 64, and 64 samples are cut
    // to 32.
    RenderTextureDesc cube = Desc(64, 32);
    cube.dimension = kTexDimCUBE;
    cube.antiAliasing = 64;
    // A depth-stencil colour format loses its mip-map flag, yet the mip count of 3 stays as it
    // was. Code that reads the count must look at the flag too.
    RenderTextureDesc depth = Desc(16, 16, kFormatD24_UNorm_S8_UInt);
    depth.flags |= kRTFlagMipMap;
    depth.mipCount = 3;
    const Case cases[] = {
        {zero, 1, 1, 1, 1, -1, false},
        {cube, 64, 64, 1, 32, -1, false},
        {depth, 16, 16, 1, 1, 3, false},
    };
    for (const Case& c : cases)
    {
        // The repair works in place, so it gets a copy and the table stays constant.
        RenderTextureDesc d = c.in;
        RenderTexture::FixInvalidDescOptions(d);
        EXPECT_EQ(c.width, d.width);
        EXPECT_EQ(c.height, d.height);
        EXPECT_EQ(c.volumeDepth, d.volumeDepth);
        EXPECT_EQ(c.antiAliasing, d.antiAliasing);
        EXPECT_EQ(c.mipCount, d.mipCount);
        EXPECT_EQ(c.mipFlag, (d.flags & kRTFlagMipMap) != 0);
    }
}

TEST_F(RenderTextureTest, AdjustDescForGraphicsCapsTable)
{
    auto none = [](GraphicsCaps&) {};
    auto keep = [](RenderTextureDesc&) {};
    // Every row expects at most one log line. A null message with ok true means silent success,
    // while some rows succeed with a warning because the descriptor was changed to something that
    // works. Rows with a null check do not look at the descriptor afterwards.
    const AdjustCase cases[] = {
        {"zero width", none, [](RenderTextureDesc& d) { d.width = 0; }, false, "width & height must be larger than 0", nullptr},
        {"halved to fit", [](GraphicsCaps& c) { c.maxRenderTextureSize = 2048; }, [](RenderTextureDesc& d) { d.width = 4096; d.height = 2048; }, true, nullptr,
         [](const RenderTextureDesc& d) { EXPECT_EQ(2048, d.width); EXPECT_EQ(1024, d.height); }},
        {"npot too large", [](GraphicsCaps& c) { c.maxRenderTextureSize = 2048; }, [](RenderTextureDesc& d) { d.width = 3000; d.height = 100; }, false,
         "requested size is too large.", nullptr},
        {"max too small", [](GraphicsCaps& c) { c.maxRenderTextureSize = 2; }, [](RenderTextureDesc& d) { d.width = 8; d.height = 8; }, false,
         "maxRenderTextureSize(2) is too small", nullptr},
        {"cube not square", none, [](RenderTextureDesc& d) { d.dimension = kTexDimCUBE; d.width = 64; d.height = 32; }, false,
         "cube maps must be power of two and width must match height", nullptr},
        {"format not renderable", [](GraphicsCaps& c) { Deny(c, kFormatRGBA16_SFloat, kFormatUsageRender); },
         [](RenderTextureDesc& d) { d.colorFormat = kFormatRGBA16_SFloat; }, false, "format unsupported - RGBA16 SFloat (48).", nullptr},
        {"stencil view unsupported", none, [](RenderTextureDesc& d) { d.stencilFormat = kFormatS8_UInt; }, false, "stencil texture format unsupported", nullptr},
        {"random write unsupported", [](GraphicsCaps& c) { Deny(c, kFormatRGBA8_UNorm, kFormatUsageLoadStore); },
         [](RenderTextureDesc& d) { d.flags |= kRTFlagRandomWrite; }, false, "format unsupported for random writes", nullptr},
        {"depth cube unsupported", [](GraphicsCaps& c) { c.hasDepthCubemaps = false; },
         [](RenderTextureDesc& d) { d.dimension = kTexDimCUBE; d.colorFormat = kFormatDepthAuto; }, false, "depth cubemap not supported.", nullptr},
        {"cube array unsupported", none, [](RenderTextureDesc& d) { d.dimension = kTexDimCubeArray; }, false, "CubeArray textures are not supported.", nullptr},
        {"2D array unsupported", [](GraphicsCaps& c) { c.has2DArrayTextures = false; }, [](RenderTextureDesc& d) { d.dimension = kTexDim2DArray; }, false,
         "2DArray textures are not supported.", nullptr},
        {"3D render unsupported", [](GraphicsCaps& c) { c.has3DRenderTextures = false; },
         [](RenderTextureDesc& d) { d.dimension = kTexDim3D; d.depthFormat = kDepthFormatNone; }, false, "volume texture not supported.", nullptr},
        {"3D random write allowed", [](GraphicsCaps& c) { c.has3DRenderTextures = false; },
         [](RenderTextureDesc& d) { d.dimension = kTexDim3D; d.depthFormat = kDepthFormatNone; d.flags |= kRTFlagRandomWrite; }, true, nullptr, nullptr},
        {"3D with depth", none, [](RenderTextureDesc& d) { d.dimension = kTexDim3D; }, false, "3D textures with depth are not supported.", nullptr},
        {"random write drops memoryless colour", none, [](RenderTextureDesc& d) { d.flags |= kRTFlagRandomWrite; d.memoryless = kRTMemorylessColor | kRTMemorylessDepth; },
         true, "enableRandomWrite and RenderTextureMemoryless.Color are not compatible",
         [](const RenderTextureDesc& d) { EXPECT_EQ(uint32_t(kRTMemorylessDepth), d.memoryless); }},
        {"depth target gets a depth buffer", none, [](RenderTextureDesc& d) { d.colorFormat = kFormatDepthAuto; d.depthFormat = kDepthFormatNone; }, true,
         "Changing to a 16 bit depth buffer.", [](const RenderTextureDesc& d) { EXPECT_EQ(kDepthFormatMin16bits_NoStencil, d.depthFormat); }},
        {"shadow map compares depths", none, [](RenderTextureDesc& d) { d.colorFormat = kFormatShadowAuto; }, true, nullptr,
         [](const RenderTextureDesc& d) { EXPECT_EQ(int(kShadowSamplingCompareDepths), d.shadowSamplingMode); }},
        {"plain", none, keep, true, nullptr, nullptr},
    };
    for (const AdjustCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Capabilities are fixed when the device starts, so every row needs a device of its own.
        StartDevice(c.caps);
        RenderTextureDesc desc = Desc(64, 64);
        c.desc(desc);
        // Capturing starts after the device does, so lines logged by the set-up are not counted
        // against the row.
        ScopedLogCapture log;
        EXPECT_EQ(c.ok, RenderTexture::AdjustDescForGraphicsCaps(desc, Device(), GetGraphicsCaps(), nullptr));
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << (log.GetLines().empty() ? "" : log.GetLines()[0]);
            // Exactly one line: a refusal must stop at its first reason instead of reporting
            // several.
            EXPECT_EQ(1u, log.GetLines().size());
        }
        else
            EXPECT_TRUE(log.GetLines().empty()) << log.GetLines()[0];
        // An empty std::function throws when called, so rows without a check are skipped.
        if (c.check)
            c.check(desc);
        // The framework calls SetUp and TearDown once per test, not per row. Ending with SetUp
        // leaves the fixture as the next row, or the framework's own TearDown, expects it.
        TearDown();
        SetUp();
    }
}

TEST_F(RenderTextureTest, FormatFallbackTable)
{
    struct Case
    {
        const char* name;
        ColorSpace space;
        GraphicsFormat request;
        bool allowFallback;
        // None is a marker here, not an expected result: the row accepts any other format that the
        // device can render to, so the test does not depend on the exact fallback chain.
        GraphicsFormat expected;
        const char* message;  // null: silent
    };
    // Without permission to fall back, the requested format comes back unchanged even when it is
    // unsupported, and the log only suggests another. An sRGB format counts as supported only
    // while the active colour space is linear.
    const Case cases[] = {
        {"renderable", kGammaColorSpace, kFormatRGBA8_UNorm, true, kFormatRGBA8_UNorm, nullptr},
        {"fallback along the chain", kGammaColorSpace, kFormatRGBA16_SFloat, true, kFormatNone, "is not supported on this platform, using"},
        {"no fallback asked", kGammaColorSpace, kFormatRGBA16_SFloat, false, kFormatRGBA16_SFloat, "That format isn't supported. You can use"},
        {"sRGB in gamma falls back to UNorm", kGammaColorSpace, kFormatRGBA8_SRGB, true, kFormatRGBA8_UNorm, "fallback to a UNorm format"},
        {"sRGB in gamma without fallback", kGammaColorSpace, kFormatRGBA8_SRGB, false, kFormatRGBA8_SRGB, "sRGB formats are not supported in gamma mode."},
        {"sRGB in linear", kLinearColorSpace, kFormatRGBA8_SRGB, true, kFormatRGBA8_SRGB, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartDevice([](GraphicsCaps& caps) { Deny(caps, kFormatRGBA16_SFloat, kFormatUsageRender); });
        // Set after the device starts and before the query, since the sRGB rows depend on it.
        // TearDown puts gamma back for the next row.
        Texture::SetActiveColorSpace(c.space);
        RenderTexture* texture = NewTexture();
        ScopedLogCapture log;
        const GraphicsFormat got = texture->GetCompatibleFormat(c.request, c.allowFallback);
        if (c.expected == kFormatNone)
        {
            // The half-float format was denied for rendering, so getting it back would mean that
            // no fallback took place.
            EXPECT_NE(c.request, got);
            EXPECT_TRUE(IsFormatSupported(got, kFormatUsageRender));
        }
        else
            EXPECT_EQ(c.expected, got);
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message));
        else
            EXPECT_TRUE(log.GetLines().empty());
        TearDown();
        SetUp();
    }
}

TEST_F(RenderTextureTest, NoCompatibleFormatGivesNone)
{
    StartDevice([](GraphicsCaps& caps) {
        // Denies rendering for every entry of the table, so the fallback search has nothing left
        // to find.
        for (int f = 0; f < GraphicsCaps::kFormatUsageTableSize; ++f)
            caps.formatUsageDenied[f] |= 1u << kFormatUsageRender;
    });
    RenderTexture* texture = NewTexture();
    ScopedLogCapture log;
    EXPECT_EQ(kFormatNone, texture->GetCompatibleFormat(kFormatRGBA8_UNorm, true));
    EXPECT_TRUE(log.Contains("doesn't have a compatible format"));
    // Creation must fail cleanly as well: it returns false and leaves the texture not created, so
    // the caller can tell.
    EXPECT_FALSE(texture->Create());
    EXPECT_FALSE(texture->IsCreated());
}

TEST_F(RenderTextureTest, CreateMakesColourAndDepthSurfacesAndRegistersThem)
{
    StartDevice();
    RenderTexture* texture = NewTexture(Desc(128, 64));
    ASSERT_TRUE(texture->Create());
    ASSERT_TRUE(texture->IsCreated());
    // Plain pointers to the device's surfaces, owned by the texture. Release frees them, so after
    // it they serve only as keys for the map lookup and must not be read.
    const RenderSurfaceBase* color = texture->GetColorSurfaceHandle().object;
    const RenderSurfaceBase* depth = texture->GetDepthSurfaceHandle().object;
    ASSERT_NE(nullptr, color);
    ASSERT_NE(nullptr, depth);
    // With one sample per pixel the colour surface can be sampled directly, so there is no
    // separate resolved surface.
    EXPECT_FALSE(texture->GetResolvedColorSurfaceHandle().IsValid());
    EXPECT_EQ(texture->GetTextureID(), color->textureID);
    EXPECT_EQ(texture->GetSecondaryTextureID(), depth->textureID) << "a colour target's depth is sampleable";
    EXPECT_EQ(128, color->width);
    EXPECT_EQ(texture, RenderTextureMap::Query(color));
    EXPECT_EQ(texture, RenderTextureMap::Query(depth));
    EXPECT_EQ(texture, Texture::FindTextureByID(texture->GetTextureID()));
    // RGBA8 colour and a 32-bit depth buffer.
    EXPECT_EQ(128 * 64 * 4 + 128 * 64 * 4, texture->GetRuntimeMemorySize());
    // The total covers all render textures in the process, so this holds only if earlier tests
    // have released theirs.
    EXPECT_EQ(texture->GetRuntimeMemorySize(), RenderTexture::GetTotalRenderTextureMemory());

    texture->Release();
    EXPECT_FALSE(texture->IsCreated());
    // A stale entry would let a later surface at the same address be taken for this texture's.
    EXPECT_EQ(nullptr, RenderTextureMap::Query(color));
    EXPECT_EQ(0, RenderTexture::GetTotalRenderTextureMemory());
    // The fixture's two back-buffer surfaces are not part of this count, so zero means that
    // nothing of the texture is left.
    EXPECT_EQ(0u, Recorder().GetLiveSurfaceCount());
}

TEST_F(RenderTextureTest, SampleCountFallsToWhatTheFormatSupportsAndMemoryUsesIt)
{
    StartDevice([](GraphicsCaps& caps) {
        // Denying this usage makes 8 samples unavailable for the colour format, so the request has
        // to drop to the next supported count, 4.
        Deny(caps, kFormatRGBA8_UNorm, 13);  // no 8x
    });
    RenderTextureDesc desc = Desc(32, 32);
    desc.antiAliasing = 8;
    RenderTexture* texture = NewTexture(desc);
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(4, texture->GetChosenSampleCount());
    EXPECT_EQ(4, texture->GetColorSurfaceHandle().object->samples);
    // A multisampled texture needs a second, single-sample surface that shaders can read, and the
    // texture's ID moves there from the multisampled one.
    ASSERT_TRUE(texture->GetResolvedColorSurfaceHandle().IsValid());
    EXPECT_FALSE(texture->GetColorSurfaceHandle().object->textureID.IsValid()) << "the resolved surface carries the identity";
    EXPECT_EQ(texture->GetTextureID(), texture->GetResolvedColorSurfaceHandle().object->textureID);
    const int64_t area = 32 * 32;
    // Colour and depth at the chosen 4 samples, plus the resolved surface.
    EXPECT_EQ((area * 4 + area * 4) * 4 + area * 4, texture->GetRuntimeMemorySize());

    RenderTextureDesc odd = Desc(32, 32);
    odd.antiAliasing = 3;
    RenderTexture* three = NewTexture(odd);
    ASSERT_TRUE(three->Create());
    // The count of 3 is neither raised to 4 nor lowered to 2: the chosen count is the one asked
    // for.
    EXPECT_EQ(3, three->GetChosenSampleCount()) << "an unlisted count asks for plain rendering";
}

// A multisampled target has a resolved surface besides its colour and depth
// surfaces: releasing the texture frees all three.
TEST_F(RenderTextureTest, ReleasingAMultisampledTargetFreesItsResolvedSurface)
{
    StartDevice();
    RenderTextureDesc desc = Desc(32, 32);
    desc.antiAliasing = 4;
    RenderTexture* texture = NewTexture(desc);
    ASSERT_TRUE(texture->Create());
    ASSERT_TRUE(texture->GetResolvedColorSurfaceHandle().IsValid());
    // Fixes the starting point: without it, the zero after the release would also pass if the
    // resolved surface had never been made.
    EXPECT_EQ(3u, Recorder().GetLiveSurfaceCount());
    texture->Release();
    EXPECT_FALSE(texture->GetResolvedColorSurfaceHandle().IsValid());
    EXPECT_EQ(0u, Recorder().GetLiveSurfaceCount());
    EXPECT_EQ(0, RenderTexture::GetTotalRenderTextureMemory());
}

TEST_F(RenderTextureTest, DepthOnlyTargetPutsItsIdentityOnTheDepthSurface)
{
    StartDevice();
    RenderTextureDesc desc = Desc(64, 64, kFormatDepthAuto);
    RenderTexture* texture = NewTexture(desc);
    ASSERT_TRUE(texture->Create());
    // A colour surface object exists even for a depth-only target, so its handle can be
    // dereferenced, but the flag marks it as never used. Test the flag, not the pointer, to tell
    // the two kinds apart.
    EXPECT_NE(0u, texture->GetColorSurfaceHandle().object->flags & kSurfaceCreateNeverUsed) << "placeholder colour";
    EXPECT_EQ(texture->GetTextureID(), texture->GetDepthSurfaceHandle().object->textureID);
    // The placeholder has no texture to sample, so asking for the colour part gives a default ID,
    // not the depth's.
    EXPECT_EQ(TextureID(), texture->GetTextureIDForSubElement(kRenderTextureSubElementColor));
    // Only the depth buffer takes memory.
    EXPECT_EQ(64 * 64 * 4, texture->GetRuntimeMemorySize());
}

TEST_F(RenderTextureTest, FailedStencilLeavesTheTextureCreatedWithoutStencil)
{
    // Without this capability the descriptor would be refused, as in the table above. With it,
    // creation gets as far as the stencil view.
    StartDevice([](GraphicsCaps& caps) { caps.hasStencilTextures = true; });
    RenderTextureDesc desc = Desc(16, 16);
    desc.stencilFormat = kFormatS8_UInt;
    RenderTexture* texture = NewTexture(desc);
    // A missing stencil view does not fail the whole creation. Callers that need stencil must
    // check its ID instead of relying on Create.
    ASSERT_TRUE(texture->Create());
    EXPECT_FALSE(texture->GetStencilTextureID().IsValid());
    EXPECT_EQ(TextureID(), texture->GetTextureIDForSubElement(kRenderTextureSubElementStencil));
}

TEST_F(RenderTextureTest, SettersOnACreatedTexture)
{
    StartDevice();
    RenderTexture* texture = NewTexture(Desc(64, 64));
    ASSERT_TRUE(texture->Create());
    // Taken after creation, so it already contains whatever creation itself adjusted; later
    // differences can come only from the setters.
    const RenderTextureDesc before = texture->GetRenderTextureDesc();
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* message;  // null: silent
    };
    // The setters differ on an unchanged value: the width setter complains even about 64 on a
    // 64-wide texture, while the mipmap setter stays silent when nothing would change. All rows
    // share one texture, which works because each must leave it untouched.
    const Case cases[] = {
        {"width, new value", [&] { texture->SetWidth(32); }, "Setting width of already created render texture is not supported!"},
        {"width, same value", [&] { texture->SetWidth(64); }, "Setting width of already created render texture is not supported!"},
        {"auto mips, same value", [&] { texture->SetAutoGenerateMips(true); }, nullptr},
        {"auto mips, new value", [&] { texture->SetAutoGenerateMips(false); }, "Setting mipmap generation of already created"},
        {"sRGB, new value", [&] { texture->SetSRGBReadWrite(true); }, "Setting sRGB mode of already created render texture is not supported!"},
        {"anti-aliasing invalid", [&] { texture->SetAntiAliasing(0); }, "Invalid antiAliasing value (must be at least 1)"},
        {"dimension invalid", [&] { texture->SetDimension(kTexDimNone); }, "Setting unsupported RenderTexture dimension 0"},
        {"whole descriptor", [&] { texture->SetRenderTextureDesc(Desc(8, 8)); }, "Setting render texture desc of already created"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        c.call();
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message));
            EXPECT_EQ(1u, log.GetLines().size());
        }
        else
            EXPECT_TRUE(log.GetLines().empty());
        // Nothing changed, the colour format included: it is part of the
        // surfaces made and of the temporary pool's key.
        EXPECT_EQ(before, texture->GetRenderTextureDesc());
    }
}

TEST_F(RenderTextureTest, SettersBeforeCreationNormalise)
{
    StartDevice();
    // Set before the sRGB request, because sRGB formats are not supported in gamma mode and the
    // colour format would fall back to UNorm.
    Texture::SetActiveColorSpace(kLinearColorSpace);
    RenderTexture* texture = NewTexture(Desc(64, 64));
    texture->SetSRGBReadWrite(true);
    EXPECT_EQ(kFormatRGBA8_SRGB, texture->GetRenderTextureDesc().colorFormat);
    // A count of 0 is stored as -1, and the actual number of levels then follows from the size.
    texture->SetMipMapCount(0);
    EXPECT_EQ(-1, texture->GetRenderTextureDesc().mipCount);
    texture->SetMipMap(true);
    // The full chain of a 64 x 64 texture is 64, 32, 16, 8, 4, 2 and 1: seven levels.
    EXPECT_EQ(7, texture->GetMipmapCount());
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(kTexColorSpaceSRGB, texture->GetStoredColorSpace());
    // The sRGB choice must reach the surface's creation flags, since changing the descriptor alone
    // would not change how the device stores the colours.
    EXPECT_NE(0u, texture->GetColorSurfaceHandle().object->flags & kSurfaceCreateSRGB);
}

TEST_F(RenderTextureTest, ReleaseWhileActiveWarnsAndBindsTheBackBuffer)
{
    StartDevice();
    RenderTexture* texture = NewTexture(Desc(64, 64));
    // No Create call comes first: activating a texture that has no surfaces yet creates them.
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    EXPECT_EQ(texture, RenderTexture::GetActive(0));
    ScopedLogCapture log;
    texture->Release();
    EXPECT_TRUE(log.Contains("Releasing render texture that is set to be RenderTexture.active!"));
    EXPECT_EQ(1u, log.GetLines().size());
    // Releasing frees the surfaces, so the device must not stay bound to them. The back buffer
    // takes their place before the texture counts as not created.
    EXPECT_EQ(m_BackColor, Device().GetActiveRenderColorSurface(0).object);
    EXPECT_FALSE(texture->IsCreated());
}

TEST_F(RenderTextureTest, BackBufferActivationUsesTheScreenAndNoInversion)
{
    StartDevice();
    RenderTexture* texture = NewTexture(Desc(64, 32));
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    // On a device with top-down rows, rendering into a texture inverts the projection while
    // rendering to the back buffer does not. The flag therefore has to be updated at every change
    // of target.
    EXPECT_TRUE(Device().GetInvertProjectionMatrix()) << "rows run top-down on this device";
    EXPECT_EQ(RectInt(0, 0, 64, 32), Device().GetViewport());
    EXPECT_FALSE(texture->GetFlipped());
    // A null texture means the back buffer: colour and depth both change, and the viewport grows
    // from 64 x 32 to the screen's size.
    ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(m_BackColor, Device().GetActiveRenderColorSurface(0).object);
    EXPECT_EQ(m_BackDepth, Device().GetActiveRenderDepthSurface().object);
    EXPECT_EQ(RectInt(0, 0, kScreenWidth, kScreenHeight), Device().GetViewport());
    EXPECT_FALSE(Device().GetInvertProjectionMatrix());
}

TEST_F(RenderTextureTest, BottomUpDevicesNeverInvert)
{
    // With bottom-up texture coordinates no inversion is needed, and GetFlipped gives the opposite
    // answer from the top-down device in the test above.
    StartDevice([](GraphicsCaps& caps) { caps.usesOpenGLTextureCoords = true; });
    RenderTexture* texture = NewTexture(Desc(64, 32));
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    EXPECT_FALSE(Device().GetInvertProjectionMatrix());
    EXPECT_TRUE(texture->GetFlipped());
}

TEST_F(RenderTextureTest, MipLevelViewportTable)
{
    StartDevice();
    RenderTextureDesc withMips = Desc(256, 256);
    withMips.flags |= kRTFlagMipMap;
    RenderTexture* mipped = NewTexture(withMips);
    RenderTexture* plain = NewTexture(Desc(256, 256));
    struct Case
    {
        RenderTexture* texture;
        int mip;
        int boundMip;
        int size;
    };
    // The level is clamped to those that exist, and the viewport shrinks with it: 256 >> 3 = 32
    // for level 3, while level 20 becomes 8, the last one, where 256 >> 8 = 1. The plain texture
    // has only level 0, so asking for 2 binds 0 at full size.
    const Case cases[] = {{mipped, 3, 3, 32}, {mipped, 20, 8, 1}, {mipped, 0, 0, 256}, {plain, 2, 0, 256}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(RenderTexture::SetActive(c.texture, c.mip));
        EXPECT_EQ(c.boundMip, Device().GetActiveMipLevel()) << c.mip;
        EXPECT_EQ(RectInt(0, 0, c.size, c.size), Device().GetViewport()) << c.mip;
    }
}

TEST_F(RenderTextureTest, MultisampledTargetsResolveWhenReplaced)
{
    StartDevice();
    RenderTextureDesc msaa = Desc(32, 32);
    msaa.antiAliasing = 4;
    RenderTexture* texture = NewTexture(msaa);
    RenderTexture* other = NewTexture(Desc(32, 32));
    struct Case
    {
        const char* name;
        RenderTexture* next;
        uint32_t flags;
        size_t resolves;
    };
    // Replacing the target resolves it once unless the flag forbids it. Binding the same target
    // again does not resolve, since rendering goes on into it, unless the caller asks for that.
    const Case cases[] = {
        {"replaced", other, 0, 1},
        {"kept bound", texture, 0, 0},
        {"kept bound, resolve asked", texture, RenderTexture::kSetActiveResolveKeptTargets, 1},
        {"replaced without resolve", other, RenderTexture::kSetActiveNoResolve, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row starts with the multisampled texture bound, whatever the row before left
        // active. The calls are cleared afterwards, so that a resolve caused by this step is not
        // counted.
        ASSERT_TRUE(RenderTexture::SetActive(texture));
        Recorder().ClearCalls();
        ASSERT_TRUE(RenderTexture::SetActive(c.next, 0, -1, 0, c.flags));
        EXPECT_EQ(c.resolves, Recorder().CountCalls("ResolveColorSurface"));
    }
}

TEST_F(RenderTextureTest, SurfaceLoadActionsLastOneActivation)
{
    StartDevice();
    RenderTexture* texture = NewTexture(Desc(16, 16));
    ASSERT_TRUE(texture->Create());
    RenderSurfaceBase* color = texture->GetColorSurfaceHandle().object;
    // Written straight onto the surface as a request for the next set-up. Building a set-up
    // consumes it, so the second one finds the default, load.
    color->loadAction = kGfxRTLoadActionClear;
    GfxRenderTargetSetup first = RenderTexture::MakeRenderTargetSetup(texture, 0, -1, 0, 0);
    EXPECT_EQ(kGfxRTLoadActionClear, first.colorLoadAction[0]);
    GfxRenderTargetSetup second = RenderTexture::MakeRenderTargetSetup(texture, 0, -1, 0, 0);
    EXPECT_EQ(kGfxRTLoadActionLoad, second.colorLoadAction[0]);
    // The discard flag overrides the surface's own action for this set-up.
    GfxRenderTargetSetup discard = RenderTexture::MakeRenderTargetSetup(texture, 0, -1, 0, RenderTexture::kSetActiveDiscardColor);
    EXPECT_EQ(kGfxRTLoadActionDontCare, discard.colorLoadAction[0]);
    EXPECT_EQ(0x1u, discard.flags);

    RenderTextureDesc memoryless = Desc(16, 16);
    memoryless.memoryless = kRTMemorylessColor;
    RenderTexture* tile = NewTexture(memoryless);
    ASSERT_TRUE(tile->Create());
    RenderSurfaceBase* tileColor = tile->GetColorSurfaceHandle().object;
    tileColor->loadAction = kGfxRTLoadActionClear;
    // The first set-up would use up the clear on an ordinary surface. Its result is ignored here;
    // the next line checks that a memoryless colour still clears the second time.
    RenderTexture::MakeRenderTargetSetup(tile, 0, -1, 0, 0);
    EXPECT_EQ(kGfxRTLoadActionClear, RenderTexture::MakeRenderTargetSetup(tile, 0, -1, 0, 0).colorLoadAction[0]);
}

TEST_F(RenderTextureTest, GenerateMipsMessagesTable)
{
    StartDevice();
    // Automatic generation is already on in a default descriptor, so adding the mip-map flag is
    // enough here, and the manual variant has to clear the generation flag.
    RenderTextureDesc automatic = Desc(16, 16);
    automatic.flags |= kRTFlagMipMap;
    RenderTextureDesc manual = automatic;
    manual.flags &= ~kRTFlagGenerateMips;
    struct Case
    {
        RenderTextureDesc desc;
        bool create;
        const char* message;
    };
    // The rows follow the conditions that must hold: the texture is created, it has mip maps, and
    // they are not generated automatically. Only the last row meets all three, and it logs
    // nothing.
    const Case cases[] = {
        {Desc(16, 16), false, "render texture is not rendered into yet, or does not have a color surface."},
        {Desc(16, 16), true, "render texture does not have mip maps (set useMipMap to true)."},
        {automatic, true, "RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated automatically"},
        {manual, true, nullptr},
    };
    for (const Case& c : cases)
    {
        RenderTexture* texture = NewTexture(c.desc);
        // The first row leaves its texture without surfaces on purpose, to reach the message about
        // a missing colour surface.
        if (c.create)
        {
            ASSERT_TRUE(texture->Create());
        }
        Recorder().ClearCalls();
        ScopedLogCapture log;
        texture->GenerateMips();
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
            EXPECT_EQ(1u, log.GetLines().size());
        }
        else
            EXPECT_TRUE(log.GetLines().empty());
    }
}

TEST_F(RenderTextureTest, GrabPixelsClipsAfterTheOrigin)
{
    StartDevice();
    RenderTexture* texture = NewTexture(Desc(64, 48));
    struct Case
    {
        int x, y, width, height;
        bool grabbed;
        const char* expected;  // the recorded rectangle
    };
    // The rectangle is clipped to the 64 x 48 texture. From 10,8 there is room for 64 - 10 = 54 by
    // 48 - 8 = 40. A negative origin moves to 0 and the size loses the part cut off: 20 - 5 = 15
    // and 20 - 6 = 14. Nothing is left of the last two, so they are refused.
    const Case cases[] = {
        {10, 8, 100, 100, true, "10,8,54,40"},
        {-5, -6, 20, 20, true, "0,0,15,14"},
        {0, 0, 64, 48, true, "0,0,64,48"},
        {70, 0, 10, 10, false, nullptr},
        {0, 0, -3, 10, false, nullptr},
    };
    for (const Case& c : cases)
    {
        Recorder().ClearCalls();
        // The counter runs on across tests, so only its increase is compared: one for a grab that
        // happens, none for a refused one.
        const uint64_t grabs = RenderTexture::GetGrabCount();
        EXPECT_EQ(c.grabbed, texture->GrabPixels(c.x, c.y, c.width, c.height)) << c.x << "," << c.y;
        const std::vector<RecordedGfxCall> calls = Recorder().GetCalls("GrabIntoRenderTexture");
        // Has to stop the test on a mismatch, because calls[0] is read below. A refused grab must
        // not reach the device at all.
        ASSERT_EQ(c.grabbed ? 1u : 0u, calls.size());
        EXPECT_EQ(grabs + (c.grabbed ? 1 : 0), RenderTexture::GetGrabCount());
        if (c.grabbed)
        {
            EXPECT_NE(std::string::npos, calls[0].arguments.find(c.expected)) << calls[0].arguments;
        }
    }
    int x = 60, y = 40, w = 10, h = 10;
    // Adjusts the rectangle in place through its arguments: from 60,40 only 64 - 60 = 4 columns
    // and 48 - 40 = 8 rows remain.
    texture->FitGivenRect(x, y, w, h);
    EXPECT_EQ(4, w);
    EXPECT_EQ(8, h);
}

TEST_F(RenderTextureTest, GrabIntoMemorylessIsRefused)
{
    StartDevice();
    RenderTextureDesc desc = Desc(16, 16);
    desc.memoryless = kRTMemorylessColor;
    RenderTexture* texture = NewTexture(desc);
    ScopedLogCapture log;
    EXPECT_FALSE(texture->GrabPixels(0, 0, 16, 16));
    EXPECT_TRUE(log.Contains("Cannot grab pixels into RenderTexture from memoryless texture."));
    // The refusal comes before the device is involved, so no grab is recorded.
    EXPECT_EQ(0u, Recorder().CountCalls("GrabIntoRenderTexture"));
}

TEST_F(RenderTextureTest, DiscardContentsReachesEverySurface)
{
    StartDevice();
    RenderTextureDesc msaa = Desc(16, 16);
    msaa.antiAliasing = 2;
    RenderTexture* texture = NewTexture(msaa);
    // Before creation there are no surfaces to discard, and the call must simply do nothing.
    texture->DiscardContents(true, true);
    EXPECT_EQ(0u, Recorder().CountCalls("DiscardContents")) << "nothing before creation";
    ASSERT_TRUE(texture->Create());
    texture->DiscardContents(true, false);
    EXPECT_EQ(2u, Recorder().CountCalls("DiscardContents")) << "colour and resolved";
    texture->DiscardContents(false, true);
    // The recorder is not cleared in between, so the counts add up: two from the colour discard
    // and one more for depth.
    EXPECT_EQ(3u, Recorder().CountCalls("DiscardContents"));
}

TEST_F(RenderTextureTest, SurfaceMapFollowsTextures)
{
    StartDevice();
    // A null surface must not become a key: the map stays empty.
    RenderTextureMap::Update(nullptr, nullptr);
    EXPECT_EQ(0u, RenderTextureMap::GetCountForTests());
    RenderTexture* texture = NewTexture(Desc(16, 16));
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    const RenderSurfaceBase* color = texture->GetColorSurfaceHandle().object;
    // One entry each for colour and depth, both leading to the same texture.
    EXPECT_EQ(2u, RenderTextureMap::GetCountForTests());
    EXPECT_EQ(texture, RenderTexture::GetActive(0));
    RenderTexture::SetBackbufferActive();
    // The texture's entries are still in the map at this point; there is no active texture because
    // the bound surface is the back buffer's, which has no entry.
    EXPECT_EQ(nullptr, RenderTexture::GetActive(0)) << "the back buffer belongs to no texture";
    texture->Release();
    EXPECT_EQ(nullptr, RenderTextureMap::Query(color));
    EXPECT_EQ(0u, RenderTextureMap::GetCountForTests());
}

TEST_F(RenderTextureTest, ReleaseAllReleasesEveryAwakeTexture)
{
    StartDevice();
    RenderTexture* a = NewTexture(Desc(16, 16));
    RenderTexture* b = NewTexture(Desc(8, 8));
    ASSERT_TRUE(a->Create());
    // The second texture is both created and active, so this covers the harder case: ReleaseAll
    // has to bind the back buffer as well as free the surfaces.
    ASSERT_TRUE(RenderTexture::SetActive(b));
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(m_BackColor, Device().GetActiveRenderColorSurface(0).object);
}

// Converting a NaN or an out-of-range float to int is undefined in C++, so such inputs need
// defined results. A plain TEST is enough, as no device is involved.
TEST(RectfToRectIntTest, RoundsAndSaturatesWhateverTheFloats)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        Rectf in;
        RectInt out;
    } cases[] = {
        {Rectf(0.4f, 0.6f, 10.2f, 20.5f), RectInt(0, 1, 11, 20)},
        {Rectf(-1.5f, -0.5f, 3.0f, 1.0f), RectInt(-1, 0, 3, 1)},
        {Rectf(nan, 2.0f, nan, 3.0f), RectInt(0, 2, 0, 3)},
        {Rectf(0.0f, 0.0f, inf, -inf), RectInt(0, 0, INT32_MAX, INT32_MIN)},
        {Rectf(-inf, 0.0f, inf, 1e30f), RectInt(INT32_MIN, 0, INT32_MAX, INT32_MAX)},
        {Rectf(3e9f, -3e9f, 1.0f, 1.0f), RectInt(INT32_MAX, INT32_MIN, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const RectInt r = RectfToRectInt(c.in);
        EXPECT_EQ(r.x, c.out.x) << c.in.x << " " << c.in.y << " " << c.in.width << " " << c.in.height;
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}
} // namespace RenderTextureTestsFile

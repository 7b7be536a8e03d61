/*
 * Checks what start-up concludes about an OpenGL context, using a fake driver whose version,
 * vendor strings, limits and extensions a test scripts beforehand. Init then runs the real
 * detection, which writes its findings into caps and glesCaps and lowers the requested level to
 * what the context offers. Findings stay in glesCaps between runs, so a test that starts up again
 * with another profile first assigns a fresh GraphicsCapsGLES. Some tests call api.Init directly,
 * to read the log or to see it fail, and Probes calls the detection functions with extension lists
 * of its own.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/CapsGLES.h"
#include "Runtime/GfxDevice/opengles/FormatUsageGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/FakeDriverFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

// Its own namespace: test files share translation units in unity builds.
namespace CapsGLESTestsFile
{

namespace
{
    class CapsGLESTest : public FakeDriverFixture
    {
    protected:
        void TearDown() override
        {
            // Start-up leaves the global g_GraphicsCapsGLES pointing at this fixture's glesCaps,
            // which dies with the fixture. The reset comes first so that no later test meets a
            // dangling pointer.
            ResetGraphicsCapsGLESForTests();
            FakeDriverFixture::TearDown();
        }

        // Brings the API up on the fake driver; returns the final level.
        GfxDeviceLevelGL Init(GfxDeviceLevelGL requested)
        {
            ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
            // The level goes in as the request and comes back as the decision. Asking for
            // kGfxLevelES32 on a 3.0 context returns kGfxLevelES3.
            GfxDeviceLevelGL level = requested;
            EXPECT_TRUE(api.Init(1, &level, caps, glesCaps));
            return level;
        }
        // Takes the raw format number and returns its usage bits; 0 means the format cannot be
        // used at all.
        uint32_t Usage(int format) const { return glesCaps.engine.formatUsage[format]; }

        GraphicsCaps caps;
        GraphicsCapsGLES glesCaps;
    };

    TEST_F(CapsGLESTest, VersionProfilesGiveTheirLevelAndCoreFeatures)
    {
        struct Row
        {
            int major, minor;
            GfxDeviceLevelGL expected;
            bool vao, compute, instancedAttributes, mrt, textureStorage;
            char glslMajor, glslMinor;
            int depthOfShaderLevels; // supported shader language level bits
        };
        // The last column is a bit mask, despite its name. Levels from ES 3.0 up add to one
        // another: 3.0 has 16, 3.1 has 16 + 8 = 24 and 3.2 has 16 + 8 + 4 = 28, while 2.0 has only
        // its own bit, 32.
        const Row rows[] = {
            {2, 0, kGfxLevelES2, false, false, false, false, false, '1', '0', 1 << 5},
            {3, 0, kGfxLevelES3, false, false, true, true, true, '3', '0', 1 << 4},
            {3, 1, kGfxLevelES31, true, true, true, true, true, '3', '1', (1 << 4) | (1 << 3)},
            {3, 2, kGfxLevelES32, true, true, true, true, true, '3', '2', (1 << 4) | (1 << 3) | (1 << 2)},
        };
        for (const Row& row : rows)
        {
            fake.SetProfile(row.major, row.minor, "Vendor", "Renderer");
            ResetGraphicsCapsGLESForTests();
            // Drops the findings of the previous row, so that a flag start-up sets but never
            // clears cannot carry over into this one.
            glesCaps = GraphicsCapsGLES();
            // The highest ES level is requested for each row, so the context's version alone
            // decides the result.
            EXPECT_EQ(Init(kGfxLevelES32), row.expected) << row.major << "." << row.minor;
            EXPECT_EQ(glesCaps.level, row.expected);
            EXPECT_TRUE(glesCaps.engine.isES);
            EXPECT_EQ(glesCaps.engine.isGLES2, row.major == 2);
            // Vertex array objects are core in ES 3.0, yet the 3.0 row expects false: they are
            // used from ES 3.1 on.
            EXPECT_EQ(glesCaps.hasVertexArrayObject, row.vao) << row.major << "." << row.minor;
            EXPECT_EQ(glesCaps.hasComputeShader, row.compute);
            EXPECT_EQ(caps.hasComputeShaders, row.compute);
            EXPECT_EQ(glesCaps.hasInstancedAttributes, row.instancedAttributes);
            EXPECT_EQ(glesCaps.hasDrawBuffers, row.mrt);
            EXPECT_EQ(glesCaps.hasTextureStorage, row.textureStorage);
            // The digits are characters, not numbers. ES 2.0 pairs with shading language 1.00,
            // hence '1' and '0' in the first row.
            EXPECT_EQ(glesCaps.shaderLanguageMajorDigit, row.glslMajor);
            EXPECT_EQ(glesCaps.shaderLanguageMinorDigit, row.glslMinor);
            EXPECT_EQ(glesCaps.engine.supportedShaderLanguageLevels, static_cast<uint32_t>(row.depthOfShaderLevels));
            EXPECT_EQ(glesCaps.engine.glesMajorVersion, row.major);
            EXPECT_EQ(glesCaps.engine.glesVersionNumber, row.major);
            EXPECT_EQ(glesCaps.engine.driverVersionString, core::string("Fake"));
            EXPECT_EQ(glesCaps.hasFenceSync, row.major >= 3);
            // Depth comparison is core from ES 3.0; no listed extension is needed.
            EXPECT_EQ(glesCaps.engine.hasShadowCompare, row.major >= 3);
            EXPECT_EQ(glesCaps.engine.minBufferSize, 64);
            EXPECT_EQ(g_GraphicsCapsGLES, &glesCaps);
            // The fake notes an error for a query its version does not define. Start-up therefore
            // has to know the version before it asks for limits that came later, such as those of
            // ES 3.0 on a 2.0 context.
            EXPECT_TRUE(fake.errors.empty()) << "a query the context does not know";
        }
    }

    TEST_F(CapsGLESTest, ES3ContextLimitsReachTheSharedRecord)
    {
        // These values are mostly larger than the engine uses, to show which limits are capped.
        // Texture size and uniform block size pass through unchanged, while 96 texture units
        // become 32, 16 colour attachments become 8 and 32 vertex attributes become 15.
        fake.integers[GL_MAX_TEXTURE_SIZE] = 8192;
        fake.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 96;
        fake.integers[GL_MAX_COLOR_ATTACHMENTS] = 16;
        fake.integers[GL_MAX_VERTEX_ATTRIBS] = 32;
        fake.integers[GL_MAX_UNIFORM_BLOCK_SIZE] = 65536;
        Init(kGfxLevelES3);
        EXPECT_EQ(caps.maxTextureSize, 8192);
        EXPECT_EQ(caps.maxTextureUnits, 32);
        EXPECT_EQ(caps.maxMRTs, 8);
        EXPECT_EQ(glesCaps.maxVertexAttributes, 15);
        EXPECT_EQ(caps.maxConstantBufferSize, 65536u);
        EXPECT_TRUE(caps.hasInstancing);
        EXPECT_EQ(caps.maxFlexibleArrayBatchSize, 512u);
        EXPECT_EQ(glesCaps.engine.shaderCapsMask & 0x18u, 0x18u);
        // This bit has to stay clear at ES 3.0; the compute test below finds it set at ES 3.1.
        EXPECT_EQ(glesCaps.engine.shaderCapsMask & 0x4000u, 0u);
        EXPECT_TRUE(caps.usesOpenGLTextureCoords);
        EXPECT_FALSE(caps.hasNativeQuads);
    }

    TEST_F(CapsGLESTest, ComputeLimitsAtES31)
    {
        fake.SetProfile(3, 1, "Vendor", "Renderer");
        Init(kGfxLevelES31);
        // The test scripts no limits of its own, so these numbers depend on the fake's defaults.
        // Changing a default there can break the expectations here.
        EXPECT_EQ(glesCaps.maxShaderStorageBufferBindings, 8);
        EXPECT_EQ(caps.maxRandomWriteTargets, 4);
        EXPECT_EQ(glesCaps.engine.maxComputeBufferInputsCompute, 4);
        EXPECT_EQ(glesCaps.engine.maxComputeBufferInputsHull, 0);
        EXPECT_EQ(glesCaps.engine.maxComputeWorkGroupSize[2], 64);
        EXPECT_NE(glesCaps.engine.shaderCapsMask & 0x4000u, 0u);
        EXPECT_NE(glesCaps.engine.shaderCapsMask & 0x8000u, 0u);
        EXPECT_TRUE(caps.hasRandomWriteTargetSupport);
        EXPECT_NE(Usage(8) & kUsageLoadStore, 0u);
        // Load and store access is granted format by format: reaching ES 3.1 gives it to format 8
        // but not to format 7.
        EXPECT_EQ(Usage(7) & kUsageLoadStore, 0u);
    }

    TEST_F(CapsGLESTest, VendorProfiles)
    {
        struct Row
        {
            const char* vendor;
            const char* renderer;
            bool adreno, mali, vivante, es2Only, disjointTimer;
            // Only the first row gets real limits, 128 and 128. The others keep -1 and 2, the
            // values for a GPU these limits do not concern.
            int32_t limitA, limitB;
        };
        const Row rows[] = {
            {"Qualcomm", "Adreno (TM) 320", true, false, false, false, false, 128, 128},
            {"ARM", "Mali-G72", false, true, false, false, true, -1, 2},
            {"Vivante Corporation", "GC2000", false, false, true, false, true, -1, 2},
            {"NVIDIA Corporation", "NVIDIA Tegra", false, false, false, false, false, -1, 2},
            {"Imagination", "PowerVR Rogue", false, false, false, false, true, -1, 2},
        };
        for (const Row& row : rows)
        {
            fake.SetProfile(3, 0, row.vendor, row.renderer);
            // Each row offers the same extension on the same ES 3.0 version, so a difference in
            // the results can come only from the vendor and renderer strings. The first and fourth
            // rows are denied the timer although the extension is listed.
            fake.extensions = {"GL_EXT_disjoint_timer_query"};
            glesCaps = GraphicsCapsGLES();
            Init(kGfxLevelES3);
            EXPECT_EQ(glesCaps.isAdrenoGpu, row.adreno) << row.renderer;
            EXPECT_EQ(glesCaps.isMaliGpu, row.mali) << row.renderer;
            // This is the flag that makes DataBufferGLES::TranslateToBufferTarget choose separate
            // vertex and index targets over the shared copy target.
            EXPECT_EQ(glesCaps.useBufferTargetPerUse, row.mali) << row.renderer;
            EXPECT_EQ(glesCaps.isVivanteGpu, row.vivante) << row.renderer;
            EXPECT_EQ(glesCaps.isES2OnlyGpu, row.es2Only) << row.renderer;
            EXPECT_EQ(glesCaps.hasDisjointTimerQuery, row.disjointTimer) << row.renderer;
            EXPECT_EQ(glesCaps.adrenoUniformLimitA, row.limitA) << row.renderer;
            EXPECT_EQ(glesCaps.adrenoUniformLimitB, row.limitB) << row.renderer;
            // Only the third row binds its back buffer through the draw target; the same GPU also
            // lacks the 0x400 capability bit checked next.
            EXPECT_EQ(glesCaps.framebufferTargetForBackbuffer,
                      static_cast<uint32_t>(row.vivante ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER)) << row.renderer;
            EXPECT_EQ((glesCaps.engine.shaderCapsMask & 0x400u) != 0, !row.vivante) << row.renderer;
        }
    }

    TEST_F(CapsGLESTest, ES2OnlyGPUsAndTheirWorkarounds)
    {
        fake.SetProfile(2, 0, "Qualcomm", "Adreno (TM) 205");
        // Both extensions are listed, but on this GPU only the plain depth texture is accepted;
        // the combined depth and stencil texture stays off.
        fake.extensions = {"GL_OES_depth_texture", "GL_OES_packed_depth_stencil"};
        Init(kGfxLevelES2);
        EXPECT_TRUE(glesCaps.isES2OnlyGpu);
        EXPECT_TRUE(glesCaps.buggyShadowMapsOnES2Adreno);
        EXPECT_TRUE(glesCaps.engine.hasDepthTexture);
        EXPECT_FALSE(glesCaps.engine.hasDepthStencilTexture);

        fake.SetProfile(2, 0, "NVIDIA", "NVIDIA Tegra 3");
        fake.extensions = {};
        // Clears the first GPU's findings, such as its shadow map workaround, before the next one
        // starts up.
        glesCaps = GraphicsCapsGLES();
        Init(kGfxLevelES2);
        EXPECT_TRUE(glesCaps.isES2OnlyGpu);
        EXPECT_FALSE(glesCaps.hasDynamicIndexing);

        fake.SetProfile(2, 0, "Broadcom", "VideoCore IV HW");
        fake.extensions = {"GL_OES_texture_npot"};
        glesCaps = GraphicsCapsGLES();
        Init(kGfxLevelES2);
        // The extension for full support is listed, yet the value stays at 1. The next test gets 2
        // from the same extension on an ordinary renderer, so it is the GPU's name that holds it
        // back.
        EXPECT_EQ(glesCaps.engine.npotSupport, 1);
        EXPECT_FALSE(glesCaps.engine.hasNonTiledDepthResolve);
    }

    TEST_F(CapsGLESTest, ES2FeaturesFollowTheirExtensions)
    {
        fake.SetProfile(2, 0, "Vendor", "Renderer");
        // First run without extensions, to show what bare ES 2.0 offers. The second run below
        // changes only the extension list, so what turns on there is due to that list.
        Init(kGfxLevelES2);
        EXPECT_FALSE(glesCaps.engine.hasDepthTexture);
        EXPECT_FALSE(glesCaps.engine.has3DTexture);
        EXPECT_FALSE(glesCaps.hasTextureRG);
        EXPECT_FALSE(caps.has32BitIndexBuffer);
        EXPECT_FALSE(glesCaps.engine.hasShadowCompare);
        EXPECT_FALSE(glesCaps.engine.hasMultiSample);
        // One sample means no multisampling; the count does not go down to 0.
        EXPECT_EQ(glesCaps.engine.maxAASamples, 1);
        EXPECT_EQ(glesCaps.engine.npotSupport, 1);
        EXPECT_EQ(Usage(45), 0u);
        EXPECT_EQ(Usage(5) & kUsageSample, 0u); // R8 needs RG textures
        EXPECT_NE(Usage(8) & kUsageRender, 0u);

        fake.extensions = {"GL_OES_depth_texture", "GL_OES_texture_3D", "GL_EXT_texture_rg", "GL_OES_element_index_uint",
                           "GL_EXT_shadow_samplers", "GL_OES_texture_npot", "GL_OES_texture_half_float",
                           "GL_EXT_color_buffer_half_float", "GL_OES_vertex_array_object"};
        glesCaps = GraphicsCapsGLES();
        Init(kGfxLevelES2);
        EXPECT_TRUE(glesCaps.engine.hasDepthTexture);
        EXPECT_TRUE(glesCaps.engine.has3DTexture);
        EXPECT_TRUE(glesCaps.hasTextureRG);
        EXPECT_TRUE(caps.has32BitIndexBuffer);
        EXPECT_TRUE(glesCaps.engine.hasShadowCompare);
        EXPECT_EQ(glesCaps.engine.npotSupport, 2);
        // Compares both bits at once, so the check fails if the format can be sampled but not
        // rendered to, or the reverse.
        EXPECT_EQ(Usage(48) & (kUsageSample | kUsageRender), kUsageSample | kUsageRender);
        EXPECT_NE(Usage(5) & kUsageSample, 0u);
        // Vertex array objects are not used below ES 3.1, extension or not.
        EXPECT_FALSE(glesCaps.hasVertexArrayObject);
    }

    TEST_F(CapsGLESTest, ForceClampedIgnoresEveryExtension)
    {
        // The option has to be set before Init, which reads it while looking for features. The
        // extensions and the anisotropy limit of 16 are offered all the same, so that ignoring
        // them is visible.
        SetOptions({"-force-clamped"});
        fake.extensions = {"GL_EXT_texture_filter_anisotropic", "GL_EXT_texture_compression_astc_decode_mode",
                           "GL_OVR_multiview", "GL_EXT_texture_compression_rgtc", "GL_KHR_texture_compression_astc_ldr"};
        fake.integers[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = 16;
        Init(kGfxLevelES3);
        EXPECT_TRUE(glesCaps.isClamped);
        EXPECT_EQ(glesCaps.engine.maxAnisoLevel, 1);
        EXPECT_FALSE(glesCaps.engine.hasAnisoFilter);
        EXPECT_FALSE(glesCaps.hasASTCDecodeMode);
        EXPECT_FALSE(glesCaps.hasMultiview);
        EXPECT_EQ(Usage(102), 0u);
        EXPECT_EQ(Usage(130), 0u);
        EXPECT_NE(Usage(120) & kUsageSample, 0u); // ETC2 is the level's own
        // The level's name also tells that extensions are ignored; the second run, without the
        // option, gets the plain name.
        EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelES3), " <OpenGL ES 3.0 (no extensions)>");
        EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelUninitialized), " <OpenGL>");

        // Repeats the start-up on the same fake driver without the option. This proves that the
        // option caused the zeros above, and not something the fake failed to offer.
        SetOptions({});
        glesCaps = GraphicsCapsGLES();
        Init(kGfxLevelES3);
        EXPECT_EQ(glesCaps.engine.maxAnisoLevel, 16);
        EXPECT_TRUE(glesCaps.hasASTCDecodeMode);
        EXPECT_TRUE(glesCaps.hasMultiview);
        EXPECT_NE(Usage(102) & kUsageSample, 0u);
        EXPECT_NE(Usage(130) & kUsageSample, 0u);
        EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelES3), " <OpenGL ES 3.0>");
    }

    TEST_F(CapsGLESTest, ZeroMaxSamplesClearsMultisampling)
    {
        // A driver that reports 0 samples is treated as having one sample per pixel. The maximum
        // becomes 1, and the multisample flags and the per-format bits have to agree with it.
        fake.integers[GL_MAX_SAMPLES] = 0;
        Init(kGfxLevelES3);
        EXPECT_EQ(glesCaps.engine.maxAASamples, 1);
        EXPECT_FALSE(glesCaps.engine.hasMultiSample);
        EXPECT_FALSE(glesCaps.engine.hasMultiSampleAutoResolve);
        EXPECT_FALSE(caps.hasMultisampling);
        EXPECT_EQ(Usage(8) & (kUsageMSAA2x | kUsageMSAA4x), 0u);
    }

    TEST_F(CapsGLESTest, MultisampleBitsAreTheDriversSampleCounts)
    {
        fake.integers[GL_MAX_SAMPLES] = 8;
        // The list leaves out 2 on purpose. A maximum of 8 alone might suggest 2x, 4x and 8x, but
        // only the counts the driver names, 4 and 8, may appear in the usage bits.
        fake.sampleCounts = {8, 4};
        Init(kGfxLevelES3);
        EXPECT_EQ(glesCaps.engine.maxAASamples, 8);
        EXPECT_EQ(Usage(8) & (kUsageMSAA2x | kUsageMSAA4x | kUsageMSAA8x | kUsageMSAA16x), kUsageMSAA4x | kUsageMSAA8x);
        EXPECT_EQ(Usage(7) & kUsageMSAA4x, kUsageMSAA4x);
        EXPECT_EQ(Usage(97) & kUsageMSAA4x, 0u); // not renderable
    }

    TEST_F(CapsGLESTest, DefaultFormatsFollowRenderability)
    {
        Init(kGfxLevelES3);
        EXPECT_EQ(glesCaps.engine.defaultFormatLDR, 8);
        EXPECT_EQ(glesCaps.engine.defaultFormatLDRSRGB, 4);
        // Without a renderable float format the HDR default falls back to the LDR one, so both are
        // 8. The second run adds float colour buffers and the default moves to 48.
        EXPECT_EQ(glesCaps.engine.defaultFormatHDR, 8); // no float targets on a plain ES 3.0
        EXPECT_EQ(glesCaps.engine.defaultFormatSingleChannel, 45);

        fake.extensions = {"GL_EXT_color_buffer_float", "GL_EXT_texture_norm16"};
        glesCaps = GraphicsCapsGLES();
        Init(kGfxLevelES3);
        EXPECT_EQ(glesCaps.engine.defaultFormatHDR, 48);
        // The single-channel default also depends on extensions: 45 on plain ES 3.0, and 21 once
        // 16-bit normalised textures are offered.
        EXPECT_EQ(glesCaps.engine.defaultFormatSingleChannel, 21);
    }

    TEST_F(CapsGLESTest, ConsoleReportNamesRendererAndExtensions)
    {
        fake.extensions = {"GL_KHR_debug", "GL_EXT_sRGB"};
        ScopedLogCapture log;
        GfxDeviceLevelGL level = kGfxLevelES3;
        // Goes past the Init helper, which opens a log capture of its own, because this test has
        // to read the messages itself.
        ASSERT_TRUE(api.Init(1, &level, caps, glesCaps));
        EXPECT_TRUE(log.Contains("Renderer: Fake Renderer"));
        EXPECT_TRUE(log.Contains("GLES:     3"));
        EXPECT_TRUE(log.Contains(" GL_KHR_debug GL_EXT_sRGB"));

        fake.extensions.clear();
        // Forgets the first report, so the check below can match only text from the second
        // start-up. An empty extension list is reported as a failure in the log, but Init still
        // succeeds.
        log.Clear();
        ASSERT_TRUE(api.Init(1, &level, caps, glesCaps));
        EXPECT_TRUE(log.Contains("glGetString(GL_EXTENSIONS) - failure"));
    }

    TEST_F(CapsGLESTest, NoCurrentContextFailsClearlyWithoutCallingGL)
    {
        ScopedLogCapture log;
        GfxDeviceLevelGL level = kGfxLevelES3;
        // The context is checked before anything is loaded: no entry point has been looked up and
        // gGL is still null after the failure.
        EXPECT_FALSE(api.Init(gl::kInvalidContext, &level, caps, glesCaps));
        EXPECT_TRUE(log.Contains("no OpenGL ES context is current"));
        EXPECT_TRUE(fake.resolvedNames.empty());
        EXPECT_EQ(gGL, nullptr);
    }

    TEST_F(CapsGLESTest, LevelOutsideTheEnumerationFailsClearly)
    {
        ScopedLogCapture log;
        // Covers 0, a positive number that is no level, and a negative one. Each is refused before
        // the driver is touched, and the caller's level variable keeps its value, so it can still
        // be reported.
        for (int32_t value : {0, 14, -1})
        {
            GfxDeviceLevelGL level = static_cast<GfxDeviceLevelGL>(value);
            EXPECT_FALSE(api.Init(1, &level, caps, glesCaps));
            EXPECT_EQ(level, static_cast<GfxDeviceLevelGL>(value));
        }
        EXPECT_TRUE(log.Contains("OpenGL ES device: no OpenGL level 0"));
        EXPECT_TRUE(fake.resolvedNames.empty());
    }

    TEST_F(CapsGLESTest, ContextWithoutVersionFailsClearly)
    {
        fake.version.clear();
        // The version can be learnt from the version string or from the integer queries. Both ways
        // have to be closed, or start-up would still find a version by the other one.
        fake.integers.erase(GL_MAJOR_VERSION);
        fake.knowsVersionIntegers = false;
        ScopedLogCapture log;
        GfxDeviceLevelGL level = kGfxLevelES3;
        EXPECT_FALSE(api.Init(1, &level, caps, glesCaps));
        EXPECT_TRUE(log.Contains("reports no OpenGL version"));
        // Finding out that there is no version takes calls to the driver, but a failed start-up
        // must still leave gGL null.
        EXPECT_EQ(gGL, nullptr);
    }

    TEST_F(CapsGLESTest, Probes)
    {
        // The probes are called directly, without Init, so the outcome depends only on the
        // arguments and on the list last given to InitializeExtensions.
        EXPECT_FALSE(gles::HasInvalidateFramebuffer(kGfxLevelCore41, false));
        EXPECT_TRUE(gles::HasInvalidateFramebuffer(kGfxLevelES3, true));
        EXPECT_FALSE(gles::HasTextureStorage("4.1 Desktop", kGfxLevelCore41, false));
        EXPECT_TRUE(gles::HasTextureStorage("4.2 Desktop", kGfxLevelCore42, true));
        EXPECT_FALSE(gles::HasDrawBuffers(kGfxLevelUninitialized));

        ExtensionNameList list;
        list.push_back(core::string_ref("GL_EXT_texture_storage"));
        // A longer name that begins like a real extension. Names have to match as a whole; a match
        // on the beginning would wrongly find texture storage here.
        list.push_back(core::string_ref("GL_ARB_texture_storage_not"));
        InitializeExtensions(list);
        // The EXT name in the list turns the earlier false for the same arguments into true, but
        // only while the last argument is false.
        EXPECT_TRUE(gles::HasTextureStorage("4.1 Desktop", kGfxLevelCore41, false));
        EXPECT_FALSE(gles::HasTextureStorage("4.1 Desktop", kGfxLevelCore41, true));
        EXPECT_FALSE(gles::HasTextureStorage("OpenGL ES 2.0 Driver", kGfxLevelES2, false));
        // Same level and same list as the line before; only the version string differs, so the
        // string decides here. A null string counts as no support.
        EXPECT_TRUE(gles::HasTextureStorage("OpenGL ES 3.1 Driver", kGfxLevelES2, false));
        EXPECT_FALSE(gles::HasTextureStorage(nullptr, kGfxLevelES2, false));

        list.clear();
        list.push_back(core::string_ref("GL_NV_draw_buffers"));
        InitializeExtensions(list);
        // One of the two NV extensions is not enough. Drawing to several targets also needs the
        // extra colour attachments, so the probe turns true only after the second name is added
        // and the list is handed over again.
        EXPECT_FALSE(gles::HasDrawBuffers(kGfxLevelES2));
        list.push_back(core::string_ref("GL_NV_fbo_color_attachments"));
        InitializeExtensions(list);
        EXPECT_TRUE(gles::HasDrawBuffers(kGfxLevelES2));
    }
}

namespace
{
    TEST_F(CapsGLESTest, DesktopProfileOnAnAMDRenderer)
    {
        fake.SetProfile(3, 3, "ATI Technologies Inc.", "AMD Radeon RX Vega 56");
        // The string does not contain "OpenGL ES", and start-up treats the context as desktop GL.
        // A request for 4.5 then comes down to the 3.3 that the context has.
        fake.version = "3.3.0 Core Profile";
        fake.integers[GL_STEREO] = 0;
        fake.extensions = {"GL_ARB_ES2_compatibility", "GL_ARB_draw_buffers_blend", "GL_ARB_ES3_compatibility"};
        EXPECT_EQ(Init(kGfxLevelCore45), kGfxLevelCore33);
        EXPECT_TRUE(glesCaps.isAmdGpu);
        EXPECT_TRUE(glesCaps.isAmdVegaGpu);
        EXPECT_TRUE(glesCaps.engine.isDesktopGL);
        EXPECT_FALSE(glesCaps.engine.isES);
        EXPECT_TRUE(glesCaps.requireShaderVersionTranslation); // AMD
        EXPECT_TRUE(glesCaps.hasPolygonMode);
        // Separate blending per target became core in OpenGL 4.0, so on this 3.3 context it comes
        // from GL_ARB_draw_buffers_blend.
        EXPECT_TRUE(caps.hasSeparateBlendPerTarget);
        EXPECT_TRUE(glesCaps.hasES2Compatibility);
        EXPECT_TRUE(glesCaps.hasES3Compatibility);
        // The device string is the driver's version text with "OpenGL " in front. No driver
        // version is taken from this text, so that field reads "n/a", where the ES rows above get
        // "Fake".
        EXPECT_EQ(glesCaps.engine.deviceVersionString, core::string("OpenGL 3.3.0 Core Profile"));
        EXPECT_EQ(glesCaps.engine.driverVersionString, core::string("n/a"));
        EXPECT_EQ(glesCaps.shaderLanguageMajorDigit, '3');
        EXPECT_EQ(glesCaps.shaderLanguageMinorDigit, '3');
        EXPECT_EQ(Usage(120), 0u); // ETC2 never on AMD
        EXPECT_EQ(glesCaps.engine.singlePassStereo, 1);
        EXPECT_TRUE(fake.errors.empty());
    }
}
} // namespace CapsGLESTestsFile

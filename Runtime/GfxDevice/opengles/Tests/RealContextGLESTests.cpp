/*
 * Runs the device layer's translation tables and capability reports against a live OpenGL ES
 * driver. Each test first calls Start with a context API and a device level, which fills api,
 * level, caps and glesCaps, and then makes GL calls through the function pointers in api. The
 * table tests feed translated values to GL and let GLES_CHECK tell whether the driver took them,
 * while the capability tests compare flags, limits and null pointers with what the level should
 * offer. CheckEveryFormat is the shared walk over formats, run at three levels with different
 * floors. Tests unbind and delete what they create and must read any error they provoke, because
 * the fixture's TearDown looks for leftovers.
 */
#include "Runtime/GfxDevice/opengles/FormatUsageGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/RealContextFixture.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Graphics/Format.h"

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RealContextGLESTestsFile
{

namespace
{
    class RealContextGLESTest : public RealContextFixture {};

    bool IsCompressed(int format) { return IsCompressedFormat(static_cast<GraphicsFormat>(format)); }
    bool IsDepthOrStencil(int format)
    {
        return IsDepthFormat(static_cast<GraphicsFormat>(format)) || IsStencilFormat(static_cast<GraphicsFormat>(format));
    }
    // GL refuses a compressed upload whose byte count differs from what the format needs for the
    // given size, so the count is computed per format and not taken from the size of the texel
    // buffer.
    GLsizei CompressedSize4x4(int format)
    {
        return static_cast<GLsizei>(ComputeMipmapSize(4, 4, static_cast<GraphicsFormat>(format)));
    }

    // The cases are GraphicsFormat numbers, so 92 gives GL_DEPTH_STENCIL_ATTACHMENT and 95 gives
    // GL_STENCIL_ATTACHMENT. Numbers not listed count as colour: a depth or stencil format added
    // to the enum needs a case here, or it is attached as colour and the completeness check in
    // CheckEveryFormat fails.
    uint32_t AttachmentOf(int format)
    {
        switch (format)
        {
            case 90: case 91: case 93: return GL_DEPTH_ATTACHMENT;
            case 92: case 94: case 142: return GL_DEPTH_STENCIL_ATTACHMENT;
            case 95: return GL_STENCIL_ATTACHMENT;
            default: return GL_COLOR_ATTACHMENT0;
        }
    }

    TEST_F(RealContextGLESTest, HostLevelOnMesaIsES3WithItsCaps)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        // The driver gives a newer context than asked; the device stays at
        // the level the host asked for, as on the phone.
        EXPECT_EQ(level, kGfxLevelES3);
        // Init receives level by pointer and may change it, so both the fixture's copy and the one
        // in the capabilities are compared with the request.
        EXPECT_EQ(glesCaps.level, kGfxLevelES3);
        EXPECT_GE(glesCaps.engine.glesMajorVersion, 3);
        EXPECT_NE(std::strstr(glesCaps.engine.versionString.c_str(), "OpenGL ES"), nullptr);
        EXPECT_TRUE(glesCaps.engine.isES);
        EXPECT_TRUE(glesCaps.hasTextureStorage);
        EXPECT_TRUE(glesCaps.hasSamplerObject);
        EXPECT_TRUE(glesCaps.hasUniformBuffer);
        EXPECT_TRUE(glesCaps.hasInvalidateFramebuffer);
        EXPECT_TRUE(glesCaps.hasBlitFramebuffer);
        EXPECT_TRUE(glesCaps.hasReadDrawFramebuffer);
        EXPECT_TRUE(glesCaps.engine.hasShadowCompare);
        // The flag does not mean that the functions are absent: VertexFormatTableIsAcceptedByGL
        // calls glGenVertexArrays at this same level. The compute test expects the flag to be
        // true.
        EXPECT_FALSE(glesCaps.hasVertexArrayObject);
        EXPECT_FALSE(glesCaps.hasComputeShader);
        EXPECT_TRUE(glesCaps.hasDebugOutput);
        EXPECT_GE(caps.maxTextureSize, 2048);
        EXPECT_GE(caps.maxMRTs, 4);
        EXPECT_GE(glesCaps.engine.maxAASamples, 4);
        // The digits are characters, so they are compared with '3' and '0' and not with the
        // numbers 3 and 0.
        EXPECT_EQ(glesCaps.shaderLanguageMajorDigit, '3');
        EXPECT_EQ(glesCaps.shaderLanguageMinorDigit, '0');
        // Functions from ES 3.1 and 3.2 stay null at this level even when the context is newer, so
        // code must consult the capabilities before calling through these pointers.
        EXPECT_EQ(api->glDispatchCompute, nullptr);
        EXPECT_EQ(api->glTexBuffer, nullptr);
        // Not core at this level, but the driver lists the extension.
        EXPECT_NE(api->glBlendBarrier, nullptr);
        EXPECT_NE(api->glGetStringi, nullptr);
        EXPECT_EQ(gGL, api.get());
        EXPECT_TRUE(api->QueryExtensionSlow("GL_KHR_debug"));
        // A name cut short by one letter must not be found. A plain substring search would accept
        // it, because it is a prefix of the extension found just above.
        EXPECT_FALSE(api->QueryExtensionSlow("GL_KHR_debu"));
        // Masking and comparing with the full set demands all four bits; a test for non-zero would
        // pass with just one of them.
        EXPECT_EQ(glesCaps.engine.formatUsage[8] & (kUsageSample | kUsageLinear | kUsageRender | kUsageBlend),
                  kUsageSample | kUsageLinear | kUsageRender | kUsageBlend);
    }

    TEST_F(RealContextGLESTest, ComputeSwitchGivesTheComputeLevel)
    {
        Start(eagl::RenderingAPI::kOpenGLES31Compute, kGfxLevelES32);
        // The request is for ES 3.2, but 3.1 is accepted, since compute shaders are core from
        // there on.
        EXPECT_GE(level, kGfxLevelES31);
        EXPECT_TRUE(glesCaps.hasComputeShader);
        EXPECT_TRUE(caps.hasComputeShaders);
        EXPECT_TRUE(glesCaps.hasVertexArrayObject);
        EXPECT_GE(glesCaps.engine.maxComputeWorkGroupInvocations, 128);
        EXPECT_GE(caps.maxRandomWriteTargets, 1);
        EXPECT_NE(api->glDispatchCompute, nullptr);
        EXPECT_NE(glesCaps.engine.formatUsage[8] & kUsageLoadStore, 0u);
    }

    // Every format the capabilities call usable is accepted by GL in the
    // form the translation table gives: uploads without error, renderable
    // ones make a complete framebuffer, multisampled ones too.
    void CheckEveryFormat(ApiGLES& gl, const GraphicsCapsGLES& glesCaps, int minimumFormats)
    {
        const TranslateGLES& translate = gl.GetTranslate();
        // Sixteen texels of 16 bytes, 256 in all, cover the widest uncompressed case of four
        // 32-bit channels. One buffer therefore serves every upload below.
        std::vector<uint8_t> texels(4 * 4 * 16, 0);
        int checked = 0;
        for (int format = 1; format < kGraphicsFormatCount; ++format)
        {
            const uint32_t usage = glesCaps.engine.formatUsage[format];
            const TranslateGLES::FormatDesc& desc = translate.GetFormatDesc(format);
            // A format with neither bit is passed over and not counted, whatever other usage bits
            // it has.
            if ((usage & (kUsageSample | kUsageRender)) == 0)
                continue;
            // Adds the format number and its internal format to any failure in this round of the
            // loop; without it a failed check would not tell which format caused it.
            SCOPED_TRACE(testing::Message() << "format " << format << " internal 0x" << std::hex << desc.internalFormat);
            ASSERT_NE(desc.internalFormat, 0u);
            // Zero is never a generated name, so it marks "not created" for the choice of
            // attachment and for the deletes at the end of the round.
            GLuint texture = 0, renderbuffer = 0;
            if (usage & kUsageSample)
            {
                gl.glGenTextures(1, &texture);
                gl.glBindTexture(GL_TEXTURE_2D, texture);
                if (IsCompressed(format))
                {
                    gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, desc.internalFormat, 4, 4, 0, CompressedSize4x4(format),
                                              texels.data());
                }
                else if (desc.flags & TranslateGLES::kFormatImmutableStorage)
                {
                    // Immutable storage is allocated without data, so the texels follow in a
                    // second call. Depth and stencil formats get the storage alone on this path.
                    gl.glTexStorage2D(GL_TEXTURE_2D, 1, desc.internalFormat, 4, 4);
                    if (!IsDepthOrStencil(format))
                        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, desc.externalFormat, desc.type, texels.data());
                }
                else
                {
                    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(desc.internalFormat), 4, 4, 0,
                                    desc.externalFormat, desc.type, texels.data());
                }
                // Checked before the framebuffer step, so that an error from the upload is not
                // blamed on rendering.
                EXPECT_TRUE(GLES_CHECK(&gl, "upload"));
            }
            if (usage & kUsageRender)
            {
                GLuint framebuffer = 0;
                gl.glGenFramebuffers(1, &framebuffer);
                gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                // A format that can be sampled is rendered to through the texture just uploaded,
                // which tests both uses on one object. A format that can only be rendered to gets
                // a renderbuffer instead.
                if (texture != 0)
                {
                    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, AttachmentOf(format), GL_TEXTURE_2D, texture, 0);
                }
                else
                {
                    gl.glGenRenderbuffers(1, &renderbuffer);
                    gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
                    gl.glRenderbufferStorage(GL_RENDERBUFFER, desc.internalFormat, 4, 4);
                    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, AttachmentOf(format), GL_RENDERBUFFER, renderbuffer);
                }
                EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                if (usage & kUsageMSAA4x)
                {
                    GLuint multisampled = 0;
                    gl.glGenRenderbuffers(1, &multisampled);
                    gl.glBindRenderbuffer(GL_RENDERBUFFER, multisampled);
                    gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, desc.internalFormat, 4, 4);
                    // Takes the place of the single-sampled image at the same attachment point.
                    // Both could not stay attached side by side, as a framebuffer with mixed
                    // sample counts is incomplete.
                    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, AttachmentOf(format), GL_RENDERBUFFER, multisampled);
                    EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE))
                        << "4x multisampled";
                    // Deleting a renderbuffer also detaches it from the bound framebuffer, so this
                    // is done while the framebuffer is still bound.
                    gl.glDeleteRenderbuffers(1, &multisampled);
                }
                gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
                gl.glDeleteFramebuffers(1, &framebuffer);
                EXPECT_TRUE(GLES_CHECK(&gl, "framebuffer"));
            }
            if (texture != 0)
                gl.glDeleteTextures(1, &texture);
            if (renderbuffer != 0)
                gl.glDeleteRenderbuffers(1, &renderbuffer);
            ++checked;
        }
        // The floor keeps the walk from passing on nothing: if the capabilities called no format
        // usable, every round would be skipped and no other check would fail.
        EXPECT_GE(checked, minimumFormats);
    }

    TEST_F(RealContextGLESTest, EveryUsableFormatUploadsAndRendersAtES3)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        CheckEveryFormat(*api, glesCaps, 110);
    }

    TEST_F(RealContextGLESTest, EveryUsableFormatUploadsAndRendersAtES32)
    {
        // The same walk with the capabilities of the compute context, whose usage bits decide anew
        // which formats are tried and which get the multisampled step.
        Start(eagl::RenderingAPI::kOpenGLES31Compute, kGfxLevelES32);
        CheckEveryFormat(*api, glesCaps, 110);
    }

    TEST_F(RealContextGLESTest, SamplerStateTablesAreAcceptedByGL)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        GLuint texture = 0;
        api->glGenTextures(1, &texture);
        api->glBindTexture(GL_TEXTURE_2D, texture);
        for (int filter = 0; filter < 3; ++filter)
        {
            for (bool mips : {false, true})
            {
                // The minification filter depends on both the filter and the use of mipmaps, so
                // all six pairs are tried. Reading the value back shows that it was stored, since
                // a refused value leaves the earlier one in place.
                api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(gl::GetFilterMin(filter, mips)));
                EXPECT_TRUE(GLES_CHECK(api.get(), "min filter")) << filter << " mips " << mips;
                GLint set = 0;
                api->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &set);
                EXPECT_EQ(static_cast<uint32_t>(set), gl::GetFilterMin(filter, mips));
            }
            // Has no check of its own. GL keeps an error until it is read, so a refusal here shows
            // up at the next check: the following round's "min filter", or "wrap" after filter 2.
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(gl::GetFilterMag(filter)));
        }
        // Mirror-once (row 3) is left out: this machine's driver lists
        // GL_EXT_texture_mirror_clamp_to_edge on OpenGL ES but refuses the
        // mode with GL_INVALID_ENUM.
        for (int wrap = 0; wrap < 3; ++wrap)
        {
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl::GetWrap(wrap)));
            EXPECT_TRUE(GLES_CHECK(api.get(), "wrap")) << wrap;
        }
        // Only the red channel is set, because the four channels accept the same values. The one
        // check after the loop covers all six rows, but does not tell which row failed.
        for (int swizzle = 0; swizzle < 6; ++swizzle)
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, static_cast<GLint>(gl::GetSwizzle(swizzle)));
        EXPECT_TRUE(GLES_CHECK(api.get(), "swizzle"));
        // The parameter comes from GL_EXT_texture_sRGB_decode and is not core, so this step passes
        // only on a driver with that extension.
        for (int space = 0; space < 2; ++space)
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, static_cast<GLint>(gl::GetSRGBDecode(space)));
        EXPECT_TRUE(GLES_CHECK(api.get(), "sRGB decode"));
        // Starts at row 1, unlike the depth function loop in RenderStateTablesAreAcceptedByGL,
        // which also passes row 0 to GL.
        for (int function = 1; function < 9; ++function)
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(gl::GetCompareFunction(function)));
        EXPECT_TRUE(GLES_CHECK(api.get(), "compare function"));
        api->glDeleteTextures(1, &texture);
    }

    TEST_F(RealContextGLESTest, RenderStateTablesAreAcceptedByGL)
    {
        // The highest level is requested because glMemoryBarrier, used further down, does not
        // exist in ES 3.0.
        Start(eagl::RenderingAPI::kOpenGLES31Compute, kGfxLevelES32);
        for (int factor = 0; factor < 11; ++factor)
            api->glBlendFuncSeparate(gl::GetBlendFactor(factor), gl::GetBlendFactor(factor), gl::GetBlendFactor(factor),
                                     gl::GetBlendFactor(factor));
        EXPECT_TRUE(GLES_CHECK(api.get(), "blend factors"));
        // Logic operations (5 to 20) have no OpenGL ES form.
        for (int operation : {0, 1, 2, 3, 4, 21, 25, 30, 35})
        {
            // Rows 0 to 4 are tried in full, but above 20 only 21, 25, 30 and 35 are; the numbers
            // between them are not covered.
            api->glBlendEquation(gl::GetBlendEquation(operation));
            EXPECT_TRUE(GLES_CHECK(api.get(), "blend equation")) << operation;
        }
        for (int function = 0; function < 9; ++function)
            api->glDepthFunc(gl::GetCompareFunction(function));
        for (int operation = 0; operation < 8; ++operation)
            api->glStencilOpSeparate(GL_FRONT, gl::GetStencilOperation(operation), gl::GetStencilOperation(operation),
                                     gl::GetStencilOperation(operation));
        EXPECT_TRUE(GLES_CHECK(api.get(), "depth and stencil"));
        // A written-out list and not a walk over the enum, so a capability added to gl::EnabledCap
        // is tested only once it is put here.
        const gl::EnabledCap esCaps[] = {gl::kBlend, gl::kCullFace, gl::kDebugOutput, gl::kDebugOutputSynchronous,
                                         gl::kDepthTest, gl::kDither, gl::kPolygonOffsetFill, gl::kRasterizerDiscard,
                                         gl::kSampleAlphaToCoverage, gl::kScissorTest, gl::kStencilTest, gl::kDepthClamp};
        for (gl::EnabledCap cap : esCaps)
        {
            // The earlier state is kept because not all capabilities start disabled: GL_DITHER is
            // on in a new context and has to stay on, while one that was off is switched off again
            // before the next is tried.
            const bool was = api->glIsEnabled(gl::GetEnable(cap));
            api->glEnable(gl::GetEnable(cap));
            EXPECT_TRUE(api->glIsEnabled(gl::GetEnable(cap))) << cap;
            if (!was)
                api->glDisable(gl::GetEnable(cap));
            EXPECT_TRUE(GLES_CHECK(api.get(), "enable")) << cap;
        }
        for (int stage = 0; stage < gl::kShaderStageCount; ++stage)
        {
            const GLuint shader = api->glCreateShader(gl::GetShaderStage(static_cast<gl::ShaderStage>(stage)));
            // glCreateShader returns 0 for a stage it does not accept, so the name itself is the
            // evidence here.
            EXPECT_NE(shader, 0u) << stage;
            api->glDeleteShader(shader);
        }
        GLuint buffer = 0;
        api->glGenBuffers(1, &buffer);
        for (int target = 0; target < gl::kBufferTargetCount; ++target)
        {
            api->glBindBuffer(gl::GetBufferTarget(static_cast<gl::BufferTarget>(target)), buffer);
            // Unbinding at once leaves no target holding the buffer when the next one is tried.
            api->glBindBuffer(gl::GetBufferTarget(static_cast<gl::BufferTarget>(target)), 0);
            EXPECT_TRUE(GLES_CHECK(api.get(), "buffer target")) << target;
        }
        api->glDeleteBuffers(1, &buffer);
        for (int barrier = 0; barrier < gl::kMemoryBarrierTypeCount; ++barrier)
            api->glMemoryBarrier(gl::GetMemoryBarrierBits(static_cast<gl::MemoryBarrierType>(barrier)));
        // Binding framebuffer 0 is enough to have the target value judged, so no object is needed.
        for (int target = 0; target < gl::kFramebufferTargetCount; ++target)
            api->glBindFramebuffer(api->GetTranslate().FramebufferTarget(static_cast<gl::FramebufferTarget>(target)), 0);
        EXPECT_TRUE(GLES_CHECK(api.get(), "barriers and framebuffer targets"));
    }

    TEST_F(RealContextGLESTest, VertexFormatTableIsAcceptedByGL)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        const TranslateGLES& translate = api->GetTranslate();
        GLuint buffer = 0, vertexArray = 0;
        api->glGenVertexArrays(1, &vertexArray);
        // Attribute settings are recorded in the bound vertex array, so those made below vanish
        // with it and the default one stays untouched.
        api->glBindVertexArray(vertexArray);
        api->glGenBuffers(1, &buffer);
        api->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        for (int format = 0; format < kVertexFormatCount; ++format)
        {
            const TranslateGLES::VertexFormatDesc& desc = translate.GetVertexFormatDesc(format);
            for (int components = 1; components <= 4; ++components)
            {
                // Bit n - 1 stands for n components: for three, 1u << 2 tests the value 4.
                // Combinations the capabilities rule out are never sent to GL.
                if ((glesCaps.engine.vertexFormatDimensionMasks[format] & (1u << (components - 1))) == 0)
                    continue;
                if (desc.flags & TranslateGLES::kVertexInteger)
                    api->glVertexAttribIPointer(0, components, desc.type, 16, nullptr);
                else
                    api->glVertexAttribPointer(0, components, desc.type,
                                               (desc.flags & TranslateGLES::kVertexNormalized) ? GL_TRUE : GL_FALSE, 16, nullptr);
                EXPECT_TRUE(GLES_CHECK(api.get(), "vertex format")) << format << " x" << components;
            }
        }
        api->glBindVertexArray(0);
        api->glDeleteVertexArrays(1, &vertexArray);
        api->glDeleteBuffers(1, &buffer);
    }

    TEST_F(RealContextGLESTest, DebugLabelObjectTypesAreAcceptedByGL)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        ASSERT_TRUE(glesCaps.hasDebugLabel);
        ASSERT_NE(api->glLabelObjectEXT, nullptr);
        const TranslateGLES& translate = api->GetTranslate();
        GLuint buffer, vertexArray, query, feedback, sampler, texture, renderbuffer, framebuffer;
        // A name from a glGen call becomes an object only when it is first bound, and labelling a
        // mere name is an error. That is why everything below is bound once, although nothing is
        // drawn. Shaders and programs are objects as soon as they are created.
        api->glGenBuffers(1, &buffer);
        api->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        api->glGenVertexArrays(1, &vertexArray);
        api->glBindVertexArray(vertexArray);
        api->glGenQueries(1, &query);
        // A query becomes an object when it is begun, so an empty begin and end pair does what
        // binding does for the others.
        api->glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
        api->glEndQuery(GL_ANY_SAMPLES_PASSED);
        api->glGenTransformFeedbacks(1, &feedback);
        api->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
        api->glGenSamplers(1, &sampler);
        api->glBindSampler(0, sampler);
        api->glGenTextures(1, &texture);
        api->glBindTexture(GL_TEXTURE_2D, texture);
        api->glGenRenderbuffers(1, &renderbuffer);
        api->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        api->glGenFramebuffers(1, &framebuffer);
        api->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        const GLuint shader = api->glCreateShader(GL_VERTEX_SHADER);
        const GLuint program = api->glCreateProgram();
        // The order has to follow gl::ObjectType, because the loop uses one index for both the
        // type and the name. Two entries swapped would label, say, a shader's name as a buffer.
        const GLuint objects[gl::kObjectTypeCount] = {buffer, shader, program, vertexArray, query, feedback, sampler,
                                                      texture, renderbuffer, framebuffer};
        for (int type = 0; type < gl::kObjectTypeCount; ++type)
        {
            // In this extension a length of 0 means that the label ends at its null character, not
            // that it is empty.
            api->glLabelObjectEXT(translate.ObjectType(static_cast<gl::ObjectType>(type)), objects[type], 0, "label");
            EXPECT_TRUE(GLES_CHECK(api.get(), "label")) << type;
        }
        api->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        api->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
        api->glBindVertexArray(0);
        api->glBindSampler(0, 0);
        api->glDeleteProgram(program);
        api->glDeleteShader(shader);
        api->glDeleteFramebuffers(1, &framebuffer);
        api->glDeleteRenderbuffers(1, &renderbuffer);
        api->glDeleteTextures(1, &texture);
        api->glDeleteSamplers(1, &sampler);
        api->glDeleteTransformFeedbacks(1, &feedback);
        api->glDeleteQueries(1, &query);
        api->glDeleteVertexArrays(1, &vertexArray);
        api->glDeleteBuffers(1, &buffer);
    }

    TEST_F(RealContextGLESTest, DebugCallbackReportsTheDriversMessages)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        ASSERT_TRUE(gles::EnableDebugOutput(*api));
        {
            // The inner scope ends this capture before the second one begins, so the message
            // expected here cannot turn up in the log that must stay without it.
            ScopedLogCapture log;
            api->glEnable(0xFFFF); // no such capability
            // The message must already be in the log when it is searched, so the check depends on
            // the driver calling back promptly, before the test moves on.
            EXPECT_TRUE(log.Contains("OPENGL DEBUG")) << "no message from the driver";
            // False means that an error was pending. Reading it also clears it, which this test
            // needs: otherwise the deliberate error would still be there for the fixture's check
            // in TearDown.
            EXPECT_FALSE(CheckErrorGLES(api.get(), nullptr, __FILE__, __LINE__));
        }
        gles::DisableDebugOutput(*api);
        ScopedLogCapture log;
        api->glEnable(0xFFFF);
        // The bad call still raises its GL error, as the next line confirms; only the report
        // through the callback must have stopped.
        EXPECT_FALSE(log.Contains("OPENGL DEBUG"));
        EXPECT_FALSE(CheckErrorGLES(api.get(), nullptr, __FILE__, __LINE__));
    }

    // The whole path from context to pixels: a framebuffer in the device's
    // default format, four quadrants cleared to four colours, read back.
    TEST_F(RealContextGLESTest, QuadrantsClearedThroughTheTableReadBack)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        const TranslateGLES::FormatDesc& desc = api->GetTranslate().GetFormatDesc(glesCaps.engine.defaultFormatLDR);
        GLuint renderbuffer = 0, framebuffer = 0;
        api->glGenRenderbuffers(1, &renderbuffer);
        api->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        api->glRenderbufferStorage(GL_RENDERBUFFER, desc.internalFormat, 8, 8);
        api->glGenFramebuffers(1, &framebuffer);
        api->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        ASSERT_EQ(api->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // glClear respects the scissor rectangle. Without it each clear would fill the whole 8x8
        // image and the last colour, white, would be all that is left.
        api->glEnable(gl::GetEnable(gl::kScissorTest));
        // Only 0 and 1 are used because they convert to exactly 0 and 255 with no rounding, and
        // sRGB encoding leaves them unchanged, so the comparison below can be exact.
        const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
        for (int quadrant = 0; quadrant < 4; ++quadrant)
        {
            // The low bit of the quadrant picks the column and the next bit the row: quadrant 1
            // starts at (4, 0), quadrant 2 at (0, 4) and quadrant 3 at (4, 4).
            api->glScissor((quadrant % 2) * 4, (quadrant / 2) * 4, 4, 4);
            api->glClearColor(colours[quadrant][0], colours[quadrant][1], colours[quadrant][2], colours[quadrant][3]);
            api->glClear(gl::GetFramebufferType(gl::kColor));
        }
        api->glDisable(gl::GetEnable(gl::kScissorTest));
        uint8_t pixels[8 * 8 * 4] = {};
        // A row takes 8 * 4 = 32 bytes, a multiple of the default pack alignment of 4, so the rows
        // follow each other without padding.
        api->glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        for (int quadrant = 0; quadrant < 4; ++quadrant)
        {
            // Picks one pixel inside each quadrant. For quadrant 2 that is x = 1, y = 6, at byte
            // (6 * 8 + 1) * 4 = 196. Rows are read from the bottom up, and glScissor counts from
            // the same corner, so no flip is needed.
            const int x = (quadrant % 2) * 4 + 1, y = (quadrant / 2) * 4 + 2;
            const uint8_t* pixel = pixels + (y * 8 + x) * 4;
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(pixel[c], static_cast<uint8_t>(colours[quadrant][c] * 255)) << "quadrant " << quadrant;
        }
        api->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        api->glDeleteFramebuffers(1, &framebuffer);
        api->glDeleteRenderbuffers(1, &renderbuffer);
    }
}

namespace
{
    TEST_F(RealContextGLESTest, ES2LevelOnAnES2Context)
    {
        Start(eagl::RenderingAPI::kOpenGLES2, kGfxLevelES2);
        EXPECT_EQ(level, kGfxLevelES2);
        EXPECT_TRUE(glesCaps.engine.isGLES2);
        EXPECT_EQ(glesCaps.engine.glesMajorVersion, 2);
        EXPECT_EQ(glesCaps.shaderLanguageMajorDigit, '1');
        // The indexed query arrived with ES 3.0. With it null, the extension lookup further down
        // has to work without it.
        EXPECT_EQ(api->glGetStringi, nullptr);
        // Extensions stand in for what ES 3.0 has as core.
        EXPECT_TRUE(glesCaps.engine.has3DTexture);
        EXPECT_NE(api->glTexImage3D, nullptr);
        EXPECT_NE(api->glBindVertexArray, nullptr);
        EXPECT_TRUE(api->QueryExtensionSlow("GL_OES_vertex_array_object"));
        // The floor is lower than the 110 used at the higher levels, since an ES 2.0 device offers
        // fewer usable formats.
        CheckEveryFormat(*api, glesCaps, 50);
    }
}
} // namespace RealContextGLESTestsFile

/*
 * Loads the GL entry points against a fake driver and checks which level, extension list and
 * function pointers come out. A test first describes the context through fake (version, vendor,
 * renderer, extensions), then calls Load with a requested level, and then reads names,
 * HasExtension and the slots of api. The order matters, because Load works from what the fake
 * reports at that moment. The fake hands out a token per function name, so a slot's value tells
 * which name filled it. Tests of the level tables and of LowerLevelToContext need no loading and
 * call the functions directly.
 */
#include "Runtime/GfxDevice/opengles/Tests/FakeDriverFixture.h"

#include <algorithm>
#include <string>

namespace
{
    class ApiGLESTest : public FakeDriverFixture
    {
    protected:
        // A template because each slot has its own function pointer type. The cast to void* makes
        // them all comparable with the token, so the check covers the exact name used and not
        // merely that the slot is filled.
        template <class F>
        bool Is(F slot, const char* name) const
        {
            return reinterpret_cast<void*>(slot) == fake.TokenFor(name);
        }
        bool WasAsked(const char* name) const
        {
            return std::find(fake.resolvedNames.begin(), fake.resolvedNames.end(), name) != fake.resolvedNames.end();
        }
    };

    TEST_F(ApiGLESTest, ExtensionListIsIndexedFromES3AndOneStringAtES2)
    {
        // The last name must still show up in names, at index 2, so the list keeps what the driver
        // reports even when the name is an unfamiliar one.
        fake.extensions = {"GL_OES_texture_3D", "GL_KHR_debug", "GL_Unknown_thing"};
        EXPECT_EQ(Load(kGfxLevelES3), kGfxLevelES3);
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[2], core::string_ref("GL_Unknown_thing"));
        // One call per index, 0 to 2. The single-string path would leave this at 0.
        EXPECT_EQ(fake.getStringiCalls, 3);
        EXPECT_TRUE(HasExtension(GLExt::kGL_KHR_debug));

        fake.SetProfile(2, 0, "Vendor", "Renderer");
        fake.extensions = {"GL_OES_texture_3D", "GL_OES_vertex_array_object"};
        // Counting starts again here, so the 0 expected below speaks for the second load alone and
        // not for the three calls made above.
        fake.getStringiCalls = 0;
        EXPECT_EQ(Load(kGfxLevelES2), kGfxLevelES2);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1], core::string_ref("GL_OES_vertex_array_object"));
        EXPECT_EQ(fake.getStringiCalls, 0);
        // OpenGL ES 2.0 has neither glGetStringi nor GL_NUM_EXTENSIONS, and asking for the count
        // there raises GL_INVALID_ENUM. An empty error list shows that the loader did not try it.
        EXPECT_TRUE(fake.errors.empty());
    }

    TEST_F(ApiGLESTest, Adreno3xxReadsTheSingleStringEvenAtES3)
    {
        // The vendor and renderer strings are what select the single-string path here. The context
        // is 3.0, where the first test above sees indexed reads.
        fake.SetProfile(3, 0, "Qualcomm", "Adreno (TM) 330");
        fake.extensions = {"GL_EXT_sRGB", "GL_OES_depth24"};
        Load(kGfxLevelES3);
        EXPECT_EQ(fake.getStringiCalls, 0);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(HasExtension(GLExt::kGL_OES_depth24));
    }

    TEST_F(ApiGLESTest, NoExtensionsOptionEmptiesTheListAndSkipsEveryExtensionName)
    {
        // The option has to be in place before Load. The fake goes on listing its three
        // extensions, so an empty names list can only come from the option.
        SetOptions({"-no-extensions"});
        fake.SetProfile(2, 0, "Vendor", "Renderer");
        fake.extensions = {"GL_OES_vertex_array_object", "GL_EXT_discard_framebuffer", "GL_KHR_debug"};
        Load(kGfxLevelES2);
        EXPECT_TRUE(names.empty());
        // The slow query must obey the option too, although the driver's own list still contains
        // this name.
        EXPECT_FALSE(api.QueryExtensionSlow("GL_OES_vertex_array_object"));
        // Vertex array objects became core in OpenGL ES 3.0, so at ES2 an extension is the only
        // way to fill this slot. The same holds for glInvalidateFramebuffer.
        EXPECT_EQ(api.glBindVertexArray, nullptr);
        EXPECT_EQ(api.glInvalidateFramebuffer, nullptr);
        // Null slots alone would not prove that the loader left the extension names alone, so this
        // goes through each name it asked the resolver for.
        for (const std::string& name : fake.resolvedNames)
        {
            // Vendor suffixes are upper case and stand at the end: glBindVertexArrayOES counts as
            // suffixed, glDrawArrays does not.
            const bool suffixed = name.size() > 3 && (name.ends_with("OES") || name.ends_with("EXT") ||
                                                      name.ends_with("KHR") || name.ends_with("ARB") ||
                                                      name.ends_with("IMG") || name.ends_with("NV") ||
                                                      name.ends_with("APPLE") || name.ends_with("OVR"));
            EXPECT_FALSE(suffixed) << name;
        }
    }

    TEST_F(ApiGLESTest, QueryExtensionSlowMatchesWholeWordsAtES2)
    {
        fake.SetProfile(2, 0, "Vendor", "Renderer");
        // Both entries contain the text GL_EXT_texture without being that extension: the first has
        // a letter in front of it, the second goes on with _rg. A plain substring search would
        // wrongly accept either one.
        fake.extensions = {"XGL_EXT_texture", "GL_EXT_texture_rg"};
        Load(kGfxLevelES2);
        EXPECT_FALSE(api.QueryExtensionSlow("GL_EXT_texture"));
        EXPECT_TRUE(api.QueryExtensionSlow("GL_EXT_texture_rg"));
        // Added after Load with no second Load, and still found below. At ES2 the slow query
        // therefore reads the driver's string when called and does not rely on the list stored in
        // names.
        fake.extensions.push_back("GL_EXT_texture");
        EXPECT_TRUE(api.QueryExtensionSlow("GL_EXT_texture"));
        // An empty search text matches at the start of any string, so it needs its own rejection.
        // Null must be turned away before the text is read.
        EXPECT_FALSE(api.QueryExtensionSlow(""));
        EXPECT_FALSE(api.QueryExtensionSlow(nullptr));
    }

    TEST_F(ApiGLESTest, QueryExtensionSlowComparesExactNamesFromES3)
    {
        fake.extensions = {"GL_EXT_texture_rg", "GL_Vendor_special"};
        Load(kGfxLevelES3);
        EXPECT_TRUE(api.QueryExtensionSlow("GL_Vendor_special"));
        // Only a prefix of a listed name, so it must not match. The next check is the reverse
        // case, where the query is longer than the listed name.
        EXPECT_FALSE(api.QueryExtensionSlow("GL_EXT_texture"));
        EXPECT_FALSE(api.QueryExtensionSlow("GL_Vendor_special_more"));
    }

    TEST_F(ApiGLESTest, LevelIsBroughtDownToTheContext)
    {
        struct Row { GfxDeviceLevelGL requested; int major, minor; GfxDeviceLevelGL expected; };
        // The level may go down but never up: Core40 on a 4.5 context stays Core40, while Core45
        // on 3.3 becomes Core33. Each family keeps to itself, so an ES request on 2.0 ends at ES2.
        // The AEP level needs more than a 3.1 version number: on 3.1 it drops to plain ES31, on
        // 3.2 it is kept.
        const Row rows[] = {
            {kGfxLevelCore45, 3, 3, kGfxLevelCore33}, {kGfxLevelCore45, 3, 2, kGfxLevelCore32},
            {kGfxLevelCore45, 4, 1, kGfxLevelCore41}, {kGfxLevelCore40, 4, 5, kGfxLevelCore40},
            {kGfxLevelES32, 3, 0, kGfxLevelES3}, {kGfxLevelES31AEP, 3, 1, kGfxLevelES31},
            {kGfxLevelES32, 3, 2, kGfxLevelES32}, {kGfxLevelES31AEP, 3, 2, kGfxLevelES31AEP},
            {kGfxLevelES3, 3, 2, kGfxLevelES3}, {kGfxLevelES32, 2, 0, kGfxLevelES2},
            {kGfxLevelES3, 2, 0, kGfxLevelES2}};
        for (const Row& row : rows)
            EXPECT_EQ(gl::LowerLevelToContext(row.requested, row.major, row.minor), row.expected)
                << row.requested << " on " << row.major << "." << row.minor;
    }

    TEST_F(ApiGLESTest, VersionOfAnES2ContextComesFromItsStringAndLeavesNoError)
    {
        fake.SetProfile(2, 0, "Vendor", "Renderer");
        // An OpenGL ES 2.0 context asked for OpenGL ES 3.0 must not stay at 3.0.
        EXPECT_EQ(Load(kGfxLevelES3), kGfxLevelES2);
        // GL_MAJOR_VERSION and GL_MINOR_VERSION do not exist in OpenGL ES 2.0, and querying them
        // would leave GL_INVALID_ENUM behind for some later, unrelated error check to find.
        EXPECT_TRUE(fake.errors.empty());
        // Starting from -1 makes a query that writes nothing fail the checks below.
        int32_t major = -1, minor = -1;
        api.QueryContextVersion(kGfxLevelES2, &major, &minor);
        EXPECT_EQ(major, 2);
        EXPECT_EQ(minor, 0);
    }

    TEST_F(ApiGLESTest, CoreNamesOnlyWhereTheLevelHasThem)
    {
        // The context stays at 3.2 for all three loads, so whatever differs between them comes
        // from the requested level and not from the driver's version.
        fake.SetProfile(3, 2, "Vendor", "Renderer");
        Load(kGfxLevelES3);
        EXPECT_TRUE(Is(api.glBindVertexArray, "glBindVertexArray"));
        EXPECT_TRUE(Is(api.glRenderbufferStorageMultisample, "glRenderbufferStorageMultisample"));
        // Compute dispatch is core from OpenGL ES 3.1 and the blend barrier from 3.2. The fake
        // could answer both names, so null means that the level ruled them out.
        EXPECT_EQ(api.glDispatchCompute, nullptr);
        EXPECT_EQ(api.glBlendBarrier, nullptr);
        EXPECT_EQ(api.glTexStorage2DMultisample, nullptr);
        EXPECT_EQ(api.glPolygonMode, nullptr);

        // The same api object is loaded again. Slots that were null at ES3 must now be filled, so
        // a new load may not keep the old result.
        Load(kGfxLevelES31);
        EXPECT_TRUE(Is(api.glDispatchCompute, "glDispatchCompute"));
        EXPECT_TRUE(Is(api.glTexStorage2DMultisample, "glTexStorage2DMultisample"));
        EXPECT_EQ(api.glBlendBarrier, nullptr);
        EXPECT_EQ(api.glTexBuffer, nullptr);

        Load(kGfxLevelES32);
        EXPECT_TRUE(Is(api.glBlendBarrier, "glBlendBarrier"));
        EXPECT_TRUE(Is(api.glTexBuffer, "glTexBuffer"));
        EXPECT_TRUE(Is(api.glDebugMessageCallback, "glDebugMessageCallback"));
        // Texture views are core on desktop only. On ES they come from an extension, whatever the
        // level.
        EXPECT_EQ(api.glTextureView, nullptr);
    }

    TEST_F(ApiGLESTest, ResolvedCoreMultisampleStorageIsKeptOverTheExtensionName)
    {
        // This extension offers suffixed versions of both functions checked below. Only
        // glRenderbufferStorageMultisample also has a core name at ES3, so that slot keeps the
        // core function and the other one takes the EXT name.
        fake.extensions = {"GL_EXT_multisampled_render_to_texture"};
        Load(kGfxLevelES3);
        EXPECT_TRUE(Is(api.glRenderbufferStorageMultisample, "glRenderbufferStorageMultisample"));
        EXPECT_TRUE(Is(api.glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT"));
    }

    TEST_F(ApiGLESTest, NothingIsFilledFromANameWhoseExtensionIsNotListed)
    {
        // The resolver answers every name, as the dispatch library does.
        fake.SetProfile(2, 0, "Vendor", "Renderer");
        Load(kGfxLevelES2);
        // A pointer returned by the resolver does not show that the function is supported. These
        // slots stay null only because the loader checks level and extension before it asks.
        EXPECT_EQ(api.glRenderbufferStorageMultisample, nullptr);
        EXPECT_EQ(api.glFramebufferTexture2DMultisample, nullptr);
        EXPECT_EQ(api.glBindVertexArray, nullptr);
        EXPECT_EQ(api.glMapBufferRange, nullptr);
        EXPECT_EQ(api.glDrawBuffers, nullptr);
        EXPECT_EQ(api.glGenQueries, nullptr);
        EXPECT_EQ(api.glPushGroupMarkerEXT, nullptr);
        EXPECT_EQ(api.glDebugMessageCallback, nullptr);
        EXPECT_EQ(api.glGetStringi, nullptr);
        // The counter-check: a core ES2 function is filled, so the nulls above do not come from a
        // load that did nothing.
        EXPECT_TRUE(Is(api.glDrawArrays, "glDrawArrays"));
    }

    TEST_F(ApiGLESTest, UnresolvableCoreNameStaysNull)
    {
        // The level promises this function, yet the driver has no address for it. Its slot must
        // end up null without stopping the load, which the neighbouring glDrawArraysInstanced
        // shows.
        fake.unresolvable = {"glDrawElementsInstanced"};
        Load(kGfxLevelES3);
        EXPECT_EQ(api.glDrawElementsInstanced, nullptr);
        EXPECT_TRUE(Is(api.glDrawArraysInstanced, "glDrawArraysInstanced"));
    }

    // Which name fills a slot, by level and listed extensions.
    TEST_F(ApiGLESTest, FallbacksFollowTheirExtensions)
    {
        struct Row
        {
            int major, minor;
            // Must be a level that the version above can carry, because the loop insists on
            // getting it back unlowered.
            GfxDeviceLevelGL level;
            std::vector<std::string> extensions;
            // The name of the member in api, which may differ from the function that fills it:
            // glInvalidateFramebuffer is filled by glDiscardFramebufferEXT.
            const char* slot;
            const char* expected; // null: slot stays empty
        };
        // Where two extensions could fill a slot, the loader's own preference decides and not the
        // driver's order. With IMG listed before EXT, glFramebufferTexture2DMultisample still
        // takes the EXT name. An extension can also depend on the level: GL_EXT_texture_buffer
        // fills glTexBuffer at ES31 but not at ES3.
        const Row rows[] = {
            {2, 0, kGfxLevelES2, {"GL_EXT_multisampled_render_to_texture"}, "glRenderbufferStorageMultisample", "glRenderbufferStorageMultisampleEXT"},
            {2, 0, kGfxLevelES2, {"GL_IMG_multisampled_render_to_texture"}, "glRenderbufferStorageMultisample", "glRenderbufferStorageMultisampleIMG"},
            {2, 0, kGfxLevelES2, {"GL_IMG_multisampled_render_to_texture", "GL_EXT_multisampled_render_to_texture"}, "glFramebufferTexture2DMultisample", "glFramebufferTexture2DMultisampleEXT"},
            {2, 0, kGfxLevelES2, {"GL_APPLE_framebuffer_multisample"}, "glRenderbufferStorageMultisample", "glRenderbufferStorageMultisampleAPPLE"},
            {2, 0, kGfxLevelES2, {"GL_APPLE_framebuffer_multisample"}, "glResolveMultisampleFramebufferAPPLE", "glResolveMultisampleFramebufferAPPLE"},
            {2, 0, kGfxLevelES2, {"GL_NV_framebuffer_multisample"}, "glRenderbufferStorageMultisample", "glRenderbufferStorageMultisampleNV"},
            {2, 0, kGfxLevelES2, {"GL_OES_vertex_array_object"}, "glBindVertexArray", "glBindVertexArrayOES"},
            {2, 0, kGfxLevelES2, {"GL_OES_texture_3D"}, "glTexImage3D", "glTexImage3DOES"},
            {2, 0, kGfxLevelES2, {"GL_NV_draw_buffers", "GL_EXT_draw_buffers"}, "glDrawBuffers", "glDrawBuffersEXT"},
            {2, 0, kGfxLevelES2, {"GL_NV_draw_buffers"}, "glDrawBuffers", "glDrawBuffersNV"},
            {2, 0, kGfxLevelES2, {"GL_NV_read_buffer"}, "glReadBuffer", "glReadBufferNV"},
            {2, 0, kGfxLevelES2, {"GL_NV_framebuffer_blit"}, "glBlitFramebuffer", "glBlitFramebufferNV"},
            {2, 0, kGfxLevelES2, {"GL_EXT_discard_framebuffer"}, "glInvalidateFramebuffer", "glDiscardFramebufferEXT"},
            {2, 0, kGfxLevelES2, {"GL_EXT_map_buffer_range"}, "glMapBufferRange", "glMapBufferRangeEXT"},
            {2, 0, kGfxLevelES2, {"GL_EXT_map_buffer_range"}, "glUnmapBuffer", "glUnmapBufferOES"},
            {2, 0, kGfxLevelES2, {"GL_OES_mapbuffer"}, "glMapBufferOES", "glMapBufferOES"},
            {2, 0, kGfxLevelES2, {}, "glMapBufferOES", nullptr},
            {2, 0, kGfxLevelES2, {"GL_OES_EGL_image"}, "glEGLImageTargetTexture2DOES", "glEGLImageTargetTexture2DOES"},
            {2, 0, kGfxLevelES2, {"GL_EXT_texture_storage"}, "glTexStorage2D", "glTexStorage2DEXT"},
            {2, 0, kGfxLevelES2, {"GL_EXT_disjoint_timer_query"}, "glGetQueryObjectui64v", "glGetQueryObjectui64vEXT"},
            {2, 0, kGfxLevelES2, {"GL_NV_timer_query"}, "glGetQueryObjectui64v", "glGetQueryObjectui64vNV"},
            {2, 0, kGfxLevelES2, {"GL_EXT_debug_marker"}, "glPushGroupMarkerEXT", "glPushGroupMarkerEXT"},
            {2, 0, kGfxLevelES2, {"GL_EXT_debug_label"}, "glLabelObjectEXT", "glLabelObjectEXT"},
            {2, 0, kGfxLevelES2, {"GL_EXT_debug_marker"}, "glLabelObjectEXT", nullptr},
            {3, 0, kGfxLevelES3, {}, "glGetQueryObjectui64v", nullptr},
            {3, 0, kGfxLevelES3, {"GL_KHR_debug"}, "glDebugMessageCallback", "glDebugMessageCallbackKHR"},
            {3, 1, kGfxLevelES31, {"GL_OES_copy_image", "GL_EXT_copy_image"}, "glCopyImageSubData", "glCopyImageSubDataOES"},
            {3, 1, kGfxLevelES31, {"GL_EXT_copy_image"}, "glCopyImageSubData", "glCopyImageSubDataEXT"},
            {3, 2, kGfxLevelES32, {"GL_EXT_copy_image"}, "glCopyImageSubData", "glCopyImageSubData"},
            {3, 1, kGfxLevelES31, {"GL_EXT_tessellation_shader"}, "glPatchParameteri", "glPatchParameteriEXT"},
            {3, 1, kGfxLevelES31, {"GL_OES_draw_elements_base_vertex"}, "glDrawElementsInstancedBaseVertex", "glDrawElementsInstancedBaseVertexOES"},
            {3, 1, kGfxLevelES31, {"GL_EXT_draw_elements_base_vertex"}, "glDrawElementsBaseVertex", "glDrawElementsBaseVertexEXT"},
            {3, 1, kGfxLevelES31, {"GL_EXT_texture_buffer"}, "glTexBuffer", "glTexBufferEXT"},
            {3, 0, kGfxLevelES3, {"GL_EXT_texture_buffer"}, "glTexBuffer", nullptr},
            {3, 1, kGfxLevelES31, {"GL_OES_texture_view", "GL_EXT_texture_view"}, "glTextureView", "glTextureViewOES"},
            {3, 1, kGfxLevelES31, {"GL_EXT_texture_view"}, "glTextureView", "glTextureViewEXT"},
            {3, 1, kGfxLevelES31, {"GL_NV_blend_equation_advanced"}, "glBlendBarrier", "glBlendBarrierNV"},
            {3, 1, kGfxLevelES31, {"GL_KHR_blend_equation_advanced", "GL_NV_blend_equation_advanced"}, "glBlendBarrier", "glBlendBarrierKHR"},
            {3, 1, kGfxLevelES31, {"GL_EXT_sparse_texture"}, "glTexPageCommitment", "glTexPageCommitmentEXT"},
            {3, 0, kGfxLevelES3, {"GL_OVR_multiview"}, "glFramebufferTextureMultiviewOVR", "glFramebufferTextureMultiviewOVR"},
            {3, 0, kGfxLevelES3, {"GL_OVR_multiview"}, "glFramebufferTextureMultisampleMultiviewOVR", nullptr},
            {2, 0, kGfxLevelES2, {"GL_OVR_multiview"}, "glFramebufferTextureMultiviewOVR", nullptr},
            {3, 0, kGfxLevelES3, {"GL_ARB_draw_buffers_blend"}, "glBlendFuncSeparatei", "glBlendFuncSeparateiARB"},
            {3, 0, kGfxLevelES3, {"GL_ARB_direct_state_access"}, "glGetTextureParameteriv", "glGetTextureParameteriv"},
            {4, 5, kGfxLevelCore45, {}, "glTextureView", "glTextureView"},
            {4, 5, kGfxLevelCore45, {}, "glGetTextureParameteriv", "glGetTextureParameteriv"},
        };
        for (const Row& row : rows)
        {
            fake.SetProfile(row.major, row.minor, "Vendor", "Renderer");
            // Desktop version strings start with the number, as in "4.5 Desktop", while ES ones
            // start with "OpenGL ES". It is set after SetProfile so that it has the last word.
            if (IsGfxLevelCore(row.level))
                fake.version = std::to_string(row.major) + "." + std::to_string(row.minor) + " Desktop";
            fake.extensions = row.extensions;
            // Stops the whole test when the level differs, since the expected names hold for this
            // level only.
            ASSERT_EQ(Load(row.level), row.level);
            // Held as a std::string so that == in the macro compares characters. Two const char*
            // would be compared by address.
            const std::string slot = row.slot;
            // Stays null if no list entry has this name, so a row must spell its slot exactly as
            // the list does.
            void* value = nullptr;
// Turns each entry of the list into an if that compares the slot's text with the member's name
// and, on a match, reads that member. New entries are thus covered without a change here. The es
// and gl arguments play no part.
#define GLES_CORE(name, es, gl) if (slot == #name) value = reinterpret_cast<void*>(api.name);
#define GLES_EXTRA(name, es, gl) GLES_CORE(name, es, gl)
#include "Runtime/GfxDevice/opengles/EntryPointList.def"

#undef GLES_CORE
#undef GLES_EXTRA
            // A null expectation has no name to look up a token for, so it is compared directly.
            if (row.expected == nullptr)
                EXPECT_EQ(value, nullptr) << row.slot << " at level " << row.level;
            else
                EXPECT_EQ(value, fake.TokenFor(row.expected)) << row.slot << " at level " << row.level << ", expected " << row.expected;
        }
    }
}

namespace
{
    TEST(GfxDeviceLevelGLTest, LevelDescriptions)
    {
        struct Row { GfxDeviceLevelGL level; int32_t major, minor, mask; };
        // The masks are compared as whole values, so a change to any capability bit of a level has
        // to be repeated here. ES31AEP and ES32 share one mask and differ only in the minor
        // version.
        const Row rows[] = {{kGfxLevelES2, 2, 0, 0xE3}, {kGfxLevelES3, 3, 0, 0xFEB}, {kGfxLevelES31AEP, 3, 1, 0x10CFEB},
                            {kGfxLevelES32, 3, 2, 0x10CFEB}, {kGfxLevelCore32, 3, 2, 0x1FFF},
                            {kGfxLevelCore41, 4, 1, 0x133FFF}, {kGfxLevelCore45, 4, 5, 0x13FFFF}};
        for (const Row& row : rows)
        {
            const gl::LevelDesc& desc = gl::GetLevelDesc(row.level);
            EXPECT_EQ(desc.major, row.major) << row.level;
            EXPECT_EQ(desc.minor, row.minor) << row.level;
            EXPECT_EQ(desc.shaderCapsMask, row.mask) << row.level;
        }
        // Outside the enumeration: the level that promises least.
        EXPECT_EQ(gl::GetLevelDesc(static_cast<GfxDeviceLevelGL>(0)).major, 2);
        EXPECT_EQ(gl::GetLevelDesc(static_cast<GfxDeviceLevelGL>(99)).major, 2);
        // The leading space belongs to the text, so callers can append it directly.
        EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelES31AEP), " <OpenGL ES 3.1 AEP>");
        EXPECT_STREQ(GetGfxDeviceLevelString(static_cast<GfxDeviceLevelGL>(14)), " <OpenGL>");
        // A newer desktop minor version than the enumeration knows keeps the request.
        EXPECT_EQ(gl::LowerLevelToContext(kGfxLevelCore45, 4, 6), kGfxLevelCore45);
    }
}

namespace
{
    // Adds nothing to the fixture. TEST_F takes the suite name from the class, so these tests get
    // a suite of their own.
    class ApiGLESAdrenoTest : public FakeDriverFixture {};

    TEST_F(ApiGLESAdrenoTest, SlowQueryReadsTheSameListAsTheBits)
    {
        fake.SetProfile(3, 0, "Qualcomm", "Adreno (TM) 330");
        // Reading by index would yield one long entry equal to neither name. Only splitting the
        // whole string at spaces finds GL_OES_depth24, so both lookups below must take that path.
        fake.extensions = {"GL_EXT_sRGB GL_OES_depth24"}; // one indexed entry, two names in the string
        Load(kGfxLevelES3);
        EXPECT_TRUE(HasExtension(GLExt::kGL_OES_depth24));
        EXPECT_TRUE(api.QueryExtensionSlow("GL_OES_depth24"));
        // Covers the load and the slow query together, as both ran before this check.
        EXPECT_EQ(fake.getStringiCalls, 0);
    }
}

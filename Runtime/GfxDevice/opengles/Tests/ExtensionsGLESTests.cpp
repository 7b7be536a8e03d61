/*
 * Checks how a list of reported extension names becomes two sets of flags, one for GL and GLX
 * names and one for WebGL names. InitializeExtensions fills both sets from the list, and
 * HasExtension picks the set by the enum type of its argument. The flags outlive a single test, so
 * the fixture resets them after each one. GetExtensionsString is tested apart from the flags, on
 * the list alone.
 */
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"

#include <gtest/gtest.h>

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace ExtensionsGLESTestsFile
{

namespace
{
    class ExtensionsGLESTest : public ::testing::Test
    {
    protected:
        // An empty list clears both sets, so no test sees extensions left by an earlier one.
        void TearDown() override { InitializeExtensions(ExtensionNameList()); }

        static ExtensionNameList List(std::initializer_list<const char*> names)
        {
            ExtensionNameList list;
            for (const char* name : names)
                list.push_back(core::string_ref(name));
            return list;
        }
        // Scanning the whole set lets a test notice a name that also sets some other extension's
        // bit.
        static int CountGLBits()
        {
            int count = 0;
            for (int i = 0; i < GLExt::kGLExtensionCount; ++i)
                count += HasExtension(static_cast<GLExt::ActualEnumType>(i));
            return count;
        }
        // The cast selects the WebGL overload. Equal numbers mean different extensions in the two
        // sets, so the enum type must not be mixed up.
        static int CountWebGLBits()
        {
            int count = 0;
            for (int i = 0; i < WebGLExt::kWebGLExtensionCount; ++i)
                count += HasExtension(static_cast<WebGLExt::ActualEnumType>(i));
            return count;
        }
    };

    // Pins the numbering at the start, middle and end of the enumerations. Inserting an entry in
    // the middle shifts all later values, and the last value must stay one below the count, as
    // with 149 and 150.
    TEST_F(ExtensionsGLESTest, EnumerationsHaveTheirFixedBits)
    {
        EXPECT_EQ(GLExt::kGLExtensionCount, 150);
        EXPECT_EQ(WebGLExt::kWebGLExtensionCount, 14);
        EXPECT_EQ(GLExt::kGL_AMD_vertex_shader_layer, 0);
        EXPECT_EQ(GLExt::kGL_EXT_sRGB, 76);
        EXPECT_EQ(GLExt::kGL_KHR_debug, 104);
        EXPECT_EQ(GLExt::kGLX_MESA_query_renderer, 107);
        EXPECT_EQ(GLExt::kGL_WEBGL_depth_texture, 149);
        EXPECT_EQ(WebGLExt::kEXT_sRGB, 2);
        EXPECT_EQ(WebGLExt::kWEBKIT_WEBGL_compressed_texture_s3tc, 13);
        EXPECT_STREQ(GetExtensionName(GLExt::kGL_OES_texture_npot), "GL_OES_texture_npot");
        // 150 is the first value past the end and must give null.
        EXPECT_EQ(GetExtensionName(static_cast<GLExt::ActualEnumType>(150)), nullptr);
    }

    TEST_F(ExtensionsGLESTest, EveryKnownNameSetsExactlyItsOwnBit)
    {
        for (int i = 0; i < GLExt::kGLExtensionCount; ++i)
        {
            const auto ext = static_cast<GLExt::ActualEnumType>(i);
            // Each round also relies on the previous bit being cleared; otherwise the count would
            // be 2 in the second round.
            InitializeExtensions(List({GetExtensionName(ext)}));
            EXPECT_TRUE(HasExtension(ext)) << GetExtensionName(ext);
            EXPECT_EQ(CountGLBits(), 1) << GetExtensionName(ext);
            EXPECT_EQ(CountWebGLBits(), 0) << GetExtensionName(ext);
        }
        for (int i = 0; i < WebGLExt::kWebGLExtensionCount; ++i)
        {
            const auto ext = static_cast<WebGLExt::ActualEnumType>(i);
            InitializeExtensions(List({GetExtensionName(ext)}));
            EXPECT_TRUE(HasExtension(ext)) << GetExtensionName(ext);
            EXPECT_EQ(CountWebGLBits(), 1);
            EXPECT_EQ(CountGLBits(), 0);
        }
    }

    TEST_F(ExtensionsGLESTest, MatchingIsExactAndByPrefixFamily)
    {
        // The shorter known name is the first 11 characters of this one, so a match by leading
        // characters would wrongly set both bits.
        InitializeExtensions(List({"GL_EXT_sRGB_write_control"}));
        EXPECT_FALSE(HasExtension(GLExt::kGL_EXT_sRGB));
        EXPECT_TRUE(HasExtension(GLExt::kGL_EXT_sRGB_write_control));

        InitializeExtensions(List({"EXT_sRGB"}));
        EXPECT_TRUE(HasExtension(WebGLExt::kEXT_sRGB));
        EXPECT_EQ(CountGLBits(), 0);

        // A GL-family name never matches a WebGL one, and prefixes alone match nothing.
        InitializeExtensions(List({"GL_EXT_texture_filter_anisotropic", "GL_", "GLX_", "", "GL_EXT_sRG", "gl_ext_srgb"}));
        // Only the first of the six names counts. The truncated and the lower-case spellings must
        // fail too, which keeps the total at 1.
        EXPECT_TRUE(HasExtension(GLExt::kGL_EXT_texture_filter_anisotropic));
        EXPECT_FALSE(HasExtension(WebGLExt::kEXT_texture_filter_anisotropic));
        EXPECT_EQ(CountGLBits(), 1);
        EXPECT_EQ(CountWebGLBits(), 0);
    }

    TEST_F(ExtensionsGLESTest, NamesNeedNoTerminator)
    {
        const char buffer[] = "GL_OES_depth24GL_OES_depth_texture";
        ExtensionNameList list;
        // Length 14 covers exactly GL_OES_depth24, while the buffer runs on without a null. Code
        // that ignored the length would read the joined text and find no match.
        list.push_back(core::string_ref(buffer, 14));
        InitializeExtensions(list);
        EXPECT_TRUE(HasExtension(GLExt::kGL_OES_depth24));
        EXPECT_FALSE(HasExtension(GLExt::kGL_OES_depth_texture));
    }

    TEST_F(ExtensionsGLESTest, InitializingAgainClearsTheOldBits)
    {
        // One name from each family, so the second call has to clear both sets.
        InitializeExtensions(List({"GL_KHR_debug", "WEBGL_draw_buffers"}));
        InitializeExtensions(List({"GL_OES_texture_3D"}));
        EXPECT_FALSE(HasExtension(GLExt::kGL_KHR_debug));
        EXPECT_FALSE(HasExtension(WebGLExt::kWEBGL_draw_buffers));
        EXPECT_TRUE(HasExtension(GLExt::kGL_OES_texture_3D));
    }

    TEST_F(ExtensionsGLESTest, OutOfRangeValuesAreAbsent)
    {
        // Sets the highest GL bit, 149, so that a lookup which clamped 150 into range would
        // wrongly return true.
        InitializeExtensions(List({"GL_WEBGL_depth_texture"}));
        EXPECT_FALSE(HasExtension(static_cast<GLExt::ActualEnumType>(-1)));
        EXPECT_FALSE(HasExtension(static_cast<GLExt::ActualEnumType>(150)));
        EXPECT_FALSE(HasExtension(static_cast<WebGLExt::ActualEnumType>(14)));
        EXPECT_FALSE(HasExtension(static_cast<WebGLExt::ActualEnumType>(40)));
    }

    TEST_F(ExtensionsGLESTest, ExtensionsStringJoinsWithLeadingSpaces)
    {
        EXPECT_STREQ(GetExtensionsString(ExtensionNameList()).c_str(), "");
        // The space goes before each name, the first included, and none follows the last. No flags
        // are initialized here: the text comes from the list passed in.
        EXPECT_STREQ(GetExtensionsString(List({"GL_A", "GL_B"})).c_str(), " GL_A GL_B");
    }
}
} // namespace ExtensionsGLESTestsFile

/*
 * Brings the OpenGL ES contexts up and down through the static calls of ContextGLES and starts
 * ApiGLES on whichever context is current. A context has to exist before ApiGLES::Init can
 * succeed, and the level Init reports is checked against the rendering API the context was created
 * with. The contexts, extension list and capability tables outlive a single test, so the fixture
 * puts them back after each one.
 */
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace ContextGLESTestsFile
{

namespace
{
    class ContextGLESTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            // Also runs after tests that destroyed the contexts themselves, so Destroy has to
            // accept a second call.
            ContextGLES::Destroy();
            InitializeExtensions(ExtensionNameList());
            ResetGraphicsCapsGLESForTests();
        }
    };

    TEST_F(ContextGLESTest, CreatesSharedContextsAndMakesTheRenderingOneCurrent)
    {
        ASSERT_TRUE(ContextGLES::Create(3));
        EXPECT_TRUE(ContextGLES::IsValid());
        ASSERT_NE(ContextGLES::GetContext(), nullptr);
        EXPECT_EQ(eagl::Context::GetCurrent(), ContextGLES::GetContext());
        // One sharegroup lets objects made on the data context be used on the rendering one.
        EXPECT_EQ(ContextGLES::GetContext()->GetSharegroup(), ContextGLES::GetDataContext()->GetSharegroup());
        EXPECT_NE(gl::GetCurrentContext(), gl::kInvalidContext);

        ContextGLES::Release();
        EXPECT_EQ(gl::GetCurrentContext(), gl::kInvalidContext);
        EXPECT_TRUE(ContextGLES::Acquire());
        EXPECT_TRUE(ContextGLES::Create(3)); // already there: kept
        ContextGLES::Destroy();
        EXPECT_FALSE(ContextGLES::IsValid());
        EXPECT_EQ(eagl::Context::GetCurrent(), nullptr);
        EXPECT_FALSE(ContextGLES::Acquire());
    }

    // Context creation that fails makes the device's bring-up fail, with a
    // message, before any GL call.
    TEST_F(ContextGLESTest, FailedContextCreationFailsTheDeviceClearly)
    {
        ScopedLogCapture log;
        EXPECT_FALSE(ContextGLES::Create(7));
        EXPECT_TRUE(log.Contains("OpenGL ES device: cannot create the rendering context (unknown OpenGL ES rendering API 7)"));
        EXPECT_FALSE(ContextGLES::IsValid());

        ApiGLES api;
        GraphicsCaps caps;
        GraphicsCapsGLES glesCaps;
        GfxDeviceLevelGL level = kGfxLevelES3;
        EXPECT_FALSE(api.Init(gl::GetCurrentContext(), &level, caps, glesCaps));
        EXPECT_TRUE(log.Contains("no OpenGL ES context is current"));
        // The entry point is still null: Init gave up before loading it.
        EXPECT_EQ(api.glGetString, nullptr);
    }

    TEST_F(ContextGLESTest, HostAPIGivesLevelTwoAndTheSwitchTheComputeLevel)
    {
        struct Row { int32_t api; GfxDeviceLevelGL requested, expected; };
        const Row rows[] = {{3, kGfxLevelES3, kGfxLevelES3}, {31, kGfxLevelES31, kGfxLevelES31}};
        for (const Row& row : rows)
        {
            ASSERT_TRUE(ContextGLES::Create(row.api));
            ApiGLES api;
            GraphicsCaps caps;
            GraphicsCapsGLES glesCaps;
            GfxDeviceLevelGL level = row.requested;
            ScopedLogCapture quiet;
            ASSERT_TRUE(api.Init(gl::GetCurrentContext(), &level, caps, glesCaps));
            EXPECT_EQ(level, row.expected);
            EXPECT_EQ(glesCaps.hasComputeShader, row.expected >= kGfxLevelES31);
            // Each row needs a context of its own. Create keeps one that already exists, so
            // without this the second row would still run on the context made for API 3.
            ContextGLES::Destroy();
        }
    }
}
} // namespace ContextGLESTestsFile

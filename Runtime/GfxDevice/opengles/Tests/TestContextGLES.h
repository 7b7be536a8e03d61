#pragma once
// The steps every test on the machine's real OpenGL ES (Mesa through
// surfaceless EGL) takes around its device: a context made current on the
// test's thread, the check that the test left no GL error behind, and the
// release that leaves the process as the next test expects it (no current
// context, the extension table of no context).
//
// Test thread only. The caller owns the context; the functions report
// through GoogleTest (MakeCurrentTestContext fails fatally, so call it inside
// ASSERT_NO_FATAL_FAILURE or at the top of SetUp).
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_gles
{
inline void MakeCurrentTestContext(eagl::RenderingAPI api, std::unique_ptr<eagl::Context>& context)
{
    std::string error;
    context = eagl::Context::Create(api, nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(eagl::Context::SetCurrent(context.get(), &error)) << error;
}

// Fails the test when a GL error is pending; what the check logs is shown.
inline void ExpectNoErrorLeft(const ApiGLES* api)
{
    ScopedLogCapture log;
    EXPECT_TRUE(CheckErrorGLES(api, "after the test", __FILE__, __LINE__));
    for (const std::string& line : log.GetLines())
        ADD_FAILURE() << line;
}

inline void ReleaseTestContext(std::unique_ptr<eagl::Context>& context)
{
    eagl::Context::SetCurrent(nullptr);
    context.reset();
    InitializeExtensions(ExtensionNameList());
}
} // namespace testing_gles

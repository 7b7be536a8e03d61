#pragma once
// A fixture on the machine's real OpenGL ES (Mesa through surfaceless EGL):
// a context current on the test's thread and the device API brought up on
// it. Every test must leave no GL error behind; the fixture checks that
// after the test body and releases everything it made.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class RealContextFixture : public ::testing::Test
{
protected:
    // Creates the context for the API and brings the device up at level.
    void Start(eagl::RenderingAPI contextAPI, GfxDeviceLevelGL requested)
    {
        ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(contextAPI, context));
        api = std::make_unique<ApiGLES>();
        level = requested;
        ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
        ASSERT_TRUE(api->Init(gl::GetCurrentContext(), &level, caps, glesCaps));
    }

    void TearDown() override
    {
        if (api != nullptr)
            testing_gles::ExpectNoErrorLeft(api.get());
        api.reset();
        testing_gles::ReleaseTestContext(context);
        ResetGraphicsCapsGLESForTests();
    }

    std::unique_ptr<eagl::Context> context;
    std::unique_ptr<ApiGLES> api;
    GraphicsCaps caps;
    GraphicsCapsGLES glesCaps;
    GfxDeviceLevelGL level = kGfxLevelUninitialized;
};

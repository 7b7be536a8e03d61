// The GLSL program constructor lives exactly as long as OpenGL ES devices
// do: the first device installs it, the last one puts back what was there
// before, so no test (or engine run) leaks it into the next.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace GlslConstructorGLESTestsFile
{

namespace
{
    GpuProgram* OtherConstructor(ShaderGpuProgramType, const dynamic_array<uint8_t>&, CreateGpuProgramOutput&)
    {
        return nullptr;
    }

    GfxDeviceGLES* MakeDevice()
    {
        ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
        return CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext);
    }

    TEST(GlslConstructorGLES, DevicesHoldTheConstructorAndPutBackThePreviousOne)
    {
        std::string error;
        std::unique_ptr<eagl::Context> context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
        ASSERT_NE(context, nullptr) << error;
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get(), &error)) << error;
        SetGLESGpuProgramConstructor(&OtherConstructor);

        GfxDeviceGLES* first = MakeDevice();
        ASSERT_NE(first, nullptr);
        const GpuProgramConstructor installed = GetGLESGpuProgramConstructor();
        EXPECT_NE(installed, &OtherConstructor);
        EXPECT_NE(installed, nullptr);
        GfxDeviceGLES* second = MakeDevice();
        ASSERT_NE(second, nullptr);
        // The first device goes while the second still draws.
        DestroyGLESGfxDevice(first);
        EXPECT_EQ(GetGLESGpuProgramConstructor(), installed);
        DestroyGLESGfxDevice(second);
        EXPECT_EQ(GetGLESGpuProgramConstructor(), &OtherConstructor);

        SetGLESGpuProgramConstructor(nullptr);
        GfxDeviceGLES* third = MakeDevice();
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(GetGLESGpuProgramConstructor(), installed);
        DestroyGLESGfxDevice(third);
        EXPECT_EQ(GetGLESGpuProgramConstructor(), nullptr);

        eagl::Context::SetCurrent(nullptr, nullptr);
    }
}
} // namespace GlslConstructorGLESTestsFile

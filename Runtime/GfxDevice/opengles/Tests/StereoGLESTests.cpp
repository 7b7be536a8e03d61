// Single-pass stereo on the OpenGL ES device (real driver): the device
// installs its stereo implementation, whose constant copies live in GL
// uniform buffers that per-eye matrices reach at their offsets, whose
// per-eye viewports go through the device's state, and whose active copy is
// bound where the program path puts it.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace StereoGLESTestsFile
{

namespace
{
    // Fixture that gives each test its own ES 3 context and a device built on it. The tests read
    // results back from GL as well as from the device's own state, so a value that stops in a
    // cache does not pass for one that reached the driver.
    class StereoGLESTest : public ::testing::Test
    {
    protected:
        // The context has to be current before the device is made, because kUseCurrentContext
        // makes the device adopt it instead of creating one.
        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES3, context));
            ScopedLogCapture quiet;
            device = CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext);
            // A fatal check, since the next line dereferences the device. GoogleTest still runs
            // TearDown after a fatal failure here.
            ASSERT_NE(device, nullptr);
            api = &device->GetApi();
        }

        // Order matters: the error check calls through api, which belongs to the device, and the
        // device goes while its context is still current.
        void TearDown() override
        {
            // The device is null when SetUp stopped early; the context is released in either case.
            if (device != nullptr)
            {
                testing_gles::ExpectNoErrorLeft(api);
                DestroyGLESGfxDevice(device);
            }
            testing_gles::ReleaseTestContext(context);
        }

        // Copies the first size bytes of a uniform buffer out of GL. If the mapping fails, the
        // test is marked failed and the returned bytes are all zero, so callers can still index
        // the result.
        std::vector<uint8_t> ReadBuffer(uint32_t name, size_t size)
        {
            std::vector<uint8_t> bytes(size);
            api->glBindBuffer(GL_UNIFORM_BUFFER, name);
            const void* mapped = api->glMapBufferRange(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
            EXPECT_NE(mapped, nullptr);
            if (mapped != nullptr)
                std::memcpy(bytes.data(), mapped, size);
            api->glUnmapBuffer(GL_UNIFORM_BUFFER);
            api->glBindBuffer(GL_UNIFORM_BUFFER, 0);
            device->InvalidateState(); // the raw binds went behind the caches
            return bytes;
        }

        std::unique_ptr<eagl::Context> context;
        GfxDeviceGLES* device = nullptr;
        // Borrowed from the device and valid only until TearDown destroys it.
        ApiGLES* api = nullptr;
    };

    typedef StereoGlobalsConstantBuffer Cb;

    TEST_F(StereoGLESTest, EyeMatricesReachTheUniformBufferAtTheirOffsets)
    {
        StereoGLES& stereo = device->GetStereo();
        EXPECT_EQ(&device->GetStereoSupport().GetImplementation(), &stereo) << "the device installs its own implementation";
        // Zero is GL's name for no buffer, and ReadBuffer could not map it, so the test stops
        // here.
        ASSERT_NE(stereo.GetBuffer(0), 0u);
        ASSERT_NE(stereo.GetBuffer(1), 0u);
        EXPECT_NE(stereo.GetBuffer(0), stereo.GetBuffer(1));

        // The left-right copy starts with the side-by-side placement.
        const std::vector<uint8_t> initial = ReadBuffer(stereo.GetBuffer(1), Cb::kSize);
        // The right eye's vector lies one stride after the left eye's. With x as scale and z as
        // offset, 0.5 and 0.5 send 0..1 across to 0.5..1, the right half of a side-by-side target.
        Vector4f rightPlacement;
        std::memcpy(&rightPlacement, &initial[Cb::kScaleOffsetOffset + Cb::kVectorStride], sizeof(rightPlacement));
        EXPECT_FLOAT_EQ(rightPlacement.x, 0.5f);
        EXPECT_FLOAT_EQ(rightPlacement.z, 0.5f);

        device->SetSinglePassStereo(kSinglePassStereoInstancing);
        Matrix4x4f view;
        // The values 1 to 16 all differ and none is zero, so a transposed, shifted or unwritten
        // matrix cannot match by chance.
        for (int i = 0; i < 16; ++i)
            view[i] = static_cast<float>(i + 1);
        device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, view);
        const std::vector<uint8_t> after = ReadBuffer(stereo.GetBuffer(1), Cb::kSize);
        EXPECT_EQ(0, std::memcmp(&after[Cb::kViewOffset + Cb::kMatrixStride], view.GetPtr(), sizeof(float) * 16)) << "the right eye's view";
        // Catches a write that ignores the eye and lands in the first matrix slot, or fills both.
        EXPECT_NE(0, std::memcmp(&after[Cb::kViewOffset], view.GetPtr(), sizeof(float) * 16)) << "the left eye's view is its own";
        const std::vector<uint8_t> mono = ReadBuffer(stereo.GetBuffer(0), Cb::kSize);
        EXPECT_NE(0, std::memcmp(&mono[Cb::kViewOffset + Cb::kMatrixStride], view.GetPtr(), sizeof(float) * 16)) << "the mono copy is untouched";
        device->SetSinglePassStereo(kSinglePassStereoNone);
    }

    TEST_F(StereoGLESTest, EyeViewportsAndConstantBindingsGoThroughTheDevice)
    {
        StereoGLES& stereo = device->GetStereo();
        device->SetSinglePassStereo(kSinglePassStereoSideBySide);
        device->SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, 16, 8));
        EXPECT_EQ(device->GetState().GetViewport(), RectInt(0, 0, 16, 8)) << "the active (left) eye's viewport is applied";
        // Asks GL itself, since the check above only proves what the device's state records.
        // Element 2 is the width.
        GLint viewport[4] = {};
        api->glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 16);

        // Without a binding nothing is bound; with one, the pair's copy is.
        device->GetStereoSupport().BeforeDrawCallStereo();
        EXPECT_NE(api->GetUniformBufferBinding(3), stereo.GetBuffer(1));
        // Ties copy 1 to binding point 3. The buffer is bound by the next BeforeDrawCallStereo,
        // which is why that call is repeated.
        stereo.SetBinding(1, 3);
        device->GetStereoSupport().BeforeDrawCallStereo();
        EXPECT_EQ(api->GetUniformBufferBinding(3), stereo.GetBuffer(1));
        device->SetSinglePassStereo(kSinglePassStereoNone);
        // Uses a different point, 4, so the buffer left at point 3 cannot satisfy the check.
        stereo.SetBinding(0, 4);
        device->GetStereoSupport().BeforeDrawCallStereo();
        EXPECT_EQ(api->GetUniformBufferBinding(4), stereo.GetBuffer(0)) << "the mono eye reads copy 0";
    }
}
} // namespace StereoGLESTestsFile

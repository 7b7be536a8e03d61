// The recording device itself: what other areas' tests rely on it for.
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace RecordingGfxDeviceTestsFile
{

namespace
{
    // Constructing a recording device writes its options' capabilities into the shared record, so
    // each test has to end by resetting it.
    class RecordingGfxDeviceTest : public ::testing::Test
    {
    protected:
        void TearDown() override { ResetGraphicsCapsForTests(); }
    };
}

TEST_F(RecordingGfxDeviceTest, LogsCallsWithStableNamesAndNormalisedArguments)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxBufferDesc desc;
    desc.size = 8;
    desc.stride = 4;
    desc.target = kGfxBufferTargetIndex;
    GfxBuffer* buffer = device.AllocateBufferInternal(desc);
    DeviceDepthState* depth = device.CreateDepthState(GfxDepthState());
    device.SetDepthState(depth);
    device.SetViewport(RectInt(1, 2, 30, 40));
    device.Clear(kGfxClearAll, ColorRGBAf(0.5f, 0.25f, 0, 1), 1.0f, 3);
    device.DeleteBuffer(buffer);

    // Objects are logged as a kind and a serial number instead of a pointer, which keeps the text
    // equal from run to run. Buffers and depth states draw from one counter: the buffer takes 1,
    // the depth state 2, and later calls repeat those names. In the Clear line, 7 is the mask for
    // kGfxClearAll, followed by the four colour channels, depth and stencil.
    const std::vector<std::string> expected = {
        "AllocateBufferInternal(buffer#1,8,4,2,0,0,0)",
        "CreateDepthState(depth#2,1,4)",
        "SetDepthState(depth#2)",
        "SetViewport(1,2,30,40)",
        "Clear(7,0.5,0.25,0,1,1,3)",
        "DeleteBuffer(buffer#1)",
    };
    EXPECT_EQ(expected, device.GetCallStrings());
    // Threads are logged as small indices, and the thread that created the device is 0.
    for (const RecordedGfxCall& call : device.GetCalls())
        EXPECT_EQ(0, call.thread);
    EXPECT_EQ(0u, device.GetLiveBufferCount());
}

TEST_F(RecordingGfxDeviceTest, KeepsUploadedBytesForReadBack)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    const uint8_t pixels[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Two pixels of four bytes each make up the 8 bytes. The second upload then replaces the
    // right-hand pixel, starting at byte 4 of the source.
    device.UploadTexture2D(TextureID(15), kTexDim2D, pixels, 8, 2, 1, GraphicsFormat(8), 1, kUploadTextureDefault, kTexUsageNone);
    device.UploadTextureSubData2D(TextureID(15), pixels + 4, 4, 0, 1, 0, 1, 1, GraphicsFormat(8), kUploadTextureDefault);
    const std::vector<RecordedTextureUpload> uploads = device.GetTextureUploads(TextureID(15));
    // The uploads are kept as separate entries in call order and are not merged into one image, so
    // the first still holds all 8 original bytes.
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ((std::vector<uint8_t>(pixels, pixels + 8)), uploads[0].bytes);
    EXPECT_EQ(2, uploads[0].width);
    EXPECT_EQ(8, uploads[0].format);
    EXPECT_EQ((std::vector<uint8_t>{ 5, 6, 7, 8 }), uploads[1].bytes);
    EXPECT_EQ(1, uploads[1].x);

    GfxBufferDesc desc;
    desc.size = 4;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* buffer = device.AllocateBufferInternal(desc);
    // The number of bytes copied comes from the buffer's size, not from the source array: 4 of the
    // 8 bytes are stored. The same 4 are counted as vertex upload because of the buffer's target.
    device.InitializeBufferInternal(buffer, pixels, kGfxUpdateBufferConsumeNow);
    EXPECT_EQ((std::vector<uint8_t>{ 1, 2, 3, 4 }), static_cast<RecordingGfxBuffer*>(buffer)->GetStorage());
    EXPECT_EQ(4u, device.GetFrameStats().GetUploads().vertexUploadBytes);
    // Offset 2 plus 8 bytes ends at 10, past the buffer's 4.
    EXPECT_EQ(nullptr, device.BeginBufferWrite(buffer, 2, 8)) << "a write past the end maps nothing";
    device.DeleteBuffer(buffer);

    device.DeleteTexture(TextureID(15));
    EXPECT_FALSE(device.HasTexture(TextureID(15)));
}

TEST_F(RecordingGfxDeviceTest, CallsFromAThreadThatDoesNotOwnTheDeviceAreCounted)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    device.BeginFrame();
    // The constructing thread owns the device from the start, so its own calls count as no
    // violation.
    EXPECT_EQ(0, device.GetOwnershipViolations());
    {
        ScopedLogCapture log;
        // The call is logged and counted but still recorded, which is why GetCalls("EndFrame")
        // finds it below with thread index 1. The join comes before the checks so that the
        // counters are not read while the other thread writes them.
        std::thread intruder([&] { device.EndFrame(); });
        intruder.join();
        EXPECT_TRUE(log.Contains("EndFrame called on a thread that does not own the device"));
    }
    EXPECT_EQ(1, device.GetOwnershipViolations());
    EXPECT_EQ(1, device.GetCalls("EndFrame")[0].thread);

    // After a hand-over the new owner may call, the old one may not.
    std::thread worker([&] {
        // Taking ownership first makes the PresentFrame that follows legitimate, so the count
        // stays at 1.
        device.AcquireThreadOwnership();
        device.PresentFrame();
    });
    worker.join();
    EXPECT_EQ(1, device.GetOwnershipViolations());
    {
        ScopedLogCapture log;
        // Ownership stays with the worker even after that thread has ended. The thread that built
        // the device is now the foreign one, and the count goes from 1 to 2.
        device.BeginFrame();
    }
    EXPECT_EQ(2, device.GetOwnershipViolations());
}

TEST_F(RecordingGfxDeviceTest, ReadbackIsDeterministic)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    uint8_t pixels[2 * 2 * 4] = {};
    ASSERT_TRUE(device.CaptureScreenshot(3, 5, 2, 2, pixels));
    // Before any colour clear, a pixel holds its own x, its y, 0x80 and 0xFF, row by row. The
    // capture starts at (3,5), so the second pixel begins 4, 5 and the third, on the next row, 3,
    // 6.
    const uint8_t pattern[16] = { 3, 5, 0x80, 0xFF, 4, 5, 0x80, 0xFF, 3, 6, 0x80, 0xFF, 4, 6, 0x80, 0xFF };
    EXPECT_EQ(0, memcmp(pattern, pixels, sizeof(pixels)));

    device.Clear(kGfxClearDepth, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
    // After a colour clear the capture returns that colour in place of the pattern. Channels are
    // scaled to 255 and rounded: 0.5 gives 127.5, which becomes 128.
    device.Clear(kGfxClearColor, ColorRGBAf(1.0f, 0.0f, 0.5f, 1.0f), 1.0f, 0);
    ASSERT_TRUE(device.CaptureScreenshot(0, 0, 2, 2, pixels));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(255, pixels[i * 4 + 0]);
        EXPECT_EQ(0, pixels[i * 4 + 1]);
        EXPECT_EQ(128, pixels[i * 4 + 2]);
        EXPECT_EQ(255, pixels[i * 4 + 3]);
    }
    // A rectangle of zero width is refused with false.
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 0, 2, pixels));
}

TEST_F(RecordingGfxDeviceTest, CapabilitiesAndValidityFollowTheOptions)
{
    RecordingGfxDeviceOptions options;
    options.caps.hasInstancing = true;
    options.caps.maxTextureSize = 1024;
    options.validState = false;
    options.renderer = kGfxRendererOpenGLES20;
    // The constructor publishes options.caps to the shared record, which is where the next two
    // checks read it.
    RecordingGfxDevice device(options);
    EXPECT_TRUE(GetGraphicsCaps().hasInstancing);
    EXPECT_EQ(1024, GetGraphicsCaps().maxTextureSize);
    EXPECT_EQ(kGfxRendererOpenGLES20, device.GetRenderer());
    EXPECT_FALSE(device.IsValidState());
    // The option sets just the initial validity; it can be changed while the device lives.
    device.SetValidState(true);
    EXPECT_TRUE(device.IsValidState());
}
} // namespace RecordingGfxDeviceTestsFile

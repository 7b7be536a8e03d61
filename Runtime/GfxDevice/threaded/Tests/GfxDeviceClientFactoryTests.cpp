// Device creation with the threaded client installed: which device is the
// main one in each threading mode, and destruction in order.
#include "Runtime/GfxDevice/threaded/GfxDeviceClientFactory.h"

#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientFactoryTestsFile
{

namespace
{
    TEST(GfxDeviceClientFactoryTest, TheMainDeviceFollowsTheThreadingMode)
    {
        const GfxThreadingMode saved = g_GfxThreadingMode;
        struct Case
        {
            GfxThreadingMode mode;
            bool client;
            bool threaded;
        };
        const Case cases[] = {
            { kGfxThreadingModeDirect, false, false },
            { kGfxThreadingModeNonThreaded, true, false },
            { kGfxThreadingModeThreaded, true, true },
        };
        for (const Case& c : cases)
        {
            ScopedRecordingGfxDeviceFactory factory{ RecordingGfxDeviceOptions() };
            InstallClientGfxDeviceFactory();
            SetGfxThreadingMode(c.mode);
            GfxDevice* device = CreateGfxDevice(kGfxRendererOpenGLES3x, kGfxCreateDeviceFlagsNone);
            UninstallClientGfxDeviceFactory();
            ASSERT_NE(device, nullptr);
            GfxDevice* real = GetRealGfxDevice();
            ASSERT_NE(real, nullptr);
            EXPECT_EQ(device != real, c.client) << int(c.mode);
            if (c.client)
            {
                auto* client = static_cast<GfxDeviceClient*>(device);
                EXPECT_EQ(&client->GetRealDevice(), real);
                EXPECT_EQ(client->IsSerializing(), c.threaded);
                client->SetViewport(RectInt(0, 0, 8, 8));
                client->FinishRendering();
                EXPECT_EQ(static_cast<RecordingGfxDevice*>(real)->CountCalls("SetViewport"), 1u);
            }
            SetGfxDevice(device);
            DestroyGfxDevice();
            DestroyRealGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
            EXPECT_EQ(factory.GetCreateCount(), 1);
        }
        SetGfxThreadingMode(saved);
        ResetGraphicsCapsForTests();
    }

    // Code that asks whether its thread owns the real device (the host
    // layer's external surfaces, GPU program creation) must hear the truth
    // at every hand-over: the worker from its start, the caller while it
    // holds the device, and again after the worker is shut down.
    TEST(GfxDeviceClientFactoryTest, TheRealDevicesOwnerFollowsEveryHandOver)
    {
        const GfxThreadingMode saved = g_GfxThreadingMode;
        {
            ScopedRecordingGfxDeviceFactory factory{ RecordingGfxDeviceOptions() };
            InstallClientGfxDeviceFactory();
            SetGfxThreadingMode(kGfxThreadingModeThreaded);
            GfxDevice* device = CreateGfxDevice(kGfxRendererOpenGLES3x, kGfxCreateDeviceFlagsNone);
            UninstallClientGfxDeviceFactory();
            ASSERT_NE(device, nullptr);
            auto* client = static_cast<GfxDeviceClient*>(device);
            EXPECT_FALSE(IsRealGfxDeviceThread()) << "the worker owns the device from its start";
            client->AcquireThreadOwnership();
            EXPECT_TRUE(IsRealGfxDeviceThread());
            client->ReleaseThreadOwnership();
            EXPECT_FALSE(IsRealGfxDeviceThread());
            client->ShutdownWorkerThread();
            EXPECT_TRUE(IsRealGfxDeviceThread());
            SetGfxDevice(device);
            DestroyGfxDevice();
            DestroyRealGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
        }
        SetGfxThreadingMode(saved);
        ResetGraphicsCapsForTests();
    }

    // Mode 4 as the product makes it: a device whose caps say it makes
    // buffers on any thread (Metal) gets its own buffers handed out and the
    // graphics jobs handed over; any other (OpenGL ES) gets substitutes and
    // keeps its jobs on the client.
    TEST(GfxDeviceClientFactoryTest, InNativeJobsModeOnlyADeviceThatMakesBuffersOnAnyThreadIsHandedBuffersAndJobs)
    {
        const GfxThreadingMode saved = g_GfxThreadingMode;
        for (const bool anyThread : { true, false })
        {
            SCOPED_TRACE(anyThread);
            RecordingGfxDeviceOptions options;
            options.caps.hasThreadSafeResourceCreation = anyThread;
            ScopedRecordingGfxDeviceFactory factory{ options };
            InstallClientGfxDeviceFactory();
            SetGfxThreadingMode(kGfxThreadingModeNativeJobs);
            GfxDevice* device = CreateGfxDevice(kGfxRendererOpenGLES3x, kGfxCreateDeviceFlagsNone);
            UninstallClientGfxDeviceFactory();
            ASSERT_NE(device, nullptr);
            auto* client = static_cast<GfxDeviceClient*>(device);
            ASSERT_TRUE(client->IsSerializing());
            EXPECT_EQ(client->HandsOutRealResources(), anyThread);
            EXPECT_EQ(client->HandsNativeJobsOver(), anyThread);
            GfxBufferDesc desc;
            desc.size = 16;
            desc.target = kGfxBufferTargetVertex;
            GfxBuffer* buffer = client->AllocateBufferInternal(desc);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(dynamic_cast<ClientGfxBuffer*>(buffer) == nullptr, anyThread);
            auto* real = static_cast<RecordingGfxDevice*>(GetRealGfxDevice());
            EXPECT_EQ(real->CountCalls("AllocateBufferInternal"), anyThread ? 1u : 0u) << "made on the calling thread, before any command";
            const float data[4] = { 1, 2, 3, 4 };
            client->InitializeBufferInternal(buffer, data, kGfxUpdateBufferConsumeNow);
            client->DeleteBuffer(buffer);
            client->FinishRendering();
            EXPECT_EQ(real->CountCalls("AllocateBufferInternal"), 1u);
            EXPECT_EQ(real->CountCalls("InitializeBufferInternal"), 1u);
            EXPECT_EQ(real->CountCalls("DeleteBuffer"), 1u);
            EXPECT_EQ(real->GetLiveBufferCount(), 0u);
            SetGfxDevice(device);
            DestroyGfxDevice();
            DestroyRealGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
        }
        SetGfxThreadingMode(saved);
        ResetGraphicsCapsForTests();
    }
}
} // namespace GfxDeviceClientFactoryTestsFile

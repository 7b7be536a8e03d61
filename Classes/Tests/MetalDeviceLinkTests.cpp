// The host layer links the engine's Metal device: with a Metal device on the
// host, graphics start-up for the Metal renderer makes the Metal device, on
// the calling thread or behind the threaded client, and the device reaches
// the host's functions (queue, frame start, present).
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Classes/Zelto/EngineGraphicsLink.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace MetalDeviceLinkTestsFile
{
class MetalDeviceLinkTest : public testing::TestWithParam<GfxThreadingMode>
{
protected:
    void SetUp() override
    {
        m_PreviousMode = g_GfxThreadingMode;
        m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererMetal);
        SetRealGfxDeviceFactory(kGfxRendererMetal, nullptr);
        SetMetalDeviceForTests(std::make_shared<mtl::Device>());
        zelto::InstallEngineGraphicsLink();
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        DestroyRealGfxDevice();
        SetRealGfxDevice(nullptr);
        SetThreadedGfxDevice(nullptr);
        UninstallClientGfxDeviceFactory();
        zelto::UninstallEngineGraphicsLinkForTests();
        SetRealGfxDeviceFactory(kGfxRendererMetal, m_PreviousFactory);
        SetGfxThreadingMode(m_PreviousMode);
        SetMetalDeviceForTests(nullptr);
        metal::g_Device.reset();
        metal::g_MetalCaps = metal::MetalCaps();
        ResetGraphicsCapsForTests();
        // The frame's present asks the display manager, which makes one:
        // it goes, so a later test starts without displays.
        DisplayManager::Destroy();
    }
    GfxThreadingMode m_PreviousMode = kGfxThreadingModeDirect;
    RealGfxDeviceFactory m_PreviousFactory = nullptr;
};

TEST_P(MetalDeviceLinkTest, MetalRendererGetsTheMetalDevice)
{
    InstallClientGfxDeviceFactory();
    SetGfxThreadingMode(GetParam());
    GfxDevice* device = CreateGfxDevice(kGfxRendererMetal, kGfxCreateDeviceFlagsNone);
    ASSERT_NE(device, nullptr);
    SetGfxDevice(device);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererMetal);
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(GetRealGfxDevice(), core);
    EXPECT_EQ(device->IsThreadedClient(), GetParam() != kGfxThreadingModeDirect);
    // The device behind the calling thread's device is the real one.
    EXPECT_EQ(GetMetalGfxDevice(), core);
    EXPECT_EQ(metal::g_Device, ZeltoGetMetalDevice());
    // The process's record now answers for the Metal device.
    EXPECT_EQ(GetGraphicsCaps().maxTextureUnits, 31);
    // Frames run through the device as the engine drives them.
    device->BeginFrame();
    device->PresentFrame();
    device->FinishRendering();
    EXPECT_GE(metal::g_FrameCounter.load(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, MetalDeviceLinkTest,
                         testing::Values(kGfxThreadingModeDirect, kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded));

TEST(MetalDeviceLink, WithoutTheHostsMetalDeviceThereIsNoDevice)
{
    const GfxThreadingMode previous = g_GfxThreadingMode;
    SetMetalDeviceForTests(nullptr);
    zelto::InstallEngineGraphicsLink();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    EXPECT_EQ(CreateRealGfxDevice(kGfxRendererMetal), nullptr);
    EXPECT_EQ(GetMetalGfxDeviceCore(), nullptr);
    zelto::UninstallEngineGraphicsLinkForTests();
    SetGfxThreadingMode(previous);
    SetRealGfxDevice(nullptr);
}
} // namespace MetalDeviceLinkTestsFile

/*
 * Checks what runtime start-up leaves behind for XR audio, the VR device shim and the profiler
 * markers. The audio and shim tests run the registered initialisers inside a scope object and then
 * inspect the singletons' public fields directly. The marker test starts nothing and walks the
 * linked list of static markers instead.
 */
#include "Modules/XR/Audio/XRAudio.h"
#include "Modules/VR/IVRDeviceShim.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/ModuleEventCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace XRAudioTestsFile
{
// Through the table a provider finds in the registry, on the started runtime.
TEST(XRAudio, WithoutAnAudioInterfaceEveryDriverChangeIsRefusedAndANullIdKeepsTheChoice)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    auto* table = reinterpret_cast<const IZeltoXRAudio*>(
        GetZeltoInterfaces()->GetInterfaceSplit(kZeltoXRAudioInterfaceHigh, kZeltoXRAudioInterfaceLow));
    ASSERT_NE(nullptr, table);
    XRAudio* audio = XRAudio::GetIfInitialized();
    ASSERT_NE(nullptr, audio) << "built at runtime initialisation";
    EXPECT_TRUE(moduleevents::AudioConfigurationChanged().GetNumRegistered() >= 1);

    uint8_t driver[16];
    // Sixteen different bytes, 0xA0 to 0xAF, so a shortened or shifted copy of the id fails the
    // comparison.
    for (int i = 0; i < 16; ++i)
        driver[i] = uint8_t(0xA0 + i);
    EXPECT_FALSE(table->SetOutput(driver)) << "stored, but nothing takes it";
    EXPECT_TRUE(audio->hasOutputDriver);
    EXPECT_EQ(0, std::memcmp(driver, audio->outputDriverId, 16));
    EXPECT_FALSE(table->SetOutput(nullptr));
    EXPECT_TRUE(audio->hasOutputDriver) << "the stored driver stays";
    EXPECT_EQ(0, std::memcmp(driver, audio->outputDriverId, 16));

    // Changing the first byte tells the input id from the output id stored earlier: 0x11 against
    // 0xA0.
    driver[0] = 0x11;
    EXPECT_FALSE(table->SetInput(driver));
    EXPECT_TRUE(audio->hasInputDriver);
    EXPECT_EQ(0x11, audio->inputDriverId[0]);
    EXPECT_FALSE(table->SetInput(nullptr));
    EXPECT_TRUE(audio->hasInputDriver);
    EXPECT_FALSE(audio->AudioConfigurationChanged());

    // Back to the state start-up leaves.
    audio->hasOutputDriver = audio->hasInputDriver = false;
    // The audio object can outlive this test when the runtime was already running, so the stored
    // ids are cleared by hand.
    std::memset(audio->outputDriverId, 0, 16);
    std::memset(audio->inputDriverId, 0, 16);
}

TEST(XRMarkers, TheXRAndVRModulesDefineTheirMarkersAtLoad)
{
    std::map<std::string, std::pair<int, int>> found;  // name -> count, category
    // Markers are counted per name because several may share one, as the two "XR.BlitDepth"
    // markers do. Unnamed markers are skipped before strncmp reads the name.
    for (profiling::Marker* m = profiling::Marker::GetLastStaticMarker(); m != nullptr; m = m->nextStatic)
        if (m->name != nullptr && std::strncmp(m->name, "XR.", 3) == 0)
        {
            EXPECT_EQ(8, m->flags) << m->name;
            found[m->name].first += 1;
            found[m->name].second = m->category;
        }
    const struct { const char* name; int count; int category; } expected[] = {
        {"XR.BlitDepth", 2, 22}, {"XR.BlitMirrorViewNative", 1, 22}, {"XR.WaitForGPU", 1, 18},
        {"XR.CheckForDevice", 1, 22}, {"XR.UpdateInput", 1, 22}, {"XR.Blit", 1, 22},
        {"XR.SetRenderTarget", 1, 22}, {"XR.DeviceSDK", 1, 22}, {"XR.MirrorToGameView", 1, 22},
    };
    // The size is compared before the loop below, since found[e.name] inserts a zero entry for a
    // missing name and would change the size. Together the two checks catch both an extra "XR."
    // name and an absent one.
    EXPECT_EQ(sizeof(expected) / sizeof(expected[0]), found.size());
    for (const auto& e : expected)
    {
        EXPECT_EQ(e.count, found[e.name].first) << e.name;
        EXPECT_EQ(e.category, found[e.name].second) << e.name;
    }
}

TEST(VRDeviceShim, IsBuiltEmptyAtRuntimeInitialisation)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    IVRDeviceShim* shim = IVRDeviceShim::GetIfInitialized();
    // Fatal on null, because the checks after it read the shim's fields.
    ASSERT_NE(nullptr, shim);
    EXPECT_EQ(nullptr, shim->m_Device);
    EXPECT_EQ(nullptr, shim->m_DeviceFunctions);
    EXPECT_EQ(nullptr, shim->m_UserData);
}
} // namespace XRAudioTestsFile

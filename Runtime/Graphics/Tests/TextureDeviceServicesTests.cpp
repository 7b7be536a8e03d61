// The texture services that follow the device's and the engine graphics'
// lives: the fence pool started and ended with a device that has GPU fences,
// passed fences collected at the end of graphics jobs, the built-in textures
// and the readback manager made at engine-graphics start-up and gone with
// the device, and runtime start-up installing the hooks.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/GPUFencePool.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/TextureDeviceServices.h"

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TextureDeviceServicesTestsFile
{

namespace
{
    class TextureDeviceServicesTest : public TextureTest
    {
    protected:
        void SetUp() override
        {
            TextureTest::SetUp();
            m_WasInstalled = texturedeviceservices::IsInstalled();
            texturedeviceservices::Install();
        }
        void TearDown() override
        {
            m_Device.reset();
            if (!m_WasInstalled)
                texturedeviceservices::Remove();
            GPUFencePool::Cleanup();
            AsyncGPUReadbackManager::CleanupClass();
            builtintex::CleanupBuiltinTextures();
            for (Texture* texture : m_ToDestroy)
                DestroySingleObject(texture);
            TextureTest::TearDown();
        }
        void Start(bool gpuFences)
        {
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            options.caps.hasGPUFence = gpuFences;
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
        }
        // The built-ins are forgotten, not destroyed, when the device goes.
        void KeepBuiltinsForDestruction()
        {
            for (const char* name : { "ZeltoNormalMap", "ZeltoWhite", "ZeltoBlack", "ZeltoRandomRotation", "ZeltoRed", "ZeltoGrey",
                                      "ZeltoLinearGrey", "ZeltoGrayscaleRamp", "ZeltoHalo", "ZeltoAttenuation", "ZeltoBlackCube",
                                      "ZeltoDefault2D", "ZeltoDefault3D", "ZeltoDefault2DArray", "ZeltoDefaultCubeArray", "ZeltoDefaultCube",
                                      "ZeltoDitherMask", "ZeltoDitherMask2D", "ZeltoDitherMask3D", "ZeltoNHxRoughness" })
                if (Texture* texture = builtintex::FindBuiltinTexture(name))
                    m_ToDestroy.push_back(texture);
        }

        bool m_WasInstalled = false;
        std::vector<Texture*> m_ToDestroy;
    };
}

TEST_F(TextureDeviceServicesTest, FencePoolLivesWithADeviceThatHasGPUFences)
{
    Start(false);
    EXPECT_FALSE(GPUFencePool::IsInitialized()) << "no GPU fences, no pool";
    m_Device.reset();

    Start(true);
    ASSERT_TRUE(GPUFencePool::IsInitialized());
    m_Device.reset();
    EXPECT_FALSE(GPUFencePool::IsInitialized());

    // A pool someone else started outlives the device.
    GPUFencePool::Initialize();
    Start(true);
    m_Device.reset();
    EXPECT_TRUE(GPUFencePool::IsInitialized());
}

TEST_F(TextureDeviceServicesTest, EndOfGraphicsJobsCollectsPassedFences)
{
    Start(true);
    ASSERT_TRUE(GPUFencePool::IsInitialized());
    GPUFenceInternals* fence = GPUFencePool::GetFence(kGPUFenceTypeCPUSynchronisation);
    ASSERT_NE(fence, nullptr);
    int deviceFence = 0;
    fence->deviceFence = &deviceFence;
    const int32_t version = fence->version.load();

    // A sync point the device is not configured for ends nothing.
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncWaitForPresent);
    Recorder().SetGPUFencePassed(&deviceFence, true);
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncWaitForPresent);
    EXPECT_EQ(version, fence->version.load());

    GfxDevice::EndGraphicsJobs(kGfxJobsSyncNow);
    EXPECT_EQ(version + 1, fence->version.load()) << "the frame end found the passed fence";
    EXPECT_EQ(1, Recorder().GetReleasedGPUFenceCount());
}

TEST_F(TextureDeviceServicesTest, EngineGraphicsStartUpMakesBuiltinsAndReadbackManagerUntilTheDeviceGoes)
{
    EXPECT_TRUE(GlobalCallbacks::Get().engineGraphicsInitialized.IsRegistered(&texturedeviceservices::OnEngineGraphicsInitialized));
    Start(false);
    ASSERT_EQ(builtintex::GetWhiteTexture(), nullptr);
    ASSERT_EQ(AsyncGPUReadbackManager::GetInstanceIfExists(), nullptr);
    texturedeviceservices::OnEngineGraphicsInitialized();
    ASSERT_NE(builtintex::GetWhiteTexture(), nullptr);
    EXPECT_NE(builtintex::GetDefaultTexture(kTexDim2D), TextureID());
    ASSERT_NE(AsyncGPUReadbackManager::GetInstanceIfExists(), nullptr);
    KeepBuiltinsForDestruction();

    m_Device.reset();
    EXPECT_EQ(builtintex::GetWhiteTexture(), nullptr);
    EXPECT_EQ(builtintex::GetDefaultTexture(kTexDim2D), TextureID());
    EXPECT_EQ(AsyncGPUReadbackManager::GetInstanceIfExists(), nullptr);
}

TEST_F(TextureDeviceServicesTest, ServicesStartedElsewhereAreLeftAlone)
{
    Start(false);
    AsyncGPUReadbackManager::InitializeClass();
    AsyncGPUReadbackManager* manager = AsyncGPUReadbackManager::GetInstanceIfExists();
    texturedeviceservices::OnEngineGraphicsInitialized();
    EXPECT_EQ(AsyncGPUReadbackManager::GetInstanceIfExists(), manager);
    KeepBuiltinsForDestruction();
    m_Device.reset();
    EXPECT_EQ(AsyncGPUReadbackManager::GetInstanceIfExists(), manager) << "not ours to clean up";
}

TEST(TextureDeviceServices, RuntimeStartInstallsTheHooksAndCleanUpRemovesThem)
{
    // A test that ran the runtime's registrars without cleaning up leaves
    // them installed; then only the start can be checked.
    const bool before = texturedeviceservices::IsInstalled();
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EXPECT_TRUE(texturedeviceservices::IsInstalled());
        const GfxDeviceLifetimeCallbacks& callbacks = GetGfxDeviceLifetimeCallbacks();
        EXPECT_TRUE(callbacks.deviceDestroying.IsRegistered(&texturedeviceservices::OnDeviceDestroying));
        EXPECT_TRUE(callbacks.deviceDestroyed.IsRegistered(&texturedeviceservices::OnDeviceDestroyed));
        EXPECT_TRUE(callbacks.graphicsJobsEnded.IsRegistered(&texturedeviceservices::OnGraphicsJobsEnded));
        EXPECT_TRUE(GlobalCallbacks::Get().engineGraphicsInitialized.IsRegistered(&texturedeviceservices::OnEngineGraphicsInitialized));
    }
    EXPECT_EQ(texturedeviceservices::IsInstalled(), before);
}
} // namespace TextureDeviceServicesTestsFile

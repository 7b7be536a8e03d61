// The engine's graphics start runs its steps once, fires the
// engine-graphics-initialised callbacks once, and its clean-up undoes what
// it started (and only that).
#include "PlatformDependent/iPhonePlayer/EngineGraphicsStartup.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Graphics/TextureDeviceServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace EngineGraphicsStartupTestsFile
{

namespace
{
    int s_Fired = 0;
    bool s_InitializedWhenFired = false;
    void CountEngineGraphicsInitialized()
    {
        ++s_Fired;
        s_InitializedWhenFired = IsEngineGraphicsInitialized();
    }

    // Only this test's hook runs: the texture services' hook wants a device
    // and is set aside for the test; a default material the material class
    // makes is destroyed afterwards.
    class EngineGraphicsStartupTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The classes are registered, as the engine's start has them
            // before graphics start.
            EnsureObjectSystemInitialized();
            ASSERT_FALSE(IsEngineGraphicsInitialized());
            CallbackArray& list = GlobalCallbacks::Get().engineGraphicsInitialized;
            m_TextureHook = list.IsRegistered(&texturedeviceservices::OnEngineGraphicsInitialized);
            list.Unregister(&texturedeviceservices::OnEngineGraphicsInitialized);
            list.Register(&CountEngineGraphicsInitialized);
            m_HadDefaultMaterial = Material::GetDefault() != nullptr;
            s_Fired = 0;
            s_InitializedWhenFired = false;
        }
        void TearDown() override
        {
            CleanupEngineGraphics();
            CallbackArray& list = GlobalCallbacks::Get().engineGraphicsInitialized;
            list.Unregister(&CountEngineGraphicsInitialized);
            if (m_TextureHook)
                list.Register(&texturedeviceservices::OnEngineGraphicsInitialized);
            if (!m_HadDefaultMaterial)
                if (Material* material = Material::GetDefault())
                    DestroySingleObject(material);
        }

    private:
        bool m_TextureHook = false;
        bool m_HadDefaultMaterial = false;
    };
}

TEST_F(EngineGraphicsStartupTest, StartsOnceFiresCallbacksOnceAndCleanupUndoes)
{
    const bool namesBefore = AreBuiltinShaderParamNamesInitialized();
    ASSERT_EQ(gMotionVectorRenderFormat.GetVertexFormat(), nullptr);
    {
        ScopedLogCapture log(true);
        EXPECT_TRUE(InitializeEngineGraphics());
        EXPECT_TRUE(log.Contains("Initialize engine version: "));
    }
    EXPECT_TRUE(IsEngineGraphicsInitialized());
    EXPECT_EQ(s_Fired, 1);
    EXPECT_TRUE(s_InitializedWhenFired) << "the callbacks run on started graphics";
    EXPECT_TRUE(IsShaderRuntimeInitialized());
    EXPECT_TRUE(AreBuiltinShaderParamNamesInitialized());
    ASSERT_NE(gMotionVectorRenderFormat.GetVertexFormat(), nullptr) << "static formats interned";
    // The classes' post-initialisation ran (the renderers' shared identity
    // transform exists) and the built-in table is filled, error shader row
    // included.
    EXPECT_NE(Renderer::GetIdentityTransform(), nullptr);
    const size_t builtinRows = GetBuiltinResourceManager().GetResources().size();
    EXPECT_GT(builtinRows, 0u);
    EXPECT_TRUE(GetBuiltinResourceManager().AreAllResourcesAllowed());

    {
        ScopedLogCapture log(true);
        EXPECT_TRUE(InitializeEngineGraphics());
        EXPECT_TRUE(log.GetLines().empty()) << "a second start does nothing";
    }
    EXPECT_EQ(s_Fired, 1);

    EXPECT_EQ(builtinRows, GetBuiltinResourceManager().GetResources().size()) << "a second start fills nothing twice";

    CleanupEngineGraphics();
    EXPECT_FALSE(IsEngineGraphicsInitialized());
    EXPECT_TRUE(GetBuiltinResourceManager().GetResources().empty()) << "the built-in resources go with graphics";
    EXPECT_FALSE(IsShaderRuntimeInitialized());
    EXPECT_EQ(gMotionVectorRenderFormat.GetVertexFormat(), nullptr);
    EXPECT_EQ(AreBuiltinShaderParamNamesInitialized(), namesBefore) << "names started elsewhere stay";
    CleanupEngineGraphics();
    EXPECT_FALSE(IsEngineGraphicsInitialized());

    // After the clean-up a new start runs every step again.
    {
        ScopedLogCapture log(true);
        EXPECT_TRUE(InitializeEngineGraphics());
    }
    EXPECT_EQ(s_Fired, 2);
    EXPECT_NE(gMotionVectorRenderFormat.GetVertexFormat(), nullptr);
    EXPECT_EQ(builtinRows, GetBuiltinResourceManager().GetResources().size());
}

TEST_F(EngineGraphicsStartupTest, BuiltinNamesStartedElsewhereOutliveTheCleanup)
{
    const bool namesBefore = AreBuiltinShaderParamNamesInitialized();
    InitializeBuiltinShaderParamNames();
    {
        ScopedLogCapture log(true);
        InitializeEngineGraphics();
    }
    CleanupEngineGraphics();
    EXPECT_TRUE(AreBuiltinShaderParamNamesInitialized());
    if (!namesBefore)
        CleanupBuiltinShaderParamNames();
}
} // namespace EngineGraphicsStartupTestsFile

#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ModuleManagerTestsFile
{

namespace
{
    std::string g_Order;
    int g_Loaded = 0;
    void OnLoaded(ModuleManager&) { ++g_Loaded; }
}

TEST(ModuleManager, LoadsOnceAndRunsModulesInOrderAndCleansUp)
{
    // Loading runs the runtime's registrars; they are cleaned up again at
    // the end, as the process had them before. That clean-up destroys a
    // manager the test made, so a repeated run loads a fresh one and counts
    // its loaded call from zero.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    g_Loaded = 0;
    ModuleManager& manager = ModuleManager::Get();
    if (!manager.IsLoaded())
        manager.m_LoadedCallbacks.Register(OnLoaded);
    manager.Load();
    size_t modules = manager.GetModuleSpecs().size();
    EXPECT_EQ(modules, 5u) << "jobs, core, image conversion, game center, JSON";
    manager.Load();
    EXPECT_EQ(manager.GetModuleSpecs().size(), modules) << "a second load registers nothing";
    EXPECT_LE(g_Loaded, 1);

    // Initialise callbacks run in registration order: jobs first. A manager
    // made before the test outlives it, so the extra callback is taken out
    // again below and the order string starts empty on a repeated run.
    g_Order.clear();
    void (*appendX)() = [] { g_Order += "x"; };
    manager.m_InitializeCallbacks.Register(appendX);
    InitializeEngineModules();
    EXPECT_TRUE(IsModuleInitialized_Jobs());
    EXPECT_TRUE(IsModuleInitialized_Core());
    EXPECT_TRUE(IsModuleInitialized_ImageConversion());
    EXPECT_TRUE(IsModuleInitialized_GameCenter());
    EXPECT_TRUE(IsModuleInitialized_JSONSerialize());
    EXPECT_EQ(g_Order, "x");
    CleanupEngineModules();
    EXPECT_FALSE(IsModuleInitialized_Jobs());
    EXPECT_FALSE(IsModuleInitialized_JSONSerialize());
    EXPECT_EQ(manager.m_InitializeCallbacks.GetNumRegistered(), 6u);
    EXPECT_EQ(manager.m_CleanupCallbacks.GetNumRegistered(), 5u);
    EXPECT_EQ(manager.m_RegisterICallsCallbacks.GetNumRegistered(), 5u);
    manager.m_InitializeCallbacks.Unregister(appendX);
}
} // namespace ModuleManagerTestsFile

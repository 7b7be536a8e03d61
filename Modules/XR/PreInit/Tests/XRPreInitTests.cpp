// The pre-initialisation library named in the boot configuration, reached
// through the graphics initialisation's before-device hook: a test library
// in a plug-in folder of the test's own is loaded and registers its
// provider; names with separators, missing libraries and libraries without
// the entry are refused with a log line.
#include "Modules/XR/PreInit/XRPreInit.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/Plugins.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace XRPreInitTestsFile
{
namespace fs = std::filesystem;

class XRPreInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        char pattern[] = "/tmp/tavrin-xr-preinit-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Root = pattern;
        m_Folder = m_Root / "Frameworks";
        fs::create_directories(m_Folder);
        fs::copy_file(TEST_XR_PRE_INIT_LIBRARY, m_Folder / "MyXR.bundle");
        fs::copy_file(TEST_NATIVE_PLUGIN_WITHOUT_XR_ENTRY, m_Folder / "NoEntry.bundle");
        // A library outside the plug-in folder that a path would reach.
        fs::copy_file(TEST_XR_PRE_INIT_LIBRARY, m_Root / "Outside.bundle");
        SetPluginFolder(core::string(m_Folder.string().c_str()));
        BootConfig::Data& config = BootConfig::GetGlobalConfig();
        m_HadKey = config.HasKey(kXRPreInitLibraryBootOption);
        if (const char* value = config.GetValue(kXRPreInitLibraryBootOption))
            m_Previous = value, m_HadValue = true;
        XRPreInit::Get().UnloadLibrary();
    }
    void TearDown() override
    {
        XRPreInit::Get().UnloadLibrary();
        BootConfig::GetGlobalConfig().Set(kXRPreInitLibraryBootOption, m_HadValue ? m_Previous.c_str() : nullptr);
        SetPluginFolder(core::string());
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }
    // What the graphics device initialisation does just before it creates
    // the device.
    static void InitializeGraphics() { GlobalCallbacks::Get().gfxDeviceInitializing.Invoke(); }
    static void Name(const char* value) { BootConfig::GetGlobalConfig().Set(kXRPreInitLibraryBootOption, value); }

    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    fs::path m_Root, m_Folder;
    bool m_HadKey = false, m_HadValue = false;
    std::string m_Previous;
};

TEST_F(XRPreInitTest, TheNamedLibraryIsLoadedFromThePluginFolderAndRegistersItsProvider)
{
    Name("MyXR");
    ScopedLogCapture log;
    InitializeGraphics();
    XRPreInit& preInit = XRPreInit::Get();
    ASSERT_TRUE(preInit.HasLoadedLibrary()) << (log.GetLines().empty() ? "" : log.GetLines()[0]);
    unsigned long long flags = 0, adapter = 0;
    EXPECT_TRUE(preInit.GetPreInitFlags(&flags));
    EXPECT_EQ(0x5A5Aull, flags);
    EXPECT_TRUE(preInit.GetGraphicsAdapterId(16, 7, &adapter));
    EXPECT_EQ(16007ull, adapter);
    // Functions the provider left out keep their defaults.
    unsigned count = 9;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(preInit.GetVulkanInstanceExtensions(4, &count, buffer));
    EXPECT_EQ(1u, count);
    EXPECT_EQ('\0', buffer[0]);
    // A second graphics initialisation does not load it again.
    InitializeGraphics();
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(XRPreInitTest, NamesThatAreNotPlainFileNamesAndMissingLibrariesAreRefusedWithALogLine)
{
    const struct
    {
        const char* name;
        const char* logged;
    } cases[] = {
        {"../Outside", "must be a plain file name"},
        {"/tmp/Outside", "must be a plain file name"},
        {"sub/MyXR", "must be a plain file name"},
        {"..", "must be a plain file name"},
        {"", "must be a plain file name"},
        {"Missing", "not found in the plug-in folder"},
        {"NoEntry", "has no entry point XRSDKPreInit"},
    };
    for (const auto& c : cases)
    {
        Name(c.name);
        ScopedLogCapture log;
        InitializeGraphics();
        EXPECT_FALSE(XRPreInit::Get().HasLoadedLibrary()) << c.name;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        unsigned long long flags = 1;
        EXPECT_TRUE(XRPreInit::Get().GetPreInitFlags(&flags));
        EXPECT_EQ(0ull, flags) << "no provider was registered by " << c.name;
    }
}

// Without the boot option the hook still registers the table and loads
// nothing; without a provider the queries give their fixed answers.
TEST_F(XRPreInitTest, WithoutTheOptionTheTableIsRegisteredAndTheQueriesAnswerTheirDefaults)
{
    Name(nullptr);
    ScopedLogCapture log;
    InitializeGraphics();
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_FALSE(XRPreInit::Get().HasLoadedLibrary());
    ASSERT_NE(nullptr, GetZeltoInterfaces()->GetInterfaceSplit(kZeltoXRPreInitInterfaceHigh, kZeltoXRPreInitInterfaceLow));

    XRPreInit& preInit = XRPreInit::Get();
    unsigned long long adapter = 5;
    EXPECT_FALSE(preInit.GetGraphicsAdapterId(16, 0, &adapter));
    EXPECT_EQ(0ull, adapter);
    unsigned count = 9;
    char buffer[2] = {'x', 'x'};
    EXPECT_TRUE(preInit.GetVulkanInstanceExtensions(0, &count, buffer));
    EXPECT_EQ(0u, count);
    EXPECT_EQ('x', buffer[0]) << "no room: nothing written";
    count = 9;
    EXPECT_TRUE(preInit.GetVulkanDeviceExtensions(2, &count, nullptr));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(preInit.GetVulkanDeviceExtensions(2, nullptr, buffer));
    EXPECT_EQ('\0', buffer[0]);
}

// A provider registered through the table replaces an earlier one; a null
// provider changes nothing.
TEST_F(XRPreInitTest, ALaterProviderReplacesAnEarlierOneAndNullIsIgnored)
{
    Name(nullptr);
    InitializeGraphics();
    auto* table = reinterpret_cast<IZeltoXRPreInitInterface*>(
        GetZeltoInterfaces()->GetInterfaceSplit(kZeltoXRPreInitInterfaceHigh, kZeltoXRPreInitInterfaceLow));
    ASSERT_NE(nullptr, table);
    static int s_Which = 0;
    auto first = [](void*, unsigned long long* f) { *f = 1; s_Which = 1; return true; };
    auto second = [](void*, unsigned long long* f) { *f = 2; s_Which = 2; return false; };
    const ZeltoXRPreInitProvider a = {nullptr, first, nullptr, nullptr, nullptr};
    const ZeltoXRPreInitProvider b = {nullptr, second, nullptr, nullptr, nullptr};
    table->RegisterPreInitProvider(&a);
    table->RegisterPreInitProvider(&b);
    table->RegisterPreInitProvider(nullptr);
    unsigned long long flags = 0;
    EXPECT_FALSE(XRPreInit::Get().GetPreInitFlags(&flags));
    EXPECT_EQ(2ull, flags);
    EXPECT_EQ(2, s_Which);
}
} // namespace XRPreInitTestsFile

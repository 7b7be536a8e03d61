// Life cycle, assemblies, threads and internal calls.
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <fstream>
#include <thread>


namespace pelmartest
{
namespace
{
using PelmarRuntimeTest = PelmarTest;

TEST_F(PelmarRuntimeTest, InitWhileRunningFailsAndRestartWorksAfterShutdown)
{
    EXPECT_EQ(pelmar_init("Second"), nullptr);
    EXPECT_EQ(pelmar_domain_get(), m_Domain);
    pelmar_shutdown();
    EXPECT_EQ(pelmar_domain_get(), nullptr);
    EXPECT_EQ(pelmar_thread_current(), nullptr);
    EXPECT_EQ(pelmar_object_new(nullptr), nullptr);

    m_Domain = pelmar_init("Pelmar Root Domain");
    ASSERT_NE(m_Domain, nullptr);
    PelmarAssembly* assembly = pelmar_domain_assembly_open(m_Domain, kAssemblyFileName);
    ASSERT_NE(assembly, nullptr);
    m_Image = pelmar_assembly_get_image(assembly);
    EXPECT_NE(TestClass("Node"), nullptr);
}

TEST_F(PelmarRuntimeTest, InitAttachesTheCallingThreadOnly)
{
    PelmarThread* main = pelmar_thread_current();
    EXPECT_NE(main, nullptr);
    PelmarThread* before = main;
    PelmarThread* attached = nullptr;
    PelmarThread* afterAttach = nullptr;
    std::thread worker([&] {
        before = pelmar_thread_current();
        attached = pelmar_thread_attach(m_Domain);
        afterAttach = pelmar_thread_current();
    });
    worker.join();
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(attached, nullptr);
    EXPECT_EQ(afterAttach, attached);
    EXPECT_NE(attached, main);
    EXPECT_EQ(pelmar_thread_attach(m_Domain), main);
    EXPECT_EQ(pelmar_thread_attach(nullptr), nullptr);
}

TEST_F(PelmarRuntimeTest, OpeningAnAssemblyTwiceGivesTheSameAssembly)
{
    PelmarAssembly* again = pelmar_domain_assembly_open(m_Domain, kAssemblyFileName);
    EXPECT_EQ(pelmar_assembly_get_image(again), m_Image);
    EXPECT_STREQ(pelmar_image_get_name(m_Image), "Tavrin.TestAssembly");
    EXPECT_STREQ(pelmar_class_get_assemblyname(TestClass("Node")), "Tavrin.TestAssembly");
}

TEST_F(PelmarRuntimeTest, CoreLibraryIsOpenedByItsFileName)
{
    PelmarAssembly* corlib = pelmar_domain_assembly_open(m_Domain, "mscorlib.dll");
    ASSERT_NE(corlib, nullptr);
    EXPECT_EQ(pelmar_assembly_get_image(corlib), pelmar_get_corlib());
    EXPECT_NE(CoreClass("System", "String"), nullptr);
    EXPECT_STREQ(pelmar_class_get_assemblyname(CoreClass("System", "Object")), "mscorlib");
}

TEST_F(PelmarRuntimeTest, MissingOrUnsafeAssemblyNamesGiveNull)
{
    // A file outside the Managed folder that a path escape would reach.
    std::filesystem::copy_file(s_Managed / kAssemblyFileName, s_Folder / "Escaped.dll",
                               std::filesystem::copy_options::overwrite_existing);
    const char* names[] = {"Missing.dll", "", "../../Escaped.dll", "..", "sub/Tavrin.TestAssembly.dll",
                           "/tmp/Escaped.dll", "..\\Escaped.dll"};
    for (const char* name : names)
        EXPECT_EQ(pelmar_domain_assembly_open(m_Domain, name), nullptr) << name;
    EXPECT_EQ(pelmar_domain_assembly_open(m_Domain, nullptr), nullptr);
    EXPECT_EQ(pelmar_domain_assembly_open(nullptr, kAssemblyFileName), nullptr);
}

TEST_F(PelmarRuntimeTest, AssembliesInSubfoldersOfTheManagedFolderOpen)
{
    std::filesystem::create_directories(s_Managed / "Sub" / "Deeper");
    std::filesystem::copy_file(s_Managed / kAssemblyFileName, s_Managed / "Sub" / "Deeper" / "Game.dll",
                               std::filesystem::copy_options::overwrite_existing);
    PelmarAssembly* assembly = pelmar_domain_assembly_open(m_Domain, "Sub/Deeper/Game.dll");
    ASSERT_NE(assembly, nullptr);
    EXPECT_EQ(pelmar_domain_assembly_open(m_Domain, "Sub/Deeper/Game.dll"), assembly);
    // Spellings that could step outside, or that name the same file twice.
    const char* names[] = {"Sub/../Sub/Deeper/Game.dll", "Sub//Deeper/Game.dll", "./Sub/Deeper/Game.dll",
                           "Sub/./Deeper/Game.dll", "Sub/Deeper/", "/Sub/Deeper/Game.dll", "Sub\\Deeper\\Game.dll"};
    for (const char* name : names)
        EXPECT_EQ(pelmar_domain_assembly_open(m_Domain, name), nullptr) << name;
}

TEST_F(PelmarRuntimeTest, AFileThatIsNoSharedObjectDoesNotOpen)
{
    std::ofstream(s_Managed / "Broken.dll") << "not a shared object";
    EXPECT_EQ(pelmar_domain_assembly_open(m_Domain, "Broken.dll"), nullptr);
    EXPECT_EQ(pelmar_domain_assembly_open(m_Domain, "Broken.dll"), nullptr);
}

TEST_F(PelmarRuntimeTest, MissingClassGivesNull)
{
    EXPECT_EQ(TestClass("NoSuchClass"), nullptr);
    EXPECT_EQ(pelmar_class_from_name(m_Image, "Other.Namespace", "Node"), nullptr);
    EXPECT_EQ(pelmar_class_from_name(m_Image, kNamespace, nullptr), nullptr);
    EXPECT_EQ(pelmar_class_from_name(nullptr, kNamespace, "Node"), nullptr);
    // Nested classes are reached through their declaring class only.
    EXPECT_EQ(TestClass("Entry"), nullptr);
}

TEST_F(PelmarRuntimeTest, ImageListsItsClasses)
{
    const int count = pelmar_image_get_class_count(m_Image);
    EXPECT_GT(count, 10);
    bool foundNode = false;
    for (int i = 0; i < count; ++i)
        foundNode |= pelmar_image_get_class(m_Image, i) == TestClass("Node");
    EXPECT_TRUE(foundNode);
    EXPECT_EQ(pelmar_image_get_class(m_Image, count), nullptr);
    EXPECT_EQ(pelmar_image_get_class(m_Image, -1), nullptr);
}

TEST_F(PelmarRuntimeTest, InternalCallRegisteredBeforeInitResolvesByCallSiteName)
{
    EXPECT_EQ(pelmar_codegen_resolve_icall("Tavrin.Tests.Node::NativeAdd(System.Int32,System.Int32)"),
              reinterpret_cast<const void*>(&NativeAdd));
    EXPECT_EQ(pelmar_codegen_resolve_icall("Tavrin.Tests.Node::NativeAdd"), reinterpret_cast<const void*>(&NativeAdd));

    int32_t a = 4, b = 2;
    void* args[] = {&a, &b};
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(TestMethod("Node", "NativeAdd"), nullptr, args, &exc);
    ASSERT_EQ(exc, nullptr) << ExceptionMessage(exc);
    EXPECT_EQ(*static_cast<int32_t*>(pelmar_object_unbox(result)), 42);
}

TEST_F(PelmarRuntimeTest, UnknownInternalCallRaisesMissingMethodIntoScriptCode)
{
    PelmarObject* exc = nullptr;
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "MissingCall"), nullptr, nullptr, &exc), nullptr);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(ClassName(exc), "System.MissingMethodException");
    EXPECT_NE(ExceptionMessage(exc).find("Tavrin.Tests.Node::NotRegistered(System.String)"), std::string::npos);
}

TEST_F(PelmarRuntimeTest, ConfigurationSettersAcceptNull)
{
    pelmar_set_config(nullptr);
    pelmar_set_config("unused_application_configuration");
    pelmar_debugger_set_agent_options("");
    pelmar_runtime_unhandled_exception_policy_set(0);
    const char* argv[] = {"player"};
    pelmar_set_commandline_arguments(1, argv, nullptr);
    pelmar_set_commandline_arguments(1, nullptr, nullptr);
    pelmar_add_internal_call(nullptr, nullptr);
    pelmar_add_internal_call("Tavrin.Tests.Node::Nothing", nullptr);
    EXPECT_NE(pelmar_domain_get(), nullptr);
}
} // namespace
} // namespace pelmartest

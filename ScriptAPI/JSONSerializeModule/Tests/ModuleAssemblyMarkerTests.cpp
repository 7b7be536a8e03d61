// The engine's module assemblies say so of themselves: opened over the real
// core module, the JSON module's and the Game Center module's assemblies
// carry the core module's ZeltoEngineModuleAssembly marker; a game's
// assembly carries none.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"

#include <filesystem>

namespace ModuleAssemblyMarkerTestsFile
{
// Adds two more module assemblies to the core module fixture's folder, so that their markers can
// be read through the same domain.
class ModuleAssemblyMarkerTest : public coremoduletest::CoreModuleTest
{
public:
    static void SetUpTestSuite()
    {
        // Runs before the copies, which go into the folder that Managed() names. With no options
        // given, copy_file throws if the target already exists.
        CoreModuleTest::SetUpTestSuite();
        std::filesystem::copy_file(JSON_SERIALIZE_MODULE_ASSEMBLY, Managed() / "ZeltoEngine.JSONSerializeModule.dll");
        std::filesystem::copy_file(GAME_CENTER_MODULE_ASSEMBLY, Managed() / "ZeltoEngine.GameCenterModule.dll");
    }

protected:
    static bool Marked(const char* assemblyName)
    {
        PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        PelmarClass* marker = core != nullptr ? pelmar_class_from_name(pelmar_assembly_get_image(core), "ZeltoEngine", "ZeltoEngineModuleAssembly")
                                              : nullptr;
        // EXPECT is used because ASSERT cannot return from a non-void function. Execution
        // therefore continues after a failure, and the null checks below keep the remaining calls
        // from receiving null.
        EXPECT_NE(marker, nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), assemblyName);
        EXPECT_NE(assembly, nullptr) << assemblyName;
        PelmarCustomAttrInfo* info = assembly != nullptr ? pelmar_custom_attrs_from_assembly(assembly) : nullptr;
        const bool marked = info != nullptr && marker != nullptr && pelmar_custom_attrs_get_attr(info, marker) != nullptr;
        // The attribute info is owned here and freed once the lookup has been reduced to a bool.
        if (info != nullptr)
            pelmar_custom_attrs_free(info);
        return marked;
    }
};

TEST_F(ModuleAssemblyMarkerTest, ModuleAssembliesCarryTheEngineModuleMarker)
{
    // The false row shows that the lookup can tell assemblies apart. A missing marker or assembly
    // would also yield false, but the expectations inside Marked fail the test in that case.
    const std::pair<const char*, bool> assemblies[] = {{"ZeltoEngine.JSONSerializeModule.dll", true},
                                                       {"ZeltoEngine.GameCenterModule.dll", true},
                                                       {"ZeltoEngine.CoreModule.dll", true},
                                                       {"CoreModuleTests.dll", false}};
    for (const auto& [name, marked] : assemblies)
        EXPECT_EQ(Marked(name), marked) << name;
}
} // namespace ModuleAssemblyMarkerTestsFile

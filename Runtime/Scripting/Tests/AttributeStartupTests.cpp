// Attribute queries and API updating on a runtime started the engine's way:
// the attribute tests' assembly is the core module of a generated data
// bundle, and everything the queries read comes from the tables the script
// manager fills at start-up; nothing is installed by hand.
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Scripting/APIUpdating.h"
#include "Runtime/Scripting/AttributeScanner.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include <string>
#include <vector>

using namespace monotest;
using namespace APIUpdating;

namespace
{
class AttributeStartupTest : public MonoStartupTest
{
public:
    static void SetUpTestSuite() { MakeBundle(ATTRIBUTE_TEST_ASSEMBLY); }

protected:
    void SetUp() override
    {
        MonoStartupTest::SetUp();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        ManagedAttributeManager::InitializeClass();
    }
    void TearDown() override
    {
        DestroyManager();
        ManagedAttributeManager::CleanupClass();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        MonoStartupTest::TearDown();
    }

    ScriptingClassPtr Behaviour(const char* name) const { return CoreClass("Tavrin.Tests", name); }
    static std::vector<std::string> Names(const dynamic_array<ScriptingClassPtr>& classes)
    {
        std::vector<std::string> names;
        for (ScriptingClassPtr klass : classes)
            names.push_back(klass != nullptr ? scripting_class_get_name(klass) : "null");
        return names;
    }
};

TEST_F(AttributeStartupTest, QueriesAndAPIUpdatingReadTheTablesTheStartUpFilled)
{
    EXPECT_EQ(GetAttributeScanningCoreClasses().attributeUsageAttribute, nullptr) << "nothing before start-up";
    BootStandard();
    EXPECT_EQ(GetAttributeScanningCoreClasses().attributeUsageAttribute,
              scripting_class_from_name(scripting_get_corlib(), "System", "AttributeUsageAttribute"));

    // The three queries, over a class chain (the usages come from the core
    // library's AttributeUsageAttribute the start-up resolved).
    ManagedAttributeManager& manager = *GetManagedAttributeManager();
    dynamic_array<ScriptingClassPtr> required(kMemTempAlloc);
    manager.GetRequiredComponents(Behaviour("DerivedBehaviour"), required);
    EXPECT_EQ(Names(required), (std::vector<std::string>{"ComponentY", "ComponentZ", "ComponentX"}));
    EXPECT_EQ(manager.GetParentTypeDisallowingMultipleInclusion(Behaviour("LeafBehaviour")), Behaviour("BaseBehaviour"));
    EXPECT_EQ(manager.GetDefaultExecutionOrder(Behaviour("DerivedBehaviour")), -5);

    // API updating: the helpers from the core table, the assemblies from
    // the script manager.
    const ScriptingClassPtr chainEnd = CoreClass("Tavrin.Obsolete", "ChainC");
    ASSERT_NE(chainEnd, nullptr);
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(CoreClass("Tavrin.Obsolete", "ChainA")), chainEnd);
    const char* coreAssembly = scripting_class_get_assemblyname(chainEnd);
    EXPECT_EQ(Queries::ResolveTypeFromName(coreAssembly, "Tavrin.Old", "NewPlace"), CoreClass("Tavrin.Moved", "NewPlace"));
    EXPECT_EQ(Queries::ResolveTypeFromName(coreAssembly, "Tavrin.Old", "Hop"), chainEnd) << "moved, then obsolete";
    EXPECT_EQ(Queries::ResolveTypeFromName("ZeltoEngine.dll", "Tavrin.Tests", "Clash"), CoreClass("Tavrin.Moved", "Renamed"));

    // The manager's clean-up takes everything back: the runtime still runs,
    // but nothing reads the freed tables any more.
    const ScriptingClassPtr chainStart = CoreClass("Tavrin.Obsolete", "ChainA");
    const ScriptingClassPtr ordered = Behaviour("TwoRequirements");
    DestroyManager();
    EXPECT_EQ(GetAttributeScanningCoreClasses().attributeUsageAttribute, nullptr);
    EXPECT_EQ(manager.GetDefaultExecutionOrder(ordered), 0) << "the attribute classes were cleared";
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(chainStart), chainStart) << "the helper went with the core table";
    EXPECT_EQ(Queries::ResolveTypeFromName(coreAssembly, "Tavrin.Old", "NewPlace"), nullptr) << "no assemblies to scan";
}

TEST_F(AttributeStartupTest, ABootAfterAnotherSeesOnlyTheNewRuntimesClasses)
{
    // Two boots of one runtime: the second start-up installs its own tables
    // and the caches forget the first one's answers.
    BootStandard();
    const ScriptingClassPtr first = CoreClass("Tavrin.Moved", "NewPlace");
    const char* coreAssembly = scripting_class_get_assemblyname(first);
    ASSERT_EQ(Queries::ResolveTypeFromName(coreAssembly, "Tavrin.Old", "NewPlace"), first);
    const int scans = Caching::GetFQNCacheRefreshCount();
    BootStandard();
    EXPECT_EQ(Queries::ResolveTypeFromName(coreAssembly, "Tavrin.Old", "NewPlace"), CoreClass("Tavrin.Moved", "NewPlace"));
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), scans + 1) << "the new tables are scanned afresh";
}
} // namespace

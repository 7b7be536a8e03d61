// What the script manager's start-up hands attribute scanning, the
// attribute queries and API updating, and takes back at clean-up. The
// fixture boots the engine's way; nothing here is installed by hand.
#include "Runtime/Scripting/Tests/AttributeTestFixture.h"

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace AttributeStartupTestsFile
{

using namespace attributetest;
using namespace APIUpdating;

namespace
{
// Boots the script manager through the fixture and checks its wiring from the outside, by asking
// attribute scanning, the attribute manager and API updating for answers that depend on the
// installed tables. One test follows the tables through installation and clean-up. The other boots
// a second time and checks that name resolution does not answer from the first boot's cache.
class StartUpWiringTest : public AttributeTest
{
};

TEST_F(StartUpWiringTest, StartUpInstallsTheTablesAndCleanUpTakesThemBack)
{
    const ScriptingImagePtr corlib = scripting_get_corlib();
    const AttributeScanningCoreClasses& scanning = GetAttributeScanningCoreClasses();
    EXPECT_EQ(scanning.systemObject, scripting_class_from_name(corlib, "System", "Object"));
    EXPECT_EQ(scanning.systemValueType, scripting_class_from_name(corlib, "System", "ValueType"));
    EXPECT_EQ(scanning.systemAttribute, scripting_class_from_name(corlib, "System", "Attribute"));
    EXPECT_EQ(scanning.attributeUsageAttribute, scripting_class_from_name(corlib, "System", "AttributeUsageAttribute"));

    ManagedAttributeManager& manager = *GetManagedAttributeManager();
    dynamic_array<ScriptingClassPtr> required(kMemTempAlloc);
    manager.GetRequiredComponents(Test("DerivedBehaviour"), required);
    // DerivedBehaviour's own requirements, Y and Z, come before X, which it inherits from
    // BaseBehaviour.
    EXPECT_EQ(Names(required), (std::vector<std::string>{"ComponentY", "ComponentZ", "ComponentX"}));
    // The answer is the class that declares the attribute, two levels above LeafBehaviour.
    EXPECT_EQ(manager.GetParentTypeDisallowingMultipleInclusion(Test("LeafBehaviour")), Test("BaseBehaviour"));
    EXPECT_EQ(manager.GetDefaultExecutionOrder(Test("DerivedBehaviour")), -5);
    const ScriptingClassPtr chainStart = Class("Tavrin.Obsolete", "ChainA");
    const ScriptingClassPtr chainEnd = Class("Tavrin.Obsolete", "ChainC");
    // Both hops are followed: ChainA names ChainB, which names ChainC.
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(chainStart), chainEnd);
    EXPECT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Class("Tavrin.Moved", "NewPlace"));

    // The runtime still runs, but nothing reads the freed tables any more.
    const ScriptingClassPtr ordered = Test("TwoRequirements");
    DestroyManager();
    EXPECT_EQ(GetAttributeScanningCoreClasses().attributeUsageAttribute, nullptr);
    EXPECT_EQ(GetAttributeScanningCoreClasses().systemObject, nullptr);
    // TwoRequirements declares order 7, so 0 shows that the attribute class is gone. This test has
    // not asked about it before, so no earlier answer can stand in.
    EXPECT_EQ(manager.GetDefaultExecutionOrder(ordered), 0) << "the attribute classes were taken back";
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(chainStart), chainStart) << "the helper went with the core table";
    EXPECT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), nullptr) << "no assemblies to scan";
}

TEST_F(StartUpWiringTest, AnotherStartUpIsScannedAfresh)
{
    const ScriptingClassPtr moved = Class("Tavrin.Moved", "NewPlace");
    ASSERT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), moved);
    // Read after the first lookup, so that lookup's scan is already counted and only the second
    // boot's can add one.
    const int scans = Caching::GetFQNCacheRefreshCount();
    BootStandard();
    EXPECT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Class("Tavrin.Moved", "NewPlace"));
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), scans + 1) << "the new tables are scanned, not the old answers kept";
}
} // namespace
} // namespace AttributeStartupTestsFile

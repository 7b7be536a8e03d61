/*
 * Checks the two rule sets for components, which classes exclude each other and which may occur
 * more than once, against small tables made of test classes. The rules live in global state:
 * InitComponentRequirements fills it once, later builds are ignored until
 * ClearComponentRequirements, and a query without a build uses the built-in tables. The fixture
 * therefore clears before and after each test. The queries differ in how they treat inheritance,
 * which is what the base and derived pair is for.
 */
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/RediZizudezor.h"

#include <gtest/gtest.h>

#include <algorithm>

// Components the requirement tables of these tests name.
#define REQUIREMENT_TEST_COMPONENT(Name, Base)                                              \
    class Name : public Base                                                                \
    {                                                                                       \
        ZELTO_DECLARE_OBJECT(Name, Base)                                                    \
    public:                                                                                 \
        Name(MemLabelId label, ObjectCreationMode mode) : Base(label, mode) {}             \
    };

// Four classes without behaviour of their own. Only RequirementDerived has a test class as its
// base, so it alone can show whether a rule reaches subclasses.
REQUIREMENT_TEST_COMPONENT(RequirementBase, Zelto::Component)
REQUIREMENT_TEST_COMPONENT(RequirementDerived, RequirementBase)
REQUIREMENT_TEST_COMPONENT(RequirementOther, Zelto::Component)
REQUIREMENT_TEST_COMPONENT(RequirementEffector, Zelto::Component)

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RequirementBase)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RequirementDerived)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RequirementOther)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RequirementEffector)
ZELTO_REGISTER_CLASS(RequirementBase, "RequirementBase", "", 1405001, kTypeNoFlags)
ZELTO_REGISTER_CLASS(RequirementDerived, "RequirementDerived", "", 1405002, kTypeNoFlags)
ZELTO_REGISTER_CLASS(RequirementOther, "RequirementOther", "", 1405003, kTypeNoFlags)
ZELTO_REGISTER_CLASS(RequirementEffector, "RequirementEffector", "", 1405004, kTypeNoFlags)

namespace component_requirements_tests
{
    // Compares type pointers, so a base or derived class of the wanted type does not count as a
    // match.
    bool Contains(const ComponentTypeList& list, const Zelto::Type* type)
    {
        return std::find(list.begin(), list.end(), type) != list.end();
    }

    // Each pair reads one way: the first class conflicts with the second. The rows cover a plain
    // conflict, a class that conflicts with itself, and a partner name that no class has.
    const ComponentConflictPair kConflicts[] = {
        { "RequirementBase", "RequirementOther" },
        { "RequirementEffector", "RequirementEffector" },
        { "RequirementOther", "NoSuchComponent" },
    };
    const char* const kMultiple[] = { "RequirementBase", "NoSuchComponent" };
    // The counts are passed beside the arrays, so a row added to either array needs its number
    // here raised too; otherwise it would be left out.
    const ComponentRequirementTables kTables = { kConflicts, 3, kMultiple, 2 };

    // Clearing in SetUp matters because a build left over from elsewhere would make this test's
    // own Init call do nothing. Clearing in TearDown keeps the test tables from reaching code that
    // runs later.
    class ComponentRequirementsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            ClearComponentRequirements();
        }
        void TearDown() override { ClearComponentRequirements(); }
    };
}

using component_requirements_tests::ComponentRequirementsTest;

TEST_F(ComponentRequirementsTest, ConflictsHoldForDerivedClassesInTheDirectionGiven)
{
    InitComponentRequirements(component_requirements_tests::kTables);
    using component_requirements_tests::Contains;
    EXPECT_TRUE(Contains(FindConflictingComponents(TypeOf<RequirementBase>()), TypeOf<RequirementOther>()));
    // RequirementDerived appears in no row. It gets the conflict through its base class.
    EXPECT_TRUE(Contains(FindConflictingComponents(TypeOf<RequirementDerived>()), TypeOf<RequirementOther>()));
    // The first row is not mirrored: Base conflicts with Other, but Other does not conflict with
    // Base.
    EXPECT_FALSE(Contains(FindConflictingComponents(TypeOf<RequirementOther>()), TypeOf<RequirementBase>()));
    // A class may conflict with itself: a second one is refused.
    EXPECT_TRUE(Contains(FindConflictingComponents(TypeOf<RequirementEffector>()), TypeOf<RequirementEffector>()));
    // A name without a class contributes nothing.
    EXPECT_TRUE(FindConflictingComponents(TypeOf<RequirementOther>()).empty());
}

TEST_F(ComponentRequirementsTest, MultipleInclusionHoldsForTheListedClassOnly)
{
    InitComponentRequirements(component_requirements_tests::kTables);
    EXPECT_TRUE(DoesComponentAllowMultipleInclusion(TypeOf<RequirementBase>()));
    // Unlike conflicts, this permission is not inherited: the listed base may occur several times,
    // its subclass may not. The unknown second name in the list must not disturb the build.
    EXPECT_FALSE(DoesComponentAllowMultipleInclusion(TypeOf<RequirementDerived>()));
    EXPECT_FALSE(DoesComponentAllowMultipleInclusion(TypeOf<RequirementOther>()));
}

TEST_F(ComponentRequirementsTest, TheTablesAreBuiltOnceUntilCleared)
{
    InitComponentRequirements(component_requirements_tests::kTables);
    // A second build, even with other tables, changes nothing.
    const ComponentConflictPair other[] = { { "RequirementOther", "RequirementBase" } };
    // Had this build replaced or extended the first, RequirementOther would now conflict with
    // RequirementBase. The empty answer shows that it was ignored.
    InitComponentRequirements(ComponentRequirementTables{ other, 1, nullptr, 0 });
    EXPECT_TRUE(FindConflictingComponents(TypeOf<RequirementOther>()).empty());
    ClearComponentRequirements();
    InitComponentRequirements(ComponentRequirementTables{ other, 1, nullptr, 0 });
    EXPECT_TRUE(component_requirements_tests::Contains(FindConflictingComponents(TypeOf<RequirementOther>()), TypeOf<RequirementBase>()));
    // The new tables list no multiple classes, so RequirementBase loses the permission the first
    // build gave it. Clearing drops both rule sets, not just the conflicts.
    EXPECT_FALSE(DoesComponentAllowMultipleInclusion(TypeOf<RequirementBase>()));
}

TEST_F(ComponentRequirementsTest, TheBuiltInTablesAreBuiltByTheFirstQuery)
{
    // Script components may occur several times on one game object, with
    // or without their class registering that rule itself.
    EXPECT_TRUE(DoesComponentAllowMultipleInclusion(TypeOf<RediZizudezor>()));
    // No Init call comes before these queries, and SetUp has just cleared the state. The test
    // classes have no rules here, which shows that the built-in tables are in use and not kTables.
    EXPECT_FALSE(DoesComponentAllowMultipleInclusion(TypeOf<RequirementBase>()));
    EXPECT_TRUE(FindConflictingComponents(TypeOf<RequirementEffector>()).empty());
}

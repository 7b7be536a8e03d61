/*
 * Checks attribute lookup on script classes at three levels: the query that narrows what is
 * sought, the scanner that walks a class and its bases, and the manager that caches answers per
 * class. The scan tests fill an AttributeScannerQuery, call Next until it returns null and compare
 * the matches in order. The manager tests use the one global manager, whose answers persist until
 * the domain reload callback clears them. Expected values mirror the attributes declared on the
 * script classes that the fixture looks up by name, so changing those declarations changes the
 * results here.
 */
#include "Runtime/Scripting/Tests/AttributeTestFixture.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Mono/ScriptingInvocation.h"

#include <initializer_list>

// Its own namespace: test files share translation units in unity builds.
namespace AttributeScannerTestsFile
{

using namespace attributetest;

namespace
{
// In the filters and expected strings of these tests, 1 stands for attributes on the class and 2
// for attributes on its methods; a filter of 3 asks for both.
class AttributeScannerTest : public AttributeTest
{
protected:
    static ScriptingClassPtr Usage() { return GetAttributeScanningCoreClasses().attributeUsageAttribute; }
    static ScriptingClassPtr Behaviour(const char* name) { return Test(name); }

    // Entries keep the order of the list, which is also the order in which class matches are
    // reported. An entry that does not fit fails the test, but the query is still returned.
    static AttributeScannerQuery MakeQuery(uint32_t filter, std::initializer_list<ScriptingClassPtr> classes,
                                           bool searchBaseClassMethods = false)
    {
        AttributeScannerQuery query{};
        query.filter = filter;
        query.reserved = true;
        query.searchBaseClassMethods = searchBaseClassMethods;
        for (ScriptingClassPtr klass : classes)
            EXPECT_TRUE(query.Add(klass));
        return query;
    }

    // Each match as "<kind>:<attribute>@<class or class::method>".
    static std::vector<std::string> Scan(ScriptingClassPtr klass, const AttributeScannerQuery& query)
    {
        std::vector<std::string> matches;
        AttributeScanner scanner(klass, query);
        // The match belongs to the scanner and is reset by the next call, so everything needed
        // from it is turned into text inside the loop.
        while (AttributeCollectionInfo* match = scanner.Next())
        {
            std::string where = NameOf(match->klass);
            // A method is labelled with the class that declares it, not the class scanned:
            // scanning LeafBehaviour with base-class methods gives
            // "2:MethodMarkerAttribute@BaseBehaviour::Tick".
            if (match->kind == AttributeCollectionInfo::kMethodAttribute)
                where = std::string(NameOf(scripting_method_get_class(match->method))) + "::" + scripting_method_get_name(match->method);
            EXPECT_NE(match->attributeInfo, nullptr);
            // The info has to be the one in which the attribute was found, which for an inherited
            // match is the info of a base class.
            EXPECT_TRUE(scripting_custom_attrs_has_attr(match->attributeInfo, match->attributeClass));
            matches.push_back(std::to_string(match->kind) + ":" + NameOf(match->attributeClass) + "@" + where);
        }
        return matches;
    }
};

// Usage is looked up along the attribute's own base classes, not along the classes that carry the
// attribute.
TEST_F(AttributeScannerTest, UsageComesFromTheNearestDeclarationOrTheDefaults)
{
    struct Case
    {
        ScriptingClassPtr attribute;
        // The value of validTargets before the update. Zero means that no targets were chosen yet.
        int32_t preset;
        int32_t validTargets;
        bool allowMultiple;
        bool inherited;
    } cases[] = {
        {Usage(), 0, kAttributeTargetClass, false, true},
        {Class("ZeltoEngine", "RequireComponent"), 0, kAttributeTargetClass, true, true},
        {Test("LocalMarkerAttribute"), 0, kAttributeTargetClass | kAttributeTargetStruct, false, false},
        // Declared on its base attribute class only.
        {Test("DerivedLocalMarkerAttribute"), 0, kAttributeTargetClass | kAttributeTargetStruct, false, false},
        {Test("MethodMarkerAttribute"), 0, kAttributeTargetMethod, false, true},
        // Nothing up to System.Attribute: everywhere, once, inherited...
        {Test("UndeclaredAttribute"), 0, kAttributeTargetsAll, false, true},
        // ...unless the caller already chose targets.
        {Test("UndeclaredAttribute"), kAttributeTargetMethod, kAttributeTargetMethod, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(NameOf(c.attribute) + " preset " + std::to_string(c.preset));
        AttributeScannerQuery query{};
        // The entry is written by hand instead of through Add, so that a preset can be in place
        // before the usage is worked out.
        query.attributeClasses[0] = c.attribute;
        query.count = 1;
        // These start values are the opposite of the defaults (single, inherited), so a skipped
        // update shows. UndeclaredAttribute with preset 0 ends as all targets, false, true; with
        // the method preset it keeps true, false and its target.
        query.usage[0] = {true, false, c.preset};
        query.UpdateAttributeUsageInfo(0);
        EXPECT_EQ(query.usage[0].validTargets, c.validTargets);
        EXPECT_EQ(query.usage[0].allowMultiple, c.allowMultiple);
        EXPECT_EQ(query.usage[0].inherited, c.inherited);
    }
}

TEST_F(AttributeScannerTest, QueryHoldsSixteenEntries)
{
    AttributeScannerQuery query{};
    // The same class is added each time: duplicates are not merged, and each takes an entry of its
    // own.
    for (int i = 0; i < AttributeScannerQuery::kMaxEntries; ++i)
        EXPECT_TRUE(query.Add(Test("LocalMarkerAttribute")));
    // The seventeenth entry is refused with false, and the count stays at 16.
    EXPECT_FALSE(query.Add(Test("MethodMarkerAttribute")));
    EXPECT_EQ(query.count, 16u);
}

TEST_F(AttributeScannerTest, EffectiveFilterDropsPartsNoEntryCanTarget)
{
    const ScriptingClassPtr methodOnly = Test("MethodMarkerAttribute");
    const ScriptingClassPtr classOnly = Test("LocalMarkerAttribute");
    // The effective filter is the requested one without the parts that no entry can target. A
    // method-only attribute turns 1 into 0 and 3 into 2, a class-only one turns 3 into 1, and the
    // two together keep 3 because their targets are combined.
    EXPECT_EQ(MakeQuery(1, {methodOnly}).GetActualFilter(), 0u);
    EXPECT_EQ(MakeQuery(3, {methodOnly}).GetActualFilter(), 2u);
    EXPECT_EQ(MakeQuery(3, {classOnly}).GetActualFilter(), 1u);
    EXPECT_EQ(MakeQuery(3, {classOnly, methodOnly}).GetActualFilter(), 3u);
    EXPECT_EQ(MakeQuery(3, {Test("UndeclaredAttribute")}).GetActualFilter(), 3u);

    // Class attributes asked for, but the attribute targets methods only:
    // nothing to scan, even on a class whose methods carry it.
    const AttributeScannerQuery classPartOfMethodOnly = MakeQuery(1, {methodOnly});
    AttributeScanner scanner(Behaviour("BaseBehaviour"), classPartOfMethodOnly);
    EXPECT_EQ(scanner.Next(), nullptr);
    // A finished scanner keeps answering null, so calling it once more is harmless.
    EXPECT_EQ(scanner.Next(), nullptr);
}

// LeafBehaviour derives from DerivedBehaviour, which derives from BaseBehaviour. The cases vary
// the filter, the inheritance of the attribute and the base-class method search, and compare the
// exact order of matches as well as their content.
TEST_F(AttributeScannerTest, MatchesOverClassChains)
{
    const ScriptingClassPtr require = Class("ZeltoEngine", "RequireComponent");
    const ScriptingClassPtr disallow = Class("ZeltoEngine", "DisallowMultipleComponent");
    const ScriptingClassPtr local = Test("LocalMarkerAttribute");
    const ScriptingClassPtr method = Test("MethodMarkerAttribute");
    struct Case
    {
        const char* klass;
        uint32_t filter;
        // The order matters for class matches: with local, require, disallow on LeafBehaviour,
        // local gives nothing and the other two follow in that order.
        std::vector<ScriptingClassPtr> attributes;
        // Applies to methods only. Whether a class attribute is found on a base class depends on
        // the attribute's own inherited flag.
        bool searchBase;
        // Methods are listed from the most derived class upwards, so DerivedBehaviour::Other comes
        // before BaseBehaviour::Tick.
        std::vector<std::string> expected;
    } cases[] = {
        // Inherited usage: found on the base class, reported for the class scanned.
        {"LeafBehaviour", 1, {disallow}, false, {"1:DisallowMultipleComponent@LeafBehaviour"}},
        {"BaseBehaviour", 1, {disallow}, false, {"1:DisallowMultipleComponent@BaseBehaviour"}},
        // Not inherited: only the class's own attributes count.
        {"LeafBehaviour", 1, {local}, false, {}},
        {"DerivedBehaviour", 1, {local}, false, {}},
        {"BaseBehaviour", 1, {local}, false, {"1:LocalMarkerAttribute@BaseBehaviour"}},
        // Both kinds in one query, in entry order.
        {"LeafBehaviour", 1, {local, require, disallow}, false,
         {"1:RequireComponent@LeafBehaviour", "1:DisallowMultipleComponent@LeafBehaviour"}},
        // A subclass of the sought attribute matches.
        {"TwoRequirements", 1, {local}, false, {"1:LocalMarkerAttribute@TwoRequirements"}},
        // A value type's own attributes.
        {"MarkedValue", 1, {local}, false, {"1:LocalMarkerAttribute@MarkedValue"}},
        {"PlainBehaviour", 3, {local, disallow, method}, true, {}},
        // Methods: the class's own only, unless base-class methods are searched.
        {"LeafBehaviour", 2, {method}, false, {}},
        {"LeafBehaviour", 2, {method}, true, {"2:MethodMarkerAttribute@DerivedBehaviour::Other", "2:MethodMarkerAttribute@BaseBehaviour::Tick"}},
        {"BaseBehaviour", 2, {method}, false, {"2:MethodMarkerAttribute@BaseBehaviour::Tick"}},
        // Class part first, then the methods.
        {"DerivedBehaviour", 3, {method, require}, true,
         {"1:RequireComponent@DerivedBehaviour", "2:MethodMarkerAttribute@DerivedBehaviour::Other",
          "2:MethodMarkerAttribute@BaseBehaviour::Tick"}},
        // An attribute for classes only is never looked for on methods.
        {"BaseBehaviour", 2, {local}, false, {}},
    };
    for (const Case& c : cases)
    {
        AttributeScannerQuery query{};
        query.filter = c.filter;
        query.reserved = true;
        query.searchBaseClassMethods = c.searchBase;
        std::string traced = std::string(c.klass) + " filter " + std::to_string(c.filter);
        for (ScriptingClassPtr attribute : c.attributes)
        {
            // The result is not checked, since no case lists more than three attributes and the
            // query holds sixteen.
            query.Add(attribute);
            traced += " " + NameOf(attribute);
        }
        SCOPED_TRACE(traced);
        EXPECT_EQ(Scan(Behaviour(c.klass), query), c.expected);
    }
}

TEST_F(AttributeScannerTest, InheritedMatchCarriesTheDeclaringLevelsInfo)
{
    const ScriptingClassPtr disallow = Class("ZeltoEngine", "DisallowMultipleComponent");
    const ScriptingClassPtr require = Class("ZeltoEngine", "RequireComponent");
    const ScriptingClassPtr local = Test("LocalMarkerAttribute");
    // Leaf declares nothing; Derived declares RequireComponent; Base declares
    // both and LocalMarker, which tells its info apart.
    const AttributeScannerQuery query = MakeQuery(1, {require, disallow});
    // LocalMarkerAttribute serves as a probe: the scan does not ask for it, but its presence in an
    // info shows that the info came from BaseBehaviour.
    AttributeScanner scanner(Behaviour("LeafBehaviour"), query);
    AttributeCollectionInfo* match = scanner.Next();
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->attributeClass, require);
    EXPECT_FALSE(scripting_custom_attrs_has_attr(match->attributeInfo, local)) << "the nearest declaration is Derived's";
    // Objects are constructed on request only. The count becomes 1 because DerivedBehaviour's info
    // holds a single RequireComponent; BaseBehaviour's own is not added to it.
    match->AllocAttributesArrayIfNeeded();
    EXPECT_EQ(match->count, 1);
    match = scanner.Next();
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->attributeClass, disallow);
    EXPECT_TRUE(scripting_custom_attrs_has_attr(match->attributeInfo, local)) << "found on Base";
    // The count of 1 from the first match must not carry over, or a caller would index objects
    // that were never constructed for this one.
    EXPECT_EQ(match->count, 0) << "a new match starts unconstructed";
    EXPECT_EQ(scanner.Next(), nullptr);
}

// TwoRequirements carries five attributes, two of them RequireComponent, which separates the
// length of the constructed array from the number of sought objects.
TEST_F(AttributeScannerTest, ConstructedObjectsCountOnlyTheSoughtClass)
{
    const ScriptingClassPtr require = Class("ZeltoEngine", "RequireComponent");
    const AttributeScannerQuery query = MakeQuery(1, {require});
    AttributeScanner scanner(Behaviour("TwoRequirements"), query);
    AttributeCollectionInfo* match = scanner.Next();
    ASSERT_NE(match, nullptr);
    EXPECT_FALSE(match->attributeObjects.HasTarget());
    // Asking for the array constructs it, so no separate allocation call is needed first.
    ScriptingArrayPtr all = match->GetAttributeObjectsArray();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(scripting_array_length(all), 5u) << "every attribute of the class is constructed";
    EXPECT_EQ(match->count, 2);
    // The index runs over the sought objects, not over the whole array: with a count of 2, only 0
    // and 1 are valid, and 2 and -1 give null although the array has five elements.
    ASSERT_NE(match->GetAttributeObjectAt(1), nullptr);
    EXPECT_EQ(scripting_object_get_class(match->GetAttributeObjectAt(1)), require);
    EXPECT_EQ(match->GetAttributeObjectAt(2), nullptr);
    EXPECT_EQ(match->GetAttributeObjectAt(-1), nullptr);
    // Constructing again changes nothing.
    EXPECT_EQ(match->attributeObjects.GetWeakness(), GCHANDLE_STRONG);
    // An unchanged handle shows that the second allocation call kept the existing array instead of
    // constructing another and taking a new handle.
    const uint64_t handle = match->attributeObjects.GetHandle();
    match->AllocAttributesArrayIfNeeded();
    EXPECT_EQ(match->attributeObjects.GetHandle(), handle);
    EXPECT_EQ(match->count, 2);

    // A reader is tied to a class and a field name, and AttributeInfo picks the object it reads
    // from by index within a match.
    BaseAttributeFieldReader type1(require, "m_Type1");
    BaseAttributeFieldReader missing(require, "m_Missing");
    EXPECT_EQ(scripting_class_from_systemtypeinstance(type1.ReadScriptingSystemTypeObject(AttributeInfo{1, match})), Test("ComponentZ"));
    // Null has two causes here: the first requirement leaves m_Type1 unset, and index 5 lies
    // beyond the two objects. A caller cannot tell them apart from the result.
    EXPECT_EQ(type1.ReadScriptingSystemTypeObject(AttributeInfo{0, match}), nullptr);
    EXPECT_EQ(type1.ReadScriptingSystemTypeObject(AttributeInfo{5, match}), nullptr);
    // A field that does not exist is no error: reads give null or 0, so HasField is the way to
    // notice it.
    EXPECT_FALSE(missing.HasField());
    EXPECT_EQ(missing.ReadScriptingSystemTypeObject(AttributeInfo{0, match}), nullptr);
    EXPECT_EQ(missing.ReadInt32(AttributeInfo{0, match}), 0);

    EXPECT_EQ(scanner.Next(), nullptr);
    // The match is part of the scanner and can still be read here, but its strong handle is gone.
    // Objects needed for longer must be held by the caller before Next is called.
    EXPECT_FALSE(match->attributeObjects.HasTarget()) << "the next call releases the objects";
    EXPECT_EQ(match->attributeObjects.GetWeakness(), GCHANDLE_INVALID);
}

// For LeafBehaviour, which declares no requirements, the nearest declaration is DerivedBehaviour's
// Y and Z. DerivedBehaviour then adds Y and Z for itself and BaseBehaviour adds X, which gives Y,
// Z, Y, Z, X.
TEST_F(AttributeScannerTest, ManagerAnswersOverTheClassChain)
{
    ManagedAttributeManager& manager = *GetManagedAttributeManager();
    struct Case
    {
        const char* klass;
        std::vector<std::string> required;
        // The class that declares the attribute, not the one asked about; "null" is how NameOf
        // prints a missing class.
        const char* disallowing;
        // Inherited from the base class, as with the -5 of BaseBehaviour; 0 when nothing in the
        // chain declares an order.
        int32_t order;
    } cases[] = {
        // Each class of the chain contributes the requirements of the nearest
        // class at or above it that declares some; duplicates stay.
        {"LeafBehaviour", {"ComponentY", "ComponentZ", "ComponentY", "ComponentZ", "ComponentX"}, "BaseBehaviour", -5},
        {"DerivedBehaviour", {"ComponentY", "ComponentZ", "ComponentX"}, "BaseBehaviour", -5},
        {"BaseBehaviour", {"ComponentX"}, "BaseBehaviour", -5},
        // Two attributes on one class, in the constructed array's order.
        {"TwoRequirements", {"ComponentX", "ComponentY", "ComponentZ"}, "null", 7},
        {"PlainBehaviour", {}, "null", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.klass);
        dynamic_array<ScriptingClassPtr> required;
        required.push_back(Test("ComponentX")); // replaced, not appended to
        manager.GetRequiredComponents(Behaviour(c.klass), required);
        EXPECT_EQ(Names(required), c.required);
        EXPECT_EQ(NameOf(manager.GetParentTypeDisallowingMultipleInclusion(Behaviour(c.klass))), c.disallowing);
        EXPECT_EQ(manager.GetDefaultExecutionOrder(Behaviour(c.klass)), c.order);
    }
}

// The three answers are cached separately, so each is asked for while the attribute classes are
// unset; one left out would be computed fresh later and break the checks that follow.
TEST_F(AttributeScannerTest, AnswersAreCachedUntilTheDomainReloads)
{
    ManagedAttributeManager& manager = *GetManagedAttributeManager();
    const ScriptingClassPtr base = Behaviour("BaseBehaviour");
    const ScriptingClassPtr plain = Behaviour("PlainBehaviour");
    dynamic_array<ScriptingClassPtr> required;

    // Empty answers are cached too: asked while the attribute classes are
    // unknown, the classes answer nothing...
    SetManagedAttributeClasses(nullptr);
    manager.GetRequiredComponents(base, required);
    EXPECT_TRUE(required.empty());
    EXPECT_EQ(manager.GetParentTypeDisallowingMultipleInclusion(base), nullptr);
    EXPECT_EQ(manager.GetDefaultExecutionOrder(base), 0);
    manager.GetRequiredComponents(plain, required);

    // ...and keep that answer without scanning again.
    const ManagedAttributeClasses installed = EngineAttributes();
    SetManagedAttributeClasses(&installed);
    // Installing the attribute classes does not clear the caches. Code that sets them after a
    // class was first asked about needs a domain reload before the answers change.
    manager.GetRequiredComponents(base, required);
    EXPECT_TRUE(required.empty());
    EXPECT_EQ(manager.GetParentTypeDisallowingMultipleInclusion(base), nullptr);
    EXPECT_EQ(manager.GetDefaultExecutionOrder(base), 0);

    // A domain reload forgets them.
    GlobalCallbacks::Get().scriptDomainReloaded.Invoke(static_cast<AssemblyLoadFailure>(0));
    // With the maps cleared and the classes installed, the same questions now scan and find
    // BaseBehaviour's real declarations.
    manager.GetRequiredComponents(base, required);
    EXPECT_EQ(Names(required), std::vector<std::string>{"ComponentX"});
    EXPECT_EQ(manager.GetParentTypeDisallowingMultipleInclusion(base), base);
    EXPECT_EQ(manager.GetDefaultExecutionOrder(base), -5);

    // A computed answer stays when the classes go away again.
    SetManagedAttributeClasses(nullptr);
    // An answer of "ComponentX" with no attribute classes set can only come from the cache.
    manager.GetRequiredComponents(base, required);
    EXPECT_EQ(Names(required), std::vector<std::string>{"ComponentX"});
    EXPECT_EQ(manager.GetDefaultExecutionOrder(base), -5);
    EXPECT_EQ(CountLines(LogType_Error) + CountLines(LogType_Warning) + CountLines(LogType_Log), 0) << "nothing here logs";
}

TEST_F(AttributeScannerTest, ManagerLivesFromInitializeToCleanup)
{
    EXPECT_NE(GetManagedAttributeManager(), nullptr);
    // The callback is registered together with the manager; without it, cached class pointers
    // would outlive the domain they came from.
    EXPECT_TRUE(GlobalCallbacks::Get().scriptDomainReloaded.IsRegistered(&ManagedAttributeManager::ClearMaps));
    // Cleanup has to remove the callback as well as the manager, or a later reload would still
    // call ClearMaps with no manager present.
    ManagedAttributeManager::CleanupClass();
    EXPECT_EQ(GetManagedAttributeManager(), nullptr);
    EXPECT_FALSE(GlobalCallbacks::Get().scriptDomainReloaded.IsRegistered(&ManagedAttributeManager::ClearMaps));
    // The manager is global and other tests here dereference it without a check, so it is created
    // again before this test ends.
    ManagedAttributeManager::InitializeClass();
    EXPECT_NE(GetManagedAttributeManager(), nullptr);
}
} // namespace
} // namespace AttributeScannerTestsFile

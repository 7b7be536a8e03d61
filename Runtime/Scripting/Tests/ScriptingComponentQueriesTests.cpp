/*
 * Checks component queries, object searches, messages, delayed destruction and invokes by name on
 * small hierarchies whose components carry text labels. Script components are QueryHost objects:
 * the engine asks the hooks in kTestHooks about them, and these answer from plain fields that a
 * test sets, while received calls are written to s_Calls. The fixture installs a manual clock, a
 * delayed-call manager and the hooks before each test and takes them out afterwards, all of them
 * process-wide state. Time moves when a test calls BeginFrame, and delayed work runs when it then
 * calls Update on the manager.
 */
#include "Runtime/Scripting/ScriptingComponentQueries.h"

#include "Platform/Pelmar/ScriptTraits.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Scripting/ExecutionOrderManager.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Engine components the queries look at: two plain ones and a behaviour
// that hosts a script (its script class, live instance, order and message
// receivers are what the test's host hooks answer).
class QueryBox : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(QueryBox, Zelto::Component)
public:
    QueryBox(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
};

class QueryBall : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(QueryBall, Zelto::Component)
public:
    QueryBall(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
};

class QueryHost : public Behaviour
{
    ZELTO_DECLARE_OBJECT(QueryHost, Behaviour)
public:
    QueryHost(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    bool IsAScriptedObject() override { return true; }
    void AwakeFromLoad(AwakeFromLoadMode) override { s_Awoken.push_back(GetInstanceID()); }

    ScriptingClassPtr m_ScriptClass = nullptr;
    // 0 for a script on a game object; the object search test sets 1 for a scriptable object.
    int32_t m_ScriptType = 0;
    int32_t m_Order = 0;
    std::string m_Label;
    // The message hook answers false for names that are not in this set.
    std::set<std::string> m_Methods;
    // Runs inside the message call, so a test can destroy objects while a message is still being
    // sent.
    std::function<void()> m_OnMessage;
    static inline std::vector<int32_t> s_Awoken;

protected:
    // Enabling or disabling a host enters it in no manager, so its script calls come from the
    // tests alone.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

// The type IDs registered below must not clash with those of other registered classes. QueryHost
// alone carries ManagedObjectHostAttribute, which marks it as a type that hosts a script.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(QueryBox)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(QueryBall)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(QueryHost)
ZELTO_REGISTER_CLASS(QueryBox, "QueryBox", "", 1948001, kTypeNoFlags)
ZELTO_REGISTER_CLASS(QueryBall, "QueryBall", "", 1948002, kTypeNoFlags)
ZELTO_REGISTER_CLASS(QueryHost, "QueryHost", "", 1948003, kTypeNoFlags, ManagedObjectHostAttribute)

using namespace scriptingtest;

namespace
{
// Accepted messages and calls by name as "label.method", in the order they arrive. The hook
// lambdas capture nothing, so this record has to live outside the fixture, and SetUp empties it
// for each test.
std::vector<std::string> s_Calls;

// The cast is unchecked; it holds because the hooks are set up for the QueryHost type.
QueryHost& AsHost(Object& object)
{
    return static_cast<QueryHost&>(object);
}

// The entries are matched by position, so they must keep the member order of
// ManagedObjectHostHooks. A host counts as live once it has a cached managed object, which is what
// the live flag of AddHost controls. The last hook, for calls by name, records without looking at
// m_Methods; that is why the invoke test sets no methods.
const ManagedObjectHostHooks kTestHooks = {
    TypeOf<QueryHost>(),
    [](Object& host) { return AsHost(host).m_ScriptClass; },
    [](Object& host) { return host.GetCachedScriptingObject() != nullptr; },
    [](Object& host) { return AsHost(host).m_ScriptType; },
    [](Object& host) { return AsHost(host).m_Order; },
    [](Object& host, const char* name, ScriptingObjectPtr) {
        QueryHost& h = AsHost(host);
        // A refusal leaves no trace in s_Calls, and SendScriptingMessage returns false when no
        // host accepts.
        if (h.m_Methods.count(name) == 0)
            return false;
        // The call is recorded before m_OnMessage runs, because that callback may destroy the
        // host; h must not be read after it.
        s_Calls.push_back(h.m_Label + "." + name);
        if (h.m_OnMessage)
            h.m_OnMessage();
        return true;
    },
    [](Object& host, const char* name) { s_Calls.push_back(AsHost(host).m_Label + "." + name); },
};

class ComponentQueryTest : public ScriptingTest
{
public:
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base class, so it has to call it itself, and
        // first, before the assembly is copied into the suite's folder. The copy throws if the
        // target file already exists.
        ScriptingTest::SetUpTestSuite();
        std::filesystem::copy_file(QUERY_TEST_ASSEMBLY, Folder() / "QueryTests.dll");
    }

protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ScriptingTest::SetUp();
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "QueryTests.dll");
        ASSERT_NE(assembly, nullptr);
        m_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        // The Mono manager's place is taken by a plain TestAsset, so code reached from these tests
        // may check that pointer but must not use it as a real manager.
        m_MonoManager = Object::Produce<TestAsset>();
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_MonoManager);
        // The call returns the clock it replaces, and TearDown puts that one back.
        m_PreviousClock = SetTimeManager(&m_Clock);
        m_Delayed = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);

        // Engine wrapper classes carry their native type; script classes and
        // the interface do not.
        Wrap("ZeltoEngine", "Component", TypeOf<Zelto::Component>());
        Wrap("ZeltoEngine", "QueryBox", TypeOf<QueryBox>());
        Wrap("ZeltoEngine", "QueryBall", TypeOf<QueryBall>());
        // This wrapper class belongs to the host type itself, so a query for it finds hosts
        // whatever their script class is: Mover and Idler alike.
        Wrap("ZeltoEngine", "QueryScriptBehaviour", TypeOf<QueryHost>());
        // Read before SetHooks, since afterwards the getter would answer the test's own hooks and
        // TearDown would restore those.
        m_PreviousHooks = ManagedObjectHost::GetHooks();
        ManagedObjectHost::SetHooks(&kTestHooks);
        s_Calls.clear();
    }
    void TearDown() override
    {
        // Roots are kept as instance IDs because a test may already have destroyed its object; the
        // lookup then gives null and the root is skipped. This runs while the hooks and the
        // delayed-call manager are still installed, so that destroying hosts can still reach them.
        for (int32_t id : m_Roots)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel_Internal(object);
        // Calls that still wait are dropped, not run, before the manager leaves the context and is
        // destroyed.
        m_Delayed->ClearAll();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        DestroySingleObject(m_Delayed);
        SetTimeManager(m_PreviousClock);
        // The engine's own hooks serve the tests that follow.
        ManagedObjectHost::SetHooks(&m_PreviousHooks);
        // The links made by Wrap point at classes of the running script domain, so they are
        // cleared before the base fixture's own tear-down.
        Scripting::ClearScriptingWrapperClasses();
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_MonoManager);
        ScriptingTest::TearDown();
    }

    // Links the two sides in both directions. The class gets its native type, which lets a query
    // given a script type search by native type, and the native type gets its class, which is used
    // to make a wrapper for a component that is found.
    void Wrap(const char* nameSpace, const char* name, const Zelto::Type* type)
    {
        ScriptingClassPtr klass = Class(nameSpace, name);
        ASSERT_NE(klass, nullptr) << name;
        scripting_class_set_zeltoclassinformation(klass, type);
        Scripting::SetScriptingWrapperClassForNativeType(type, klass);
    }
    ScriptingSystemTypeObjectPtr TypeObject(const char* nameSpace, const char* name) const
    {
        return scripting_class_get_system_type_object(Class(nameSpace, name));
    }

    // Parents are joined through their transforms, which each object gets at creation. Just the
    // objects without a parent go into m_Roots, because destroying a root takes its children
    // along.
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = CreateGameObject(name, "Transform", nullptr);
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        else
            m_Roots.push_back(go->GetInstanceID());
        return go;
    }
    // Components are named after their game object and their kind.
    template<class T>
    T* Add(GameObject* go, const char* label)
    {
        // The function returns a base pointer; the cast holds because the type asked for is that
        // of T. The label is stored under the instance ID, so Label can find it again from a
        // managed wrapper.
        T* component = static_cast<T*>(AddComponentUnchecked(*go, TypeOf<T>()));
        m_Labels[component->GetInstanceID()] = label;
        return component;
    }
    // With live set to false no managed object is made, so the host has a script class but no
    // instance, like a component whose script instance is gone.
    QueryHost* AddHost(GameObject* go, const char* label, const char* scriptClass, bool live = true)
    {
        QueryHost* host = Add<QueryHost>(go, label);
        host->m_Label = label;
        host->m_ScriptClass = Class("Tavrin.Tests", scriptClass);
        if (live)
            scripting_zelto_engine_object_new(host->m_ScriptClass, host);
        return host;
    }

    // Gives "null" when no native object stands behind the wrapper. An object without a label
    // gives an empty string, since the map lookup adds an empty entry; this is how transforms show
    // up in the expected lists.
    std::string Label(ScriptingObjectPtr wrapper)
    {
        Object* object = Scripting::GetCachedPtrFromScriptingWrapper(wrapper);
        return object == nullptr ? "null" : m_Labels[object->GetInstanceID()];
    }
    std::vector<std::string> Labels(ScriptingArrayPtr array)
    {
        std::vector<std::string> labels;
        for (uint32_t i = 0; i < scripting_array_length_safe(array); ++i)
            labels.push_back(Label(*static_cast<ScriptingObjectPtr*>(scripting_array_element_ptr(array, i, sizeof(void*)))));
        return labels;
    }

    // A script List`1 of the element class with a backing array of
    // `capacity` slots of which the first `used` hold `filler`.
    PelmarList* NewList(const char* nameSpace, const char* name, int capacity, int used, ScriptingObjectPtr filler)
    {
        // The generic list is inflated with this element class, and the backing array is made of
        // the same class, so that list and array agree on their type.
        PelmarClass* element = reinterpret_cast<PelmarClass*>(Class(nameSpace, name));
        PelmarList* list = reinterpret_cast<PelmarList*>(
            pelmar_object_new(pelmar::InflateClass("System.Collections.Generic", "List`1", &element, 1)));
        // With a capacity of -1 this is skipped and items stays null; nothing here runs a
        // constructor that would give the list an array.
        if (capacity >= 0)
        {
            PelmarArray* items = pelmar_array_new(element, static_cast<uintptr_t>(capacity));
            // References stored in managed objects go through the write barrier, so that the
            // garbage collector learns of them. The array must be attached before the loop,
            // because Slot reaches the elements through list->items.
            pelmar_gc_wbarrier_set_field(&list->object, &list->items, &items->object);
            for (int i = 0; i < used; ++i)
                pelmar_gc_wbarrier_set_field(&items->object, Slot(list, i), reinterpret_cast<PelmarObject*>(filler));
            list->size = used;
        }
        return list;
    }
    // Steps over the array header and then by whole references, so index 2 lies two pointers past
    // the first element. The list must have a backing array, and the index is not checked against
    // its length.
    static PelmarObject** Slot(PelmarList* list, int index)
    {
        return reinterpret_cast<PelmarObject**>(reinterpret_cast<char*>(list->items) + PELMAR_ARRAY_HEADER_SIZE) + index;
    }

    // root (active): box "root.box"
    //   a (active): ball "a.ball", host "a.mover" (Mover)
    //     a1 (inactive): box "a1.box"
    //   b (inactive): box "b.box", host "b.fast" (FastMover)
    //     b1 (active): box "b1.box"
    //   c (active): host "c.idler" (Idler)
    GameObject* BuildTree()
    {
        // The order of these calls fixes the order of components and children, and with it the
        // search order that the expected lists spell out. Adding or moving a call here means
        // updating the rows in the tests.
        GameObject* root = Make("root");
        Add<QueryBox>(root, "root.box");
        GameObject* a = Make("a", root);
        Add<QueryBall>(a, "a.ball");
        AddHost(a, "a.mover", "Mover");
        GameObject* a1 = Make("a1", a);
        Add<QueryBox>(a1, "a1.box");
        a1->Deactivate();
        a1->SetSelfActive(false);
        GameObject* b = Make("b", root);
        Add<QueryBox>(b, "b.box");
        AddHost(b, "b.fast", "FastMover");
        GameObject* b1 = Make("b1", b);
        Add<QueryBox>(b1, "b1.box");
        // This clears b's own flag and leaves that of b1 set, so b1 is inactive only through its
        // parent. Searches that start at b and at b1 depend on that difference.
        b->SetSelfActive(false);
        GameObject* c = Make("c", root);
        AddHost(c, "c.idler", "Idler");
        // Lets the rows below name their start object as text.
        m_Objects = {{"root", root}, {"a", a}, {"a1", a1}, {"b", b}, {"b1", b1}, {"c", c}};
        return root;
    }

    ManualTimeManager m_Clock;
    TimeManager* m_PreviousClock = nullptr;
    ManagedObjectHostHooks m_PreviousHooks;
    DelayedCallManager* m_Delayed = nullptr;
    Object* m_MonoManager = nullptr;
    std::vector<int32_t> m_Roots;
    std::map<int32_t, std::string> m_Labels;
    std::map<std::string, GameObject*> m_Objects;
};

typedef std::vector<std::string> Names;

// One row per query: where it starts, the type, the flags and what it finds
// in search order.
TEST_F(ComponentQueryTest, QueriesOverAHierarchyByTypeClassAndInterface)
{
    BuildTree();
    struct Row
    {
        const char* start;
        const char* nameSpace;
        const char* type;
        bool recursive;
        bool includeInactive;
        // In the recursive rows 0 searches down through the children and 1 up through the parents.
        int32_t direction;
        Names expected;
    };
    // Downward searches go depth first, own components before children, and test each child's own
    // active flag: from b the child b1 is found, while from root the whole of b is skipped. Upward
    // searches test the state in the hierarchy: from b1 both b1 and b are passed over, and
    // root.box is the first match.
    const std::vector<Row> rows = {
        // Own components only, by native type (derived types count).
        {"root", "ZeltoEngine", "QueryBox", false, false, 0, {"root.box"}},
        {"a", "ZeltoEngine", "Component", false, false, 0, {"", "a.ball", "a.mover"}},
        {"b", "ZeltoEngine", "QueryBox", false, false, 0, {"b.box"}},
        // Children: inactive subtrees skipped unless included.
        {"root", "ZeltoEngine", "QueryBox", true, false, 0, {"root.box"}},
        {"root", "ZeltoEngine", "QueryBox", true, true, 0, {"root.box", "a1.box", "b.box", "b1.box"}},
        // An inactive start still searches its own components.
        {"b", "ZeltoEngine", "QueryBox", true, false, 0, {"b.box", "b1.box"}},
        // Script classes: the class or classes derived from it.
        {"root", "Tavrin.Tests", "Mover", true, true, 0, {"a.mover", "b.fast"}},
        {"root", "Tavrin.Tests", "FastMover", true, true, 0, {"b.fast"}},
        {"root", "Tavrin.Tests", "Idler", true, false, 0, {"c.idler"}},
        {"root", "ZeltoEngine", "QueryScriptBehaviour", true, false, 0, {"a.mover", "c.idler"}},
        // Interfaces: engine components through their wrapper class and
        // script components through their script class.
        {"root", "Tavrin.Tests", "IShape", true, false, 0, {"root.box", "a.mover"}},
        {"root", "Tavrin.Tests", "IShape", true, true, 0, {"root.box", "a.mover", "a1.box", "b.box", "b.fast", "b1.box"}},
        // Parents: from the start upwards; inactive levels skipped unless included.
        {"a1", "ZeltoEngine", "QueryBox", true, false, 1, {"root.box"}},
        {"a1", "ZeltoEngine", "QueryBox", true, true, 1, {"a1.box", "root.box"}},
        // Levels inactive in the hierarchy are passed over on the way up.
        {"b1", "ZeltoEngine", "QueryBox", true, false, 1, {"root.box"}},
        {"b1", "ZeltoEngine", "QueryBall", true, false, 1, {}},
        {"b1", "ZeltoEngine", "QueryBox", true, true, 1, {"b1.box", "b.box", "root.box"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.start) + " " + row.type + (row.recursive ? " recursive" : "") +
                     (row.includeInactive ? " inactive" : "") + (row.direction ? " up" : ""));
        ScriptingGetComponentsArgs args;
        args.gameObject = m_Objects[row.start];
        args.systemTypeInstance = TypeObject(row.nameSpace, row.type);
        args.recursive = row.recursive;
        args.includeInactive = row.includeInactive;
        args.direction = row.direction;
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectPtr result = ScriptingGetComponentsOfTypeFromGameObject(args, &exception);
        ASSERT_EQ(exception, nullptr);
        ScriptingArrayPtr array = reinterpret_cast<ScriptingArrayPtr>(result);
        // The transform has no label: it shows as "".
        EXPECT_EQ(Labels(array), row.expected);
        // Without the flag the array's element class is Component.
        EXPECT_EQ(pelmar_class_get_element_class(pelmar_object_get_class(reinterpret_cast<PelmarObject*>(array))),
                  reinterpret_cast<PelmarClass*>(Class("ZeltoEngine", "Component")));

        // The single form answers the first of the same sequence.
        args.single = true;
        ScriptingObjectPtr first = ScriptingGetComponentsOfTypeFromGameObject(args, &exception);
        ASSERT_EQ(exception, nullptr);
        // Null is checked before Label is called, so a row without matches, such as balls upwards
        // from b1, compares "null" with "null". For all components of a, the first is the
        // unlabelled transform, so both sides are the empty string.
        EXPECT_EQ(first == nullptr ? "null" : Label(first), row.expected.empty() ? "null" : row.expected[0]);
    }
}

TEST_F(ComponentQueryTest, TheArrayTakesTheTypeAskedForAsElementClassWhenToldTo)
{
    BuildTree();
    ScriptingGetComponentsArgs args;
    args.gameObject = m_Objects["root"];
    args.systemTypeInstance = TypeObject("Tavrin.Tests", "IShape");
    args.recursive = true;
    // With the flag set the array is one of IShape, even though what it holds are components; the
    // flag changes the array's class and not the search.
    args.useSearchTypeAsArrayReturnType = true;
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr array = ScriptingGetComponentsOfTypeFromGameObject(args, &exception);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(pelmar_class_get_element_class(pelmar_object_get_class(reinterpret_cast<PelmarObject*>(array))),
              reinterpret_cast<PelmarClass*>(Class("Tavrin.Tests", "IShape")));
}

TEST_F(ComponentQueryTest, ANullTypeAndAHierarchyStillLoadingGoToTheExceptionSlot)
{
    BuildTree();
    ScriptingGetComponentsArgs args;
    args.gameObject = m_Objects["root"];
    ScriptingExceptionPtr exception = nullptr;
    EXPECT_EQ(ScriptingGetComponentsOfTypeFromGameObject(args, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)),
                 "ArgumentException");

    // No game object to start from.
    ScriptingGetComponentsArgs nowhere;
    // The type is valid this time, so the missing game object alone causes the error, and it has
    // an exception class of its own.
    nowhere.systemTypeInstance = TypeObject("ZeltoEngine", "QueryBox");
    // The variable still holds the exception of the call before; without the reset, the check
    // after the next call would pass on the old one.
    exception = nullptr;
    EXPECT_EQ(ScriptingGetComponentsOfTypeFromGameObject(nowhere, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)), "ArgumentNullException");

    // A child transform whose game object is not there yet.
    Transform* orphan = Object::Produce<Transform>();
    Transform* rootTransform = m_Objects["c"]->QueryComponent<Transform>();
    // Links the transform directly, which leaves c with a child that has no game object, as in a
    // hierarchy that is partly loaded. The search starts at root and meets it on the way down
    // through c.
    TransformTestAccess::Link(*rootTransform, *orphan);
    args.systemTypeInstance = TypeObject("ZeltoEngine", "QueryBox");
    args.recursive = true;
    exception = nullptr;
    EXPECT_EQ(ScriptingGetComponentsOfTypeFromGameObject(args, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)),
                 "InvalidOperationException");
    // Both ends of the link are undone by hand before the orphan is destroyed; otherwise the
    // transform of c would keep a pointer to a destroyed child. Taking the last entry is right
    // because the orphan is the only child of c.
    TransformTestAccess::Children(*rootTransform).pop_back();
    TransformTestAccess::Father(*orphan) = nullptr;
    DestroySingleObject(orphan);
}

// Filling a caller's list: one row per list shape. The backing array is
// replaced only when it is too short, by one of exactly the match count and
// of the list's own element class; nothing is written past it; later slots
// are cleared, the size set and the version moved on by one.
TEST_F(ComponentQueryTest, FillingAListChecksItsCapacityFirstAndGrowsItThroughTheRuntime)
{
    BuildTree();
    // The filler is a ball, which the query for boxes never returns, so an old entry that was not
    // overwritten or cleared shows up as "a.ball".
    ScriptingObjectPtr filler = Scripting::ScriptingWrapperFor(m_Objects["a"]->QueryComponent<QueryBall>());
    struct Row
    {
        const char* elementNameSpace;
        const char* elementName;
        int capacity; // -1: the list has no backing array yet
        int used;
        bool keepsArray;
        int length;
    };
    // The query has four matches. Capacities 16 and 4 are enough, so the array stays; with 2, 0, 1
    // or no array it is replaced by one of length 4. In the first row, slots 4 to 11 held the
    // filler and must read null afterwards.
    const Row rows[] = {
        {"ZeltoEngine", "Component", 16, 12, true, 16},
        {"ZeltoEngine", "Component", 4, 0, true, 4},
        {"ZeltoEngine", "Component", 2, 2, false, 4},
        {"ZeltoEngine", "Component", 0, 0, false, 4},
        {"ZeltoEngine", "Component", -1, 0, false, 4},
        {"Tavrin.Tests", "IShape", 1, 1, false, 4},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.elementName) + " capacity " + std::to_string(row.capacity));
        PelmarList* list = NewList(row.elementNameSpace, row.elementName, row.capacity, row.used, filler);
        PelmarArray* before = list->items;
        const int32_t version = list->version;
        ScriptingGetComponentsArgs args;
        args.gameObject = m_Objects["root"];
        args.systemTypeInstance = TypeObject("ZeltoEngine", "QueryBox");
        args.recursive = true;
        args.includeInactive = true;
        args.resultList = reinterpret_cast<ScriptingObjectPtr>(list);
        ScriptingExceptionPtr exception = nullptr;
        EXPECT_EQ(ScriptingGetComponentsOfTypeFromGameObject(args, &exception), nullptr);
        ASSERT_EQ(exception, nullptr);
        EXPECT_EQ(list->size, 4);
        // List enumerators compare this number to notice that the list has changed under them, so
        // a fill has to move it.
        EXPECT_EQ(list->version, version + 1);
        EXPECT_EQ(list->items == before, row.keepsArray);
        ASSERT_NE(list->items, nullptr);
        ASSERT_EQ(pelmar_array_length(list->items), static_cast<uintptr_t>(row.length));
        // The class follows the list and not the query: a list of IShape gets an IShape array even
        // though boxes were asked for.
        EXPECT_EQ(pelmar_class_get_element_class(pelmar_object_get_class(&list->items->object)),
                  reinterpret_cast<PelmarClass*>(Class(row.elementNameSpace, row.elementName)));
        const Names expected = {"root.box", "a1.box", "b.box", "b1.box"};
        // Walks the whole backing array and not just the first four entries, so leftovers past the
        // size are noticed.
        for (int i = 0; i < row.length; ++i)
            EXPECT_EQ(Label(reinterpret_cast<ScriptingObjectPtr>(*Slot(list, i))), i < 4 ? expected[i] : "null") << i;
    }
}

TEST_F(ComponentQueryTest, AListThatCannotHoldTheMatchesIsLeftAloneAndReported)
{
    BuildTree();
    // Balls are no shapes: a list of shapes cannot hold one.
    PelmarList* shapes = NewList("Tavrin.Tests", "IShape", 8, 0, nullptr);
    PelmarArray* items = shapes->items;
    ScriptingGetComponentsArgs args;
    // The search matches the transform, the ball and the mover of a. A capacity of 8 has room for
    // all three, so the element class is the sole reason for the refusal.
    args.gameObject = m_Objects["a"];
    args.systemTypeInstance = TypeObject("ZeltoEngine", "Component");
    args.resultList = reinterpret_cast<ScriptingObjectPtr>(shapes);
    ScriptingExceptionPtr exception = nullptr;
    EXPECT_EQ(ScriptingGetComponentsOfTypeFromGameObject(args, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)), "ArgumentException");
    // The mover would fit, yet nothing may be stored: the matches have to be checked before the
    // first write, so array, size, version and slots are all unchanged.
    EXPECT_EQ(shapes->items, items);
    EXPECT_EQ(shapes->size, 0);
    EXPECT_EQ(shapes->version, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(*Slot(shapes, i), nullptr);
}

TEST_F(ComponentQueryTest, TheFastPathLooksUpEngineTypesDirectlyAndScriptClassesBySearch)
{
    BuildTree();
    GameObject* a = m_Objects["a"];
    EXPECT_EQ(Label(ScriptingGetComponentsOfTypeFromGameObjectFastPath(*a, TypeObject("ZeltoEngine", "QueryBall"), false)),
              "a.ball");
    // No match on this path is a plain null.
    EXPECT_EQ(ScriptingGetComponentsOfTypeFromGameObjectFastPath(*a, TypeObject("ZeltoEngine", "QueryBox"), false), nullptr);
    EXPECT_EQ(Label(ScriptingGetComponentsOfTypeFromGameObjectFastPath(*a, TypeObject("Tavrin.Tests", "Mover"), false)),
              "a.mover");
    // The ball comes before the mover but does not implement the interface, so the search moves on
    // to the script component.
    EXPECT_EQ(Label(ScriptingGetComponentsOfTypeFromGameObjectFastPath(*a, TypeObject("Tavrin.Tests", "IShape"), false)),
              "a.mover");
    // The inactive game object's own components are found.
    EXPECT_EQ(Label(ScriptingGetComponentsOfTypeFromGameObjectFastPath(*m_Objects["b"], TypeObject("Tavrin.Tests", "Mover"),
                                                                       false)),
              "b.fast");
}

TEST_F(ComponentQueryTest, FindObjectsOfTypeByMode)
{
    BuildTree();
    TestAsset* asset = Object::Produce<TestAsset>();
    asset->SetIsPersistent(true);
    // A script host outside any game object: a scriptable-object script.
    QueryHost* loose = Object::Produce<QueryHost>();
    loose->m_ScriptClass = Class("Tavrin.Tests", "Idler");
    // This value is what sets loose apart from orphan. Neither has a game object, but mode 1 lists
    // loose and leaves out orphan, whose script type stays 0.
    loose->m_ScriptType = 1;
    scripting_zelto_engine_object_new(loose->m_ScriptClass, loose);
    m_Labels[loose->GetInstanceID()] = "loose";
    QueryHost* orphan = Object::Produce<QueryHost>();
    orphan->m_ScriptClass = Class("Tavrin.Tests", "Idler");
    scripting_zelto_engine_object_new(orphan->m_ScriptClass, orphan);
    m_Labels[orphan->GetInstanceID()] = "orphan";
    QueryBox* hidden = Object::Produce<QueryBox>();
    // The flag is what hides this box from mode 0, not the lack of a game object, since mode 0
    // does list orphan. Mode 2 lists the box as well.
    hidden->SetHideFlags(Object::kDontSaveInEditor);
    m_Labels[hidden->GetInstanceID()] = "hidden";

    struct Row
    {
        const char* nameSpace;
        const char* type;
        int32_t mode;
        // The labels are compared as a set because the result is ordered by instance ID and not by
        // hierarchy; that order is checked separately below.
        std::set<std::string> expected;
    };
    // Mode 0 takes active and inactive objects, mode 1 leaves out those that are inactive, and
    // mode 2 adds hidden ones to mode 0. For boxes, mode 1 leaves just root.box: a1 and b are
    // inactive themselves, and b1 is inactive through b.
    const std::vector<Row> rows = {
        {"ZeltoEngine", "QueryBox", 0, {"root.box", "a1.box", "b.box", "b1.box"}},
        {"ZeltoEngine", "QueryBox", 2, {"root.box", "a1.box", "b.box", "b1.box", "hidden"}},
        {"ZeltoEngine", "QueryBox", 1, {"root.box"}},
        {"Tavrin.Tests", "Idler", 0, {"c.idler", "loose", "orphan"}},
        {"Tavrin.Tests", "Idler", 1, {"c.idler", "loose"}},
        {"Tavrin.Tests", "Mover", 0, {"a.mover", "b.fast"}},
        {"Tavrin.Tests", "Mover", 1, {"a.mover"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.type) + " mode " + std::to_string(row.mode));
        ScriptingArrayPtr found = Scripting::FindObjectsOfType(TypeObject(row.nameSpace, row.type), row.mode);
        ASSERT_NE(found, nullptr);
        const Names labels = Labels(found);
        EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()), row.expected);
        // By ascending instance ID.
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < scripting_array_length(found); ++i)
            ids.push_back(Scripting::GetInstanceIDFor(*static_cast<ScriptingObjectPtr*>(scripting_array_element_ptr(found, i, sizeof(void*)))));
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        EXPECT_EQ(pelmar_class_get_element_class(pelmar_object_get_class(reinterpret_cast<PelmarObject*>(found))),
                  reinterpret_cast<PelmarClass*>(Class(row.nameSpace, row.type)));
    }

    Lines().clear();
    EXPECT_EQ(Scripting::FindObjectsOfType(nullptr, 0), nullptr);
    // Interfaces are accepted by the component queries but refused here, with a log line and a
    // null result instead of an exception.
    EXPECT_EQ(Scripting::FindObjectsOfType(TypeObject("Tavrin.Tests", "IShape"), 0), nullptr);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_NE(Lines()[0].text.find("FindAllObjectsOfType: Invalid Type"), std::string::npos);
    EXPECT_NE(Lines()[1].text.find("FindAllObjectsOfType: The type has to be derived from ZeltoEngine.Object. Type is IShape."),
              std::string::npos);
    // These objects belong to no game object, so the clean-up through m_Roots does not reach them
    // and the test must destroy them itself.
    for (Object* object : {static_cast<Object*>(asset), static_cast<Object*>(loose), static_cast<Object*>(orphan),
                           static_cast<Object*>(hidden)})
        DestroySingleObject(object);
}

TEST_F(ComponentQueryTest, SendMessageCallsLiveScriptsInComponentOrder)
{
    GameObject* go = Make("target");
    QueryHost* first = AddHost(go, "first", "Mover");
    // This host knows the method but has no live instance, while second is live but does not know
    // it. Each condition alone is enough to be passed over, so just first and third are called.
    QueryHost* dead = AddHost(go, "dead", "Mover", false);
    QueryHost* second = AddHost(go, "second", "Idler");
    QueryHost* third = AddHost(go, "third", "Idler");
    first->m_Methods = {"Ping"};
    dead->m_Methods = {"Ping"};
    second->m_Methods = {"Other"};
    third->m_Methods = {"Ping"};
    EXPECT_TRUE(Scripting::SendScriptingMessage(*go, "Ping", nullptr));
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(s_Calls, (Names{"first.Ping", "third.Ping"}));
    s_Calls.clear();
    EXPECT_FALSE(Scripting::SendScriptingMessage(*go, "Nobody", nullptr));
    EXPECT_TRUE(s_Calls.empty());

    // A receiver that destroys the game object ends the message at once.
    first->m_OnMessage = [&]() { DestroyObjectHighLevel_Internal(go); };
    // The result is still true because first took the message. third would answer too, but it has
    // been destroyed by then, so the loop must not go on to it.
    EXPECT_TRUE(Scripting::SendScriptingMessage(*go, "Ping", nullptr));
    EXPECT_EQ(s_Calls, (Names{"first.Ping"}));
}

TEST_F(ComponentQueryTest, SendMessageToAnInactiveObjectIsRefusedAndDuringAwakeOnlyWarned)
{
    GameObject* go = Make("target");
    AddHost(go, "only", "Idler")->m_Methods = {"Ping"};
    go->Deactivate();
    go->SetSelfActive(false);
    EXPECT_FALSE(Scripting::SendScriptingMessage(*go, "Ping", nullptr));
    EXPECT_TRUE(s_Calls.empty());

    go->SetSelfActive(true);
    go->Activate();
    Lines().clear();
    const uint32_t previous = SetExecutionRestrictions(kDisableSendMessage);
    // The restriction adds a warning but does not stop the message: the host is called and the
    // result is true.
    EXPECT_TRUE(Scripting::SendScriptingMessage(*go, "Ping", nullptr));
    // Restored before the checks, so that a failing one does not leave the restriction in force
    // for later tests.
    SetExecutionRestrictions(previous);
    EXPECT_EQ(s_Calls, (Names{"only.Ping"}));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].text.find("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate."),
              std::string::npos);
}

TEST_F(ComponentQueryTest, DestroyWithoutDelayDisablesBehavioursOneLevelDownAtOnceAndDestroysLater)
{
    GameObject* root = Make("root");
    QueryHost* own = AddHost(root, "own", "Idler");
    GameObject* child = Make("child", root);
    QueryHost* childHost = AddHost(child, "child", "Idler");
    GameObject* grandChild = Make("grandChild", child);
    QueryHost* grandChildHost = AddHost(grandChild, "grandChild", "Idler");
    const int32_t rootID = root->GetInstanceID();

    // A delay of zero still goes through the delayed calls. What happens at once is the disabling
    // of the behaviours on the object and on its direct children.
    Scripting::DestroyObjectFromScripting(rootID, 0.0f, nullptr);
    EXPECT_FALSE(own->GetEnabled());
    EXPECT_FALSE(childHost->GetEnabled());
    // Two levels below the root, so it stays enabled until the whole tree is destroyed.
    EXPECT_TRUE(grandChildHost->GetEnabled());
    // Still there until the delayed calls run.
    EXPECT_NE(Object::IDToPointer(rootID), nullptr);
    // The queued destroy needs both steps: a new frame moves the clock on, and Update runs the
    // calls that are due.
    m_Clock.BeginFrame(1.0);
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
}

TEST_F(ComponentQueryTest, DestroyWithADelayWaitsAndLeavesBehavioursEnabled)
{
    GameObject* go = Make("go");
    QueryHost* host = AddHost(go, "host", "Idler");
    const int32_t hostID = host->GetInstanceID();
    m_Clock.BeginFrame(1.0);
    // Asked for at time 1.0 with a delay of 2.0, the destroy is due at 3.0: the update at 2.5
    // leaves the host alone, the one at 3.5 destroys it.
    Scripting::DestroyObjectFromScripting(hostID, 2.0f, nullptr);
    EXPECT_TRUE(host->GetEnabled());
    m_Clock.BeginFrame(2.5);
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_NE(Object::IDToPointer(hostID), nullptr);
    m_Clock.BeginFrame(3.5);
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(Object::IDToPointer(hostID), nullptr);
    // Just the component was destroyed; the game object lives on with its transform.
    EXPECT_EQ(go->GetComponentCount(), 1);
    // A missing object is ignored.
    Scripting::DestroyObjectFromScripting(hostID, 0.0f, nullptr);
}

TEST_F(ComponentQueryTest, InvokeCallsByNameAndCancelMatchesExactNamesOnly)
{
    GameObject* go = Make("go");
    QueryHost* host = AddHost(go, "host", "Idler");
    // Starting at time 0 makes each delay below equal to the time at which the call is due.
    m_Clock.BeginFrame(0.0);
    InvokeDelayed(*host, "Fire", 1.0f, 0.0f);
    InvokeDelayed(*host, "FireAgain", 1.0f, 0.0f);
    // Due first at 0.5 and then once every 1.0, so next at 1.5.
    InvokeDelayed(*host, "Tick", 0.5f, 1.0f);
    EXPECT_TRUE(IsInvoking(*host));
    EXPECT_TRUE(IsInvoking(*host, "Fire"));
    // Part of a name must not match. The same rule is tested the other way round below, where
    // cancelling "Fire" has to leave "FireAgain" waiting.
    EXPECT_FALSE(IsInvoking(*host, "Fir"));
    // An explicit null name matches nothing, unlike the form without a name, which asks about all
    // invokes of the host.
    EXPECT_FALSE(IsInvoking(*host, nullptr));

    // Another kind of delayed call on the behaviour is not touched.
    Scripting::DestroyObjectFromScripting(host->GetInstanceID(), 100.0f, nullptr);
    // Four calls wait at this point, three invokes and the destroy, and cancelling one name must
    // remove exactly one of them.
    const size_t records = m_Delayed->GetRecordCount();
    CancelInvoke(*host, "Fire");
    EXPECT_EQ(m_Delayed->GetRecordCount(), records - 1);
    EXPECT_FALSE(IsInvoking(*host, "Fire"));
    EXPECT_TRUE(IsInvoking(*host, "FireAgain"));

    m_Clock.BeginFrame(1.0);
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    // Calls run by due time and not in the order they were queued: Tick at 0.5 comes before
    // FireAgain at 1.0.
    EXPECT_EQ(s_Calls, (Names{"host.Tick", "host.FireAgain"}));
    // The one-shot call is gone; the repeating one stays.
    EXPECT_FALSE(IsInvoking(*host, "FireAgain"));
    EXPECT_TRUE(IsInvoking(*host, "Tick"));
    // Just past 1.5, the time of the second Tick.
    m_Clock.BeginFrame(1.6);
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(s_Calls.back(), "host.Tick");

    CancelInvoke(*host);
    EXPECT_FALSE(IsInvoking(*host));
    // The delayed destroy survives cancelling every invoke.
    EXPECT_EQ(m_Delayed->GetRecordCount(), 1u);

    // A call whose script instance is gone does nothing.
    s_Calls.clear();
    QueryHost* dead = AddHost(go, "dead", "Idler", false);
    // With no delay, the call is due by the update at 2.0. The hook would record any name, so an
    // empty s_Calls shows that the missing instance stopped it, and the last check shows that no
    // record stays behind.
    InvokeDelayed(*dead, "Fire", 0.0f, 0.0f);
    m_Clock.BeginFrame(2.0);
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_TRUE(s_Calls.empty());
    EXPECT_FALSE(IsInvoking(*dead));
}
} // namespace

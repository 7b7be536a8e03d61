/*
 * Checks that script classes described by C++ structs look and behave the same when reached
 * through the runtime's embedding functions. The first tests walk the fields and methods of the
 * opened assembly and compare them with offsetof, sizeof and expected signatures; the next ones
 * create objects, invoke methods by name and read the same memory through the structs. Others
 * register misdescribed classes, combine and remove delegates held in a static field, and follow
 * objects through collections by weak handles. Code that may raise a script exception outside
 * pelmar_runtime_invoke runs inside pelmar::CallScript, which returns the exception object, or
 * null when there was none.
 */
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestFixture.h"

#include <cstddef>
#include <functional>
#include <vector>


namespace authoringtest
{
namespace
{
// One expected field of the table below, in the order in which the runtime lists them.
struct FieldRow
{
    const char* name;
    // Counted from the start of the object for an instance field, header included, and from the
    // start of the Statics struct for a static one.
    size_t offset;
    int typeCode;
    const char* typeName;
    bool serialized;
};

TEST_F(AuthoringTest, FieldsAppearInDeclarationOrderWithNativeOffsetsAndTypes)
{
    using E = EffectController;
    // Instance fields come first and static ones after them. The static offsets start again at
    // zero, since s_Registry is the first member of Statics, so an offset alone does not identify
    // a field.
    const FieldRow expected[] = {
        {"m_Priority", offsetof(E, m_Priority), PELMAR_TYPE_I4, "System.Int32", true},
        {"m_Intensity", offsetof(E, m_Intensity), PELMAR_TYPE_R4, "System.Single", true},
        {"m_Name", offsetof(E, m_Name), PELMAR_TYPE_STRING, "System.String", false},
        {"m_Next", offsetof(E, m_Next), PELMAR_TYPE_CLASS, "Tavrin.EffectController", false},
        {"m_Offset", offsetof(E, m_Offset), PELMAR_TYPE_VALUETYPE, "ZeltoEngine.Vector3", false},
        {"m_Children", offsetof(E, m_Children), PELMAR_TYPE_GENERICINST,
         "System.Collections.Generic.List`1<Tavrin.EffectController>", false},
        {"m_Changes", offsetof(E, m_Changes), PELMAR_TYPE_I4, "System.Int32", false},
        {"s_Registry", offsetof(E::Statics, s_Registry), PELMAR_TYPE_GENERICINST,
         "System.Collections.Generic.Dictionary`2<System.String,Tavrin.EffectController>", false},
        {"s_Changed", offsetof(E::Statics, s_Changed), PELMAR_TYPE_CLASS, "System.MulticastDelegate", false},
        {"s_Constructed", offsetof(E::Statics, s_Constructed), PELMAR_TYPE_I4, "System.Int32", false},
    };
    PelmarClass* serializeField = Class("ZeltoEngine", "SerializeField");
    ASSERT_NE(serializeField, nullptr);
    // A null iterator starts the walk; the call advances it and returns null after the last field,
    // which ends the loop.
    void* iter = nullptr;
    size_t index = 0;
    while (PelmarField* field = pelmar_class_get_fields(Controller(), &iter))
    {
        // Must be an ASSERT: with more fields than rows, going on would read past the end of the
        // table.
        ASSERT_LT(index, std::size(expected));
        const FieldRow& row = expected[index++];
        // Adds the row's name to each failure below, which would otherwise show only the values
        // compared.
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(pelmar_field_get_name(field), row.name);
        EXPECT_EQ(pelmar_field_get_offset(field), static_cast<int32_t>(row.offset));
        EXPECT_EQ(pelmar_type_get_type(pelmar_field_get_type(field)), row.typeCode);
        EXPECT_EQ(pelmar_field_has_attribute(field, serializeField) != 0, row.serialized);
    }
    // Catches the opposite case, a class with too few fields, where the loop simply ends early.
    EXPECT_EQ(index, std::size(expected));
    // The instance size counts the object header, which is the first member of the struct. Vector3
    // has no header, so its value size is that of its three floats alone.
    EXPECT_EQ(pelmar_class_instance_size(Controller()), static_cast<int32_t>(sizeof(E)));
    EXPECT_EQ(pelmar_class_value_size(Class("ZeltoEngine", "Vector3")), static_cast<int32_t>(sizeof(Vector3)));
}

TEST_F(AuthoringTest, MethodsAppearInDeclarationOrderWithSignaturesFromTheirFunctions)
{
    struct Row
    {
        const char* name;
        int paramCount;
        bool isStatic;
        int returnCode;
    };
    // Construct is listed as .ctor, and the inline accessors GetPriority and SetPriority as
    // get_Priority and set_Priority. The accessors come last here although the struct declares
    // them earlier, so the order is that of the registration and not that of the struct.
    const Row expected[] = {
        {".ctor", 0, false, PELMAR_TYPE_VOID},       {"SetIntensity", 1, false, PELMAR_TYPE_VOID},
        {"GetIntensity", 0, false, PELMAR_TYPE_R4},  {"Describe", 0, false, PELMAR_TYPE_STRING},
        {"Register", 1, false, PELMAR_TYPE_VOID},    {"OnChanged", 0, false, PELMAR_TYPE_VOID},
        {"Fail", 0, false, PELMAR_TYPE_VOID},        {"SubscribeAgain", 0, false, PELMAR_TYPE_VOID},
        {"Offset", 2, false, PELMAR_TYPE_VALUETYPE}, {"NativeAdd", 2, true, PELMAR_TYPE_I4},
        {"TryParse", 2, true, PELMAR_TYPE_BOOLEAN},  {"RaiseChanged", 0, true, PELMAR_TYPE_I4},
        {"get_Priority", 0, false, PELMAR_TYPE_I4},  {"set_Priority", 1, false, PELMAR_TYPE_VOID},
    };
    void* iter = nullptr;
    size_t index = 0;
    while (PelmarMethod* method = pelmar_class_get_methods(Controller(), &iter))
    {
        ASSERT_LT(index, std::size(expected));
        const Row& row = expected[index++];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(pelmar_method_get_name(method), row.name);
        EXPECT_EQ(pelmar_method_get_param_count(method), row.paramCount);
        // The runtime answers whether a method is an instance method, so a zero means static.
        EXPECT_EQ(pelmar_method_is_instance(method) == 0, row.isStatic);
        EXPECT_EQ(pelmar_type_get_type(pelmar_method_get_return_type(method)), row.returnCode);
    }
    EXPECT_EQ(index, std::size(expected));

    // A non-const reference parameter is an out parameter of the script method.
    PelmarType* out = pelmar_method_get_param(Method("TryParse"), 1);
    // Being by reference is a property beside the type code: the code still names the float that
    // the parameter refers to.
    EXPECT_TRUE(pelmar_type_is_byref(out));
    EXPECT_EQ(pelmar_type_get_type(out), PELMAR_TYPE_R4);
}

TEST_F(AuthoringTest, SubclassStartsWithItsBaseAndAddsItsFieldsAfterIt)
{
    PelmarClass* special = Class("Tavrin", "SpecialController");
    ASSERT_NE(special, nullptr);
    // Pointer equality is enough here, as the class looked up by name and the one recorded as
    // parent must be the same object.
    EXPECT_EQ(pelmar_class_get_parent(special), Controller());
    PelmarField* weight = pelmar_class_get_field_from_name(special, "m_Weight");
    // offsetof counts from the start of the whole object, so the expected value includes the base
    // struct and any padding the compiler puts before the double.
    EXPECT_EQ(pelmar_field_get_offset(weight), static_cast<int32_t>(offsetof(SpecialController, m_Weight)));
    // The field belongs to the base class, so this lookup has to go on from the subclass to its
    // parent.
    EXPECT_NE(pelmar_class_get_field_from_name(special, "m_Intensity"), nullptr);
}

TEST_F(AuthoringTest, InstanceIsCreatedAndInvokedByName)
{
    EffectController* controller = NewController();
    // Both values come from the constructor, which shows that it ran, and ran once.
    EXPECT_EQ(controller->m_Intensity, 1.0f);
    EXPECT_EQ(pelmar::Statics<EffectController>().s_Constructed, 1);

    PelmarObject* exc = nullptr;
    float intensity = 2.5f;
    // A value argument is passed as the address of the value; a reference argument, as in
    // registerArgs below, is the object pointer itself.
    void* setArgs[] = {&intensity};
    pelmar_runtime_invoke(Method("SetIntensity"), controller, setArgs, &exc);
    ASSERT_EQ(exc, nullptr);
    PelmarObject* boxed = pelmar_runtime_invoke(Method("GetIntensity"), controller, nullptr, &exc);
    // A value result comes back boxed, and unboxing gives the address of the value inside the box.
    EXPECT_EQ(*static_cast<float*>(pelmar_object_unbox(boxed)), 2.5f);

    PelmarString* name = pelmar_string_new_wrapper("glow");
    void* registerArgs[] = {name};
    pelmar_runtime_invoke(Method("Register"), controller, registerArgs, &exc);
    ASSERT_EQ(exc, nullptr);
    // The text joins the name given to Register with the intensity set before it, so both earlier
    // calls must have reached this object.
    EXPECT_EQ(Utf8(pelmar_runtime_invoke(Method("Describe"), controller, nullptr, &exc)), "glow:2.5");

    int32_t priority = 9;
    void* priorityArgs[] = {&priority};
    pelmar_runtime_invoke(Method("set_Priority"), controller, priorityArgs, &exc);
    EXPECT_EQ(*static_cast<int32_t*>(pelmar_object_unbox(pelmar_runtime_invoke(Method("get_Priority"), controller,
                                                                                nullptr, &exc))),
              9);

    // Scaled by 2 this gives (2, 4, 6). x and z are read from the returned box and y from the
    // object's field, so the method must both return the result and store it.
    Vector3 delta{1, 2, 3};
    float scale = 2;
    void* offsetArgs[] = {&delta, &scale};
    PelmarObject* offset = pelmar_runtime_invoke(Method("Offset"), controller, offsetArgs, &exc);
    const Vector3 result = *static_cast<Vector3*>(pelmar_object_unbox(offset));
    EXPECT_EQ(result.x, 2);
    EXPECT_EQ(result.z, 6);
    EXPECT_EQ(controller->m_Offset.y, 4);
}

TEST_F(AuthoringTest, OutParameterAndInternalCallGoThroughTheRuntime)
{
    PelmarObject* exc = nullptr;
    float parsed = 0;
    // The string goes in as its object pointer, the out parameter as the address of the float that
    // receives the value. A static method takes null in place of the object.
    void* args[] = {pelmar_string_new_wrapper("0.25"), &parsed};
    PelmarObject* ok = pelmar_runtime_invoke(Method("TryParse"), nullptr, args, &exc);
    EXPECT_TRUE(*static_cast<bool*>(pelmar_object_unbox(ok)));
    EXPECT_EQ(parsed, 0.25f);

    int32_t a = 4, b = 2;
    void* addArgs[] = {&a, &b};
    // With a = 4 and b = 2 the function registered by the fixture computes 4 * 10 + 2 = 42;
    // swapped arguments would give 24.
    for (int call = 0; call < 2; ++call) // the second call uses the resolved function
    {
        PelmarObject* sum = pelmar_runtime_invoke(Method("NativeAdd"), nullptr, addArgs, &exc);
        ASSERT_EQ(exc, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(pelmar_object_unbox(sum)), 42);
    }
}

TEST_F(AuthoringTest, UnknownInternalCallRaisesMissingMethodAtTheCallSite)
{
    // Creating the call object raises nothing. The name is looked up when it is called, which is
    // why only the call stands inside CallScript.
    pelmar::InternalCall<void()> missing("Tavrin.EffectController::NotThere()");
    PelmarObject* exc = pelmar::CallScript([&] { missing(); });
    EXPECT_EQ(ClassName(exc), "System.MissingMethodException");
}

// Two fields of one type, so that nothing but their offsets tells a right description from a wrong
// one.
struct Swapped
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Swapped";
    PelmarObject header;
    int32_t first;
    int32_t second;
};

// Left out of every registration on purpose: it is the missing base of Orphan and the class that
// an import cannot find.
struct Unregistered
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Unregistered";
    PelmarObject header;
};

// Itself well formed, with its base as the first member and named by Parent; only the unregistered
// base makes its registration fail.
struct Orphan
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Orphan";
    using Parent = Unregistered;
    Unregistered base;
};

// A member of another struct, even one of the same name and type, is
// refused when the class is compiled.
struct Lookalike
{
    PelmarObject header;
    // Moves first to another offset than it has in Swapped, so accepting this member there would
    // describe the wrong bytes.
    int64_t padding;
    int32_t first;
};
// Turns the question whether builder.Field(field) compiles into a value, so a refusal can be
// asserted without breaking the build.
template<class T, class Field>
concept AcceptsField = requires(pelmar::ClassBuilder<T>& builder, const Field& field) { builder.Field(field); };
// The accepted case proves that the concept can be satisfied; without it the two refusals below
// could hold for an unrelated reason.
static_assert(AcceptsField<Swapped, decltype(PELMAR_MEMBER(Swapped, first))>);
static_assert(!AcceptsField<Swapped, decltype(PELMAR_MEMBER(Lookalike, first))>);
// A plain FieldInfo does not carry the struct it came from in its type, so the builder has nothing
// to check and must refuse it.
static_assert(!AcceptsField<Swapped, pelmar::FieldInfo>);

// Each case describes one mistake to a new Registration and expects it as the result of the
// registration, not as an exception or a crash.
TEST_F(AuthoringTest, MisdescribedClassesFailTheRegistration)
{
    struct Case
    {
        const char* what;
        std::function<void(pelmar::Registration&)> describe;
    };
    const Case cases[] = {
        {"fields out of order",
         [](pelmar::Registration& r) {
             r.Class<Swapped>().Field(PELMAR_MEMBER(Swapped, second)).Field(PELMAR_MEMBER(Swapped, first));
         }},
        {"a field twice",
         [](pelmar::Registration& r) {
             r.Class<Swapped>().Field(PELMAR_MEMBER(Swapped, first)).Field(PELMAR_MEMBER(Swapped, first));
         }},
        {"base not registered", [](pelmar::Registration& r) { r.Class<Orphan>(); }},
        {"name taken", [](pelmar::Registration& r) { r.Class<EffectController>(); }},
        {"import of an unknown class", [](pelmar::Registration& r) { r.Import<Unregistered>(r.Image()); }},
    };
    for (const Case& c : cases)
    {
        pelmar::Registration registration(m_Image);
        c.describe(registration);
        EXPECT_EQ(registration.Result(), 1) << c.what;
        pelmar_shutdown(); // a fresh runtime for the next case
        // Opens the assembly again and renews m_Image, which the next Registration takes. After
        // the last case it also leaves a running runtime for the correct description below and for
        // TearDown.
        SetUp();
    }
    // The class described in order registers both fields.
    pelmar::Registration registration(m_Image);
    // The same two fields as in the first case in the other order, which shows that the order
    // alone made that case fail.
    PelmarClass* swapped =
        registration.Class<Swapped>().Field(PELMAR_MEMBER(Swapped, first)).Field(PELMAR_MEMBER(Swapped, second)).Get();
    EXPECT_EQ(registration.Result(), 0);
    EXPECT_EQ(pelmar_field_get_offset(pelmar_class_get_field_from_name(swapped, "second")),
              static_cast<int32_t>(offsetof(Swapped, second)));
}

// ---- Delegates -------------------------------------------------------------

class DelegateTest : public AuthoringTest
{
protected:
    // DelegateCreate raises script exceptions for bad arguments, such as the null that Method
    // gives for an unknown name, so call this inside CallScript.
    pelmar::PelmarDelegate* Subscriber(EffectController* target, const char* method)
    {
        return pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), &target->header, Method(method));
    }
    void SetChanged(pelmar::PelmarDelegate* d) { pelmar::Statics<EffectController>().s_Changed = d; }
    pelmar::PelmarDelegate* Changed() { return pelmar::Statics<EffectController>().s_Changed; }
    // Returns how many subscribers threw. RaiseChanged catches their exceptions itself, so one
    // that gets out of it fails the test.
    int32_t Raise()
    {
        PelmarObject* exc = nullptr;
        PelmarObject* failures = pelmar_runtime_invoke(Method("RaiseChanged"), nullptr, nullptr, &exc);
        EXPECT_EQ(exc, nullptr);
        return *static_cast<int32_t*>(pelmar_object_unbox(failures));
    }
};

TEST_F(DelegateTest, EverySubscriberRunsWhenOneThrowsAndItsExceptionIsCaught)
{
    EffectController* a = NewController();
    EffectController* b = NewController();
    EffectController* c = NewController();
    ASSERT_EQ(pelmar::CallScript([&] {
                  pelmar::PelmarDelegate* d = nullptr;
                  // The first element spells out std::pair to give the list its type, and the
                  // braced ones after it convert to that type. Combining with the initial null
                  // gives the first subscriber alone.
                  for (auto [target, method] : {std::pair{a, "OnChanged"}, {b, "Fail"}, {c, "OnChanged"}})
                      d = pelmar::DelegateCombine(d, Subscriber(target, method));
                  SetChanged(d);
              }),
              nullptr);
    EXPECT_EQ(pelmar::DelegateCallCount(Changed()), 3);
    // Only b throws, so one failure is counted.
    EXPECT_EQ(Raise(), 1);
    // One change for each of the three: Fail counts its call before it throws, and c still runs
    // although it comes after b.
    EXPECT_EQ(a->m_Changes + b->m_Changes + c->m_Changes, 3);

    // Invoked plainly, the failure stops the invocation and reaches the caller.
    PelmarObject* exc = pelmar::CallScript([&] { pelmar::DelegateInvoke(Changed(), nullptr, nullptr); });
    EXPECT_EQ(ClassName(exc), "System.InvalidOperationException");
    // The plain invocation ran a a second time and stopped at b, so c keeps the count of the first
    // round.
    EXPECT_EQ(a->m_Changes, 2);
    EXPECT_EQ(c->m_Changes, 1);
}

TEST_F(DelegateTest, RemoveTakesTheLastMatchOfTargetAndMethod)
{
    EffectController* a = NewController();
    EffectController* b = NewController();
    ASSERT_EQ(pelmar::CallScript([&] {
                  pelmar::PelmarDelegate* d = nullptr;
                  // The combined list is a.OnChanged, b.OnChanged, a.OnChanged, a.Fail. The two
                  // removals that match leave a.OnChanged and b.OnChanged.
                  for (auto [target, method] :
                       {std::pair{a, "OnChanged"}, {b, "OnChanged"}, {a, "OnChanged"}, {a, "Fail"}})
                      d = pelmar::DelegateCombine(d, Subscriber(target, method));
                  // A new delegate equal by target and method removes the last a.OnChanged.
                  d = pelmar::DelegateRemove(d, Subscriber(a, "OnChanged"));
                  d = pelmar::DelegateRemove(d, Subscriber(a, "Fail"));
                  // Nothing matches: the delegate comes back unchanged.
                  pelmar::PelmarDelegate* same = pelmar::DelegateRemove(d, Subscriber(b, "Fail"));
                  // The same pointer and not merely an equal list.
                  EXPECT_EQ(same, d);
                  SetChanged(d);
              }),
              nullptr);
    // Two entries, neither of them Fail, so the raise reports no failure and adds one change to
    // each controller.
    EXPECT_EQ(pelmar::DelegateCallCount(Changed()), 2);
    EXPECT_EQ(Raise(), 0);
    EXPECT_EQ(a->m_Changes, 1);
    EXPECT_EQ(b->m_Changes, 1);

    ASSERT_EQ(pelmar::CallScript([&] {
                  pelmar::PelmarDelegate* d = pelmar::DelegateRemove(Changed(), Subscriber(a, "OnChanged"));
                  SetChanged(pelmar::DelegateRemove(d, Subscriber(b, "OnChanged")));
              }),
              nullptr);
    // Removing the last entry gives null and not a delegate with an empty list, so a null check is
    // enough to see whether anyone subscribes.
    EXPECT_EQ(Changed(), nullptr);
}

// SubscribeAgain changes the static delegate while it is being invoked. An invocation must go
// through the list it started with, or it would run the entries that its own subscribers add.
TEST_F(DelegateTest, InvocationListIsReadOncePerCall)
{
    EffectController* a = NewController();
    ASSERT_EQ(pelmar::CallScript([&] { SetChanged(Subscriber(a, "SubscribeAgain")); }), nullptr);
    Raise(); // adds OnChanged, which must not run in this invocation
    EXPECT_EQ(a->m_Changes, 0);
    Raise(); // runs OnChanged once and adds another
    EXPECT_EQ(a->m_Changes, 1);
    // The list grew from one entry to two in the first raise and to three in the second.
    EXPECT_EQ(pelmar::DelegateCallCount(Changed()), 3);
}

// Each mistake must arrive as a script exception that CallScript can return, not as a failed
// native access.
TEST_F(DelegateTest, BadDelegatesGiveClearErrors)
{
    EffectController* a = NewController();
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* exception;
    };
    // The lambdas only store the calls; they run inside CallScript in the loop below, where a
    // raised exception is caught.
    const Case cases[] = {
        {"invoke null", [] { pelmar::DelegateInvoke(nullptr, nullptr, nullptr); }, "System.NullReferenceException"},
        {"no target", [&] { pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), nullptr, Method("OnChanged")); },
         "System.ArgumentNullException"},
        {"no delegate class",
         [&] { pelmar::DelegateCreate(Controller(), &a->header, Method("OnChanged")); }, "System.ArgumentException"},
        {"unknown method", [&] { pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), &a->header, nullptr); },
         "System.ArgumentNullException"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassName(pelmar::CallScript(c.call)), c.exception) << c.what;
}

// ---- Collection ------------------------------------------------------------

TEST_F(AuthoringTest, CollectionKeepsWhatStaticsReachAndFreesTheRest)
{
    // Weak handles, so that the test can ask about the objects later without keeping them alive
    // itself.
    std::vector<uint32_t> kept, freed;
    ASSERT_EQ(pelmar::CallScript([&] {
                  auto weak = [](EffectController* c) { return pelmar_gchandle_new_weakref(&c->header, 0); };
                  // Registered: reachable through the static dictionary.
                  EffectController* registered = NewController();
                  void* args[] = {pelmar::NewString("registered")};
                  pelmar_runtime_invoke(Method("Register"), registered, args, nullptr);
                  // A child in the registered controller's list.
                  EffectController* child = NewController();
                  // Only the list refers to the child, so the collector has to go from the
                  // dictionary to the controller, its list and the list's array to find it.
                  registered->m_Children.Add(child);
                  // Linked from the child's next field.
                  EffectController* linked = NewController();
                  // Makes the chain one step longer: linked is reachable only through a plain
                  // reference field of an object that is itself reachable only through the list.
                  pelmar::StoreReference(&child->header, &child->m_Next, linked);
                  // The target of the static delegate.
                  EffectController* subscriber = NewController();
                  // Nothing but the delegate's target refers to the subscriber.
                  pelmar::Statics<EffectController>().s_Changed = pelmar::DelegateCreate(
                      pelmar::CoreClass("System", "Action"), &subscriber->header, Method("OnChanged"));
                  kept = {weak(registered), weak(child), weak(linked), weak(subscriber)};

                  // Unreachable: one alone, and a pair that refer to each other.
                  EffectController* alone = NewController();
                  EffectController* first = NewController();
                  EffectController* second = NewController();
                  // The pair keeps itself alive under reference counting; a collector that starts
                  // from the roots must free both.
                  pelmar::StoreReference(&first->header, &first->m_Next, second);
                  pelmar::StoreReference(&second->header, &second->m_Next, first);
                  freed = {weak(alone), weak(first), weak(second)};
              }),
              nullptr);
    // The first collection keeps what script code just allocated; the
    // second sees only the roots.
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    for (uint32_t handle : kept)
        EXPECT_NE(pelmar_gchandle_get_target(handle), nullptr);
    for (uint32_t handle : freed)
        EXPECT_EQ(pelmar_gchandle_get_target(handle), nullptr);

    // What survived is intact: the dictionary still finds the controller.
    EffectController* found = nullptr;
    // The key is a new string with the same characters, so the entry must be found by content and
    // not by identity.
    ASSERT_EQ(pelmar::CallScript([&] {
                  pelmar::Statics<EffectController>().s_Registry.TryGetValue(pelmar::NewString("registered"), found);
              }),
              nullptr);
    ASSERT_NE(found, nullptr);
    // The child and its link are read again through the controller found, since the local pointers
    // of the first script body are gone.
    EXPECT_EQ(found->m_Children.Count(), 1);
    EXPECT_NE(found->m_Children[0]->m_Next, nullptr);
    for (uint32_t handle : kept)
        pelmar_gchandle_free(handle);
    // A handle outlives its target and has to be freed even when the target is already gone.
    for (uint32_t handle : freed)
        pelmar_gchandle_free(handle);
}
} // namespace
} // namespace authoringtest

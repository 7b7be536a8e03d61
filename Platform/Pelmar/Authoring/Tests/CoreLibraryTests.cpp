// The core library beyond text and boxing: sets, queues, lists, the
// exception hierarchy, reflection, enumerators, events, monitors, thread
// statics, Math and the stopwatch.
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>


namespace authoringtest
{
namespace
{
// Adds the host's view of further script types to the fixture, and two ways to run script code:
// Script for bodies that must not raise, Raised for bodies whose exception is the result.
class CoreLibraryTest : public AuthoringTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it starts the runtime and sets m_Image, which the registration below
        // needs.
        AuthoringTest::SetUp();
        pelmar::Registration imports(m_Image);
        imports.Import<SpecialController>(m_Image);
        imports.Import<Countdown>(m_Image);
        imports.Import<Notifier>(m_Image);
        imports.Import<ExecutionOrder>(m_Image);
        // Import reports a class it cannot find through Result and not at the call, so one check
        // covers all four.
        ASSERT_EQ(imports.Result(), 0);
    }

    // Runs script code, failing the test on a script exception.
    static void Script(const std::function<void()>& body)
    {
        PelmarObject* exc = pelmar::CallScript(body);
        // The message is read as the exception's first field, directly after the object header.
        // The streamed text is evaluated only when the expectation fails, and the conditional
        // keeps a null exception from being read.
        EXPECT_EQ(exc, nullptr) << ClassName(exc) << ": "
                                << (exc ? Utf8(*reinterpret_cast<PelmarObject**>(
                                              reinterpret_cast<char*>(exc) + PELMAR_OBJECT_HEADER_SIZE))
                                        : "");
    }
    // Gives "(none)" when the body raises nothing, so a missing exception shows up as a mismatch.
    static std::string Raised(const std::function<void()>& body) { return ClassName(pelmar::CallScript(body)); }

    template<class T>
    T* New(const char* name)
    {
        // Looks in the Tavrin namespace only. The cast below is unchecked, so T must be the struct
        // that describes the named class.
        PelmarObject* obj = pelmar_object_new(Class("Tavrin", name));
        PelmarObject* exc = nullptr;
        pelmar_runtime_object_init_exception(obj, &exc);
        EXPECT_EQ(exc, nullptr);
        return reinterpret_cast<T*>(obj);
    }
};

// ---- Generic classes -------------------------------------------------------------

TEST_F(CoreLibraryTest, GenericInstancesHaveTheirOwnLayoutsUnderOneDefinition)
{
    // The `1 at the end of the name is the script convention for a class with one type parameter.
    PelmarClass* definition = Class("Tavrin", "Holder`1");
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(pelmar_class_is_generic(definition));
    pelmar::Registration imports(m_Image);
    // The import fills ScriptClassInfo for this one argument type, which is read below; each
    // instance has to be imported by itself.
    imports.Import<Holder<float>>(m_Image);
    imports.Import<Holder<PelmarString*>>(m_Image);
    ASSERT_EQ(imports.Result(), 0);

    PelmarClass* single = pelmar::ScriptClassInfo<Holder<float>>::klass;
    PelmarClass* text = pelmar::ScriptClassInfo<Holder<PelmarString*>>::klass;
    ASSERT_NE(single, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(single, text);
    EXPECT_EQ(pelmar_class_get_generic_definition(single), definition);
    EXPECT_TRUE(pelmar_class_is_inflated(text));
    char* name = pelmar_type_get_name(pelmar_class_get_type(single));
    EXPECT_STREQ(name, "Tavrin.Holder`1<System.Single>");
    // The caller owns the name and releases it with the runtime's own function.
    pelmar_free(name);
    // Each instance has the layout of its own C++ instance.
    EXPECT_EQ(pelmar_class_instance_size(single), static_cast<int32_t>(sizeof(Holder<float>)));
    EXPECT_EQ(pelmar_class_instance_size(text), static_cast<int32_t>(sizeof(Holder<PelmarString*>)));
    // Alignment may put a pointer further along than a float, which can follow m_Reads directly,
    // so the offset has to come from this very instance.
    PelmarField* value = pelmar_class_get_field_from_name(text, "m_Value");
    EXPECT_EQ(pelmar_field_get_offset(value), static_cast<int32_t>(offsetof(Holder<PelmarString*>, m_Value)));
    // The parameter T has been replaced by the actual argument, so the field reports a string and
    // not a type variable.
    EXPECT_EQ(pelmar_type_get_type(pelmar_field_get_type(value)), PELMAR_TYPE_STRING);

    // Methods run on each instance; a reference held by one keeps its target.
    auto* holder = reinterpret_cast<Holder<PelmarString*>*>(pelmar_object_new(text));
    // The strong handle keeps the holder alive, so whether the string survives depends on the
    // holder's field alone.
    const uint32_t keep = pelmar_gchandle_new(&holder->header, 0);
    PelmarString* stored = pelmar_string_new_wrapper("kept");
    const uint32_t weak = pelmar_gchandle_new_weakref(&stored->object, 0);
    void* args[] = {stored};
    PelmarObject* exc = nullptr;
    // Set stores through StoreElement with the holder as the owner, so the runtime learns of the
    // new reference.
    pelmar_runtime_invoke(pelmar_class_get_method_from_name(text, "Set", 1), holder, args, &exc);
    ASSERT_EQ(exc, nullptr);
    pelmar_gc_collect(0);
    // Twice, because objects just allocated survive the first collection.
    pelmar_gc_collect(0);
    EXPECT_NE(pelmar_gchandle_get_target(weak), nullptr);
    PelmarObject* got = pelmar_runtime_invoke(pelmar_class_get_method_from_name(text, "Get", 0), holder, nullptr, &exc);
    EXPECT_EQ(Utf8(got), "kept");
    // Get counts its calls, so a one here shows that it ran once and on this object.
    EXPECT_EQ(holder->m_Reads, 1);
    // Looked up by its arguments, the definition gives the registered instance.
    PelmarClass* argument = pelmar_class_from_name(pelmar_get_corlib(), "System", "Single");
    // Inflating must find the class that is already there and not build a second one for the same
    // argument.
    EXPECT_EQ(pelmar_class_inflate(definition, &argument, 1), single);
    pelmar_gchandle_free(weak);
    pelmar_gchandle_free(keep);
}

// ---- Collections ---------------------------------------------------------------

TEST_F(CoreLibraryTest, HashSetKeepsOneOfEachInInsertionOrder)
{
    Script([&] {
        auto set = pelmar::HashSetRef<PelmarString*>::New();
        // Seven names, of which lips and face come twice, so five stay. Each is a new string
        // object, so the duplicates are recognised by their characters.
        for (const char* name : {"face", "lips", "eyes", "lips", "brows", "lashes", "face"})
            set.Add(pelmar::NewString(name));
        EXPECT_EQ(set.Count(), 5);
        EXPECT_FALSE(set.Add(pelmar::NewString("eyes")));
        EXPECT_TRUE(set.Remove(pelmar::NewString("lips")));
        EXPECT_FALSE(set.Contains(pelmar::NewString("lips")));
        EXPECT_TRUE(set.Add(pelmar::NewString("lips"))); // goes last now
        std::vector<std::string> order;
        for (PelmarString* item : set.Elements())
            order.push_back(pelmar::ToUtf8(item));
        // Removing lips kept the order of the others, and adding it again put it at the end and
        // not back into its old place.
        EXPECT_EQ(order, (std::vector<std::string>{"face", "eyes", "brows", "lashes", "lips"}));
        EXPECT_EQ(Raised([&] { set.Add(nullptr); }), "System.ArgumentNullException");
        set.Clear();
        EXPECT_EQ(set.Count(), 0);
        // Clear must reset the lookup as well as the elements: a stale entry would make Contains
        // true here or the following Add false.
        EXPECT_FALSE(set.Contains(pelmar::NewString("face")));
        EXPECT_TRUE(set.Add(pelmar::NewString("face")));
    });
}

TEST_F(CoreLibraryTest, QueueIsFirstInFirstOutAcrossWrapAndGrowth)
{
    Script([&] {
        auto queue = pelmar::QueueRef<int32_t>::New();
        // The items are consecutive numbers, so next counts what went in and expected what must
        // come out; any loss, repeat or reordering shows at once.
        int32_t next = 0, expected = 0;
        // Interleaved so that the ring wraps before it grows.
        for (int round = 0; round < 5; ++round)
        {
            // The rounds add 3, 4, 5, 6 and 7 items and take out two each, so 25 go in, 10 come
            // out and 15 are left for the loop below.
            for (int i = 0; i < 3 + round; ++i)
                queue.Enqueue(next++);
            for (int i = 0; i < 2; ++i)
            {
                // Peek leaves the item in place, so Dequeue must give the same one. The number
                // advances only with the Dequeue.
                EXPECT_EQ(queue.Peek(), expected);
                EXPECT_EQ(queue.Dequeue(), expected++);
            }
        }
        EXPECT_EQ(queue.Count(), next - expected);
        int32_t item = 0;
        // TryDequeue ends the loop by returning false on an empty queue, where Dequeue and Peek
        // raise.
        while (queue.TryDequeue(item))
            EXPECT_EQ(item, expected++);
        EXPECT_EQ(expected, next);
        EXPECT_EQ(Raised([&] { queue.Dequeue(); }), "System.InvalidOperationException");
        EXPECT_EQ(Raised([&] { queue.Peek(); }), "System.InvalidOperationException");
        // A default-constructed QueueRef refers to no queue, which raises like a null reference in
        // script code.
        EXPECT_EQ(Raised([] { pelmar::QueueRef<int32_t>().Count(); }), "System.NullReferenceException");
    });
}

// The queue and the set are held by static fields and so survive the collections; what they let go
// must not survive with them.
TEST_F(CoreLibraryTest, DequeuedAndClearedItemsAreNoLongerKeptAlive)
{
    uint32_t dequeued = 0, queued = 0, cleared = 0;
    Script([&] {
        auto& statics = pelmar::Statics<Notifier>();
        // A static field belongs to no object, so StoreReference takes null as the owner.
        pelmar::StoreReference(nullptr, &statics.s_Pending, pelmar::QueueRef<PelmarString*>::New().Get());
        pelmar::StoreReference(nullptr, &statics.s_Roots, pelmar::HashSetRef<PelmarObject*>::New().Get());
        PelmarString* first = pelmar::NewString("first");
        PelmarString* second = pelmar::NewString("second");
        PelmarString* member = pelmar::NewString("member");
        statics.s_Pending.Enqueue(first);
        statics.s_Pending.Enqueue(second);
        // Takes out "first". The queue has to clear that slot of its array too, or the string
        // would stay reachable through it.
        statics.s_Pending.Dequeue();
        statics.s_Roots.Add(&member->object);
        dequeued = pelmar_gchandle_new_weakref(&first->object, 0);
        queued = pelmar_gchandle_new_weakref(&second->object, 0);
        cleared = pelmar_gchandle_new_weakref(&member->object, 0);
    });
    // The first collection still keeps what the script body just allocated; the second goes by the
    // roots alone.
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(dequeued), nullptr);
    EXPECT_NE(pelmar_gchandle_get_target(queued), nullptr);
    // Still a member of the set at this point. Checking that it is alive now gives meaning to its
    // disappearance after Clear.
    EXPECT_NE(pelmar_gchandle_get_target(cleared), nullptr);
    Script([] { pelmar::Statics<Notifier>().s_Roots.Clear(); });
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(cleared), nullptr);
    for (uint32_t handle : {dequeued, queued, cleared})
        pelmar_gchandle_free(handle);
}

TEST_F(CoreLibraryTest, RemovedElementsAreNoLongerKeptAlive)
{
    // The last element is removed each time, so no later element moves over
    // its slot: only clearing the slot lets it go.
    std::vector<uint32_t> collections, removed, remaining;
    Script([&] {
        // Records a weak handle and returns the same string, so it can be wrapped around an
        // argument in place.
        const auto weak = [](std::vector<uint32_t>& into, PelmarString* str) {
            into.push_back(pelmar_gchandle_new_weakref(&str->object, 0));
            return str;
        };
        auto list = pelmar::ListRef<PelmarString*>::New();
        list.Add(weak(remaining, pelmar::NewString("list kept")));
        list.Add(weak(removed, pelmar::NewString("list removed")));
        // Removes by a new string with equal characters, so the stored string is held neither by
        // this call nor by a local variable.
        EXPECT_TRUE(list.Remove(pelmar::NewString("list removed")));
        auto dictionary = pelmar::DictionaryRef<PelmarString*, PelmarString*>::New();
        dictionary.Add(weak(remaining, pelmar::NewString("key kept")), weak(remaining, pelmar::NewString("value kept")));
        PelmarString* key = weak(removed, pelmar::NewString("key removed"));
        dictionary.Add(key, weak(removed, pelmar::NewString("value removed")));
        // The key and the value occupy separate places in the entry, and both have to be cleared.
        EXPECT_TRUE(dictionary.Remove(key));
        auto set = pelmar::HashSetRef<PelmarString*>::New();
        set.Add(weak(remaining, pelmar::NewString("set kept")));
        set.Add(weak(removed, pelmar::NewString("set removed")));
        EXPECT_TRUE(set.Remove(pelmar::NewString("set removed")));
        // Strong handles keep the collections themselves alive. Without them everything would be
        // freed, and the removed strings would be gone for the wrong reason.
        for (PelmarObject* collection : {&list.Get()->object, &dictionary.Get()->object, &set.Get()->object})
            collections.push_back(pelmar_gchandle_new(collection, 0));
    });
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    for (uint32_t handle : removed)
        EXPECT_EQ(pelmar_gchandle_get_target(handle), nullptr);
    for (uint32_t handle : remaining)
        EXPECT_NE(pelmar_gchandle_get_target(handle), nullptr);
    for (const auto* handles : {&collections, &removed, &remaining})
        for (uint32_t handle : *handles)
            pelmar_gchandle_free(handle);
}

TEST_F(CoreLibraryTest, ListInsertsRemovesAndFindsWithBoundsChecks)
{
    Script([&] {
        // The argument is a capacity: the array has two slots at once, while the list is still
        // empty.
        auto list = pelmar::ListRef<PelmarString*>::New(2);
        ASSERT_NE(list.Get()->items, nullptr);
        EXPECT_EQ(list.Get()->items->length, 2u);
        for (const char* name : {"b", "d"})
            list.Add(pelmar::NewString(name));
        // From b, d the three inserts make a b d, then a b c d, then a b c d e. The last index
        // equals the count, which is allowed and appends.
        list.Insert(0, pelmar::NewString("a"));
        list.Insert(2, pelmar::NewString("c"));
        list.Insert(4, pelmar::NewString("e"));
        EXPECT_EQ(list.IndexOf(pelmar::NewString("c")), 2); // by characters
        // Leaves a b c e, and removing index 0 then leaves b c e.
        EXPECT_TRUE(list.Remove(pelmar::NewString("d")));
        list.RemoveAt(0);
        std::string joined;
        for (PelmarString* item : list.Elements())
            joined += pelmar::ToUtf8(item);
        EXPECT_EQ(joined, "bce");
        // Searching for null is no error; it just finds nothing in this list.
        EXPECT_EQ(list.IndexOf(nullptr), -1);
        // With three elements left, Insert takes the indices 0 to 3 and RemoveAt 0 to 2, so both
        // calls are just one past the end.
        EXPECT_EQ(Raised([&] { list.Insert(4, nullptr); }), "System.ArgumentOutOfRangeException");
        EXPECT_EQ(Raised([&] { list.RemoveAt(3); }), "System.ArgumentOutOfRangeException");
        EXPECT_EQ(Raised([&] { pelmar::ListRef<int32_t>::New(-1); }), "System.ArgumentOutOfRangeException");
    });
}

TEST_F(CoreLibraryTest, GrowthKeepsTheElementsAndZeroesTheRestOfTheNewArray)
{
    Script([&] {
        // Dirty memory first, so that a missing zeroing would show.
        for (int i = 0; i < 64; ++i)
            pelmar::ListRef<int64_t>::New(64).Add(-1);
        auto list = pelmar::ListRef<int64_t>::New();
        for (int64_t i = 1; i <= 5; ++i) // grows at 0 and at 4 elements
            list.Add(i * 1000);
        // Read after the additions, because growing replaces the array and an earlier pointer
        // would refer to the old one.
        PelmarArray* items = list.Get()->items;
        // The capacity went from 0 to 4 with the first element and to 8 with the fifth.
        ASSERT_EQ(items->length, 8u);
        // Looks at the array itself and so also sees the three slots behind the list's count.
        const std::span<const int64_t> slots = pelmar::ArrayRef<int64_t>(items).Elements();
        EXPECT_EQ((std::vector<int64_t>(slots.begin(), slots.end())),
                  (std::vector<int64_t>{1000, 2000, 3000, 4000, 5000, 0, 0, 0}));

        // Elements that hold references grow alike.
        auto names = pelmar::ListRef<PelmarString*>::New();
        for (const char* name : {"a", "b", "c", "d", "e"})
            names.Add(pelmar::NewString(name));
        EXPECT_EQ(pelmar::ToUtf8(names[4]), "e");
        // The sixth slot lies beyond the list's five elements, so it is read through the array. It
        // must be null, since the collector would follow whatever stands there.
        EXPECT_EQ(pelmar::ArrayRef<PelmarString*>(names.Get()->items)[5], nullptr);

        PelmarClass* int64Class = pelmar::ClassOf<int64_t>();
        // Asks for nine elements of an array that has eight.
        EXPECT_EQ(Raised([&] { pelmar::NewArrayCopy(int64Class, items, 9, 16); }),
                  "System.ArgumentOutOfRangeException");
        // Four elements do not fit into a new array of two.
        EXPECT_EQ(Raised([&] { pelmar::NewArrayCopy(int64Class, items, 4, 2); }),
                  "System.ArgumentOutOfRangeException");
        // The counts are fine here; the element class differs from that of the source array.
        EXPECT_EQ(Raised([&] { pelmar::NewArrayCopy(pelmar::ClassOf<int32_t>(), items, 4, 8); }),
                  "System.ArrayTypeMismatchException");
    });
}

// ---- Exceptions ------------------------------------------------------------------

TEST_F(CoreLibraryTest, ExceptionHierarchyHasEveryClassScriptCodeRaises)
{
    // Each row pairs a class with its direct parent. A script handler for a base class catches the
    // derived ones, so a wrong parent would change which handlers run.
    const std::pair<const char*, const char*> rows[] = {
        {"NullReferenceException", "SystemException"},
        {"ArgumentException", "SystemException"},
        {"ArgumentNullException", "ArgumentException"},
        {"ArgumentOutOfRangeException", "ArgumentException"},
        {"InvalidOperationException", "SystemException"},
        {"InvalidCastException", "SystemException"},
        {"NotImplementedException", "SystemException"},
        {"NotSupportedException", "SystemException"},
        {"FormatException", "SystemException"},
        {"OverflowException", "ArithmeticException"},
        {"IndexOutOfRangeException", "SystemException"},
        {"ObjectDisposedException", "InvalidOperationException"},
        {"MissingMethodException", "MissingMemberException"},
        {"MissingMemberException", "MemberAccessException"},
        {"SystemException", "Exception"},
    };
    PelmarImage* corlib = pelmar_get_corlib();
    for (const auto& [name, parent] : rows)
    {
        PelmarClass* klass = pelmar_class_from_name(corlib, "System", name);
        ASSERT_NE(klass, nullptr) << name;
        // Longer chains are checked link by link: MissingMethodException leads to
        // MissingMemberException in one row, and that to MemberAccessException in the next.
        EXPECT_STREQ(pelmar_class_get_name(pelmar_class_get_parent(klass)), parent) << name;
        PelmarObject* exception = pelmar_exception_from_name_msg(corlib, "System", name, "message");
        EXPECT_EQ(ClassName(exception), std::string("System.") + name);
    }
}

// ---- Reflection ------------------------------------------------------------------

TEST_F(CoreLibraryTest, InvokeMemberCallsByNameWithNoneOrOneArgument)
{
    // Every call goes through SetupCoroutine.InvokeMember, the static method that native code
    // uses, and not straight to the target method.
    auto* special = New<SpecialController>("SpecialController");
    // Chosen with the intensity below so that Weigh gives 1.5 * 2.0 = 3.0.
    special->m_Weight = 1.5;
    special->base.m_Intensity = 2.0f;
    PelmarMethod* invokeMember =
        pelmar_class_get_method_from_name(Class("ZeltoEngine", "SetupCoroutine"), "InvokeMember", 3);
    ASSERT_NE(invokeMember, nullptr);
    auto invoke = [&](const char* name, PelmarObject* variable, PelmarObject** exc) {
        // All three parameters are references, so the pointers go in as they are; a null variable
        // means that the method takes no argument.
        void* args[] = {&special->base.header, pelmar_string_new_wrapper(name), variable};
        return pelmar_runtime_invoke(invokeMember, nullptr, args, exc);
    };
    PelmarObject* exc = nullptr;

    // No variable: a parameterless method; its value result comes back boxed.
    PelmarObject* weight = invoke("Weigh", nullptr, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(ClassName(weight), "System.Double");
    EXPECT_EQ(*static_cast<double*>(pelmar_object_unbox(weight)), 3.0);

    // A variable: a method of one parameter, private ones included.
    float amount = 0.5f;
    // Boost returns nothing, which comes back as null. It adds the 0.5 to the intensity of 2.0 set
    // above.
    EXPECT_EQ(invoke("Boost", pelmar_value_box(pelmar_class_from_name(pelmar_get_corlib(), "System", "Single"),
                                               &amount),
                     &exc),
              nullptr);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(special->base.m_Intensity, 2.5f);

    // Inherited from the base class, and reference arguments.
    float intensity = 4.0f;
    invoke("SetIntensity",
           pelmar_value_box(pelmar_class_from_name(pelmar_get_corlib(), "System", "Single"), &intensity), &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(special->base.m_Intensity, 4.0f);
    // A string is already an object and is passed without boxing.
    invoke("Rename", reinterpret_cast<PelmarObject*>(pelmar_string_new_wrapper("renamed")), &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(Utf8(reinterpret_cast<PelmarObject*>(special->base.m_Name)), "renamed");

    // No method of that name, or none whose parameter takes the argument:
    // the missing-member error reaches the native caller.
    int32_t wrongType = 3;
    // Arguments must fit as they are: an Int32 is not widened to the float of Boost, and the extra
    // string is not dropped for Weigh.
    const std::pair<const char*, PelmarObject*> missing[] = {
        {"Vanish", nullptr},
        {"Boost", pelmar_value_box(pelmar_class_from_name(pelmar_get_corlib(), "System", "Int32"), &wrongType)},
        {"Weigh", reinterpret_cast<PelmarObject*>(pelmar_string_new_wrapper("extra"))},
        {"NativeAdd", nullptr}, // static: not searched with instance flags
    };
    for (const auto& [name, variable] : missing)
    {
        invoke(name, variable, &exc);
        EXPECT_EQ(ClassName(exc), "System.MissingMethodException") << name;
    }
    // An exception of the invoked method propagates as it is.
    invoke("Fail", nullptr, &exc);
    EXPECT_EQ(ClassName(exc), "System.InvalidOperationException");
}

// Uses the subclass throughout, so that the results show which members are its own, which are
// inherited and which are hidden by the flags.
TEST_F(CoreLibraryTest, MembersByNameFollowTheBindingFlags)
{
    Script([&] {
        using namespace pelmar;
        PelmarClass* special = Class("Tavrin", "SpecialController");
        struct Row
        {
            const char* name;
            int32_t flags;
            // The short name of the class that declares the member found, which tells an inherited
            // member from one of the class itself.
            const char* owner; // null: not found
        };
        // Inherited public instance methods are found unless kBindingDeclaredOnly limits the
        // search to the class itself. Inherited static ones need kBindingFlattenHierarchy, and a
        // private method needs kBindingNonPublic.
        const Row methods[] = {
            {"Weigh", kBindingInstance | kBindingPublic, "SpecialController"},
            {"Boost", kBindingInstance | kBindingPublic, nullptr},
            {"Boost", kBindingInstance | kBindingNonPublic, "SpecialController"},
            {"SetIntensity", kBindingInstance | kBindingPublic, "EffectController"},
            {"SetIntensity", kBindingInstance | kBindingPublic | kBindingDeclaredOnly, nullptr},
            {"Weigh", kBindingStatic | kBindingPublic, nullptr},
            {"NativeAdd", kBindingStatic | kBindingPublic, nullptr},
            {"NativeAdd", kBindingStatic | kBindingPublic | kBindingFlattenHierarchy, "EffectController"},
        };
        for (const Row& row : methods)
        {
            PelmarMethod* method = GetMethod(special, row.name, row.flags);
            EXPECT_EQ(method ? pelmar_class_get_name(pelmar_method_get_class(method)) : std::string("(none)"),
                      row.owner ? row.owner : "(none)")
                << row.name << " " << row.flags;
        }
        // Fields follow the same rules as methods: the inherited static s_Constructed is looked up
        // with the flattening flag.
        const Row fields[] = {
            {"m_Weight", kBindingInstance | kBindingPublic, "SpecialController"},
            {"m_Priority", kBindingInstance | kBindingPublic, nullptr}, // private field of the base class
            {"m_Name", kBindingInstance | kBindingPublic, "EffectController"},
            {"s_Constructed", kBindingStatic | kBindingPublic | kBindingFlattenHierarchy, "EffectController"},
        };
        for (const Row& row : fields)
        {
            PelmarField* field = GetField(special, row.name, row.flags);
            EXPECT_EQ(field ? pelmar_class_get_name(pelmar_field_get_parent(field)) : std::string("(none)"),
                      row.owner ? row.owner : "(none)")
                << row.name;
        }
        // The last argument asks for a parameter count; Weigh takes none, so a search for one
        // parameter fails in spite of the right name.
        EXPECT_EQ(GetMethod(special, "Weigh", kBindingInstance | kBindingPublic, 1), nullptr);

        // Type objects: one per class, and back.
        TypeRef type = TypeRef::Of(special);
        // The type taken from the runtime class and the one taken from the C++ struct must be the
        // same.
        EXPECT_EQ(type, TypeRef::Of<SpecialController*>());
        EXPECT_EQ(type.Class(), special);
        EXPECT_EQ(type.FullName(), "Tavrin.SpecialController");
        // Goes from base to derived: a variable of the base type can hold the subclass, but not
        // the other way round.
        EXPECT_TRUE(TypeRef::Of<EffectController*>().IsAssignableFrom(type));
        EXPECT_FALSE(type.IsAssignableFrom(TypeRef::Of<EffectController*>()));
        EXPECT_EQ(Raised([] { TypeRef().Class(); }), "System.NullReferenceException");
        EXPECT_EQ(Raised([] { TypeRef::GetType(nullptr); }), "System.NullReferenceException");

        // Invocation by name calls methods only, and only on an instance of
        // the type: a base class object is no SpecialController.
        PelmarObject* plain = &NewController()->header;
        // No invoke flag is given, and this is reported before the unsuitable object is noticed.
        EXPECT_EQ(Raised([&] { InvokeMember(type, "Weigh", kBindingInstance | kBindingPublic, plain, {}); }),
                  "System.NotSupportedException");
        // SetIntensity does exist on the plain controller, but the call names the subclass as the
        // type, and the object is no instance of that.
        EXPECT_EQ(Raised([&] { InvokeMember(type, "SetIntensity", kBindingInvokeMethod, plain, {}); }),
                  "System.ArgumentException");
    });
}

// Here the parameter types are part of the search, which has to pick a method without any argument
// values at hand.
TEST_F(CoreLibraryTest, PersistentListenerLookupFindsMethodsByExactParameterTypes)
{
    Script([&] {
        using namespace pelmar;
        PelmarClass* special = Class("Tavrin", "SpecialController");
        constexpr int32_t kListenerFlags = kBindingInstance | kBindingPublic | kBindingNonPublic;
        // 4 + 16 + 32, the values that .NET's BindingFlags gives to Instance, Public and
        // NonPublic. Native code may pass the plain number, so the constants must keep these
        // values.
        static_assert(kListenerFlags == 52);
        const TypeRef single = TypeRef::Of<float>();
        const TypeRef integer = TypeRef::Of<int32_t>();
        const TypeRef text = TypeRef::Of<PelmarString*>();
        struct Row
        {
            const char* name;
            // An empty list asks for a method without parameters and does not mean that any
            // parameters will do.
            std::vector<TypeRef> types;
            bool found;
        };
        const Row rows[] = {
            {"Boost", {single}, true},          // private, declared on the class itself
            {"Boost", {integer}, false},        // a float parameter is no integer
            {"SetIntensity", {single}, true},   // on the base class
            {"Rename", {text}, true},
            {"Rename", {TypeRef::Of<PelmarObject*>()}, false}, // exact types only
            {"Weigh", {}, true},
            {"Weigh", {single}, false},
        };
        // The flags include non-public methods, so the private Boost is found here, while the
        // search for public ones in the test above misses it.
        for (const Row& row : rows)
            EXPECT_EQ(GetMethod(special, row.name, kListenerFlags, row.types) != nullptr, row.found) << row.name;
    });
}

TEST_F(CoreLibraryTest, TypesResolveByNameAndInstancesAreCreatedByConstructor)
{
    Script([&] {
        using namespace pelmar;
        struct Row
        {
            const char* name;
            const char* fullName; // null: not found
        };
        // Without an assembly name both the core library and the opened assembly are searched;
        // with one, only that assembly is. Spaces around the parts and the version and culture
        // after them do not matter, but a comma with no assembly name behind it finds nothing.
        const Row rows[] = {
            {"System.Int32", "System.Int32"},
            {"Tavrin.EffectController", "Tavrin.EffectController"},
            {"ZeltoEngine.Vector3, Tavrin.AuthoringTests", "ZeltoEngine.Vector3"},
            {" ZeltoEngine.Vector3 , Tavrin.AuthoringTests, Version=0.0.0.0, Culture=neutral", "ZeltoEngine.Vector3"},
            {"System.Int32, Tavrin.AuthoringTests", nullptr},
            {"ZeltoEngine.Vector3, Missing.Assembly", nullptr},
            {"Tavrin.Nothing", nullptr},
            {"", nullptr},
            {"Tavrin.EffectController, ", nullptr},
        };
        for (const Row& row : rows)
        {
            // An unknown name gives a null reference and no exception, so it has to be tested with
            // IsNull before use.
            const TypeRef type = TypeRef::GetType(row.name);
            EXPECT_EQ(type.IsNull() ? std::string("(none)") : type.FullName(), row.fullName ? row.fullName : "(none)")
                << '"' << row.name << '"';
        }

        // The constructor runs; a value type comes back boxed.
        const int32_t before = Statics<EffectController>().s_Constructed;
        // Comparing the counter with its earlier value shows that exactly one constructor call
        // came from CreateInstance.
        auto* made = reinterpret_cast<EffectController*>(CreateInstance(TypeRef::Of(Controller()), {}));
        EXPECT_EQ(made->m_Intensity, 1.0f);
        EXPECT_EQ(Statics<EffectController>().s_Constructed, before + 1);
        EXPECT_EQ(ClassName(CreateInstance(TypeRef::Of<Vector3>(), {})), "ZeltoEngine.Vector3");

        // EffectController has only a constructor without parameters, so a single boxed argument
        // already rules it out.
        ArrayRef<PelmarObject*> oneArgument = ArrayRef<PelmarObject*>::New(1);
        oneArgument.Set(0, Box(1));
        EXPECT_EQ(Raised([&] { CreateInstance(TypeRef::Of(Controller()), oneArgument); }),
                  "System.MissingMethodException");
        // An interface resolves by name but cannot be instantiated, which raises another exception
        // than a missing constructor.
        EXPECT_EQ(Raised([&] { CreateInstance(TypeRef::GetType("System.Collections.IEnumerator"), {}); }),
                  "System.MemberAccessException");
        EXPECT_EQ(Raised([&] { CreateInstance(TypeRef(), {}); }), "System.NullReferenceException");
    });
}

TEST_F(CoreLibraryTest, CustomAttributesAreInheritedOnRequest)
{
    Script([&] {
        PelmarClass* special = Class("Tavrin", "SpecialController");
        PelmarClass* order = Class("ZeltoEngine", "DefaultExecutionOrder");
        // The last argument asks for attributes of the base classes too. This one stands on
        // EffectController, so the subclass has it only by inheritance.
        pelmar::ArrayRef<PelmarObject*> inherited = pelmar::GetCustomAttributes(special, order, true);
        ASSERT_EQ(inherited.Length(), 1u);
        // The value proves that the attribute object was filled in by its registration and not
        // just allocated.
        EXPECT_EQ(reinterpret_cast<ExecutionOrder*>(inherited[0])->m_Order, -50);
        EXPECT_EQ(pelmar::GetCustomAttributes(special, order, false).Length(), 0u);
        EXPECT_TRUE(pelmar::IsDefined(special, order, true));
        EXPECT_FALSE(pelmar::IsDefined(special, order, false));
        // The attribute base class matches every attribute; a non-attribute none.
        EXPECT_EQ(pelmar::GetCustomAttributes(Controller(), nullptr, false).Length(), 1u);
        // SerializeField stands on fields of the controller, and a query on the class does not
        // collect those.
        EXPECT_EQ(pelmar::GetCustomAttributes(Controller(), Class("ZeltoEngine", "SerializeField"), true).Length(),
                  0u);
        EXPECT_EQ(Raised([] { pelmar::IsDefined(nullptr, nullptr, true); }), "System.ArgumentNullException");
    });
}

// ---- Enumerators -------------------------------------------------------------------

TEST_F(CoreLibraryTest, CoroutineEnumeratorStepsThroughTheInterface)
{
    PelmarMethod* moveNext =
        pelmar_class_get_method_from_name(Class("ZeltoEngine", "SetupCoroutine"), "InvokeMoveNext", 2);
    ASSERT_NE(moveNext, nullptr);
    int32_t start = 3;
    void* createArgs[] = {&start};
    auto* countdown = reinterpret_cast<Countdown*>(pelmar_runtime_invoke(
        pelmar_class_get_method_from_name(Class("Tavrin", "Countdown"), "Create", 1), nullptr, createArgs, nullptr));
    ASSERT_NE(countdown, nullptr);
    // Only a C++ pointer refers to the countdown, so the handle has to keep it alive through the
    // loop and the checks after it.
    uint32_t handle = pelmar_gchandle_new(&countdown->header, 0);

    // The engine's loop: step, read Current, until the flag is false.
    std::vector<int32_t> yielded;
    // InvokeMoveNext returns nothing; it writes its answer to this byte through the address it is
    // given.
    uint8_t flag = 0;
    // The limit keeps an enumerator that does not end from hanging the test. Starting at 3 it
    // takes four steps, three that yield and one that clears the flag.
    for (int step = 0; step < 10; ++step)
    {
        // IntPtr is a value type, so the argument is the address of this variable, which in turn
        // holds the address of the flag.
        intptr_t address = reinterpret_cast<intptr_t>(&flag);
        void* args[] = {&countdown->header, &address};
        PelmarObject* exc = nullptr;
        pelmar_runtime_invoke(moveNext, nullptr, args, &exc);
        ASSERT_EQ(exc, nullptr);
        if (!flag)
            break;
        // Current is read only after a step that set the flag, and each count arrives boxed.
        Script([&] { yielded.push_back(pelmar::Unbox<int32_t>(pelmar::EnumeratorCurrent(&countdown->header))); });
    }
    EXPECT_EQ(yielded, (std::vector<int32_t>{3, 2, 1}));
    Script([&] {
        // After the loop the countdown is used up, so a successful step shows that Reset made it
        // start again.
        pelmar::EnumeratorReset(&countdown->header);
        EXPECT_TRUE(pelmar::EnumeratorMoveNext(&countdown->header));
    });

    // A zero address is refused before the enumerator is touched.
    const int32_t before = countdown->m_Remaining;
    intptr_t zero = 0;
    void* args[] = {&countdown->header, &zero};
    PelmarObject* exc = nullptr;
    pelmar_runtime_invoke(moveNext, nullptr, args, &exc);
    EXPECT_EQ(ClassName(exc), "System.ArgumentException");
    // The refused call must not cost a step: had the enumerator moved first, its count would have
    // changed and the value been lost.
    EXPECT_EQ(countdown->m_Remaining, before);

    // A controller is a valid object but no enumerator, which is told apart from a null one.
    EXPECT_EQ(Raised([&] { pelmar::EnumeratorMoveNext(&NewController()->header); }), "System.InvalidCastException");
    EXPECT_EQ(Raised([] { pelmar::EnumeratorMoveNext(nullptr); }), "System.NullReferenceException");
    pelmar_gchandle_free(handle);
}

TEST_F(CoreLibraryTest, ObjectsFormatThroughTheirOwnToString)
{
    int32_t start = 12;
    void* createArgs[] = {&start};
    auto* countdown = reinterpret_cast<Countdown*>(pelmar_runtime_invoke(
        pelmar_class_get_method_from_name(Class("Tavrin", "Countdown"), "Create", 1), nullptr, createArgs, nullptr));
    ASSERT_NE(countdown, nullptr);
    Script([&] {
        // The first argument formats as "Countdown 12", twelve characters, so the width of -14
        // aligns it left and adds two spaces.
        PelmarObject* args[] = {&countdown->header, &NewController()->header};
        EXPECT_EQ(pelmar::ToStringInvariant(&countdown->header), "Countdown 12");
        // The script method's text is padded like any other; a class without
        // one formats as its full name.
        EXPECT_EQ(pelmar::FormatComposite("[{0,-14}|{1}]", args), "[Countdown 12  |Tavrin.EffectController]");
        // An exception of the script method reaches the formatting caller.
        countdown->m_Remaining = -1;
        // The body above sets the remaining count to -1, for which Countdown's ToString raises.
        // The formatter must pass that on and not replace it with some default text.
        EXPECT_EQ(Raised([&] { pelmar::FormatComposite("{0}", args); }), "System.InvalidOperationException");
    });
}

// An explicit implementation is what calls through the interface reach; the public method of the
// same name serves direct callers.
TEST_F(CoreLibraryTest, AnExplicitEnumeratorMethodWinsOverAPublicOne)
{
    auto* enumerator = New<TwoFacedEnumerator>("TwoFacedEnumerator");
    ASSERT_NE(enumerator, nullptr);
    Script([&] {
        // Each method adds one and compares with 3, so the answers are true, true, false. Both
        // would answer alike, and only the counters below tell which one ran.
        EXPECT_TRUE(pelmar::EnumeratorMoveNext(&enumerator->header));
        EXPECT_TRUE(pelmar::EnumeratorMoveNext(&enumerator->header));
        EXPECT_FALSE(pelmar::EnumeratorMoveNext(&enumerator->header));
    });
    EXPECT_EQ(enumerator->m_ExplicitCalls, 3);
    EXPECT_EQ(enumerator->m_PublicCalls, 0);
    // Neither implements Current: the missing member is reported, not called.
    EXPECT_EQ(Raised([&] { pelmar::EnumeratorCurrent(&enumerator->header); }), "System.MissingMethodException");
}

// ---- Events ----------------------------------------------------------------------------

TEST_F(CoreLibraryTest, EventSubscribersAreAddedAndRemovedByTargetAndMethod)
{
    Notifier* notifier = New<Notifier>("Notifier");
    EffectController* a = NewController();
    EffectController* b = NewController();
    // Serves both shapes of method: with a controller it passes one argument, without one it
    // passes none, as Raise takes no parameters.
    auto call = [&](const char* name, EffectController* controller) {
        void* args[] = {controller};
        PelmarObject* exc = nullptr;
        pelmar_runtime_invoke(pelmar_class_get_method_from_name(Class("Tavrin", "Notifier"), name, -1), notifier,
                              controller ? args : nullptr, &exc);
        EXPECT_EQ(exc, nullptr) << name;
    };
    call("Raise", nullptr); // no subscriber: nothing happens
    call("Subscribe", a);
    call("Subscribe", b);
    call("Subscribe", a);
    call("Raise", nullptr);
    // The list is a, b, a at this point, so one raise runs a twice.
    EXPECT_EQ(a->m_Changes, 2);
    EXPECT_EQ(b->m_Changes, 1);
    call("Unsubscribe", a); // the last subscription of a
    call("Raise", nullptr);
    // With one of its two entries gone, a runs once more and goes from 2 to 3, while b goes from 1
    // to 2.
    EXPECT_EQ(a->m_Changes, 3);
    EXPECT_EQ(b->m_Changes, 2);
    EXPECT_EQ(pelmar::DelegateCallCount(notifier->m_Changed), 2);
    call("Unsubscribe", a);
    call("Unsubscribe", b);
    // The field falls back to null once the last subscriber is gone, the same state as before the
    // first one.
    EXPECT_EQ(notifier->m_Changed, nullptr);
}

// Subscribing reads the delegate, combines it and stores the result. Two threads that start from
// the same delegate would lose one of the entries unless the store notices the other.
TEST_F(CoreLibraryTest, ConcurrentSubscriptionsAreNotLost)
{
    Notifier* notifier = New<Notifier>("Notifier");
    EffectController* target = NewController();
    // The threads allocate while they run, which may bring on a collection, so both objects need
    // strong handles.
    uint32_t keep[] = {pelmar_gchandle_new(&notifier->header, 0), pelmar_gchandle_new(&target->header, 0)};
    PelmarMethod* subscribe = pelmar_class_get_method_from_name(Class("Tavrin", "Notifier"), "Subscribe", 1);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // A new native thread has to be attached before it runs script code, so that the
            // runtime knows of it and its references.
            pelmar_thread_attach(pelmar_domain_get());
            for (int i = 0; i < kEach; ++i)
            {
                void* args[] = {target};
                PelmarObject* exc = nullptr;
                pelmar_runtime_invoke(subscribe, notifier, args, &exc);
                // Failures are counted and checked after the join; the bool adds zero or one, and
                // the counter is atomic because all threads share it.
                failures += exc != nullptr;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads with fifty subscriptions each must give 200 entries; every lost update would
    // make the count smaller.
    EXPECT_EQ(pelmar::DelegateCallCount(notifier->m_Changed), kThreads * kEach);
    for (uint32_t handle : keep)
        pelmar_gchandle_free(handle);
}

// ---- Monitors and thread statics ---------------------------------------------------------

TEST_F(CoreLibraryTest, MonitorIsRecursiveAndExcludesOtherThreads)
{
    // Any object can serve as a monitor; the controller's own fields play no part here.
    PelmarObject* gate = &NewController()->header;
    uint32_t keep = pelmar_gchandle_new(gate, 0);
    Script([&] {
        pelmar::MonitorLock outer(gate);
        {
            pelmar::MonitorLock inner(gate); // the holder enters again
            EXPECT_TRUE(pelmar::MonitorIsEntered(gate));
        }
        // Leaving the inner block gave back only one of the two levels.
        EXPECT_TRUE(pelmar::MonitorIsEntered(gate));
        // Another thread neither holds it nor may give it up.
        std::string otherExit, otherEntered;
        // Starts as true, so that the false expected below has to come from the call.
        bool otherHolds = true;
        // Joined at once, so the results are complete and no longer shared when they are checked.
        std::thread([&] {
            otherExit = Raised([&] { pelmar::MonitorExit(gate); });
            otherEntered = Raised([&] { otherHolds = pelmar::MonitorIsEntered(gate); });
        }).join();
        EXPECT_EQ(otherExit, "System.Threading.SynchronizationLockException");
        EXPECT_EQ(otherEntered, "(none)");
        EXPECT_FALSE(otherHolds);
        EXPECT_TRUE(pelmar::MonitorIsEntered(gate)); // the failed exit took nothing from the holder
    });
    Script([&] { EXPECT_FALSE(pelmar::MonitorIsEntered(gate)); });

    // Many objects locked in turn while one stays held: sweeping the idle
    // monitors leaves the held one alone.
    Script([&] {
        pelmar::MonitorLock held(gate);
        PelmarClass* objectClass = pelmar_class_from_name(pelmar_get_corlib(), "System", "Object");
        // Enough objects to make the runtime clean up monitors no longer in use, while the gate's
        // monitor is held but untouched.
        for (int i = 0; i < 300; ++i)
        {
            PelmarObject* other = pelmar_object_new(objectClass);
            pelmar::MonitorLock lock(other);
            EXPECT_TRUE(pelmar::MonitorIsEntered(other));
        }
        // If the held monitor had been swept, the gate would look free here and another thread
        // could enter beside this one.
        EXPECT_TRUE(pelmar::MonitorIsEntered(gate));
    });
    Script([&] { EXPECT_FALSE(pelmar::MonitorIsEntered(gate)); });
    EXPECT_EQ(Raised([&] { pelmar::MonitorExit(gate); }), "System.Threading.SynchronizationLockException");
    EXPECT_EQ(Raised([] { pelmar::MonitorEnter(nullptr); }), "System.ArgumentNullException");
    // A block that gives its monitor up itself raises on leaving, as the lock
    // statement does; an exception already on its way out goes on.
    EXPECT_EQ(Raised([&] {
                  pelmar::MonitorLock lock(gate);
                  // The guard still tries to exit at the end of the block, finds the monitor not
                  // held and raises.
                  pelmar::MonitorExit(gate);
              }),
              "System.Threading.SynchronizationLockException");
    EXPECT_EQ(Raised([&] {
                  pelmar::MonitorLock lock(gate);
                  pelmar::MonitorExit(gate);
                  // The guard's exit fails here too, but a second exception thrown while this one
                  // unwinds the stack would end the program, so the guard has to stay silent.
                  pelmar::Throw("InvalidOperationException", "inside the block");
              }),
              "System.InvalidOperationException");
    Script([&] { EXPECT_FALSE(pelmar::MonitorIsEntered(gate)); });

    // Unsynchronised increments under the lock lose nothing.
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
            {
                pelmar::MonitorLock lock(gate);
                // Reading and writing are separate steps with an occasional yield between them, so
                // without exclusion another thread could come in between and its increment would
                // be lost.
                const int64_t seen = counter;
                if (i % 500 == 0)
                    std::this_thread::yield();
                counter = seen + 1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 2000 increments each.
    EXPECT_EQ(counter, 8000);
    pelmar_gchandle_free(keep);
}

TEST_F(CoreLibraryTest, MonitorWaitGivesTheLockUpUntilPulsed)
{
    PelmarObject* gate = &NewController()->header;
    uint32_t keep = pelmar_gchandle_new(gate, 0);
    // Waiting and pulsing need the monitor.
    EXPECT_EQ(Raised([&] { pelmar::MonitorWait(gate, 0); }), "System.Threading.SynchronizationLockException");
    EXPECT_EQ(Raised([&] { pelmar::MonitorPulse(gate); }), "System.Threading.SynchronizationLockException");
    Script([&] {
        pelmar::MonitorLock outer(gate);
        pelmar::MonitorLock inner(gate);
        // Waiting must give up both levels, or no other thread could enter to pulse, and must take
        // both back before it returns, or the two guards would fail on leaving.
        EXPECT_FALSE(pelmar::MonitorWait(gate, 10)); // nobody pulses: times out, held twice again
        pelmar::MonitorPulse(gate, true);             // nobody waits: nothing happens
        // In .NET a timeout of -1 means no limit; other negative values are errors.
        EXPECT_EQ(Raised([&] { pelmar::MonitorWait(gate, -2); }), "System.ArgumentOutOfRangeException");
    });
    Script([&] { EXPECT_FALSE(pelmar::MonitorIsEntered(gate)); });

    // A consumer waits for items a producer adds under the same lock.
    int32_t available = 0, consumed = 0;
    std::thread consumer([&] {
        for (int i = 0; i < 100; ++i)
        {
            pelmar::MonitorLock lock(gate);
            // The count is what matters and not the pulse: a pulse given while the consumer is not
            // waiting has no effect. Checking the count again before and after each wait covers
            // that case and also several items added in a row.
            while (available == 0)
                pelmar::MonitorWait(gate);
            --available;
            ++consumed;
        }
    });
    for (int i = 0; i < 100; ++i)
    {
        pelmar::MonitorLock lock(gate);
        ++available;
        // Pulsed with the monitor held. The consumer can go on only after the guard releases it at
        // the end of this round.
        pelmar::MonitorPulse(gate);
    }
    // The counters are read without the lock below, which is sound only once the consumer has
    // ended.
    consumer.join();
    EXPECT_EQ(consumed, 100);
    EXPECT_EQ(available, 0);

    // A pulse belongs to the thread that was waiting when it was given: the
    // pulser waiting right after it is not woken by it, the sleeper is.
    std::atomic<bool> sleeping{false};
    // Both start as the opposite of what is expected, so each result has to be written by its own
    // wait.
    bool sleeperPulsed = false, pulserPulsed = true;
    std::thread sleeper([&] {
        Script([&] {
            pelmar::MonitorLock lock(gate);
            // Set while the monitor is held. The main thread may see it early, but it cannot enter
            // before the sleeper waits and so releases the monitor.
            sleeping = true;
            sleeperPulsed = pelmar::MonitorWait(gate, 10000);
        });
    });
    while (!sleeping)
        std::this_thread::yield();
    Script([&] {
        pelmar::MonitorLock lock(gate); // taken once the sleeper gave it up in Wait
        pelmar::MonitorPulse(gate);
        // This wait also gives up the monitor, which lets the sleeper wake and take it. With no
        // further pulse it has to time out.
        pulserPulsed = pelmar::MonitorWait(gate, 50);
    });
    sleeper.join();
    EXPECT_TRUE(sleeperPulsed);
    EXPECT_FALSE(pulserPulsed);
    pelmar_gchandle_free(keep);
}

TEST_F(CoreLibraryTest, ManualResetEventReleasesWaitersOnceSet)
{
    pelmar::PelmarManualResetEvent* event = nullptr;
    // The argument is the initial state: not set, so waiters block.
    Script([&] { event = pelmar::ManualResetEventNew(false); });
    ASSERT_NE(event, nullptr);
    uint32_t keep = pelmar_gchandle_new(&event->object, 0);
    EXPECT_EQ(ClassName(&event->object), "System.Threading.ManualResetEvent");
    Script([&] { EXPECT_FALSE(pelmar::ManualResetEventWaitOne(event, 20)); });

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The long timeout is only a limit for a failing run; a waiter that times out adds
            // nothing and shows up in the count.
            Script([&] { released += pelmar::ManualResetEventWaitOne(event, 10000) ? 1 : 0; });
        });
    // Gives the waiters time to begin waiting. One that starts later does no harm, as the event
    // stays set and lets it through as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), 0);
    Script([&] { pelmar::ManualResetEventSet(event); });
    for (std::thread& waiter : waiters)
        waiter.join();
    // A single Set let all three go; an event that resets itself after each release would have let
    // only one through.
    EXPECT_EQ(released.load(), 3);
    Script([&] {
        EXPECT_TRUE(pelmar::ManualResetEventWaitOne(event, 0)); // stays set
        pelmar::ManualResetEventReset(event);
        // A timeout of zero tests the state without blocking, so it shows at once that the reset
        // took effect.
        EXPECT_FALSE(pelmar::ManualResetEventWaitOne(event, 0));
    });
    EXPECT_EQ(Raised([] { pelmar::ManualResetEventSet(nullptr); }), "System.NullReferenceException");
    EXPECT_EQ(Raised([&] { pelmar::ManualResetEventWaitOne(event, -2); }), "System.ArgumentOutOfRangeException");
    pelmar_gchandle_free(keep);
}

TEST_F(CoreLibraryTest, ThreadStaticIsPerThreadAndKeepsItsValueAlive)
{
    // Static, so the same slot is used by both threads and by the second runtime at the end of the
    // test.
    static pelmar::ThreadStatic<PelmarObject*> s_Context;
    uint32_t mainWeak = 0, workerWeak = 0;
    // A value that is not null and is not dereferenced, so the null expected later must have come
    // from the worker's Get.
    PelmarObject* workerSaw = reinterpret_cast<PelmarObject*>(1);
    Script([&] {
        PelmarObject* value = &NewController()->header;
        s_Context.Set(value);
        mainWeak = pelmar_gchandle_new_weakref(value, 0);
    });
    std::thread([&] {
        pelmar_thread_attach(pelmar_domain_get());
        Script([&] {
            // Read before the worker sets its own value, although the main thread has already
            // stored one.
            workerSaw = s_Context.Get();
            PelmarObject* own = &NewController()->header;
            s_Context.Set(own);
            workerWeak = pelmar_gchandle_new_weakref(own, 0);
        });
    }).join();
    EXPECT_EQ(workerSaw, nullptr);
    // The worker has ended by now, and its slot must no longer count as a root.
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    // The main thread's value lives on; the ended worker's is released.
    EXPECT_NE(pelmar_gchandle_get_target(mainWeak), nullptr);
    // The worker's Set did not replace the main thread's value.
    EXPECT_EQ(s_Context.Get(), pelmar_gchandle_get_target(mainWeak));
    EXPECT_EQ(pelmar_gchandle_get_target(workerWeak), nullptr);

    // Replaced, the old value is free to go.
    s_Context.Set(nullptr);
    // Here too the second collection is the one that counts; the weak handle shows whether the
    // slot still held the object.
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(mainWeak), nullptr);

    // A value of a runtime that shut down reads as null in the next one.
    Script([&] { s_Context.Set(&NewController()->header); });
    // The handles belong to this runtime and are freed before it shuts down.
    pelmar_gchandle_free(mainWeak);
    pelmar_gchandle_free(workerWeak);
    pelmar_shutdown();
    // Starts only the runtime, without the test assembly, which is enough to read the slot. It
    // also gives TearDown a runtime to shut down.
    ASSERT_NE(pelmar_init("Authoring Tests"), nullptr);
    // The old pointer may still stand in the slot, but its object went with the first runtime, so
    // Get must not hand it out.
    EXPECT_EQ(s_Context.Get(), nullptr);
    s_Context.Set(nullptr);
}

TEST_F(CoreLibraryTest, ProxiesDeleteTheirObjectOnceByDisposeOrFinalizer)
{
    PelmarClass* proxyClass = Class("Tavrin", "ImageProxy");
    // The flag is a value argument and goes in by address; it decides whether the proxy has to
    // delete the native object.
    auto create = [&](bool owns) {
        void* args[] = {&owns};
        return reinterpret_cast<ImageProxy*>(pelmar_runtime_invoke(
            pelmar_class_get_method_from_name(proxyClass, "Create", 1), nullptr, args, nullptr));
    };
    auto dispose = [&](ImageProxy* proxy) {
        PelmarObject* exc = nullptr;
        // Asking for zero parameters picks this Dispose over the one that takes a bool.
        pelmar_runtime_invoke(pelmar_class_get_method_from_name(proxyClass, "Dispose", 0), proxy, nullptr, &exc);
        EXPECT_EQ(exc, nullptr);
    };
    pelmar::Registration imports(m_Image);
    imports.Import<ImageProxy>(m_Image);
    // A reference and not a copy, so the later checks see the counter as it changes.
    int32_t& deleted = pelmar::Statics<ImageProxy>().s_Deleted;

    ImageProxy* disposed = create(true);
    const uint32_t weakDisposed = pelmar_gchandle_new_weakref(&disposed->header, 0);
    dispose(disposed);
    dispose(disposed); // a second Dispose deletes nothing
    EXPECT_EQ(deleted, 1);
    // A cleared address and flag are what make a second Dispose, or a later finalizer, find
    // nothing to delete.
    EXPECT_EQ(disposed->swigCPtr, pelmar::IntPtr{});
    EXPECT_FALSE(disposed->swigCMemOwn);
    create(true);  // dropped while owning: the finalizer deletes
    create(false); // dropped while borrowing: nothing to delete
    // More than one round, because the first keeps objects that were just allocated and a
    // finalizer can run only after its proxy was found unreachable.
    for (int i = 0; i < 3; ++i)
        pelmar_gc_collect(0);
    // One deletion by Dispose and one by the finalizer of the dropped owner. The proxy already
    // disposed and the borrowing one add none.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(pelmar_gchandle_get_target(weakDisposed), nullptr);
    pelmar_gchandle_free(weakDisposed);
}

// A plain TEST without the fixture, so no runtime is started and the ids have to work without one.
TEST(CoreLibraryThreads, ManagedThreadIdsAreStablePerThreadAndDistinct)
{
    const int32_t mine = pelmar::CurrentManagedThreadId();
    EXPECT_EQ(pelmar::CurrentManagedThreadId(), mine);
    // Starts equal to this thread's id, so the comparison fails if the other thread writes
    // nothing.
    int32_t other = mine;
    std::thread([&] { other = pelmar::CurrentManagedThreadId(); }).join();
    EXPECT_NE(other, mine);
    EXPECT_GT(other, 0);
}

// ---- Math and the stopwatch -----------------------------------------------------------------

TEST_F(CoreLibraryTest, MathRoundsTiesToEvenAndChecksItsArguments)
{
    using pelmar::Math;
    // The two long fractions are the largest doubles below 2.5 and 0.5. Rounding by adding 0.5 and
    // cutting off would turn the second into 1, because the sum itself rounds up. The large value
    // is 2^52 + 1, already whole, which the same addition would change.
    const std::pair<double, double> rounds[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999999999999996, 2}, {0.49999999999999994, 0},
        {4503599627370497.0, 4503599627370497.0}, {-0.25, -0.0},
    };
    for (const auto& [value, expected] : rounds)
    {
        EXPECT_EQ(Math::Round(value), expected) << value;
        // -0.0 and 0.0 compare equal, so the sign that -0.25 must keep needs a check of its own.
        EXPECT_EQ(std::signbit(Math::Round(value)), std::signbit(expected)) << value;
    }
    // Both values are exact in binary and therefore true ties: 112.5 goes to the even 112 and
    // 137.5 to the even 138.
    EXPECT_EQ(Math::Round(1.125, 2), 1.12);
    EXPECT_EQ(Math::Round(1.375, 2), 1.38);
    EXPECT_EQ(Math::Round(2.5f), 2.0f);
    // NaN must win on either side. Choosing by a plain comparison would depend on the order of the
    // arguments, since every ordering comparison with NaN is false.
    EXPECT_TRUE(std::isnan(Math::Max(std::nan(""), 1.0)));
    EXPECT_TRUE(std::isnan(Math::Min(1.0, std::nan(""))));
    EXPECT_EQ(Math::Clamp(7, 0, 5), 5);
    EXPECT_EQ(Math::Sign(-0.0), 0);
    EXPECT_EQ(Math::Abs(-3), 3);

    // NaN has no sign to report, so an exception takes the place of a result.
    EXPECT_EQ(Raised([] { Math::Sign(std::nan("")); }), "System.ArithmeticException");
    // The positive counterpart, 2147483648, is one more than an int32_t can hold.
    EXPECT_EQ(Raised([] { Math::Abs(std::numeric_limits<int32_t>::min()); }), "System.OverflowException");
    // The lower bound lies above the upper one, so no value could satisfy both.
    EXPECT_EQ(Raised([] { Math::Clamp(1.0, 2.0, 1.0); }), "System.ArgumentException");
    // A double can be rounded to at most 15 decimal places.
    EXPECT_EQ(Raised([] { Math::Round(1.0, 16); }), "System.ArgumentOutOfRangeException");
}

TEST(CoreLibraryStopwatch, MeasuresOnlyWhileRunning)
{
    pelmar::Stopwatch watch = pelmar::Stopwatch::StartNew();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch.Stop();
    const int64_t stopped = watch.ElapsedTicks();
    // sleep_for waits at least the time it is given, so the lower limit is strict; the upper one
    // is wide enough for a busy machine.
    EXPECT_GE(watch.ElapsedMilliseconds(), 20);
    EXPECT_LT(watch.ElapsedMilliseconds(), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The second sleep took place while the watch stood still and must not be counted.
    EXPECT_EQ(watch.ElapsedTicks(), stopped);
    watch.Start();
    // Starting again continues from the time already measured and does not begin at zero.
    EXPECT_GE(watch.ElapsedTicks(), stopped);
    watch.Reset();
    // Reset stops a running watch as well as clearing it, so the zero below cannot have grown in
    // the meantime.
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.ElapsedTicks(), 0);
}
} // namespace
} // namespace authoringtest

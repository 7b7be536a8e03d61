// The non-generic core library: ArrayList, Hashtable, their interfaces,
// IDisposable and DateTime, called as script code calls them (through
// pelmar_runtime_invoke, by name and through the interface methods) and
// through their C++ views.
#include "Platform/Pelmar/ScriptObjectCollections.h"
#include "Platform/Pelmar/ScriptString.h"
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>


namespace pelmartest
{
namespace
{
class PelmarObjectCollectionsTest : public PelmarTest
{
protected:
    PelmarMethod* Method(PelmarClass* klass, const char* name, int paramCount) const
    {
        PelmarMethod* method = pelmar_class_get_method_from_name(klass, name, paramCount);
        EXPECT_NE(method, nullptr) << name;
        return method;
    }
    // Calls the method of obj's class, or through an interface method;
    // the exception's class name lands in thrown ("" when none).
    PelmarObject* Call(void* obj, PelmarMethod* method, std::vector<void*> args, std::string& thrown) const
    {
        PelmarObject* exc = nullptr;
        PelmarObject* result = pelmar_runtime_invoke(method, obj, args.data(), &exc);
        thrown = exc ? pelmar_class_get_name(pelmar_object_get_class(exc)) : "";
        return result;
    }
    PelmarObject* Call(PelmarObject* obj, const char* name, std::vector<void*> args, std::string& thrown) const
    {
        return Call(obj, Method(pelmar_object_get_class(obj), name, static_cast<int>(args.size())), args, thrown);
    }
    // One call of a method by name: the exception it raises (its class
    // name, "" for none) and the Count after it.
    struct Step
    {
        const char* method;
        std::vector<void*> args;
        const char* thrown;
        int32_t count;
    };
    template<size_t N>
    void RunSteps(PelmarObject* collection, const Step (&steps)[N]) const
    {
        std::string thrown;
        for (const Step& step : steps)
        {
            Call(collection, step.method, step.args, thrown);
            EXPECT_EQ(thrown, step.thrown) << step.method;
            PelmarObject* count = Call(collection, "get_Count", {}, thrown);
            EXPECT_EQ(pelmar::Unbox<int32_t>(count), step.count) << step.method;
        }
    }
    static PelmarObject* Str(const char* text) { return reinterpret_cast<PelmarObject*>(pelmar::NewString(text)); }
    static PelmarObject* Int(int32_t value) { return pelmar::Box(value); }
};

// ---- interfaces ---------------------------------------------------------------

TEST_F(PelmarObjectCollectionsTest, ClassesImplementTheInterfacesTheEngineChecksAgainst)
{
    PelmarClass* iList = CoreClass("System.Collections", "IList");
    PelmarClass* iDictionary = CoreClass("System.Collections", "IDictionary");
    PelmarClass* disposable = CoreClass("System", "IDisposable");
    PelmarClass* arrayList = CoreClass("System.Collections", "ArrayList");
    PelmarClass* hashtable = CoreClass("System.Collections", "Hashtable");
    PelmarClass* dateTime = CoreClass("System", "DateTime");
    for (PelmarClass* klass : {iList, iDictionary, disposable, arrayList, hashtable, dateTime})
        ASSERT_NE(klass, nullptr);

    for (PelmarClass* face : {iList, iDictionary, disposable})
        EXPECT_TRUE(pelmar_class_is_interface(face)) << pelmar_class_get_name(face);
    EXPECT_NE(pelmar_class_get_method_from_name(disposable, "Dispose", 0), nullptr);

    struct Case
    {
        PelmarClass* klass;
        PelmarClass* other;
        bool assignable;
    };
    const Case cases[] = {
        {arrayList, iList, true},      {hashtable, iDictionary, true},
        {arrayList, iDictionary, false}, {hashtable, iList, false},
        {arrayList, disposable, false}, {CoreClass("System.Collections.Generic", "List`1"), iList, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pelmar_class_is_subclass_of(c.klass, c.other, 1) != 0, c.assignable)
            << pelmar_class_get_name(c.klass) << " to " << pelmar_class_get_name(c.other);
    EXPECT_FALSE(pelmar_class_is_subclass_of(arrayList, iList, 0)) << "an interface is no base class";

    EXPECT_TRUE(pelmar_class_is_valuetype(dateTime));
    EXPECT_EQ(pelmar_class_value_size(dateTime), 8);
    EXPECT_FALSE(pelmar_class_is_valuetype(hashtable));
}

TEST_F(PelmarObjectCollectionsTest, InterfaceMethodsDispatchToTheCollections)
{
    PelmarObject* list = &pelmar::ArrayListRef::New().Get()->object;
    PelmarClass* iList = CoreClass("System.Collections", "IList");
    std::string thrown;
    PelmarObject* a = Str("a");
    PelmarObject* index = Call(list, pelmar_object_get_virtual_method(list, Method(iList, "Add", 1)), {a}, thrown);
    ASSERT_EQ(thrown, "");
    EXPECT_EQ(pelmar::Unbox<int32_t>(index), 0);
    PelmarObject* count =
        Call(list, pelmar_object_get_virtual_method(list, Method(iList, "get_Count", 0)), {}, thrown);
    EXPECT_EQ(pelmar::Unbox<int32_t>(count), 1);

    PelmarObject* table = &pelmar::HashtableRef::New().Get()->object;
    PelmarClass* iDictionary = CoreClass("System.Collections", "IDictionary");
    PelmarObject* key = Str("k");
    Call(table, pelmar_object_get_virtual_method(table, Method(iDictionary, "set_Item", 2)), {key, a}, thrown);
    ASSERT_EQ(thrown, "");
    PelmarObject* value =
        Call(table, pelmar_object_get_virtual_method(table, Method(iDictionary, "get_Item", 1)), {Str("k")}, thrown);
    EXPECT_EQ(value, a) << "an equal string finds the entry";
}

// ---- ArrayList ----------------------------------------------------------------

TEST_F(PelmarObjectCollectionsTest, ArrayListCalls)
{
    PelmarObject* list = &pelmar::ArrayListRef::New().Get()->object;
    PelmarObject* x = Str("x");
    PelmarObject* y = Int(7);
    int32_t zero = 0, one = 1, two = 2, minus = -1;
    const Step steps[] = {
        {"get_Item", {&zero}, "ArgumentOutOfRangeException", 0},
        {"Add", {x}, "", 1},
        {"Add", {nullptr}, "", 2}, // null elements are allowed
        {"Add", {y}, "", 3},
        {"get_Item", {&minus}, "ArgumentOutOfRangeException", 3},
        {"get_Item", {&two}, "", 3},
        {"set_Item", {&one, x}, "", 3},
        {"set_Item", {&two, nullptr}, "", 3},
        {"RemoveAt", {&zero}, "", 2},
        {"set_Item", {&two, x}, "ArgumentOutOfRangeException", 2},
        {"RemoveAt", {&two}, "ArgumentOutOfRangeException", 2},
        {"Clear", {}, "", 0},
        {"get_Item", {&zero}, "ArgumentOutOfRangeException", 0},
    };
    RunSteps(list, steps);
}

TEST_F(PelmarObjectCollectionsTest, ArrayListKeepsOrderAndFindsEqualElements)
{
    const pelmar::ArrayListRef list = pelmar::ArrayListRef::New();
    PelmarObject* a = Str("a");
    for (PelmarObject* element : {a, Int(1), static_cast<PelmarObject*>(nullptr), Str("b")})
        list.Add(element);
    list.Set(1, Int(2));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(pelmar::Unbox<int32_t>(list[1]), 2);
    EXPECT_EQ(list[2], nullptr);

    std::string thrown;
    struct Find
    {
        PelmarObject* value;
        int32_t index;
    };
    const Find finds[] = {{Str("a"), 0}, {Int(2), 1}, {nullptr, 2}, {Str("b"), 3}, {Int(1), -1},
                          {pelmar::Box(int64_t{2}), -1}, {Str("c"), -1}};
    for (const Find& find : finds)
    {
        PelmarObject* index = Call(&list.Get()->object, "IndexOf", {find.value}, thrown);
        EXPECT_EQ(pelmar::Unbox<int32_t>(index), find.index);
        PelmarObject* contains = Call(&list.Get()->object, "Contains", {find.value}, thrown);
        EXPECT_EQ(pelmar::Unbox<bool>(contains), find.index >= 0);
    }
    // Elements are object[] storage: anything goes, the collector sees it.
    EXPECT_EQ(pelmar_class_get_element_class(pelmar_object_get_class(&list.Get()->items->object)),
              CoreClass("System", "Object"));
}

// ---- Hashtable ----------------------------------------------------------------

TEST_F(PelmarObjectCollectionsTest, HashtableCalls)
{
    PelmarObject* table = &pelmar::HashtableRef::New().Get()->object;
    PelmarObject* v1 = Str("one");
    PelmarObject* v2 = Str("two");
    const Step steps[] = {
        {"Add", {Str("k"), v1}, "", 1},
        {"Add", {Str("k"), v2}, "ArgumentException", 1},   // an equal string is the same key
        {"Add", {Int(5), v2}, "", 2},
        {"Add", {Int(5), v1}, "ArgumentException", 2},     // an equal boxed value too
        {"Add", {pelmar::Box(int64_t{5}), v1}, "", 3},     // another type is another key
        {"Add", {nullptr, v1}, "ArgumentNullException", 3},
        {"set_Item", {nullptr, v1}, "ArgumentNullException", 3},
        {"get_Item", {nullptr}, "ArgumentNullException", 3},
        {"ContainsKey", {nullptr}, "ArgumentNullException", 3},
        {"Remove", {nullptr}, "ArgumentNullException", 3},
        {"set_Item", {Str("k"), v2}, "", 3},               // replaces
        {"set_Item", {Str("new"), nullptr}, "", 4},        // adds; null values are allowed
        {"Remove", {Str("absent")}, "", 4},
        {"Remove", {Int(5)}, "", 3},
        {"Clear", {}, "", 0},
    };
    RunSteps(table, steps);
}

TEST_F(PelmarObjectCollectionsTest, HashtableFindsKeysByValueIdentityOrCharacters)
{
    const pelmar::HashtableRef table = pelmar::HashtableRef::New();
    PelmarObject* node = reinterpret_cast<PelmarObject*>(NewNode());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    table.Add(Str("name"), Int(1));
    table.Add(Int(42), Int(2));
    table.Add(node, Int(3));
    table.Add(pelmar::Box(0.0), Int(4));
    table.Add(pelmar::Box(nan), Int(5));
    // Enough entries that the index grows and every key is rehashed.
    for (int32_t i = 100; i < 140; ++i)
        table.Add(Int(i), Int(i));

    std::string thrown;
    struct Find
    {
        PelmarObject* key;
        int32_t value; // -1: absent, the indexer answers null
    };
    const Find finds[] = {
        {Str("name"), 1}, {Int(42), 2}, {node, 3}, {pelmar::Box(-0.0), 4}, {pelmar::Box(-nan), 5},
        {reinterpret_cast<PelmarObject*>(NewNode()), -1}, {Str("Name"), -1}, {Int(43), -1}, {pelmar::Box(42.0), -1}, {Int(139), 139},
    };
    for (const Find& find : finds)
    {
        PelmarObject* value = Call(&table.Get()->object, "get_Item", {find.key}, thrown);
        ASSERT_EQ(thrown, "");
        if (find.value < 0)
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_EQ(value ? pelmar::Unbox<int32_t>(value) : -1, find.value);
        PelmarObject* contains = Call(&table.Get()->object, "ContainsKey", {find.key}, thrown);
        EXPECT_EQ(pelmar::Unbox<bool>(contains), find.value >= 0);
    }
    EXPECT_EQ(table.Count(), 45);
    EXPECT_EQ(table.Keys()[0], table.Keys().Span()[0]) << "insertion order";
    EXPECT_EQ(pelmar::Unbox<int32_t>(table.Values()[1]), 2);
}

// ---- DateTime -----------------------------------------------------------------

TEST_F(PelmarObjectCollectionsTest, DateTimeHoldsItsTicks)
{
    PelmarClass* dateTime = CoreClass("System", "DateTime");
    PelmarMethod* constructor = Method(dateTime, ".ctor", 1);
    PelmarMethod* ticks = Method(dateTime, "get_Ticks", 0);
    PelmarField* field = pelmar_class_get_field_from_name(dateTime, "_ticks");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(pelmar_type_get_type(pelmar_field_get_type(field)), PELMAR_TYPE_I8);

    struct Case
    {
        int64_t ticks;
        const char* thrown;
    };
    const Case cases[] = {{0, ""},
                          {621355968000000000, ""},
                          {pelmar::kDateTimeMaxTicks, ""},
                          {-1, "ArgumentOutOfRangeException"},
                          {pelmar::kDateTimeMaxTicks + 1, "ArgumentOutOfRangeException"}};
    for (const Case& c : cases)
    {
        pelmar::PelmarDateTime value{123};
        int64_t argument = c.ticks;
        std::string thrown;
        Call(&value, constructor, {&argument}, thrown);
        EXPECT_EQ(thrown, c.thrown) << c.ticks;
        if (*c.thrown)
        {
            EXPECT_EQ(value.ticks, 123) << "unchanged";
            continue;
        }
        PelmarObject* read = Call(&value, ticks, {}, thrown);
        EXPECT_EQ(pelmar::Unbox<int64_t>(read), c.ticks);
    }
}
} // namespace
} // namespace pelmartest

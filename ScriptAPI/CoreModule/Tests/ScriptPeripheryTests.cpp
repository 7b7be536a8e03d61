// The core module's periphery called as script code and the engine call
// it: native arrays (access, copies, dispose, equality, enumeration), the
// memory profiler's record and one-shot callbacks, assertions, the player
// connection's subscriber bookkeeping over a recording bridge, and the
// stream helpers over memory streams and streams that refuse reading or
// seeking.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "ScriptAPI/CoreModule/MemoryProfiler.h"
#include "ScriptAPI/CoreModule/PlayerConnection.h"

#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/Pelmar/ScriptStream.h"
#include "Platform/Pelmar/ScriptString.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptPeripheryTestsFile
{

using namespace coremoduletest;

// NativeArray's layout as script code stores it.
struct ArrayValue
{
    // Copies of the struct share this address, so a write through one shows in the others. Dispose
    // clears it in the copy it is called on and leaves it standing in the rest.
    void* buffer;
    // Counted in elements. A copy keeps the old length after another copy was disposed, so a
    // non-zero length does not prove that the memory may be used.
    int32_t length;
    // Passed to the conversion as an enum. In these tests 0, 1 and 2 give views of foreign memory,
    // while 4 gives an array that owns its block.
    int32_t allocator;
    // Null in a view. An owning array gets an object that its copies share, which is how a copy
    // learns that another one was disposed.
    void* lifetime;
};

// What the native callbacks below saw.
struct Seen
{
    // Entries stand in call order, and the tests compare the whole list, so an extra or missing
    // call fails as well as a wrong one.
    std::vector<std::string> calls;
    // Copied by value out of the callback, so a test can try the pixel view after the callback has
    // returned.
    ZeltoEngine::DebugScreenCapture capture{};
    // A connection adds the id as it is, a disconnection adds it negated, so one list shows the
    // order of both kinds.
    std::vector<int32_t> ids;
    // A raw pointer that does not keep its object alive. It can be read after the callback because
    // the fixture has the collector switched off.
    PelmarObject* lastArgs = nullptr;
};
// Global because the callbacks are plain function pointers and have no test object to write to.
// The fixture resets it before and after a test.
Seen g_Seen;

// Written in the lower-case hyphenated form that GuidToString produces, so the tests can compare
// recorded ids with this text directly.
constexpr const char kGuidText[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Shared ground for the tests below: it finds script classes by name, calls them, and passes
// native functions to them as delegates. It also owns the reset of g_Seen and the switching of the
// collector.
class ScriptPeripheryTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        g_Seen = Seen{};
        // Values held by the test between calls keep references the
        // collector cannot see.
        pelmar_gc_disable();
    }
    void TearDown() override
    {
        // Pairs with the disable in SetUp. It runs before the base teardown, which therefore finds
        // the collector on again.
        pelmar_gc_enable();
        g_Seen = Seen{};
        CoreModuleTest::TearDown();
    }

    ScriptingClassPtr Unsafe(const char* name) { return CoreClass("Zelto.Collections.LowLevel.Unsafe", name); }
    ScriptingClassPtr Profiler() { return CoreClass("ZeltoEngine.Profiling.Memory.Experimental", "MemoryProfiler"); }
    ScriptingClassPtr Connection(const char* name) { return CoreClass("ZeltoEngine.Networking.PlayerConnection", name); }
    ScriptingClassPtr Assertions(const char* name) { return CoreClass("ZeltoEngine.Assertions", name); }

    // An int32 array over the memory, and the class of such arrays.
    ArrayValue Wrap(void* buffer, int32_t length, int32_t allocator)
    {
        // The conversion is a static method, hence the null target. Its result comes back boxed,
        // and the value returned here is a copy taken out of the box.
        const Outcome made = Call(Unsafe("NativeArrayUnsafeUtility"), "ConvertExistingDataToNativeArray_Int32", 3, nullptr,
                                  [&](ScriptingArguments& a) {
                                      a.AddIntPtr(buffer);
                                      a.AddInt(length);
                                      a.AddEnum(allocator);
                                  });
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_FALSE(made.Raised()) << MessageOf(made);
        // Remembered for OnArray, which looks its methods up on this class. Wrap therefore has to
        // run before OnArray or Get, unless the test sets the class itself.
        m_ArrayClass = scripting_object_get_class(made.result);
        return Unboxed<ArrayValue>(made.result);
    }
    Outcome OnArray(ArrayValue& array, const char* method, int count, const Arguments& arguments = nullptr)
    {
        // Methods of a value type take the address of the bare value as their target, not a boxed
        // object. Changes thus land in the caller's struct: after Dispose the test's own variable
        // has a null buffer and length 0.
        return Call(m_ArrayClass, method, count, reinterpret_cast<ScriptingObjectPtr>(&array), arguments);
    }
    Outcome Get(ArrayValue& array, int32_t index)
    {
        // The whole Outcome is returned, not the number, so callers can check for an exception as
        // well as for a value.
        return OnArray(array, "get_Item", 1, [=](ScriptingArguments& a) { a.AddInt(index); });
    }

    PelmarClass* Pelmar(ScriptingClassPtr klass) { return reinterpret_cast<PelmarClass*>(klass); }
    void SetStatic(ScriptingClassPtr klass, const char* field, const void* value)
    {
        // The value is handed over by address. For a bool field that is the address of the bool;
        // for a reference field it is the address of the variable holding the object pointer, as
        // InstallRecordingBridge passes it.
        PelmarField* f = pelmar_class_get_field_from_name(Pelmar(klass), field);
        ASSERT_NE(nullptr, f) << field;
        pelmar_field_static_set_value(f, value);
    }
    static ScriptingObjectPtr Obj(void* object) { return reinterpret_cast<ScriptingObjectPtr>(object); }
    static PelmarClass* Action(std::initializer_list<PelmarClass*> arguments)
    {
        // The arity is part of the generic type's name and is chosen between two names only, so
        // the list must hold one or two classes. With a string and a bool the result is Action`2
        // over both.
        return pelmar::InflateClass("System", arguments.size() == 1 ? "Action`1" : "Action`2", arguments.begin(),
                                    static_cast<uint32_t>(arguments.size()));
    }
    // A delegate of the class wrapping a native function.
    template<class F>
    static ScriptingObjectPtr Native(PelmarClass* klass, F* function)
    {
        // The cast drops the function's type, so nothing here checks that its parameters match the
        // delegate class. A caller must pair them itself, as OnSnapshot goes with an Action of
        // string and bool.
        return Obj(pelmar::DelegateFromFunctionPointer(klass, reinterpret_cast<void*>(function)));
    }

    // Class whose methods OnArray calls. Wrap sets it to the int32 array; the screenshot tests
    // replace it with the byte array before they use a pixel view.
    ScriptingClassPtr m_ArrayClass = nullptr;
};

// ---- Native arrays -------------------------------------------------------------------

TEST_F(ScriptPeripheryTest, NativeArrayElementsAreSharedByCopiesAndIndicesAreChecked)
{
    // Memory on the test's stack, wrapped as a view. The expectations on memory below can
    // therefore see directly what script code wrote.
    int32_t memory[3] = {10, 20, 30};
    ArrayValue array = Wrap(memory, 3, 0);
    EXPECT_EQ(memory, array.buffer);
    EXPECT_EQ(3, array.length);
    EXPECT_EQ(nullptr, array.lifetime) << "a view of memory it does not own has no lifetime to check";
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(memory[i], Unboxed<int32_t>(Get(array, i).result));
    // A plain struct copy, which is what an assignment in script code amounts to: the fields are
    // duplicated, the elements are not.
    ArrayValue copy = array;
    EXPECT_FALSE(OnArray(copy, "set_Item", 2, [](ScriptingArguments& a) {
                     a.AddInt(2);
                     a.AddInt(99);
                 }).Raised());
    EXPECT_EQ(99, Unboxed<int32_t>(Get(array, 2).result)) << "a write through one copy is seen through another";
    // The neighbours keep their values, so the write to index 2 hit one element and nothing beside
    // it.
    EXPECT_EQ(10, memory[0]);
    EXPECT_EQ(20, memory[1]);

    // One below the range, the first index past a length of 3, and one far outside.
    for (int32_t index : {-1, 3, 1000})
    {
        EXPECT_EQ("System.IndexOutOfRangeException", ClassOf(Get(array, index))) << index;
        EXPECT_EQ("System.IndexOutOfRangeException", ClassOf(OnArray(array, "set_Item", 2, [=](ScriptingArguments& a) {
                      a.AddInt(index);
                      a.AddInt(1);
                  }))) << index;
    }
    // The refused setters tried to store 1. The old 10 and the 99 written earlier show that the
    // check comes before the write.
    EXPECT_EQ(10, memory[0]);
    EXPECT_EQ(99, memory[2]);
}

TEST_F(ScriptPeripheryTest, NativeArrayEqualityAndHash)
{
    // Four elements although most cases use three: the view that starts at memory + 1 still ends
    // inside the array, since 1 + 3 = 4.
    int32_t memory[4] = {};
    struct Case
    {
        void* leftBuffer;
        int32_t leftLength;
        int32_t leftAllocator;
        void* rightBuffer;
        int32_t rightLength;
        int32_t rightAllocator;
        bool equal;
    };
    // Measured against the first row, the others differ in one property at a time, so a wrong
    // answer points at the field that was compared wrongly.
    const Case cases[] = {
        {memory, 3, 0, memory, 3, 0, true},
        {memory, 3, 0, memory, 3, 1, true},   // the allocator is not compared
        {memory, 3, 0, memory, 4, 0, false},  // another length
        {memory, 3, 0, memory + 1, 3, 0, false},
    };
    for (const Case& c : cases)
    {
        ArrayValue left = Wrap(c.leftBuffer, c.leftLength, c.leftAllocator);
        ArrayValue right = Wrap(c.rightBuffer, c.rightLength, c.rightAllocator);
        // The typed overload takes the other array as a struct by address; the overload for
        // objects is tested further down.
        const Outcome equals = OnArray(left, "Equals", 1, [&](ScriptingArguments& a) { a.AddStruct(&right); });
        ASSERT_FALSE(equals.Raised()) << MessageOf(equals);
        EXPECT_EQ(c.equal, Unboxed<uint8_t>(equals.result) != 0);
        // Equal arrays must have equal hashes. Unequal ones may collide by chance, so nothing is
        // demanded of them.
        if (c.equal)
        {
            EXPECT_EQ(Unboxed<int32_t>(OnArray(left, "GetHashCode", 0).result), Unboxed<int32_t>(OnArray(right, "GetHashCode", 0).result));
        }
    }
    // The hash of an address whose low 32 bits are 16, length 5.
    ArrayValue sixteen = Wrap(reinterpret_cast<void*>(uintptr_t{0x700000010}), 5, 0);
    // The expected number equals 16 * 397 = 6352 with the length 5 xored in, giving 6357. The
    // address has bits above the low 32 that must not change the result, and no memory stands
    // behind it, so no element of this array may be read.
    EXPECT_EQ(6357, Unboxed<int32_t>(OnArray(sixteen, "GetHashCode", 0).result));

    // Equals(object): nothing but a boxed array of the same element type.
    ArrayValue array = Wrap(memory, 2, 0);
    // Same address and same length as the int32 array, so the element type is the one thing that
    // can make the answer false.
    const Outcome bytes = Call(Unsafe("NativeArrayUnsafeUtility"), "ConvertExistingDataToNativeArray_Byte", 3, nullptr,
                               [&](ScriptingArguments& a) {
                                   a.AddIntPtr(memory);
                                   a.AddInt(2);
                                   a.AddEnum(0);
                               });
    int32_t boxedNumber = 7;
    ScriptingObjectPtr boxedInt = Obj(pelmar::Box(boxedNumber));
    // Boxing copies the struct into a new object. It must still count as equal, because buffer and
    // length are compared and not the identity of the box.
    ScriptingObjectPtr sameBoxed = Obj(pelmar_value_box(Pelmar(m_ArrayClass), &array));
    // In order: no object, an array of another element type, a boxed value that is no array, and
    // the array's own boxed copy.
    const std::vector<std::pair<ScriptingObjectPtr, bool>> others = {
        {nullptr, false}, {bytes.result, false}, {boxedInt, false}, {sameBoxed, true}};
    for (const auto& entry : others)
    {
        ScriptingObjectPtr other = entry.first;
        // Equals exists twice with one parameter, so name and count do not settle which is meant.
        // The overload is picked by its parameter type.
        ScriptingMethodPtr equalsObject = FindOverload(m_ArrayClass, "Equals", "Object");
        const Outcome answer = CallMethod(equalsObject, reinterpret_cast<ScriptingObjectPtr>(&array), [&](ScriptingArguments& a) { a.AddObject(other); });
        EXPECT_EQ(entry.second, Unboxed<uint8_t>(answer.result) != 0);
    }
}

TEST_F(ScriptPeripheryTest, DisposeFreesOwnedMemoryOnceAndEveryCopyRefusesUseAfterwards)
{
    // Taken from the engine's allocator under the native array label because the array's Dispose
    // gives it back. The test does not free it itself, which would release the block twice.
    auto* block = static_cast<int32_t*>(ZELTO_MALLOC(kMemNativeArray, 3 * sizeof(int32_t)));
    block[0] = 1, block[1] = 2, block[2] = 3;
    // The allocator value 4 is what makes this an owning array; with 0, 1 or 2 the conversion
    // gives a view, as the next test shows.
    ArrayValue owner = Wrap(block, 3, 4);
    EXPECT_NE(nullptr, owner.lifetime) << "an owning array shares a lifetime between its copies";
    ArrayValue copy = owner;
    ArrayValue enumeratorSource = owner;
    // Taken before the disposal. The enumerator holds its own copy of the array and so belongs to
    // the copies that must notice it.
    ScriptingObjectPtr enumerator = OnArray(enumeratorSource, "GetEnumerator", 0).result;
    ASSERT_NE(nullptr, enumerator);

    // From here on there are two kinds of copies: owner, which Dispose emptied in place, and the
    // others, which still hold the old address and length.
    ASSERT_FALSE(OnArray(owner, "Dispose", 0).Raised());
    EXPECT_EQ(nullptr, owner.buffer);
    EXPECT_EQ(0, owner.length);
    EXPECT_EQ(4, owner.allocator) << "the allocator keeps its value";
    // No exception here, unlike for the untouched copy below, because the emptied struct has no
    // buffer left to free.
    EXPECT_FALSE(OnArray(owner, "Dispose", 0).Raised()) << "disposing the emptied copy again does nothing";

    // The other copies still report the old length but touch nothing.
    EXPECT_EQ(3, Unboxed<int32_t>(OnArray(copy, "get_Length", 0).result));
    // The index 0 lies within the length that the copy still reports, so the refusal comes from
    // the shared lifetime and not from the range check.
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(Get(copy, 0)));
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(OnArray(copy, "set_Item", 2, [](ScriptingArguments& a) {
                  a.AddInt(0);
                  a.AddInt(5);
              })));
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(OnArray(copy, "Dispose", 0))) << "a second free of the block is refused";
    // The fields are compared without touching the elements, so a dead copy raises nothing here. A
    // null buffer with length 0 differs from the old address with length 3.
    EXPECT_FALSE(Unboxed<uint8_t>(OnArray(owner, "Equals", 1, [&](ScriptingArguments& a) { a.AddStruct(&copy); }).result));

    ScriptingClassPtr enumeratorClass = scripting_object_get_class(enumerator);
    // Points into the boxed enumerator, so MoveNext advances the state in the box and get_Current
    // then works on the same state.
    void* state = scripting_object_unbox(enumerator);
    // Stepping compares a position with the stored length of 3 and succeeds even now. Reading the
    // element is what reaches for the memory, and that is where the refusal comes.
    EXPECT_TRUE(Unboxed<uint8_t>(Call(enumeratorClass, "MoveNext", 0, reinterpret_cast<ScriptingObjectPtr>(state)).result));
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(Call(enumeratorClass, "get_Current", 0, reinterpret_cast<ScriptingObjectPtr>(state))));
}

TEST_F(ScriptPeripheryTest, DisposeOfAViewFreesNothing)
{
    // These allocator values do not own the memory. A Dispose that tried to free it would hand a
    // stack address to the allocator.
    for (int32_t allocator : {0, 1, 2})
    {
        int32_t memory[2] = {4, 5};
        ArrayValue view = Wrap(memory, 2, allocator);
        ArrayValue copy = view;
        ASSERT_FALSE(OnArray(view, "Dispose", 0).Raised()) << allocator;
        EXPECT_EQ(nullptr, view.buffer);
        EXPECT_EQ(0, view.length);
        // A view has no lifetime, so a disposed one fails as an empty array does, by the range
        // check, and not with ObjectDisposedException.
        EXPECT_EQ("System.IndexOutOfRangeException", ClassOf(Get(view, 0)));
        EXPECT_EQ(5, Unboxed<int32_t>(Get(copy, 1).result)) << "the memory of a view stays its owner's";
    }
}

TEST_F(ScriptPeripheryTest, EnumeratorWalksTheElementsInOrder)
{
    int32_t memory[3] = {7, 8, 9};
    ArrayValue array = Wrap(memory, 3, 0);
    ScriptingObjectPtr boxed = OnArray(array, "GetEnumerator", 0).result;
    ASSERT_NE(nullptr, boxed);
    // The enumerator's class is taken from the boxed result; it serves for the empty array below
    // too, as both have int32 elements.
    ScriptingClassPtr klass = scripting_object_get_class(boxed);
    // The address of the state inside the box, used as target for the calls below. If each call
    // got a fresh copy, MoveNext would start over and the loop would not end.
    auto* self = reinterpret_cast<ScriptingObjectPtr>(scripting_object_unbox(boxed));
    // A new enumerator stands before the first element, so a step must come before the first read.
    EXPECT_EQ("System.IndexOutOfRangeException", ClassOf(Call(klass, "get_Current", 0, self))) << "Current before the first step";
    std::vector<int32_t> seen;
    while (Unboxed<uint8_t>(Call(klass, "MoveNext", 0, self).result))
        seen.push_back(Unboxed<int32_t>(Call(klass, "get_Current", 0, self).result));
    EXPECT_EQ((std::vector<int32_t>{7, 8, 9}), seen);
    // Stepping again at the end stays at the end; it neither wraps round nor raises.
    EXPECT_FALSE(Unboxed<uint8_t>(Call(klass, "MoveNext", 0, self).result));
    // Puts the position back before the first element, not on it, which is why a step follows
    // before the 7 is read.
    Call(klass, "Reset", 0, self);
    EXPECT_TRUE(Unboxed<uint8_t>(Call(klass, "MoveNext", 0, self).result));
    EXPECT_EQ(7, Unboxed<int32_t>(Call(klass, "get_Current", 0, self).result));

    // No memory and no elements: enumeration ends at the first step without reading the null
    // address, and disposal has nothing to do.
    ArrayValue empty = Wrap(nullptr, 0, 0);
    ScriptingObjectPtr none = OnArray(empty, "GetEnumerator", 0).result;
    EXPECT_FALSE(Unboxed<uint8_t>(Call(klass, "MoveNext", 0, reinterpret_cast<ScriptingObjectPtr>(scripting_object_unbox(none))).result));
    EXPECT_FALSE(OnArray(empty, "Dispose", 0).Raised());
}

TEST_F(ScriptPeripheryTest, SafeLengthOfArrays)
{
    ScriptingClassPtr helpers = CoreClass("ZeltoEngine", "NoAllocHelpers");
    // The length -1 stands for passing null instead of an array. Its expected answer is max(-1, 0)
    // = 0, the same as for an empty array.
    for (int length : {-1, 0, 3})
    {
        ScriptingObjectPtr array = length < 0 ? nullptr : Obj(pelmar_array_new(pelmar::ClassOf<int32_t>(), static_cast<uintptr_t>(length)));
        EXPECT_EQ(std::max(length, 0), Unboxed<int32_t>(Call(helpers, "SafeLength", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(array); }).result));
    }
}

// ---- Assertions -------------------------------------------------------------------------

TEST_F(ScriptPeripheryTest, FailedAssertionRaisesWithItsTextsInOrder)
{
    ScriptingClassPtr assert = Assertions("Assert");
    EXPECT_FALSE(Call(assert, "AreEqual", 2, nullptr, [](ScriptingArguments& a) {
                     a.AddInt(5);
                     a.AddInt(5);
                 }).Raised());
    const Outcome differ = Call(assert, "AreEqual", 2, nullptr, [](ScriptingArguments& a) {
        a.AddInt(5);
        a.AddInt(6);
    });
    ASSERT_EQ("ZeltoEngine.Assertions.AssertionException", ClassOf(differ));
    // Reads Message through the script getter, while MessageOf gives the engine's text for the
    // exception. Having both lets the test below compare them.
    const auto message = [&](const Outcome& outcome) {
        return Text(Call(Assertions("AssertionException"), "get_Message", 0, outcome.exception.object).result);
    };
    // The second argument is printed first: AreEqual(5, 6) reports 6 == 5.
    EXPECT_EQ("Assertion failure. Values are not equal.\nExpected: 6 == 5", message(differ));

    const Outcome withUser = Call(assert, "Fail", 2, nullptr, [](ScriptingArguments& a) {
        a.AddString("boom");
        a.AddString("mine");
    });
    EXPECT_EQ("boom\nmine", message(withUser)) << "failure text first, the caller's message last";
    EXPECT_EQ("boom\nmine", MessageOf(withUser)) << "the engine's text of the exception is its Message";
    // Without a caller's message the text must end after the failure text, with no line break left
    // hanging.
    const Outcome withoutUser = Call(assert, "Fail", 2, nullptr, [](ScriptingArguments& a) {
        a.AddString("boom");
        a.AddString(nullptr);
    });
    EXPECT_EQ("boom", message(withoutUser));
    EXPECT_EQ(0, CountLines("boom")) << "a raised failure logs nothing";
}

TEST_F(ScriptPeripheryTest, FailedAssertionOnlyLogsWhenRaisingIsOff)
{
    ScriptingClassPtr assert = Assertions("Assert");
    const bool off = false;
    // The field takes the address of the bool. From here a failed assertion goes to the log and
    // returns to its caller normally.
    SetStatic(assert, "raiseExceptions", &off);
    // Drops what earlier steps logged, so the count below covers this one failed assertion.
    m_Log->Clear();
    EXPECT_FALSE(Call(assert, "AreEqual", 2, nullptr, [](ScriptingArguments& a) {
                     a.AddInt(5);
                     a.AddInt(6);
                 }).Raised());
    EXPECT_EQ(1, CountLines("Values are not equal."));
    // A null failure text makes the assertion fall back on its default text, which the search
    // below looks for.
    EXPECT_FALSE(Call(assert, "Fail", 2, nullptr, [](ScriptingArguments& a) {
                     a.AddString(nullptr);
                     a.AddString("mine");
                 }).Raised());
    std::string logged;
    // The text searched for has a line break in it, so an entry of the log is a whole message and
    // not a single printed line. If none contains the caller's text, logged stays empty and the
    // expectation fails.
    for (const std::string& line : m_Log->GetLines())
        if (line.find("mine") != std::string::npos)
            logged = line;
    EXPECT_NE(std::string::npos, logged.find("mine\nAssertion failed")) << logged << ": the caller's message first, then the default text";
}

TEST_F(ScriptPeripheryTest, DestroyedEngineObjectEqualsNull)
{
    GameObject* go = CreateGameObject("Doomed", "Transform", nullptr);
    // Fetched while the object is alive. After the destruction the wrapper is still a non-null
    // reference, but no engine object stands behind it.
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(go);
    DestroyObjectHighLevel_Internal(go);
    ScriptingClassPtr assert = Assertions("Assert");
    ScriptingMethodPtr objects = nullptr;
    std::vector<ScriptingMethodPtr> methods;
    scripting_class_get_methods(assert, methods);
    // Other overloads share the name, so the one with three arguments is searched for by hand.
    // There is no break, so the last match would win if there were several.
    for (ScriptingMethodPtr method : methods)
        if (std::strcmp(scripting_method_get_name(method), "AreEqual") == 0 && scripting_method_get_argument_count(method) == 3)
            objects = method;
    // The assertion has to treat a wrapper without its engine object as null; a bare comparison of
    // references would find them different and raise.
    EXPECT_FALSE(CallMethod(objects, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(wrapper);
                     a.AddObject(nullptr);
                     a.AddString(nullptr);
                 }).Raised());
    // The counter-check: a wrapper with a living object must not equal null. Without it, an
    // assertion that passes for anything would pass this test too.
    GameObject* alive = Make("Alive");
    EXPECT_EQ("ZeltoEngine.Assertions.AssertionException", ClassOf(CallMethod(objects, nullptr, [&](ScriptingArguments& a) {
                  a.AddObject(Scripting::ScriptingWrapperFor(alive));
                  a.AddObject(nullptr);
                  a.AddString(nullptr);
              })));
}

// ---- Memory profiler ---------------------------------------------------------------------

void FillContent(ZeltoEngine::MetaData* data)
{
    // Sets the content and leaves the other fields null, so the record shows how a missing text is
    // written: as a zero length with no characters after it.
    pelmar::StoreReference(&data->header, &data->content, pelmar::NewString("abc"));
}
// Called, yet sets nothing. This separates a record with empty fields from the case where no
// filler is registered.
void FillNothing(ZeltoEngine::MetaData*) {}
void FillBoth(ZeltoEngine::MetaData* data)
{
    pelmar::StoreReference(&data->header, &data->content, pelmar::NewString("ab"));
    // The two UTF-8 bytes form one character, U+00E9. The record stores UTF-16, so it must show a
    // length of 1 and the bytes E9 00, which proves that units are counted and not UTF-8 bytes.
    pelmar::StoreReference(&data->header, &data->platform, pelmar::NewString("\xC3\xA9"));
}

TEST_F(ScriptPeripheryTest, MetadataRecordIsByteExact)
{
    // The delegate type Action is built over this class, so the fillers can take the record as
    // their argument.
    PelmarClass* metaData = Pelmar(CoreClass("ZeltoEngine.Profiling.Memory.Experimental", "MetaData"));
    // Copies the returned byte array into a vector, reading past the runtime's array header. A
    // null result and an array of length 0 both come out as an empty vector.
    const auto record = [&]() {
        const Outcome made = Call(Profiler(), "PrepareMetadata", 0);
        EXPECT_FALSE(made.Raised()) << MessageOf(made);
        auto* array = reinterpret_cast<PelmarArray*>(made.result);
        std::vector<uint8_t> bytes;
        if (array != nullptr)
            bytes.assign(reinterpret_cast<const uint8_t*>(array) + PELMAR_ARRAY_HEADER_SIZE,
                         reinterpret_cast<const uint8_t*>(array) + PELMAR_ARRAY_HEADER_SIZE + array->length);
        return bytes;
    };
    EXPECT_EQ(std::vector<uint8_t>{}, record()) << "no filler: an empty record";

    ScriptingObjectPtr nothing = Native(Action({metaData}), &FillNothing);
    Call(Profiler(), "add_createMetaData", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(nothing); });
    // Three lengths of four bytes, all zero, with no data between them.
    EXPECT_EQ(std::vector<uint8_t>(12, 0), record());
    // Subscribers add up, so a filler is removed before the next is tried. The same delegate
    // object is passed as was added.
    Call(Profiler(), "remove_createMetaData", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(nothing); });

    ScriptingObjectPtr content = Native(Action({metaData}), &FillContent);
    Call(Profiler(), "add_createMetaData", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(content); });
    // Length 3, then "abc" as six bytes, then two zero lengths: 4 + 6 + 4 + 4 = 18 bytes. Lengths
    // and characters have their low byte first.
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0}), record());
    // A second record from the same registration, in contrast to the finish callbacks below, which
    // are dropped after one call.
    EXPECT_EQ(18u, record().size()) << "the filler stays set for every snapshot";
    Call(Profiler(), "remove_createMetaData", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(content); });

    ScriptingObjectPtr both = Native(Action({metaData}), &FillBoth);
    Call(Profiler(), "add_createMetaData", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(both); });
    // Length 2 with four bytes of text, length 1 with two bytes, and a closing zero length: 4 + 4
    // + 4 + 2 + 4 = 18 bytes.
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 'a', 0, 'b', 0, 1, 0, 0, 0, 0xE9, 0, 0, 0, 0, 0}), record()) << "content, then platform";
}

void OnSnapshot(PelmarString* path, bool success)
{
    // The path is turned into text at once, so the record does not depend on the script string
    // later on.
    g_Seen.calls.push_back(pelmar::ToUtf8(path) + (success ? " ok" : " failed"));
}
void OnScreenshot(PelmarString* path, bool success, ZeltoEngine::DebugScreenCapture capture)
{
    g_Seen.calls.push_back(pelmar::ToUtf8(path) + (success ? " ok" : " failed"));
    // Keeps the view past the callback on purpose, as careless script code might, so the tests can
    // check what it still permits.
    g_Seen.capture = capture;
}

void OnSnapshotRaising(PelmarString* path, bool success)
{
    // Recorded before raising, so the list proves that the callback ran and did not merely fail on
    // the way in.
    OnSnapshot(path, success);
    pelmar::Throw("InvalidOperationException", "callback failed");
}
void OnScreenshotRaising(PelmarString* path, bool success, ZeltoEngine::DebugScreenCapture capture)
{
    OnScreenshot(path, success, capture);
    pelmar::Throw("InvalidOperationException", "callback failed");
}

TEST_F(ScriptPeripheryTest, RaisingOneShotCallbacksAreGoneAndTheirPixelsRevokedAllTheSame)
{
    ScriptingObjectPtr finished = Native(Action({pelmar::ClassOf<PelmarString*>(), pelmar::ClassOf<bool>()}), &OnSnapshotRaising);
    Call(Profiler(), "add_snapshotFinished", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(finished); });
    // The same call twice. The first expects the callback's exception; the second expects
    // "(none)", because the callback must be dropped even though it did not return normally.
    for (const char* expected : {"System.InvalidOperationException", "(none)"})
        EXPECT_EQ(expected, ClassOf(Call(Profiler(), "FinalizeSnapshot", 2, nullptr, [](ScriptingArguments& a) {
                      a.AddString("snap");
                      a.AddBoolean(false);
                  }))) << "the exception reaches the engine once; the callback is gone";
    EXPECT_EQ((std::vector<std::string>{"snap failed"}), g_Seen.calls);

    PelmarClass* callbackClass = nullptr;
    void* iterator = nullptr;
    // The callback's delegate type is nested in the profiler class, so it is found by walking the
    // nested types. The iterator starts as null and belongs to the runtime; a null result ends the
    // walk.
    while (PelmarClass* nested = pelmar_class_get_nested_types(Pelmar(Profiler()), &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), "ScreenshotCallback") == 0)
            callbackClass = nested;
    ASSERT_NE(nullptr, callbackClass);
    ScriptingObjectPtr shot = Native(callbackClass, &OnScreenshotRaising);
    Call(Profiler(), "add_screenshotFinished", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(shot); });
    uint8_t pixels[4] = {1, 2, 3, 4};
    // After the path and the success flag come the pixel address, the byte count, the format, the
    // width and the height. The next test gives them different values and so tells them apart.
    EXPECT_EQ("System.InvalidOperationException", ClassOf(Call(Profiler(), "SaveScreenshotToDisk", 7, nullptr, [&](ScriptingArguments& a) {
                  a.AddString("shot");
                  a.AddBoolean(true);
                  a.AddIntPtr(pixels);
                  a.AddInt(4);
                  a.AddInt(4);
                  a.AddInt(1);
                  a.AddInt(1);
              })));
    ArrayValue kept{};
    // The captured view and ArrayValue share one layout, so a byte copy lets the array helpers
    // work on it. Buffer, length, allocator and lifetime all come across.
    std::memcpy(&kept, &g_Seen.capture.rawImageDataReference, sizeof(kept));
    // The address is still in the view. The refusal below therefore comes from the revoked
    // lifetime and not from a cleared buffer.
    ASSERT_EQ(pixels, kept.buffer);
    Wrap(nullptr, 0, 0);
    // Made for its class only: the pixels are a byte array, while Wrap knows int32 arrays.
    const Outcome bytes = Call(Unsafe("NativeArrayUnsafeUtility"), "ConvertExistingDataToNativeArray_Byte", 3, nullptr,
                               [&](ScriptingArguments& a) {
                                   a.AddIntPtr(pixels);
                                   a.AddInt(1);
                                   a.AddEnum(0);
                               });
    // From here Get runs the byte array's getter, which is the one that fits the kept view.
    m_ArrayClass = scripting_object_get_class(bytes.result);
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(Get(kept, 0))) << "revoked even though the callback raised";
}

TEST_F(ScriptPeripheryTest, SnapshotCallbacksFireOnce)
{
    ScriptingObjectPtr finished = Native(Action({pelmar::ClassOf<PelmarString*>(), pelmar::ClassOf<bool>()}), &OnSnapshot);
    Call(Profiler(), "add_snapshotFinished", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(finished); });
    // The second round has no subscriber left. It must raise nothing and add no entry to the list.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(Call(Profiler(), "FinalizeSnapshot", 2, nullptr, [](ScriptingArguments& a) {
                         a.AddString("snap");
                         a.AddBoolean(true);
                     }).Raised());
    EXPECT_EQ((std::vector<std::string>{"snap ok"}), g_Seen.calls);
}

TEST_F(ScriptPeripheryTest, ScreenshotPixelsAreOnlyLentForTheCallback)
{
    PelmarClass* profiler = Pelmar(Profiler());
    PelmarClass* callbackClass = nullptr;
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(profiler, &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), "ScreenshotCallback") == 0)
            callbackClass = nested;
    ASSERT_NE(nullptr, callbackClass);
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Subscribes anew for each shot, because a callback serves one screenshot and is then dropped.
    const auto shoot = [&](bool success) {
        ScriptingObjectPtr callback = Native(callbackClass, &OnScreenshot);
        Call(Profiler(), "add_screenshotFinished", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(callback); });
        return Call(Profiler(), "SaveScreenshotToDisk", 7, nullptr, [&](ScriptingArguments& a) {
            a.AddString("shot");
            a.AddBoolean(success);
            a.AddIntPtr(pixels);
            a.AddInt(8);
            a.AddInt(4);
            a.AddInt(2);
            a.AddInt(1);
        });
    };
    // A failed shot still passes the real pixel address and sizes. The callback must get none of
    // them, only an empty view and zeros.
    ASSERT_FALSE(shoot(false).Raised());
    EXPECT_EQ((std::vector<std::string>{"shot failed"}), g_Seen.calls);
    // The view stores its address as an integer, so it is cast back before it is compared with a
    // pointer.
    EXPECT_EQ(nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(g_Seen.capture.rawImageDataReference.m_Buffer)));
    EXPECT_EQ(0, g_Seen.capture.rawImageDataReference.m_Length);
    // One sum for three fields: as long as none is negative, a total of 0 means that each is 0.
    EXPECT_EQ(0, g_Seen.capture.width + g_Seen.capture.height + g_Seen.capture.imageFormat);

    ASSERT_FALSE(shoot(true).Raised());
    // Two entries for two shots. Had the first callback stayed subscribed, the second shot would
    // have called both and left three.
    ASSERT_EQ(2u, g_Seen.calls.size());
    EXPECT_EQ(pixels, reinterpret_cast<void*>(static_cast<intptr_t>(g_Seen.capture.rawImageDataReference.m_Buffer)));
    // The arguments 8, 4, 2, 1 arrive as length 8, format 4, width 2 and height 1. Being
    // different, they would show two swapped parameters.
    EXPECT_EQ(8, g_Seen.capture.rawImageDataReference.m_Length);
    EXPECT_EQ(2, g_Seen.capture.width);
    EXPECT_EQ(1, g_Seen.capture.height);
    EXPECT_EQ(4, g_Seen.capture.imageFormat);
    // After the callback the kept view refuses use, and disposing it frees
    // nothing of the engine's (these pixels are on the stack).
    ArrayValue kept{};
    std::memcpy(&kept, &g_Seen.capture.rawImageDataReference, sizeof(kept));
    const Outcome bytes = Call(Unsafe("NativeArrayUnsafeUtility"), "ConvertExistingDataToNativeArray_Byte", 3, nullptr,
                               [&](ScriptingArguments& a) {
                                   a.AddIntPtr(pixels);
                                   a.AddInt(1);
                                   a.AddEnum(0);
                               });
    m_ArrayClass = scripting_object_get_class(bytes.result);
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(Get(kept, 0)));
    // Disposal is refused as well, so the holder of a stale view cannot pass the engine's pixels
    // to an allocator.
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(OnArray(kept, "Dispose", 0)));
    EXPECT_EQ(8, pixels[7]);
}

// ---- Player connection ----------------------------------------------------------------------

// A bridge that records what the connection asks of it; its Poll delivers
// one message for the id when g_DeliverOnPoll is set.
bool g_DeliverOnPoll = false;
// Polls are counted here and left out of g_Seen.calls, because their number depends on timing and
// would upset the exact comparisons of that list.
int g_Polls = 0;
// The connection's entry point for arriving messages, through which Poll delivers.
// PlayerConnectionTest sets it in SetUp, before any bridge can be polled.
ScriptingMethodPtr g_MessageCallback = nullptr;

void RecordCall(const char* name)
{
    // Copies the text into the list, so callers may pass a pointer into a temporary string.
    g_Seen.calls.push_back(name);
}

// Builds a class at run time that implements the bridge interface, copying each method's signature
// from the interface itself. A method it has no special case for is recorded as "Other", so an
// unexpected request shows up in the comparisons.
PelmarClass* RegisterRecordingBridge(PelmarClass* bridgeInterface)
{
    PelmarImage* image = pelmar_class_get_image(bridgeInterface);
    PelmarClassDesc desc{};
    desc.nameSpace = "Tavrin.Tests";
    desc.name = "RecordingBridge";
    desc.flags = PELMAR_TYPE_ATTR_PUBLIC;
    // The header alone, as the bridge has no fields. Whatever it records or consults lives in the
    // globals of this file.
    desc.instanceSize = PELMAR_OBJECT_HEADER_SIZE;
    PelmarClass* klass = pelmar_register_class(image, &desc);
    pelmar_register_interface(klass, bridgeInterface);
    void* iterator = nullptr;
    while (PelmarMethod* slot = pelmar_class_get_methods(bridgeInterface, &iterator))
    {
        PelmarMethodDesc method{};
        const std::string name = pelmar_method_get_name(slot);
        method.name = pelmar_method_get_name(slot);
        method.flags = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
        const int count = pelmar_method_get_param_count(slot);
        // The descriptor stores a pointer into this vector, so the vector must live until the
        // method is registered at the end of the round.
        std::vector<PelmarTypeDesc> params(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            PelmarType* type = pelmar_method_get_param(slot, i);
            params[static_cast<size_t>(i)].type = static_cast<uint8_t>(pelmar_type_get_type(type));
            params[static_cast<size_t>(i)].klass = pelmar_type_get_class_or_element_class(type);
        }
        method.params = params.data();
        method.paramCount = static_cast<uint32_t>(count);
        PelmarType* returned = pelmar_method_get_return_type(slot);
        method.returnType.type = static_cast<uint8_t>(pelmar_type_get_type(returned));
        method.returnType.klass = pelmar_type_get_class_or_element_class(returned);
        // The handlers are lambdas without captures, because an invoker is a plain function
        // pointer. That is also why they reach their state through globals.
        if (name == "Initialize")
            method.invoker = [](const PelmarMethod*, void*, void**, void*) { RecordCall("Initialize"); };
        else if (name == "RegisterInternal")
            method.invoker = [](const PelmarMethod*, void*, void** args, void*) {
                RecordCall(("Register " + pelmar::GuidToString(*static_cast<pelmar::PelmarGuid*>(args[0]))).c_str());
            };
        else if (name == "UnregisterInternal")
            method.invoker = [](const PelmarMethod*, void*, void** args, void*) {
                RecordCall(("Unregister " + pelmar::GuidToString(*static_cast<pelmar::PelmarGuid*>(args[0]))).c_str());
            };
        else if (name == "Poll")
            method.invoker = [](const PelmarMethod*, void*, void**, void*) {
                ++g_Polls;
                if (!g_DeliverOnPoll)
                    return;
                // Cleared before the delivery, so one setting of the flag gives one message, even
                // if the delivery should lead to another poll.
                g_DeliverOnPoll = false;
                // Plays the engine's part inside the poll: no body, size 0, peer 3 and the id the
                // tests use. The subscriber thus runs before Poll returns to the waiting script
                // code.
                ScriptingInvocation deliver(g_MessageCallback);
                deliver.Arguments().AddIntPtr(nullptr);
                deliver.Arguments().AddUInt64(0);
                deliver.Arguments().AddUInt64(3);
                deliver.Arguments().AddString(kGuidText);
                // Catches what the delivery raises, so it does not travel on into the code that is
                // polling. The tests see a failed delivery by its missing effect.
                ScriptingExceptionPtr exception;
                deliver.Invoke(&exception);
            };
        else if (name == "IsConnected" || name == "TrySendMessage")
            method.invoker = [](const PelmarMethod*, void*, void**, void* result) {
                // Both questions leave the same entry and are answered with yes, by writing one
                // byte through the result address.
                RecordCall("Ask");
                *static_cast<uint8_t*>(result) = 1;
            };
        else
            method.invoker = [](const PelmarMethod* m, void*, void**, void*) { RecordCall(m == nullptr ? "?" : "Other"); };
        // Last in the round, once the signature and the invoker are filled in.
        pelmar_register_method(klass, &method);
    }
    return klass;
}

void OnMessage(PelmarObject* args)
{
    // Stored for the test to inspect afterwards; the next message overwrites it.
    g_Seen.lastArgs = args;
    g_Seen.calls.push_back("message");
}
void OnConnection(int32_t id)
{
    g_Seen.ids.push_back(id);
}
void OnDisconnection(int32_t id)
{
    // The minus sign marks a disconnection, so peer 7 leaving appears as -7. An id of 0 could not
    // be told apart this way, and the tests use none.
    g_Seen.ids.push_back(-id);
}

// Adds the connection singleton and a way to replace its bridge. A test that does not call
// InstallRecordingBridge runs on the bridge the connection comes with.
class PlayerConnectionTest : public ScriptPeripheryTest
{
protected:
    void SetUp() override
    {
        ScriptPeripheryTest::SetUp();
        m_Connection = Connection("PlayerConnection");
        // Asking for the instance yields the singleton that the instance calls below use as their
        // target.
        const Outcome made = Call(m_Connection, "get_instance", 0);
        ASSERT_FALSE(made.Raised()) << MessageOf(made);
        m_Instance = made.result;
        ASSERT_NE(nullptr, m_Instance);
        g_MessageCallback = FindMethod(m_Connection, "MessageCallbackInternal", 4);
        m_Args = Pelmar(Connection("MessageEventArgs"));
    }
    void TearDown() override
    {
        // These globals outlive the test object. A delivery left pending would otherwise fire in
        // the next test that polls.
        g_DeliverOnPoll = false;
        g_Polls = 0;
        g_MessageCallback = nullptr;
        ScriptPeripheryTest::TearDown();
    }
    void InstallRecordingBridge()
    {
        PelmarClass* bridge = RegisterRecordingBridge(Pelmar(Connection("IPlayerEditorConnectionNative")));
        PelmarObject* object = pelmar_object_new(bridge);
        // The bridge is held in a static field, so it serves whichever instance is current,
        // including one created later. Calls made before this point are not recorded.
        SetStatic(m_Connection, "connectionNative", &object);
    }
    Outcome OnInstance(const char* method, int count, const Arguments& arguments = nullptr)
    {
        return Call(m_Connection, method, count, m_Instance, arguments);
    }
    Outcome Subscribe(const char* method, pelmar::PelmarGuid id, ScriptingObjectPtr callback)
    {
        // Register and Unregister take the same arguments, so one helper serves both. The id is
        // captured by value, and the address given to AddStruct is that of the closure's copy,
        // which lives until the call has returned.
        return OnInstance(method, 2, [=](ScriptingArguments& a) {
            a.AddStruct(&id);
            a.AddObject(callback);
        });
    }
    // Makes a delegate per call. A test that wants to unregister keeps the result and passes the
    // same object again.
    ScriptingObjectPtr MessageCallback() { return Native(Action({m_Args}), &OnMessage); }
    static pelmar::PelmarGuid Id()
    {
        pelmar::PelmarGuid id{};
        EXPECT_TRUE(pelmar::GuidTryParse(kGuidText, id));
        return id;
    }

    ScriptingClassPtr m_Connection = nullptr;
    ScriptingObjectPtr m_Instance = nullptr;
    PelmarClass* m_Args = nullptr;
};

TEST_F(PlayerConnectionTest, RegistrationsAreCountedAndTheEngineHearsOfFirstAndLast)
{
    InstallRecordingBridge();
    // A zeroed id counts as empty and is refused before the bridge is asked.
    const Outcome empty = Subscribe("Register", pelmar::PelmarGuid{}, MessageCallback());
    EXPECT_EQ("System.ArgumentException", ClassOf(empty));
    EXPECT_TRUE(g_Seen.calls.empty()) << "a refused registration tells the engine nothing";

    ScriptingObjectPtr callback = MessageCallback();
    const std::string id = kGuidText;
    ASSERT_FALSE(Subscribe("Register", Id(), callback).Raised());
    // The same callback again: the count for the id goes from 1 to 2, and the list below still has
    // its single entry.
    ASSERT_FALSE(Subscribe("Register", Id(), callback).Raised());
    EXPECT_EQ((std::vector<std::string>{"Register " + id}), g_Seen.calls);
    ASSERT_FALSE(Subscribe("Unregister", Id(), callback).Raised());
    EXPECT_EQ(1u, g_Seen.calls.size()) << "one registration is left";
    // The count reaches 0 here, so this is the call that the engine hears of.
    ASSERT_FALSE(Subscribe("Unregister", Id(), callback).Raised());
    EXPECT_EQ((std::vector<std::string>{"Register " + id, "Unregister " + id}), g_Seen.calls);

    // An id never registered: nothing to count down, and the engine is told.
    pelmar::PelmarGuid other = Id();
    // The changed copy is an id for which no registration exists.
    other.k = 0x01;
    ASSERT_FALSE(Subscribe("Unregister", other, callback).Raised());
    EXPECT_EQ("Unregister " + pelmar::GuidToString(other), g_Seen.calls.back());
}

TEST_F(PlayerConnectionTest, MessagesReachTheirSubscribersOrAreLogged)
{
    ScriptingMethodPtr deliver = FindMethod(m_Connection, "MessageCallbackInternal", 4);
    // Calls the entry point as the engine would: address, size, peer and id as text. It builds the
    // invocation by hand to switch off exception logging, since several calls below are meant to
    // raise.
    const auto send = [&](const char* id, const void* data, uint64_t size) {
        ScriptingInvocation call(deliver);
        call.SetLogException(false);
        call.Arguments().AddIntPtr(data);
        call.Arguments().AddUInt64(size);
        call.Arguments().AddUInt64(3);
        call.Arguments().AddString(id);
        Outcome outcome;
        call.Invoke(&outcome.exception);
        return outcome;
    };
    // Cleared so that the count below covers this one message.
    m_Log->Clear();
    ASSERT_FALSE(send(kGuidText, nullptr, 0).Raised());
    EXPECT_EQ(1, CountLines("No actions found for messageId: ")) << "a message nobody listens to";
    EXPECT_TRUE(g_Seen.calls.empty());

    ASSERT_FALSE(Subscribe("Register", Id(), MessageCallback()).Raised());
    ASSERT_FALSE(send(kGuidText, nullptr, 0).Raised());
    ASSERT_EQ((std::vector<std::string>{"message"}), g_Seen.calls);
    auto* args = reinterpret_cast<ZeltoEngine::MessageEventArgs*>(g_Seen.lastArgs);
    // The peer number that send passes as 64 bits, now read from the message as an int32.
    EXPECT_EQ(3, args->playerId);
    EXPECT_TRUE(args->data.IsNull()) << "an empty message has no body";

    const uint8_t body[3] = {9, 8, 7};
    ASSERT_FALSE(send(kGuidText, body, 3).Raised());
    args = reinterpret_cast<ZeltoEngine::MessageEventArgs*>(g_Seen.lastArgs);
    // The body arrives as an array of the stated size, and its last element is the last byte that
    // was sent.
    ASSERT_EQ(3u, args->data.Length());
    EXPECT_EQ(7, args->data[2]);

    EXPECT_EQ("System.FormatException", ClassOf(send("not a guid", nullptr, 0)));
    // Still the two messages delivered above, one empty and one with three bytes.
    EXPECT_EQ(2u, g_Seen.calls.size()) << "nothing is dispatched for a malformed id";
    // The largest 64-bit size cannot be an array length. The refusal must come before any copying,
    // as just three bytes stand behind the address.
    EXPECT_EQ("System.OverflowException", ClassOf(send(kGuidText, body, ~uint64_t{0})));
    EXPECT_EQ("System.ArgumentNullException", ClassOf(send(kGuidText, nullptr, 4))) << "a body without an address";
    EXPECT_EQ(2u, g_Seen.calls.size());
}

TEST_F(PlayerConnectionTest, ConnectionsAreReplayedToNewListenersInOrder)
{
    // Both peers connect while nobody listens, so the connection has to remember them for later.
    for (int32_t id : {1, 2})
        Call(m_Connection, "ConnectedCallbackInternal", 1, nullptr, [=](ScriptingArguments& a) { a.AddInt(id); });
    ScriptingObjectPtr connected = Native(Action({pelmar::ClassOf<int32_t>()}), &OnConnection);
    // The registration itself calls the new listener, once for each peer connected at that moment
    // and in the order they came.
    ASSERT_FALSE(OnInstance("RegisterConnection", 1, [&](ScriptingArguments& a) { a.AddObject(connected); }).Raised());
    EXPECT_EQ((std::vector<int32_t>{1, 2}), g_Seen.ids);
    Call(m_Connection, "ConnectedCallbackInternal", 1, nullptr, [](ScriptingArguments& a) { a.AddInt(3); });
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), g_Seen.ids);

    ScriptingObjectPtr disconnected = Native(Action({pelmar::ClassOf<int32_t>()}), &OnDisconnection);
    ASSERT_FALSE(OnInstance("RegisterDisconnection", 1, [&](ScriptingArguments& a) { a.AddObject(disconnected); }).Raised());
    Call(m_Connection, "DisconnectedCallback", 1, nullptr, [](ScriptingArguments& a) { a.AddInt(7); });
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, -7}), g_Seen.ids) << "an unknown peer's disconnection is still raised";
    // Peer 2 was connected, so this also removes it from the remembered peers. The -2 it adds to
    // the list is thrown away by the clear that follows.
    Call(m_Connection, "DisconnectedCallback", 1, nullptr, [](ScriptingArguments& a) { a.AddInt(2); });
    g_Seen.ids.clear();
    // The same callback is now registered twice, yet 1 and 3 appear once: the replay goes to the
    // new registration and not to the earlier one as well.
    ASSERT_FALSE(OnInstance("RegisterConnection", 1, [&](ScriptingArguments& a) { a.AddObject(connected); }).Raised());
    EXPECT_EQ((std::vector<int32_t>{1, 3}), g_Seen.ids) << "the peers connected now";
}

TEST_F(PlayerConnectionTest, StubBridgeIsNeverConnectedAndBlockingReceiveWaitsOutItsTimeOut)
{
    // No recording bridge is installed here, so the answers come from the connection's own stub.
    EXPECT_FALSE(Unboxed<uint8_t>(OnInstance("get_isConnected", 0).result));
    ScriptingObjectPtr data = Obj(pelmar_array_new(pelmar::ClassOf<uint8_t>(), 1));
    pelmar::PelmarGuid id = Id();
    EXPECT_FALSE(Unboxed<uint8_t>(OnInstance("TrySend", 3, [&](ScriptingArguments& a) {
                                      a.AddStruct(&id);
                                      a.AddObject(data);
                                      a.AddInt(0);
                                  }).result));
    pelmar::PelmarGuid empty{};
    // An empty id raises even though nobody is connected, whereas sending with a valid id merely
    // reports false.
    EXPECT_EQ("System.ArgumentException", ClassOf(OnInstance("Send", 3, [&](ScriptingArguments& a) {
                  a.AddStruct(&empty);
                  a.AddObject(data);
                  a.AddInt(0);
              })));

    // A steady clock, so that a change of the system time during the wait cannot falsify the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    const Outcome waited = OnInstance("BlockUntilRecvMsg", 2, [&](ScriptingArguments& a) {
        a.AddStruct(&id);
        a.AddInt(50);
    });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(waited.Raised()) << MessageOf(waited);
    EXPECT_FALSE(Unboxed<uint8_t>(waited.result));
    // The duration is cut down to whole milliseconds, so a wait of 49.9 would count as 49 and
    // fail.
    EXPECT_GE(took, 50);
    // Generous, so that a busy machine does not fail the test; it only has to show that the wait
    // ends.
    EXPECT_LT(took, 2000);

    // No record is left: the next registration is the id's first again.
    InstallRecordingBridge();
    ASSERT_FALSE(Subscribe("Register", Id(), MessageCallback()).Raised());
    // The wait subscribes to the id for its duration. Had that subscription survived, this
    // registration would be the id's second, and the bridge would hear nothing.
    EXPECT_EQ((std::vector<std::string>{std::string("Register ") + kGuidText}), g_Seen.calls);
}

TEST_F(PlayerConnectionTest, BlockingReceiveReturnsWhenAPollDeliversTheMessage)
{
    InstallRecordingBridge();
    // Set before the wait begins, so the bridge's first poll already brings the message.
    g_DeliverOnPoll = true;
    pelmar::PelmarGuid id = Id();
    const auto start = std::chrono::steady_clock::now();
    const Outcome waited = OnInstance("BlockUntilRecvMsg", 2, [&](ScriptingArguments& a) {
        a.AddStruct(&id);
        a.AddInt(5000);
    });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(waited.Raised()) << MessageOf(waited);
    EXPECT_TRUE(Unboxed<uint8_t>(waited.result));
    // Half of the time-out of 5000, which shows that the message ended the wait and not the clock.
    EXPECT_LT(took, 2500);
    // The wait registers for the id and takes the registration back by itself, although the test
    // never subscribed.
    EXPECT_EQ((std::vector<std::string>{std::string("Register ") + kGuidText, std::string("Unregister ") + kGuidText}), g_Seen.calls);
}

TEST_F(PlayerConnectionTest, DestroyedSingletonIsReplacedAndEachInstanceInitialisesItsBridgeOnce)
{
    // Leaves a record on the instance that is about to be destroyed. The recording bridge is not
    // in place yet, so this call does not appear in the list.
    ASSERT_FALSE(Subscribe("Register", Id(), MessageCallback()).Raised());
    InstallRecordingBridge();
    // The engine object behind the script wrapper. Destroying it leaves the wrapper itself in
    // place, so the connection must look past a reference that is not null.
    Object* native = Scripting::GetCachedPtrFromScriptingWrapper(m_Instance);
    ASSERT_NE(nullptr, native);
    DestroyObjectHighLevel_Internal(native);

    const Outcome again = Call(m_Connection, "get_instance", 0);
    ASSERT_FALSE(again.Raised()) << MessageOf(again);
    ASSERT_NE(m_Instance, again.result) << "a destroyed instance counts as none";
    // The helpers call their methods on m_Instance, so without this they would go on using the
    // destroyed one.
    m_Instance = again.result;
    EXPECT_EQ(61, static_cast<int>(Scripting::GetCachedPtrFromScriptingWrapper(m_Instance)->GetHideFlags()));
    Call(m_Connection, "OnEnable", 0, m_Instance);
    // The second call must not reach the bridge: the list below holds a single Initialize after
    // both.
    Call(m_Connection, "OnEnable", 0, m_Instance);
    EXPECT_EQ((std::vector<std::string>{"Initialize"}), g_Seen.calls);
    // The new instance starts without the old one's records.
    ASSERT_FALSE(Subscribe("Register", Id(), MessageCallback()).Raised());
    EXPECT_EQ((std::vector<std::string>{"Initialize", std::string("Register ") + kGuidText}), g_Seen.calls);
}

TEST_F(PlayerConnectionTest, SendsGoThroughTheInstalledBridge)
{
    InstallRecordingBridge();
    pelmar::PelmarGuid id = Id();
    ScriptingObjectPtr data = Obj(pelmar_array_new(pelmar::ClassOf<uint8_t>(), 2));
    const Outcome tried = OnInstance("TrySend", 3, [&](ScriptingArguments& a) {
        a.AddStruct(&id);
        a.AddObject(data);
        a.AddInt(4);
    });
    ASSERT_FALSE(tried.Raised()) << MessageOf(tried);
    EXPECT_TRUE(Unboxed<uint8_t>(tried.result)) << "the bridge's answer";
    EXPECT_TRUE(Unboxed<uint8_t>(OnInstance("get_isConnected", 0).result));
    // One entry for the send and one for the question about the connection. TrySend therefore
    // reached the bridge once and did not first ask it whether a peer is there.
    EXPECT_EQ((std::vector<std::string>{"Ask", "Ask"}), g_Seen.calls);
}

TEST_F(PlayerConnectionTest, BlockingReceiveSleepsBetweenPolls)
{
    InstallRecordingBridge();
    pelmar::PelmarGuid id = Id();
    // Counted from here, so the bounds below apply to this wait alone.
    g_Polls = 0;
    const Outcome waited = OnInstance("BlockUntilRecvMsg", 2, [&](ScriptingArguments& a) {
        a.AddStruct(&id);
        a.AddInt(100);
    });
    ASSERT_FALSE(waited.Raised()) << MessageOf(waited);
    EXPECT_FALSE(Unboxed<uint8_t>(waited.result));
    EXPECT_GE(g_Polls, 1);
    // In 100 milliseconds, 30 polls mean more than 3 milliseconds between them on average. A loop
    // without a pause would go far beyond that.
    EXPECT_LE(g_Polls, 30) << "the thread waits on an event between polls instead of spinning";
}

// ---- Stream helpers ---------------------------------------------------------------------------

class StreamHelpersTest : public ScriptPeripheryTest
{
protected:
    ScriptingClassPtr Helpers() { return CoreClass("ZeltoEngine", "ManagedStreamHelpers"); }
    ScriptingObjectPtr MemoryStream(size_t size)
    {
        auto bytes = pelmar::ArrayRef<uint8_t>(pelmar_array_new(pelmar::ClassOf<uint8_t>(), size));
        // The value of a byte is its position, as long as the size stays within 256. A test can
        // thus tell from a byte which place in the stream it came from.
        for (size_t i = 0; i < size; ++i)
            bytes.MutableElements()[i] = static_cast<uint8_t>(i);
        return Obj(pelmar::MemoryStreamNew(bytes, false));
    }
    // A stream class that answers CanRead and CanSeek as given.
    ScriptingObjectPtr RefusingStream(bool canRead)
    {
        PelmarClassDesc desc{};
        desc.nameSpace = "Tavrin.Tests";
        // Two names because the two variants are two classes registered in the same image.
        desc.name = canRead ? "UnseekableStream" : "WriteOnlyStream";
        // Derived from the real Stream class, so the helpers accept it as one. Nothing but the two
        // questions is answered here, so a helper has to refuse the stream before it uses it.
        desc.parent = pelmar::CoreClass("System.IO", "Stream");
        desc.flags = PELMAR_TYPE_ATTR_PUBLIC;
        desc.instanceSize = PELMAR_OBJECT_HEADER_SIZE;
        PelmarClass* klass = pelmar_register_class(pelmar_get_corlib(), &desc);
        const auto add = [&](const char* name, PelmarMethodInvoker invoker) {
            PelmarMethodDesc method{};
            method.name = name;
            method.flags = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
            method.returnType.type = PELMAR_TYPE_BOOLEAN;
            method.invoker = invoker;
            pelmar_register_method(klass, &method);
        };
        // The explicit conversions give both branches one type, since two lambdas have different
        // types even when their signatures agree.
        add("get_CanRead", canRead ? PelmarMethodInvoker([](const PelmarMethod*, void*, void**, void* r) { *static_cast<bool*>(r) = true; })
                                   : PelmarMethodInvoker([](const PelmarMethod*, void*, void**, void* r) { *static_cast<bool*>(r) = false; }));
        // Seeking is refused in both variants. The unreadable stream thus fails both conditions,
        // and the message it gets shows which is checked first.
        add("get_CanSeek", [](const PelmarMethod*, void*, void**, void* r) { *static_cast<bool*>(r) = false; });
        return Obj(pelmar_object_new(klass));
    }
};

TEST_F(StreamHelpersTest, LengthSeekAndReadAnswerThroughTheAddress)
{
    // Starts at a value no stream length can have, so a helper that writes nothing is noticed.
    int64_t length = -1;
    ASSERT_FALSE(Call(Helpers(), "ManagedStreamLength", 2, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(MemoryStream(100));
                     a.AddIntPtr(&length);
                 }).Raised());
    EXPECT_EQ(100, length);

    int64_t position = -1;
    const Outcome seek = Call(Helpers(), "ManagedStreamSeek", 4, nullptr, [&](ScriptingArguments& a) {
        // Offset -4 from origin 2, the end of the stream: 100 - 4 = 96.
        a.AddInt64(-4);
        a.AddInt(2);
        a.AddObject(MemoryStream(100));
        a.AddIntPtr(&position);
    });
    ASSERT_FALSE(seek.Raised()) << MessageOf(seek);
    EXPECT_EQ(96, position);

    // One stream for both rounds, so the second begins where the first stopped.
    ScriptingObjectPtr stream = MemoryStream(10);
    ScriptingObjectPtr buffer = Obj(pelmar_array_new(pelmar::ClassOf<uint8_t>(), 20));
    for (int32_t expected : {10, 0})
    {
        int32_t read = -1;
        const Outcome outcome = Call(Helpers(), "ManagedStreamRead", 5, nullptr, [&](ScriptingArguments& a) {
            a.AddObject(buffer);
            // Offset 2 and count 16 fit the buffer of 20. The stream has fewer bytes than asked
            // for, which is no error.
            a.AddInt(2);
            a.AddInt(16);
            a.AddObject(stream);
            a.AddIntPtr(&read);
        });
        ASSERT_FALSE(outcome.Raised()) << MessageOf(outcome);
        EXPECT_EQ(expected, read) << "16 asked with 10 left, then at the end";
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer) + PELMAR_ARRAY_HEADER_SIZE;
    // The place just before the offset is untouched.
    EXPECT_EQ(0, bytes[1]);
    // Stream byte n lands at index 2 + n, so the last one, 9, is at index 11.
    EXPECT_EQ(9, bytes[11]);
}

TEST_F(StreamHelpersTest, UnusableSourcesAreRefusedBeforeAnythingIsWritten)
{
    ScriptingObjectPtr closed = MemoryStream(4);
    pelmar::MemoryStreamClose(reinterpret_cast<PelmarObject*>(closed));
    // A marker that must survive the refused calls below. If a helper wrote a length before it
    // checked the stream, the 42 would be gone.
    int64_t untouched = 42;
    // A zero address is refused before the stream is asked: a closed
    // stream would raise ObjectDisposedException.
    const Outcome zero = Call(Helpers(), "ManagedStreamLength", 2, nullptr, [&](ScriptingArguments& a) {
        a.AddObject(closed);
        a.AddIntPtr(nullptr);
    });
    EXPECT_EQ("System.ArgumentException", ClassOf(zero));
    EXPECT_NE(std::string::npos, MessageOf(zero).find("The result address cannot be zero.")) << MessageOf(zero);
    struct Case
    {
        ScriptingObjectPtr stream;
        const char* exception;
        const char* message;
    };
    // The closed stream reports that it cannot be read, so it is refused with that message and not
    // with ObjectDisposedException. The write-only stream shows that reading is checked before
    // seeking.
    const Case cases[] = {
        {nullptr, "System.ArgumentNullException", "Stream cannot be null."},
        {RefusingStream(false), "System.ArgumentException", "Stream cannot be read."},
        {RefusingStream(true), "System.ArgumentException", "Stream cannot seek."},
        {closed, "System.ArgumentException", "Stream cannot be read."},
    };
    for (const Case& c : cases)
    {
        const Outcome validate = Call(Helpers(), "ValidateLoadFromStream", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(c.stream); });
        EXPECT_EQ(c.exception, ClassOf(validate));
        EXPECT_NE(std::string::npos, MessageOf(validate).find(c.message)) << MessageOf(validate);
        // The length helper must refuse these streams with the same exception types as the
        // validation above.
        EXPECT_EQ(c.exception, ClassOf(Call(Helpers(), "ManagedStreamLength", 2, nullptr, [&](ScriptingArguments& a) {
                      a.AddObject(c.stream);
                      a.AddIntPtr(&untouched);
                  })));
        EXPECT_EQ(42, untouched);
    }
}

TEST_F(StreamHelpersTest, MemoryStreamRefusesBadArgumentsAndClosedUse)
{
    // The class is looked up directly, so these calls reach the stream itself without the helpers
    // in between.
    ScriptingClassPtr memory = reinterpret_cast<ScriptingClassPtr>(pelmar_class_from_name(pelmar_get_corlib(), "System.IO", "MemoryStream"));
    ScriptingObjectPtr buffer = Obj(pelmar_array_new(pelmar::ClassOf<uint8_t>(), 4));
    const auto seek = [&](ScriptingObjectPtr stream, int64_t offset, int32_t origin) {
        return Call(memory, "Seek", 2, stream, [=](ScriptingArguments& a) {
            a.AddInt64(offset);
            a.AddEnum(origin);
        });
    };
    const auto read = [&](ScriptingObjectPtr stream, ScriptingObjectPtr into, int32_t offset, int32_t count) {
        return Call(memory, "Read", 3, stream, [=](ScriptingArguments& a) {
            a.AddObject(into);
            a.AddInt(offset);
            a.AddInt(count);
        });
    };
    ScriptingObjectPtr stream = MemoryStream(8);
    EXPECT_EQ("System.IO.IOException", ClassOf(seek(stream, -1, 0))) << "before the start";
    // The origin 3 is refused by itself: the offset 0 would be valid with any of the accepted
    // origins.
    EXPECT_EQ("System.ArgumentException", ClassOf(seek(stream, 0, 3))) << "no such origin";
    EXPECT_EQ(12, Unboxed<int64_t>(seek(stream, 12, 0).result)) << "past the end is allowed";
    EXPECT_EQ(0, Unboxed<int32_t>(read(stream, buffer, 0, 4).result)) << "and reads nothing";
    // Two before the end of eight bytes gives position 6. The earlier position 12 has no
    // influence, since the offset counts from the end.
    EXPECT_EQ(6, Unboxed<int64_t>(seek(stream, -2, 2).result));
    // Three are asked for, but from position 6 only the bytes 6 and 7 are left. They go to the
    // indices 1 and 2 of the buffer.
    EXPECT_EQ(2, Unboxed<int32_t>(read(stream, buffer, 1, 3).result));
    EXPECT_EQ(7, reinterpret_cast<const uint8_t*>(buffer)[PELMAR_ARRAY_HEADER_SIZE + 2]);

    // The stream now stands at its end, where a valid read would return 0. Bad arguments must
    // raise all the same.
    EXPECT_EQ("System.ArgumentNullException", ClassOf(read(stream, nullptr, 0, 1)));
    EXPECT_EQ("System.ArgumentOutOfRangeException", ClassOf(read(stream, buffer, -1, 1)));
    EXPECT_EQ("System.ArgumentOutOfRangeException", ClassOf(read(stream, buffer, 0, -1)));
    // Offset 2 plus count 3 is 5, one more than the buffer holds. Both numbers are acceptable
    // alone, hence a different exception from the negative ones above.
    EXPECT_EQ("System.ArgumentException", ClassOf(read(stream, buffer, 2, 3))) << "more than the buffer holds after the offset";

    Call(memory, "Dispose", 0, stream);
    // The question whether it can be read is still answered after Dispose, with false. Reading and
    // seeking raise instead.
    EXPECT_FALSE(Unboxed<uint8_t>(Call(memory, "get_CanRead", 0, stream).result));
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(read(stream, buffer, 0, 1)));
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(seek(stream, 0, 0)));
}

TEST_F(StreamHelpersTest, GuidTextRoundTrips)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // The accepted forms are hyphenated, bare upper-case digits, braces, and parentheses with
    // spaces around them. Among the refused are one digit too few, a wrong separator and a letter
    // that is no hexadecimal digit.
    const Case cases[] = {
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true}, {"0F1E2D3C4B5A69788796A5B4C3D2E1F0", true},
        {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", true}, {" (0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0) ", true},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", false}, {"0f1e2d3c+4b5a-6978-8796-a5b4c3d2e1f0", false},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg", false}, {"", false}};
    for (const Case& c : cases)
    {
        pelmar::PelmarGuid guid{};
        EXPECT_EQ(c.valid, pelmar::GuidTryParse(c.text, guid)) << c.text;
        // The text is checked for accepted input only, because a failed parse leaves no id worth
        // printing.
        if (c.valid)
        {
            // Whatever form was read, one form is written: lower case with hyphens and without
            // brackets. Code that compares ids as text can rely on that.
            EXPECT_EQ("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", pelmar::GuidToString(guid)) << c.text;
        }
    }
}
} // namespace ScriptPeripheryTestsFile

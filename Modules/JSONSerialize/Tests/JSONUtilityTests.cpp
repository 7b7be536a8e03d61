// Script objects to JSON and back through the JSON utility: the text each
// field form produces, the reader's member rules per command, the errors,
// and reads from two threads at once.
#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cstring>

#include <atomic>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace JSONUtilityTestsFile
{

using namespace serializationtest;

namespace
{
// Runs ToJsonInternal and FromJsonInternal on live script objects and compares the resulting text,
// fields and error messages. A test builds an object with NewConstructed, feeds it text through
// Overwrite, or lets FromJson create a new one, then looks at the fields directly or at what
// ToJson returns. Structs such as Item, Nesting and AllRows are laid over the managed objects by
// reinterpret_cast, so references in them are set through Store. Errors come back as text from
// Message, where an empty string means success. SetUp registers the JSON module for each test and
// TearDown removes it again, so tests share no registration.
class JSONUtilityTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        CreateJSONTransferFunctionScriptingTraits();
        InternalInitializeModule_JSONSerialize();
        // The reset comes after the registration so that class data cached earlier, without JSON
        // commands, is not used by the test.
        SerializationCache::Reset();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp. One test below has already cleaned the module up
        // by the time this runs, so a repeated cleanup has to be harmless.
        InternalCleanupModule_JSONSerialize();
        ScriptSerializationTest::TearDown();
    }

    template<class T>
    std::string ToJson(T* object, bool pretty = false)
    {
        core::string text = ToJsonInternal(reinterpret_cast<ScriptingObjectPtr>(object), pretty);
        return std::string(text.c_str(), text.size());
    }
    // Overwrites object from text; the error message, empty on success.
    template<class T>
    std::string Overwrite(T* object, const std::string& text)
    {
        // An existing object goes in as the target and the class stays null; FromJson does the
        // opposite. Passing the size explicitly keeps NUL characters in the text.
        ScriptingExceptionPtr exception;
        FromJsonInternal(core::string(text.c_str(), text.size()), reinterpret_cast<ScriptingObjectPtr>(object), nullptr, &exception);
        return Message(exception);
    }
    // Lets the utility create the object from the class alone. The result is null when the text is
    // rejected; pass error to learn why, or leave it null to ignore the message.
    template<class T>
    T* FromJson(const char* className, const std::string& text, std::string* error = nullptr)
    {
        ScriptingExceptionPtr exception;
        ScriptingObjectPtr object = FromJsonInternal(core::string(text.c_str(), text.size()), nullptr, Class(className), &exception);
        if (error != nullptr)
            *error = Message(exception);
        return reinterpret_cast<T*>(object);
    }
    // Turns the exception slot filled by a read into plain text, so that a test can compare
    // success and failure with one string check.
    static std::string Message(ScriptingExceptionPtr exception)
    {
        if (exception.object == nullptr)
            return "";
        // The type is checked here, so a test that expects a message also proves that it arrived
        // as an ArgumentException.
        EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)), "ArgumentException");
        Scripting::StackTraceInfo info;
        scripting_stack_trace_info_for(exception, info);
        return std::string(info.message.c_str(), info.message.size());
    }
    // Creates the object and runs its script constructor, so its fields start with constructor
    // values rather than plain zeros.
    template<class T>
    T* NewConstructed(const char* name)
    {
        return reinterpret_cast<T*>(Scripting::RuntimeCreateAndInitObjectLogException(Class(name)));
    }
    // Writes a reference into a field of a managed object through the collector's write barrier; a
    // plain assignment would leave the collector unaware of it. The field is taken by reference
    // because the barrier needs the address of the slot, and that slot must lie inside holder. A
    // null value clears the field.
    template<class Holder, class Value>
    static void Store(Holder* holder, Value*& field, void* value)
    {
        pelmar_gc_wbarrier_set_field(reinterpret_cast<PelmarObject*>(holder), &field, reinterpret_cast<PelmarObject*>(value));
    }
};
} // namespace

TEST_F(JSONUtilityTest, ItemRoundTripsAndConstructorValuesSurviveAnEmptyObject)
{
    Item* item = NewConstructed<Item>("Item");
    item->m_Value = 42;
    // Only m_Value reaches the text, although Item also carries m_Before, m_Constructed and
    // m_After.
    EXPECT_EQ(ToJson(item), "{\"m_Value\":42}");
    EXPECT_EQ(item->m_Before, 1);
    EXPECT_EQ(ToJson(item, true), "{\n    \"m_Value\": 42\n}");

    // The unknown member is skipped without an error, and the fields that the text does not name
    // keep the 1 their constructor gave them.
    Item* back = FromJson<Item>("Item", "{\"m_Value\":7,\"unknown\":[1,2]}");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Value, 7);
    EXPECT_EQ(back->m_Constructed, 1);
    EXPECT_EQ(back->m_After, 1);

    // With no members to write, the pretty form has no line break either. A null object gives
    // empty text, not {} or null.
    ScriptingObjectPtr noFields = Scripting::RuntimeCreateAndInitObjectLogException(Class("Empty"));
    ASSERT_NE(noFields, nullptr);
    EXPECT_EQ(ToJsonInternal(noFields, false), core::string("{}"));
    EXPECT_EQ(ToJsonInternal(noFields, true), core::string("{}"));
    EXPECT_EQ(ToJsonInternal(nullptr, true), core::string(""));

    Item* empty = FromJson<Item>("Item", "{}");
    ASSERT_NE(empty, nullptr);
    // A 1 here shows that the constructor ran for an object created by the reader, even though the
    // text set nothing.
    EXPECT_EQ(empty->m_Constructed, 1);
    EXPECT_EQ(empty->m_Value, 0);
}

TEST_F(JSONUtilityTest, ParseAndRootErrorsNameTheirCauseAndLeaveTheObjectUntouched)
{
    using namespace std::string_literals;
    // The text is a std::string so that rows with the s suffix keep their full length; built from
    // a plain literal, it would end at the first NUL.
    struct Case
    {
        std::string text;
        const char* message;
    };
    // Syntax errors carry the "JSON parse error: " prefix. Text that parses but whose root is an
    // array, a number or null gets the message without it.
    const Case cases[] = {
        { "   ", "JSON parse error: The document is empty." },
        { "{}{}", "JSON parse error: The document root must not follow by other values." },
        { "{\"m_Value\":", "JSON parse error: Invalid value." },
        { "{\"m_Value\" 1}", "JSON parse error: Missing a colon after a name of object member." },
        { "{\"m_Value\":1 ", "JSON parse error: Missing a comma or '}' after an object member." },
        { "{\"a\":\"\\u12G4\"}", "JSON parse error: Incorrect hex digit after \\u escape in string." },
        { "{\"a\":\"abc", "JSON parse error: Missing a closing quotation mark in string." },
        { "[]", "JSON must represent an object type." },
        { "12", "JSON must represent an object type." },
        { "null", "JSON must represent an object type." },
        // The text is the whole string: a NUL does not end it.
        { "{}\0garbage"s, "JSON parse error: The document root must not follow by other values." },
        { "{}\0"s, "JSON parse error: The document root must not follow by other values." },
        { "{\"m_Value\":1\0}"s, "JSON parse error: Missing a comma or '}' after an object member." },
        { "\0{}"s, "JSON parse error: The document is empty." },
        // Nesting past the limit names the limit.
        { "deep", "JSON parse error: The document nests arrays and objects deeper than the limit of 512 levels." },
    };
    Item* item = NewConstructed<Item>("Item");
    item->m_Value = 5;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The row only marks the place; the real text is built from the constant. The outer object
        // is a level of its own, so kMaxNestingDepth arrays inside it go past the limit.
        if (text == "deep")
            text = "{\"m_Value\":" + std::string(JSONRead::kMaxNestingDepth, '[') + std::string(JSONRead::kMaxNestingDepth, ']') + "}";
        EXPECT_EQ(Overwrite(item, text), c.message);
        // The 5 has to survive even in rows where a complete \"m_Value\":1 precedes the error, so
        // the whole text must be parsed before the first field is written.
        EXPECT_EQ(item->m_Value, 5);
        std::string error;
        // The same text through the creating path must give no object and the identical message.
        EXPECT_EQ(FromJson<Item>("Item", text, &error), nullptr);
        EXPECT_EQ(error, c.message);
    }
    // One level less is read.
    const int depth = JSONRead::kMaxNestingDepth - 1;
    // The object counts as one level, so depth - 1 arrays make depth levels in total: with a limit
    // of 512, 510 arrays plus the object are 511. The m_Value check proves that the members were
    // really read.
    EXPECT_EQ(Overwrite(item, "{\"m_Value\":7,\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"), "");
    EXPECT_EQ(item->m_Value, 7);
    std::string error;
    ScriptingExceptionPtr exception;
    // With neither a target nor a class there is nothing to fill. The result is null with some
    // error; the wording is left open.
    EXPECT_EQ(FromJsonInternal(core::string("{}"), nullptr, nullptr, &exception), nullptr);
    EXPECT_NE(Message(exception), "");
    // Codes 0 and 18 have no text of their own and fall back to the general message, while 17
    // still has one.
    EXPECT_STREQ(GetJSONParseErrorMessage(0), "Unknown error.");
    EXPECT_STREQ(GetJSONParseErrorMessage(18), "Unknown error.");
    EXPECT_STREQ(GetJSONParseErrorMessage(17), "Unspecific syntax error.");
}

TEST_F(JSONUtilityTest, ValueFieldsReadMemberByMemberAndArraysGetFreshElements)
{
    AllRows* object = NewConstructed<AllRows>("AllRows");
    // Distinct starting values make it visible which parts a read touches: with only x in the
    // text, (5, 6, 7) becomes (1, 6, 7).
    object->m_Vector3 = Vector3{ 5, 6, 7 };
    object->m_Int = 3;
    object->m_Char = u'q';
    ASSERT_EQ(Overwrite(object, "{\"m_Vector3\":{\"x\":1},\"m_Bool\":true,\"m_Char\":65,\"m_Double\":0.25,\"m_Long\":-5}"), "");
    EXPECT_EQ(object->m_Vector3.x, 1.0f);
    EXPECT_EQ(object->m_Vector3.y, 6.0f);
    EXPECT_EQ(object->m_Vector3.z, 7.0f);
    EXPECT_EQ(object->m_Int, 3);  // absent: kept
    EXPECT_TRUE(object->m_Bool);
    // A character travels as its number, so 65 arrives as 'A'.
    EXPECT_EQ(object->m_Char, u'A');
    EXPECT_EQ(object->m_Double, 0.25);
    EXPECT_EQ(object->m_Long, -5);

    const std::string text = ToJson(object);
    EXPECT_NE(text.find("\"m_Bool\":true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"m_Vector3\":{\"x\":1.0,\"y\":6.0,\"z\":7.0}"), std::string::npos) << text;
    AllRows* copy = NewConstructed<AllRows>("AllRows");
    ASSERT_EQ(Overwrite(copy, text), "");
    // Comparing the two texts covers the written fields at once, without a list here that would
    // need extending for a new field.
    EXPECT_EQ(ToJson(copy), text);
}

TEST_F(JSONUtilityTest, StringFieldsNullReadsEmptyAbsentKeepsNull)
{
    AllRows* object = NewConstructed<AllRows>("AllRows");
    // The field is cleared first so that the next read can tell an absent member, which leaves
    // null alone, from an explicit null, which stores an empty string object.
    Store(object, object->m_String, nullptr);
    ASSERT_EQ(Overwrite(object, "{\"m_Int\":1}"), "");
    EXPECT_EQ(object->m_String, nullptr);
    ASSERT_EQ(Overwrite(object, "{\"m_String\":null}"), "");
    ASSERT_NE(object->m_String, nullptr);
    EXPECT_EQ(scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(object->m_String)), core::string(""));
    ASSERT_EQ(Overwrite(object, "{\"m_String\":\"h\\u00e9\"}"), "");
    // The JSON escape for code point E9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(object->m_String)), core::string("h\xc3\xa9"));
}

TEST_F(JSONUtilityTest, StringsWithANulInsideTravelWhole)
{
    AllRows* object = NewConstructed<AllRows>("AllRows");
    Store(object, object->m_String, pelmar_string_new_len("ab\0cd", 5));
    const std::string text = ToJson(object);
    EXPECT_NE(text.find("\"m_String\":\"ab\\u0000cd\""), std::string::npos) << text;
    AllRows* copy = NewConstructed<AllRows>("AllRows");
    ASSERT_EQ(Overwrite(copy, text), "");
    // The length is checked on its own first, so a string cut at the NUL shows up as 2 instead of
    // 5.
    ASSERT_EQ(pelmar_string_length(copy->m_String), 5);
    EXPECT_EQ(scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(copy->m_String)), core::string("ab\0cd", 5));
}

TEST_F(JSONUtilityTest, CollectionsFollowTheMemberKind)
{
    Nesting* object = NewConstructed<Nesting>("Nesting");
    // One text covers an array, a list, an array of class objects, a list of structs and a fixed
    // buffer inside a struct.
    ASSERT_EQ(Overwrite(object, "{\"m_Ints\":[1,2,3],\"m_IntList\":[4],\"m_Items\":[{\"m_Value\":7},{\"m_Value\":8}],"
                                "\"m_Inners\":[{\"m_A\":1,\"m_B\":0.5}],\"m_Middle\":{\"m_Buffer\":[1,2],\"m_C\":9}}"),
              "");
    ASSERT_EQ(object->m_Ints.Length(), 3u);
    EXPECT_EQ(object->m_Ints[2], 3);
    ASSERT_EQ(object->m_IntList.Count(), 1);
    ASSERT_EQ(object->m_Items.Length(), 2u);
    EXPECT_EQ(object->m_Items[1]->m_Value, 8);
    // Class elements are created through their constructor, which is where this 1 comes from.
    EXPECT_EQ(object->m_Items[1]->m_Constructed, 1);
    ASSERT_EQ(object->m_Inners.Count(), 1);
    EXPECT_EQ(object->m_Middle.m_C, 9);
    EXPECT_EQ(object->m_Middle.m_Buffer.elements[0], 1);
    EXPECT_EQ(object->m_Middle.m_Buffer.elements[1], 2);

    // Fixed buffer: the first capacity elements; the rest of the buffer is kept.
    object->m_Middle.m_Buffer.elements[3] = 44;
    ASSERT_EQ(Overwrite(object, "{\"m_Middle\":{\"m_Buffer\":[5,6]}}"), "");
    EXPECT_EQ(object->m_Middle.m_Buffer.elements[0], 5);
    EXPECT_EQ(object->m_Middle.m_Buffer.elements[3], 44);
    // Serves as a marker: the next text has six values, more than the buffer takes. Index 3 gets
    // the 4, the values 5 and 6 are dropped, and the 77 must not change.
    object->m_Middle.m_Bytes.elements[0] = 77;
    ASSERT_EQ(Overwrite(object, "{\"m_Middle\":{\"m_Buffer\":[1,2,3,4,5,6]}}"), "");
    EXPECT_EQ(object->m_Middle.m_Buffer.elements[3], 4);
    EXPECT_EQ(object->m_Middle.m_Bytes.elements[0], 77);  // nothing written past the buffer

    // Absent keeps the array; null, [] and a number empty it (the last logged).
    PelmarArray* ints = object->m_Ints.Get();
    ASSERT_EQ(Overwrite(object, "{}"), "");
    // Comparing the pointer, not the contents, shows that the very same array object is still in
    // the field.
    EXPECT_EQ(object->m_Ints.Get(), ints);
    for (const char* text : { "{\"m_Ints\":null}", "{\"m_Ints\":[]}", "{\"m_Ints\":5}" })
    {
        SCOPED_TRACE(text);
        // Refilled in each round, so that a length of 0 afterwards is the work of the text under
        // test and not left from the round before.
        ASSERT_EQ(Overwrite(object, "{\"m_Ints\":[1,2]}"), "");
        ASSERT_EQ(Overwrite(object, text), "");
        // Emptying means an array of length 0; the field does not become null.
        ASSERT_NE(object->m_Ints.Get(), nullptr);
        EXPECT_EQ(object->m_Ints.Length(), 0u);
    }
    // Exactly one line over the three rounds: the number is reported, while null and [] are
    // accepted silently.
    EXPECT_EQ(CountLines(LogType_Error, "Unexpected node type."), 1);

    // A collection of nested objects of the wrong kind is left as it was.
    PelmarArray* items = object->m_Items.Get();
    ASSERT_EQ(Overwrite(object, "{\"m_Items\":7}"), "");
    // Unlike m_Ints above, which a number empties, this array of class objects stays in place.
    EXPECT_EQ(object->m_Items.Get(), items);

    // Same length reuses the array.
    ASSERT_EQ(Overwrite(object, "{\"m_Ints\":[1,2]}"), "");
    // The read just before changed the length from 0 to 2, so the pointer is taken again here;
    // from 2 to 2 elements it has to stay the same.
    ints = object->m_Ints.Get();
    ASSERT_EQ(Overwrite(object, "{\"m_Ints\":[3,4]}"), "");
    EXPECT_EQ(object->m_Ints.Get(), ints);
    EXPECT_EQ(object->m_Ints[1], 4);
}

TEST_F(JSONUtilityTest, NestedListsOfStructsAndEnumsRoundTrip)
{
    Nesting* object = NewConstructed<Nesting>("Nesting");
    // The second element of m_Inners leaves out m_B, which starts at zero in a new element and
    // therefore appears as 0.0 in the text written below.
    ASSERT_EQ(Overwrite(object, "{\"m_Inners\":[{\"m_A\":1,\"m_B\":0.5},{\"m_A\":2}],\"m_Middles\":[{\"m_Inner\":{\"m_A\":3}}],"
                                "\"m_Enum32\":1,\"m_ListOfLists\":[[1],[2,3]]}"),
              "");
    // Enums travel as their number in both directions: 1 is read as B and written as 1 again.
    EXPECT_EQ(object->m_Enum32, Enum32::B);
    ASSERT_EQ(object->m_Middles.Length(), 1u);
    EXPECT_EQ(object->m_Middles[0].m_Inner.m_A, 3);
    const std::string text = ToJson(object);
    EXPECT_NE(text.find("\"m_Inners\":[{\"m_A\":1,\"m_B\":0.5},{\"m_A\":2,\"m_B\":0.0}]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"m_Enum32\":1"), std::string::npos) << text;
    Nesting* copy = NewConstructed<Nesting>("Nesting");
    ASSERT_EQ(Overwrite(copy, text), "");
    // The copy starts from constructor values, so equal texts mean that the reader restored what
    // the writer put out.
    EXPECT_EQ(ToJson(copy), text);
}

TEST_F(JSONUtilityTest, EngineObjectReferencesResolveOnlyToTheFieldsClass)
{
    Nesting* object = NewConstructed<Nesting>("Nesting");
    Nesting* other = NewConstructed<Nesting>("Nesting");
    // A real object in the field makes the difference between keeping and clearing visible.
    Store(object, object->m_Target, other);
    ASSERT_EQ(Overwrite(object, "{}"), "");
    EXPECT_EQ(object->m_Target, reinterpret_cast<ZeltoObject*>(other));  // absent: kept
    // These are a zero id, no id, a value that is not an object, and an id that leads to no
    // object. A member that is present but does not resolve clears the reference.
    for (const char* text : { "{\"m_Target\":{\"m_FileID\":0}}", "{\"m_Target\":{}}", "{\"m_Target\":12}",
                              "{\"m_Target\":{\"m_FileID\":123456789}}" })
    {
        SCOPED_TRACE(text);
        // Set again in each round, because the previous text has cleared it.
        Store(object, object->m_Target, other);
        ASSERT_EQ(Overwrite(object, text), "");
        EXPECT_EQ(object->m_Target, nullptr);
    }
    const std::string text = ToJson(object);
    // A null reference is written as an object with both ids 0, not as null.
    EXPECT_NE(text.find("\"m_Target\":{\"m_FileID\":0,\"m_PathID\":0}"), std::string::npos) << text;
}

// Class fields differ from strings and engine references here: a null one is filled with a newly
// constructed object even if the text does not mention it.
TEST_F(JSONUtilityTest, ClassFieldThatWasNullIsCreatedEvenWhenAbsent)
{
    Nesting* object = NewConstructed<Nesting>("Nesting");
    Store(object, object->m_Item, nullptr);
    ASSERT_EQ(Overwrite(object, "{}"), "");
    ASSERT_NE(object->m_Item, nullptr);
    EXPECT_EQ(object->m_Item->m_Constructed, 1);
}

TEST_F(JSONUtilityTest, AnimationCurveMembersMissingGetTheNativeDefaults)
{
    AllRows* object = NewConstructed<AllRows>("AllRows");
    serializationtest::AnimationCurve* wrapper = reinterpret_cast<serializationtest::AnimationCurve*>(
        Scripting::RuntimeCreateAndInitObjectLogException(EngineClass("AnimationCurve")));
    ASSERT_NE(wrapper, nullptr);
    // The curve data lives on the stack and the managed wrapper only holds its address, so the
    // test can look at the native values directly after each read.
    AnimationCurveTpl<float> native;
    AnimationCurveTpl<float>* nativeAddress = &native;
    static_assert(sizeof(wrapper->m_Ptr) == sizeof(nativeAddress));
    // The address is copied as bytes because m_Ptr has a different type; the assertion above makes
    // sure that both have the same size.
    std::memcpy(&wrapper->m_Ptr, &nativeAddress, sizeof(nativeAddress));
    Store(object, object->m_Curve, wrapper);
    // Taken from a fresh curve, so the test does not depend on which mode is the default.
    const int defaultMode = AnimationCurveTpl<float>().GetPreInfinity();

    ASSERT_EQ(Overwrite(object, "{\"m_Curve\":{\"m_PreInfinity\":1}}"), "");
    EXPECT_EQ(native.GetPreInfinity(), 1);
    ASSERT_EQ(Overwrite(object, "{\"m_Curve\":{\"m_PostInfinity\":1}}"), "");
    // The earlier 1 is gone: once the curve is present in the text, its missing members fall back
    // to defaults. A Vector3 field, by contrast, keeps the parts that are not named.
    EXPECT_EQ(native.GetPreInfinity(), defaultMode);
    EXPECT_EQ(object->m_Curve, wrapper);
    ASSERT_EQ(Overwrite(object, "{}"), "");  // absent: untouched
    EXPECT_EQ(native.GetPreInfinity(), defaultMode);
    // Detaches the wrapper before native goes out of scope, so the object no longer leads to an
    // address on a finished stack frame.
    Store(object, object->m_Curve, nullptr);
}

TEST_F(JSONUtilityTest, InternalCallListNamesTheBindings)
{
    // The engine's list registers the module's bindings at script start-up.
    const InternalCallEntry* entries = GetInternalCalls();
    // Searches the table for the exact call-site name, parameter types included. An unknown name
    // gives null, which then fails the comparison with the binding's address.
    auto bound = [entries](const std::string& callSiteName) -> const void* {
        for (size_t i = 0; i < kInternalCallCount; ++i)
            if (callSiteName == entries[i].callSiteName)
                return entries[i].function;
        return nullptr;
    };
    EXPECT_EQ(bound("ZeltoEngine.JsonUtility::ToJsonInternal(System.Object,System.Boolean)"),
              reinterpret_cast<const void*>(&JsonUtility_CUSTOM_ToJsonInternal));
    EXPECT_EQ(bound("ZeltoEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type)"),
              reinterpret_cast<const void*>(&JsonUtility_CUSTOM_FromJsonInternal));
}

TEST_F(JSONUtilityTest, ModuleFrameRegistersTheBuilderOnceAndCachesTheJSONQueues)
{
    // SetUp has already made the first call.
    InternalInitializeModule_JSONSerialize();  // a second time: no second registration
    EXPECT_TRUE(IsJSONSerializeFrameInitialized());
    // Starts from an empty cache, so the queues fetched next are built with the module registered.
    SerializationCache::Reset();
    SerializationCache::Data* data = SerializationCache::FetchData(Class("Item"));
    EXPECT_NE(SerializationCache::FetchCommands(data, TransferRequestSignature(kTransferTypeJSONRead, false)), nullptr);
    EXPECT_NE(SerializationCache::FetchCommands(data, TransferRequestSignature(kTransferTypeJSONWrite, false)), nullptr);
    InternalCleanupModule_JSONSerialize();
    // The second cleanup finds nothing left to remove and must leave the state as it is.
    InternalCleanupModule_JSONSerialize();
    EXPECT_FALSE(IsJSONSerializeFrameInitialized());
    // Without this reset the queues built above could still be found. The data pointer is fetched
    // anew as well, since the old one belongs to the cache before the reset.
    SerializationCache::Reset();
    data = SerializationCache::FetchData(Class("Item"));
    EXPECT_EQ(SerializationCache::FetchCommands(data, TransferRequestSignature(kTransferTypeJSONRead, false)), nullptr);
    // Without the cached queue the reader still runs on a temporary one.
    Item* back = FromJson<Item>("Item", "{\"m_Value\":3}");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Value, 3);
}

TEST_F(JSONUtilityTest, ManagedReferenceFieldKeepsItsValueAndTheCollectorIsEnabledAfterwards)
{
    Nesting* object = NewConstructed<Nesting>("Nesting");
    Item* kept = NewConstructed<Item>("Item");
    Store(object, object->m_Reference, kept);
    // The ids are -1, missing, and 3 with no matching entry in the text; none of them may replace
    // or clear the stored object.
    for (const char* text : { "{\"m_Reference\":{\"id\":-1}}", "{\"m_Reference\":{}}", "{\"m_Reference\":{\"id\":3}}" })
    {
        SCOPED_TRACE(text);
        ASSERT_EQ(Overwrite(object, text), "");
        EXPECT_EQ(object->m_Reference, &kept->header);
        // Reading such a field disables the collector for a while, so this is checked after each
        // read to catch a missing re-enable at once.
        EXPECT_FALSE(pelmar_gc_is_disabled());
    }
}

TEST_F(JSONUtilityTest, TwoThreadsReadAtOnce)
{
    constexpr int kRounds = 200;
    // Atomic because both threads may count a failure at the same moment.
    std::atomic<int> failures{ 0 };
    auto reader = [&](int seed) {
        // A new native thread has to be attached to the script domain before it may create or
        // touch managed objects.
        scripting_thread_attach(scripting_domain_get());
        for (int i = 0; i < kRounds; ++i)
        {
            // Seed 1 gives 1000 to 1199 and seed 2 gives 2000 to 2199. The ranges do not overlap,
            // so a value that strayed in from the other thread is noticed.
            const int value = seed * 1000 + i;
            const std::string text = "{\"m_Items\":[{\"m_Value\":" + std::to_string(value) + "}],\"m_Ints\":[1,2,3]}";
            ScriptingExceptionPtr exception;
            ScriptingObjectPtr object =
                FromJsonInternal(core::string(text.c_str(), text.size()), nullptr, Class("Nesting"), &exception);
            Nesting* nesting = reinterpret_cast<Nesting*>(object);
            // The null test comes first and the length of m_Items before its element, so a failed
            // read is counted instead of crashing the thread.
            if (nesting == nullptr || nesting->m_Items.Length() != 1 || nesting->m_Items[0]->m_Value != value || nesting->m_Ints.Length() != 3)
                ++failures;
            // Offers the collector a point to stop this thread in each round, so that a collection
            // need not wait for the loop to end.
            pelmar_gc_safe_point();
        }
    };
    std::thread a(reader, 1), b(reader, 2);
    // Both joins must precede the checks: the lambda uses failures by reference, and the collector
    // state is only settled when neither thread is reading.
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // Each read met a managed-reference field and disabled the collector
    // until it ended; every disable has been matched.
    EXPECT_FALSE(pelmar_gc_is_disabled());
}
} // namespace JSONUtilityTestsFile

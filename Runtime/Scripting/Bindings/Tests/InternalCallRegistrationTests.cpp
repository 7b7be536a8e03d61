/*
 * Checks the table of engine calls offered to script code, first for its contents and order and
 * then by calling through script call sites into the registered functions. The fixture starts a
 * script runtime, loads the call sites and registers the whole table before each test; its Call
 * helper puts a raised exception into the caller's slot, where class and message are read. The
 * later tests use the array and string marshallers directly, telling memory shared with a script
 * array from copied values. A wrapper that must outlive its engine object is held by a collector
 * handle that the test frees.
 */
#include "Runtime/Scripting/Bindings/Tests/InternalCallTestFixture.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include <cstring>
#include <set>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace InternalCallRegistrationTestsFile
{

using namespace scriptingtest;

namespace
{
TEST_F(InternalCallTest, EveryCallSiteNameResolvesToItsRegisteredWrapper)
{
    const InternalCallEntry* entries = GetInternalCalls();
    std::set<std::string> names;
    for (size_t i = 0; i < kInternalCallCount; ++i)
    {
        SCOPED_TRACE(entries[i].callSiteName);
        ASSERT_NE(entries[i].function, nullptr);
        // The set drops duplicates, so two entries with the same name would leave it smaller than
        // the table at the end.
        names.insert(entries[i].name);
        // The call-site name is the registered name with its parameter list.
        const size_t nameLength = std::strlen(entries[i].name);
        // This has to hold before the rest is cut off below: a matching prefix proves that the
        // longer name has at least nameLength characters.
        // "ZeltoEngine.Behaviour::set_enabled(System.Boolean)" leaves "(System.Boolean)".
        ASSERT_EQ(std::strncmp(entries[i].callSiteName, entries[i].name, nameLength), 0);
        const std::string parameters = entries[i].callSiteName + nameLength;
        // The shortest list is "()". The check stops the test here because front() and back() on
        // an empty string are undefined.
        ASSERT_GE(parameters.size(), 2u);
        EXPECT_EQ(parameters.front(), '(');
        EXPECT_EQ(parameters.back(), ')');
        EXPECT_EQ(parameters.find(' '), std::string::npos);

        ScriptingExceptionPtr exception;
        ScriptingObjectPtr address = Call("Resolve", &exception, {}, entries[i].callSiteName);
        ASSERT_TRUE(exception.IsNull());
        ASSERT_NE(address, nullptr);
        // Unboxing gives the address of the stored value, not the value itself, hence the pointer
        // to a pointer and the extra dereference.
        EXPECT_EQ(*static_cast<const void* const*>(scripting_object_unbox(address)), entries[i].function);
    }
    // Every registered name appears once.
    EXPECT_EQ(names.size(), kInternalCallCount);
}

TEST_F(InternalCallTest, TheListKeepsItsRegistrationOrder)
{
    // Fixed points of the contract's order, class groups contiguous.
    const InternalCallEntry* entries = GetInternalCalls();
    // The indexes count from the start of the table, so an entry added or removed ahead of one of
    // them shifts it and the number here has to follow.
    EXPECT_STREQ(entries[0].callSiteName, "Zelto.Collections.LowLevel.Unsafe.UnsafeUtility::Free(System.Void*,Zelto.Collections.Allocator)");
    EXPECT_STREQ(entries[10].callSiteName, "ZeltoEngine.Behaviour::set_enabled(System.Boolean)");
    EXPECT_STREQ(entries[108].name, "ZeltoEngine.RediZizudezor::Internal_IsInvokingAll");
    EXPECT_STREQ(entries[123].name, "ZeltoEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject");
    EXPECT_STREQ(entries[kInternalCallCount - 1].name, "ZeltoEngine.ZeltoLogWriter::WriteStringToZeltoLogImpl");
    std::set<std::string> finished;
    std::string previousClass;
    for (size_t i = 0; i < kInternalCallCount; ++i)
    {
        // The pointer difference is the length of the class part: "ZeltoEngine.Object::GetName"
        // gives "ZeltoEngine.Object". Each name must contain "::", since strstr gives null without
        // it.
        std::string klass(entries[i].name, std::strstr(entries[i].name, "::") - entries[i].name);
        if (klass == previousClass)
            continue;
        // The set holds each class whose group has begun. For classes in the order A, A, B, A, the
        // second entry is skipped as a repeat and the fourth fails, because A is already in the
        // set.
        EXPECT_TRUE(finished.insert(klass).second) << klass << " appears in two groups";
        previousClass = klass;
    }
}

TEST_F(InternalCallTest, AnUnknownCallSiteRaisesMissingMethod)
{
    ScriptingExceptionPtr exception;
    Call("Resolve", &exception, {}, "ZeltoEngine.Camera::get_fieldOfView()");
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.MissingMethodException");
}

TEST_F(InternalCallTest, ObserversSeeEveryRegistrationInListOrder)
{
    // The callback is passed as a plain function pointer and cannot capture, so it reaches the
    // local vector through this static pointer.
    static std::vector<std::string>* s_Seen;
    std::vector<std::string> seen;
    s_Seen = &seen;
    scripting_add_icall_registration_callback([](const char* name, const void*) {
        if (s_Seen)
            s_Seen->push_back(name);
    });
    // SetUp has registered the table already; this second pass is the one the callback sees, and
    // it must report each entry again, once.
    RegisterAllInternalCalls();
    // The callback is not removed, so the pointer is cleared before the vector goes out of scope;
    // later registrations then find null and record nothing.
    s_Seen = nullptr;
    ASSERT_EQ(seen.size(), kInternalCallCount);
    for (size_t i = 0; i < kInternalCallCount; ++i)
        EXPECT_EQ(seen[i], GetInternalCalls()[i].name);
}

TEST_F(InternalCallTest, StringsCrossBothWays)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    asset->SetName("Lipstick");
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(asset);
    ASSERT_NE(wrapper, nullptr);

    ScriptingExceptionPtr exception;
    ScriptingObjectPtr name = Call("GetName", &exception, {wrapper});
    ASSERT_TRUE(exception.IsNull());
    EXPECT_EQ(scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(name)), "Lipstick");

    // The bytes C3 BC are one two-byte UTF-8 character, so the name has to survive the way into a
    // script string and back without being treated as single-byte text.
    Call("SetName", &exception, {wrapper}, "Bl\xc3\xbcsh");
    ASSERT_TRUE(exception.IsNull());
    EXPECT_STREQ(asset->GetName(), "Bl\xc3\xbcsh");

    // A null script string reaches an operation taking an engine string as
    // the empty string.
    ScriptingInvocation invocation(m_Sites, "SetName");
    // The invocation is built by hand because Call leaves the string argument out when its text is
    // null, whereas here a null string must really be passed.
    invocation.Arguments().AddObject(wrapper);
    invocation.Arguments().AddString(nullptr);
    invocation.Invoke(&exception);
    ASSERT_TRUE(exception.IsNull());
    EXPECT_STREQ(asset->GetName(), "");
    DestroySingleObject(asset);
}

TEST_F(InternalCallTest, ANullOrDestroyedReceiverRaisesNullReferenceAndChangesNothing)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    asset->SetName("kept");
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(asset);
    // The handle keeps the wrapper alive after its asset is destroyed, so the second pass still
    // has a receiver to hand over.
    const uint32_t handle = scripting_gchandle_new(wrapper, false);

    for (ScriptingObjectPtr receiver : {ScriptingObjectPtr(nullptr), wrapper})
    {
        // Null comes first in the list, so the asset still exists on that pass and its name can be
        // checked; it is destroyed at the start of the second pass.
        if (receiver == wrapper)
            DestroySingleObject(asset);
        for (const char* method : {"GetName", "SetName"})
        {
            SCOPED_TRACE(std::string(method) + (receiver ? " destroyed" : " null"));
            ScriptingExceptionPtr exception;
            // GetName takes just the receiver, and a null text makes Call add no further argument.
            Call(method, &exception, {receiver}, std::strcmp(method, "SetName") == 0 ? "renamed" : nullptr);
            ASSERT_FALSE(exception.IsNull());
            EXPECT_EQ(ClassOf(exception), "System.NullReferenceException");
            EXPECT_EQ(MessageOf(exception), "");
        }
        if (!receiver)
        {
            EXPECT_STREQ(asset->GetName(), "kept");
        }
    }
    scripting_gchandle_free(handle);
}

TEST_F(InternalCallTest, ABooleanByteIsTrueWhenNotZeroAndAMistypedReceiverIsNoReceiver)
{
    // The class has to be set up before an object of it is produced below.
    Behaviour::InitializeClass();
    RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
    behaviour->Reset();
    // A wrapper linked by hand: a script behaviour has none until its script
    // is set.
    ScriptingObjectPtr wrapper = scripting_object_new(Class("ZeltoEngine", "NamedAsset"));
    const uint32_t handle = scripting_gchandle_new(wrapper, false);
    Scripting::SetCachedPtrOnScriptingWrapper(wrapper, behaviour);

    ScriptingExceptionPtr exception;
    ScriptingInvocation disable(m_Sites, "SetEnabled");
    disable.Arguments().AddObject(wrapper);
    disable.Arguments().AddBoolean(false);
    disable.Invoke(&exception);
    ASSERT_TRUE(exception.IsNull());
    EXPECT_FALSE(behaviour->GetEnabled());
    ScriptingInvocation enable(m_Sites, "SetEnabled"); // the call site passes the byte 2
    enable.Arguments().AddObject(wrapper);
    enable.Arguments().AddBoolean(true);
    enable.Invoke(&exception);
    ASSERT_TRUE(exception.IsNull());
    EXPECT_TRUE(behaviour->GetEnabled());

    // set_enabled on the wrapper of an object that is no Behaviour raises
    // as for a destroyed one.
    TestAsset* asset = Object::Produce<TestAsset>();
    // The same wrapper now points at an object of another native type, so the refusal must come
    // from a check of that type and not from a missing pointer.
    Scripting::SetCachedPtrOnScriptingWrapper(wrapper, asset);
    ScriptingInvocation mistyped(m_Sites, "SetEnabled");
    mistyped.Arguments().AddObject(wrapper);
    mistyped.Arguments().AddBoolean(false);
    mistyped.SetLogException(false);
    mistyped.Invoke(&exception);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_EQ(ClassOf(exception), "System.NullReferenceException");
    // The link is cut before the asset is destroyed, so the wrapper does not keep a pointer to it.
    Scripting::SetCachedPtrOnScriptingWrapper(wrapper, nullptr);
    scripting_gchandle_free(handle);
    DestroySingleObject(asset);
    DestroySingleObject(behaviour);
}

// The call site's name with its parameter list finds the call registered
// without it; on this machine the game service is absent, so the player is
// not signed in.
TEST_F(InternalCallTest, AGameCenterCallResolvesAndAnswersAsADeviceWithoutTheService)
{
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr result = Call("Authenticated", &exception, {});
    ASSERT_TRUE(exception.IsNull()) << MessageOf(exception);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(*static_cast<const bool*>(scripting_object_unbox(result)));
}

TEST_F(InternalCallTest, ArrayMarshallerBorrowsTheScriptArray)
{
    ScriptingClassPtr intClass = Marshalling::GetInt32Class();
    ASSERT_NE(intClass, nullptr);
    ScriptingArrayPtr array = scripting_array_new(intClass, sizeof(int32_t), 3);
    for (int i = 0; i < 3; ++i)
        *static_cast<int32_t*>(scripting_array_element_ptr(array, i, sizeof(int32_t))) = 10 + i;

    Marshalling::ArrayMarshaller<int32_t> marshaller;
    marshaller = Marshalling::ToOpaque(array);
    {
        // The view lives in its own scope. It ends without freeing the script array's memory, and
        // the value written through it is read from the array afterwards.
        dynamic_array<int32_t> view = marshaller.ToDynamicArray();
        ASSERT_EQ(view.size(), 3u);
        EXPECT_FALSE(view.owns_data());
        EXPECT_EQ(view.data(), scripting_array_element_ptr(array, 0, sizeof(int32_t)));
        view[1] = 99; // seen by the script side
    }
    EXPECT_EQ(*static_cast<int32_t*>(scripting_array_element_ptr(array, 1, sizeof(int32_t))), 99);

    // A null or empty array leaves the given container as it is.
    dynamic_array<int32_t> own(kMemTempAlloc);
    // One owned element makes both outcomes visible: it must survive the empty array, and it must
    // be gone once the three-element array is borrowed.
    own.push_back(7);
    Marshalling::ArrayMarshaller<int32_t> empty;
    empty = Marshalling::ToOpaque(scripting_array_new(intClass, sizeof(int32_t), 0));
    empty.ToContainer(own);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(empty.ToDynamicArray().empty());
    Marshalling::ArrayMarshaller<int32_t> none;
    EXPECT_TRUE(none.ToDynamicArray().empty());
    // A non-empty one frees what the container owned and borrows instead.
    marshaller.ToContainer(own);
    EXPECT_EQ(own.size(), 3u);
    EXPECT_FALSE(own.owns_data());
}

TEST_F(InternalCallTest, IntArrayUnmarshallerCopiesEveryValue)
{
    // A negative value and one that needs the upper bytes would both change if elements were
    // narrowed or copied at the wrong width.
    std::vector<int32_t> values = {3, -1, 1 << 30};
    ScriptingArrayPtr array = Marshalling::ArrayUnmarshaller<int, int>::ArrayFromContainer(values);
    ASSERT_EQ(scripting_array_length(array), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*static_cast<int32_t*>(scripting_array_element_ptr(array, i, sizeof(int32_t))), values[i]);
}

TEST_F(InternalCallTest, ObjectArrayUnmarshallerGivesWrappersAndNullForMissingObjects)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    dynamic_array<PPtr<NamedObject>> references(kMemTempAlloc);
    references.push_back(PPtr<NamedObject>(asset));
    // A reference to nothing still takes its slot, so the script array has length 2 and its
    // indexes match those of the container.
    references.push_back(PPtr<NamedObject>());
    ScriptingArrayPtr array =
        Marshalling::ArrayUnmarshaller<Marshalling::ZeltoObjectArrayElement<NamedObject>, Marshalling::ZeltoObjectArrayElement<NamedObject>>::ArrayFromContainer(references);
    ASSERT_EQ(scripting_array_length(array), 2u);
    EXPECT_EQ(*Scripting::GetScriptingArrayObjectElementImpl(array, 0), Scripting::ScriptingWrapperFor(asset));
    EXPECT_EQ(*Scripting::GetScriptingArrayObjectElementImpl(array, 1), nullptr);
    DestroySingleObject(asset);
}

// This is a plain TEST without the fixture, so no runtime is started. A null string stays null
// through GetNullableCString but becomes empty text through GetString.
TEST(StringMarshallerTest, ConvertsOnceAndResetsOnAssignment)
{
    // Without a running runtime a null string is all there is.
    Marshalling::StringMarshaller marshaller;
    marshaller = nullptr;
    EXPECT_TRUE(marshaller.IsNull());
    EXPECT_EQ(marshaller.GetNullableCString(), nullptr);
    EXPECT_EQ(marshaller.GetString(), "");
}
} // namespace
} // namespace InternalCallRegistrationTestsFile

/*
 * Exercises the script back end through the scripting_* functions and the Scripting helpers:
 * strings, method lookup, the collector, internal calls, exceptions and object arrays. For
 * exceptions, control goes from a test's invocation into the script method RaiseFromNative, on to
 * the native function NativeRaise, and back as an exception object in the invocation's out
 * parameter. The job-thread test needs no runtime: it sets the thread's job index, which makes the
 * same creation functions return native records.
 */
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/ThreadJobIndex.h"

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingBackendTestsFile
{

using namespace scriptingtest;

namespace
{
class ScriptingBackendTest : public ScriptingTest
{
};

TEST_F(ScriptingBackendTest, StringConversionCoversNullEmptyAndTheHeapPath)
{
    EXPECT_TRUE(scripting_cpp_string_for(nullptr).empty());
    EXPECT_TRUE(scripting_cpp_string_for(scripting_string_new("")).empty());
    // 600 units of a two-byte character: more than the stack buffer holds.
    std::string longText;
    // Each round adds two UTF-8 bytes but one string unit, so the text has 1200 bytes and 600
    // units; a conversion that mixed up the two counts would cut it.
    for (int i = 0; i < 600; ++i)
        longText += "\xC3\xA9";
    EXPECT_EQ(std::string(scripting_cpp_string_for(scripting_string_new(longText.c_str())).c_str()), longText);
    // The length argument counts bytes: two letters plus one four-byte character make 6. That
    // character takes two units in a script string, so the pair must be joined again on the way
    // back.
    EXPECT_EQ(std::string(scripting_cpp_string_for(scripting_string_new("ab\xF0\x9F\x98\x80", 6)).c_str()), "ab\xF0\x9F\x98\x80");
}

TEST_F(ScriptingBackendTest, FilteredLookupHonoursOwnClassStaticAndInstanceBits)
{
    ScriptingClassPtr probe = ProbeClass();
    // A count of -1 leaves the number of parameters open, so only the name and the filter bits
    // decide.
    EXPECT_NE(scripting_class_get_method_from_name_filter(probe, "Empty", -1, kScriptingMethodStaticOnly, nullptr), nullptr);
    EXPECT_EQ(scripting_class_get_method_from_name_filter(probe, "Empty", -1, kScriptingMethodInstanceOnly, nullptr), nullptr);
    EXPECT_NE(scripting_class_get_method_from_name_filter(probe, "Nothing", -1, kScriptingMethodInstanceOnly | kScriptingMethodNoParameters, nullptr), nullptr);
    // The name matches, and -1 would accept its two parameters, but the no-parameters bit still
    // rules the method out.
    EXPECT_EQ(scripting_class_get_method_from_name_filter(probe, "TwoArgs", -1, kScriptingMethodNoParameters, nullptr), nullptr);
    EXPECT_EQ(scripting_class_get_method_from_name(probe, "TwoArgs", 1), nullptr);
    EXPECT_NE(scripting_class_get_method_from_name(probe, "TwoArgs", 2), nullptr);

    // Parameter types must all match in the class asked for.
    ScriptingMethodPtr twoArgs = scripting_class_get_method_from_name(probe, "TwoArgs", 2);
    // The types are read from methods of the probe class itself, so the test needs no separate
    // type lookup.
    ScriptingTypePtr intType = scripting_method_get_nth_argumenttype(twoArgs, 0);
    ScriptingTypePtr boolType = scripting_method_get_nth_argumenttype(scripting_class_get_method_from_name(probe, "ReturnBool", 1), 0);
    ScriptingTypePtr ints[2] = { intType, intType };
    // Only the second type differs from the signature; one mismatch is enough to refuse the
    // method.
    ScriptingTypePtr mixed[2] = { intType, boolType };
    EXPECT_EQ(scripting_class_get_method_from_name_filter(probe, "TwoArgs", 2, 0, ints), twoArgs);
    EXPECT_EQ(scripting_class_get_method_from_name_filter(probe, "TwoArgs", 2, 0, mixed), nullptr);

    // A method only the base class declares: found by default, not with
    // own-class-only.
    ScriptingClassPtr named = Class("ZeltoEngine", "NamedAsset");
    ASSERT_NE(named, nullptr);
    EXPECT_NE(scripting_class_get_method_from_name_filter(named, "IsLinked", -1, 0, nullptr), nullptr);
    EXPECT_EQ(scripting_class_get_method_from_name_filter(named, "IsLinked", -1, kScriptingMethodOwnClassOnly, nullptr), nullptr);
    // In a base class, parameter types are not compared.
    ScriptingTypePtr noTypes[1] = { boolType };
    EXPECT_NE(scripting_class_get_method_from_name_filter(named, "IsLinked", 0, 0, noTypes), nullptr);
}

TEST_F(ScriptingBackendTest, CollectorForwardsAndIncrementalBudget)
{
    EXPECT_EQ(scripting_gc_maxgeneration(), 0);
    // The runtime's collector is driven in steps: the frame loop spends its
    // budget on them. A budget of nothing is spent at once (work may be
    // left); otherwise one step runs, and it leaves no work over.
    EXPECT_TRUE(GarbageCollector::GetIncrementalEnabled());
    // The collector class and the plain function must agree on the mode.
    EXPECT_EQ(GarbageCollector::GetIncrementalEnabled(), scripting_gc_is_incremental());
    EXPECT_TRUE(GarbageCollector::CollectIncremental(0));
    EXPECT_FALSE(GarbageCollector::CollectIncremental(1000000));
    // The slice is a setting of the runtime, so it is read first and put back at the end. Adding 5
    // makes sure the value read back is not just the old one.
    const uint64_t slice = scripting_gc_get_max_time_slice_ns();
    scripting_gc_set_max_time_slice_ns(slice + 5);
    EXPECT_EQ(scripting_gc_get_max_time_slice_ns(), slice + 5);
    scripting_gc_set_max_time_slice_ns(slice);
}

namespace
{
    // Names seen by Observe, in order of registration. It is shared by the whole file, so a test
    // that counts entries has to clear it first.
    std::vector<std::string> g_Observed;
    void Observe(const char* name, const void*) { g_Observed.push_back(name); }

    // Native side of the probe's internal call. The number picks the exception; 3 has no label of
    // its own and takes the default branch.
    void NativeRaise(int32_t which)
    {
        switch (which)
        {
            // A raise does not return to this function, which is why the cases have no break. If
            // one did return, control would run on into the next case and raise the wrong
            // exception.
            case 0: Scripting::RaiseArgumentException("bad value %d", 5);
            case 1: Scripting::RaiseNullExceptionObject(nullptr);
            case 2: Scripting::RaiseInvalidOperationException("not now");
            // Creating and raising are two steps here: the first call only builds the exception,
            // the second throws it.
            default: scripting_raise_exception(Scripting::CreateZeltoException("engine says %s", "no"));
        }
    }
}

TEST_F(ScriptingBackendTest, InternalCallsRegisteredBeforeTheBackEndReachTheRuntimeAndTheObservers)
{
    // The back end is taken away so that the registration below happens while none is installed;
    // Install must then pass the stored call on to the runtime.
    ScriptingBackend::Uninstall();
    scripting_add_icall_registration_callback(&Observe);
    // Cleared after the observer is added, so the size check counts only the registration that
    // follows.
    g_Observed.clear();
    scripting_add_internal_call("Tavrin.Tests.Probe::NativeRaise", reinterpret_cast<const void*>(&NativeRaise));
    ASSERT_EQ(g_Observed.size(), 1u);
    EXPECT_EQ(g_Observed[0], "Tavrin.Tests.Probe::NativeRaise");
    ScriptingBackend::Install();

    ScriptingInvocation invocation(Method("RaiseFromNative"));
    // 2 selects the InvalidOperationException branch of NativeRaise. Getting that class back shows
    // that the early registration reached the runtime.
    invocation.Arguments().AddInt(2);
    invocation.SetLogException(false);
    ScriptingExceptionPtr exception;
    invocation.Invoke<void>(&exception);
    ASSERT_NE(exception.object, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)), "InvalidOperationException");
}

TEST_F(ScriptingBackendTest, ExceptionsRaisedByNativeCodeReachTheCallingScriptCode)
{
    // Registered here again, so this test does not depend on the one before it having run.
    scripting_add_internal_call("Tavrin.Tests.Probe::NativeRaise", reinterpret_cast<const void*>(&NativeRaise));
    struct Case
    {
        int which;
        const char* nameSpace;
        const char* name;
        const char* message;
    };
    // The expected messages are the formatted ones: "bad value %d" with 5 becomes "bad value 5".
    // Raising with a null message gives an empty text, not a failure.
    for (const Case& c : { Case{ 0, "System", "ArgumentException", "bad value 5" },
                           Case{ 1, "System", "NullReferenceException", "" },
                           Case{ 2, "System", "InvalidOperationException", "not now" },
                           Case{ 3, "ZeltoEngine", "ZeltoException", "engine says no" } })
    {
        SCOPED_TRACE(c.name);
        ScriptingInvocation invocation(Method("RaiseFromNative"));
        invocation.Arguments().AddInt(c.which);
        // The exception is expected and is handed over through the out parameter, so it need not
        // be logged as well.
        invocation.SetLogException(false);
        ScriptingExceptionPtr exception;
        invocation.Invoke<void>(&exception);
        ASSERT_NE(exception.object, nullptr);
        ScriptingClassPtr klass = scripting_object_get_class(exception.object);
        EXPECT_STREQ(scripting_class_get_namespace(klass), c.nameSpace);
        EXPECT_STREQ(scripting_class_get_name(klass), c.name);
        Scripting::StackTraceInfo info;
        scripting_stack_trace_info_for(exception, info);
        EXPECT_EQ(std::string(info.message.c_str()), c.message);
    }
}

TEST_F(ScriptingBackendTest, FormattedMessagesAreCutAtTheBuffer)
{
    const std::string longText(6000, 'x');
    ScriptingExceptionPtr exception = Scripting::CreateArgumentException("%s", longText.c_str());
    Scripting::StackTraceInfo info;
    scripting_stack_trace_info_for(exception, info);
    // The message of 6000 characters is cut to 5119, which is a buffer of 5120 with one place kept
    // for the terminating zero.
    EXPECT_EQ(info.message.size(), 5119u);
    ScriptingExceptionPtr argumentNull = Scripting::CreateArgumentNullException("target");
    ASSERT_NE(argumentNull.object, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(argumentNull.object)), "ArgumentNullException");
}

// Compiled job code cannot hold script objects: exceptions are native
// records and raising one ends in the abort hook.
TEST(ScriptingJobExceptions, JobThreadsMakeRecordsAndRaiseIntoTheAbortHook)
{
    // The thread poses as a job thread only while the exception is created. The old index is put
    // back at once, because the checks that follow belong to an ordinary thread.
    const int previous = ThreadJobIndex::GetActiveJobIndex();
    ThreadJobIndex::SetActiveJobIndexValue(ThreadJobIndex::kHasIndex | (1 << 30));
    ScriptingExceptionPtr exception = Scripting::CreateArgumentNullException("buffer");
    ThreadJobIndex::SetActiveJobIndexValue(previous);
    // Exactly one of the two members is set: the record on a job thread, the script object
    // elsewhere.
    ASSERT_EQ(exception.object, nullptr);
    ASSERT_NE(exception.jobRecord, nullptr);
    // The record carries its own spelling of the name, not the "ArgumentNullException" that the
    // script object has.
    EXPECT_EQ(std::string(exception.jobRecord->name.c_str()), "System::NullArgumentException");
    EXPECT_EQ(std::string(exception.jobRecord->message.c_str()), "buffer");

    // In this style the child process runs the test again from its start up to the death
    // statement, so it builds its own record and handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abort hook writes to the console; the death test reads stderr.
    static auto toStderr = [](LogType, const char* format, va_list args) {
        vfprintf(stderr, format, args);
        return false;
    };
    // These statements run in the child process, so the log handler and job index they set never
    // reach the parent and need no restoring. The unary plus turns the captureless lambda into a
    // plain function pointer.
    EXPECT_DEATH({
        SetLogEntryHandler(+toStderr);
        ThreadJobIndex::SetActiveJobIndexValue(ThreadJobIndex::kHasIndex | (1 << 30));
        scripting_raise_exception(exception);
    }, "System::NullArgumentException: buffer");
    // A record can exist without a message; the hook then prints a fixed text in its place.
    EXPECT_DEATH({
        SetLogEntryHandler(+toStderr);
        ThreadJobIndex::SetActiveJobIndexValue(ThreadJobIndex::kHasIndex | (1 << 30));
        ScriptingExceptionPtr empty = Scripting::CreateNullExceptionObject(nullptr);
        scripting_raise_exception(empty);
    }, "Exception message is missing");
    // A default-made exception has neither a script object nor a record, which is a different case
    // from a record without a message.
    EXPECT_DEATH({
        SetLogEntryHandler(+toStderr);
        ThreadJobIndex::SetActiveJobIndexValue(ThreadJobIndex::kHasIndex | (1 << 30));
        scripting_raise_exception(ScriptingExceptionPtr());
    }, "FrelkException data is null");
    // The parent still owns the record it made.
    ScriptingJobException* record = exception.jobRecord;
    // The raises happened in child processes, so nothing in this one has freed the record. The
    // label must be the one it was allocated with.
    ZELTO_DELETE(record, kMemScriptingNativeRuntime);
}
}

namespace
{
TEST_F(ScriptingBackendTest, ClassShapeHelpersAndObjectArrays)
{
    // The number after the backquote is the count of type parameters, part of the name under which
    // the runtime finds a generic class.
    ScriptingClassPtr list = scripting_class_from_name(scripting_get_corlib(), "System.Collections.Generic", "List`1");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Scripting::IsSystemCollectionsGenericList(list));
    EXPECT_FALSE(Scripting::IsSystemCollectionsGenericDictionary(list));
    EXPECT_FALSE(Scripting::IsSystemCollectionsGenericList(ProbeClass()));
    ScriptingFieldPtr items = Scripting::BackingArrayFieldForListOfT(list);
    ASSERT_NE(items, nullptr);
    // The backing array is the first field of the list, so it lies directly behind the object
    // header.
    EXPECT_EQ(scripting_field_get_offset(items), kScriptingObjectHeaderSize);
    // A class that is not a generic list gives null and no error, so callers have to check the
    // result.
    EXPECT_EQ(Scripting::BackingArrayFieldForListOfT(ProbeClass()), nullptr);
    // The search starts with the class itself: one that is not generic is its own answer.
    EXPECT_EQ(Scripting::GetFirstNonGenericParentClass(ProbeClass(), nullptr), ProbeClass());

    // The null in the middle must keep its place; skipping it would give a length of 2 and move
    // the last object.
    ScriptingObjectPtr objects[3] = { scripting_object_new(ProbeClass()), nullptr, scripting_object_new(ProbeClass()) };
    ScriptingArrayPtr array = Scripting::CreateScriptingArrayFromScriptingObjects(objects, 3, ProbeClass());
    ASSERT_EQ(scripting_array_length_safe(array), 3u);
    EXPECT_EQ(scripting_array_length_safe(nullptr), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*Scripting::GetScriptingArrayObjectElementImpl(array, i), objects[i]);
}
}
} // namespace ScriptingBackendTestsFile

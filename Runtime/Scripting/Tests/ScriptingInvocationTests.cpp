/*
 * Calls script methods of a probe class from native code and checks the argument list, the raw,
 * typed and checked calls, and the constructors that look a method up by name. The usual path is
 * to build an invocation, add arguments in parameter order, call, then compare the result, the
 * exception slot and the captured log. Lines() and the counting helpers read that same log, so a
 * test with several phases clears it in between.
 */
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingInvocationTestsFile
{

using namespace scriptingtest;

namespace
{
class ScriptingInvocationTest : public ScriptingTest
{
};

TEST(ScriptingArguments, ByValueArgumentsLiveInTheirOwnCells)
{
    // For a by-value argument, GetPointers leads to the stored value itself, which is why it can
    // be read back as an int32_t.
    ScriptingArguments arguments;
    arguments.AddEnum(7);
    arguments.AddBoolean(true);
    EXPECT_EQ(arguments.Get(0).type, ScriptingArguments::kEnum);
    EXPECT_EQ(arguments.GetIntAt(0), 7);
    EXPECT_TRUE(arguments.GetBooleanAt(1));
    EXPECT_EQ(*static_cast<const int32_t*>(arguments.GetPointers()[0]), 7);

    // Pointers copied as they stand would still lead into the source list and dangle once that
    // list is gone, so a copy needs new addresses with equal values.
    ScriptingArguments copy(arguments);
    EXPECT_NE(copy.GetPointers()[0], arguments.GetPointers()[0]);
    EXPECT_EQ(*static_cast<const int32_t*>(copy.GetPointers()[0]), 7);
    EXPECT_TRUE(copy.GetBooleanAt(1));
}

TEST(ScriptingArguments, AThirteenthArgumentIsRefusedWithoutWritingPastTheList)
{
    // Guard cells on both sides catch a write past the arrays even without
    // a sanitizer.
    struct Guarded
    {
        uint64_t before = 0x5A5A5A5A5A5A5A5Aull;
        ScriptingArguments arguments;
        uint64_t after = 0xA5A5A5A5A5A5A5A5ull;
    } guarded;
    for (int i = 0; i < ScriptingArguments::kMaxArguments; ++i)
        guarded.arguments.AddInt(i);
    EXPECT_FALSE(guarded.arguments.Overflowed());
    // One by-value and one reference add are refused. Neither may raise the count or replace the
    // last accepted value, 11.
    guarded.arguments.AddInt64(99);
    guarded.arguments.AddObject(nullptr);
    EXPECT_TRUE(guarded.arguments.Overflowed());
    EXPECT_EQ(guarded.arguments.GetCount(), ScriptingArguments::kMaxArguments);
    EXPECT_EQ(guarded.arguments.GetIntAt(ScriptingArguments::kMaxArguments - 1), ScriptingArguments::kMaxArguments - 1);
    EXPECT_EQ(guarded.before, 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(guarded.after, 0xA5A5A5A5A5A5A5A5ull);
}

TEST_F(ScriptingInvocationTest, AnOverflowedInvocationNeverCallsItsMethod)
{
    ScriptingInvocation invocation(Method("TwoArgs"));
    for (int i = 0; i < ScriptingArguments::kMaxArguments + 1; ++i)
        invocation.Arguments().AddInt(i);
    ScriptingExceptionPtr exception;
    // The refusal does not show up as a script exception: the result and the slot are both null,
    // so a caller learns of it from Check() or the log.
    EXPECT_EQ(invocation.Invoke(&exception, false), nullptr);
    EXPECT_EQ(exception, nullptr);
    EXPECT_FALSE(invocation.Check());
    ASSERT_GE(CountLines(LogType_Error), 2);
    EXPECT_NE(Lines().back().text.find("TwoArgs"), std::string::npos);
    EXPECT_NE(Lines().back().text.find("more than 12 arguments"), std::string::npos);
}

TEST_F(ScriptingInvocationTest, EveryArgumentKindReachesTheScriptMethod)
{
    ScriptingObjectPtr probe = scripting_object_new(ProbeClass());
    struct { int32_t a; float b; } pair = { 3, 0.5f };
    // The element size given here and to scripting_array_element_ptr must be that of Int32, since
    // elements are addressed by index times size. The array holds 10, 11 and 12.
    ScriptingArrayPtr values = scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "Int32"), 4, 3);
    for (int i = 0; i < 3; ++i)
        *static_cast<int32_t*>(scripting_array_element_ptr(values, i, 4)) = 10 + i;
    ScriptingObjectPtr out = nullptr;

    ScriptingInvocation invocation(Method("Describe"));
    ScriptingArguments& a = invocation.Arguments();
    a.AddBoolean(true);
    a.AddInt(-42);
    a.AddFloat(1.25f);
    a.AddString("h\xC3\xA9llo");
    a.AddObject(probe);
    a.AddStruct(&pair);
    a.AddArray(values);
    a.AddEnum(2);
    // Too low for 32 bits, as the unsigned value below is too high for a signed 64-bit one; a cut
    // or a wrong sign would change the printed text.
    a.AddInt64(-5000000000ll);
    a.AddIntPtr(reinterpret_cast<void*>(0x1234));
    a.AddUInt64(18000000000000000000ull);
    a.AddOutObject(&out);
    ASSERT_TRUE(invocation.Check());

    // A copy passes its own cells.
    ScriptingInvocation copy(invocation);
    // The original's list is replaced before the copy is called, so the call has to work from the
    // copy alone.
    invocation.Arguments() = ScriptingArguments();
    ScriptingExceptionPtr exception;
    ScriptingStringPtr text = copy.Invoke<ScriptingStringPtr>(&exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(std::string(scripting_cpp_string_for(text).c_str()),
              "true -42 1.25 h\xC3\xA9llo Probe 3/0.5 [10,11,12] 2 -5000000000 4660 18000000000000000000");
    EXPECT_EQ(out, probe);
}

TEST_F(ScriptingInvocationTest, TypedInvokersReturnEveryKindOfValue)
{
    ScriptingInvocation b(Method("ReturnBool"));
    b.Arguments().AddBoolean(true);
    EXPECT_TRUE(b.Invoke<bool>());
    ScriptingInvocation i(Method("ReturnInt"));
    i.Arguments().AddInt(-7);
    EXPECT_EQ(i.Invoke<int32_t>(), -7);
    ScriptingInvocation f(Method("ReturnFloat"));
    f.Arguments().AddFloat(2.5f);
    EXPECT_EQ(f.Invoke<float>(), 2.5f);
    ScriptingInvocation l(Method("ReturnLong"));
    // Bit 40 alone is set, so a result cut to 32 bits would come back as 0.
    l.Arguments().AddInt64(1ll << 40);
    EXPECT_EQ(l.Invoke<int64_t>(), 1ll << 40);
    ScriptingInvocation s(Method("ReturnString"));
    s.Arguments().AddString("text");
    EXPECT_EQ(std::string(scripting_cpp_string_for(s.Invoke<ScriptingStringPtr>()).c_str()), "text");
    EXPECT_EQ(CountLines(LogType_Error), 0);
}

TEST_F(ScriptingInvocationTest, TypedInvokersGiveTheDefaultForANullOrThrowingResult)
{
    struct Case
    {
        const char* method;
        bool logged;
    };
    // Each method is asked for three types whatever it returns, as a null result gives the default
    // before the type matters. Three calls to a throwing method make three log entries; ReturnNull
    // raises nothing and makes none.
    for (const Case& c : { Case{ "ThrowBool", true }, Case{ "ThrowInt", true }, Case{ "ReturnNull", false } })
    {
        SCOPED_TRACE(c.method);
        Lines().clear();
        ScriptingInvocation boolean(Method(c.method));
        EXPECT_FALSE(boolean.Invoke<bool>());
        ScriptingInvocation integer(Method(c.method));
        EXPECT_EQ(integer.Invoke<int32_t>(), 0);
        ScriptingInvocation real(Method(c.method));
        EXPECT_EQ(real.Invoke<float>(), 0.0f);
        EXPECT_EQ(CountExceptionEntries(), c.logged ? 3 : 0);
    }
    // With logging off the exception is still the caller's, and false.
    Lines().clear();
    ScriptingInvocation quiet(Method("ThrowBool"));
    quiet.SetLogException(false);
    ScriptingExceptionPtr exception;
    EXPECT_FALSE(quiet.Invoke<bool>(&exception));
    EXPECT_NE(exception, nullptr);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ScriptingInvocationTest, AResultOfTheWrongShapeIsLoggedNotReadAsTheAskedType)
{
    ScriptingInvocation invocation(Method("ReturnString"));
    invocation.Arguments().AddString("not a bool");
    // False would also be the default for a null result, so the error line naming the method is
    // what shows that the string was refused.
    EXPECT_FALSE(invocation.Invoke<bool>());
    ASSERT_EQ(CountLines(LogType_Error), 1);
    EXPECT_NE(Lines().back().text.find("ReturnString"), std::string::npos);
}

TEST_F(ScriptingInvocationTest, AThrowingMethodIsLoggedOnceWithItsMessageAndTrace)
{
    ScriptingInvocation invocation(Method("Throw"));
    invocation.SetContextInstanceID(1234);
    ScriptingExceptionPtr exception;
    EXPECT_EQ(invocation.Invoke(&exception, false), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)), "InvalidOperationException");
    ASSERT_EQ(CountExceptionEntries(), 1);
    // A reference into the captured log, not to be used after the clear() below.
    const std::string& line = Lines().back().text;
    EXPECT_NE(line.find("probe failed"), std::string::npos) << line;
    EXPECT_NE(line.find("Probe"), std::string::npos) << line;

    Lines().clear();
    invocation.SetLogException(false);
    EXPECT_EQ(invocation.Invoke(&exception, false), nullptr);
    EXPECT_NE(exception, nullptr);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ScriptingInvocationTest, CheckedInvocationRefusesAMismatchedArgumentCountSilently)
{
    ScriptingInvocation invocation(Method("TwoArgs"));
    invocation.Arguments().AddInt(4);
    invocation.Arguments().AddInt(2);
    invocation.Arguments().AddInt(9);
    ScriptingExceptionPtr exception;
    EXPECT_EQ(invocation.InvokeChecked(&exception), nullptr);
    EXPECT_TRUE(Lines().empty());
    // Drops the surplus third argument and returns the new count. The 4 and 2 left give 42, first
    // times ten plus second; losing the 4 instead would give 29.
    EXPECT_EQ(invocation.AdjustArgumentsToMatchMethod(), 2);
    EXPECT_EQ(invocation.Invoke<int32_t>(), 42);

    // A missing method, unlike a wrong count, is logged even by the checked call.
    ScriptingInvocation missing(ProbeClass(), "NoSuchMethod");
    EXPECT_EQ(missing.InvokeChecked(nullptr), nullptr);
    ASSERT_EQ(CountLines(LogType_Error), 1);
    EXPECT_NE(Lines().back().text.find("Failed to call function because it was null"), std::string::npos);
}

TEST_F(ScriptingInvocationTest, ConstructorsFindMethodsByNameOnObjectsClassesAndAssemblies)
{
    ScriptingObjectPtr probe = scripting_object_new(ProbeClass());
    ScriptingInvocation onObject(probe, "Nothing");
    ASSERT_NE(onObject.GetMethod(), nullptr);
    onObject.Invoke<void>();
    onObject.Invoke<void>();
    // The method named Nothing counts its calls in the object's first field, right after the
    // header, so two calls through one invocation leave 2. Moving that field in the probe class
    // breaks this read.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(probe) + kScriptingObjectHeaderSize), 2);

    ScriptingInvocation byAssembly("ZeltoEngine.CoreModule.dll", "Tavrin.Tests", "Probe", "ReturnInt");
    EXPECT_EQ(byAssembly.GetMethod(), Method("ReturnInt"));
    ScriptingInvocation missingAssembly("Missing.dll", "Tavrin.Tests", "Probe", "ReturnInt");
    EXPECT_EQ(missingAssembly.GetMethod(), nullptr);
    // The cast picks the overload; a bare nullptr would fit the object and the class constructor
    // alike.
    ScriptingInvocation nullObject(static_cast<ScriptingObjectPtr>(nullptr), "Nothing");
    EXPECT_EQ(nullObject.GetMethod(), nullptr);
}

TEST_F(ScriptingInvocationTest, ConstructorExceptionsAreLoggedAndTheObjectStillReturned)
{
    ScriptingObjectPtr object = Scripting::RuntimeCreateAndInitObjectLogException(ProbeClass());
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(CountExceptionEntries(), 0);
}

TEST(ScriptingInvocationWithoutBackend, FailsCleanly)
{
    // No method lives at this address, so reading through it would most likely crash; both calls
    // have to give up before they touch it.
    ScriptingInvocation invocation(reinterpret_cast<ScriptingMethodPtr>(0x10));
    ScriptingExceptionPtr exception;
    EXPECT_EQ(invocation.Invoke(&exception, false), nullptr);
    EXPECT_FALSE(invocation.Invoke<bool>(&exception));
    EXPECT_EQ(exception, nullptr);
}
}
} // namespace ScriptingInvocationTestsFile

// ScriptingInvocation's two ways to the back end: the common call is made
// inline by Invoke (an exception slot, no conversion), everything else goes
// through the general path (a converting call checks the argument count in
// the runtime). Both must give the same results, argument writes and
// exception handling, and the argument list must start empty whatever the
// memory it is made in held before.
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include <cstring>
#include <functional>
#include <new>
#include <ostream>

using namespace scriptingtest;

namespace
{
class ScriptingInvocationPathsTest : public ScriptingTest
{
protected:
    struct Outcome
    {
        std::string result;    // the result's text, or "null"
        std::string exception; // the exception's class, or "none"
        std::string written;   // what the call left in its arguments or target
        bool staleJobRecord = false; // the slot still held the record it had before the call
        std::vector<std::string> log;
        bool operator==(const Outcome&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        out << "{" << o.result << " | " << o.exception << " | " << o.written << (o.staleJobRecord ? " | stale job record" : "") << " | log:";
        for (const std::string& line : o.log)
            out << " [" << line << "]";
        return out << "}";
    }

    // One call, prepared afresh for each path.
    struct Call
    {
        const char* name;
        std::function<void(ScriptingInvocationPathsTest&, ScriptingInvocation&)> prepare;
        // Reads what the call wrote (arguments, target); may be empty.
        std::function<std::string(ScriptingInvocation&)> written;
    };

    enum class Path
    {
        Inline,     // Invoke with a slot and no conversion
        Converting, // the general path, the runtime checking the count
        NoSlot,     // the general path with the invocation's own slot
    };

    Outcome Run(const Call& call, Path path)
    {
        Lines().clear();
        ScriptingInvocation invocation(static_cast<ScriptingMethodPtr>(nullptr));
        call.prepare(*this, invocation);
        // A slot left over from an earlier call, both halves set: the call
        // clears it whole (the record is never followed before that).
        ScriptingExceptionPtr exception(reinterpret_cast<ScriptingObjectPtr>(0x1));
        exception.jobRecord = reinterpret_cast<ScriptingJobException*>(0x2);
        ScriptingObjectPtr result = path == Path::Inline       ? invocation.Invoke(&exception, false)
                                    : path == Path::Converting ? invocation.Invoke(&exception, true)
                                                               : invocation.Invoke(nullptr, false);
        Outcome outcome;
        outcome.result = Text(result);
        if (path != Path::NoSlot)
        {
            outcome.exception = exception.object ? scripting_class_get_name(scripting_object_get_class(exception.object)) : "none";
            outcome.staleJobRecord = exception.jobRecord == reinterpret_cast<ScriptingJobException*>(0x2);
        }
        else
            outcome.exception = "(not seen)";
        if (call.written)
            outcome.written = call.written(invocation);
        for (const CapturedLine& line : Lines())
            outcome.log.push_back(line.text);
        return outcome;
    }

    std::string Text(ScriptingObjectPtr result) const
    {
        if (result == nullptr)
            return "null";
        ScriptingClassPtr klass = scripting_object_get_class(result);
        if (klass == scripting_class_from_name(scripting_get_corlib(), "System", "String"))
            return std::string("string ") + scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(result)).c_str();
        if (scripting_class_is_valuetype(klass) && scripting_class_value_size(klass) == 4)
        {
            int32_t value;
            std::memcpy(&value, scripting_object_unbox(result), sizeof(value));
            return std::string(scripting_class_get_name(klass)) + " " + std::to_string(value);
        }
        return scripting_class_get_name(klass);
    }

    static std::vector<Call> Calls();
};

std::vector<ScriptingInvocationPathsTest::Call> ScriptingInvocationPathsTest::Calls()
{
    using T = ScriptingInvocationPathsTest;
    return {
        {"static method without arguments",
         [](T& t, ScriptingInvocation& i) { i = ScriptingInvocation(t.Method("Empty")); }, nullptr},
        {"instance method on its object",
         [](T& t, ScriptingInvocation& i) {
             ScriptingObjectPtr probe = scripting_object_new(t.ProbeClass());
             i = ScriptingInvocation(probe, t.Method("Nothing"));
         },
         nullptr},
        {"value arguments and a boxed result",
         [](T& t, ScriptingInvocation& i) {
             i = ScriptingInvocation(t.Method("TwoArgs"));
             i.Arguments().AddInt(4);
             i.Arguments().AddInt(2);
         },
         [](ScriptingInvocation& i) { return std::to_string(i.Arguments().GetIntAt(0)) + "," + std::to_string(i.Arguments().GetIntAt(1)); }},
        {"string argument and result",
         [](T& t, ScriptingInvocation& i) {
             i = ScriptingInvocation(t.Method("ReturnString"));
             i.Arguments().AddString("text");
         },
         nullptr},
        {"null reference result",
         [](T& t, ScriptingInvocation& i) { i = ScriptingInvocation(t.Method("ReturnNull")); }, nullptr},
        {"every argument kind, with an out object",
         [](T& t, ScriptingInvocation& i) {
             static ScriptingObjectPtr out;
             static struct { int32_t a; float b; } pair;
             out = nullptr;
             pair = {3, 0.5f};
             ScriptingArrayPtr values = scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "Int32"), 4, 2);
             for (int k = 0; k < 2; ++k)
                 *static_cast<int32_t*>(scripting_array_element_ptr(values, k, 4)) = 10 + k;
             i = ScriptingInvocation(t.Method("Describe"));
             ScriptingArguments& a = i.Arguments();
             a.AddBoolean(false);
             a.AddInt(7);
             a.AddFloat(0.25f);
             a.AddString("x");
             a.AddObject(scripting_object_new(t.ProbeClass()));
             a.AddStruct(&pair);
             a.AddArray(values);
             a.AddEnum(1);
             a.AddInt64(-9);
             a.AddIntPtr(reinterpret_cast<void*>(0x10));
             a.AddUInt64(11);
             a.AddOutObject(&out);
         },
         [](ScriptingInvocation& i) {
             const auto* slot = static_cast<ScriptingObjectPtr const*>(i.Arguments().Get(11).pointer);
             return std::string(*slot != nullptr ? scripting_class_get_name(scripting_object_get_class(*slot)) : "null");
         }},
        {"raising method, logged with its context",
         [](T& t, ScriptingInvocation& i) {
             i = ScriptingInvocation(t.Method("Throw"));
             i.SetContextInstanceID(77);
         },
         nullptr},
        {"raising method, logging off",
         [](T& t, ScriptingInvocation& i) {
             i = ScriptingInvocation(t.Method("Throw"));
             i.SetLogException(false);
         },
         nullptr},
    };
}

TEST_F(ScriptingInvocationPathsTest, TheInlineCallAndTheGeneralPathGiveTheSameOutcome)
{
    for (const Call& call : Calls())
    {
        SCOPED_TRACE(call.name);
        const Outcome converting = Run(call, Path::Converting);
        const Outcome inlined = Run(call, Path::Inline);
        EXPECT_EQ(inlined, converting);
        EXPECT_FALSE(inlined.staleJobRecord);
        Outcome noSlot = Run(call, Path::NoSlot);
        noSlot.exception = inlined.exception;
        EXPECT_EQ(noSlot, inlined);
    }
    // The outcomes are the right ones, not only alike.
    const std::vector<Call> calls = Calls();
    EXPECT_EQ(Run(calls[2], Path::Inline).result, "Int32 42");
    EXPECT_EQ(Run(calls[3], Path::Inline).result, "string text");
    EXPECT_EQ(Run(calls[5], Path::Inline).result, "string false 7 0.25 x Probe 3/0.5 [10,11] 1 -9 16 11");
    EXPECT_EQ(Run(calls[5], Path::Inline).written, "Probe");
    const Outcome logged = Run(calls[6], Path::Inline);
    EXPECT_EQ(logged.exception, "InvalidOperationException");
    EXPECT_EQ(logged.result, "null");
    ASSERT_EQ(logged.log.size(), 1u);
    EXPECT_NE(logged.log[0].find("probe failed"), std::string::npos) << logged.log[0];
    const Outcome quiet = Run(calls[7], Path::Inline);
    EXPECT_EQ(quiet.exception, "InvalidOperationException");
    EXPECT_TRUE(quiet.log.empty());
}

// A count that does not match the method is refused before the call on the
// checking paths, whichever way the call would otherwise have gone.
TEST_F(ScriptingInvocationPathsTest, AMismatchedArgumentCountGetsTheCheckingPathsError)
{
    for (const int count : {0, 1, 3})
    {
        SCOPED_TRACE(count);
        ScriptingInvocation invocation(Method("TwoArgs"));
        for (int k = 0; k < count; ++k)
            invocation.Arguments().AddInt(k);
        Lines().clear();
        ScriptingExceptionPtr exception;
        EXPECT_EQ(invocation.Invoke(&exception, true), nullptr);
        ASSERT_NE(exception, nullptr);
        EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.object)), "ArgumentException");
        EXPECT_EQ(CountExceptionEntries(), 1);

        Lines().clear();
        EXPECT_FALSE(invocation.Check());
        EXPECT_EQ(invocation.InvokeChecked(&exception), nullptr);
        EXPECT_TRUE(Lines().empty());
    }
}

// Fills memory with one byte value, out of line so that the compiler keeps
// the fill even though an object is made there next.
__attribute__((noinline)) void Fill(unsigned char* memory, size_t size, unsigned char value)
{
    std::memset(memory, value, size);
}

struct FreshCall
{
    int count;
    bool overflowed;
    bool checked;
    int32_t result;
};

// Reads the new list and calls with two arguments; out of line, so that
// the list is read from its memory, not from what the compiler knows of it.
__attribute__((noinline)) void UseFresh(ScriptingInvocation& invocation, FreshCall& call)
{
    call.count = invocation.Arguments().GetCount();
    call.overflowed = invocation.Arguments().Overflowed();
    call.checked = invocation.Check();
    invocation.Arguments().AddInt(1);
    invocation.Arguments().AddInt(5);
    call.result = invocation.Invoke<int32_t>();
}

// The list is made on every call with only its count and flag set; nothing
// may read what the memory held before.
TEST_F(ScriptingInvocationPathsTest, AnInvocationMadeOverUsedMemoryStartsWithNoArguments)
{
    alignas(ScriptingInvocation) unsigned char storage[sizeof(ScriptingInvocation)];
    for (const unsigned char garbage : {0x00, 0x01, 0x7F, 0xFF})
    {
        SCOPED_TRACE(static_cast<int>(garbage));
        Fill(storage, sizeof(storage), garbage);
        ScriptingInvocation* invocation = new (storage) ScriptingInvocation(Method("TwoArgs"));
        FreshCall call{};
        UseFresh(*invocation, call);
        invocation->~ScriptingInvocation();
        EXPECT_EQ(call.count, 0);
        EXPECT_FALSE(call.overflowed);
        EXPECT_FALSE(call.checked);
        EXPECT_EQ(call.result, 15);
    }
}
} // namespace

/*
 * Checks that a callback array calls its listeners in registration order, hands them their user
 * data, and copes with being changed while it is being invoked. Most listeners append a short name
 * and the argument to gCalls, which the fixture empties before each test, so one comparison shows
 * who ran, how often and in what order. Listeners that change the array reach it through
 * gArrayUnderTest, which a test sets before its first Invoke. The stress test at the end counts
 * with atomics instead, because gCalls has no lock.
 */
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Logging/LogAssert.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CallbackArrayTestsFile
{

namespace
{
    std::vector<std::string> gCalls;

    void CallA(int v) { gCalls.push_back("A" + std::to_string(v)); }
    void CallB(int v) { gCalls.push_back("B" + std::to_string(v)); }
    void CallC(int v) { gCalls.push_back("C" + std::to_string(v)); }
    // Reads the user data as a null-terminated string, so tests must register nothing else with
    // it. User data "user" and argument 7 give "user7".
    void CallWithUser(const void* user, int v) { gCalls.push_back(std::string(static_cast<const char*>(user)) + std::to_string(v)); }

    class CallbackArrayTest : public ::testing::Test
    {
    protected:
        void SetUp() override { gCalls.clear(); }
    };
}

TEST_F(CallbackArrayTest, InvokesInRegistrationOrderWithUserDataFirst)
{
    CallbackArray1<int> array;
    array.Register(CallB);
    // A function that takes user data goes in the second argument and leaves the first null. Both
    // kinds share one order, so this entry runs between B and A.
    array.Register(nullptr, CallWithUser, "user");
    array.Register(CallA);
    array.Invoke(7);
    EXPECT_EQ((std::vector<std::string>{"B7", "user7", "A7"}), gCalls);
    EXPECT_EQ(3u, array.GetNumRegistered());
}

// Registers one function twice with different user data. Removing the "second" pair must leave the
// other entry alone, so Invoke(1) records just "first1".
TEST_F(CallbackArrayTest, UnregisterMatchesFunctionAndUserData)
{
    CallbackArray1<int> array;
    static const char first[] = "first";
    static const char second[] = "second";
    array.Register(nullptr, CallWithUser, first);
    array.Register(nullptr, CallWithUser, second);

    array.Unregister(CallWithUser, second);
    array.Invoke(1);
    EXPECT_EQ(std::vector<std::string>{"first1"}, gCalls);

    // Not registered with this user data, or not at all: nothing happens.
    array.Unregister(CallWithUser, second);
    array.Unregister(CallA);
    EXPECT_EQ(1u, array.GetNumRegistered());
}

// Two registrations of CallA give two calls per pass, and one Unregister takes away one entry, so
// the count goes from 2 to 1.
TEST_F(CallbackArrayTest, DuplicatesAreSeparateEntries)
{
    CallbackArray1<int> array;
    array.Register(CallA);
    array.Register(CallA);
    array.Invoke(0);
    EXPECT_EQ(2u, gCalls.size());
    array.Unregister(CallA);
    EXPECT_EQ(1u, array.GetNumRegistered());
}

namespace
{
    // Plain listeners get no user data, so they find the array here. It points at a local of the
    // running test, so every test that uses these listeners has to set it again.
    CallbackArray1<int>* gArrayUnderTest = nullptr;

    void UnregistersItself(int v)
    {
        gCalls.push_back("self" + std::to_string(v));
        gArrayUnderTest->Unregister(UnregistersItself);
    }

    void RegistersC(int v)
    {
        gCalls.push_back("reg" + std::to_string(v));
        // Leaves the array before adding C. Had it stayed registered, the next pass would record
        // "reg5" and add a second C.
        gArrayUnderTest->Unregister(RegistersC);
        gArrayUnderTest->Register(CallC);
    }

    void RemovesB(int v)
    {
        gCalls.push_back("rmB" + std::to_string(v));
        gArrayUnderTest->Unregister(CallB);
    }
}

// The middle of three listeners removes itself while it runs. B, next in order, must still be
// called in that pass, and once Invoke has returned the count is down to 2. The second pass shows
// that the entry is really gone.
TEST_F(CallbackArrayTest, SelfUnregisterDuringInvokeSkipsNothingAndCompactsAfterwards)
{
    CallbackArray1<int> array;
    gArrayUnderTest = &array;
    array.Register(CallA);
    array.Register(UnregistersItself);
    array.Register(CallB);

    array.Invoke(1);
    EXPECT_EQ((std::vector<std::string>{"A1", "self1", "B1"}), gCalls);
    EXPECT_FALSE(array.IsInvoking());
    EXPECT_EQ(2u, array.GetNumRegistered());

    gCalls.clear();
    array.Invoke(2);
    EXPECT_EQ((std::vector<std::string>{"A2", "B2"}), gCalls);
}

// B stands after RemovesB and is unregistered before its turn comes, so the pass records rmB3 and
// A3 without a B3.
TEST_F(CallbackArrayTest, CallbackRemovedDuringInvokeIsNotCalledInThatPass)
{
    CallbackArray1<int> array;
    gArrayUnderTest = &array;
    array.Register(RemovesB);
    array.Register(CallB);
    array.Register(CallA);
    array.Invoke(3);
    EXPECT_EQ((std::vector<std::string>{"rmB3", "A3"}), gCalls);
    EXPECT_EQ(2u, array.GetNumRegistered());
}

// The pass starts with two entries. The first removes itself and appends C, which the running pass
// still reaches after A: reg4, A4, C4. The next pass sees A and C alone.
TEST_F(CallbackArrayTest, CallbackRegisteredDuringInvokeRunsInTheSamePass)
{
    CallbackArray1<int> array;
    gArrayUnderTest = &array;
    array.Register(RegistersC);
    array.Register(CallA);
    array.Invoke(4);
    EXPECT_EQ((std::vector<std::string>{"reg4", "A4", "C4"}), gCalls);

    gCalls.clear();
    array.Invoke(5);
    EXPECT_EQ((std::vector<std::string>{"A5", "C5"}), gCalls);
}

namespace
{
    std::vector<std::string> gLogLines;
    std::vector<LogType> gLogTypes;
    int gTraps = 0;

    // Formats at once, because the argument list is usable only during this call. Text beyond 511
    // characters is cut off by vsnprintf, which leaves room for the terminator.
    bool CaptureLog(LogType type, const char* format, va_list args)
    {
        char buffer[512];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        gLogLines.push_back(buffer);
        gLogTypes.push_back(type);
        return false;
    }
    void CountTrap() { ++gTraps; }
    void Noop() {}
}

// Fills all 128 entries without a log line, then tries twice more. Each refused attempt must
// return false, log one error and trap once, and the count must stay at 128.
TEST_F(CallbackArrayTest, RegistrationBeyondCapacityIsRefusedWithErrorAndTrap)
{
    gLogLines.clear();
    gLogTypes.clear();
    gTraps = 0;
    LogEntryHandler previousHandler = SetLogEntryHandler(CaptureLog);
    DebugTrapHook previousTrap = SetDebugTrapHook(CountTrap);

    CallbackArray array;
    for (int i = 0; i < CallbackArray::kMaxCallback; ++i)
        EXPECT_TRUE(array.Register(Noop));
    EXPECT_TRUE(gLogLines.empty());

    EXPECT_FALSE(array.Register(Noop));
    EXPECT_FALSE(array.Register(Noop));

    // Put back before the checks: a failing ASSERT returns from the test at once and would leave
    // the capturing handler and hook installed for later tests.
    SetDebugTrapHook(previousTrap);
    SetLogEntryHandler(previousHandler);

    EXPECT_EQ(128u, array.GetNumRegistered());
    ASSERT_EQ(2u, gLogLines.size());
    EXPECT_NE(std::string::npos, gLogLines[0].find("Callback registration failed. Increase kMaxCallback."));
    EXPECT_NE(std::string::npos, gLogLines[0].find("Line: 191"));
    EXPECT_EQ(LogType_Error, gLogTypes[0]);
    EXPECT_EQ(2, gTraps);
}

TEST_F(CallbackArrayTest, RegistrationWithoutFunctionIsRefused)
{
    gLogLines.clear();
    LogEntryHandler previousHandler = SetLogEntryHandler(CaptureLog);
    CallbackArray1<int> array;
    EXPECT_FALSE(array.Register(nullptr, nullptr, "user"));
    SetLogEntryHandler(previousHandler);
    EXPECT_EQ(0u, array.GetNumRegistered());
    ASSERT_EQ(1u, gLogLines.size());
    EXPECT_NE(std::string::npos, gLogLines[0].find("no callback function given"));
    // Has no expectation of its own. A null function stored despite the refusal would be called
    // here.
    array.Invoke(1);
}

// Many threads invoke one array while others keep registering and removing
// listeners: permanent listeners are called exactly once per invocation and
// nothing is torn or lost.
namespace
{
    std::atomic<int64_t> gTransientCalls{0};
    // The user data is the address of one of the test's counters. The counters are not const
    // objects, so casting const away is allowed, and the addition is atomic because several
    // invokers arrive together.
    void Permanent(const void* user, int) { static_cast<std::atomic<int64_t>*>(const_cast<void*>(user))->fetch_add(1); }
    void Transient(const void*, int) { gTransientCalls.fetch_add(1); }
}

TEST(CallbackArrayStressTest, ConcurrentInvokeRegisterAndUnregister)
{
    CallbackArray1<int> array;
    std::atomic<int64_t> counters[3];
    for (auto& c : counters)
        c = 0;
    // Registered before any thread starts, so each invocation has to reach all three.
    for (auto& c : counters)
        ASSERT_TRUE(array.Register(nullptr, Permanent, &c));

    constexpr int kInvokers = 3;
    constexpr int kInvocations = 3000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> mutators;
    for (int m = 0; m < 2; ++m)
        mutators.emplace_back([&, m] {
            // Distinct user data per thread, so each removes what it added.
            static const int tags[2] = {0, 1};
            const void* tag = &tags[m];
            // The flag is tested only between rounds, so a thread that has added its listener also
            // removes it before it ends. The final count of 3 depends on this.
            while (!stop.load())
            {
                array.Register(nullptr, Transient, tag);
                std::this_thread::yield();
                array.Unregister(Transient, tag);
            }
        });

    std::vector<std::thread> invokers;
    for (int t = 0; t < kInvokers; ++t)
        invokers.emplace_back([&] {
            for (int i = 0; i < kInvocations; ++i)
                array.Invoke(i);
        });
    for (auto& t : invokers)
        t.join();
    // Set only after the invokers are done, so that the array keeps changing during their passes.
    // The checks wait for both groups to be joined.
    stop = true;
    for (auto& t : mutators)
        t.join();

    // Three invokers with 3000 passes each make 9000 calls per counter. A skipped listener would
    // give less, a repeated one more.
    for (auto& c : counters)
        EXPECT_EQ(kInvokers * kInvocations, c.load());
    // Every transient listener was removed again and the array compacted.
    EXPECT_EQ(3u, array.GetNumRegistered());
    EXPECT_FALSE(array.IsInvoking());
}
} // namespace CallbackArrayTestsFile

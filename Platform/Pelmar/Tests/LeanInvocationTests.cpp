// The invocation's two paths: a call from native code outside script code
// takes the lean path when the method's signature, fixed at registration,
// allows it; a call from inside script code always takes the checked path.
// Both must hand back the same results, exceptions and argument writes, and
// a call the lean path may not make must get the checked path's error.
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pelmartest
{
namespace
{
class PelmarLeanInvocationTest : public PelmarTest
{
protected:
    // What one call produced, in comparable form.
    struct Outcome
    {
        std::string result;    // class and value of the result, or "null"
        std::string exception; // class: message, or "none"
        std::string trace;     // the exception's script stack trace
        std::string written;   // what the method wrote through its arguments
        bool operator==(const Outcome&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        return out << "{" << o.result << " | " << o.exception << " | " << o.trace << " | " << o.written << "}";
    }

    std::string Describe(PelmarObject* obj) const
    {
        if (!obj)
            return "null";
        const std::string name = ClassName(obj);
        if (pelmar_object_get_class(obj) == CoreClass("System", "String"))
            return name + " " + Utf8(reinterpret_cast<PelmarString*>(obj));
        if (pelmar_object_get_class(obj) == CoreClass("System", "Int32"))
            return name + " " + std::to_string(*static_cast<int32_t*>(pelmar_object_unbox(obj)));
        if (pelmar_object_get_class(obj) == CoreClass("System", "Boolean"))
            return name + (*static_cast<bool*>(pelmar_object_unbox(obj)) ? " true" : " false");
        if (pelmar_object_get_class(obj) == TestClass("Vector3"))
        {
            const Vector3 v = *static_cast<Vector3*>(pelmar_object_unbox(obj));
            return name + " " + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
        }
        if (pelmar_object_get_class(obj) == TestClass("Node"))
        {
            // A chain of nodes: its length.
            int length = 0;
            for (Node* node = reinterpret_cast<Node*>(obj); node && length < 100; node = node->next)
                ++length;
            return name + " chain of " + std::to_string(length);
        }
        return name;
    }

    std::string Trace(PelmarObject* exception) const
    {
        PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_stackTraceString");
        if (!field)
            return "(no trace field)";
        return Utf8(*reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field)));
    }

    // A call made afresh for each path: makes its target and arguments,
    // calls through the given entry and reports what the arguments hold
    // afterwards.
    struct Call
    {
        const char* name;
        std::function<Outcome(PelmarLeanInvocationTest&, bool insideScript)> run;
    };

    Outcome Invoke(PelmarMethod* method, void* target, void** args, bool insideScript, std::string written = {})
    {
        Outcome outcome;
        PelmarObject* exc = reinterpret_cast<PelmarObject*>(0x1); // the call clears it
        if (insideScript)
            pelmar_script_entry_begin();
        PelmarObject* result = pelmar_runtime_invoke(method, target, args, &exc);
        if (insideScript)
            pelmar_script_entry_end();
        outcome.result = Describe(result);
        outcome.exception = exc ? ClassName(exc) + ": " + ExceptionMessage(exc) : "none";
        outcome.trace = exc ? Trace(exc) : "";
        outcome.written = std::move(written);
        return outcome;
    }

    static std::vector<Call> Calls();
};

std::vector<PelmarLeanInvocationTest::Call> PelmarLeanInvocationTest::Calls()
{
    using T = PelmarLeanInvocationTest;
    return {
        {"void instance method", [](T& t, bool inside) {
             return t.Invoke(t.TestMethod("Node", "Empty"), t.NewNode(), nullptr, inside);
         }},
        {"reference result of a static method with a value argument", [](T& t, bool inside) {
             int32_t count = 3;
             void* args[] = {&count};
             return t.Invoke(t.TestMethod("Node", "Allocate"), nullptr, args, inside);
         }},
        {"string result of an instance method", [](T& t, bool inside) {
             return t.Invoke(t.TestMethod("Node", "Describe"), t.NewNode(), nullptr, inside);
         }},
        {"reference argument stored by the method", [](T& t, bool inside) {
             Node* node = t.NewNode();
             Node* next = t.NewNode();
             void* args[] = {next};
             Outcome outcome = t.Invoke(t.TestMethod("Node", "SetNext"), node, args, inside);
             outcome.written = node->next == next ? "next set" : "next not set";
             return outcome;
         }},
        {"value result (boxed)", [](T& t, bool inside) {
             int32_t a = 40, b = 2;
             void* args[] = {&a, &b};
             return t.Invoke(t.TestMethod("Node", "Add"), nullptr, args, inside);
         }},
        {"struct result of an instance method", [](T& t, bool inside) {
             Vector3 v{1, 2, 3};
             float factor = 2;
             void* args[] = {&v, &factor};
             Node* node = t.NewNode();
             Outcome outcome = t.Invoke(t.TestMethod("Node", "Scale"), node, args, inside);
             outcome.written = std::to_string(node->position.x) + "," + std::to_string(node->position.z);
             return outcome;
         }},
        {"out argument and bool result", [](T& t, bool inside) {
             int32_t parsed = -1;
             void* args[] = {pelmar_string_new_wrapper("17"), &parsed};
             Outcome outcome = t.Invoke(t.TestMethod("Node", "TryParse"), nullptr, args, inside);
             outcome.written = std::to_string(parsed);
             return outcome;
         }},
        {"script exception", [](T& t, bool inside) {
             void* args[] = {pelmar_string_new_wrapper("boom")};
             return t.Invoke(t.TestMethod("Node", "Fail"), t.NewNode(), args, inside);
         }},
        {"native out-of-memory", [](T& t, bool inside) {
             int32_t kind = 0;
             void* args[] = {&kind};
             return t.Invoke(t.TestMethod("Node", "ThrowNative"), nullptr, args, inside);
         }},
        {"other native exception", [](T& t, bool inside) {
             int32_t kind = 1;
             void* args[] = {&kind};
             return t.Invoke(t.TestMethod("Node", "ThrowNative"), nullptr, args, inside);
         }},
    };
}

TEST_F(PelmarLeanInvocationTest, BothPathsGiveTheSameResultsExceptionsAndArgumentWrites)
{
    for (const Call& call : Calls())
    {
        SCOPED_TRACE(call.name);
        const Outcome checked = call.run(*this, true);
        const Outcome lean = call.run(*this, false);
        EXPECT_EQ(lean, checked);
        // Run again: a failed call left nothing behind that changes the next.
        EXPECT_EQ(call.run(*this, false), checked);
    }
    // Spot checks that the outcomes are the expected ones, not only alike.
    const std::vector<Call> calls = Calls();
    EXPECT_EQ(calls[1].run(*this, false).result, "Tavrin.Tests.Node chain of 3");
    EXPECT_EQ(calls[2].run(*this, false).result, "System.String node");
    EXPECT_EQ(calls[3].run(*this, false).written, "next set");
    EXPECT_EQ(calls[4].run(*this, false).result, "System.Int32 42");
    EXPECT_EQ(calls[5].run(*this, false).result, "Tavrin.Tests.Vector3 2.000000,4.000000,6.000000");
    EXPECT_EQ(calls[6].run(*this, false).written, "17");
    const Outcome thrown = calls[7].run(*this, false);
    EXPECT_EQ(thrown.exception, "System.ArgumentException: boom");
    EXPECT_EQ(thrown.trace, "Tavrin.Tests.Node:Fail (System.String)\n");
    EXPECT_EQ(calls[8].run(*this, false).exception.rfind("System.OutOfMemoryException", 0), 0u);
    EXPECT_EQ(calls[9].run(*this, false).exception.rfind("System.Exception", 0), 0u);
}

// Calls the lean path must not make go the checked way and get its errors,
// from outside and from inside script code alike; none of them runs the
// method or leaves the thread inside script code.
TEST_F(PelmarLeanInvocationTest, CallsTheLeanPathMayNotMakeGetTheCheckedPathsErrors)
{
    const struct
    {
        const char* name;
        const char* method;
        bool withTarget;
        bool wrongClassTarget;
        bool withArguments;
        const char* exception;
    } cases[] = {
        {"arguments missing", "SetNext", true, false, false, "System.ArgumentException"},
        {"no target for an instance method", "Empty", false, false, false, "System.NullReferenceException"},
        {"target of another class", "SetNext", true, true, true, "System.InvalidCastException"},
        {"static method given no arguments", "Allocate", false, false, false, "System.ArgumentException"},
    };
    for (const auto& c : cases)
    {
        for (const bool inside : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (inside ? ", inside script code" : ", from native code"));
            PelmarObject* target = c.wrongClassTarget ? pelmar_object_new(TestClass("Square"))
                                   : c.withTarget     ? &NewNode()->header
                                                      : nullptr;
            const float sideBefore = c.wrongClassTarget ? reinterpret_cast<Square*>(target)->side : 0;
            void* args[] = {&NewNode()->header};
            const Outcome outcome = Invoke(TestMethod("Node", c.method), target, c.withArguments ? args : nullptr, inside);
            EXPECT_EQ(outcome.result, "null");
            EXPECT_EQ(outcome.exception.rfind(c.exception, 0), 0u) << outcome.exception;
            if (c.wrongClassTarget)
            {
                EXPECT_EQ(reinterpret_cast<Square*>(target)->side, sideBefore) << "the method ran on a foreign object";
            }
        }
    }
    // A null method and a missing exception slot: reported, not fatal.
    PelmarObject* exc = nullptr;
    EXPECT_EQ(pelmar_runtime_invoke(nullptr, nullptr, nullptr, &exc), nullptr);
    EXPECT_EQ(ClassName(exc), "System.ArgumentNullException");
    void* args[] = {pelmar_string_new_wrapper("unheard")};
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Fail"), NewNode(), args, nullptr), nullptr);

    // The thread is outside script code after all of them: a collection
    // asked for now runs at once.
    const uint32_t weak = pelmar_gchandle_new_weakref(&NewNode()->header, 0);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(weak), nullptr);
    pelmar_gchandle_free(weak);
}

// A collection asked for inside a lean call runs when the call returns to
// native code; it must keep the call's target and its result, which only
// the native caller holds.
TEST_F(PelmarLeanInvocationTest, ACollectionOnTheWayOutOfALeanCallKeepsItsTargetAndResult)
{
    Node* target = NewNode();
    const uint32_t weakTarget = pelmar_gchandle_new_weakref(&target->header, 0);
    const uint32_t weakGarbage = pelmar_gchandle_new_weakref(&NewNode()->header, 0);
    pelmar_gc_safe_point(); // nothing allocated so far is held as young any more
    PelmarObject* exc = nullptr;
    auto* result = reinterpret_cast<Node*>(
        pelmar_runtime_invoke(TestMethod("Node", "CollectAndAllocate"), target, nullptr, &exc));
    ASSERT_EQ(exc, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(pelmar_gchandle_get_target(weakGarbage), nullptr) << "the collection did not run on the way out";
    EXPECT_EQ(pelmar_gchandle_get_target(weakTarget), &target->header);
    EXPECT_EQ(pelmar_object_get_class(&result->header), TestClass("Node"));
    EXPECT_EQ(pelmar_object_get_class(&target->header), TestClass("Node"));
    pelmar_gchandle_free(weakTarget);
    pelmar_gchandle_free(weakGarbage);
}
// A collection left pending outside script code (asked for while
// collections were off) runs when the next call returns, and keeps that
// call's target.
TEST_F(PelmarLeanInvocationTest, ACollectionPendingBeforeACallRunsWhenItReturns)
{
    Node* target = NewNode();
    const uint32_t weakTarget = pelmar_gchandle_new_weakref(&target->header, 0);
    const uint32_t weakGarbage = pelmar_gchandle_new_weakref(&NewNode()->header, 0);
    pelmar_gc_safe_point();
    pelmar_gc_disable();
    pelmar_gc_collect(0);
    pelmar_gc_enable();
    ASSERT_NE(pelmar_gchandle_get_target(weakGarbage), nullptr) << "collected while collections were off";
    PelmarObject* exc = nullptr;
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Empty"), target, nullptr, &exc), nullptr);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(pelmar_gchandle_get_target(weakGarbage), nullptr) << "the pending collection did not run";
    EXPECT_EQ(pelmar_gchandle_get_target(weakTarget), &target->header);
    EXPECT_EQ(pelmar_object_get_class(&target->header), TestClass("Node"));
    pelmar_gchandle_free(weakTarget);
    pelmar_gchandle_free(weakGarbage);
}
// Lean calls on several threads while other threads collect: no collection
// may run while any of the calls is inside script code. Each call watches
// an object that nothing holds (NodeWatchCollections); the collections
// free it between calls, never inside one. The workers' targets are held
// through strong handles, as native callers hold what they call.
TEST_F(PelmarLeanInvocationTest, CollectionsOnOtherThreadsNeverRunInsideALeanCall)
{
    constexpr int kCallers = 4;
    constexpr int kCollectors = 2;
    constexpr int kRounds = 1500;
    PelmarMethod* watch = TestMethod("Node", "WatchCollections");
    PelmarClass* nodeClass = TestClass("Node");
    std::atomic<int> callersRunning{kCallers};
    std::atomic<int> insideCollections{0}; // the watched object freed during a call
    std::atomic<int> betweenCollections{0}; // freed before a call began
    std::atomic<int> untouched{0};          // lived through the call
    std::atomic<int> failures{0};           // an exception, or a target not handed back
    std::vector<std::thread> threads;
    for (int c = 0; c < kCallers; ++c)
        threads.emplace_back([&] {
            pelmar_thread_attach(m_Domain);
            auto* target = reinterpret_cast<Node*>(pelmar_object_new(nodeClass));
            const uint32_t keep = pelmar_gchandle_new(&target->header, 0);
            for (int round = 0; round < kRounds; ++round)
            {
                uint32_t watched = pelmar_gchandle_new_weakref(pelmar_object_new(nodeClass), 0);
                pelmar_gc_safe_point(); // the watched object is no longer held as young
                // The calls yield only inside script code, where no collection
                // may run: on a machine of one or two busy cores the
                // collectors would get the processor only there, and never
                // free the watched object between calls. Until one has, the
                // callers give way here too.
                if (betweenCollections.load() == 0)
                    std::this_thread::yield();
                void* args[] = {&watched};
                PelmarObject* exc = nullptr;
                PelmarObject* result = pelmar_runtime_invoke(watch, target, args, &exc);
                if (exc)
                    failures++;
                else if (!result)
                    insideCollections++;
                else if (result == &target->header)
                    untouched++;
                else if (pelmar_object_get_class(result) == nodeClass)
                    betweenCollections++;
                else
                    failures++;
                pelmar_gchandle_free(watched);
            }
            pelmar_gchandle_free(keep);
            pelmar_gc_safe_point();
            callersRunning--;
        });
    for (int c = 0; c < kCollectors; ++c)
        threads.emplace_back([&] {
            // Once a collection has freed a watched object between calls,
            // each attempt gives way after it: a collector that spins
            // through its whole time slice at every yield of a call makes
            // the test crawl on a machine of one or two busy cores. Until
            // then the spinning is what finds the callers all outside.
            while (callersRunning.load() > 0)
            {
                pelmar_gc_collect(0);
                if (betweenCollections.load() > 0)
                    std::this_thread::yield();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(insideCollections.load(), 0) << "a collection ran while a call was inside script code";
    EXPECT_EQ(failures.load(), 0);
    // Both kinds of round happened: calls that watched a live object, and
    // collections that ran while the callers were between calls.
    EXPECT_GT(untouched.load(), 0);
    EXPECT_GT(betweenCollections.load(), 0);
}
// A call that begins while the world is stopped (here by a liveness
// calculation on this thread) waits until it starts again: it sees the
// stop after announcing itself busy and backs out rather than running.
TEST_F(PelmarLeanInvocationTest, ALeanCallBegunWhileTheWorldIsStoppedWaitsForItsStart)
{
    Node* target = NewNode();
    Node* next = NewNode();
    const uint32_t keepTarget = pelmar_gchandle_new(&target->header, 0);
    const uint32_t keepNext = pelmar_gchandle_new(&next->header, 0);
    PelmarMethod* setNext = TestMethod("Node", "SetNext");
    PelmarMethod* empty = TestMethod("Node", "Empty");
    std::atomic<int> step{0};
    std::atomic<bool> returned{false};
    PelmarObject* exc = reinterpret_cast<PelmarObject*>(0x1);
    // The caller makes one call first: a thread's first call takes the
    // general way, which waits anyway.
    std::thread caller([&] {
        PelmarObject* first = nullptr;
        pelmar_runtime_invoke(empty, target, nullptr, &first);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        void* args[] = {next};
        pelmar_runtime_invoke(setNext, target, args, &exc);
        returned = true;
    });
    while (step.load() != 1)
        std::this_thread::yield();
    const auto found = [](PelmarObject**, int, void*) {};
    PelmarLivenessState* state = pelmar_zelto_liveness_calculation_begin(TestClass("Node"), 16, found, nullptr,
                                                                          nullptr, nullptr);
    step = 2;
    if (!state)
    {
        caller.join();
        FAIL() << "no liveness calculation";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool ranWhileStopped = target->next != nullptr || returned.load();
    pelmar_zelto_liveness_calculation_end(state);
    caller.join();
    EXPECT_FALSE(ranWhileStopped) << "the call ran while the world was stopped";
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(target->next, next);
    pelmar_gchandle_free(keepTarget);
    pelmar_gchandle_free(keepNext);
}
} // namespace
} // namespace pelmartest

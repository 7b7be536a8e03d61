// The main thread's synchronization context as script code and the player
// loop reach it: posts drained once per frame in order, posts made during
// a drain left for the next one, Send inline on the main thread and waited
// for from real worker threads, failing callbacks logged, copies sharing
// the queue, and a Send whose main thread never drains failing after its
// bound instead of blocking for ever.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/Pelmar/ScriptDelegate.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace SynchronizationContextTestsFile
{
using coremoduletest::CoreModuleTest;
using Clock = std::chrono::steady_clock;

// Queues script callbacks on ZeltoSynchronizationContext and checks, through the text that the
// SyncWork script class records, when and on whose behalf they ran. A test queues work with Invoke
// on the main thread or with Worker on another one, calls Drain where the player loop would, then
// compares Log. The log and the send timeout are reached without an instance, so SetUp and
// TearDown reset them around each test. A worker inside Send comes back only after a Drain or when
// its bound runs out, so one of the two has to happen before the join.
class SynchronizationContextTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        m_Work = TestClass("SyncWork");
        ASSERT_NE(nullptr, m_Work);
        // The log belongs to the script class, not to this fixture, so entries of an earlier test
        // would otherwise show up here. After a Clear with nothing recorded, Log reads "(null)".
        Call(m_Work, "Clear", 0);
    }
    void TearDown() override
    {
        // Releases the handles that Callback took. Freeing one earlier could let the collector
        // reclaim a delegate that a worker holds only as a raw pointer.
        for (uint32_t handle : m_Handles)
            pelmar_gchandle_free(handle);
        // The timeout is set on the class, so the 50 ms of the bounded test would carry over into
        // later tests. This call and the Clear still enter script code and therefore come before
        // the base TearDown.
        SetSendTimeout(0);
        Call(m_Work, "Clear", 0);
        CoreModuleTest::TearDown();
    }

    ScriptingClassPtr ContextClass() { return CoreClass("ZeltoEngine", "ZeltoSynchronizationContext"); }
    ScriptingObjectPtr Current() { return CallCore("ZeltoSynchronizationContext", "get_Current", 0).result; }
    PelmarObject* Callback(const char* name)
    {
        // Looks for an overload with one parameter, the state object. The delegate below is
        // created with a null target, so the named method has to be static.
        PelmarMethod* method = pelmar_class_get_method_from_name(reinterpret_cast<PelmarClass*>(m_Work), name, 1);
        EXPECT_NE(nullptr, method) << name;
        auto* delegate = reinterpret_cast<PelmarObject*>(pelmar::ActionRef<PelmarObject*>::Create(nullptr, method).Get());
        // Kept while worker threads may still hold it unqueued.
        m_Handles.push_back(pelmar_gchandle_new(delegate, 0));
        return delegate;
    }
    Outcome Invoke(const char* method, ScriptingObjectPtr context, const char* callback, const char* state)
    {
        // The delegate is made and rooted before the call is set up. The returned Outcome holds
        // whatever the call raised on this thread, which is how the inline Send test sees its
        // exception.
        PelmarObject* delegate = Callback(callback);
        return CallCore("ZeltoSynchronizationContext", method, 2, context, [&](ScriptingArguments& a) {
            a.AddObject(reinterpret_cast<ScriptingObjectPtr>(delegate));
            a.AddObject(reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(state)));
        });
    }
    // What the player loop's delayed-tasks step does once per frame.
    void Drain()
    {
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::ZeltoSynchronizationContextProxy::ExecuteTasks(&exception);
        // Stays null even when a queued callback throws: the drain logs that failure and goes on,
        // so an exception here would come from the drain itself.
        EXPECT_TRUE(exception.IsNull());
    }
    std::string Log() { return Text(Call(m_Work, "Log", 0).result); }
    bool Pending(ScriptingObjectPtr context)
    {
        return Unboxed<bool>(CallCore("ZeltoSynchronizationContext", "HasPendingTasks", 0, context).result);
    }
    void SetSendTimeout(int32_t milliseconds)
    {
        CallCore("ZeltoSynchronizationContext", "set_SendTimeoutMilliseconds", 1, nullptr,
                 [&](ScriptingArguments& a) { a.AddInt(milliseconds); });
    }

    // Script code on a thread attached to the runtime calling
    // method(callback, state) on the context; the class name of what it
    // raised, or "".
    PelmarMethod* ContextMethod(const char* method)
    {
        return pelmar_class_get_method_from_name(reinterpret_cast<PelmarClass*>(ContextClass()), method, 2);
    }
    static std::string CallFromThisThread(PelmarMethod* target, ScriptingObjectPtr context, PelmarObject* delegate,
                                          const std::string& state)
    {
        // The thread has to be attached before the string is allocated and the method invoked. A
        // producer that calls this in a loop attaches again on each round.
        pelmar_thread_attach(pelmar_domain_get());
        void* args[] = {delegate, pelmar_string_new_wrapper(state.c_str())};
        PelmarObject* exception = nullptr;
        pelmar_runtime_invoke(target, context, args, &exception);
        // Gives the bare class name without its namespace, so tests compare with
        // "InvalidOperationException" here but with "System.InvalidOperationException" where
        // ClassOf is used.
        return exception != nullptr ? pelmar_class_get_name(pelmar_object_get_class(exception)) : "";
    }
    // What a worker reports back. raised is a plain string written before the atomic returned is
    // set, so read it only after seeing returned or after joining. The thread holds the struct by
    // reference, so it must outlive the join.
    struct WorkerCall
    {
        std::string raised;
        std::atomic<bool> returned{false};
    };
    std::thread Worker(WorkerCall& outcome, const char* method, ScriptingObjectPtr context, const char* callback, std::string state)
    {
        // Delegate and method are resolved on the calling thread, which leaves the worker only to
        // attach and invoke. The state string is moved into the thread, so the caller's copy need
        // not live on.
        PelmarObject* delegate = Callback(callback);
        PelmarMethod* target = ContextMethod(method);
        return std::thread([&outcome, target, context, delegate, state = std::move(state)] {
            outcome.raised = CallFromThisThread(target, context, delegate, state);
            outcome.returned = true;
        });
    }
    // Waits (bounded) until the condition holds.
    template<class F>
    static bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // A steady clock keeps the limit unaffected by changes to the system time. The condition
        // is tested before the deadline, so one that already holds returns true without sleeping.
        const auto deadline = Clock::now() + limit;
        while (!condition())
        {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    ScriptingClassPtr m_Work = nullptr;
    std::vector<uint32_t> m_Handles;
};

TEST_F(SynchronizationContextTest, TheScriptRuntimeStartInstallsAContextOnTheMainThread)
{
    EXPECT_NE(nullptr, Current());
}

TEST_F(SynchronizationContextTest, PostsRunInOrderInTheNextDrainAndNeverInline)
{
    ScriptingObjectPtr context = Current();
    ASSERT_FALSE(Invoke("Post", context, "Record", "A").Raised());
    ASSERT_FALSE(Invoke("Post", context, "Record", "B").Raised());
    EXPECT_EQ("(null)", Log());
    EXPECT_TRUE(Pending(context));
    Drain();
    EXPECT_EQ("A;B;", Log());
    EXPECT_FALSE(Pending(context));
    // A second drain on an empty queue leaves the log at "A;B;", which shows that tasks leave the
    // queue when they run.
    Drain();
    EXPECT_EQ("A;B;", Log());
}

TEST_F(SynchronizationContextTest, WorkPostedDuringADrainWaitsForTheNextFrame)
{
    ScriptingObjectPtr context = Current();
    // PostAgain records its state and posts a further callback while the drain is running. That
    // one shows up as "again" only after the second Drain.
    Invoke("Post", context, "PostAgain", "first");
    Drain();
    EXPECT_EQ("first;", Log());
    EXPECT_TRUE(Pending(context));
    Drain();
    EXPECT_EQ("first;again;", Log());
}

TEST_F(SynchronizationContextTest, AFailingCallbackIsLoggedAndTheDrainGoesOn)
{
    ScriptingObjectPtr context = Current();
    Invoke("Post", context, "Fail", "x");
    Invoke("Post", context, "Record", "after");
    Drain();
    EXPECT_EQ("after;", Log());
    EXPECT_EQ(1, CountLines("sync work failed"));
}

TEST_F(SynchronizationContextTest, SendOnTheMainThreadRunsAtOnceAndRaisesToTheCaller)
{
    ScriptingObjectPtr context = Current();
    EXPECT_FALSE(Invoke("Send", context, "Record", "now").Raised());
    EXPECT_EQ("now;", Log());
    const Outcome failed = Invoke("Send", context, "Fail", "x");
    EXPECT_EQ("System.InvalidOperationException", ClassOf(failed));
    EXPECT_FALSE(Pending(context));
}

TEST_F(SynchronizationContextTest, PostsToACopyLandInTheMainThreadsQueue)
{
    ScriptingObjectPtr context = Current();
    ScriptingObjectPtr copy = CallCore("ZeltoSynchronizationContext", "CreateCopy", 0, context).result;
    ASSERT_NE(nullptr, copy);
    // The copy is a separate object, yet a post to it makes the original context report pending
    // work below.
    EXPECT_NE(context, copy);
    Invoke("Post", copy, "Record", "via copy");
    EXPECT_TRUE(Pending(context));
    Drain();
    EXPECT_EQ("via copy;", Log());
}

TEST_F(SynchronizationContextTest, ExecutePendingTasksDrainsWithinItsLimit)
{
    ScriptingObjectPtr context = Current();
    Invoke("Post", context, "Record", "one");
    // Even with a limit of 0 the one queued task runs, and the call reports true.
    const Outcome drained = CallCore("ZeltoSynchronizationContext", "ExecutePendingTasks", 1, nullptr,
                                     [](ScriptingArguments& a) { a.AddInt64(0); });
    EXPECT_TRUE(Unboxed<bool>(drained.result));
    EXPECT_EQ("one;", Log());
}

TEST_F(SynchronizationContextTest, PostsFromWorkerThreadsKeepEachThreadsOrder)
{
    ScriptingObjectPtr context = Current();
    constexpr int kEach = 20;
    PelmarObject* record = Callback("Record");
    PelmarMethod* post = ContextMethod("Post");
    std::vector<std::thread> threads;
    // One string per producer: each thread appends only to its own element, so no lock is needed.
    std::vector<std::string> raised(2);
    for (int producer = 0; producer < 2; ++producer)
        threads.emplace_back([&, producer] {
            for (int i = 0; i < kEach; ++i)
            {
                const std::string item = std::string(1, static_cast<char>('a' + producer)) + std::to_string(i);
                raised[producer] += CallFromThisThread(post, context, record, item);
            }
        });
    // Joining first puts all 40 posts in the queue before the single Drain.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ("", raised[0] + raised[1]);
    Drain();
    const std::string log = Log();
    for (int producer = 0; producer < 2; ++producer)
    {
        size_t at = 0;
        for (int i = 0; i < kEach; ++i)
        {
            const std::string item = std::string(1, static_cast<char>('a' + producer)) + std::to_string(i) + ";";
            // Each search starts behind the previous match, so only the order within one producer
            // counts. In "a0;b0;a1;" a0 is found at 0, the search goes on from 3 and finds a1 at
            // 6. The trailing semicolon keeps a1 from matching a10.
            const size_t found = log.find(item, at);
            ASSERT_NE(std::string::npos, found) << item << " in " << log;
            at = found + item.size();
        }
    }
}

TEST_F(SynchronizationContextTest, SendFromAWorkerWaitsForTheDrainAndIsNotToldOfAFailure)
{
    ScriptingObjectPtr context = Current();
    WorkerCall sent;
    std::thread worker = Worker(sent, "Send", context, "Fail", "x");
    // Draining before the request is queued would find nothing and leave the worker waiting, so
    // the test first polls until the context reports it.
    ASSERT_TRUE(WaitFor([&] { return Pending(context); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(sent.returned) << "Send returned before the main thread drained";
    Drain();
    ASSERT_TRUE(WaitFor([&] { return sent.returned.load(); }));
    worker.join();
    // Unlike the inline Send, the worker gets no exception; the failure appears only as one line
    // in the log.
    EXPECT_EQ("", sent.raised);
    EXPECT_EQ(1, CountLines("sync work failed"));
}

TEST_F(SynchronizationContextTest, SendFromAWorkerFailsAfterItsBoundWhileTheLoopDoesNotDrain)
{
    ScriptingObjectPtr context = Current();
    // Has to be set before the worker starts its Send. Nothing drains until the worker has
    // returned, so only the bound can end its wait, well inside the 10 seconds WaitFor allows.
    SetSendTimeout(50);
    WorkerCall sent;
    std::thread worker = Worker(sent, "Send", context, "Record", "late");
    ASSERT_TRUE(WaitFor([&] { return sent.returned.load(); }));
    worker.join();
    EXPECT_EQ("InvalidOperationException", sent.raised);
    // The withdrawn request never runs once the loop drains again.
    Drain();
    EXPECT_EQ("(null)", Log());
    EXPECT_FALSE(Pending(context));
}
} // namespace SynchronizationContextTestsFile

// Script code of the coroutine tests, opened as the engine's core module:
// the engine classes a script behaviour derives from, the yield
// instructions, the coroutine step entry, and a scripted iterator that
// follows a plan of yields and reports every step through the tests'
// internal call.
//
// A plan is a comma-separated list of steps, each one MoveNext:
//   null, int          yield null / a boxed number
//   sec:<s>            yield new WaitForSeconds(s) ("nan" allowed)
//   fixed, end         yield WaitForFixedUpdate / WaitForEndOfFrame
//   nested:<plan>      yield a child iterator with that plan ('/' separates
//                      its steps, ';' those of a grandchild's plan),
//                      reporting as "child"
//   awaited            yield the behaviour's m_Awaited object
//   throw              throw an exception from MoveNext
// After the last step MoveNext reports "<label> done" and returns false.
#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptEnumerator.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Runtime/Mono/Tests/BehaviourTestTypes.h"
#include "Runtime/Mono/Tests/CoroutineTestTypes.h"
#include "Runtime/Scripting/Tests/ScriptingTestTypes.h"

#include <cmath>
#include <limits>
#include <string>

namespace coroutinetest
{
using scriptingtest::CoreException;
using scriptingtest::ZeltoException;
using scriptingtest::ZeltoObject;

using behaviourtypes::Behaviour;
using behaviourtypes::Component;
using behaviourtypes::ScriptBehaviour;

// Supplies scripted coroutines that follow a text plan. A method of Runner returns an iterator;
// the step entry, InvokeMoveNext, advances it by one, and MoveNext picks the next token of the
// plan, reports it and stores the yielded object, which Current then hands out. The state between
// steps lives in the iterator object itself, so several can run side by side on one behaviour.
// Reports go out under the owning behaviour, told apart by the iterator's label.
struct WaitForSeconds
{
    static constexpr const char* kScriptName = "ZeltoEngine.WaitForSeconds";
    PelmarObject header;
    float m_Seconds;
};
// Carries no data: what it asks for is told by its class alone, as with WaitForEndOfFrame.
struct WaitForFixedUpdate
{
    static constexpr const char* kScriptName = "ZeltoEngine.WaitForFixedUpdate";
    PelmarObject header;
};
struct WaitForEndOfFrame
{
    static constexpr const char* kScriptName = "ZeltoEngine.WaitForEndOfFrame";
    PelmarObject header;
};
using coroutinetypes::AsyncOperation;
using coroutinetypes::Coroutine;

// Callers pass the behaviour, not the iterator, because the native side takes the name in the
// report from the engine object behind the wrapper.
void Record(void* self, const std::string& event)
{
    static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Record("Tavrin.Tests.Events::Record(ZeltoEngine.Object,System.String)");
    s_Record(static_cast<PelmarObject*>(self), pelmar::NewString(event));
}

// Declared ahead because Steps and Runner refer to each other: Steps keeps its owner, and Runner
// creates Steps.
struct Runner;

// T must have been registered by pelmar_assembly_register before this runs. Callers cast the
// result to T, which works because the object header is the first thing in each such struct.
template<class T>
PelmarObject* New()
{
    return pelmar_object_new(pelmar::RegisteredClass<T>());
}

struct Steps
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Steps";
    PelmarObject header;
    Runner* m_Owner;
    PelmarString* m_Label;
    PelmarString* m_Plan;
    // Null before the first step and again once the plan is finished.
    PelmarObject* m_Current;
    // The number of steps already taken, and so the index of the next token.
    int32_t m_Step;

    static Steps* Create(Runner* owner, const std::string& label, const std::string& plan);
    bool MoveNext();
    PelmarObject* GetCurrent() { return m_Current; }
};

// The benchmarks' iterator: counts each step and yields null forever.
struct Forever
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Forever";
    PelmarObject header;
    int32_t m_Count;

    // Never returns false, so a coroutine on it ends only when it is stopped from outside.
    bool MoveNext()
    {
        ++m_Count;
        return true;
    }
    PelmarObject* GetCurrent() { return nullptr; }
};

struct Runner
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Runner";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;
    // Only read here, at the moment an "awaited" step runs, so it must be set before that step. If
    // it is null, the step yields null.
    PelmarObject* m_Awaited;
    int32_t m_Count;

    pelmar::IEnumerator* Run(PelmarString* plan) { return Make("Run", plan); }
    pelmar::IEnumerator* Other(PelmarString* plan) { return Make("Other", plan); }
    void Plain() { Record(this, "Plain"); }
    void Update() { ++m_Count; }
    // Does without a plan, a label and an owner, so running it makes no reports.
    pelmar::IEnumerator* Loop() { return reinterpret_cast<pelmar::IEnumerator*>(New<Forever>()); }

    // A null plan is treated as an empty one: the iterator finishes on its first step, with only
    // the "done" report.
    pelmar::IEnumerator* Make(const char* label, PelmarString* plan)
    {
        return reinterpret_cast<pelmar::IEnumerator*>(Steps::Create(this, label, plan ? pelmar::ToUtf8(plan) : std::string()));
    }
};

// Start is a coroutine.
struct StartRunner
{
    static constexpr const char* kScriptName = "Tavrin.Tests.StartRunner";
    using Parent = Runner;
    Runner base;

    // Goes through base because the parent is embedded, not inherited in C++; base sits at the
    // same address as the whole object, so reports still name this behaviour. The plan gives
    // "Start 1 null", "Start 2 null" and "Start done".
    pelmar::IEnumerator* Start() { return base.Make("Start", pelmar::NewString("null,null")); }
};

Steps* Steps::Create(Runner* owner, const std::string& label, const std::string& plan)
{
    auto* steps = reinterpret_cast<Steps*>(New<Steps>());
    // References inside script objects are stored through StoreReference with the holding object,
    // not by plain assignment, so that the runtime learns of them.
    pelmar::StoreReference(&steps->header, &steps->m_Owner, owner);
    pelmar::StoreReference(&steps->header, &steps->m_Label, pelmar::NewString(label));
    pelmar::StoreReference(&steps->header, &steps->m_Plan, pelmar::NewString(plan));
    // The step count and the current object aren't set: the code relies on a new object's fields
    // being zero.
    return steps;
}

// Parses the plan afresh on each call, with the step count as the only position kept.
bool Steps::MoveNext()
{
    const std::string label = pelmar::ToUtf8(m_Label);
    const std::string plan = pelmar::ToUtf8(m_Plan);
    // The step'th comma-separated token; past the end, finished.
    size_t begin = 0;
    // Skips one comma per step taken. For "null,sec:1,end" and two steps taken, begin goes from 0
    // to 5 to 11, where "end" starts; with three taken, no comma is left and begin becomes npos.
    for (int32_t i = 0; i < m_Step && begin != std::string::npos; ++i)
    {
        begin = plan.find(',', begin);
        if (begin != std::string::npos)
            ++begin;
    }
    // The empty plan needs its own test, since with no step taken the loop leaves begin at 0. The
    // step count isn't advanced here, so another call after the end reports "done" again and
    // returns false.
    if (plan.empty() || begin == std::string::npos)
    {
        pelmar::StoreReference(&header, &m_Current, nullptr);
        Record(m_Owner, label + " done");
        return false;
    }
    const size_t end = plan.find(',', begin);
    // The last token has no comma behind it and runs to the end of the plan. A trailing comma
    // makes one more step with an empty token, which yields null.
    const std::string token = plan.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // Advanced before the report, so numbering starts at 1, as in "Run 1 null", and before the
    // token is acted on, so a throwing step counts as taken.
    ++m_Step;
    Record(m_Owner, label + " " + std::to_string(m_Step) + " " + token);
    // Stays null for "null" and for any token not recognised below.
    PelmarObject* current = nullptr;
    // The report is already out when the exception leaves, and the store at the end is skipped, so
    // the current object is still that of the step before.
    if (token == "throw")
        pelmar::Throw("InvalidOperationException", "The coroutine failed.");
    else if (token == "int")
        current = pelmar::Box(int32_t{7});
    else if (token.rfind("sec:", 0) == 0)
    {
        auto* wait = reinterpret_cast<WaitForSeconds*>(New<WaitForSeconds>());
        const std::string seconds = token.substr(4);
        wait->m_Seconds = seconds == "nan" ? std::numeric_limits<float>::quiet_NaN() : std::stof(seconds);
        current = &wait->header;
    }
    else if (token == "fixed")
        current = New<WaitForFixedUpdate>();
    else if (token == "end")
        current = New<WaitForEndOfFrame>();
    else if (token.rfind("nested:", 0) == 0)
    {
        std::string childPlan = token.substr(7);
        // One pass lowers each separator by one level. "null/nested:int;end" becomes
        // "null,nested:int/end", and when the child reaches its second step, "int/end" becomes
        // "int,end" for the grandchild. Two replacements in a row could turn a ';' all the way
        // into a ','.
        for (char& c : childPlan)
            c = c == '/' ? ',' : c == ';' ? '/' : c;
        // The child is only created and yielded, not stepped here. It shares the owner, and a
        // grandchild also reports as "child".
        current = &Create(m_Owner, "child", childPlan)->header;
    }
    else if (token == "awaited")
        current = m_Owner->m_Awaited;
    pelmar::StoreReference(&header, &m_Current, current);
    return true;
}

// Steps an iterator and stores the answer as one byte at the address.
struct SetupCoroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.SetupCoroutine";
    PelmarObject header;

    // The caller must provide a writable byte at the address. It is written only after MoveNext
    // has returned, so when a step throws, the byte keeps its old value.
    static void InvokeMoveNext(PelmarObject* enumerator, pelmar::IntPtr returnValueAddress)
    {
        // Tested before the iterator is touched, so a zero address costs no step.
        if (returnValueAddress == pelmar::IntPtr{})
            pelmar::Throw("ArgumentException", "Return value address cannot be 0.");
        *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(returnValueAddress)) = pelmar::EnumeratorMoveNext(enumerator) ? 1 : 0;
    }
};
} // namespace coroutinetest

// Has the same name as the entry of the behaviour tests' assembly, so the two must be built as
// separate libraries.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace coroutinetest;
    pelmar::Registration registration(image);
    registration.Import<CoreException>(pelmar_get_corlib());
    // The iterators implement the core library's own interface, so it is imported, and that must
    // happen before the classes that name it in Implements.
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    registration.Class<ZeltoException>();
    registration.Class<ZeltoObject>().Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr));
    registration.Class<Component>();
    registration.Class<Behaviour>();
    registration.Class<ScriptBehaviour>();
    registration.Class<WaitForSeconds>().Field(PELMAR_MEMBER(WaitForSeconds, m_Seconds));
    registration.Class<WaitForFixedUpdate>();
    registration.Class<WaitForEndOfFrame>();
    registration.Class<Coroutine>().Field(PELMAR_MEMBER(Coroutine, m_Ptr));
    registration.Class<AsyncOperation>().Field(PELMAR_MEMBER(AsyncOperation, m_Ptr));
    // MoveNext is marked virtual so that a call through the interface can reach it. The fields are
    // listed because the runtime knows only of those registered here, among them the references
    // the iterator holds.
    registration.Class<Steps>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(Steps, m_Owner))
        .Field(PELMAR_MEMBER(Steps, m_Label))
        .Field(PELMAR_MEMBER(Steps, m_Plan))
        .Field(PELMAR_MEMBER(Steps, m_Current))
        .Field(PELMAR_MEMBER(Steps, m_Step))
        .Method<&Steps::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Property<&Steps::GetCurrent>("Current");
    registration.Class<Forever>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(Forever, m_Count))
        .Method<&Forever::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Property<&Forever::GetCurrent>("Current");
    registration.Class<Runner>()
        .Field(PELMAR_MEMBER(Runner, m_Awaited))
        .Field(PELMAR_MEMBER(Runner, m_Count))
        .Method<&Runner::Loop>("Loop")
        .Method<&Runner::Run>("Run")
        .Method<&Runner::Other>("Other")
        .Method<&Runner::Plain>("Plain")
        .Method<&Runner::Update>("Update");
    // Lists only Start; Run, Other and the rest are found through the parent, Runner.
    registration.Class<StartRunner>().Method<&StartRunner::Start>("Start");
    registration.Class<SetupCoroutine>().Method<&SetupCoroutine::InvokeMoveNext>("InvokeMoveNext");
    return registration.Result();
}

// The core module's services as the engine and script code reach them:
// the logging chain, the application's quit vote, the attribute queries,
// the type redirections, and a behaviour of another assembly using the
// invoke and coroutine API with valid and invalid arguments.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptNativeImport.h"
#include "ScriptAPI/CoreModule/CoreModuleServices.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <array>

// Its own namespace: test files share translation units in unity builds.
namespace CoreModuleServiceTestsFile
{

using namespace coremoduletest;

namespace
{
// Adds shorthand for the script calls the tests repeat. The logger's settings are changed through
// script setters and stay in force for the following steps of a test, so the order of SetLogger
// calls within a test matters.
class CoreModuleServiceTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
    }
    // Fetches the logger from Debug's static getter on each use; SetLogger passes the result as
    // the target of the instance setter.
    ScriptingObjectPtr Logger() { return CallCore("Debug", "get_zeltoLogger", 0).result; }
    // Takes the setter's method name, such as "set_logEnabled", not the bare property name. The
    // ASSERT inside returns from this helper alone: a setter that raises marks the test as failed,
    // but the calling test goes on with its next step.
    void SetLogger(const char* property, const Arguments& value)
    {
        ASSERT_FALSE(CallCore("Logger", property, 1, Logger(), value).Raised()) << property;
    }
    ScriptingObjectPtr String(const char* text) { return reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(text)); }
    int LinesWith(const char* text) const { return CountLines(text); }
    ScriptingObjectPtr TestType(const char* name) { return TypeObject(TestClass(name)); }
    // Turns a script array of type objects into class names and keeps two kinds of null apart: a
    // missing array becomes the single entry "(null)", an empty element becomes "null". Marker
    // therefore gives {"(null)"}, while NeedsOne gives {"Transform", "null", "null"}.
    std::vector<std::string> TypeNames(ScriptingObjectPtr array)
    {
        std::vector<std::string> names;
        if (array == nullptr)
            return {"(null)"};
        auto* elements = reinterpret_cast<PelmarArray*>(array);
        for (PelmarObject* type : pelmar::ArrayRef<PelmarObject*>(elements).Elements())
            names.push_back(type == nullptr ? "null" : scripting_class_get_name(reinterpret_cast<ScriptingClassPtr>(pelmar_class_from_system_type(type))));
        return names;
    }
};
} // namespace

// Runs with the default sink and judges by the lines in m_Log. The steps build on each other: the
// filter set halfway stays in place to the end, and logging is switched off and on again before
// the exception checks.
TEST_F(CoreModuleServiceTest, LogMessagesPassTheFilterAndReachTheEngineLog)
{
    m_Log->Clear();
    CallCore("Debug", "Log", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("plain message")); });
    CallCore("Debug", "LogWarning", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("warning message")); });
    EXPECT_EQ(1, LinesWith("plain message"));
    EXPECT_EQ(1, LinesWith("warning message"));
    // The line count is taken first because the text of a null message is not looked up by
    // CountLines: one new line must appear, and it must be the last. The ASSERT also keeps back()
    // from being called when no line was added.
    const size_t before = m_Log->GetLines().size();
    CallCore("Debug", "Log", 1, nullptr, [](ScriptingArguments& a) { a.AddObject(nullptr); });
    ASSERT_EQ(before + 1, m_Log->GetLines().size()) << "null is logged as its text";
    EXPECT_NE(std::string::npos, m_Log->GetLines().back().find("Null"));

    // Filter Warning: plain messages are dropped, warnings and errors pass.
    SetLogger("set_filterLogType", [](ScriptingArguments& a) { a.AddEnum(2); });
    CallCore("Debug", "Log", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("dropped message")); });
    // An error still passes a filter of 2, so the filter is a threshold of severity and not a
    // match on one type.
    CallCore("Debug", "LogError", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("error message")); });
    EXPECT_EQ(0, LinesWith("dropped message"));
    EXPECT_EQ(1, LinesWith("error message"));
    // Switched off: nothing at all.
    SetLogger("set_logEnabled", [](ScriptingArguments& a) { a.AddBoolean(false); });
    // Uses LogError because that call has just passed the filter; its missing line can then come
    // only from the switch.
    CallCore("Debug", "LogError", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("silenced message")); });
    EXPECT_EQ(0, LinesWith("silenced message"));
    SetLogger("set_logEnabled", [](ScriptingArguments& a) { a.AddBoolean(true); });

    // A null exception is refused; the default sink leaves escaped
    // exceptions to the engine.
    const Outcome nullException = CallCore("Debug", "LogException", 1, nullptr, [](ScriptingArguments& a) { a.AddObject(nullptr); });
    EXPECT_EQ("System.ArgumentNullException", ClassOf(nullException));
    ScriptingExceptionPtr slot;
    // False tells the engine that no replaced sink took the object, so the engine has to log it
    // itself. The slot is checked as well, to tell a plain "no" from a call that raised.
    EXPECT_FALSE(Scripting::ZeltoEngine::DebugProxy::CallOverridenDebugHandler(String("anything"), nullptr, &slot));
    EXPECT_TRUE(slot.IsNull());
}

// The handler keeps its lines for the whole test, so each comparison is with everything received
// so far. That is how the second comparison shows that nothing was added while logging was off.
TEST_F(CoreModuleServiceTest, AReplacedSinkReceivesMessagesAndTheExceptionsTheEngineOffers)
{
    ScriptingClassPtr handlerClass = TestClass("RecordingHandler");
    // A new handler has a null m_Lines, which Append treats as empty text, so the record starts
    // with the first message.
    ScriptingObjectPtr handler = scripting_object_new(handlerClass);
    SetLogger("set_logHandler", [&](ScriptingArguments& a) { a.AddObject(handler); });
    m_Log->Clear();
    CallCore("Debug", "LogWarning", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("to the sink")); });
    EXPECT_EQ(0, LinesWith("to the sink")) << "the engine log is bypassed";

    // The engine offers an escaped exception first to the replaced sink.
    ScriptingExceptionPtr slot;
    // The exception is built from its class name and message and is not thrown. RecordingHandler
    // writes down the class name alone, which is why "escaped" does not appear in the expected
    // lines.
    ScriptingObjectPtr exception = reinterpret_cast<ScriptingObjectPtr>(
        pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "InvalidOperationException", "escaped"));
    GameObject* context = Make("Context");
    EXPECT_TRUE(Scripting::ZeltoEngine::DebugProxy::CallOverridenDebugHandler(exception, Scripting::ScriptingWrapperFor(context), &slot));
    EXPECT_TRUE(slot.IsNull());
    // The leading 2 is the numeric log type that LogWarning hands to LogFormat; the words " with
    // context" show that the game object's wrapper arrived as a non-null context.
    EXPECT_EQ("2 to the sink\nexception InvalidOperationException with context\n", Text(Call(handlerClass, "Lines", 0, handler).result));

    // Switched off, the replaced sink swallows what the engine offers.
    SetLogger("set_logEnabled", [](ScriptingArguments& a) { a.AddBoolean(false); });
    // The answer is still true although the handler's lines stay the same. True therefore means
    // that the engine must not log the exception, not that the sink has recorded it.
    EXPECT_TRUE(Scripting::ZeltoEngine::DebugProxy::CallOverridenDebugHandler(exception, nullptr, &slot));
    EXPECT_EQ("2 to the sink\nexception InvalidOperationException with context\n", Text(Call(handlerClass, "Lines", 0, handler).result));
    // Without a sink, messages that pass the filter raise.
    SetLogger("set_logEnabled", [](ScriptingArguments& a) { a.AddBoolean(true); });
    // Logging is switched on again before the sink is removed: a message dropped by the switch
    // would not get as far as the missing sink, and the expected NullReferenceException would not
    // come.
    SetLogger("set_logHandler", [](ScriptingArguments& a) { a.AddObject(nullptr); });
    EXPECT_EQ("System.NullReferenceException",
              ClassOf(CallCore("Debug", "Log", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String("nowhere")); })));
}

// The engine's logging of an escaped script exception: a replaced sink
// takes it over (nothing reaches the engine log); with the default sink the
// script side's text of the exception is logged.
TEST_F(CoreModuleServiceTest, TheEngineOffersEscapedExceptionsToAReplacedSinkBeforeLoggingThem)
{
    // One exception object serves both halves, so the different results come from the sink and not
    // from the exception.
    ScriptingObjectPtr exception = reinterpret_cast<ScriptingObjectPtr>(
        pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "InvalidOperationException", "escaped here"));
    m_Log->Clear();
    Scripting::LogException(ScriptingExceptionPtr(exception), 0, nullptr, false);
    EXPECT_EQ(1, LinesWith("escaped here")) << "the default sink leaves it to the engine log";

    ScriptingClassPtr handlerClass = TestClass("RecordingHandler");
    ScriptingObjectPtr handler = scripting_object_new(handlerClass);
    SetLogger("set_logHandler", [&](ScriptingArguments& a) { a.AddObject(handler); });
    // The first half left a line with the same text in the log. Without this Clear the count of 0
    // below could not hold even when the sink suppresses the entry.
    m_Log->Clear();
    GameObject* context = Make("Context");
    Scripting::LogException(ScriptingExceptionPtr(exception), context, nullptr, false);
    EXPECT_EQ(0, LinesWith("escaped here")) << "the replaced sink suppressed the engine's entry";
    EXPECT_EQ("exception InvalidOperationException with context\n", Text(Call(handlerClass, "Lines", 0, handler).result));
}

// Extracting the text of an exception can itself throw (here: the object
// logged is no exception at all); that is reported once, and the entry is
// logged without text instead of failing again.
TEST_F(CoreModuleServiceTest, AnExceptionWhileExtractingTheExceptionTextIsReported)
{
    m_Log->Clear();
    Scripting::LogException(ScriptingExceptionPtr(String("not an exception")), 0, nullptr, false);
    // The expected text names the class of the second exception, the one raised during extraction,
    // not that of the object being logged. A count of 1 also rules out a repeated report.
    EXPECT_EQ(1, LinesWith("Couldn't extract exception string from exception (another exception of class 'ArgumentException' was thrown "
                           "while processing the stack trace)"));
}

// Each case subscribes a fresh list of voters, asks for the vote the way the engine does, and
// compares the answer, the order in which voters were asked and the number of logged failures.
TEST_F(CoreModuleServiceTest, QuitVoteStopsAtTheFirstNoAndLogsRaisingVoters)
{
    struct Case
    {
        // One letter per voter, in the order of subscription: y agrees, n refuses, r raises.
        // Voters::Subscribe turns the letters into delegates.
        const char* plan;
        bool answer;
        // The letters of the voters that were asked. For "yny" this is "yn", since the refusal
        // ends the vote; "(null)" means that no voter wrote anything, because the record is still
        // a null string.
        const char* calls;
        int loggedExceptions;
    };
    const Case cases[] = {
        {"", true, "(null)", 0},     // nobody subscribed
        {"yyy", true, "yyy", 0},
        {"yny", false, "yn", 0},     // the third voter is not asked
        {"ryy", true, "ryy", 1},     // a raising voter counts as yes
        {"n", false, "n", 0},
    };
    ScriptingClassPtr voters = TestClass("Voters");
    for (const Case& c : cases)
    {
        // Subscribe replaces the earlier voters and resets the record of calls, so no case sees
        // the voters or letters of the one before.
        Call(voters, "Subscribe", 1, nullptr, [&](ScriptingArguments& a) { a.AddString(c.plan); });
        // An empty plan already leaves the quit vote without voters; Unsubscribe also removes the
        // quitting subscriber that Subscribe attaches regardless of the plan.
        if (c.plan[0] == '\0')
            Call(voters, "Unsubscribe", 0);
        m_Log->Clear();
        ScriptingExceptionPtr exception;
        EXPECT_EQ(c.answer, Scripting::ZeltoEngine::ApplicationProxy::Internal_ApplicationWantsToQuit(&exception)) << c.plan;
        // A raising voter must not show up here: for "ryy" the failure is logged once while the
        // slot stays empty and the answer is still true.
        EXPECT_TRUE(exception.IsNull()) << c.plan;
        EXPECT_EQ(c.calls, Text(Call(voters, "Calls", 0).result)) << c.plan;
        EXPECT_EQ(c.loggedExceptions, CountLines("voter failed")) << c.plan;
    }
    // The quit event reaches its subscriber.
    Call(voters, "Subscribe", 1, nullptr, [](ScriptingArguments& a) { a.AddString(""); });
    Scripting::ZeltoEngine::ApplicationProxy::Internal_ApplicationQuit(nullptr);
    EXPECT_EQ("q", Text(Call(voters, "Calls", 0).result));
}

// The classes queried here get their attributes in pelmar_assembly_register of the test assembly;
// a change there has to be matched by the expected names and numbers here.
TEST_F(CoreModuleServiceTest, AttributeQueriesWalkTheClassesBelowTheBehaviourBase)
{
    ScriptingClassPtr helper = CoreClass("ZeltoEngine", "AttributeHelperEngine");
    const auto required = [&](const char* name) {
        return TypeNames(Call(helper, "GetRequiredComponents", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(TestType(name)); }).result);
    };
    EXPECT_EQ((std::vector<std::string>{"Transform", "null", "null"}), required("NeedsOne")) << "one attribute right below the base: all three";
    EXPECT_EQ((std::vector<std::string>{"GameObject", "null", "null"}), required("NeedsParent"));
    // With attributes on two levels the result holds just the types that were named, without null
    // padding, unlike the three entries for a single attribute above.
    EXPECT_EQ((std::vector<std::string>{"Transform", "GameObject"}), required("NeedsChild")) << "own first, then the parent's";
    // NeedsTwo carries two attributes on one class and also gets a list without padding. Comparing
    // the size alone leaves the order of two attributes of the same class open.
    EXPECT_EQ(2u, required("NeedsTwo").size());
    // A class without the attribute gives a null array, not an empty one; TypeNames would return
    // an empty vector for the latter.
    EXPECT_EQ((std::vector<std::string>{"(null)"}), required("Marker"));

    const auto single = [&](const char* name) {
        ScriptingObjectPtr type =
            Call(helper, "GetParentTypeDisallowingMultipleInclusion", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(TestType(name)); }).result;
        return type == nullptr ? std::string("(null)") : scripting_class_get_name(reinterpret_cast<ScriptingClassPtr>(
                                                             pelmar_class_from_system_type(reinterpret_cast<PelmarObject*>(type))));
    };
    // The answer is the class that carries the attribute, not the one asked about: SingleLeaf has
    // none of its own and leads up to SingleMiddle. SingleBase lies above it and gets null, as the
    // search goes towards the parents.
    EXPECT_EQ("SingleMiddle", single("SingleLeaf"));
    EXPECT_EQ("SingleMiddle", single("SingleMiddle"));
    EXPECT_EQ("(null)", single("SingleBase"));

    const auto intAnswer = [&](const char* method, const char* name) {
        return Unboxed<int32_t>(Call(helper, method, 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(TestType(name)); }).result);
    };
    // EditModeChild carries ExecuteInEditMode and its parent ExecuteAlways, which answer 1 and 2.
    // The result 1 shows that the search ends at the child's own attribute.
    EXPECT_EQ(1, intAnswer("CheckIsEditorScript", "EditModeChild")) << "the nearest class decides";
    EXPECT_EQ(2, intAnswer("CheckIsEditorScript", "AlwaysParent"));
    EXPECT_EQ(0, intAnswer("CheckIsEditorScript", "Marker"));
    // OrderedChild has no order attribute; the -40 is the one registered on OrderedParent.
    EXPECT_EQ(-40, intAnswer("GetDefaultExecutionOrderFor", "OrderedChild")) << "inherited";
    EXPECT_EQ(0, intAnswer("GetDefaultExecutionOrderFor", "Marker"));
    // Null classes: nothing found, except the order query, which raises.
    EXPECT_EQ(0, Unboxed<int32_t>(Call(helper, "CheckIsEditorScript", 1, nullptr, [](ScriptingArguments& a) { a.AddObject(nullptr); }).result));
    EXPECT_EQ("System.NullReferenceException",
              ClassOf(Call(helper, "GetDefaultExecutionOrderFor", 1, nullptr, [](ScriptingArguments& a) { a.AddObject(nullptr); })));
}

TEST_F(CoreModuleServiceTest, ObsoleteAndMovedTypesNameWhereTheyWent)
{
    struct Case
    {
        const char* type;
        bool found;
        const char* assembly;
        const char* nameSpace;
        const char* className;
    };
    // The expected values follow from the messages given to ObsoleteWith. A bracketed name
    // supplies the assembly, and the last dot splits namespace from class; what the message leaves
    // out is taken from the obsolete type itself, so "Place" alone stays in CoreModuleTests and
    // Tavrin.Tests.Old. Moved has no obsolete attribute at all.
    const Case cases[] = {
        {"Bracketed", true, "Other.Assembly", "Tavrin.New", "Place"},
        {"Dotted", true, "CoreModuleTests", "Tavrin.New", "Place"},
        {"BareName", true, "CoreModuleTests", "Tavrin.Tests.Old", "Place"},
        {"Unclosed", false, "(null)", "(null)", "(null)"},
        {"NoMarker", false, "(null)", "(null)", "(null)"},
        {"Empty", false, "(null)", "(null)", "(null)"},
        {"Moved", false, "(null)", "(null)", "(null)"},
    };
    for (const Case& c : cases)
    {
        // Voters serves only to reach the image of the test assembly; the class wanted is looked
        // up by name in the Tavrin.Tests.Old namespace.
        ScriptingClassPtr klass = scripting_class_from_name(
            reinterpret_cast<ScriptingImagePtr>(pelmar_class_get_image(reinterpret_cast<PelmarClass*>(TestClass("Voters")))), "Tavrin.Tests.Old", c.type);
        ASSERT_NE(nullptr, klass) << c.type;
        // The outputs start with a text of their own, so the "(null)" expected for types without a
        // redirection proves that the call resets them and does not merely leave them alone.
        ScriptingObjectPtr assembly = String("stale"), nameSpace = String("stale"), className = String("stale");
        ScriptingExceptionPtr exception;
        const bool found = Scripting::ZeltoEngine::_Scripting::APIUpdating::APIUpdaterRuntimeHelpersProxy::GetObsoleteTypeRedirection(
            scripting_class_get_object(klass), &assembly, &nameSpace, &className, &exception);
        EXPECT_TRUE(exception.IsNull()) << c.type;
        EXPECT_EQ(c.found, found) << c.type;
        EXPECT_EQ(c.assembly, Text(assembly)) << c.type;
        EXPECT_EQ(c.nameSpace, Text(nameSpace)) << c.type;
        EXPECT_EQ(c.className, Text(className)) << c.type;
    }

    // Moved-from data: exactly one attribute, or nothing.
    ScriptingClassPtr helpers = CoreClass("ZeltoEngine._Scripting.APIUpdating", "APIUpdaterRuntimeHelpers");
    // Moved carries one attribute, MovedTwice two and Bracketed none, so the last two cover both
    // ways of missing the required count of one.
    for (const auto& [type, expected] : {std::pair<const char*, bool>{"Moved", true}, {"MovedTwice", false}, {"Bracketed", false}})
    {
        ScriptingClassPtr klass = scripting_class_from_name(
            reinterpret_cast<ScriptingImagePtr>(pelmar_class_get_image(reinterpret_cast<PelmarClass*>(TestClass("Voters")))), "Tavrin.Tests.Old", type);
        ScriptingObjectPtr assembly = nullptr, nameSpace = nullptr, className = nullptr;
        const Outcome outcome = Call(helpers, "GetMovedFromAttributeDataForType", 4, nullptr, [&](ScriptingArguments& a) {
            a.AddObject(TypeObject(klass));
            // The script method writes through these addresses, so the variables have to outlive
            // the call. The assembly is passed because the method takes four arguments; it is not
            // compared, as MovedFromWith sets no assembly.
            a.AddOutObject(&assembly);
            a.AddOutObject(&nameSpace);
            a.AddOutObject(&className);
        });
        EXPECT_EQ(expected, Unboxed<uint8_t>(outcome.result) != 0) << type;
        EXPECT_EQ(expected ? "Formerly" : "(null)", Text(className)) << type;
        EXPECT_EQ(expected ? "Tavrin.Former" : "(null)", Text(nameSpace)) << type;
    }
}

TEST_F(CoreModuleServiceTest, BehavioursOfAnotherAssemblyUseTheInheritedApi)
{
    GameObject* owner = Make("Owner");
    RediZizudezor* behaviour = AddScript(owner, "CoreProbe");
    ScriptingObjectPtr probe = behaviour->GetInstance();
    ASSERT_NE(nullptr, probe);
    ScriptingClassPtr probeClass = TestClass("CoreProbe");

    // The engine runs its Update with the other behaviours.
    const auto updates = [&] { return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(probe) + kScriptingObjectHeaderSize + 8); };
    GetBehaviourManager().Update();
    GetBehaviourManager().Update();
    EXPECT_EQ(2, updates());

    // Script code reaching its transform and game object.
    const auto moved = Unboxed<std::array<float, 3>>(Call(probeClass, "MoveBy", 1, probe, [](ScriptingArguments& a) { a.AddFloat(1.5f); }).result);
    EXPECT_FLOAT_EQ(1.5f, moved[0]);
    // Reads the position from the native transform, so the move is confirmed on the engine's side
    // and not just by the value the script method returned.
    EXPECT_FLOAT_EQ(1.5f, owner->QueryComponent<Transform>()->GetLocalPosition().x);
    EXPECT_EQ("Owner", Text(Call(probeClass, "OwnerName", 0, probe).result));
    EXPECT_TRUE(Unboxed<uint8_t>(CallCore("RediZizudezor", "IsObjectRediZizudezor", 1, nullptr, [&](ScriptingArguments& a) {
                                     a.AddObject(probe);
                                 }).result));

    // Invokes: pending until cancelled; repeat rates near zero are refused.
    CallCore("RediZizudezor", "Invoke", 2, probe, [](ScriptingArguments& a) {
        a.AddString("Ping");
        a.AddFloat(5.0f);
    });
    EXPECT_TRUE(Unboxed<uint8_t>(CallCore("RediZizudezor", "IsInvoking", 1, probe, [](ScriptingArguments& a) { a.AddString("Ping"); }).result));
    CallCore("RediZizudezor", "CancelInvoke", 0, probe);
    EXPECT_FALSE(Unboxed<uint8_t>(CallCore("RediZizudezor", "IsInvoking", 0, probe).result));
    struct Rate
    {
        float rate;
        bool refused;
    };
    // Zero is accepted, while negative rates and small positive ones are refused. 0.00001 and
    // 0.0000101 lie on either side of the limit: the first is still refused, the second passes.
    for (const Rate& r : {Rate{0.0f, false}, Rate{0.00001f, true}, Rate{-1.0f, true}, Rate{0.0000101f, false}})
    {
        const Outcome outcome = CallCore("RediZizudezor", "InvokeRepeating", 3, probe, [&](ScriptingArguments& a) {
            a.AddString("Ping");
            a.AddFloat(10.0f);
            a.AddFloat(r.rate);
        });
        EXPECT_EQ(r.refused ? "ZeltoEngine.ZeltoException" : "(none)", ClassOf(outcome)) << r.rate;
        // A refused call must leave nothing pending, and an accepted one must; this shows that the
        // rate is checked before the invoke is queued.
        EXPECT_EQ(!r.refused, Unboxed<uint8_t>(CallCore("RediZizudezor", "IsInvoking", 0, probe).result) != 0) << r.rate;
        // Clears the queue between rates. Otherwise the invoke accepted for 0 would still be
        // pending when the refused 0.00001 is checked, and IsInvoking would answer true.
        CallCore("RediZizudezor", "CancelInvoke", 0, probe);
    }

    // Coroutine arguments are checked before the engine is asked.
    ScriptingClassPtr behaviourClass = CoreClass("ZeltoEngine", "RediZizudezor");
    // The cast gives the null the type const char*, which the braced list needs to deduce one
    // element type for both entries.
    for (const char* name : {static_cast<const char*>(nullptr), ""})
    {
        // StartCoroutine has overloads that differ in the type of their parameter, so the method
        // is chosen by that type and not by name and argument count.
        const Outcome outcome = CallMethod(FindOverload(behaviourClass, "StartCoroutine", "String"), probe,
                                           [&](ScriptingArguments& a) { a.AddString(name); });
        EXPECT_EQ("System.NullReferenceException", ClassOf(outcome));
        EXPECT_EQ("Coroutine method name must not be null or empty.", MessageOf(outcome));
    }
    for (const char* parameter : {"IEnumerator", "Coroutine"})
    {
        const Outcome outcome = CallMethod(FindOverload(behaviourClass, "StopCoroutine", parameter), probe,
                                           [](ScriptingArguments& a) { a.AddObject(nullptr); });
        EXPECT_EQ("The routine to start or stop is null.", MessageOf(outcome)) << parameter;
    }
    EXPECT_EQ("The routine to start or stop is null.",
              MessageOf(CallMethod(FindOverload(behaviourClass, "StartCoroutine", "IEnumerator"), probe,
                                   [](ScriptingArguments& a) { a.AddObject(nullptr); })));
    // A real enumerator reaches the engine: a coroutine handle, or the
    // engine's refusal while its coroutine starter is not in the build.
    ScriptingObjectPtr ticker = Call(probeClass, "Tick", 1, probe, [](ScriptingArguments& a) { a.AddInt(2); }).result;
    const Outcome started = CallMethod(FindOverload(behaviourClass, "StartCoroutine", "IEnumerator"), probe,
                                       [&](ScriptingArguments& a) { a.AddObject(ticker); });
    // Both outcomes are accepted, but a raise must carry the message about the build, so that any
    // other exception still fails the test.
    if (started.Raised())
    {
        EXPECT_NE(std::string::npos, MessageOf(started).find("not available in this build")) << MessageOf(started);
    }
    else
    {
        EXPECT_TRUE(started.result == nullptr ||
                    scripting_object_get_class(started.result) == CoreClass("ZeltoEngine", "Coroutine"));
    }

    // A destroyed behaviour: the script-side checks pass, the engine refuses.
    DestroyObjectHighLevel_Internal(behaviour);
    EXPECT_EQ("System.NullReferenceException", ClassOf(CallCore("RediZizudezor", "IsInvoking", 0, probe)));
    EXPECT_EQ("System.NullReferenceException",
              ClassOf(CallMethod(FindOverload(behaviourClass, "StartCoroutine", "IEnumerator"), probe,
                                 [&](ScriptingArguments& a) { a.AddObject(ticker); })));
}

TEST_F(CoreModuleServiceTest, ScenesAreEqualByHandleOnly)
{
    ScriptingClassPtr sceneClass = CoreClass("ZeltoEngine.SceneManagement", "Scene");
    const auto boxed = [&](ScriptingClassPtr klass, int32_t value) {
        // Builds a boxed value by writing the number into the first four bytes of its data, which
        // works for both Scene and Int32.
        ScriptingObjectPtr box = scripting_object_new(klass);
        *static_cast<int32_t*>(scripting_object_unbox(box)) = value;
        return box;
    };
    ScriptingObjectPtr scene = boxed(sceneClass, 7);
    const auto equals = [&](ScriptingObjectPtr other) {
        ScriptingInvocation invocation(FindMethod(sceneClass, "Equals", 1));
        // A method of a value type runs on the value itself, so the target is the address inside
        // the box; the argument stays a boxed object.
        invocation.SetTargetValue(scripting_object_unbox(scene));
        invocation.SetLogException(false);
        invocation.Arguments().AddObject(other);
        ScriptingExceptionPtr exception;
        return Unboxed<uint8_t>(invocation.Invoke(&exception)) != 0;
    };
    EXPECT_TRUE(equals(boxed(sceneClass, 7)));
    EXPECT_FALSE(equals(boxed(sceneClass, 8)));
    // The box holds the same number 7 but is of another class, so Equals has to check the type
    // before it compares the handle.
    EXPECT_FALSE(equals(boxed(scripting_class_from_name(scripting_get_corlib(), "System", "Int32"), 7)));
    EXPECT_FALSE(equals(nullptr));
}

// The player-loop records and the application's callback types as script
// code declares them; neither record has a by-value native form.
TEST_F(CoreModuleServiceTest, PlayerLoopRecordsAndApplicationCallbacksAreTheirOwnTypes)
{
    PelmarImage* core = pelmar_assembly_get_image(pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll"));
    ASSERT_NE(nullptr, core);
    // Lists the fields as "name:type" in the runtime's order, so the comparisons below also fail
    // when fields change places. The iterator starts as null and is advanced by the runtime until
    // no field is left.
    auto fieldsOf = [](PelmarClass* klass) {
        std::vector<std::string> fields;
        void* iterator = nullptr;
        while (PelmarField* field = pelmar_class_get_fields(klass, &iterator))
        {
            // The runtime allocates this name for the caller; it is copied into the string first
            // and then released with pelmar_free.
            char* type = pelmar_type_get_name(pelmar_field_get_type(field));
            fields.push_back(std::string(pelmar_field_get_name(field)) + ":" + type);
            pelmar_free(type);
        }
        return fields;
    };
    auto nested = [](PelmarClass* outer, const char* name) -> PelmarClass* {
        void* iterator = nullptr;
        while (PelmarClass* inner = pelmar_class_get_nested_types(outer, &iterator))
            if (std::string(pelmar_class_get_name(inner)) == name)
                return inner;
        return nullptr;
    };
    PelmarClass* system = pelmar_class_from_name(core, "ZeltoEngine.LowLevel", "PlayerLoopSystem");
    PelmarClass* flat = pelmar_class_from_name(core, "ZeltoEngine.LowLevel", "PlayerLoopSystemInternal");
    PelmarClass* application = pelmar_class_from_name(core, "ZeltoEngine", "Application");
    ASSERT_TRUE(system && flat && application);
    ASSERT_NE(nullptr, nested(system, "UpdateFunction"));
    for (const char* callback : {"LowMemoryCallback", "LogCallback"})
    {
        PelmarClass* type = nested(application, callback);
        ASSERT_NE(nullptr, type) << callback;
        EXPECT_TRUE(pelmar_class_is_subclass_of(type, pelmar::CoreClass("System", "MulticastDelegate"), 0)) << callback;
    }
    EXPECT_EQ((std::vector<std::string>{"type:System.Type", "subSystemList:ZeltoEngine.LowLevel.PlayerLoopSystem[]",
                                        "updateDelegate:ZeltoEngine.LowLevel.PlayerLoopSystem/UpdateFunction",
                                        "updateFunction:System.IntPtr", "loopConditionFunction:System.IntPtr"}),
              fieldsOf(system));
    EXPECT_EQ((std::vector<std::string>{"type:System.Type", "updateDelegate:ZeltoEngine.LowLevel.PlayerLoopSystem/UpdateFunction",
                                        "updateFunction:System.IntPtr", "loopConditionFunction:System.IntPtr",
                                        "numSubSystems:System.Int32"}),
              fieldsOf(flat));
    // Compares just the first three fields of Application, so later ones can be added freely. at()
    // throws when there are fewer, instead of reading past the end.
    const std::vector<std::string> statics = fieldsOf(application);
    EXPECT_EQ("lowMemory:ZeltoEngine.Application/LowMemoryCallback", statics.at(0));
    EXPECT_EQ("s_LogCallbackHandler:ZeltoEngine.Application/LogCallback", statics.at(1));
    EXPECT_EQ("s_LogCallbackHandlerThreaded:ZeltoEngine.Application/LogCallback", statics.at(2));

    // Handing either record to native code by value is refused with the
    // runtime's marshal-directive error; a plain value is copied.
    const std::pair<PelmarClass*, const char*> refused[] = {
        {system, "Cannot marshal field 'type' of type 'PlayerLoopSystem': Reference type field marshaling is not supported."},
        {flat, "Cannot marshal field 'type' of type 'PlayerLoopSystemInternal': Reference type field marshaling is not supported."}};
    for (const auto& [klass, message] : refused)
    {
        std::vector<uint8_t> value(pelmar_class_value_size(klass)), native(value.size());
        // The outcome is filled by hand because no script method is invoked here: CallScript hands
        // back the exception raised inside the lambda, and ClassOf and MessageOf can then be used
        // as elsewhere.
        Outcome outcome;
        outcome.exception = ScriptingExceptionPtr(reinterpret_cast<ScriptingObjectPtr>(
            pelmar::CallScript([&] { pelmar::StructureToNative(klass, value.data(), native.data()); })));
        EXPECT_EQ("System.Runtime.InteropServices.MarshalDirectiveException", ClassOf(outcome));
        EXPECT_EQ(message, MessageOf(outcome));
    }
    const float rect[4] = {1, 2, 3, 4};
    float copied[4] = {};
    pelmar::StructureToNative(pelmar_class_from_name(core, "ZeltoEngine", "Rect"), rect, copied);
    // The fourth float is the last of the sixteen bytes, so a copy that ends early would leave a 0
    // here.
    EXPECT_EQ(4.0f, copied[3]);
}
} // namespace CoreModuleServiceTestsFile

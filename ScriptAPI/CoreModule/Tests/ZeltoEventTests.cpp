// The script API's events as script code uses them: stored and run-time
// listeners in their order with every argument kind, listeners changing
// the event from inside its invocation, destroyed targets, removal, the
// untyped calls' checks, the before-render records and the application's
// callbacks in their order, and the generic component lookups' search
// order.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptTraits.h"
#include "Runtime/Serialize/SerializeToMemory.h"

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ZeltoEventTestsFile
{
using coremoduletest::CoreModuleTest;

// Stored listener modes and call states, as loading stores them.
enum Mode
{
    // With kEventArguments the method receives the value the event is invoked with; the other
    // modes pass a stored argument, or none for kNoArgument. The values go to script as plain
    // ints, so they have to agree with the numbers used there.
    kEventArguments = 0,
    kNoArgument = 1,
    kObjectArgument = 2,
    kIntArgument = 3,
    kFloatArgument = 4,
    kStringArgument = 5,
    kBoolArgument = 6,
};

// Raises script events and compares the text their listeners write with the expected calls. A test
// creates tagged probes, attaches them as stored records with Store or as run-time listeners with
// Runtime, raises the event with Invoke and reads the result with TakeLog, where "2:OnInt(7);"
// means that the probe tagged 2 received 7. The event and the log live on the script side and are
// shared by all helpers, so the order of the steps matters: stored records are followed by the
// Loaded step, which resolves them, before the event is raised.
class ZeltoEventTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        m_Scenarios = TestClass("EventScenarios");
        ASSERT_NE(nullptr, m_Scenarios);
        // Gives the test an event without listeners. The later steps work on this event, so a
        // failure here ends the set-up with the exception's class and message.
        const Outcome made = Step("NewEvent", 0);
        ASSERT_FALSE(made.Raised()) << ClassOf(made) << ": " << MessageOf(made);
    }
    void TearDown() override
    {
        // The before-render records and the application callbacks hang on the engine's Application
        // class, not on the test's event. Left in place, they would be called again by later
        // tests.
        Step("ClearBeforeRender", 0);
        Step("UnsubscribeApplication", 0);
        Call(TestClass("EventLog"), "Clear", 0);
        CoreModuleTest::TearDown();
    }

    // One behaviour seen from both sides: native is needed to destroy it, script to pass it to
    // calls. Tests go on passing script after native is destroyed, to see how events treat such a
    // target.
    struct ProbeObject
    {
        RediZizudezor* native;
        ScriptingObjectPtr script;
    };
    // A listener behaviour whose calls are logged under its tag.
    ProbeObject Probe(int32_t tag)
    {
        GameObject* go = Make("Probe");
        RediZizudezor* behaviour = AddScript(go, "EventProbe");
        ScriptingObjectPtr script = Scripting::ScriptingWrapperFor(behaviour);
        // The tag becomes the number in front of each log entry, so it should be unique within a
        // test whose expectation tells probes apart.
        Call(TestClass("EventProbe"), "SetTag", 1, script, [&](ScriptingArguments& a) { a.AddInt(tag); });
        return {behaviour, script};
    }
    Outcome Step(const char* name, int count, const Arguments& arguments = nullptr) { return Call(m_Scenarios, name, count, nullptr, arguments); }
    std::string Log() { return TextOrEmpty(Call(TestClass("EventLog"), "Log", 0).result); }
    std::string TakeLog()
    {
        // Read first, then cleared, so each comparison covers only what ran since the previous
        // TakeLog.
        const std::string log = Log();
        Call(TestClass("EventLog"), "ClearLog", 0);
        return log;
    }
    // An empty log can come back as a null string; it is turned into "" so that tests can state
    // that nothing ran.
    static std::string TextOrEmpty(ScriptingObjectPtr string) { return string == nullptr ? std::string() : Text(string); }
    void Runtime(const ProbeObject& probe, const char* method)
    {
        // A failed ASSERT ends only this helper. The test body goes on with the failure recorded,
        // which also holds for RemoveRuntime and Store.
        ASSERT_FALSE(Call(TestClass("EventProbe"), "AddListener", 2, nullptr, [&](ScriptingArguments& a) {
                         a.AddObject(probe.script);
                         a.AddString(method);
                     }).Raised());
    }
    void RemoveRuntime(const ProbeObject& probe, const char* method)
    {
        ASSERT_FALSE(Call(TestClass("EventProbe"), "RemoveListener", 2, nullptr, [&](ScriptingArguments& a) {
                         a.AddObject(probe.script);
                         a.AddString(method);
                     }).Raised());
    }
    // One stored listener record. Tests fill it by position, so changing the order of the fields
    // changes the meaning of every row. The defaults let a row stop early: {script, "OnInt",
    // kIntArgument, 2, 7} sets callState 2 and intArgument 7 and leaves the rest unset.
    struct Stored
    {
        ScriptingObjectPtr target;
        const char* method;
        int32_t mode;
        // Rows with 1 or 2 are called in the tests; a row with 0 is switched off.
        int32_t callState = 2;
        // Also carries the bool argument, which has no field of its own: a kBoolArgument row with
        // 1 here is logged as OnBool(true).
        int32_t intArgument = 0;
        float floatArgument = 0.0f;
        const char* stringArgument = nullptr;
        ScriptingObjectPtr objectArgument = nullptr;
        const char* typeName = nullptr;
    };
    void Store(const Stored& s)
    {
        // The nine values are added in the order of AddStored's parameters. This only appends a
        // record to the event; the Loaded step turns records into calls.
        ASSERT_FALSE(Step("AddStored", 9, [&](ScriptingArguments& a) {
                         a.AddObject(s.target);
                         a.AddString(s.method);
                         a.AddInt(s.mode);
                         a.AddInt(s.callState);
                         a.AddInt(s.intArgument);
                         a.AddFloat(s.floatArgument);
                         a.AddString(s.stringArgument);
                         a.AddObject(s.objectArgument);
                         a.AddString(s.typeName);
                     }).Raised());
    }
    Outcome Invoke(int32_t value)
    {
        return Step("Invoke", 1, [&](ScriptingArguments& a) { a.AddInt(value); });
    }
    void Reentry(const ProbeObject* add, const ProbeObject* remove, int32_t times, bool invokeAgain)
    {
        // Prepares what the script listener Reenter does when it is next called: add one probe,
        // remove another, and possibly raise the event again from inside. A null pointer leaves
        // out that change, and times limits how many calls of Reenter act, which keeps a nested
        // invoke from recursing without end.
        Step("Reentry", 4, [&](ScriptingArguments& a) {
            a.AddObject(add ? add->script : nullptr);
            a.AddObject(remove ? remove->script : nullptr);
            a.AddInt(times);
            a.AddBoolean(invokeAgain);
        });
    }
    static ScriptingArrayPtr Objects(std::initializer_list<PelmarObject*> elements)
    {
        // The array has exactly as many elements as the list, because the untyped calls check the
        // length. Null elements are allowed and stay null.
        auto array = pelmar::ArrayRef<PelmarObject*>::New(elements.size());
        size_t i = 0;
        for (PelmarObject* element : elements)
            array.Set(i++, element);
        return reinterpret_cast<ScriptingArrayPtr>(array.Get());
    }
    // Unboxed as a byte and compared with zero, so any nonzero value reads as true.
    bool Bool(const Outcome& outcome) { return Unboxed<uint8_t>(outcome.result) != 0; }
    // The parameter an argument exception names.
    static std::string ParamName(const Outcome& outcome)
    {
        // The texts in parentheses keep the cases without a name apart: nothing raised, no such
        // field on the exception's class, or a field that is null.
        if (!outcome.Raised())
            return "(none)";
        auto* exception = reinterpret_cast<PelmarObject*>(outcome.exception.GetBackendPtr());
        PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_paramName");
        if (field == nullptr)
            return "(no field)";
        PelmarString* name = nullptr;
        // The field holds a reference to a string, so the bytes copied are a pointer and not
        // characters. The offset is counted from the start of the exception object.
        std::memcpy(&name, reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field), sizeof(name));
        return name == nullptr ? "(null)" : Text(reinterpret_cast<ScriptingObjectPtr>(name));
    }

    ScriptingClassPtr m_Scenarios = nullptr;
};

TEST_F(ZeltoEventTest, StoredListenersRunBeforeRuntimeOnesInOrderWithTheirArgumentKinds)
{
    // The tags follow the order in which the probes are attached, 1, 2, 3, while the expected log
    // has the 2s first, then 1, then 3.
    const ProbeObject early = Probe(1), stored = Probe(2), late = Probe(3);
    // Added before the stored listeners are resolved: still after them.
    Runtime(early, "OnInt");
    // The first eight rows are called in table order and the last six are not, so each pass logs
    // eight entries for probe 2 before the run-time ones.
    const Stored rows[] = {
        {stored.script, "OnInt", kEventArguments},
        {stored.script, "OnNothing", kNoArgument},
        {stored.script, "OnInt", kIntArgument, 2, 7},
        {stored.script, "OnFloat", kFloatArgument, 2, 0, 2.5f}, // private: found all the same
        {stored.script, "OnString", kStringArgument, 2, 0, 0.0f, "stored"},
        {stored.script, "OnBool", kBoolArgument, 2, 1},
        {stored.script, "Hidden", kEventArguments}, // private on a base class
        {stored.script, "OnInt", kEventArguments, 1},
        // Never called: switched off, a method of another signature, an
        // unknown mode, a missing name, no target, no such method.
        {stored.script, "OnInt", kEventArguments, 0},
        {stored.script, "OnFloat", kIntArgument, 2, 5},
        {stored.script, "OnInt", 9},
        {stored.script, "", kEventArguments},
        {nullptr, "OnInt", kEventArguments},
        {stored.script, "Missing", kNoArgument},
    };
    for (const Stored& row : rows)
        Store(row);
    Step("Loaded", 0);
    Runtime(late, "OnInt");

    // Two passes over the same resolved calls: entries taking the event's value change from 3 to
    // 4, while stored arguments such as 7 and 2.50 stay as they are.
    for (int32_t value : {3, 4})
    {
        const Outcome invoked = Invoke(value);
        ASSERT_FALSE(invoked.Raised()) << MessageOf(invoked);
        const std::string v = std::to_string(value);
        EXPECT_EQ("2:OnInt(" + v + ");2:OnNothing();2:OnInt(7);2:OnFloat(2.50);2:OnString(stored);2:OnBool(true);2:Hidden(" + v +
                      ");2:OnInt(" + v + ");1:OnInt(" + v + ");3:OnInt(" + v + ");",
                  TakeLog());
    }
    EXPECT_TRUE(Bool(Step("InvokeArrayMade", 0))) << "the stored float, string and bool take the untyped path";

    // Loading again rebuilds the stored calls from the records and keeps
    // the run-time ones.
    Store({stored.script, "OnNothing", kNoArgument});
    // The added record comes after the eight earlier ones and still before the run-time listeners.
    // Had the first load's calls been kept as well, the stored entries would appear twice.
    Step("Loaded", 0);
    Invoke(5);
    EXPECT_EQ("2:OnInt(5);2:OnNothing();2:OnInt(7);2:OnFloat(2.50);2:OnString(stored);2:OnBool(true);2:Hidden(5);2:OnInt(5);"
              "2:OnNothing();1:OnInt(5);3:OnInt(5);",
              TakeLog());
}

TEST_F(ZeltoEventTest, AStoredObjectIsPassedOnlyWhenItFitsTheStoredType)
{
    const ProbeObject probe = Probe(1);
    GameObject* holder = Make("Holder");
    ScriptingObjectPtr transform = Scripting::ScriptingWrapperFor(holder->QueryComponent<Transform>());
    ScriptingObjectPtr gameObject = Scripting::ScriptingWrapperFor(holder);
    Store({probe.script, "OnTransform", kObjectArgument, 2, 0, 0.0f, nullptr, transform, "ZeltoEngine.Transform"});
    // A game object is not a Transform, so the stored object is replaced by null. The call itself
    // still takes place and is logged as OnTransform(null).
    Store({probe.script, "OnTransform", kObjectArgument, 2, 0, 0.0f, nullptr, gameObject, "ZeltoEngine.Transform"});
    // A type name that resolves to nothing falls back to engine objects.
    Store({probe.script, "OnObject", kObjectArgument, 2, 0, 0.0f, nullptr, gameObject, "No.Such.Type"});
    // Without a type name the argument counts as an engine object too, just as with the unresolved
    // name above.
    Store({probe.script, "OnObject", kObjectArgument, 2, 0, 0.0f, nullptr, transform, nullptr});
    // The method must take the stored type exactly.
    Store({probe.script, "OnObject", kObjectArgument, 2, 0, 0.0f, nullptr, transform, "ZeltoEngine.Transform"});
    Step("Loaded", 0);
    const Outcome invoked = Invoke(0);
    ASSERT_FALSE(invoked.Raised()) << MessageOf(invoked);
    // Five records give four calls. The last one is missing because OnObject does not take a
    // Transform parameter, even though the stored object would fit it.
    EXPECT_EQ("1:OnTransform(transform);1:OnTransform(null);1:OnObject(object);1:OnObject(object);", TakeLog());
}

TEST_F(ZeltoEventTest, StoredTypeNamesLoseVersionCultureAndKey)
{
    // Pairs of stored and tidied names. Version, culture and key go in whichever order they stand,
    // and the assembly ZeltoEngine.CoreModule becomes ZeltoEngine. CoreModuleX and Game.Module
    // stay, so neither a mere prefix nor another assembly's module is shortened.
    const std::pair<const char*, const char*> rows[] = {
        {"ZeltoEngine.Transform, ZeltoEngine.CoreModule, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null",
         "ZeltoEngine.Transform, ZeltoEngine"},
        {"Game.Thing, Game, Culture=neutral, Version=1.0.0.0", "Game.Thing, Game"},
        {"Game.Thing, Game, PublicKeyToken=null", "Game.Thing, Game"},
        {"Game.Thing, ZeltoEngine.CoreModuleX", "Game.Thing, ZeltoEngine.CoreModuleX"},
        {"Game.Thing, Game.Module", "Game.Thing, Game.Module"},
        {"ZeltoEngine.Transform", "ZeltoEngine.Transform"},
        {"", ""},
    };
    for (const auto& [stored, tidy] : rows)
        EXPECT_EQ(tidy, Text(Step("Tidy", 1, [&](ScriptingArguments& a) { a.AddString(stored); }).result)) << stored;

    // Loading tidies the stored name.
    const ProbeObject probe = Probe(1);
    Store({probe.script, "OnObject", kObjectArgument, 2, 0, 0.0f, nullptr, nullptr, rows[1].first});
    Step("Loaded", 0);
    // Index 0 is the only record stored, and Loaded has rewritten its name to "Game.Thing, Game"
    // in place.
    EXPECT_EQ(rows[1].second, Text(Step("StoredTypeName", 1, [](ScriptingArguments& a) { a.AddInt(0); }).result));
}

TEST_F(ZeltoEventTest, AnEventFieldKeepsItsStoredListenersThroughTheEnginesSerialization)
{
    const ProbeObject probe = Probe(4);
    RediZizudezor* source = AddScript(Make("Source"), "EventHolder");
    RediZizudezor* copy = AddScript(Make("Copy"), "EventHolder");
    ScriptingClassPtr holder = TestClass("EventHolder");
    // Listen attaches the probe twice: as a stored listener with the fixed argument 7 and as a
    // run-time one. Raising with 1 therefore logs OnInt(7) and then OnInt(1).
    ASSERT_FALSE(Call(holder, "Listen", 5, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(Scripting::ScriptingWrapperFor(source));
                     a.AddObject(probe.script);
                     a.AddString("OnInt");
                     a.AddInt(kIntArgument);
                     a.AddInt(7);
                 }).Raised());
    const auto raise = [&](RediZizudezor* target, int32_t value) {
        const Outcome raised = Call(holder, "Raise", 2, nullptr, [&](ScriptingArguments& a) {
            a.AddObject(Scripting::ScriptingWrapperFor(target));
            a.AddInt(value);
        });
        EXPECT_FALSE(raised.Raised()) << MessageOf(raised);
        return Bool(raised);
    };
    ASSERT_TRUE(raise(source, 1));
    EXPECT_EQ("4:OnInt(7);4:OnInt(1);", TakeLog());

    // The copy's own event, already resolved once.
    const ProbeObject own = Probe(5);
    ASSERT_FALSE(Call(holder, "Listen", 5, nullptr, [&](ScriptingArguments& a) {
                     a.AddObject(Scripting::ScriptingWrapperFor(copy));
                     a.AddObject(own.script);
                     a.AddString("OnInt");
                     a.AddInt(kIntArgument);
                     a.AddInt(9);
                 }).Raised());
    // Raising the copy before the data is loaded makes it resolve its own stored call with 9. Only
    // then can the later pass show that resolved calls are given up when new data arrives.
    ASSERT_TRUE(raise(copy, 0));
    EXPECT_EQ("5:OnInt(9);5:OnInt(0);", TakeLog());

    // Loading the source's data into it: the stored listeners are the
    // source's and are resolved again; the run-time ones are the copy's own.
    CopySerialized(*source, *copy);
    // The copy's stored 9 is gone and the source's 7 on probe 4 has taken its place. The source's
    // run-time listener did not travel: probe 4 has no entry with 2.
    ASSERT_TRUE(raise(copy, 2));
    EXPECT_EQ("4:OnInt(7);5:OnInt(2);", TakeLog());
}

TEST_F(ZeltoEventTest, ListenersChangedDuringAPassTakeEffectFromTheNextPass)
{
    const ProbeObject changer = Probe(1), removed = Probe(2), added = Probe(3);
    Runtime(changer, "Reenter");
    Runtime(removed, "OnInt");
    // With times at 1 the list is changed only in the first pass. The second Invoke calls Reenter
    // again, but it no longer adds or removes anyone.
    Reentry(&added, &removed, 1, false);
    Invoke(1);
    EXPECT_EQ("1:Reenter(1);2:OnInt(1);", TakeLog()) << "the removed listener still runs, the added one not yet";
    Invoke(2);
    EXPECT_EQ("1:Reenter(2);3:OnInt(2);", TakeLog());
}

TEST_F(ZeltoEventTest, ANestedInvokeWalksTheChangedListWhileTheOuterPassKeepsItsOwn)
{
    const ProbeObject changer = Probe(1), other = Probe(2), added = Probe(3);
    Runtime(changer, "Reenter");
    Runtime(other, "OnInt");
    // Added, then invoked from inside: the inner pass sees the new
    // listener; the outer pass neither calls it nor calls anyone twice.
    Reentry(&added, nullptr, 1, true);
    // The outer pass calls Reenter(1), which adds probe 3 and raises the event with 101. The inner
    // pass runs through 1, 2 and 3; then the outer pass continues with probe 2 and the value 1 and
    // ends without reaching probe 3.
    Invoke(1);
    EXPECT_EQ("1:Reenter(1);1:Reenter(101);2:OnInt(101);3:OnInt(101);2:OnInt(1);", TakeLog());

    // Removed, then invoked from inside: the outer pass still reaches the
    // listener it had when it started.
    Step("NewEvent", 0);
    Runtime(changer, "Reenter");
    Runtime(other, "OnInt");
    // The earlier setting was used up by its single change, so the new event needs a fresh one.
    Reentry(nullptr, &other, 1, true);
    // The inner pass with 101 no longer has probe 2, while the outer pass still calls it with 1.
    // The next Invoke shows that the removal has lasted.
    Invoke(1);
    EXPECT_EQ("1:Reenter(1);1:Reenter(101);2:OnInt(1);", TakeLog());
    Invoke(2);
    EXPECT_EQ("1:Reenter(2);", TakeLog());
}

TEST_F(ZeltoEventTest, ListenersOfDestroyedTargetsAreSkippedAndTheOthersRun)
{
    const ProbeObject first = Probe(1), doomed = Probe(2), last = Probe(3);
    // The doomed probe gets a stored listener here and a run-time one below, so both kinds are
    // tested against a destroyed target.
    Store({doomed.script, "OnInt", kEventArguments});
    Store({first.script, "OnInt", kIntArgument, 2, 9});
    Step("Loaded", 0);
    Runtime(first, "OnInt");
    Runtime(doomed, "OnInt");
    Runtime(last, "OnInt");
    Invoke(1);
    EXPECT_EQ("2:OnInt(1);1:OnInt(9);1:OnInt(1);2:OnInt(1);3:OnInt(1);", TakeLog());
    // Only the native object goes; the listeners remain in the event and are passed over on each
    // invocation. Both entries of probe 2 vanish from the log while the others keep their order.
    DestroyObjectHighLevel_Internal(doomed.native);
    const Outcome invoked = Invoke(2);
    ASSERT_FALSE(invoked.Raised()) << MessageOf(invoked);
    EXPECT_EQ("1:OnInt(9);1:OnInt(2);3:OnInt(2);", TakeLog());
    // Resolved again, the stored listener of the destroyed target is no
    // longer valid.
    Step("Loaded", 0);
    Invoke(3);
    EXPECT_EQ("1:OnInt(9);1:OnInt(3);3:OnInt(3);", TakeLog());
}

TEST_F(ZeltoEventTest, RemoveListenerTakesEveryRuntimeCallOfThePairButNoStoredOne)
{
    const ProbeObject twice = Probe(1), other = Probe(2);
    Store({twice.script, "OnInt", kEventArguments});
    Step("Loaded", 0);
    // The pair is added twice with another listener in between, so removal has to go through the
    // whole list and not stop at the first match.
    Runtime(twice, "OnInt");
    Runtime(other, "OnInt");
    Runtime(twice, "OnInt");
    Runtime(twice, "Reenter"); // same target, other method: stays
    Invoke(1);
    EXPECT_EQ("1:OnInt(1);1:OnInt(1);2:OnInt(1);1:OnInt(1);1:Reenter(1);", TakeLog());
    // One removal takes both run-time calls. The remaining 1:OnInt(2) comes from the stored
    // record, which RemoveListener leaves alone.
    RemoveRuntime(twice, "OnInt");
    Invoke(2);
    EXPECT_EQ("1:OnInt(2);2:OnInt(2);1:Reenter(2);", TakeLog());
    RemoveRuntime(twice, "OnInt");
    Invoke(3);
    EXPECT_EQ("1:OnInt(3);2:OnInt(3);1:Reenter(3);", TakeLog()) << "nothing left to remove";
}

TEST_F(ZeltoEventTest, AListenerExceptionLeavesInvokeAndSkipsTheRestOfThePass)
{
    const ProbeObject failing = Probe(1), after = Probe(2);
    Runtime(failing, "Fail");
    Runtime(after, "OnInt");
    // The exception reaches the caller of Invoke, and probe 2, next in the list, has no entry in
    // the log.
    const Outcome invoked = Invoke(1);
    EXPECT_EQ("System.InvalidOperationException", ClassOf(invoked));
    EXPECT_EQ("1:Fail(1);", TakeLog());
}

TEST_F(ZeltoEventTest, AnEventWithoutUntypedListenersNeverMakesItsArgumentArray)
{
    ASSERT_FALSE(Invoke(1).Raised());
    // Tells whether the event has built the object array through which untyped calls get their
    // arguments. In the first test the stored float, string and bool made it true.
    EXPECT_FALSE(Bool(Step("InvokeArrayMade", 0)));
    const ProbeObject probe = Probe(1);
    Runtime(probe, "OnInt");
    Store({probe.script, "OnNothing", kNoArgument});
    Store({probe.script, "OnInt", kIntArgument, 2, 4});
    Step("Loaded", 0);
    Invoke(2);
    EXPECT_EQ("1:OnNothing();1:OnInt(4);1:OnInt(2);", TakeLog());
    EXPECT_FALSE(Bool(Step("InvokeArrayMade", 0))) << "typed, cached-typed and argument-less calls are called directly";
    // The `1 is the runtime's notation for a generic class with one type parameter; here that is
    // the event's int argument.
    EXPECT_NE(std::string::npos, Text(Step("EventText", 0).result).find("ZeltoEngine.Events.ZeltoEvent`1"));
}

TEST_F(ZeltoEventTest, UntypedCallsCheckTheCountAndTypesBeforeTheTarget)
{
    const ProbeObject probe = Probe(1);
    // Calls OnFloat through an object array, so the argument count and type are checked when the
    // call is made and not when it is compiled.
    const auto floatCall = [&](ScriptingArrayPtr args) {
        return Step("UntypedFloat", 2, [&](ScriptingArguments& a) {
            a.AddObject(probe.script);
            a.AddArray(args);
        });
    };
    struct Row
    {
        std::vector<PelmarObject*> args;
        const char* exception;
        const char* log;
    };
    // A boxed int is not converted to float and raises an ArgumentException. A null cannot be
    // unboxed to a float and raises a NullReferenceException. No argument or two arguments fail on
    // the count. In each failing row the log stays empty, so the listener was not entered.
    const Row rows[] = {
        {{pelmar::Box(2.5f)}, "(none)", "1:OnFloat(2.50);"},
        {{pelmar::Box<int32_t>(2)}, "System.ArgumentException", ""},
        {{nullptr}, "System.NullReferenceException", ""},
        {{}, "System.ArgumentException", ""},
        {{pelmar::Box(1.0f), pelmar::Box(2.0f)}, "System.ArgumentException", ""},
    };
    for (const Row& row : rows)
    {
        auto array = pelmar::ArrayRef<PelmarObject*>::New(row.args.size());
        // The script array gets exactly the row's length; a row without arguments makes an array
        // of length 0, not a null array.
        for (size_t i = 0; i < row.args.size(); ++i)
            array.Set(i, row.args[i]);
        const Outcome outcome = floatCall(reinterpret_cast<ScriptingArrayPtr>(array.Get()));
        EXPECT_EQ(row.exception, ClassOf(outcome)) << row.args.size() << " " << MessageOf(outcome);
        EXPECT_EQ(row.log, TakeLog());
    }
    const Outcome wrongType = floatCall(Objects({pelmar::Box<int32_t>(2)}));
    // The message has to name both types, the one passed and the one expected, so that the reader
    // can see the mismatch.
    EXPECT_NE(std::string::npos, MessageOf(wrongType).find("System.Int32")) << MessageOf(wrongType);
    EXPECT_NE(std::string::npos, MessageOf(wrongType).find("System.Single")) << MessageOf(wrongType);

    // The pair: exactly two arguments.
    const auto pair = [&](ScriptingArrayPtr args) { return Step("UntypedPair", 1, [&](ScriptingArguments& a) { a.AddArray(args); }); };
    // Three elements fail on the count alone. Two nulls pass the type check below, so the pair's
    // parameters accept null, unlike the float above.
    EXPECT_EQ("System.ArgumentException", ClassOf(pair(Objects({nullptr, nullptr, nullptr}))));
    EXPECT_EQ("(none)", ClassOf(pair(Objects({nullptr, nullptr}))));
    EXPECT_EQ("Pair;", TakeLog());

    // A destroyed target: the type check still raises, a fitting call is
    // skipped without a word.
    DestroyObjectHighLevel_Internal(probe.native);
    // The same wrong argument raises although the target is gone, which shows that the arguments
    // are checked before the target is looked at.
    EXPECT_EQ("System.ArgumentException", ClassOf(floatCall(Objects({pelmar::Box<int32_t>(2)}))));
    EXPECT_EQ("(none)", ClassOf(floatCall(Objects({pelmar::Box(2.5f)}))));
    EXPECT_EQ("", TakeLog());
}

TEST_F(ZeltoEventTest, CallsAreFoundByTargetIdentityAndCheckTheirConstructorArguments)
{
    const ProbeObject a = Probe(1), b = Probe(2);
    // Makes a call on the first probe and asks whether it is found for the second. Both probes are
    // of the same class, so only the identity of the target can tell them apart.
    const auto finds = [&](const ProbeObject& made, const ProbeObject& asked) {
        return Bool(Step("FindsOn", 2, [&](ScriptingArguments& args) {
            args.AddObject(made.script);
            args.AddObject(asked.script);
        }));
    };
    EXPECT_TRUE(finds(a, a));
    EXPECT_FALSE(finds(a, b)) << "the same method on another instance";

    // which selects the argument that is left null: 0 the target, 1 the function. Both raise the
    // same exception class, so the test also reads the parameter name.
    const auto construct = [&](int32_t which) {
        return Step("NullConstruct", 2, [&](ScriptingArguments& args) {
            args.AddInt(which);
            args.AddObject(a.script);
        });
    };
    const Outcome noTarget = construct(0);
    EXPECT_EQ("System.ArgumentNullException", ClassOf(noTarget));
    EXPECT_EQ("target", ParamName(noTarget));
    const Outcome noMethod = construct(1);
    EXPECT_EQ("System.ArgumentNullException", ClassOf(noMethod));
    EXPECT_EQ("function", ParamName(noMethod));
}

TEST_F(ZeltoEventTest, BeforeRenderRecordsRunInListOrderUnderTheListsLock)
{
    EXPECT_FALSE(CallCore("Application", "InvokeOnBeforeRender", 0).Raised()) << "an empty list";
    const ProbeObject first = Probe(1), second = Probe(2);
    // A null probe adds a record without a callback, which the run has to step over. raising
    // selects the callback that logs FailNow and then throws.
    const auto add = [&](int32_t order, const ProbeObject* probe, bool raising) {
        Step("AddBeforeRender", 3, [&](ScriptingArguments& a) {
            a.AddInt(order);
            a.AddObject(probe ? probe->script : nullptr);
            a.AddBoolean(raising);
        });
    };
    // The order keys are added as 5, 0, -3. Sorting by them would run probe 1 first, but the log
    // shows probe 2 first, the order in which they were added.
    add(5, &second, false);
    add(0, nullptr, false); // skipped
    add(-3, &first, false); // the order key is not consulted
    ASSERT_FALSE(CallCore("Application", "InvokeOnBeforeRender", 0).Raised());
    EXPECT_EQ("2:OnNothing();1:OnNothing();", TakeLog());
    EXPECT_FALSE(Bool(Step("BeforeRenderLocked", 0)));

    // A raising callback ends the run; the lock is released all the same.
    Step("ClearBeforeRender", 0);
    // Probe 1 is called once normally and once raising, and probe 2 stands behind it. The log ends
    // with FailNow, so the record after the failure was not run.
    add(0, &first, false);
    add(1, &first, true);
    add(2, &second, false);
    EXPECT_EQ("System.InvalidOperationException", ClassOf(CallCore("Application", "InvokeOnBeforeRender", 0)));
    EXPECT_EQ("1:OnNothing();1:FailNow();", TakeLog());
    // Checked after the failed run as well: a lock still held here would show that the exception
    // had skipped its release.
    EXPECT_FALSE(Bool(Step("BeforeRenderLocked", 0)));
}

TEST_F(ZeltoEventTest, ApplicationCallbacksRunTheMainThreadHandlerFirstAndSubscribersInOrder)
{
    const Outcome subscribed = Step("SubscribeApplication", 0);
    ASSERT_FALSE(subscribed.Raised()) << ClassOf(subscribed) << ": " << MessageOf(subscribed);
    // The flag decides whether the main-thread handler is called. With true both handlers log, the
    // main one first; with false only the threaded one does. The 2 in the log is the enum value
    // passed here.
    const auto logCallback = [&](bool mainThread) {
        return CallCore("Application", "CallLogCallback", 4, nullptr, [&](ScriptingArguments& a) {
            a.AddString("text");
            a.AddString("trace");
            a.AddEnum(2);
            a.AddBoolean(mainThread);
        });
    };
    ASSERT_FALSE(logCallback(true).Raised());
    EXPECT_EQ("main text 2;threaded text 2;", TakeLog());
    ASSERT_FALSE(logCallback(false).Raised());
    EXPECT_EQ("threaded text 2;", TakeLog());
    ASSERT_FALSE(CallCore("Application", "InvokeFocusChanged", 1, nullptr, [](ScriptingArguments& a) { a.AddBoolean(true); }).Raised());
    EXPECT_EQ("focusA 1;focusB 1;", TakeLog());
    Step("UnsubscribeApplication", 0);
    // With the subscribers gone, both callbacks must return without raising and without leaving
    // anything in the log.
    ASSERT_FALSE(logCallback(true).Raised());
    ASSERT_FALSE(CallCore("Application", "InvokeFocusChanged", 1, nullptr, [](ScriptingArguments& a) { a.AddBoolean(false); }).Raised());
    EXPECT_EQ("", TakeLog()) << "no subscribers: nothing to call";
}

TEST_F(ZeltoEventTest, GenericComponentLookupsSearchTheObjectFirstThenChildrenInOrder)
{
    // Root has the children Inactive and Active in that order, and Deep lies below Inactive. Only
    // Deep and Active carry a probe at first, so each search result tells which branch was taken.
    GameObject* root = Make("Root");
    GameObject* inactive = Make("Inactive", root);
    GameObject* active = Make("Active", root);
    GameObject* deep = Make("Deep", inactive);
    RediZizudezor* onDeep = AddScript(deep, "CoreProbe");
    RediZizudezor* onActive = AddScript(active, "CoreProbe");
    inactive->SetSelfActive(false);
    const auto wrap = [](Object* object) { return Scripting::ScriptingWrapperFor(object); };
    const auto inChildren = [&](const char* method, GameObject* from, bool includeInactive) {
        return Call(TestClass("ComponentUser"), method, 2, nullptr, [&](ScriptingArguments& a) {
            a.AddObject(wrap(from));
            a.AddBoolean(includeInactive);
        });
    };
    EXPECT_EQ(wrap(onActive), inChildren("ProbeInChildren", root, false).result) << "the inactive subtree is skipped";
    // With inactive objects included, Deep is found although Active is nearer to the root: the
    // first child's subtree is searched before the second child.
    EXPECT_EQ(wrap(onDeep), inChildren("ProbeInChildren", root, true).result) << "children in order, depth first";
    EXPECT_EQ(1, Unboxed<int32_t>(inChildren("ProbesInChildren", root, false).result));
    // The inactive subtree adds Deep's probe, so the count goes from 1 to 2.
    EXPECT_EQ(2, Unboxed<int32_t>(inChildren("ProbesInChildren", root, true).result));
    // The object itself before any child, whatever its own state.
    RediZizudezor* onRoot = AddScript(root, "CoreProbe");
    EXPECT_EQ(wrap(onRoot), inChildren("ProbeInChildren", root, true).result);
    // The search starts at Inactive itself and finds Deep without asking for inactive objects,
    // whereas the same flag from the root skipped this subtree.
    EXPECT_EQ(wrap(onDeep), inChildren("ProbeInChildren", inactive, false).result) << "the searched object's own state does not count";

    const auto probeOf = [&](ScriptingObjectPtr target) {
        return Call(TestClass("ComponentUser"), "ProbeOf", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(target); });
    };
    EXPECT_EQ(wrap(onActive), probeOf(wrap(active)).result);
    // This lookup covers only the object itself: the probe on the child Deep is not reported, and
    // a missing component gives null without raising.
    EXPECT_EQ(nullptr, probeOf(wrap(inactive)).result);
    // The typed creation and loading.
    EXPECT_EQ(1, Unboxed<int32_t>(Step("MakeAsset", 0).result)) << MessageOf(Step("MakeAsset", 0));
    EXPECT_TRUE(Bool(Step("LoadsNothing", 1, [](ScriptingArguments& a) { a.AddString("no/such/asset"); })));

    GameObject* doomed = Make("Doomed");
    // The wrapper is taken while the game object still exists, because the native pointer must not
    // be used once the object is destroyed.
    ScriptingObjectPtr doomedWrapper = wrap(doomed);
    DestroyObjectHighLevel_Internal(doomed);
    EXPECT_EQ("System.NullReferenceException", ClassOf(probeOf(doomedWrapper))) << "a destroyed game object raises";
}
} // namespace ZeltoEventTestsFile

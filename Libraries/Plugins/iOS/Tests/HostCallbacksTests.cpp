// The script side's reports reaching the host: the callbacks found by name,
// observers called in registration order with the engine as the sender and
// one shared Effect, ids as unsigned 32 bits, UTF-8 names unchanged, and
// texts that are no effect logged as errors and reported as effects with
// initial values.
#include "Libraries/Plugins/iOS/HostCallbacks.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Libraries/Plugins/iOS/SDKProvider.h"
#include "Libraries/Plugins/iOS/Tests/HostTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace HostCallbacksTestsFile
{

namespace hostcallbackstests
{
using hosttestsupport::LoggingObserver;

// Observers of a test write to the one m_Log, so the order of its lines is the order of the calls
// across observers. The engine is made by Start and not in a SetUp, which lets a test fire
// callbacks while there is none.
class HostCallbacksTest : public ::testing::Test
{
protected:
    // The callbacks take a text at most and no engine, so the tests rely on this call making the
    // returned engine the one that is reported to.
    std::shared_ptr<tavrin::RozaZiRadide> Start()
    {
        return tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
    }

    // Constructed before the test body and destroyed after it, so the services are in place
    // whenever Start runs.
    hosttestsupport::ScopedHostServices m_Host;
    std::vector<std::string> m_Log;
};

// Adds a further observer the first time it sees a created effect.
class AddingObserver final : public LoggingObserver
{
public:
    AddingObserver(std::vector<std::string>& log, std::shared_ptr<tavrin::RozaZiRadide> engine)
        : LoggingObserver("adder", log), m_Engine(std::move(engine)) {}

protected:
    // Overrides the hook for effect events, so clear and start events do not add the observer.
    void EffectEvent(const char* event, const std::shared_ptr<tavrin::RozaZiRadide>& sender,
                     const std::shared_ptr<tavrin::Effect>& effect) override
    {
        LoggingObserver::EffectEvent(event, sender, effect);
        // Without the flag, each further effect event would add one more "late" observer.
        if (!m_Added)
        {
            m_Added = true;
            // Shares this observer's log, so the new observer's line shows where in the order it
            // was called.
            m_Engine->AddObserver(std::make_shared<LoggingObserver>("late", m_Log));
        }
    }

private:
    std::shared_ptr<tavrin::RozaZiRadide> m_Engine;
    bool m_Added = false;
};

// Renames the effect, so later observers see the change.
class RenamingObserver final : public LoggingObserver
{
public:
    using LoggingObserver::LoggingObserver;

protected:
    void EffectEvent(const char* event, const std::shared_ptr<tavrin::RozaZiRadide>& sender,
                     const std::shared_ptr<tavrin::Effect>& effect) override
    {
        LoggingObserver::EffectEvent(event, sender, effect);
        // Id and name stay as they are, so later log lines read the same; the change shows in the
        // elements and the box of the shared effect.
        effect->GetElements().clear();
        effect->SetBoundingBox({0.5f, 0.5f, 0.5f, 0.5f});
    }
};

// Logs the event before it throws, so the log proves that it was reached and the exception came
// from inside the pass.
class ThrowingObserver final : public LoggingObserver
{
public:
    using LoggingObserver::LoggingObserver;

protected:
    void EffectEvent(const char* event, const std::shared_ptr<tavrin::RozaZiRadide>& sender,
                     const std::shared_ptr<tavrin::Effect>& effect) override
    {
        LoggingObserver::EffectEvent(event, sender, effect);
        throw std::runtime_error("host bug");
    }
};

using EffectCallback = void (*)(const char*);
using EventCallback = void (*)();

// The lookup result is cast, so the type must match the callback behind the name. This one fits
// those that take a text; OnClear and OnStart take nothing and go through EventCallback.
EffectCallback FindEffect(const char* name)
{
    return reinterpret_cast<EffectCallback>(RozaZiRadide_FindHostCallback(name));
}

TEST_F(HostCallbacksTest, EachCallbackIsFoundByItsNameAndReachesItsObserverMethod)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    auto observer = std::make_shared<LoggingObserver>("host", m_Log);
    engine->AddObserver(observer);
    ScopedLogCapture console;
    // All five callbacks get the same text, so only the event word tells their log lines apart and
    // a name bound to the wrong callback shows up.
    const char effect[] = R"({"id":7,"name":"Red"})";
    FindEffect("OnEffectCreated")(effect);
    FindEffect("OnEffectUpdated")(effect);
    FindEffect("OnEffectRemoved")(effect);
    FindEffect("OnEffectHidden")(effect);
    FindEffect("OnEffectDisplayed")(effect);
    reinterpret_cast<EventCallback>(RozaZiRadide_FindHostCallback("OnClear"))();
    reinterpret_cast<EventCallback>(RozaZiRadide_FindHostCallback("OnStart"))();
    EXPECT_EQ(m_Log, (std::vector<std::string>{"host created 7 Red", "host updated 7 Red", "host removed 7 Red",
                                               "host hidden 7 Red", "host displayed 7 Red", "host clear", "host start"}));
    EXPECT_EQ(observer->lastSender, engine);
    // The library's own observer logged each event first.
    for (const char* line : {"Effect created 7", "Effect updated 7", "Effect removed 7", "Effect hidden 7",
                             "Effect displayed 7", "Clear", "Start"})
        EXPECT_TRUE(console.Contains(line)) << line;
    // An unknown name and a null name both give null, so a caller can test the result before it
    // calls.
    EXPECT_EQ(RozaZiRadide_FindHostCallback("OnSomethingElse"), nullptr);
    EXPECT_EQ(RozaZiRadide_FindHostCallback(nullptr), nullptr);
}

TEST_F(HostCallbacksTest, ObserversAreCalledInOrderWithOneSharedEffect)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    auto first = std::make_shared<RenamingObserver>("first", m_Log);
    auto twice = std::make_shared<LoggingObserver>("twice", m_Log);
    engine->AddObserver(first);
    engine->AddObserver(twice);
    // Registering the same observer again is not filtered out: it is called once per registration,
    // hence two equal lines below.
    engine->AddObserver(twice);
    RozaZiRadide_OnEffectCreated(R"({"id":1,"name":"A","elements":[{"name":"color"}]})");
    EXPECT_EQ(m_Log, (std::vector<std::string>{"first created 1 A", "twice created 1 A", "twice created 1 A"}));
    ASSERT_NE(twice->lastEffect, nullptr);
    // Compares pointers, not contents: both observers must hold the very same Effect.
    EXPECT_EQ(twice->lastEffect, first->lastEffect);
    // The text had one element, "color". It is gone because the first observer cleared the list
    // before the second one was called.
    EXPECT_TRUE(twice->lastEffect->GetElements().empty());
    EXPECT_EQ(twice->lastEffect->GetBoundingBox(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(HostCallbacksTest, AnObserverAddedDuringACallIsCalledInTheSamePass)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    // The pass starts with adder and host; adder appends "late" while it runs, and "late" is
    // called last. A pass over a copy of the list taken beforehand would lose the third line, and
    // iterators kept across the call could be invalidated as the list grows.
    engine->AddObserver(std::make_shared<AddingObserver>(m_Log, engine));
    engine->AddObserver(std::make_shared<LoggingObserver>("host", m_Log));
    RozaZiRadide_OnEffectCreated(R"({"id":2,"name":"B"})");
    EXPECT_EQ(m_Log, (std::vector<std::string>{"adder created 2 B", "host created 2 B", "late created 2 B"}));
}

TEST_F(HostCallbacksTest, IdsAreUnsigned32BitsAndNamesKeepTheirUtf8)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    engine->AddObserver(std::make_shared<LoggingObserver>("host", m_Log));
    ScopedLogCapture console;
    RozaZiRadide_OnEffectCreated(R"({"id":4294966062,"name":"Rosé 💄"})");
    // A negative id wraps into the unsigned range: 4294967296 - 1234 = 4294966062, the same id as
    // in the call before.
    RozaZiRadide_OnEffectDisplayed(R"({"id":-1234,"name":"口紅"})");
    // Expected names are spelled out as UTF-8 bytes, é as C3 A9 for instance, so any re-encoding
    // on the way fails the comparison.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"host created 4294966062 Ros\xc3\xa9 \xf0\x9f\x92\x84",
                                               "host displayed 4294966062 \xe5\x8f\xa3\xe7\xb4\x85"}));
    EXPECT_TRUE(console.Contains("Effect created 4294966062"));
    EXPECT_TRUE(console.Contains("Effect displayed 4294966062"));
}

TEST_F(HostCallbacksTest, TextThatIsNoEffectIsLoggedAndTheObserversGetAnEffectWithInitialValues)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    const auto observer = std::make_shared<LoggingObserver>("host", m_Log);
    engine->AddObserver(observer);
    struct Case
    {
        void (*callback)(const char*);
        const char* text;
        const char* event;
        const char* logged;
    };
    // The ways a text can fail: none given, empty, cut off, an array at the top level, and bytes
    // that are not UTF-8 (C3 opens a two-byte sequence, but 28 cannot continue it). Each goes
    // through a different callback, so the name at the start of the message is checked as well.
    const Case cases[] = {
        {&RozaZiRadide_OnEffectCreated, nullptr, "host created 0 ", "OnEffectCreated: no effect text was given"},
        {&RozaZiRadide_OnEffectUpdated, "", "host updated 0 ", "OnEffectUpdated: the effect text is not an effect"},
        {&RozaZiRadide_OnEffectRemoved, "{\"id\": 3", "host removed 0 ", "OnEffectRemoved: the effect text is not an effect"},
        {&RozaZiRadide_OnEffectHidden, "[{\"id\": 3}]", "host hidden 0 ",
         "OnEffectHidden: the effect text is not an effect (the top level is not an object)"},
        {&RozaZiRadide_OnEffectDisplayed, "{\"name\":\"\xc3\x28\"}", "host displayed 0 ",
         "OnEffectDisplayed: the effect text is not an effect"},
    };
    for (const Case& c : cases)
    {
        // Names the case in a failure message, as the checks below are the same for all of them.
        SCOPED_TRACE(c.logged);
        // A new capture for each case, so a message from an earlier case cannot satisfy the
        // checks.
        ScopedLogCapture console;
        m_Log.clear();
        // Reset so that the null check below proves this call delivered an effect, not the one
        // before it.
        observer->lastEffect = nullptr;
        c.callback(c.text);
        // The expected line ends in a space: id 0, then an empty name.
        EXPECT_EQ(m_Log, (std::vector<std::string>{c.event}));
        EXPECT_TRUE(console.Contains(c.logged));
        EXPECT_TRUE(console.Contains("the observers get an effect with initial values"));
        ASSERT_NE(observer->lastEffect, nullptr);
        const tavrin::Effect& effect = *observer->lastEffect;
        // Covers the whole effect, but would still pass if the initial values themselves changed;
        // the checks after it pin down some of them.
        EXPECT_EQ(effect.ToJSONString(), tavrin::Effect().ToJSONString());
        EXPECT_TRUE(effect.GetElements().empty());
        EXPECT_EQ(effect.GetType(), "");
        EXPECT_EQ(effect.GetBoundingBox(), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
        EXPECT_EQ(observer->lastSender, engine);
    }
    // An object without keys is an effect by the absent-key rules, with no
    // error.
    ScopedLogCapture console;
    // The log still holds the line of the last case.
    m_Log.clear();
    // The observers see the same "created 0 " as for a broken text; only the missing error tells
    // the two apart.
    RozaZiRadide_OnEffectCreated("{}");
    EXPECT_EQ(m_Log, (std::vector<std::string>{"host created 0 "}));
    EXPECT_FALSE(console.Contains("is not an effect"));
}

TEST_F(HostCallbacksTest, AThrowingObserverIsLoggedAndTheOthersStillRun)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    engine->AddObserver(std::make_shared<ThrowingObserver>("thrower", m_Log));
    // Registered after the thrower, so its line appears only if the pass goes on after the
    // exception.
    engine->AddObserver(std::make_shared<LoggingObserver>("host", m_Log));
    ScopedLogCapture console;
    RozaZiRadide_OnEffectHidden(R"({"id":5,"name":"C"})");
    EXPECT_EQ(m_Log, (std::vector<std::string>{"thrower hidden 5 C", "host hidden 5 C"}));
    // The message carries the callback's name, the observer's number and the exception's what()
    // text.
    EXPECT_TRUE(console.Contains("OnEffectHidden: observer 1 threw: host bug"));
}

TEST_F(HostCallbacksTest, BeforeAnyEngineTheCallbacksCallNobody)
{
    // Must not call Start, and holds only if no engine from an earlier test is still being
    // reported to.
    ScopedLogCapture console;
    RozaZiRadide_OnClear();
    RozaZiRadide_OnStart();
    RozaZiRadide_OnEffectCreated(R"({"id":1})");
    // Even a null text leaves the console empty here, while with an engine it is logged as an
    // error; a callback that complained about the text before looking for an engine would fail
    // this.
    RozaZiRadide_OnEffectCreated(nullptr);
    EXPECT_TRUE(console.GetLines().empty());
}
} // namespace hostcallbackstests
} // namespace HostCallbacksTestsFile

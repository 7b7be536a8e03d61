/*
 * Runs host messages from the queue through the installed send to real script components, and
 * compares the events the scripts record with the lines that are logged. A test queues messages,
 * processes the queue once and then takes the events, because nothing is delivered at the time of
 * sending. It covers values arriving in order, a message without a receiver, and the refusal of
 * methods that belong to the engine.
 */
#include "PlatformDependent/CommonWebPlugin/ScriptMessageSend.h"

#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/Tests/BehaviourScriptTestFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

// Its own namespace: test files share translation units in unity builds.
namespace ScriptMessageSendTestsFile
{

using namespace behaviourtest;

namespace
{
class ScriptMessageSendTest : public BehaviourScriptTest
{
protected:
    // The base fixture goes first here and last in TearDown, so the send function is installed
    // only while the script runtime is up.
    void SetUp() override
    {
        BehaviourScriptTest::SetUp();
        InstallScriptMessageSend();
    }
    void TearDown() override
    {
        UninstallScriptMessageSend();
        BehaviourScriptTest::TearDown();
    }
};

TEST_F(ScriptMessageSendTest, AHostMessageReachesTheScriptsOfItsGameObjectWithItsValue)
{
    GameObject* receiver = MakeGameObject("GameLoop");
    AddScript(receiver, "Receiver");
    AddScript(receiver, "Lifecycle"); // no such method: skipped
    // Discards the events recorded while the scripts were being added, so the later comparison
    // sees only what the messages caused.
    TakeEvents();
    ZeltoSendMessage("GameLoop", "TakeString", "140232");
    // ZeltoSendMessage takes its argument as text, so a message with a number has to be built by
    // hand and queued directly.
    WebMessage number;
    number.objectPath = SimpleString("GameLoop");
    number.methodName = SimpleString("TakeFloat");
    // The int is boxed as Int32, and TakeFloat still receives it as 3.
    number.value.SetInt(3);
    WebScripting::Get().AddSendMessages(1, &number);
    WebScripting::Get().ProcessSendMessages();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"GameLoop.TakeString 140232", "GameLoop.TakeFloat 3"}));
}

TEST_F(ScriptMessageSendTest, AMissingReceiverIsLoggedAndTheMessageDropped)
{
    GameObject* receiver = MakeGameObject("GameLoop");
    AddScript(receiver, "Lifecycle");
    TakeEvents();
    ZeltoSendMessage("GameLoop", "Stop", "now");
    {
        // The inner scope ends this capture before the next one starts, so the second begins empty
        // and can show that no retry takes place.
        ScopedLogCapture capture;
        WebScripting::Get().ProcessSendMessages();
        EXPECT_TRUE(TakeEvents().empty());
        EXPECT_EQ(capture.GetLines(),
                  (std::vector<std::string>{"SendMessage: object GameLoop does not have receiver for function Stop!\n"}));
    }
    ScopedLogCapture capture;
    WebScripting::Get().ProcessSendMessages();
    EXPECT_TRUE(capture.GetLines().empty()) << "the message was dropped";
}
// The engine alone decides when lifecycle methods run: a host message naming
// one is refused with a line naming the method and the object, while the
// other messages of the same pass still arrive, and the engine's own send by
// name still reaches the method.
TEST_F(ScriptMessageSendTest, AHostMessageNamingALifecycleMethodIsRefusedAndLogged)
{
    GameObject* receiver = MakeGameObject("GameLoop");
    AddScript(receiver, "Lifecycle");
    AddScript(receiver, "Receiver");
    TakeEvents();
    const char* const lifecycle[] = {"Awake",   "Start",     "Update",           "LateUpdate",       "FixedUpdate",
                                     "OnEnable", "OnDisable", "OnEnableINTERNAL", "OnDisableINTERNAL", "OnDestroy"};
    for (const char* method : lifecycle)
    {
        ZeltoSendMessage("GameLoop", method, "");
        // Sent after each refused name with that name as its argument, so the recorded events show
        // which ordinary messages got through and in what order.
        ZeltoSendMessage("GameLoop", "TakeString", method);
    }
    ScopedLogCapture capture;
    WebScripting::Get().ProcessSendMessages();
    std::vector<std::string> expected;
    for (const char* method : lifecycle)
    {
        expected.push_back(std::string("GameLoop.TakeString ") + method);
        const std::string line = std::string("SendMessage: function ") + method +
                                 " of object GameLoop refused: only the engine calls it";
        EXPECT_TRUE(capture.Contains(line.c_str())) << method;
    }
    EXPECT_EQ(TakeEvents(), expected) << "no lifecycle method ran";
    // A refusal is not reported as a missing receiver as well, although no script method ran for
    // that message.
    EXPECT_FALSE(capture.Contains("does not have receiver"));

    // Calls the function that SendScriptMessage forwards to, but without the host queue. It
    // succeeds, so the refusal happens earlier, on the host message's own path, and not in the
    // send by name.
    EXPECT_TRUE(ScriptMessages::SendToGameObject(*receiver, "OnDestroy", nullptr));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"GameLoop.OnDestroy"}));
}

// The match is exact: another case, a trailing space or a longer name such as "OnDestroyed" is not
// an engine method. An empty or null name gives false.
TEST(EngineMethodNameTest, NamesTheEngineCallsAndNoOthers)
{
    for (const char* name : {"Awake", "Start", "Update", "LateUpdate", "FixedUpdate", "OnEnable", "OnDisable", "OnDestroy",
                             "OnValidate", "OnRenderImage"})
        EXPECT_TRUE(IsEngineMethodName(name)) << name;
    for (const char* name : {"", "CreateWithFeature", "OnHostMessage", "awake", "Start ", "OnDestroyed"})
        EXPECT_FALSE(IsEngineMethodName(name)) << '"' << name << '"';
    EXPECT_FALSE(IsEngineMethodName(nullptr));
}
} // namespace
} // namespace ScriptMessageSendTestsFile

#include "PlatformDependent/CommonWebPlugin/ScriptMessageSend.h"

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
    TakeEvents();
    ZeltoSendMessage("GameLoop", "TakeString", "140232");
    WebMessage number;
    number.objectPath = SimpleString("GameLoop");
    number.methodName = SimpleString("TakeFloat");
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
} // namespace
} // namespace ScriptMessageSendTestsFile

// Until the player loop exists, this small driver runs the steps of one frame
// that reach behaviours, delayed calls and host messages, in the player loop's
// order, and checks how they meet.
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    // One log shared by the behaviour, the message receiver and the delayed calls, so their
    // relative order can be compared as a single list. RunFrame empties it at the start of each
    // frame.
    std::vector<std::string>& FrameLog()
    {
        static std::vector<std::string> s_Log;
        return s_Log;
    }
}

// A behaviour that logs its passes and answers the host message "Ping".
class FrameBehaviour : public Behaviour
{
    ZELTO_DECLARE_OBJECT(FrameBehaviour, Behaviour)
public:
    // Each node points back to this behaviour and belongs to one manager's list, which is why two
    // are needed to get both Update and LateUpdate.
    FrameBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_UpdateNode(this), m_LateNode(this) {}
    void Update() override
    {
        FrameLog().push_back("Update");
        // Calling an empty std::function throws, and most frames run without a hook.
        if (m_OnUpdate)
            m_OnUpdate();
    }
    void LateUpdate() override { FrameLog().push_back("LateUpdate"); }
    std::function<void()> m_OnUpdate;

protected:
    void AddToManager() override
    {
        GetBehaviourManager().AddBehaviour(m_UpdateNode, 0);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, 0);
    }
    // Must undo both additions. A node left in a list would have its manager call a behaviour that
    // no longer exists.
    void RemoveFromManager() override
    {
        m_UpdateNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

private:
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_LateNode;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(FrameBehaviour)
ZELTO_REGISTER_CLASS(FrameBehaviour, "FrameBehaviour", "", 1900402, kTypeNoFlags)

namespace
{
    // Takes the place of the script send. It returns false, meaning no receiver, unless the target
    // carries a FrameBehaviour and the method is exactly "Ping".
    bool SendToFrameBehaviour(GameObject& target, const char* methodName, const VariantValue& argument)
    {
        if (target.QueryComponent<FrameBehaviour>() == nullptr || std::string(methodName) != "Ping")
            return false;
        FrameLog().push_back(std::string("Ping(") + argument.GetString().c_str() + ")");
        return true;
    }

    // userData is a C string that is read only when the call runs, so it must outlive the frame
    // that scheduled it. The tests pass static arrays for that reason.
    DelayedCallManager::CallObjectState LogDelayed(Object*, void* userData)
    {
        FrameLog().push_back(static_cast<const char*>(userData));
        return DelayedCallManager::kCallObjectDone;
    }

    class FrameDriverTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            Behaviour::InitializeClass();
            // m_Clock is a member of the fixture, so the previous clock has to be restored in
            // TearDown before the fixture is destroyed. The same goes for the send function below.
            m_PreviousClock = SetTimeManager(&m_Clock);
            m_PreviousSend = WebScripting::SetScriptMessageSend(&SendToFrameBehaviour);
            m_Delayed = Object::Produce<DelayedCallManager>();
            m_GameObject = Object::Produce<GameObject>();
            m_GameObject->Reset();
            m_GameObject->SetName("GameLoop");
            m_GameObject->SetSelfActive(true);
            m_Behaviour = Object::Produce<FrameBehaviour>();
            m_GameObject->AddComponentInternal(m_Behaviour);
            // Empties the message queue, which is shared across the process, of anything earlier
            // tests left in it. The capture takes whatever lines that delivery logs.
            ScopedLogCapture drain;
            WebScripting::Get().ProcessSendMessages();
        }
        void TearDown() override
        {
            // The component is detached before either object is destroyed, so the game object does
            // not keep a pointer to a dead behaviour.
            m_GameObject->RemoveComponentAtIndex(0);
            DestroySingleObject(m_Behaviour);
            DestroySingleObject(m_GameObject);
            m_Delayed->ClearAll();
            DestroySingleObject(m_Delayed);
            WebScripting::SetScriptMessageSend(m_PreviousSend);
            SetTimeManager(m_PreviousClock);
        }

        // One frame in the player loop's order.
        std::vector<std::string> RunFrame(double time)
        {
            FrameLog().clear();
            m_Clock.BeginFrame(time);
            m_Delayed->Update(DelayedCallManager::kRunStartupFrame);        // EarlyUpdate
            GetBehaviourManager().Update();                                  // Update
            m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
            GetLateBehaviourManager().Update();                              // PreLateUpdate
            m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);    // PostLateUpdate
            // Messages are delivered after both behaviour passes and before the end-of-frame
            // calls, so a message sent in Update arrives in the same frame.
            WebScripting::Get().ProcessSendMessages();
            m_Delayed->Update(DelayedCallManager::kEndOfFrame);             // end of frame
            // Returned by value, so clearing the log for the next frame does not change a result
            // already taken.
            return FrameLog();
        }

        ManualTimeManager m_Clock;
        TimeManager* m_PreviousClock = nullptr;
        ScriptMessageSendFunction* m_PreviousSend = nullptr;
        DelayedCallManager* m_Delayed = nullptr;
        GameObject* m_GameObject = nullptr;
        FrameBehaviour* m_Behaviour = nullptr;
    };

    typedef std::vector<std::string> Log;

    // The calls and the message are queued in an order of their own, yet the log follows the
    // frame's steps. Each runs once: the second frame shows only the behaviour's two passes.
    TEST_F(FrameDriverTest, OneFrameRunsItsStepsInOrder)
    {
        static const char kStartup[] = "Startup";
        static const char kEndOfFrame[] = "EndOfFrame";
        m_Delayed->CallDelayed(&LogDelayed, m_Behaviour, 0.0f, const_cast<char*>(kStartup), 0.0f, nullptr, DelayedCallManager::kRunStartupFrame);
        // Even with a delay of -1 the call waits for the end-of-frame pass, and so comes after
        // "Ping(host)".
        m_Delayed->CallDelayed(&LogDelayed, m_Behaviour, -1.0f, const_cast<char*>(kEndOfFrame), 0.0f, nullptr, DelayedCallManager::kEndOfFrame);
        ZeltoSendMessage("GameLoop", "Ping", "host");
        EXPECT_EQ(RunFrame(1.0), (Log{"Startup", "Update", "LateUpdate", "Ping(host)", "EndOfFrame"}));
        EXPECT_EQ(RunFrame(2.0), (Log{"Update", "LateUpdate"}));
    }

    TEST_F(FrameDriverTest, MessagesAndCallsMadeDuringUpdateArriveLaterInTheSameFrame)
    {
        static const char kInvoked[] = "Invoked";
        int frame = 0;
        // The hook acts in frame 1 only, so frame 2 can show that nothing is left over or
        // repeated. It captures the local `frame` by reference and must not run after the test
        // body ends.
        m_Behaviour->m_OnUpdate = [&] {
            if (frame != 1)
                return;
            ZeltoSendMessage("GameLoop", "Ping", "self");
            // With no delay, the call is picked up by the delayed pass right after Update, hence
            // "Invoked" before "LateUpdate". The message sent just before it waits longer, until
            // the queue is processed.
            m_Delayed->CallDelayed(&LogDelayed, m_Behaviour, 0.0f, const_cast<char*>(kInvoked), 0.0f, nullptr, 3);
        };
        frame = 1;
        EXPECT_EQ(RunFrame(1.0), (Log{"Update", "Invoked", "LateUpdate", "Ping(self)"}));
        frame = 2;
        EXPECT_EQ(RunFrame(2.0), (Log{"Update", "LateUpdate"}));
    }
}

// The frame step runs the script-facing passes in the player loop's order,
// owns the clock while it exists, and works without a delayed-call manager.
#include "PlatformDependent/iPhonePlayer/PlayerFrameStep.h"

#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // One log shared by the behaviour, the delayed calls and the message receiver, so the position
    // of an entry shows the order across all three. It outlives each test, and SetUp clears it.
    std::vector<std::string>& StepLog()
    {
        static std::vector<std::string> s_Log;
        return s_Log;
    }
}

// A behaviour in all three passes that logs each one with the clock's view.
class StepBehaviour : public Behaviour
{
    ZELTO_DECLARE_OBJECT(StepBehaviour, Behaviour)
public:
    // A behaviour needs one list node per pass because it sits in three managers' lists at the
    // same time; each node points back to this object.
    StepBehaviour(MemLabelId label, ObjectCreationMode mode)
        : Behaviour(label, mode), m_FixedNode(this), m_UpdateNode(this), m_LateNode(this) {}
    void FixedUpdate() override { StepLog().push_back("FixedUpdate" + Clock()); }
    void Update() override { StepLog().push_back("Update" + Clock()); }
    void LateUpdate() override { StepLog().push_back("LateUpdate" + Clock()); }

protected:
    void AddToManager() override
    {
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, 0);
        GetBehaviourManager().AddBehaviour(m_UpdateNode, 0);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, 0);
    }
    // Has to undo all three registrations made in AddToManager. A node left behind would keep a
    // destroyed behaviour in a list that the next frame walks.
    void RemoveFromManager() override
    {
        m_FixedNode.RemoveFromList();
        m_UpdateNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

private:
    // Writes the frame count and the time in whole tenths of a second, so frame 1 at 0.5 gives "
    // 1@5". The clock is fetched on each call, which lets an entry show the time as the running
    // pass sees it.
    static std::string Clock()
    {
        const TimeManager& clock = GetTimeManager();
        return " " + std::to_string(clock.GetFrameCount()) + "@" + std::to_string(int(clock.GetCurTime() * 10));
    }
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_LateNode;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(StepBehaviour)
ZELTO_REGISTER_CLASS(StepBehaviour, "StepBehaviour", "", 1900403, kTypeNoFlags)

namespace
{
    // Takes the place of script message delivery. A target without a StepBehaviour is answered
    // with false and leaves no entry; otherwise the method and its text are logged, as in
    // "Ping(host)".
    bool SendToStepBehaviour(GameObject& target, const char* methodName, const VariantValue& argument)
    {
        if (target.QueryComponent<StepBehaviour>() == nullptr)
            return false;
        StepLog().push_back(std::string(methodName) + "(" + argument.GetString().c_str() + ")");
        return true;
    }

    // The user data is the text to log, as handed over by Schedule.
    DelayedCallManager::CallObjectState LogDelayed(Object*, void* userData)
    {
        StepLog().push_back(static_cast<const char*>(userData));
        return DelayedCallManager::kCallObjectDone;
    }

    class PlayerFrameStepTest : public ::testing::Test
    {
    protected:
        // Builds one active object with a single StepBehaviour, and puts the delayed-call manager
        // in the context before any test schedules on it.
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_PreviousSend = WebScripting::SetScriptMessageSend(&SendToStepBehaviour);
            m_Delayed = Object::Produce<DelayedCallManager>();
            SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);
            m_GameObject = Object::Produce<GameObject>();
            m_GameObject->Reset();
            m_GameObject->SetName("Stepper");
            m_GameObject->SetSelfActive(true);
            m_Behaviour = Object::Produce<StepBehaviour>();
            m_GameObject->AddComponentInternal(m_Behaviour);
            // Messages still queued by earlier tests are delivered here, with their log output
            // captured. Clearing the step log comes last, so nothing from the set-up shows up in a
            // test's expected order.
            ScopedLogCapture drain;
            WebScripting::Get().ProcessSendMessages();
            StepLog().clear();
        }
        // The object is deactivated and its component detached before either is destroyed. Index 0
        // is the StepBehaviour, the only component added. ClearAll drops calls that a test left
        // pending, and the context lets go of the manager before it is deleted.
        void TearDown() override
        {
            m_GameObject->Deactivate(kNormalDeactivate);
            m_GameObject->RemoveComponentAtIndex(0);
            DestroySingleObject(m_Behaviour);
            DestroySingleObject(m_GameObject);
            m_Delayed->ClearAll();
            SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
            DestroySingleObject(m_Delayed);
            WebScripting::SetScriptMessageSend(m_PreviousSend);
        }

        // Ties the call to the test's behaviour. Only the pointer to the text is passed on, so the
        // text must live until the call runs; the tests use string literals. The const_cast is
        // there because user data is a plain void pointer, and LogDelayed only reads through it.
        void Schedule(const char* text, int mode, float delay = 0.0f)
        {
            m_Delayed->CallDelayed(&LogDelayed, m_Behaviour, delay, const_cast<char*>(text), 0.0f, nullptr, mode);
        }

        ScriptMessageSendFunction* m_PreviousSend = nullptr;
        DelayedCallManager* m_Delayed = nullptr;
        GameObject* m_GameObject = nullptr;
        StepBehaviour* m_Behaviour = nullptr;
    };

    typedef std::vector<std::string> Log;

    // The delayed calls and the message are all queued before the frame, so their places in the
    // log come from the frame step and not from the order of queuing.
    TEST_F(PlayerFrameStepTest, AFrameRunsThePassesInThePlayerLoopsOrder)
    {
        PlayerFrameStep step;
        Schedule("Startup", DelayedCallManager::kRunStartupFrame);
        Schedule("Fixed", DelayedCallManager::kRunFixedFrameRate);
        Schedule("Dynamic", DelayedCallManager::kRunDynamicFrameRate);
        Schedule("EndOfFrame", DelayedCallManager::kEndOfFrame, -1.0f);
        ZeltoSendMessage("Stepper", "Ping", "host");
        step.RunFrame(0.5);
        // The fixed step reads the fixed time, the others the frame time.
        EXPECT_EQ(StepLog(), (Log{"Startup", "FixedUpdate 1@5", "Fixed", "Update 1@5", "Dynamic", "LateUpdate 1@5", "Ping(host)", "EndOfFrame"}));
        StepLog().clear();
        // The argument is the time to move to, not the length of the frame: after 0.5, a value of
        // 1.0 logs 10 tenths and not 15. The delayed calls and the message were used up in the
        // first frame, so only the three behaviour passes remain.
        step.RunFrame(1.0);
        EXPECT_EQ(StepLog(), (Log{"FixedUpdate 2@10", "Update 2@10", "LateUpdate 2@10"}));
        EXPECT_EQ(2, step.GetFrameCount());
    }

    // Compares the addresses of the clocks: the step must put a different one in place when built
    // and bring back the earlier one when destroyed.
    TEST_F(PlayerFrameStepTest, TheStepOwnsTheClockOnlyWhileItExists)
    {
        const TimeManager* before = &GetTimeManager();
        {
            PlayerFrameStep step;
            EXPECT_NE(before, &GetTimeManager());
            step.RunFrame(2.0);
            EXPECT_EQ(1, GetTimeManager().GetFrameCount());
            EXPECT_DOUBLE_EQ(2.0, GetTimeManager().GetCurTime());
        }
        EXPECT_EQ(before, &GetTimeManager());
    }

    // The startup call is pending on a manager that the context no longer offers, so it must not
    // appear in the log, while the three behaviour passes still run.
    TEST_F(PlayerFrameStepTest, WithoutADelayedCallManagerOnlyTheDelayedPassesAreSkipped)
    {
        Schedule("Startup", DelayedCallManager::kRunStartupFrame);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        PlayerFrameStep step;
        step.RunFrame(0.5);
        // Puts the manager back before the check, so the context is as SetUp left it whatever the
        // comparison finds. The call that never ran is dropped in TearDown.
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);
        EXPECT_EQ(StepLog(), (Log{"FixedUpdate 1@5", "Update 1@5", "LateUpdate 1@5"}));
    }
}

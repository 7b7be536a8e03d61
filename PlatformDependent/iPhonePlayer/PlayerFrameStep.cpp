/*
 * Runs a whole script frame from one call, without the loop's slot table. RunFrame opens the frame
 * on its own clock, then alternates behaviour managers with delayed calls, whose mode mask picks
 * the group that is due.
 */
#include "PlatformDependent/iPhonePlayer/PlayerFrameStep.h"

#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"

namespace
{
    void RunDelayedCalls(int modeMask)
    {
        if (auto* delayed = static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager)))
            delayed->Update(modeMask);
    }
}

PlayerFrameStep::PlayerFrameStep() : m_PreviousClock(SetTimeManager(&m_Clock))
{
}

PlayerFrameStep::~PlayerFrameStep()
{
    SetTimeManager(m_PreviousClock);
}

void PlayerFrameStep::RunFrame(double frameTime)
{
    m_Clock.BeginFrame(frameTime);

    RunDelayedCalls(DelayedCallManager::kRunStartupFrame);

    m_Clock.SetFixedTime(frameTime);
    // The flag spans both the behaviours and their delayed calls, and must drop before Update so
    // that code there no longer reads the clock as being in a fixed step.
    m_Clock.SetInFixedStep(true);
    GetFixedBehaviourManager().Update();
    RunDelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    m_Clock.SetInFixedStep(false);

    GetBehaviourManager().Update();
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);

    GetLateBehaviourManager().Update();

    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    WebScripting::Get().ProcessSendMessages();

    RunDelayedCalls(DelayedCallManager::kEndOfFrame);
}

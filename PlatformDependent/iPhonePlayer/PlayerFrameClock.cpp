/*
 * Ties the loop's plain function hooks to one clock object, which the static hooks reach through
 * s_Installed. Sync opens a frame, and each true from StepFixedTime then grants one fixed pass
 * inside it.
 */
#include "PlatformDependent/iPhonePlayer/PlayerFrameClock.h"

namespace
{
    PlayerFrameClock* s_Installed = nullptr;
}

// m_Clock is declared before m_PreviousClock, so it is already constructed when its address is
// handed out here.
PlayerFrameClock::PlayerFrameClock(double fixedDeltaTime)
    : m_FixedDeltaTime(fixedDeltaTime), m_PreviousClock(SetTimeManager(&m_Clock))
{
    PlayerLoopTimeHooks hooks;
    hooks.sync = &Sync;
    hooks.stepFixedTime = &StepFixedTime;
    hooks.frameCount = &FrameCount;
    m_PreviousHooks = SetPlayerLoopTimeHooks(hooks);
    s_Installed = this;
}

PlayerFrameClock::~PlayerFrameClock()
{
    s_Installed = nullptr;
    SetPlayerLoopTimeHooks(m_PreviousHooks);
    SetTimeManager(m_PreviousClock);
}

void PlayerFrameClock::Sync(int position)
{
    PlayerFrameClock* self = s_Installed;
    if (self == nullptr || position != 0)
        return;
    const double time = self->m_NextFrameTime > self->m_Clock.GetFrameTime() ? self->m_NextFrameTime : self->m_Clock.GetFrameTime();
    self->m_Clock.BeginFrame(time);
    self->m_Clock.SetInFixedStep(false);
}

bool PlayerFrameClock::StepFixedTime()
{
    PlayerFrameClock* self = s_Installed;
    if (self == nullptr)
        return false;
    // With a step of 0.02 and a frame time of 0.05, calls grant 0.02 and 0.04, then refuse 0.06;
    // m_FixedTime stays at 0.04, so the remainder carries over.
    const double next = self->m_FixedTime + self->m_FixedDeltaTime;
    if (self->m_FixedDeltaTime <= 0.0 || next > self->m_Clock.GetFrameTime())
    {
        self->m_Clock.SetInFixedStep(false);
        return false;
    }
    self->m_FixedTime = next;
    self->m_Clock.SetFixedTime(next);
    self->m_Clock.SetInFixedStep(true);
    return true;
}

int64_t PlayerFrameClock::FrameCount()
{
    return s_Installed != nullptr ? s_Installed->m_Clock.GetFrameCount() : 0;
}

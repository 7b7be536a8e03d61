#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Settings hold no references.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        return;
    else
    {
        transfer.Transfer(m_FixedClock.deltaTime, "Fixed Timestep");
        transfer.Transfer(m_MaximumAllowedTimestep, "Maximum Allowed Timestep");
        transfer.Transfer(m_TimeScale, "m_TimeScale");
        transfer.Transfer(m_MaximumParticleTimestep, "Maximum Particle Timestep");
    }
}

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TimeManager)
ZELTO_REGISTER_CLASS(TimeManager, "TimeManager", "", 5, kTypeNoFlags)

namespace
{
    const double kPausedFrameStep = 0.02;
    const double kMinimumStep = 1e-5;

    int s_TargetFrameRate = -1;

    void CollectWithScriptRuntime(uint64_t budgetNanoseconds)
    {
        GarbageCollector::CollectIncremental(budgetNanoseconds);
    }
    const TimeManager::IncrementalCollector kScriptRuntimeCollector = { &GarbageCollector::GetIncrementalEnabled, &CollectWithScriptRuntime };

    float InverseOf(float deltaTime)
    {
        return deltaTime > 1e-5f ? 1.0f / deltaTime : 1.0f;
    }

    TimeManager*& InstalledClock()
    {
        static TimeManager* s_Installed = nullptr;
        return s_Installed;
    }
}

TimeManager::TimeManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_Collector(kScriptRuntimeCollector)
{
    m_FixedClock.deltaTime = 0.02f;
    ResetTime(IsWorldPlaying());
}

TimeManager::~TimeManager()
{
    if (InstalledClock() == this)
        InstalledClock() = nullptr;
}

double TimeManager::Now() const
{
    return m_TimeSource != nullptr ? m_TimeSource(m_TimeSourceUserData) : Dodozar_Timer_GetTimeSinceStartupInSeconds();
}

void TimeManager::SetTimeSource(TimeSource* source, void* userData)
{
    m_TimeSource = source;
    m_TimeSourceUserData = userData;
}

void TimeManager::SetIncrementalCollector(const IncrementalCollector* collector)
{
    m_Collector = collector != nullptr ? *collector : kScriptRuntimeCollector;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_FrameNumber;

    const double now = Now();
    // Real time is kept on every frame, the skipped first one included.
    const double unscaledTime = now - m_RealZeroTime;
    m_DynamicClock.unscaledDeltaTime = float(unscaledTime - m_DynamicClock.unscaledTime);
    m_DynamicClock.unscaledTime = unscaledTime;

    if (m_FirstFrameAfterReset)
    {
        m_FirstFrameAfterReset = false;
        return;
    }

    const double old = m_DynamicClock.curFrameTime;
    double t;
    if (m_FirstFrameAfterPause)
        t = old + double(m_TimeScale) * kPausedFrameStep;
    else
    {
        const double elapsed = (now - m_ZeroTime) - old;
        if (elapsed > double(m_MaximumAllowedTimestep))
            t = old + double(m_MaximumAllowedTimestep * m_TimeScale);
        else if (elapsed < kMinimumStep)
            t = old + double(m_TimeScale) * kMinimumStep;
        else if (std::fabs(m_TimeScale - 1.0f) <= 1e-6f)
            t = now - m_ZeroTime;
        else
            t = old + double(m_TimeScale * float(elapsed));
    }

    TimeClock& clock = m_DynamicClock;
    clock.lastFrameTime = old;
    clock.deltaTime = float(t - old);
    clock.invDeltaTime = InverseOf(clock.deltaTime);
    clock.smoothingWeight = clock.smoothingWeight * 0.8f + 0.2f;
    const float k = 0.2f / clock.smoothingWeight;
    clock.smoothDeltaTime = k * clock.deltaTime + (1.0f - k) * clock.smoothDeltaTime;
    clock.curFrameTime = t;

    m_ActiveClock = m_DynamicClock;
    // Re-based every frame, so time cut off by the clamp is dropped.
    m_ZeroTime = now - t;

    if (m_FirstFrameAfterPause)
    {
        m_FirstFrameAfterPause = false;
        m_DynamicClock.smoothingWeight = 0.0f;
    }
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedClock.curFrameTime + double(m_FixedClock.deltaTime);
    if (next > m_DynamicClock.curFrameTime && !m_FirstFixedStepAfterReset)
    {
        m_ActiveClock = m_DynamicClock;
        m_InFixedTimeStep = false;
        return false;
    }

    m_FixedClock.lastFrameTime = m_FixedClock.curFrameTime;
    if (!m_FirstFixedStepAfterReset)
        m_FixedClock.curFrameTime = next;
    if (m_TimeScale != 0.0f)
    {
        const double unscaled = m_DynamicClock.unscaledTime + (m_FixedClock.curFrameTime - m_DynamicClock.curFrameTime) / double(m_TimeScale);
        m_FixedClock.unscaledDeltaTime = float(unscaled - m_FixedClock.unscaledTime);
        m_FixedClock.unscaledTime = unscaled;
    }
    m_ActiveClock = m_FixedClock;
    m_InFixedTimeStep = true;
    m_FirstFixedStepAfterReset = false;
    return true;
}

void TimeManager::ResetTime(bool isPlaying)
{
    TimeClock& dynamic = m_DynamicClock;
    dynamic.curFrameTime = dynamic.lastFrameTime = dynamic.unscaledTime = 0.0;
    if (isPlaying)
    {
        dynamic.deltaTime = dynamic.unscaledDeltaTime = float(kPausedFrameStep);
        dynamic.invDeltaTime = 50.0f;
    }
    else
    {
        dynamic.deltaTime = 0.0f;
        dynamic.invDeltaTime = 0.0f;
    }
    dynamic.smoothDeltaTime = dynamic.smoothingWeight = 0.0f;

    TimeClock& fixed = m_FixedClock;
    fixed.curFrameTime = fixed.lastFrameTime = fixed.unscaledTime = 0.0;
    fixed.unscaledDeltaTime = fixed.deltaTime;
    fixed.invDeltaTime = 1.0f / fixed.deltaTime;

    m_ActiveClock = m_DynamicClock;
    m_FirstFrameAfterReset = m_FirstFrameAfterPause = m_FirstFixedStepAfterReset = true;
    m_FrameCount = 0;
    m_FrameNumber = 0;
    m_ZeroTime = m_RealZeroTime = Now();
    m_LevelLoadOffset = 0.0;

    GlobalCallbacks::Get().timeReset.Invoke();
}

void TimeManager::SetPause(bool)
{
    m_FirstFrameAfterPause = true;
}

void TimeManager::DidFinishLoadingScene()
{
    m_LevelLoadOffset = -m_DynamicClock.curFrameTime;
    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
}

void TimeManager::Sync(int position)
{
    if (position == kSyncPlayerLoopStart)
    {
        const double now = Now();
        m_SyncFrameStart = now;
        // frameCount is still the previous frame's: Update runs later.
        m_FrameStartRing[size_t(m_FrameCount % kFrameStartRingSize)] = now;
    }
    else if (position == kSyncPlayerLoopEnd)
        EndSyncFrame(1);
}

void TimeManager::EndSyncFrame(int)
{
    const int64_t current = m_FrameCount % kFrameStartRingSize;
    double minInterval = std::numeric_limits<double>::infinity();
    for (int64_t i = 0; i < kFrameStartRingSize - 1; ++i)
    {
        // The pair that joins the newest entry to the oldest is no interval.
        if (i == current - 1)
            continue;
        const double interval = m_FrameStartRing[i + 1] - m_FrameStartRing[i];
        if (interval < minInterval)
            minInterval = interval;
    }
    if (!(minInterval > 0.0) || std::isinf(minInterval))
        return;

    const double remaining = minInterval - (Now() - m_SyncFrameStart);
    if (m_Collector.isIncremental == nullptr || m_Collector.collect == nullptr || !m_Collector.isIncremental())
        return;
    const double budget = remaining - 0.001 > 0.001 ? remaining - 0.001 : 0.001;
    m_Collector.collect(uint64_t(budget * 1e9));
}

void TimeManager::CheckConsistency()
{
    Super::CheckConsistency();
    float& fixed = m_FixedClock.deltaTime;
    // A zero or negative step would make every frame's fixed phase hit the
    // loop's pass cap; it is repaired, and said so, since the settings that
    // asked for it are wrong rather than merely extreme.
    if (!(fixed > 0.0f))
    {
        char message[128];
        std::snprintf(message, sizeof(message), "The time manager's Fixed Timestep %g is not positive; it is set to 0.0001.", double(fixed));
        WarningString(message);
    }
    if (!(fixed >= 0.0001f))
        fixed = 0.0001f;
    if (fixed > 10.0f)
        fixed = 10.0f;
    if (!(m_MaximumAllowedTimestep >= fixed))
        m_MaximumAllowedTimestep = fixed;
    if (!(m_MaximumParticleTimestep >= fixed))
        m_MaximumParticleTimestep = fixed;
}

void TimeManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    m_FixedClock.invDeltaTime = 1.0f / m_FixedClock.deltaTime;
    m_FixedClock.smoothDeltaTime = m_FixedClock.deltaTime;
}

void TimeManager::Reset()
{
    Super::Reset();
    m_FixedClock.deltaTime = 0.02f;
    m_MaximumAllowedTimestep = 1.0f / 3.0f;
    m_TimeScale = 1.0f;
    m_MaximumParticleTimestep = 0.03f;
}

TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(GetManagerPtrFromContext(ManagerContext::kTimeManager));
}

TimeManager& GetTimeManager()
{
    if (TimeManager* installed = InstalledClock())
        return *installed;
    if (TimeManager* manager = GetTimeManagerPtr())
        return *manager;
    static ManualTimeManager s_Stopped;
    return s_Stopped;
}

TimeManager* SetTimeManager(TimeManager* clock)
{
    TimeManager* previous = InstalledClock();
    InstalledClock() = clock;
    return previous;
}

int GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

void SetTargetFrameRate(int frameRate)
{
    s_TargetFrameRate = frameRate;
}

#pragma once
// TimeManager: the engine's single source of game time, a global game
// manager (context slot 7) whose four settings are read from the global
// managers file ("Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale",
// "Maximum Particle Timestep").
//
// Three clocks. Once per frame Update turns the real time since the previous
// frame into a scaled game-time step (the dynamic clock), clamped to the
// maximum allowed timestep; time cut off by the clamp is dropped, not caught
// up. The player loop's fixed-step phase repeats while StepFixedTime is true
// (the fixed clock). The active clock is a copy of whichever of the two is
// current, and is what readers use. Sync(0) and Sync(1) bracket each
// player-loop frame; at the end of a frame the time left before the fastest
// of the last 100 frame intervals goes to incremental garbage collection
// (never less than 1 ms; nothing here sleeps).
//
// Per-frame entry points, in player-loop order: Sync(kSyncPlayerLoopStart)
// at the start of the loop; Sync(kSyncInitialization) and Update in the
// Initialization phase; StepFixedTime as the FixedUpdate phase's condition;
// Sync(kSyncPlayerLoopEnd) at the end of the loop.
//
// Readers reach the clocks through GetTimeManager(). Tests install a
// ManualTimeManager (its values set by its owner) with SetTimeManager, and a
// test of the real manager gives it a clock of its own (SetTimeSource).
//
// Ownership: the object registry owns the manager; an installer owns the
// installed clock and must uninstall it (SetTimeManager(previous)) before
// destroying it.
// Threads: main thread only; no locks. Jobs read values the main thread wrote
// before they were scheduled.
#include "Runtime/BaseClasses/GameManager.h"

#include <cstdint>

struct TimeClock
{
    double curFrameTime = 0.0;
    double lastFrameTime = 0.0;
    // Real time of the current step, from the last time reset.
    double unscaledTime = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float smoothDeltaTime = 0.0f;
    // Bias correction of the smoothing: 0 after a reset or pause, tends to 1.
    float smoothingWeight = 0.0f;
    // 1/deltaTime, or 1.0 when deltaTime <= 1e-5.
    float invDeltaTime = 0.0f;
};

class TimeManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(TimeManager, GlobalGameManager)
public:
    enum SyncPosition
    {
        kSyncPlayerLoopStart = 0,
        kSyncPlayerLoopEnd = 1,
        kSyncBeforePresentWait = 2,
        kSyncAfterPresentWait = 3,
        kSyncInitialization = 4,
    };
    enum { kFrameStartRingSize = 100 };

    // Seconds since start-up; the default reads the engine's start-up clock.
    typedef double TimeSource(void* userData);
    // The incremental collector the end of a frame feeds.
    struct IncrementalCollector
    {
        bool (*isIncremental)();
        void (*collect)(uint64_t budgetNanoseconds);
    };

    TimeManager(MemLabelId label, ObjectCreationMode mode);
    ~TimeManager() override;

    // What readers take from the clocks: the fixed clock's time, the
    // dynamic clock's time, the active clock's time, the frame count.
    virtual double GetFixedTime() const { return m_FixedClock.curFrameTime; }
    virtual double GetFrameTime() const { return m_DynamicClock.curFrameTime; }
    virtual double GetCurTime() const { return m_ActiveClock.curFrameTime; }
    virtual int64_t GetFrameCount() const { return m_FrameCount; }

    // Advances the clocks for a new frame.
    virtual void Update();
    // The FixedUpdate phase runs once for every call that returns true.
    bool StepFixedTime();
    // Only the start (0) and the end (1) of the player loop do anything.
    void Sync(int position);
    void EndSyncFrame(int behaviour);
    // Restarts every clock; isPlaying selects the first frame's delta.
    void ResetTime(bool isPlaying);
    // The next advancing frame steps by a nominal 0.02 s (argument unused).
    void SetPause(bool paused);
    // Loading time is not counted as frame time.
    void DidFinishLoadingScene();

    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;

    const TimeClock& GetActiveClock() const { return m_ActiveClock; }
    const TimeClock& GetDynamicClock() const { return m_DynamicClock; }
    const TimeClock& GetFixedClock() const { return m_FixedClock; }
    float GetDeltaTime() const { return m_ActiveClock.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveClock.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveClock.invDeltaTime; }
    float GetUnscaledDeltaTime() const { return m_DynamicClock.unscaledDeltaTime; }
    int32_t GetFrameNumber() const { return m_FrameNumber; }
    double GetLevelLoadOffset() const { return m_LevelLoadOffset; }
    double GetTimeSinceSceneLoad() const { return m_ActiveClock.curFrameTime + m_LevelLoadOffset; }
    bool IsInFixedTimeStep() const { return m_InFixedTimeStep; }

    float GetTimeScale() const { return m_TimeScale; }
    void SetTimeScale(float scale) { m_TimeScale = scale; }
    float GetFixedDeltaTime() const { return m_FixedClock.deltaTime; }
    void SetFixedDeltaTime(float fixedDeltaTime) { m_FixedClock.deltaTime = fixedDeltaTime; }
    float GetMaximumDeltaTime() const { return m_MaximumAllowedTimestep; }
    void SetMaximumDeltaTime(float maximum) { m_MaximumAllowedTimestep = maximum; }
    float GetMaximumParticleDeltaTime() const { return m_MaximumParticleTimestep; }
    void SetMaximumParticleDeltaTime(float maximum) { m_MaximumParticleTimestep = maximum; }

    // Null restores the engine's start-up clock.
    void SetTimeSource(TimeSource* source, void* userData);
    // Null restores the script runtime's collector.
    void SetIncrementalCollector(const IncrementalCollector* collector);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    double Now() const;

    TimeClock m_FixedClock;
    TimeClock m_DynamicClock;
    TimeClock m_ActiveClock;
    bool m_FirstFrameAfterReset = true;
    bool m_FirstFrameAfterPause = true;
    bool m_FirstFixedStepAfterReset = true;
    int64_t m_FrameCount = 0;
    int32_t m_FrameNumber = 0;
    double m_ZeroTime = 0.0;
    double m_RealZeroTime = 0.0;
    double m_LevelLoadOffset = 0.0;
    bool m_InFixedTimeStep = false;
    float m_TimeScale = 1.0f;
    float m_MaximumAllowedTimestep = 1.0f / 3.0f;
    float m_MaximumParticleTimestep = 0.03f;
    double m_SyncFrameStart = 0.0;
    double m_FrameStartRing[kFrameStartRingSize] = {};

    TimeSource* m_TimeSource = nullptr;
    void* m_TimeSourceUserData = nullptr;
    IncrementalCollector m_Collector;
};

// A clock whose reader values are set by its owner (tests, and the frame
// driver until the player loop runs the real manager).
class ManualTimeManager : public TimeManager
{
public:
    ManualTimeManager() : TimeManager(kMemManager, kObjectCreationDefault) {}

    double GetFixedTime() const override { return m_ManualFixedTime; }
    double GetFrameTime() const override { return m_ManualFrameTime; }
    double GetCurTime() const override { return m_ManualInFixedStep ? m_ManualFixedTime : m_ManualFrameTime; }
    int64_t GetFrameCount() const override { return m_ManualFrameCount; }

    // Starts the next frame at `frameTime`.
    void BeginFrame(double frameTime)
    {
        m_ManualFrameTime = frameTime;
        ++m_ManualFrameCount;
    }
    void SetFixedTime(double fixedTime) { m_ManualFixedTime = fixedTime; }
    void SetInFixedStep(bool inFixedStep) { m_ManualInFixedStep = inFixedStep; }

private:
    double m_ManualFixedTime = 0.0;
    double m_ManualFrameTime = 0.0;
    int64_t m_ManualFrameCount = 0;
    bool m_ManualInFixedStep = false;
};

// The installed clock; else the manager of context slot 7; else a clock
// stopped at zero.
TimeManager& GetTimeManager();
// The manager of context slot 7, or null before it exists.
TimeManager* GetTimeManagerPtr();
// Installs `clock` (null uninstalls); returns the previous one.
TimeManager* SetTimeManager(TimeManager* clock);

// The target frame rate (-1: none).
int GetTargetFrameRate();
void SetTargetFrameRate(int frameRate);

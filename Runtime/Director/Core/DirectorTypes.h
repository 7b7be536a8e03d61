#pragma once
// The small value types the playable graph, its traversal and the director
// share: states, stages, commands, connections and the per-frame records
// handed down the walk. Plain data; no behaviour, no allocation.
#include "Runtime/Director/Core/PlayableHandles.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Playable;
class PlayableOutput;

enum PlayState : int32_t
{
    kPlayStatePaused = 0,
    kPlayStatePlaying = 1,
    kPlayStateDelayed = 2,  // only ever derived, never stored in a playable
};

enum PrepareFrameType : int32_t
{
    kPrepareFrameRegular = 0,
    kPrepareFramePlay = 1,
    kPrepareFrameStop = 2,
    kPrepareFrameEvaluate = 3,
    kPrepareFrameDestroy = 4,
};

enum DirectorThreadContext : int32_t
{
    kDirectorMainThread = 0,
    kDirectorJobThread = 1,
};

// The seven points of the player loop where graphs are prepared and their
// outputs processed.
enum DirectorStage : uint32_t
{
    kDirectorStageFixedUpdate = 0,
    kDirectorStageFixedUpdatePostPhysics = 1,
    kDirectorStageUpdate = 2,
    kDirectorStageAnimationBegin = 3,
    kDirectorStageAnimationEnd = 4,
    kDirectorStageLateUpdate = 5,
    kDirectorStageRenderImage = 6,
    kDirectorStageCount = 7,
};

enum PlayableGraphCommand : int32_t
{
    kGraphCommandPlay = 0,
    kGraphCommandStop = 1,
    kGraphCommandDestroy = 2,
    kGraphCommandEnableMultithread = 3,
    kGraphCommandDisableMultithread = 4,
    kGraphCommandDestroyPendingPlayables = 5,
    kGraphCommandEvaluate = 6,
};

// One input of a playable. A free input is {null, 1.0, -1}.
struct InputConnection
{
    Playable* source = nullptr;
    float weight = 1.0f;
    int32_t sourceOutputPort = -1;
};
static_assert(sizeof(InputConnection) == 16, "inputs are 16 bytes");

// One consumer of a playable (a playable that has it as an input).
struct OutputConnection
{
    Playable* consumer = nullptr;
};

// Shared by the whole walk of one output; each visit overwrites the
// per-playable fields before the visitor reads them.
struct FrameData
{
    uint64_t frameId = 0;
    double deltaTime = 0.0;
    uint64_t dspClock = 0;
    uint32_t sampleRate = 0;
    uint64_t reserved = 0;
    float effectiveWeight = 1.0f;
    float weight = 1.0f;
    double effectiveParentDelay = 0.0;
    float effectiveParentSpeed = 1.0f;
    PlayState effectiveParentPlayState = kPlayStatePlaying;
    float effectiveSpeed = 1.0f;
    PlayState effectivePlayState = kPlayStatePlaying;
    PrepareFrameType prepareType = kPrepareFrameRegular;
    DirectorThreadContext threadContext = kDirectorMainThread;
    PlayableOutput* output = nullptr;
};

// One per visited playable, copied from its parent's.
struct DirectorVisitorInfo
{
    FrameData* frameData = nullptr;
    Playable* playable = nullptr;
    Playable* parent = nullptr;
    // The source output port of the connection; at the root the index of
    // the output in its graph's output list.
    int32_t port = 0;
    // Time still to be consumed by this playable and its inputs.
    double deltaTime = 0.0;
    float weight = 1.0f;
    bool connectionChanged = false;
};

// What the script side receives as its FrameData, by value.
struct ScriptingPlayableHandle
{
    HPlayableNode* handle;
    uint32_t version;
};
struct ScriptingFrameData
{
    uint64_t frameId;
    double deltaTime;
    float weight;
    float effectiveWeight;
    double effectiveParentDelay;
    float effectiveParentSpeed;
    float effectiveSpeed;
    int32_t flags;
    ScriptingPlayableHandle output;
};

// A process callback gets every output of the graph (or of all playing
// graphs) that reported it for the stage, in collection order.
typedef void (*PlayableProcessCallback)(const dynamic_array<PlayableOutput*>& outputs);

struct StageDescription
{
    PlayableProcessCallback callback = nullptr;
    DirectorStage stage = kDirectorStageUpdate;
};

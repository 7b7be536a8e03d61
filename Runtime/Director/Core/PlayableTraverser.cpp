/*
 * Walks a playable tree depth first, visiting a node before its inputs. Traverse handles one node:
 * it fills in root values, checks thread safety, calls the visitor, then calls RecursiveVisit per
 * input, which builds the child's record and re-enters Traverse. Records are copied per level, but
 * their frameData pointer leads to one FrameData that each child overwrites.
 */
#include "Runtime/Director/Core/PlayableTraverser.h"

#include "Runtime/Director/Core/Playable.h"

// A parent that is neither playing nor paused hands its state down unchanged, so below a delayed
// parent even a paused child reads as delayed. A remaining delay outranks pause: under a paused
// parent, a child with delay 0.5 is delayed and one with delay 0 is paused.
PlayState PlayableTraverser::DeriveEffectivePlayState(PlayState parentState, const Playable& playable)
{
    switch (parentState)
    {
        case kPlayStatePaused:
            return playable.GetDelay() > 0.0 ? kPlayStateDelayed : kPlayStatePaused;
        case kPlayStatePlaying:
            if (playable.GetDelay() > 0.0)
                return kPlayStateDelayed;
            return playable.GetPlayState() != kPlayStatePaused ? kPlayStatePlaying : kPlayStatePaused;
        default:
            return parentState;
    }
}

DirectorVisitorInfo PlayableTraverser::CreateNewVisitorInfo(const DirectorVisitorInfo& parent, Playable* child, float weight,
                                                            PlayState parentState, float parentSpeed, float parentWeight,
                                                            double effectiveParentDelay, int port)
{
    DirectorVisitorInfo info = parent;
    info.playable = child;
    info.parent = parent.playable;
    info.weight = weight;
    info.port = port;
    FrameData& f = *info.frameData;
    f.effectiveWeight = weight * parentWeight;
    f.weight = weight;
    f.effectiveParentDelay = effectiveParentDelay;
    f.effectiveParentPlayState = parentState;
    f.effectiveParentSpeed = parentSpeed;
    f.effectivePlayState = DeriveEffectivePlayState(parentState, *child);
    f.effectiveSpeed = float(child->GetSpeed() * parentSpeed);
    return info;
}

void PreOrderPlayableTraverser::Traverse(DirectorVisitorInfo& info)
{
    Playable* playable = info.playable;
    if (playable == nullptr)
        return;
    FrameData& f = *info.frameData;
    if (info.parent == nullptr)
    {
        allThreadSafe = true;
        f.weight = info.weight;
        f.effectiveWeight = info.weight;
        f.effectiveParentDelay = 0.0;
        f.effectiveParentSpeed = 1.0f;
        f.effectivePlayState = PlayableTraverser::DeriveEffectivePlayState(f.effectivePlayState, *playable);
        f.effectiveSpeed = float(playable->GetSpeed());
    }

    // Checked before the visitor runs, so on the job thread an unsuitable playable is never
    // visited. Once allThreadSafe is false it stays false for this walk, which also turns away the
    // siblings still to come.
    const bool threadSafe = playable->HasFlag(Playable::kThreadSafe) && playable->GetScriptMethodEntry() == 0;
    allThreadSafe = allThreadSafe && threadSafe;
    if (!allThreadSafe && f.threadContext == kDirectorJobThread)
        return;

    const bool passthrough = playable->HasFlag(Playable::kPassthrough);
    // Taken before the visitor, which may destroy the playable; the pointer is used again only if
    // the handle still resolves.
    const HPlayable handle = playable->Handle();
    const bool descend = visitor(info);
    if (!passthrough && !descend)
        return;
    if (handle.Resolve() == nullptr)
        return;

    // Copied to locals because the first child's visit overwrites the shared FrameData; the second
    // child would otherwise inherit its sibling's values. With a parent delay of 1.0, an own delay
    // of 2.0 and speed 0.5, the inputs get 2.0.
    const PlayState state = f.effectivePlayState;
    const float speed = f.effectiveSpeed;
    const float weight = f.effectiveWeight;
    const double delay = f.effectiveParentDelay + playable->GetDelay() * speed;

    if (passthrough)
    {
        const size_t count = playable->GetInputCount();
        if (count == 0)
            return;
        // A port outside the inputs, negative ones included, falls back to input 0.
        const size_t k = (info.port >= 0 && size_t(info.port) < count) ? size_t(info.port) : 0;
        const InputConnection input = playable->GetInput(k);
        if (input.source != nullptr)
            RecursiveVisit(info, input.source, input.weight, state, speed, weight, delay, input.sourceOutputPort);
        return;
    }
    for (size_t i = 0; i < playable->GetInputCount(); ++i)
    {
        const InputConnection input = playable->GetInput(i);
        if (input.source != nullptr)
            RecursiveVisit(info, input.source, input.weight, state, speed, weight, delay, input.sourceOutputPort);
    }
}

void PreOrderPlayableTraverser::RecursiveVisit(DirectorVisitorInfo& parent, Playable* child, float weight, PlayState parentState,
                                               float parentSpeed, float parentWeight, double effectiveParentDelay, int port)
{
    DirectorVisitorInfo info = PlayableTraverser::CreateNewVisitorInfo(parent, child, weight, parentState, parentSpeed, parentWeight,
                                                                       effectiveParentDelay, port);
    Traverse(info);
    // The child worked on its own copy of the record, so a change it noticed has to be merged back
    // to reach the root's caller.
    parent.connectionChanged = parent.connectionChanged || info.connectionChanged;
}

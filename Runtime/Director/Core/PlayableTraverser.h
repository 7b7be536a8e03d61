#pragma once
// The pre-order walk of one output's tree: from the source playable down
// through the inputs, carrying the accumulated weight, speed, delay and play
// state from parent to child in the shared FrameData. A passthrough
// playable follows only the input chosen by the port it was reached
// through. On a job thread the walk stops at the first playable that may
// not run there (allThreadSafe turns false) and the caller moves the graph
// to main-thread preparation.
//
// Threads: the thread preparing the graph. No allocation; the recursion is
// as deep as the tree.
#include "Runtime/Director/Core/DirectorTypes.h"

class Playable;

struct PreOrderPlayableTraverser
{
    typedef bool (*Visitor)(DirectorVisitorInfo& info);

    Visitor visitor;
    bool allThreadSafe = true;

    explicit PreOrderPlayableTraverser(Visitor v) : visitor(v) {}

    void Traverse(DirectorVisitorInfo& info);
    void RecursiveVisit(DirectorVisitorInfo& parent, Playable* child, float weight, PlayState parentState,
                        float parentSpeed, float parentWeight, double effectiveParentDelay, int port);
};

namespace PlayableTraverser
{
    // The child's record (a copy of the parent's with the child's fields)
    // and the child's values written into the shared frame data.
    DirectorVisitorInfo CreateNewVisitorInfo(const DirectorVisitorInfo& parent, Playable* child, float weight,
                                             PlayState parentState, float parentSpeed, float parentWeight,
                                             double effectiveParentDelay, int port);
    // The state a playable takes under a parent in state `parentState`.
    PlayState DeriveEffectivePlayState(PlayState parentState, const Playable& playable);
}

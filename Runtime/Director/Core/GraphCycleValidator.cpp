/*
 * Walks each output's tree depth first and stops at the first pair that repeats on the current
 * path. Traverse adds and removes a pair around TraverseInputs, which calls back into Traverse for
 * each input it follows.
 */
#include "Runtime/Director/Core/GraphCycleValidator.h"

#include "Runtime/Director/Core/Playable.h"
#include "Runtime/Director/Core/PlayableGraph.h"

bool GraphCycleValidator::Check(PlayableGraph& graph)
{
    // One set serves every output, because a walk that finds no cycle has erased all its pairs
    // again.
    PairSet path(kMemDirector);
    path.reserve(uint32_t(graph.GetPlayableCount() > 0 ? graph.GetPlayableCount() : 0));
    for (PlayableOutput& output : graph.GetOutputs())
        if (Playable* source = output.GetSourcePlayable())
            if (Traverse(source, output.GetSourcePort(), path))
                return true;
    return false;
}

bool GraphCycleValidator::Traverse(const Playable* playable, int port, PairSet& path)
{
    const PlayableOutputPortPair pair{playable, port};
    if (!path.insert(pair).second)
        return true;
    if (TraverseInputs(playable, port, path))
        return true;
    // Without this, an input shared by two branches would count as a cycle.
    path.erase(pair);
    return false;
}

bool GraphCycleValidator::TraverseInputs(const Playable* playable, int port, PairSet& path)
{
    const size_t count = playable->GetInputCount();
    if (count == 0)
        return false;
    if (playable->HasFlag(Playable::kPassthrough))
    {
        // An out-of-range port falls back to input 0: with 2 inputs, port 1 picks input 1, port 5
        // or -1 picks input 0.
        const InputConnection& input = playable->GetInput((port >= 0 && size_t(port) < count) ? size_t(port) : 0);
        return input.source != nullptr && Traverse(input.source, input.sourceOutputPort, path);
    }
    for (size_t i = 0; i < playable->GetInputCount(); ++i)
    {
        const InputConnection& input = playable->GetInput(i);
        if (input.source != nullptr && Traverse(input.source, input.sourceOutputPort, path))
            return true;
    }
    return false;
}

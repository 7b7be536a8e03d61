#pragma once
// Finds a cycle in a playable graph: a depth-first walk from every output's
// source that keeps the (playable, output port) pairs of the current path
// in a hash set. Meeting a pair already on the path is a cycle; two paths
// that meet at one playable are not. A passthrough playable is followed
// only through the input its port chooses, as the frame walk does.
//
// Threads: main thread. Allocates the set (director label), reserved for
// the graph's playable count.
#include "Runtime/Containers/hash_set.h"

#include <cstdint>

class Playable;
class PlayableGraph;

class GraphCycleValidator
{
public:
    struct PlayableOutputPortPair
    {
        const Playable* playable;
        int32_t port;
        bool operator==(const PlayableOutputPortPair& o) const { return playable == o.playable && port == o.port; }
    };
    // The low 32 bits of (pointer * 0x5497FDB5) XOR port.
    struct PlayableOutputPortPairHashFunc
    {
        uint32_t operator()(const PlayableOutputPortPair& pair) const
        {
            return uint32_t(reinterpret_cast<uintptr_t>(pair.playable) * 1419247029u) ^ uint32_t(pair.port);
        }
    };
    typedef core::hash_set<PlayableOutputPortPair, PlayableOutputPortPairHashFunc> PairSet;

    // True when some output's tree contains a cycle.
    static bool Check(PlayableGraph& graph);
    static bool Traverse(const Playable* playable, int port, PairSet& path);
    static bool TraverseInputs(const Playable* playable, int port, PairSet& path);
};

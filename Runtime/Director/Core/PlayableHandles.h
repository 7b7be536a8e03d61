#pragma once
// Versioned handles to the nodes of playable graphs.
//
// Everything outside a graph reaches its playables, outputs and the graph
// itself through a handle: a pointer to a handle node and the version the
// node had when the handle was made. Releasing a node adds 2 to its version
// and clears its target, so every handle made before no longer validates,
// even after the node is reused for another object. Bit 0 of a handle's
// version is never compared (scripts may keep a flag there).
//
// Ownership: the director owns the nodes (three free stacks, one per kind)
// and never frees one before its own clean-up, so reading a stale handle's
// node is always safe. Handles are plain values.
// Threads: nodes are taken and given back through lock-free stacks from any
// thread; validating a handle reads two plain words and is meant for the
// thread that owns the graph (the main thread, or a prepare job).
#include "Runtime/Threads/AtomicNode.h"

#include <cstdint>

class Playable;
class PlayableOutput;
class PlayableGraph;

// A lock-free stack link followed by the version and the object it
// designates (null once released). One layout for all three kinds.
struct HPlayableNode
{
    AtomicNode link;
    uint32_t version;
    void* target;
};
typedef HPlayableNode HPlayableOutputNode;
typedef HPlayableNode HPlayableGraphNode;

template<class T>
struct HDirectorHandle
{
    HPlayableNode* node = nullptr;
    uint32_t version = 0;

    static const HDirectorHandle Null;

    // The node still has the version this handle was made with (bit 0
    // ignored).
    bool IsValid() const { return node != nullptr && node->version == (version & ~1u); }
    // The designated object, or null for a stale or null handle.
    T* Resolve() const { return IsValid() ? static_cast<T*>(node->target) : nullptr; }

    bool operator==(const HDirectorHandle& other) const { return node == other.node && version == other.version; }
    bool operator!=(const HDirectorHandle& other) const { return !(*this == other); }
};

template<class T>
inline const HDirectorHandle<T> HDirectorHandle<T>::Null{};

typedef HDirectorHandle<Playable> HPlayable;
typedef HDirectorHandle<PlayableOutput> HPlayableOutput;
typedef HDirectorHandle<PlayableGraph> HPlayableGraph;

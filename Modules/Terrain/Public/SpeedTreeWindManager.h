#pragma once
// Feeds the engine's wind-zone wind into every registered tree wind once a
// frame, from the player loop's PreUpdate "WindUpdate" entry. Global winds
// take the directional zones' wind; local winds add the spherical zones
// reaching their bounds. Built at runtime start (InitializeSpeedTreeWindManager,
// from the stripped modules' set-up list), which also fills the entry;
// destroyed at runtime clean-up, which empties it again.
//
// In this library no tree wind is ever registered, so the update loops run
// empty; the manager only recomputes the global wind vector.
//
// Ownership: the manager borrows the winds registered with it (their owners
// unregister them before destroying them); it owns its arrays.
// Threads: main thread only. Nothing fails.
#include "Modules/Terrain/Public/SpeedTreeWind.h"
#include "Runtime/Geometry/AABB.h"

#include <vector>

struct SpeedTreeLocalWind
{
    AABB m_Bounds;
    SpeedTreeWind m_Wind;
    bool m_Dirty = false;
};

class ShaderPropertySheet;

class SpeedTreeWindManager
{
public:
    struct SpeedTreeGlobalWind
    {
        SpeedTreeWind* wind;
        bool dirty;  // needs a new direction and strength
    };

    // One frame at `time`: dirty winds get a new target and a full step,
    // the others only record the time.
    void Update(float time);
    // The directional zones' wind at the origin, recomputed when the previous
    // update's time differs from the time it was cached for.
    Vector3f GetCachedGlobalWindVector();

    std::vector<SpeedTreeGlobalWind> m_GlobalWinds;
    std::vector<SpeedTreeLocalWind*> m_LocalWinds;
    Vector3f m_CachedGlobalWindVector{0.0f, 0.0f, 0.0f};
    // Starts unlike the current time, so the first update computes the vector.
    float m_CachedForTime = -1.0f;
    float m_CurrentTime = 0.0f;

    // Fills `sheet` with the calm wind properties, all zero: the full set
    // (16: "_WindEnabled" and the tree wind vectors but the animation one) or
    // the reduced set (4: "_WindEnabled", "_ST_WindVector", "_ST_WindGlobal",
    // "_ST_WindBranchAdherences").
    static void PrepareWindProperties(ShaderPropertySheet& sheet, bool reduced);

    // The manager built at runtime start, or null outside it.
    static SpeedTreeWindManager* GetIfInitialized();
    // The pool local winds come from (1904-byte blocks), built with the
    // manager; null outside runtime start.
    static class MemoryPool* GetLocalWindPool();
    // The hashes of the calm full and reduced sets, taken at runtime start
    // (0 outside it), which tree materials compare with to skip uploads.
    static uint32_t GetEmptyWindPropertyHash(bool reduced);
};

// The runtime start and clean-up pair (order 1).
void InitializeSpeedTreeWindManager();
void DestroySpeedTreeWindManager();

#pragma once
// Reflection probe anchors: a renderer may name a transform (its probe
// anchor) whose position stands in for the renderer's own box centre when
// probes are chosen, or which carries a cube reflection probe that the
// renderer then uses alone. The manager counts the renderers that use each
// anchor, caches each anchor's world position (and, for an anchor with a
// cube probe, that probe's sample index and importance) so that render-node
// preparation on job threads reads a map instead of walking transforms, and
// marks an anchor pending while its transform is not loaded or after it was
// destroyed, until a transform of that instance ID exists again.
//
// Ownership: one instance (Initialize/Cleanup, from the reflection probes'
// class set-up); it registers one transform change system (positions) and
// one hierarchy change system (destruction) and unregisters them.
//
// Threads: the map changes on the main thread only (registration,
// UpdateCachedReflectionProbes, destruction); the Find/Get queries only read
// it and may run on the extraction's job threads between those calls.
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformAccess.h"

#include <cstdint>

class ReflectionProbeAnchorManager
{
public:
    struct CachedAnchorData
    {
        bool pending = true;
        int32_t refCount = 0;
        Vector3f position = Vector3f(0, 0, 0);
        // The anchor's own cube probe, as of the last update: its sample
        // index (-1 without one) and importance.
        int16_t probeIndex = -1;
        int16_t probeImportance = -1;
    };

    static void Initialize();
    static void Cleanup();
    static ReflectionProbeAnchorManager* Get() { return s_Instance; }

    // A renderer using the anchor (instance ID of its transform, 0 for
    // none) joined or left the scene.
    void AddCachedAnchor(int32_t anchorInstanceID);
    void RemoveCachedAnchor(int32_t anchorInstanceID);
    // Hierarchy-change callback: destroyed transforms become pending.
    static void HandleAnchorDestruction(const TransformAccess* nodes, uint32_t count);
    // Before render-node extraction: pending anchors that loaded are
    // cached, changed transforms' positions and every anchor's probe are
    // brought up to date.
    void UpdateCachedReflectionProbes();

    // The selection box and probe of a renderer with box `box` and anchor
    // `anchorInstanceID`: no (or unknown, or pending) anchor gives the
    // renderer's box and no probe (index -1, importance -1, false); an
    // anchor with a cube probe gives the box and that probe (true); any
    // other anchor gives a box of the renderer's extents at the anchor.
    bool FindCachedReflectionProbeFromAnchor(int32_t anchorInstanceID, const AABB& box, AABB& outBox, int16_t& outIndex,
                                             int16_t& outImportance) const;
    bool IsAnchorCached(int32_t transformInstanceID) const { return m_Anchors.contains(transformInstanceID); }
    Vector3f GetCachedProbeAnchorPosition(int32_t transformInstanceID) const;
    const CachedAnchorData* FindAnchor(int32_t transformInstanceID) const;
    size_t GetPendingCount() const { return m_Pending.size(); }

private:
    ReflectionProbeAnchorManager();
    ~ReflectionProbeAnchorManager();
    void Cache(int32_t id, CachedAnchorData& data);
    static void RefreshProbe(int32_t id, CachedAnchorData& data);
    void SetInterested(int32_t id, bool interested);

    static ReflectionProbeAnchorManager* s_Instance;
    core::hash_set<int32_t> m_Pending;
    core::hash_map<int32_t, CachedAnchorData> m_Anchors;
    int32_t m_ChangeSystem = -1;
    int32_t m_HierarchySystem = -1;
};

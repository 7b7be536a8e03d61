#pragma once
// LODGroup: ties renderers to levels of detail. Level 0 (finest) to n-1 are
// each used while the group covers more than the level's fraction of the
// screen height; below the last one the group is culled. A group lives on
// one transform (one group per transform); while enabled it holds a record
// of the LOD group manager (LODGroupManager.h) and the renderers its levels
// list point back at it, so the renderer scene carries their record index
// and level mask for culling.
//
// This build registers no serialized LOD group component: groups are made
// by code (tests, tools, a future component) with a transform that outlives
// them.
//
// Threads: main thread.
// Ownership: the group refers to its renderers by instance ID and keeps the
// ones it linked in a cached list; a renderer being destroyed removes
// itself (RemoveFromCachedRenderers). Destroying an enabled group disables
// it first.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Renderer;
class Transform;

class LODGroup
{
public:
    enum FadeMode : int32_t { kFadeModeNone = 0, kFadeModeCrossFade = 1, kFadeModeProgress = 2 };
    enum { kMaxLODLevels = 8 };

    struct LOD
    {
        explicit LOD(MemLabelId label = kMemRenderer) : renderers(label) {}
        float screenRelativeHeight = 1.0f;   // 0..1, decreasing with the level
        float fadeTransitionWidth = 0.0f;    // 0..1 of the band up to the previous level
        dynamic_array<int32_t> renderers;    // renderer instance IDs
    };

    LODGroup(Transform& transform, MemLabelId label = kMemRenderer);
    ~LODGroup();
    LODGroup(const LODGroup&) = delete;
    LODGroup& operator=(const LODGroup&) = delete;

    // Takes a manager record, listens to the transform and links the
    // renderers; false (logged) when there is no manager or the transform
    // already has a group.
    bool Enable();
    void Disable();
    bool IsEnabled() const { return m_RecordIndex > 0; }

    // At most 8 levels: more is refused (logged, nothing changes).
    bool SetLODs(const LOD* lods, int count);
    int GetLODCount() const { return int(m_LODs.size()); }
    const LOD& GetLOD(int level) const { return m_LODs[level]; }

    void SetLocalReferencePoint(const Vector3f& point);
    const Vector3f& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
    void SetSize(float size);
    float GetSize() const { return m_Size; }
    void SetFadeMode(FadeMode mode);
    FadeMode GetFadeMode() const { return m_FadeMode; }
    void SetAnimateCrossFading(bool animate);
    bool GetAnimateCrossFading() const { return m_AnimateCrossFading; }
    void SetLastLODBillboard(bool billboard);
    bool GetLastLODBillboard() const { return m_LastLODBillboard; }
    // Draws only `level` whatever the distance (-1 returns to the normal
    // choice).
    void ForceLOD(int level);

    // The renderer's record index and the levels (below 8) that list it;
    // a null renderer matches instance ID 0.
    void GetLODGroupIndexAndMask(const Renderer* renderer, uint32_t& index, uint8_t& mask) const;
    void RemoveFromCachedRenderers(Renderer* renderer);
    size_t GetCachedRendererCount() const { return m_CachedRenderers.size(); }
    // The largest absolute component of the transform's lossy world scale.
    float GetWorldSpaceScale() const;
    Transform& GetTransform() const { return m_Transform; }
    int GetRecordIndex() const { return m_RecordIndex; }
    // The instance ID messages about the group carry (its game object's).
    int32_t GetContextInstanceID() const;
    // The last level holds exactly one renderer that resolves and is drawn
    // as a billboard (a billboard renderer, or a mesh renderer when the
    // last level is marked as one).
    bool IsLastLODBillboard() const;

    // Recomputes the record from the transform (main thread).
    void UpdateRecord();

private:
    void LinkRenderers();
    void UnlinkRenderers();
    void Refresh();

    Transform& m_Transform;
    MemLabelId m_Label;
    dynamic_array<LOD> m_LODs;
    dynamic_array<Renderer*> m_CachedRenderers;
    Vector3f m_LocalReferencePoint = Vector3f(0, 0, 0);
    float m_Size = 1.0f;
    FadeMode m_FadeMode = kFadeModeNone;
    bool m_AnimateCrossFading = false;
    bool m_LastLODBillboard = false;
    uint8_t m_ForceLODMask = 0;
    int m_RecordIndex = 0;
};

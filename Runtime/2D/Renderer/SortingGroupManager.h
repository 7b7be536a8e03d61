#pragma once
// Sorting groups make the renderers below one game object sort as one unit
// among the 2D renderers. The manager keeps the registered groups, a record
// per group that culling copies (SortingGroupData), and the list of groups
// whose renderers need re-sorting; renderers report to it when their place
// in the hierarchy or their sorting override changes.
//
// Seams: the sorting group component and renderers do not exist yet. The
// manager sees a group through the SortingGroup interface (its sorting
// values, hierarchy links, registration index and its sort operation) and a
// renderer through SortingGroupRenderer (its render nodes' group IDs and its
// nearest enabled ancestor group). The player loop calls Update once per
// frame in PostLateUpdate ("SortingGroupsUpdate").
//
// Ownership: the manager references groups, never owns them; a group
// leaving must Unregister first.
//
// Threads: main thread only (renderer changes, the player loop, the copy
// taken before culling jobs start).
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <vector>

enum : uint32_t
{
    kInvalidSortingGroupID = 0xFFFFF,
};

// ((layer + 32768) << 16) | (order + 32768), both as signed 16-bit numbers:
// unsigned order of keys is the order of (layer, order).
inline uint32_t MakeSortingGroupKey(int16_t layerValue, int16_t order)
{
    return (uint32_t(int32_t(layerValue) + 32768) << 16) | uint32_t(int32_t(order) + 32768);
}

struct SortingGroupData
{
    Vector3f position{0, 0, 0};
    Vector3f scale{1, 1, 1};
    uint32_t sortKey = 0;
};

class SortingGroup
{
public:
    virtual ~SortingGroup() = default;
    virtual int16_t GetSortingLayerValue() const = 0;
    virtual int16_t GetSortingOrder() const = 0;
    virtual Vector3f GetWorldPosition() const = 0;
    virtual bool IsActiveAndEnabled() const = 0;
    virtual SortingGroup* GetRootGroup() = 0;
    // The group's own sort of its renderers; may unlink the group from the list.
    virtual void SortRenderers() = 0;

    bool needsSorting = false;
    uint32_t parentGroupID = kInvalidSortingGroupID;
    uint32_t managerIndex = kInvalidSortingGroupID;

private:
    friend class SortingGroupManager;
    SortingGroup* m_ListPrev = nullptr;
    SortingGroup* m_ListNext = nullptr;
};

class SortingGroupRenderer
{
public:
    virtual ~SortingGroupRenderer() = default;
    virtual size_t GetRenderNodeCount() const = 0;
    virtual uint32_t GetSortingGroupID(size_t node) const = 0;
    virtual void SetSortingGroupID(size_t node, uint32_t id) = 0;
    // The nearest group on the renderer's game object or its ancestors that
    // is enabled, active and registered (FindEnabledAncestorSortingGroup).
    virtual SortingGroup* FindEnabledAncestorSortingGroup() = 0;
};

class SortingGroupManager
{
public:
    SortingGroupManager();
    ~SortingGroupManager();
    SortingGroupManager(const SortingGroupManager&) = delete;
    SortingGroupManager& operator=(const SortingGroupManager&) = delete;

    // The group component's registration (sets managerIndex).
    void Register(SortingGroup& group);
    void Unregister(SortingGroup& group);
    size_t GetGroupCount() const { return m_Groups.size(); }

    void Update();
    void SetSortingGroupNeedsSorting(uint32_t groupIndex);
    void CopyTo(std::vector<SortingGroupData>& out) const;

    void UpdateSortingGroupStatusForRenderer(SortingGroupRenderer& renderer);
    static void ClearSortingGroupStatusForRenderer(SortingGroupRenderer& renderer);

    // The needs-sorting list front to back (tests, diagnostics).
    std::vector<SortingGroup*> GetNeedsSortingList() const;

private:
    void MoveToFront(SortingGroup& group);
    static void UnlinkFromList(SortingGroup& group);

    std::vector<SortingGroup*> m_Groups;
    std::vector<SortingGroupData> m_Data;
    SortingGroup* m_ListHead = nullptr;
};

SortingGroupManager* GetSortingGroupManager();
void InitializeSortingGroupManager();
void CleanupSortingGroupManager();

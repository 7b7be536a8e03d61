/*
 * Tracks the live sorting groups in a dense array, where a group's managerIndex is its slot, and
 * threads the groups waiting for a sort on a linked list whose links sit inside the groups. A
 * reported change moves the group to the front of that list. Update then lets each listed group
 * sort its renderers and refreshes the records that CopyTo hands out, which are indexed like the
 * group array. The init and cleanup functions create and delete the one global manager and hook it
 * into the player loop.
 */
#include "Runtime/2D/Renderer/SortingGroupManager.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"

namespace
{
    SortingGroupManager* g_SortingGroupManager = nullptr;

    void InitializeCallback(void*) { InitializeSortingGroupManager(); }
    void CleanupCallback(void*) { CleanupSortingGroupManager(); }
    RegisterRuntimeInitializeAndCleanup s_Registrar(&InitializeCallback, &CleanupCallback);

    // PostLateUpdate "SortingGroupsUpdate", while the manager exists.
    void SortingGroupsUpdate()
    {
        if (g_SortingGroupManager != nullptr)
            g_SortingGroupManager->Update();
    }
}

SortingGroupManager* GetSortingGroupManager() { return g_SortingGroupManager; }

void InitializeSortingGroupManager()
{
    // A repeated call keeps the existing manager and the groups registered with it.
    if (g_SortingGroupManager == nullptr)
        g_SortingGroupManager = new SortingGroupManager();
    RegisterPlayerLoopEntry(PlayerLoopEntry::kSortingGroupsUpdate, &SortingGroupsUpdate);
}

void CleanupSortingGroupManager()
{
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kSortingGroupsUpdate, &SortingGroupsUpdate);
    delete g_SortingGroupManager;
    g_SortingGroupManager = nullptr;
}

SortingGroupManager::SortingGroupManager() = default;

// Groups outlive the manager, so their links and indices are reset here. A group left with its old
// index would look registered, and a later manager's Register would ignore it.
SortingGroupManager::~SortingGroupManager()
{
    while (SortingGroup* head = m_ListHead)
    {
        // The head has to advance first, because unlinking clears the group's own next pointer.
        m_ListHead = head->m_ListNext;
        UnlinkFromList(*head);
    }
    for (SortingGroup* g : m_Groups)
        g->managerIndex = kInvalidSortingGroupID;
}

void SortingGroupManager::Register(SortingGroup& group)
{
    if (group.managerIndex != kInvalidSortingGroupID)
        return;
    group.managerIndex = uint32_t(m_Groups.size());
    m_Groups.push_back(&group);
}

void SortingGroupManager::Unregister(SortingGroup& group)
{
    // The slot must hold this very group, so an unregistered group or one known to another manager
    // is ignored.
    if (group.managerIndex >= m_Groups.size() || m_Groups[group.managerIndex] != &group)
        return;
    // Keep the indices dense: the last group takes the freed slot.
    const uint32_t index = group.managerIndex;
    // With A, B, C registered, removing A puts C into slot 0 and gives it index 0.
    m_Groups[index] = m_Groups.back();
    m_Groups[index]->managerIndex = index;
    m_Groups.pop_back();
    // Has to follow the swap: when the group is itself the last one, the swap writes its old index
    // back.
    group.managerIndex = kInvalidSortingGroupID;
    // A lone head has two null links, so the head pointer must be tested as well to tell whether
    // the group is listed.
    if (group.m_ListPrev != nullptr || m_ListHead == &group)
    {
        if (m_ListHead == &group)
            m_ListHead = group.m_ListNext;
        UnlinkFromList(group);
    }
}

// Static, so it cannot adjust m_ListHead: a caller that unlinks the head moves the head pointer
// itself.
void SortingGroupManager::UnlinkFromList(SortingGroup& group)
{
    if (group.m_ListPrev != nullptr)
        group.m_ListPrev->m_ListNext = group.m_ListNext;
    if (group.m_ListNext != nullptr)
        group.m_ListNext->m_ListPrev = group.m_ListPrev;
    group.m_ListPrev = group.m_ListNext = nullptr;
}

// Works for listed and unlisted groups, as unlinking one with null links changes nothing. Moving C
// in A, B, C gives C, A, B. Without the early return the head would be linked to itself.
void SortingGroupManager::MoveToFront(SortingGroup& group)
{
    if (m_ListHead == &group)
        return;
    UnlinkFromList(group);
    group.m_ListNext = m_ListHead;
    if (m_ListHead != nullptr)
        m_ListHead->m_ListPrev = &group;
    m_ListHead = &group;
}

std::vector<SortingGroup*> SortingGroupManager::GetNeedsSortingList() const
{
    std::vector<SortingGroup*> list;
    for (SortingGroup* g = m_ListHead; g != nullptr; g = g->m_ListNext)
        list.push_back(g);
    return list;
}

void SortingGroupManager::Update()
{
    if (m_Groups.empty())
        return;
    for (SortingGroup* g = m_ListHead; g != nullptr;)
    {
        // Read before the sort, which may take the group off the list and clear its links.
        SortingGroup* next = g->m_ListNext;
        g->SortRenderers();
        g = next;
    }
    m_Data.resize(m_Groups.size());
    for (size_t i = 0; i < m_Groups.size(); ++i)
    {
        const SortingGroup& g = *m_Groups[i];
        if (g.parentGroupID != kInvalidSortingGroupID)
            continue;
        SortingGroupData& d = m_Data[i];
        d.position = g.GetWorldPosition();
        d.scale = Vector3f(1, 1, 1);
        // Layer -1 with order 5 gives 0x7FFF8005 and layer 0 with order 1 gives 0x80008001, so the
        // lower layer sorts first whatever the orders are.
        d.sortKey = MakeSortingGroupKey(g.GetSortingLayerValue(), g.GetSortingOrder());
    }
}

void SortingGroupManager::SetSortingGroupNeedsSorting(uint32_t groupIndex)
{
    if (groupIndex == kInvalidSortingGroupID || groupIndex >= m_Groups.size())
        return;
    SortingGroup& group = *m_Groups[groupIndex];
    group.needsSorting = true;
    SortingGroup* root = group.GetRootGroup();
    // The group is flagged in any case but queued only while its root is registered.
    if (root != nullptr && root->managerIndex != kInvalidSortingGroupID)
        MoveToFront(group);
}

void SortingGroupManager::CopyTo(std::vector<SortingGroupData>& out) const
{
    out.assign(m_Data.begin(), m_Data.end());
}

void SortingGroupManager::UpdateSortingGroupStatusForRenderer(SortingGroupRenderer& renderer)
{
    // The first node's ID stands for the whole renderer. When it is valid, the walk up the
    // hierarchy is not needed.
    if (renderer.GetRenderNodeCount() != 0 && renderer.GetSortingGroupID(0) != kInvalidSortingGroupID)
    {
        SetSortingGroupNeedsSorting(renderer.GetSortingGroupID(0));
        return;
    }
    SortingGroup* group = renderer.FindEnabledAncestorSortingGroup();
    if (group == nullptr)
    {
        ClearSortingGroupStatusForRenderer(renderer);
        return;
    }
    group->needsSorting = true;
    SortingGroup* root = group->GetRootGroup();
    if (root != nullptr && root->managerIndex != kInvalidSortingGroupID)
        MoveToFront(*group);
}

void SortingGroupManager::ClearSortingGroupStatusForRenderer(SortingGroupRenderer& renderer)
{
    for (size_t i = 0; i < renderer.GetRenderNodeCount(); ++i)
        renderer.SetSortingGroupID(i, kInvalidSortingGroupID);
}

// Sorting groups: the key table, the needs-sorting list (bounds of the index,
// moving to the front, one entry per group), the per-frame records of root
// groups, and renderers with and without an enclosing group.
#include "Runtime/2D/Renderer/SortingGroupManager.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SortingGroupTestsFile
{

namespace
{
    // Answers the manager from values fixed at construction. A group is its own root unless a test
    // sets root.
    class FakeGroup : public SortingGroup
    {
    public:
        FakeGroup(int16_t layer, int16_t order, float x) : m_Layer(layer), m_Order(order), m_X(x) {}
        int16_t GetSortingLayerValue() const override { return m_Layer; }
        int16_t GetSortingOrder() const override { return m_Order; }
        Vector3f GetWorldPosition() const override { return Vector3f(m_X, 0, 0); }
        bool IsActiveAndEnabled() const override { return true; }
        SortingGroup* GetRootGroup() override { return root != nullptr ? root : this; }
        void SortRenderers() override
        {
            ++sorts;
            needsSorting = false;
        }
        SortingGroup* root = nullptr;
        int sorts = 0;

    private:
        int16_t m_Layer, m_Order;
        float m_X;
    };

    class FakeRenderer : public SortingGroupRenderer
    {
    public:
        size_t GetRenderNodeCount() const override { return ids.size(); }
        uint32_t GetSortingGroupID(size_t node) const override { return ids[node]; }
        void SetSortingGroupID(size_t node, uint32_t id) override { ids[node] = id; }
        SortingGroup* FindEnabledAncestorSortingGroup() override { return ancestor; }
        std::vector<uint32_t> ids;
        SortingGroup* ancestor = nullptr;
    };
}

TEST(SortingGroupKey, Table)
{
    struct Case
    {
        int16_t layer, order;
        uint32_t key;
    };
    // Each half of the key is the value plus 32768, with the layer in the upper 16 bits: layer -1
    // gives 0x7FFF and order 5 gives 0x8005, together 0x7FFF8005.
    const Case cases[] = {
        {0, 0, 0x80008000u}, {-1, 5, 0x7FFF8005u}, {-32768, -32768, 0u}, {32767, 32767, 0xFFFFFFFFu}, {1, -1, 0x80017FFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, MakeSortingGroupKey(c.layer, c.order)) << c.layer << "," << c.order;
    // Unsigned key order is (layer, order) order.
    EXPECT_LT(MakeSortingGroupKey(-1, 32767), MakeSortingGroupKey(0, -32768));
    // Compares 0x80007FFF with 0x80008000. The pair above compares 0x7FFFFFFF with 0x80000000,
    // which a signed comparison would put the other way round.
    EXPECT_LT(MakeSortingGroupKey(0, -1), MakeSortingGroupKey(0, 0));
}

TEST(SortingGroupManagerTest, EmptyManagerDoesNothing)
{
    SortingGroupManager manager;
    manager.Update();
    // Starts with three records, so the check below shows that CopyTo shrinks the vector to the
    // number of groups instead of leaving old records in it.
    std::vector<SortingGroupData> data(3);
    manager.CopyTo(data);
    EXPECT_TRUE(data.empty());
}

TEST(SortingGroupManagerTest, NeedsSortingListBoundsAndFront)
{
    // The groups are declared before the manager, so they outlive it; its list holds plain
    // pointers to them.
    FakeGroup a(0, 0, 1), b(0, 1, 2);
    SortingGroupManager manager;
    manager.Register(a);
    manager.Register(b);
    manager.SetSortingGroupNeedsSorting(kInvalidSortingGroupID);
    // The two groups have indices 0 and 1, so 2 is the first index past the end; like the invalid
    // ID, it must change nothing.
    manager.SetSortingGroupNeedsSorting(2);
    EXPECT_TRUE(manager.GetNeedsSortingList().empty());
    EXPECT_FALSE(a.needsSorting);
    manager.SetSortingGroupNeedsSorting(0);
    manager.SetSortingGroupNeedsSorting(1);
    EXPECT_EQ((std::vector<SortingGroup*>{&b, &a}), manager.GetNeedsSortingList());
    // Marking a group that is already listed moves it to the front, so b, a becomes a, b. The
    // second call finds a in front and adds no second entry.
    manager.SetSortingGroupNeedsSorting(0);
    manager.SetSortingGroupNeedsSorting(0);
    EXPECT_EQ((std::vector<SortingGroup*>{&a, &b}), manager.GetNeedsSortingList());
    EXPECT_TRUE(a.needsSorting);
}

TEST(SortingGroupManagerTest, UpdateSortsAndWritesRootRecords)
{
    FakeGroup root(-1, 5, 3), nested(2, 2, 9);
    SortingGroupManager manager;
    nested.root = &root;
    manager.Register(root);
    manager.Register(nested);
    nested.parentGroupID = root.managerIndex;
    manager.SetSortingGroupNeedsSorting(nested.managerIndex);
    manager.Update();
    EXPECT_EQ(1, nested.sorts);
    std::vector<SortingGroupData> data;
    manager.CopyTo(data);
    ASSERT_EQ(2u, data.size());
    // Records are placed by managerIndex, root at 0 and nested at 1. A written record for nested
    // would have the key 0x80028002, so the zero below shows that its slot was left alone.
    EXPECT_EQ(0x7FFF8005u, data[0].sortKey);
    EXPECT_EQ(3.0f, data[0].position.x);
    EXPECT_EQ(1.0f, data[0].scale.y);
    EXPECT_EQ(0u, data[1].sortKey); // nested records are not written
}

TEST(SortingGroupManagerTest, RendererStatus)
{
    FakeGroup group(0, 0, 0);
    SortingGroupManager manager;
    manager.Register(group);
    FakeRenderer lone;
    lone.ids = {4, 7};
    manager.UpdateSortingGroupStatusForRenderer(lone); // id 4 is not a group
    lone.ids = {kInvalidSortingGroupID, 7};
    manager.UpdateSortingGroupStatusForRenderer(lone);
    EXPECT_EQ((std::vector<uint32_t>{kInvalidSortingGroupID, kInvalidSortingGroupID}), lone.ids);

    FakeRenderer inside;
    inside.ids = {kInvalidSortingGroupID};
    inside.ancestor = &group;
    // A renderer that had no group finds an enclosing one, so that group's order is out of date
    // and the call marks it.
    manager.UpdateSortingGroupStatusForRenderer(inside);
    EXPECT_TRUE(group.needsSorting);
    EXPECT_EQ(std::vector<SortingGroup*>{&group}, manager.GetNeedsSortingList());

    // The group is still in the needs-sorting list here. Unregister must take it out there too, or
    // the list would keep a stale pointer.
    manager.Unregister(group);
    EXPECT_TRUE(manager.GetNeedsSortingList().empty());
    EXPECT_EQ(kInvalidSortingGroupID, group.managerIndex);
}
} // namespace SortingGroupTestsFile

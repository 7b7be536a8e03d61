// The forward loop's sort orders and pass choice, and what a camera frame
// of quads hands the recording device (one pass and one batch per
// material, nothing for an empty scene): opaque entries front to
// back, transparent ones back to front, queues and sorting layers before
// depth, first passes before later ones; both orders strict weak (checked
// over every triple of a set with shared nodes, equal depths and mixed
// slots); which pass types each rendering path draws; and instanced
// drawing: renderers of one mesh and one instancing material become one
// instanced draw whose instancing block holds each renderer's matrix and
// colour, and the run breaks where it must.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>
#include "Runtime/Camera/Tests/InstancedShaderSupport.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include <cstring>
#include <numeric>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardRenderLoopTestsFile
{

// Each entry stands for one material slot of a node. The slot fills both subMeshIndex and
// materialIndex, which is why the transparent order can tell a node's slots apart. Fields not
// named here, instancingKey among them, keep what the empty braces give, so they tie between
// entries until a test sets them.
RenderObjectData Entry(uint32_t node, float sortDepth, int16_t queue = 2000, uint16_t slot = 0, uint32_t batchKey = 0)
{
    RenderObjectData o = {};
    o.shader = nullptr;
    o.batchKey = batchKey;
    o.nodeIndex = node;
    o.queue = queue;
    o.subMeshIndex = slot;
    o.subShaderIndex = 0;
    o.materialIndex = slot;
    o.sortDepth = sortDepth;
    o.layering = GlobalLayeringData();
    return o;
}

// The two orders as the sort states them, field after field: the reference
// the sort's packed keys are checked against.
bool IsStaticBatched(const RenderNode& node) { return node.staticBatchInfo.subMeshCount != 0; }
// The dynamic index sits in the high half, so it outweighs the static one when words are compared:
// lightmap 1 with dynamic 0xFFFF gives 0xFFFF0001. Widening before the shift matters, because a
// 16-bit value promotes to signed int and 0xFFFF shifted by 16 would not fit in it.
uint32_t LightmapWord(const RenderNode& node) { return uint32_t(node.lightmapIndex) | (uint32_t(node.dynamicLightmapIndex) << 16); }
// An entry without a shader counts as ID 0. The comparison is signed, so shaders with negative
// instance IDs come before such entries and positive ones after.
int32_t ShaderID(const RenderObjectData& o) { return o.shader != nullptr ? o.shader->GetInstanceID() : 0; }
// The top byte of a float holds its sign and the upper seven exponent bits, so one value spans a
// factor of four in depth. For negative depths the byte grows with distance: -1 gives 0xBF, -4
// gives 0xC0, -25 gives 0xC1 and -100 gives 0xC2. Ascending bytes therefore mean nearer buckets
// first, as long as depths are negative.
uint32_t TopByte(float value)
{
    uint32_t bits;
    // Copying the bytes reads the float's representation without breaking the aliasing rules,
    // which a pointer cast would do.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits >> 24;
}
// Words from 0xFFFFF000 upwards collapse into one key, so 0xFFFFF001 and 0xFFFFFFFF tie here and
// the later fields decide between them. Smaller words keep their full value, low twelve bits
// included.
uint32_t GroupKey(uint32_t word) { return std::min(word, 0xFFFFF000u); }

// -1, 0, 1 for the static-batch part; `decided` false when neither entry is
// batched (the later fields decide).
int CompareStaticBatch(const RenderObjectData& a, const RenderNode& na, const RenderObjectData& b, const RenderNode& nb, bool& decided)
{
    decided = true;
    const bool sa = IsStaticBatched(na), sb = IsStaticBatched(nb);
    // Two batched entries are settled here for good. If batch key, mesh and first submesh all
    // match, the result is 0 with `decided` still true, so the caller returns false in both
    // directions and never reaches its object index tie-break. Such entries are equivalent, and
    // their list order has to survive the sort.
    if (sa && sb)
    {
        if (a.batchKey != b.batchKey)
            return a.batchKey < b.batchKey ? -1 : 1;
        // Mesh IDs compare as signed numbers: 0x80000000 reads as the lowest int32 and goes before
        // 0, where an unsigned comparison would put it last.
        if (na.meshID != nb.meshID)
            return int32_t(na.meshID) < int32_t(nb.meshID) ? -1 : 1;
        if (na.staticBatchInfo.firstSubMesh != nb.staticBatchInfo.firstSubMesh)
            return na.staticBatchInfo.firstSubMesh < nb.staticBatchInfo.firstSubMesh ? -1 : 1;
        return 0;
    }
    // Batched entries go ahead of unbatched ones, which keeps the two kinds apart. Without this
    // step the later fields could interleave them, and the relation would no longer be transitive.
    if (sa != sb)
        return sa ? -1 : 1;
    decided = false;
    return 0;
}

// Depth enters this order twice: coarsely, as a bucket, ahead of the state fields, and exactly,
// near the end. Inside a bucket, lightmap, shader and batch key group the entries, so draws that
// share state become neighbours at the cost of exact front-to-back order.
bool ForwardOpaqueLess(const ForwardSortInput& input, const ForwardRenderPassData& pa, const ForwardRenderPassData& pb)
{
    const RenderObjectData& a = input.objects[pa.objectIndex];
    const RenderObjectData& b = input.objects[pb.objectIndex];
    if (a.layering.layerAndOrder != b.layering.layerAndOrder)
        return a.layering.layerAndOrder < b.layering.layerAndOrder;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    // The flag lives in the same word as the pass index, so it is masked out here, while
    // PassIndex() supplies the index for the later comparison.
    const bool fa = (pa.passWord & ForwardRenderPassData::kFirstPass) != 0, fb = (pb.passWord & ForwardRenderPassData::kFirstPass) != 0;
    if (fa != fb)
        return fa;
    const RenderNode& na = input.nodes->GetNode(a.nodeIndex);
    const RenderNode& nb = input.nodes->GetNode(b.nodeIndex);
    bool decided;
    // The static-batch answer ends the comparison before the distance buckets, so batched entries
    // are never ordered by depth here. A near and a far part of one batch can therefore stay next
    // to each other.
    const int staticOrder = CompareStaticBatch(a, na, b, nb, decided);
    if (decided)
        return staticOrder < 0;
    // With buckets on, -25 (0xC1) goes before -100 (0xC2) whatever their shaders are. Depths such
    // as -9 and -25 share 0xC1 and fall through to the state fields.
    if (input.distanceBuckets && TopByte(a.sortDepth) != TopByte(b.sortDepth))
        return TopByte(a.sortDepth) < TopByte(b.sortDepth);
    if (LightmapWord(na) != LightmapWord(nb))
        return LightmapWord(na) < LightmapWord(nb);
    if (ShaderID(a) != ShaderID(b))
        return ShaderID(a) < ShaderID(b);
    if (a.batchKey != b.batchKey)
        return a.batchKey < b.batchKey;
    if (pa.PassIndex() != pb.PassIndex())
        return pa.PassIndex() < pb.PassIndex();
    // Instancing key and exact depth are the two fields compared in descending order. Equal
    // instancing keys become adjacent before exact depth is looked at, so depth only orders
    // entries within one key.
    if (a.instancingKey != b.instancingKey)
        return a.instancingKey > b.instancingKey;
    // Greater means nearer for negative depths. This comparison uses float values, so 0.0 and -0.0
    // tie here although their top bytes differ.
    if (a.sortDepth != b.sortDepth)
        return a.sortDepth > b.sortDepth;
    // Ending on the object index makes unbatched entries of different objects never equivalent, so
    // their order is fully determined.
    return pa.objectIndex < pb.objectIndex;
}

// Blending depends on draw order, so exact depth follows directly after layer and queue, and the
// state fields only break ties. Neither distance buckets nor instancing keys take part, so
// `distanceBuckets` has no effect on this order.
bool ForwardTransparentLess(const ForwardSortInput& input, const ForwardRenderPassData& pa, const ForwardRenderPassData& pb)
{
    const RenderObjectData& a = input.objects[pa.objectIndex];
    const RenderObjectData& b = input.objects[pb.objectIndex];
    if (a.layering.layerAndOrder != b.layering.layerAndOrder)
        return a.layering.layerAndOrder < b.layering.layerAndOrder;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    // Ascending depth draws the most negative value, the farthest one, first: -900 goes before -1.
    if (a.sortDepth != b.sortDepth)
        return a.sortDepth < b.sortDepth;
    if (GroupKey(a.layering.sortingGroup) != GroupKey(b.layering.sortingGroup))
        return GroupKey(a.layering.sortingGroup) < GroupKey(b.layering.sortingGroup);
    // The slot has to be compared across all nodes, not just within one. Take node 8 with slot 0
    // (batch key 5) and slot 1 (key 1), and node 9 with slot 0 (key 3). If slots counted only
    // within a node and keys elsewhere, 8/0 would precede 8/1, 8/1 would precede 9/0, and 9/0
    // would precede 8/0: a cycle.
    if (a.materialIndex != b.materialIndex)
        return a.materialIndex < b.materialIndex;
    const bool fa = (pa.passWord & ForwardRenderPassData::kFirstPass) != 0, fb = (pb.passWord & ForwardRenderPassData::kFirstPass) != 0;
    if (fa != fb)
        return fa;
    const RenderNode& na = input.nodes->GetNode(a.nodeIndex);
    const RenderNode& nb = input.nodes->GetNode(b.nodeIndex);
    bool decided;
    const int staticOrder = CompareStaticBatch(a, na, b, nb, decided);
    if (decided)
        return staticOrder < 0;
    if (LightmapWord(na) != LightmapWord(nb))
        return LightmapWord(na) < LightmapWord(nb);
    if (ShaderID(a) != ShaderID(b))
        return ShaderID(a) < ShaderID(b);
    if (a.batchKey != b.batchKey)
        return a.batchKey < b.batchKey;
    if (pa.PassIndex() != pb.PassIndex())
        return pa.PassIndex() < pb.PassIndex();
    return pa.objectIndex < pb.objectIndex;
}

class ForwardSortTest : public ::testing::Test
{
protected:
    // Node indices given to Entry must stay below 16. GoogleTest builds a new fixture for each
    // test, so static-batch and lightmap changes made to these nodes do not carry over to the next
    // one.
    ForwardSortTest() { m_Nodes.Resize(16); }

    // The object order of the sorted entries (one pass per object).
    std::vector<int> Sorted(const std::vector<RenderObjectData>& objects, bool opaque, bool buckets = true)
    {
        // Every entry is a first pass with index 0, so pass fields tie and the result shows the
        // object fields alone. The null first member is enough because neither the reference
        // orders nor this helper reads it.
        std::vector<ForwardRenderPassData> passes;
        for (size_t i = 0; i < objects.size(); ++i)
            passes.push_back(ForwardRenderPassData{nullptr, int32_t(i), ForwardRenderPassData::kFirstPass});
        const ForwardSortInput input = {objects.data(), &m_Nodes, buckets};
        SortForwardPasses(passes.data(), passes.size(), input, opaque);
        std::vector<int> order;
        for (const ForwardRenderPassData& p : passes)
            order.push_back(p.objectIndex);
        return order;
    }

    RenderNodeQueue m_Nodes{kMemRenderer};
};

// Perspective sort depths are -(distance squared): larger is nearer.
TEST_F(ForwardSortTest, OpaqueGoesFrontToBackAndTransparentBackToFront)
{
    // The top bytes are 0xC2, 0xBF, 0xC1 and 0xC5, all different, so the buckets alone already
    // give 1, 2, 0, 3. With buckets off, all state fields tie and the exact depth, compared
    // descending, must reach the same order. The transparent sort reverses it.
    const std::vector<RenderObjectData> objects = {Entry(0, -100.0f), Entry(1, -1.0f), Entry(2, -25.0f), Entry(3, -4000.0f)};
    EXPECT_EQ((std::vector<int>{1, 2, 0, 3}), Sorted(objects, true));
    EXPECT_EQ((std::vector<int>{1, 2, 0, 3}), Sorted(objects, true, false)) << "the final depth key alone";
    EXPECT_EQ((std::vector<int>{3, 0, 2, 1}), Sorted(objects, false));
}

TEST_F(ForwardSortTest, QueuesAndSortingLayersComeBeforeDepth)
{
    // Object 0 is the nearest but sits in queue 2450, so it draws last. Objects 1 and 2 share
    // queue 2000 and are ordered by depth, -4 before -900.
    std::vector<RenderObjectData> objects = {Entry(0, -1.0f, 2450), Entry(1, -900.0f, 2000), Entry(2, -4.0f, 2000)};
    EXPECT_EQ((std::vector<int>{2, 1, 0}), Sorted(objects, true));
    // Object 2 leads through its lower queue, although it ties in depth with object 1. The other
    // two share queue 3000 and go far to near.
    objects = {Entry(0, -900.0f, 3000), Entry(1, -1.0f, 3000), Entry(2, -1.0f, 2600)};
    EXPECT_EQ((std::vector<int>{2, 0, 1}), Sorted(objects, false));
    // Layer 1 outranks both queue and depth: object 0 was drawn ahead of object 1 for being
    // farther, and now goes behind it.
    objects[0].layering.layerAndOrder = MakeLayerAndOrder(1, 0);
    EXPECT_EQ((std::vector<int>{2, 1, 0}), Sorted(objects, false)) << "a higher sorting layer draws last";
}

TEST_F(ForwardSortTest, EveryFirstPassDrawsBeforeAnyLaterPass)
{
    // The two depths fall in different buckets, 0xBF and 0xC1. Were the bucket compared ahead of
    // the first-pass flag, object 0's second pass would come before object 1's first pass and the
    // checks below would fail.
    const std::vector<RenderObjectData> objects = {Entry(0, -1.0f), Entry(1, -9.0f)};
    std::vector<ForwardRenderPassData> passes = {
        {nullptr, 0, ForwardRenderPassData::kFirstPass | ForwardRenderPassData::kMultiPass},
        {nullptr, 0, 1u | ForwardRenderPassData::kMultiPass},
        {nullptr, 1, ForwardRenderPassData::kFirstPass | ForwardRenderPassData::kMultiPass},
        {nullptr, 1, 1u | ForwardRenderPassData::kMultiPass},
    };
    const ForwardSortInput input = {objects.data(), &m_Nodes, true};
    SortForwardPasses(passes.data(), passes.size(), input, true);
    EXPECT_NE(0u, passes[0].passWord & ForwardRenderPassData::kFirstPass);
    EXPECT_NE(0u, passes[1].passWord & ForwardRenderPassData::kFirstPass);
    EXPECT_EQ(0u, passes[2].passWord & ForwardRenderPassData::kFirstPass);
    EXPECT_EQ(0, passes[0].objectIndex) << "nearer first";
}

// The reference orders are strict weak orderings (else the sort could not
// be checked against them): irreflexive, asymmetric, transitive, and
// equivalence transitive, over every triple: entries of one node share their depth and differ in slot and
// batch key, entries of other nodes tie in depth with them.
template<class Less>
void ExpectStrictWeakOrder(const std::vector<ForwardRenderPassData>& e, Less less)
{
    // The loops also visit triples with repeated indices, which costs nothing in correctness: a
    // relation that is irreflexive and asymmetric passes them trivially. The cost grows with the
    // cube of the entry count, so the callers keep their lists short.
    const size_t n = e.size();
    for (size_t a = 0; a < n; ++a)
    {
        // A fatal assertion inside this helper only leaves the helper. The calling test goes on,
        // so a broken transparent order does not hide the result for the opaque one.
        ASSERT_FALSE(less(e[a], e[a])) << a;
        for (size_t b = 0; b < n; ++b)
        {
            if (less(e[a], e[b]))
            {
                ASSERT_FALSE(less(e[b], e[a])) << a << " " << b;
            }
            for (size_t c = 0; c < n; ++c)
            {
                if (less(e[a], e[b]) && less(e[b], e[c]))
                {
                    ASSERT_TRUE(less(e[a], e[c])) << a << " " << b << " " << c;
                }
                // Two entries are equivalent when neither is less than the other. If equivalence
                // did not carry over from a-b and b-c to a-c, groups of tied entries would have no
                // well-defined place in a sorted list.
                const bool eqAB = !less(e[a], e[b]) && !less(e[b], e[a]);
                const bool eqBC = !less(e[b], e[c]) && !less(e[c], e[b]);
                if (eqAB && eqBC)
                {
                    ASSERT_TRUE(!less(e[a], e[c]) && !less(e[c], e[a])) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST_F(ForwardSortTest, BothOrdersAreStrictWeakOrderings)
{
    // The fixed seed makes a failure repeat on the next run of the same build, so the printed
    // indices can be looked up again.
    std::mt19937 rng(7);
    // Two slots of node 8 and a node 9 at the same depth whose batch keys
    // fall between the slots' keys in the other order.
    std::vector<RenderObjectData> objects = {Entry(8, -1.0f, 3000, 0, 5), Entry(8, -1.0f, 3000, 1, 1), Entry(9, -1.0f, 3000, 0, 3)};
    for (uint32_t node = 0; node < 8; ++node)
    {
        const float depth = -float(rng() % 3);  // many equal depths across nodes
        const int slots = 1 + int(rng() % 3);
        // All slots of a node share its depth, but each draws its own queue and batch key. That
        // mixes entries that tie in depth with ones already separated by queue.
        for (int s = 0; s < slots; ++s)
        {
            RenderObjectData o = Entry(node, depth, int16_t(rng() % 2 == 0 ? 3000 : 2600), uint16_t(s), uint32_t(rng() % 4));
            // A quarter of the entries get a group whose upper part is 0 to 2 and whose low twelve
            // bits are 0 to 3, for example 0x2003. The rest keep the default, so grouped and
            // ungrouped entries meet at equal depth.
            if (rng() % 4 == 0)
                o.layering.sortingGroup = (uint32_t(rng() % 3) << 12) | (rng() % 4);
            objects.push_back(o);
        }
    }
    // Two batched nodes among unbatched ones exercise all three outcomes of CompareStaticBatch:
    // both batched, one batched, and undecided.
    m_Nodes.GetNode(3).staticBatchInfo.subMeshCount = 2;
    m_Nodes.GetNode(5).staticBatchInfo.subMeshCount = 1;
    std::vector<ForwardRenderPassData> entries;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        entries.push_back(ForwardRenderPassData{nullptr, int32_t(i), ForwardRenderPassData::kFirstPass});
        // Every third object also gets an entry with pass index 1 and no first-pass flag, so first
        // and later passes of the same object are compared as well.
        if (i % 3 == 0)
            entries.push_back(ForwardRenderPassData{nullptr, int32_t(i), 1u});
    }
    const ForwardSortInput input = {objects.data(), &m_Nodes, true};
    ExpectStrictWeakOrder(entries, [&](const ForwardRenderPassData& a, const ForwardRenderPassData& b) { return ForwardTransparentLess(input, a, b); });
    ExpectStrictWeakOrder(entries, [&](const ForwardRenderPassData& a, const ForwardRenderPassData& b) { return ForwardOpaqueLess(input, a, b); });
}

// The sort against the orders it encodes, over scenes that reach every key:
// sorting layers and orders, negative and large queues, both zeros and
// signed depths, sorting groups, slots, first and later passes, static
// batches (meshes whose IDs read as negative), lightmaps, two shaders and
// none, batch and instancing keys. After the sort no entry may be less
// than one before it, and entries the order leaves equivalent keep their
// list order.
TEST_F(ForwardSortTest, TheSortFollowsBothOrdersOverRandomScenes)
{
    // The null slot gives entries that ShaderID maps to 0, next to two real shaders. Entries store
    // the raw pointers, so both shaders have to outlive the last round.
    Shader* shaders[3] = {nullptr, Object::Produce<Shader>(), Object::Produce<Shader>()};
    // Both zeros and the positive depth separate buckets from values. By top byte the order is 0.0
    // (0x00), 2.5 (0x40), -0.0 (0x80). By value, 2.5 is the greatest and the two zeros tie. A
    // packed key that mixed up the two rules would fail with buckets either on or off.
    const float depths[] = {-0.0f, 0.0f, -1.0f, -4.0f, 2.5f, -1e-3f, -4000.0f};
    // The queue is signed 16-bit, so -100 must come before 2000. A key that packed the raw bits
    // would place it behind 32000.
    const int16_t queues[] = {2000, 2450, 2501, 3000, -100, 32000};
    const uint32_t instancingKeys[] = {0u, 5u, 0x80000000u, 0xFFFFFFFFu};
    std::mt19937 rng(11);
    for (int round = 0; round < 24; ++round)
    {
        // Nodes are rolled again each round, because batching, mesh and lightmap data belong to
        // the node and are shared by every object that refers to it.
        for (uint32_t node = 0; node < m_Nodes.GetNodeCount(); ++node)
        {
            RenderNode& n = m_Nodes.GetNode(node);
            const bool batched = rng() % 3 == 0;
            n.staticBatchInfo.subMeshCount = batched ? uint16_t(1 + rng() % 3) : 0;
            n.staticBatchInfo.firstSubMesh = uint16_t(rng() % 3);
            // Half of the IDs have their top bit set and read as negative, so they must sort ahead
            // of 0, 1 and 2 within a static batch key.
            n.meshID = rng() % 2 == 0 ? uint32_t(rng() % 3) : 0x80000000u + uint32_t(rng() % 2);
            n.lightmapIndex = rng() % 2 == 0 ? 0xFFFF : uint16_t(rng() % 2);
            n.dynamicLightmapIndex = rng() % 3 == 0 ? 1 : 0xFFFF;
        }
        std::vector<RenderObjectData> objects;
        // Forty-eight objects over sixteen nodes guarantee shared nodes, and the few values per
        // field make ties frequent enough to reach the last keys.
        for (int i = 0; i < 48; ++i)
        {
            RenderObjectData o = Entry(uint32_t(rng() % m_Nodes.GetNodeCount()), depths[rng() % 7], queues[rng() % 6],
                                       uint16_t(rng() % 3), uint32_t(rng() % 3) << (rng() % 2 == 0 ? 0 : 30));
            o.shader = shaders[rng() % 3];
            o.instancingKey = instancingKeys[rng() % 4];
            if (rng() % 3 == 0)
                o.layering.layerAndOrder = MakeLayerAndOrder(int16_t(int(rng() % 3) - 1), int16_t(int(rng() % 3) - 1));
            if (rng() % 4 == 0)
                o.layering.sortingGroup = (uint32_t(rng() % 3) << 12) | (rng() % 4);
            objects.push_back(o);
        }
        std::vector<ForwardRenderPassData> listed;
        for (size_t i = 0; i < objects.size(); ++i)
        {
            // An object adds one first-pass entry and at most one later entry, with index 1 or 2.
            // Object index and pass word together therefore identify an entry, which the lookup
            // below depends on.
            listed.push_back(ForwardRenderPassData{nullptr, int32_t(i), ForwardRenderPassData::kFirstPass | ForwardRenderPassData::kMultiPass});
            if (rng() % 2 == 0)
                listed.push_back(ForwardRenderPassData{nullptr, int32_t(i), uint32_t(1 + rng() % 2) | ForwardRenderPassData::kMultiPass});
        }
        // An entry's place in the list, by object and pass.
        const auto place = [&listed](const ForwardRenderPassData& e) {
            for (size_t i = 0; i < listed.size(); ++i)
                if (listed[i].objectIndex == e.objectIndex && listed[i].passWord == e.passWord)
                    return i;
            // The list size stands for "not found", and the caller rejects it before using the
            // result as an index.
            return listed.size();
        };
        for (const bool opaque : {true, false})
        {
            for (const bool buckets : {true, false})
            {
                const ForwardSortInput input = {objects.data(), &m_Nodes, buckets};
                const auto less = [&](const ForwardRenderPassData& a, const ForwardRenderPassData& b) {
                    return opaque ? ForwardOpaqueLess(input, a, b) : ForwardTransparentLess(input, a, b);
                };
                // Sorting a fresh copy lets each of the four combinations start from the same list
                // order. Sorting `listed` itself would also change what `place` reports.
                std::vector<ForwardRenderPassData> sorted = listed;
                SortForwardPasses(sorted.data(), sorted.size(), input, opaque);
                ASSERT_EQ(listed.size(), sorted.size());
                // Together with the size check, finding every sorted entry in the list and none of
                // them twice proves the output is a permutation. Without this, a sort that dropped
                // one entry and repeated another could still look ordered.
                std::vector<bool> seen(listed.size(), false);
                for (const ForwardRenderPassData& e : sorted)
                {
                    const size_t at = place(e);
                    ASSERT_LT(at, listed.size()) << "an entry that was not in the list";
                    ASSERT_FALSE(seen[at]) << "an entry twice";
                    seen[at] = true;
                }
                for (size_t i = 0; i < sorted.size(); ++i)
                {
                    // Comparing all pairs, not just neighbours, names the exact two entries that
                    // are out of place and does not rely on the reference order being transitive.
                    for (size_t j = i + 1; j < sorted.size(); ++j)
                    {
                        ASSERT_FALSE(less(sorted[j], sorted[i]))
                            << "round " << round << (opaque ? " opaque" : " transparent") << (buckets ? " buckets" : "") << ": entry " << j
                            << " (object " << sorted[j].objectIndex << ") belongs before entry " << i << " (object " << sorted[i].objectIndex << ")";
                        // Neither is less, which happens for static-batched entries with equal
                        // batch key, mesh and first submesh. The comparison gives no answer for
                        // them, so their earlier place in the list must decide.
                        if (!less(sorted[i], sorted[j]))
                        {
                            ASSERT_LT(place(sorted[i]), place(sorted[j])) << "round " << round << ": equivalent entries out of list order";
                        }
                    }
                }
            }
        }
    }
    DestroySingleObject(shaders[1]);
    DestroySingleObject(shaders[2]);
}

TEST_F(ForwardSortTest, ANodesSlotsDrawInSlotOrderAtEqualDepth)
{
    // One node, three slots with batch keys against their order.
    const std::vector<RenderObjectData> objects = {Entry(4, -9.0f, 3000, 2, 1), Entry(4, -9.0f, 3000, 0, 9), Entry(4, -9.0f, 3000, 1, 5)};
    // Slots 0, 1 and 2 carry batch keys 9, 5 and 1. Ordering by batch key first would give 0, 2, 1
    // instead, drawing the last slot first.
    EXPECT_EQ((std::vector<int>{1, 2, 0}), Sorted(objects, false));
}

TEST(ForwardPassChoiceTest, EachPathDrawsItsPassTypes)
{
    SharedMaterialData* material = SharedMaterialData::Create(kMemRenderer);
    struct Case
    {
        ShaderPassType type;
        bool lightmapped, vertexLit, additive;
        bool drawn;
    };
    // The three flags are lightmapped, vertex-lit and additive, followed by the expected answer.
    // ForwardAdd needs the additive flag, Vertex needs vertex lighting without a lightmap,
    // VertexLM needs both, and ForwardBase drops out under vertex lighting. ShadowCaster is
    // refused here, while Always is accepted with no flag set.
    const Case cases[] = {
        {kPassAlways, false, false, false, true},       {kPassForwardBase, false, false, false, true},
        {kPassForwardAdd, false, false, false, false},  {kPassForwardAdd, false, false, true, true},
        {kPassVertex, false, false, false, false},      {kPassVertex, false, true, false, true},
        {kPassVertex, true, true, false, false},        {kPassVertexLM, true, true, false, true},
        {kPassForwardBase, false, true, false, false},  {kPassShadowCaster, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.drawn, IsPassSuitable(0, 0, c.type, c.lightmapped, c.vertexLit, c.additive, *material)) << int(c.type) << " " << c.vertexLit;
    // Soft-vegetation passes need the quality option.
    EXPECT_FALSE(IsPassSuitable(0, ZezadoDad::Pass::kSoftVegetation, kPassAlways, false, false, false, *material));
    // Only the first argument changed from the check above, from 0 to 1, so the quality option
    // alone turns this pass on.
    EXPECT_TRUE(IsPassSuitable(1, ZezadoDad::Pass::kSoftVegetation, kPassAlways, false, false, false, *material));
    // A material that disables a light mode loses those passes only.
    material->disabledPasses.push_back(shadertag::kPassLightModeTagNameIDs[kPassForwardAdd]);
    // The table shows ForwardAdd accepted with these same flags, so the refusal comes from the
    // disabled light mode. ForwardBase staying accepted shows that the list is matched per light
    // mode.
    EXPECT_FALSE(IsPassSuitable(0, 0, kPassForwardAdd, false, false, true, *material));
    EXPECT_TRUE(IsPassSuitable(0, 0, kPassForwardBase, false, false, true, *material));
    material->Release();
}

// An off-screen camera over quads of the packed "Hidden/Internal-Colored",
// on the recording device.
class ForwardCameraFrameTest : public shadertest::PackedShaderTest
{
protected:
    // The forward loop is installed last, once shader, target and camera exist, and TearDown
    // removes it first. A new setup step that the loop depends on belongs before that final line.
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Shader = Load("Hidden/Internal-Colored");
        ASSERT_NE(nullptr, m_Shader);
        m_Shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Quad = m_Scene.MakeQuad();
        RenderTexture* target = m_Scene.MakeTarget(64, 64);
        ASSERT_NE(nullptr, target);
        // The camera's own near and far planes, unlike the other frames here.
        Camera* camera = m_Cameras.Make("Camera");
        ASSERT_NE(nullptr, camera);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(1.0f);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetTargetTexture(target);
        m_Loop.emplace(m_Hooks);
    }

    void TearDown() override
    {
        m_Loop.reset();
        // Renderers go while the renderer environment still stands. The objects they use, such as
        // quads and materials, are released after it, so no renderer is left pointing at a
        // destroyed mesh.
        m_Scene.DestroyRenderers();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_PassContext.reset();
        PackedShaderTest::TearDown();
    }

    Material* NewMaterial() { return m_Scene.MakeMaterial(m_Shader); }

    void AddQuad(Material* material, float x, float y, float z)
    {
        m_Scene.AddRenderer(material, m_Quad, Vector3f(x, y, z), Vector3f(0.2f, 0.2f, 1));
    }

    // Clearing the recorded calls first makes Draws() and Passes() describe this frame alone.
    // Calls made by setup or by an earlier frame would otherwise be added in.
    void RenderFrame()
    {
        Recorder().ClearCalls();
        GetRenderManager().RenderOffscreenCameras();
    }
    size_t Draws() { return Recorder().CountCalls("DrawBuffers"); }
    // Shaders can be set through either of two device calls, so both are summed and the count does
    // not depend on which one the loop takes.
    size_t Passes() { return Recorder().CountCalls("SetShadersThreadable") + Recorder().CountCalls("SetShadersMainThread"); }

    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    // The scene is constructed with a reference to m_Transforms, so that member must stay declared
    // above it. Members are built in declaration order and destroyed in reverse.
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    Shader* m_Shader = nullptr;
    Mesh* m_Quad = nullptr;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(ForwardCameraFrameTest, QuadsOfTwoMaterialsTakeOnePassAndOneBatchEach)
{
    Material* a = NewMaterial();
    Material* b = NewMaterial();
    // Interleaved in the scene, at depths that share a distance bucket.
    for (int i = 0; i < 6; ++i)
        AddQuad(i % 2 == 0 ? a : b, -0.6f + 0.2f * float(i), 0.0f, 5.0f + 0.1f * float(i));
    RenderFrame();
    // Strict depth order would alternate a, b, a, b, a, b and switch material at each quad. Within
    // one bucket the sort groups by material instead, leaving two runs.
    EXPECT_EQ(2u, Passes());
    EXPECT_EQ(2u, Draws()) << "three quads merged per material";
}

// The pass entries are sorted whether the list is short enough to sort on
// the calling thread or long enough for the sort job: quads of two
// materials interleaved at one depth still take one pass each.
TEST_F(ForwardCameraFrameTest, ShortAndLongListsAreSortedAlike)
{
    // The sizes straddle the threshold: one below it is the longest list sorted on the calling
    // thread, and the threshold itself is the shortest that goes to the job.
    for (size_t count : {size_t(2), size_t(7), kMinPassesForSortJob - 1, kMinPassesForSortJob, kMinPassesForSortJob + 33})
    {
        Material* a = NewMaterial();
        Material* b = NewMaterial();
        for (size_t i = 0; i < count; ++i)
            AddQuad(i % 2 == 0 ? a : b, 0.0f, 0.0f, 5.0f);
        RenderFrame();
        EXPECT_EQ(2u, Passes()) << count << " quads";
        // Only the pass count is pinned for every size. For draws it is enough that the frame was
        // not empty.
        EXPECT_GT(Draws(), 0u) << count << " quads";
        // Quads left over from this size would bring their two materials into the next frame and
        // raise its pass count above two.
        m_Scene.DestroyRenderers();
    }
}

TEST_F(ForwardCameraFrameTest, AnEmptySceneDrawsNothing)
{
    RenderFrame();
    EXPECT_EQ(0u, Draws());
    EXPECT_EQ(0u, Passes());
}

// A projector the render manager lists draws every quad in its frustum
// again, once, in the list whose queues hold its own: as the opaque list
// reaches its queue, after the list's last object when no later object
// does, or in the transparent list when its material is transparent, even
// with no transparent object to draw. Unlisted, it draws nothing.
TEST_F(ForwardCameraFrameTest, AListedProjectorDrawsItsReceiversOnceInItsQueue)
{
    Material* a = NewMaterial();
    Material* b = NewMaterial();
    // Different queues keep the two quads apart, giving the projector a place before, between and
    // after them in the opaque list.
    b->SetCustomRenderQueue(2450);
    AddQuad(a, -0.3f, 0.0f, 5.0f);
    AddQuad(b, 0.3f, 0.0f, 5.0f);
    RenderFrame();
    ASSERT_EQ(2u, Draws()) << "the quads alone";

    Material* projected = NewMaterial();
    Transform* at = m_Transforms.MakeWithGameObject("Projector");
    ASSERT_NE(at, nullptr);
    // The manager is given a pointer to this local object, so it has to be removed again before
    // the test returns.
    Projector projector;
    projector.gameObject = &at->GetGameObject();
    // Both quads lie well inside the frustum: depth 5 is between the planes at 1 and 20, and a 60
    // degree field reaches about 2.9 to each side there (5 times tan 30), against offsets of 0.3.
    projector.parameters.nearClipPlane = 1.0f;
    projector.parameters.farClipPlane = 20.0f;
    projector.parameters.fieldOfView = 60.0f;
    projector.parameters.aspectRatio = 1.0f;
    projector.material = PPtr<Material>(projected);
    RenderManager& manager = GetRenderManager();
    manager.AddProjector(9, &projector);
    struct Case { int queue; const char* what; };
    const Case cases[] = {{2000, "as the list reaches the first quad's queue"},
                          {2450, "as the list reaches the second quad's queue"},
                          {2460, "after the opaque list's last quad"},
                          {3000, "in the transparent list"}};
    for (const Case& c : cases)
    {
        // A projector drawn in both lists, or once per queue step, would give six draws or more,
        // and one that was skipped would leave two. Four means exactly one extra draw per
        // receiver.
        projected->SetCustomRenderQueue(c.queue);
        RenderFrame();
        EXPECT_EQ(4u, Draws()) << c.what << ": both quads, then both again under the projector";
    }
    manager.RemoveProjector(&projector);
    RenderFrame();
    // Returning to the baseline of two also shows that the earlier frames left no projector draws
    // behind.
    EXPECT_EQ(2u, Draws()) << "no longer listed";
}

using ZezadoDad::FastPropertyName;
// ---- instanced drawing ----------------------------------------------------------------


using namespace instancedshadertest;

// The recording device that also keeps what an instanced draw hands on:
// the instance count of every draw range and the bytes of every
// constant-buffer update.
class CapturingDevice : public RecordingGfxDevice
{
public:
    CapturingDevice() : RecordingGfxDevice(shadertest::GLESOptions()) {}
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
    {
        // Counts are kept per range, not per call: one call with ranges of 3 and 2 instances adds
        // two entries. The call is then passed on, so the base recording still sees it.
        for (int i = 0; i < drawRangeCount; ++i)
            instanceCounts.push_back(drawRanges[i].instanceCount);
        RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
    }
    // The recording device keeps no declarations; an instanced draw needs
    // one to name.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
    {
        // Each request makes a new declaration, and the device owns it until it is destroyed.
        // Holding them through unique_ptr keeps the returned addresses valid when the vector
        // grows.
        m_Declarations.push_back(std::make_unique<VertexDeclaration>(channels));
        return m_Declarations.back().get();
    }
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
    {
        (void)key;
        // The bytes are copied because the caller's memory need only be valid during the call.
        // Null or empty updates are left out, so the number of uploads equals the number of
        // updates that carried data.
        if (data != nullptr && size != 0)
            uploads.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    std::vector<uint32_t> instanceCounts;
    std::vector<std::vector<uint8_t>> uploads;

private:
    std::vector<std::unique_ptr<VertexDeclaration>> m_Declarations;
};

// The renderer argument is ignored. The fixture's Device() casts to CapturingDevice, which is
// valid only because this factory is the one handed to m_Device.
GfxDevice* MakeCapturingDevice(GfxDeviceRenderer) { return ZELTO_NEW(CapturingDevice, kMemGfxDevice)(); }

class InstancedForwardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ASSERT_NE(nullptr, m_Device.GetDevice());
        m_Shaders.emplace();
        m_Instancing.emplace();
        // If instancing were off, the quads would take another drawing route and the run counts
        // below would fail for an unrelated reason, so setup stops here.
        ASSERT_TRUE(Instancing::IsEnabled());
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Shader = LoadInstancedShader(m_Shaders->Made(), true);
        ASSERT_TRUE(m_Shader != nullptr && m_Shader->IsSupported());
        // A unit quad and one twice its size, so two quads are two meshes.
        m_Quads[0] = m_Scene.MakeQuad(1.0f);
        m_Quads[1] = m_Scene.MakeQuad(2.0f);
        RenderTexture* target = m_Scene.MakeTarget(64, 64);
        ASSERT_NE(nullptr, target);
        ASSERT_NE(nullptr, framescenetestsupport::MakeOrthoCamera(m_Cameras, target));
        m_Loop.emplace(m_Hooks);
    }

    void TearDown() override
    {
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_PassContext.reset();
        m_Instancing.reset();
        m_Shaders.reset();
        // Device capabilities are global to the process. Putting the defaults back last keeps this
        // fixture's instancing settings from reaching tests that run later.
        ZezadoDad::SetRuntimeShaderDeviceCaps(ZezadoDad::RuntimeShaderDeviceCaps());
    }

    Material* NewMaterial(bool instancing)
    {
        Material* material = m_Scene.MakeMaterial(m_Shader);
        // The shader is the same in both cases, so this switch alone separates the instanced tests
        // from the dynamic batching one.
        material->SetEnableInstancingVariants(instancing);
        return material;
    }

    // Passing mesh 1 picks the larger quad, which is a different mesh object. A negative scaleX
    // mirrors the quad without touching its mesh or material.
    MeshRenderer* AddQuad(Material* material, float x, float y, float z, int mesh = 0, float scaleX = 0.2f)
    {
        return m_Scene.AddRenderer(material, m_Quads[mesh], Vector3f(x, y, z), Vector3f(scaleX, 0.2f, 1));
    }

    // The renderer's own colour, as a property block would set it.
    static void SetColor(MeshRenderer& renderer, const Vector4f& color)
    {
        ShaderPropertySheet* own = renderer.GetCustomPropertiesRememberToUpdateHash();
        own->SetVector(FastPropertyName("_Color"), color, 0);
        // The sheet's hash has to be recomputed after the last value is set. Otherwise it would
        // still describe the earlier contents.
        own->ComputeHash();
    }

    void RenderFrame()
    {
        Device().instanceCounts.clear();
        Device().uploads.clear();
        GetRenderManager().RenderOffscreenCameras();
    }
    CapturingDevice& Device() { return static_cast<CapturingDevice&>(*m_Device.GetRecordingDevice()); }
    std::vector<uint32_t> InstanceCounts() { return Device().instanceCounts; }

    shadertest::ScopedBuiltinParamNames m_Names;
    shadertest::ScopedTestProgramFactory m_Factory;
    ScopedRecordingGfxDevice m_Device{&MakeCapturingDevice};
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<ScopedInstancingCaps> m_Instancing;

    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    Shader* m_Shader = nullptr;
    Mesh* m_Quads[2] = {};
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(InstancedForwardTest, SameMeshAndMaterialBecomeOneInstancedDrawAndTheKeywordEndsOff)
{
    Material* material = NewMaterial(true);
    for (int i = 0; i < 5; ++i)
        AddQuad(material, -0.8f + 0.4f * float(i), 0.0f, 5.0f + 0.01f * float(i));
    RenderFrame();
    // The single entry says two things: there was one draw range in the whole frame, and it
    // covered all five quads.
    EXPECT_EQ(InstanceCounts(), (std::vector<uint32_t>{5}));
    EXPECT_EQ(Device().uploads.size(), 1u);
    // The shared pass context outlives the draw. A keyword left on would let later, non-instanced
    // draws select the instancing variant.
    EXPECT_FALSE(GetSharedPassContext()->keywords.IsEnabled(keywords::kInstancingOn));
}

// Five quads of one material, drawn as these instanced runs (their sizes,
// in any order): the table gives what makes a run break.
struct BreakCase
{
    // Counts are listed in ascending order, since the test sorts what it measured before
    // comparing. The setup functions are lambdas without captures, which is what lets them convert
    // to a plain function pointer.
    const char* what;
    void (*setUp)(std::vector<MeshRenderer*>& quads, Mesh* otherMesh);
    std::vector<uint32_t> instanceCounts;
};

TEST_F(InstancedForwardTest, RunsBreakWhereTheBlockCannotCarryTheDifference)
{
    const BreakCase cases[] = {
        {"nothing differs", [](std::vector<MeshRenderer*>&, Mesh*) {}, {5}},
        {"own colours travel per instance",
         [](std::vector<MeshRenderer*>& q, Mesh*) {
             // Five different reds, from 0 to 0.8, still end in one run of five, because the block
             // has a colour slot for each instance.
             for (size_t i = 0; i < q.size(); ++i)
                 SetColor(*q[i], Vector4f(float(i) * 0.2f, 0, 0, 1));
         },
         {5}},
        {"two quads of another mesh: one run, a draw per mesh",
         [](std::vector<MeshRenderer*>& q, Mesh* other) {
             // Quads 3 and 4 change mesh, leaving three of the first and two of the second. A
             // single instanced draw repeats one mesh, so the counts split into 2 and 3.
             q[3]->SetSharedMesh(PPtr<Mesh>(other));
             q[4]->SetSharedMesh(PPtr<Mesh>(other));
         },
         {2, 3}},
        {"an own value the pass reads outside the block",
         [](std::vector<MeshRenderer*>& q, Mesh*) {
             ShaderPropertySheet* own = q[4]->GetCustomPropertiesRememberToUpdateHash();
             own->SetVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1), 0);
             // The own colour set just before is harmless, as the earlier case shows. This float
             // is read outside the per-instance block, so quad 4 cannot share a draw with the
             // others, giving 1 and 4.
             own->SetFloat(FastPropertyName("zelto_BaseInstanceID"), 3.0f, 0);
             own->ComputeHash();
         },
         {1, 4}},
    };
    for (const BreakCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new material per case keeps property changes and batch keys of one case out of the
        // next.
        Material* material = NewMaterial(true);
        std::vector<MeshRenderer*> quads;
        for (int i = 0; i < 5; ++i)
            quads.push_back(AddQuad(material, -0.8f + 0.4f * float(i), 0.0f, 5.0f + 0.01f * float(i)));
        c.setUp(quads, m_Quads[1]);
        RenderFrame();
        std::vector<uint32_t> counts = InstanceCounts();
        std::sort(counts.begin(), counts.end());
        EXPECT_EQ(counts, c.instanceCounts);
        // Quads of a finished case remain in the scene until TearDown. Deactivating them keeps
        // them out of the next frame, where they would add runs of their own.
        for (MeshRenderer* q : quads)
            q->GetGameObject().SetSelfActive(false);
    }
}

TEST_F(InstancedForwardTest, OtherMaterialsAndMirroredObjectsStartNewRuns)
{
    Material* a = NewMaterial(true);
    Material* b = NewMaterial(true);
    for (int i = 0; i < 4; ++i)
        AddQuad(i % 2 == 0 ? a : b, -0.6f + 0.4f * float(i), 0.0f, 5.0f + 0.01f * float(i));
    RenderFrame();
    std::vector<uint32_t> counts = InstanceCounts();
    // Four alternating quads must regroup into two runs of two. Both counts are equal, so no
    // sorting is needed before this comparison.
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 2})) << "one run per material";

    // A mirrored quad of material a draws in a run of its own.
    AddQuad(a, 0.6f, 0.5f, 5.5f, 0, -0.2f);
    // Mirroring one axis reverses the winding of the triangles, and culling state cannot change
    // inside one draw. The fifth quad shares mesh and material a with an existing run, yet it adds
    // a run of 1 instead of making that one 3.
    RenderFrame();
    counts = InstanceCounts();
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 2}));
}

TEST_F(InstancedForwardTest, AMaterialWithoutInstancingBatchesDynamically)
{
    Material* material = NewMaterial(false);
    for (int i = 0; i < 4; ++i)
        AddQuad(material, -0.6f + 0.4f * float(i), 0.0f, 5.0f);
    RenderFrame();
    // An instance count of 0 marks an ordinary draw. One entry for four quads means they were
    // merged into a single draw, and with no instancing block there is nothing to upload.
    EXPECT_EQ(InstanceCounts(), (std::vector<uint32_t>{0})) << "one merged, not instanced, draw";
    EXPECT_TRUE(Device().uploads.empty());
}

// The instancing block of one run, instance by instance: each renderer's
// object-to-world matrix at 0 and its colour (own, or the material's) at
// 64, in draw order (nearest first).
TEST_F(InstancedForwardTest, TheBlockHoldsEachInstancesMatrixAndColour)
{
    Material* material = NewMaterial(true);
    // This colour is the fallback that the third row expects, since that quad sets none of its
    // own. Distinct components would reveal swapped channels.
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    struct Row
    {
        float x, y, z;
        bool ownColor;
        Vector4f color;
    };
    // Depth rises by 0.01 from row to row, so the nearest-first draw order equals the row order
    // and instance i can be compared with row i. Equal or shuffled depths would break that match.
    const Row rows[] = {
        {-0.5f, 0.5f, 5.00f, true, Vector4f(1, 0, 0, 1)},
        {0.5f, 0.5f, 5.01f, true, Vector4f(0, 1, 0, 1)},
        {-0.5f, -0.5f, 5.02f, false, Vector4f(0.25f, 0.5f, 0.75f, 1.0f)},
        {0.5f, -0.5f, 5.03f, true, Vector4f(0, 0, 1, 0.5f)},
    };
    std::vector<MeshRenderer*> renderers;
    for (const Row& row : rows)
    {
        MeshRenderer* r = AddQuad(material, row.x, row.y, row.z);
        if (row.ownColor)
            SetColor(*r, row.color);
        renderers.push_back(r);
    }
    RenderFrame();
    // Everything below assumes a single run of four. With a split run, the offsets would point
    // into the wrong block, so the test stops here instead.
    ASSERT_EQ(InstanceCounts(), (std::vector<uint32_t>{4}));
    const std::vector<std::vector<uint8_t>> uploads = Device().uploads;
    ASSERT_EQ(uploads.size(), 1u);
    // The upload may be larger than four instances need, so only the lower bound is checked. It
    // also keeps the reads below inside the buffer.
    ASSERT_GE(uploads[0].size(), size_t(4 * kInstanceStride));
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        float matrix[16], color[4];
        // Instance i starts at i times the stride, and its 16 floats fill 64 bytes. The uploaded
        // data is a plain byte array, so the values are copied out instead of being read through a
        // float pointer.
        std::memcpy(matrix, uploads[0].data() + i * kInstanceStride, sizeof(matrix));
        std::memcpy(color, uploads[0].data() + i * kInstanceStride + kColorOffset, sizeof(color));
        const Matrix4x4f expected = renderers[i]->GetTransform()->GetLocalToWorldMatrix();
        for (int k = 0; k < 16; ++k)
            EXPECT_FLOAT_EQ(matrix[k], expected.GetPtr()[k]) << k;
        // Column-major: the translation is the fourth column.
        EXPECT_FLOAT_EQ(matrix[12], rows[i].x);
        // Checking against the row as well as the renderer's own matrix catches a transform that
        // was itself never placed, which the comparison above would accept.
        EXPECT_FLOAT_EQ(matrix[13], rows[i].y);
        EXPECT_FLOAT_EQ(color[0], rows[i].color.x);
        EXPECT_FLOAT_EQ(color[1], rows[i].color.y);
        EXPECT_FLOAT_EQ(color[2], rows[i].color.z);
        EXPECT_FLOAT_EQ(color[3], rows[i].color.w);
    }
}


} // namespace ForwardRenderLoopTestsFile

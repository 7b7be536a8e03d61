/*
 * Checks how a renderer's state is packed, flattened into render nodes and serialized. Most tests
 * make a renderer through the shared environment, set its fields, flatten it into a one-node queue
 * and compare the node with the source, often counting references before and after the queue is
 * reset. Others cover the queue's cleanup slots, material lookup for jobs, and reading the stream
 * back in both the current and an older layout. The fixture owns the sheets and materials, and its
 * teardown releases them only after the queue has let go of its nodes.
 */
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RendererTestsFile
{

namespace RendererTests
{
    // A sheet with one float, hashed; the test holds one reference.
    ShaderPropertySheet* MakeSheet(float value)
    {
        ShaderPropertySheet* sheet = ShaderPropertySheet::Create(kMemShader);
        sheet->SetFloat(ZezadoDad::FastPropertyName("_RendererTestValue"), value, 0);
        // Nodes carry the sheet's hash, so it has to be computed after the last value is set and
        // before the sheet is flattened.
        sheet->ComputeHash();
        return sheet;
    }

    // An older layout: the switches as ints, most fields missing, the
    // sorting order before the layer value and as an int.
    struct OldRendererForm
    {
        PPtr<GameObject> gameObject;
        bool enabled = false;
        // 7 needs three bits but the renderer's field has two, so the converted value must come
        // out as 7 & 3 = 3.
        int32_t castShadows = 7;
        int32_t receiveShadows = 0;
        uint32_t renderingLayerMask = 0x55;
        dynamic_array<PPtr<Material>> materials{kMemTempAlloc};
        // An int here, while the current layout stores SInt16, so reading it takes a conversion as
        // well as a match by name.
        int32_t sortingOrder = -20;
        // Carries the current class's name, so the old layout is presented as the same type with
        // different fields.
        static const char* GetTypeString() { return "TestRenderer"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(gameObject, "m_GameObject");
            transfer.Transfer(enabled, "m_Enabled");
            transfer.Align();
            transfer.Transfer(castShadows, "m_CastShadows");
            transfer.Transfer(receiveShadows, "m_ReceiveShadows");
            transfer.Transfer(renderingLayerMask, "m_RenderingLayerMask");
            transfer.Transfer(materials, "m_Materials");
            transfer.Transfer(sortingOrder, "m_SortingOrder");
        }
    };

    class RendererTest : public ::testing::Test
    {
    protected:
        // The queue is reset first because its nodes hold references to sheets and material data.
        // Sheets lose the test's reference next, then the materials are destroyed, and last the
        // default kept for jobs is released. The renderers are still alive throughout, since the
        // environment is a member and is destroyed after teardown.
        void TearDown() override
        {
            m_Queue.Reset();
            for (ShaderPropertySheet* sheet : m_Sheets)
                sheet->Release();
            for (Material* m : m_Materials)
                DestroySingleObject(m);
            BaseRenderer::ReleaseDefaultMaterialForJobs();
        }
        // Hands out a borrowed pointer: the one reference belongs to the list and is released at
        // teardown, so tests must not release it themselves.
        ShaderPropertySheet* Sheet(float value)
        {
            m_Sheets.push_back(MakeSheet(value));
            return m_Sheets.back();
        }
        // The material is destroyed at teardown. A test that destroys one itself has to take it
        // off the list first.
        Material* NewMaterial(int queue)
        {
            Material* m = Material::CreateMaterial(nullptr, Object::kHideNone);
            m->SetCustomRenderQueue(queue);
            m_Materials.push_back(m);
            return m;
        }
        // Flattens `r` into slot 0 of a fresh one-node queue.
        RenderNode& Flatten(Renderer& r)
        {
            // The allocator draws on the queue's pages, so it is initialized again for each
            // flattening, after the queue has been resized. The returned reference is good only
            // until the queue is next reset or resized.
            m_Queue.Resize(1);
            m_Allocator.Initialize(m_Queue.GetPageAllocator());
            DeprecatedSourceData source;
            source.nodeIndex = 0;
            source.allocator = &m_Allocator;
            EXPECT_EQ(0u, r.AddAsRenderNode(m_Queue, source));
            return m_Queue.GetNode(0);
        }

        // Members are destroyed in reverse order, so the allocator goes before the queue whose
        // pages it uses, and the environment outlives both.
        RendererTestEnvironment m_Env;
        RenderNodeQueue m_Queue{kMemRenderer};
        PerThreadPageAllocator m_Allocator;
        std::vector<ShaderPropertySheet*> m_Sheets;
        std::vector<Material*> m_Materials;
    };
}

using RendererTests::RendererTest;

TEST(RendererTypesTests, TypeNamesAndTableSizeMatchTheCallbackTables)
{
    // The two enums are declared separately, so a type added to only one of them stops the build
    // here.
    static_assert(int(kRendererTypeCount) == int(GlobalCallbacks::kRendererTypeCount), "one callback list per renderer type");
    const struct { RendererType type; const char* name; } rows[] = {
        {kRendererUnknown, "Unknown"}, {kRendererMesh, "MeshRenderer"}, {kRendererSprite, "SpriteRenderer"},
        {kRendererIntermediate, "IntermediateRenderer"}, {kRendererBatchRendererGroup, "BatchRendererGroup"},
        {kRendererSpriteRendererGroup, "SpriteRendererGroup"}, {kRendererIntermediateInstancedBatched, "IntermediateInstancedBatched"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(row.name, gRendererTypeNames[row.type]);
}

namespace CleanupSlotTest
{
    // Collects entry IDs in the order the callbacks ran. The queue pointer is there for the
    // callback that fills slots from inside a reset.
    struct Log
    {
        std::vector<int> ran;
        RenderNodeQueue* queue = nullptr;
    };
    struct Entry
    {
        Log* log;
        int id;
    };
    void Record(void* data)
    {
        Entry& entry = *static_cast<Entry*>(data);
        entry.log->ran.push_back(entry.id);
    }
    // Slot 10's work fills a later and an earlier slot while the slots run.
    Entry s_Later, s_Earlier;
    void RecordAndRefill(void* data)
    {
        Record(data);
        Log& log = *static_cast<Entry*>(data)->log;
        // The queue keeps only the pointer until the slot runs, which is after this function has
        // returned, so the entries are statics and not locals.
        s_Later = Entry{&log, 20};
        s_Earlier = Entry{&log, 2};
        log.queue->SetCleanupCallback(20, &Record, &s_Later);
        log.queue->SetCleanupCallback(2, &Record, &s_Earlier);
    }
}

// The work left in a queue's slots runs once per fill, in slot order, at the
// next reset (or destruction); refilling or emptying a slot runs what it held.
TEST(RenderNodeQueueTests, CleanupSlotsRunOncePerFillInSlotOrder)
{
    using namespace CleanupSlotTest;
    // Declared outside the block below, because the queue's destructor still runs callbacks that
    // write to the log and read the entries.
    Log log;
    std::vector<Entry> entries;
    // Slots hold pointers into this vector, so it must not reallocate. The test creates 13 entries
    // in all; raise the reserve if more than 16 are ever needed.
    entries.reserve(16);
    auto entry = [&](int id) { entries.push_back(Entry{&log, id}); return &entries.back(); };
    {
        RenderNodeQueue queue(kMemTempAlloc);
        log.queue = &queue;
        queue.Reset();
        EXPECT_TRUE(log.ran.empty()) << "a new queue has no work in its slots";
        // Filled out of order on purpose: the ascending order expected after the reset can then
        // come only from the slot numbers. 63 and 64 sit on both sides of a multiple of 64.
        const int slots[] = {70, 3, 111, 64, 0, 63};
        for (int slot : slots)
            EXPECT_TRUE(queue.SetCleanupCallback(slot, &Record, entry(slot)));
        // The valid range is 0 to kCleanupSlotCount - 1. A refused callback is dropped and not
        // run, which is why neither -1 nor 999 appears in the log after the reset.
        EXPECT_FALSE(queue.SetCleanupCallback(-1, &Record, entry(-1)));
        EXPECT_FALSE(queue.SetCleanupCallback(RenderNodeQueue::kCleanupSlotCount, &Record, entry(999)));
        queue.Reset();
        EXPECT_EQ(log.ran, (std::vector<int>{0, 3, 63, 64, 70, 111}));
        log.ran.clear();
        queue.Resize(2);
        EXPECT_TRUE(log.ran.empty()) << "each fill runs once";

        // The second fill of slot 5 runs 50 at once and leaves 51 waiting. Clearing slot 6 with a
        // null callback likewise runs 60 at once, so the reset afterwards has only 51 left to add.
        queue.SetCleanupCallback(5, &Record, entry(50));
        queue.SetCleanupCallback(5, &Record, entry(51));
        EXPECT_EQ(log.ran, (std::vector<int>{50}));
        queue.SetCleanupCallback(6, &Record, entry(60));
        queue.SetCleanupCallback(6, nullptr, nullptr);
        EXPECT_EQ(log.ran, (std::vector<int>{50, 60}));
        queue.Reset();
        EXPECT_EQ(log.ran, (std::vector<int>{50, 60, 51}));
        log.ran.clear();

        // Slot 10 logs 10 and then fills slots 20 and 2 during the pass. Slot 20 lies ahead and
        // runs in the same reset; slot 2 has been passed already and stays filled.
        queue.SetCleanupCallback(10, &RecordAndRefill, entry(10));
        queue.Reset();
        EXPECT_EQ(log.ran, (std::vector<int>{10, 20})) << "a slot filled behind the running one waits for the next reset";
        log.ran.clear();
        // Left in place together with slot 2, so that destroying the queue has two slots to run,
        // again in slot order: 2, then 100.
        queue.SetCleanupCallback(100, &Record, entry(100));
    }
    EXPECT_EQ(log.ran, (std::vector<int>{2, 100})) << "destruction runs what is left";
}

// Layer and order are each shifted by 32768 to become unsigned, with the layer in the high half.
// For (1, -3) that gives 0x8001 and 32765 = 0x7FFD, so the word is 0x80017FFD.
TEST(RendererTypesTests, SortingWordTable)
{
    const struct { int16_t layer; int16_t order; uint32_t word; } rows[] = {
        {0, 0, 0x80008000u}, {1, -3, 0x80017FFDu}, {-1, 0, 0x7FFF8000u}, {0, 32767, 0x8000FFFFu}, {-32768, -32768, 0x00000000u},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.word, MakeLayerAndOrder(row.layer, row.order)) << row.layer << "," << row.order;
    // Unsigned order of the words is the order of (layer, order).
    EXPECT_LT(MakeLayerAndOrder(-1, 100), MakeLayerAndOrder(0, -100));
    // With equal layers the low half decides: 0x7FFF for order -1 is below 0x8000 for order 0.
    EXPECT_LT(MakeLayerAndOrder(0, -1), MakeLayerAndOrder(0, 0));
}

TEST_F(RendererTest, NewRendererDefaults)
{
    TestRenderer* r = m_Env.Make("Defaults");
    const SharedRendererData& d = r->GetRendererData();
    // The rows cover all 32 bits without a gap or overlap (6+2+1+1+2+1+2+3+2+1+11), so a stray bit
    // anywhere in the word fails one of them. A new field has to be split out of the unassigned
    // rows.
    const struct { const char* name; uint32_t shift, bits, value; } flags[] = {
        {"type", 0, 6, TestRenderer::kTestType}, {"cast shadows", 6, 2, 1}, {"receive shadows", 8, 1, 1}, {"bit 9", 9, 1, 0},
        {"motion vectors", 10, 2, 1}, {"visible", 12, 1, 0}, {"reflection probes", 13, 2, 1}, {"light probes", 15, 3, 1},
        {"ray tracing", 18, 2, 0}, {"dynamic occludee", 20, 1, 1}, {"high bits", 21, 11, 0},
    };
    for (const auto& f : flags)
        EXPECT_EQ(f.value, RendererFlags::Get(d.rendererFlags, f.shift, f.bits)) << f.name;
    EXPECT_EQ(0x80008000u, d.globalLayeringData.layerAndOrder);
    // The group word keeps the ID in its upper 20 bits and the order in the lower 12. All ID bits
    // set with order 0 is the state of a renderer in no group.
    EXPECT_EQ(0xFFFFF000u, d.globalLayeringData.sortingGroup);
    EXPECT_EQ(0xFFFF, d.lightmapIndex);
    EXPECT_EQ(0xFFFF, d.dynamicLightmapIndex);
    EXPECT_EQ(1u, d.renderingLayerMask);
    EXPECT_TRUE(d.lightmapST == Vector4f(1, 1, 0, 0));
    EXPECT_EQ(1, r->GetMaterialCount());
    EXPECT_TRUE(r->GetEnabled());
    EXPECT_EQ(kNoSortingGroupID, r->GetSortingGroupID(0));
}

TEST_F(RendererTest, SortingOrderAndGroupWords)
{
    TestRenderer* r = m_Env.Make("Sorted");
    // The first argument is the layer's ID and the second its value; only the value enters the
    // word. Layer 1 gives 0x8001 and order -3 gives 0x7FFD.
    r->SetSortingLayer(7, 1);
    r->SetSortingOrder(-3);
    EXPECT_EQ(0x80017FFDu, r->GetRendererData().globalLayeringData.layerAndOrder);
    // The two setters write separate parts of one word: 0x12345 shifted left by 12, plus 0xABC, is
    // 0x12345ABC. Reading the ID with argument 3 returns what was set with argument 0.
    r->SetSortingGroupID(0, 0x12345);
    r->SetSortingGroupOrder(0, 0xABC);
    EXPECT_EQ(0x12345ABCu, r->GetRendererData().globalLayeringData.sortingGroup);
    EXPECT_EQ(0x12345u, r->GetSortingGroupID(3));
    EXPECT_EQ(0xABCu, r->GetSortingGroupOrder(0));
}

// With no material slots there is nothing to build a per-slot list from, yet the renderer's own
// sheet must still reach the node.
TEST_F(RendererTest, NodeWithoutMaterialsStillDescribesTheRendererSheet)
{
    TestRenderer* r = m_Env.Make("Bare");
    r->SetMaterialCount(0);
    ShaderPropertySheet* own = r->GetCustomPropertiesRememberToUpdateHash();
    own->SetFloat(ZezadoDad::FastPropertyName("_RendererTestValue"), 2.0f, 0);
    own->ComputeHash();
    const int refs = own->GetRefCount();
    RenderNode& node = Flatten(*r);
    EXPECT_EQ(0, node.materialCount);
    EXPECT_EQ(nullptr, node.sharedMaterials);
    EXPECT_FALSE(node.customProps.IsList());
    EXPECT_EQ(own, node.customProps.GetSheet());
    // Shifting the hash left by one leaves the lowest bit clear. That bit tells a single sheet
    // from a list, whose hash word is 1.
    EXPECT_EQ(own->GetHash() << 1, node.customProps.hashWord);
    EXPECT_EQ(own->GetLayoutHash(), node.customProps.layoutHash);
    // The node takes one reference of its own, which keeps the sheet alive while the queue is in
    // use and is given back by the reset below.
    EXPECT_EQ(refs + 1, own->GetRefCount());
    EXPECT_EQ(r->GetInstanceID(), node.instanceID);
    EXPECT_EQ(static_cast<BaseRenderer*>(r), node.renderer);
    m_Queue.Reset();
    EXPECT_EQ(refs, own->GetRefCount());
}

TEST_F(RendererTest, NodeCopiesTheSharedBlockAndFillsTheRest)
{
    TestRenderer* r = m_Env.Make("Copied", Vector3f(3, 4, 5));
    r->GetGameObject().SetLayer(9);
    r->SetSortingOrder(12);
    r->GetWritableRendererData().lightmapIndex = 4;
    r->GetWritableRendererData().rendererPriority = -7;
    // Brings the transform's position and the world bounds into the renderer's data; flattening
    // copies that data, so the update has to come first.
    m_Env.Manager().UpdateAll(m_Env.Scene());
    RenderNode& node = Flatten(*r);
    EXPECT_TRUE(node.localToWorld.GetPosition() == Vector3f(3, 4, 5));
    EXPECT_TRUE(node.worldAABB == r->GetRendererData().worldAABB);
    EXPECT_EQ(r->GetRendererData().globalLayeringData.layerAndOrder, node.globalLayeringData.layerAndOrder);
    EXPECT_EQ(4, node.lightmapIndex);
    EXPECT_EQ(-7, node.rendererPriority);
    EXPECT_EQ(9u, node.layer);
    EXPECT_EQ(0u, node.nodeKind);
    EXPECT_EQ(0u, node.meshID);
    // From here on, the fields have no source in a plain renderer and must hold their neutral
    // values: null callbacks and index -1.
    EXPECT_EQ(nullptr, node.drawCallback);
    EXPECT_EQ(nullptr, node.cleanupCallback);
    EXPECT_EQ(-1, node.proxyVolumeHandle);
    EXPECT_EQ(-1, node.anchorProbeIndex);
    // No probe anchor is set, so the renderer's own world bounds stand in for the anchor's.
    EXPECT_TRUE(node.anchorBounds == node.worldAABB);
}

// The source packs two values into one word: the low 16 bits are the fade and the bits above them
// the kind. 0x0002CDEF splits into 0xCDEF and 2.
TEST_F(RendererTest, LodFadeValueSplitsIntoFadeAndKind)
{
    TestRenderer* r = m_Env.Make("Fade");
    m_Queue.Resize(1);
    m_Allocator.Initialize(m_Queue.GetPageAllocator());
    DeprecatedSourceData source;
    source.allocator = &m_Allocator;
    source.lodFade = 0x0002CDEFu;
    r->AddAsRenderNode(m_Queue, source);
    EXPECT_EQ(0xCDEF, m_Queue.GetNode(0).lodFade);
    EXPECT_EQ(2, m_Queue.GetNode(0).lodFadeKind);
}

// Failure is reported as 0xFFFFFFFF, not as an index. Each case breaks one input only: index 1 is
// the first one past a one-node queue, and it is set back to 0 before the allocator is taken away.
TEST_F(RendererTest, BadSourceDataProducesNoNode)
{
    TestRenderer* r = m_Env.Make("Bad");
    m_Queue.Resize(1);
    m_Allocator.Initialize(m_Queue.GetPageAllocator());
    DeprecatedSourceData source;
    source.allocator = &m_Allocator;
    source.nodeIndex = 1;
    EXPECT_EQ(0xFFFFFFFFu, r->AddAsRenderNode(m_Queue, source));
    source.nodeIndex = 0;
    source.allocator = nullptr;
    EXPECT_EQ(0xFFFFFFFFu, r->AddAsRenderNode(m_Queue, source));
}

// Slot 0 holds a live material, slot 1 is left empty and slot 2 refers to a destroyed one. The
// last two must come out alike, with queue -1 and not the 3000 the destroyed material had.
TEST_F(RendererTest, MissingOrDestroyedMaterialGivesTheDefaultWithQueueMinusOne)
{
    TestRenderer* r = m_Env.Make("Slots");
    Material* live = NewMaterial(2450);
    Material* doomed = NewMaterial(3000);
    r->SetMaterialCount(3);
    r->SetMaterial(PPtr<Material>(live), 0);
    r->SetMaterial(PPtr<Material>(doomed), 2);
    // Takes the doomed material, the last one added, off the teardown list so it isn't destroyed
    // twice.
    m_Materials.pop_back();
    DestroySingleObject(doomed);
    // Acquiring adds a reference that the test releases at its end. The count is read after that,
    // so the node's share shows up as exactly one more.
    SharedMaterialData* liveData = live->AcquireSharedMaterialData();
    const int refs = liveData->GetRefCount();
    RenderNode& node = Flatten(*r);
    ASSERT_EQ(3, node.materialCount);
    EXPECT_EQ(liveData, node.sharedMaterials[0].sharedMaterialData);
    EXPECT_EQ(2450, node.sharedMaterials[0].customRenderQueue);
    EXPECT_EQ(refs + 1, liveData->GetRefCount());
    // There may be no default material in this process. The data pointer must then be null;
    // otherwise only the queue value is checked.
    Material* fallback = Material::GetDefault();
    for (int slot : {1, 2})
    {
        EXPECT_EQ(-1, node.sharedMaterials[slot].customRenderQueue) << slot;
        if (fallback == nullptr)
        {
            EXPECT_EQ(nullptr, node.sharedMaterials[slot].sharedMaterialData) << slot;
        }
    }
    m_Queue.Reset();
    EXPECT_EQ(refs, liveData->GetRefCount());
    liveData->Release();
}

// A node carries a list only when there are several slots and at least one has a sheet of its own.
// One slot, or no per-slot sheets, reduces to a single sheet.
TEST_F(RendererTest, PerMaterialSheetsTable)
{
    struct Row
    {
        const char* name;
        int materials;
        std::vector<int> perSlot;  // -1: null entry; empty: no per-slot array
        bool list;
    };
    const Row rows[] = {
        {"three slots, second null", 3, {0, -1, 2}, true},
        {"one slot with its own sheet", 1, {0}, false},
        {"no per-slot sheets", 3, {}, false},
        {"300 slots (temporary scratch)", 300, std::vector<int>(300, 5), true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestRenderer* r = m_Env.Make("PerSlot");
        r->SetMaterialCount(row.materials);
        ShaderPropertySheet* own = r->GetCustomPropertiesRememberToUpdateHash();
        own->SetFloat(ZezadoDad::FastPropertyName("_RendererTestValue"), -1.0f, 0);
        own->ComputeHash();
        // Slots without their own sheet fall back to the renderer's. For {0, -1, 2} the expected
        // list is the sheet with value 1, the renderer's own, and the sheet with value 3; entries
        // in the row matter only by their sign.
        std::vector<ShaderPropertySheet*> expected(size_t(row.materials), own);
        for (size_t i = 0; i < row.perSlot.size(); ++i)
        {
            if (row.perSlot[i] < 0)
                continue;
            ShaderPropertySheet* sheet = Sheet(float(i + 1));
            r->SetPerMaterialCustomProperties(int(i), sheet);
            expected[i] = sheet;
        }
        RenderNode& node = Flatten(*r);
        EXPECT_EQ(row.list, node.customProps.IsList());
        if (row.list)
        {
            // A list is marked by the hash word 1 and has no layout hash of its own; the real
            // hashes are in its entries.
            EXPECT_EQ(1u, node.customProps.hashWord);
            EXPECT_EQ(0u, node.customProps.layoutHash);
            const CustomPropsAndHash* entries = node.customProps.GetList();
            for (int i = 0; i < row.materials; ++i)
            {
                EXPECT_EQ(expected[i], entries[i].GetSheet()) << i;
                EXPECT_EQ(expected[i]->GetHash() << 1, entries[i].hashWord) << i;
                EXPECT_EQ(expected[i]->GetLayoutHash(), entries[i].layoutHash) << i;
            }
        }
        else
        {
            EXPECT_EQ(expected[0], node.customProps.GetSheet());
        }
        // The node still points at the renderer and holds references to its sheets, so the queue
        // is emptied before the renderer is destroyed.
        m_Queue.Reset();
        m_Env.Destroy(r);
    }
}

TEST_F(RendererTest, SetMaterialCountTable)
{
    TestRenderer* r = m_Env.Make("Count");
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // Same count: nothing changes, not even the update state.
    r->SetMaterialCount(1);
    // A new renderer already has one material slot, so the call above asks for no change and must
    // not mark the renderer for updating.
    EXPECT_TRUE(m_Env.Manager().IsRendererUpToDate(*r));
    // 4 -> 2 with four per-slot sheets and a static batch of 4.
    r->SetMaterialCount(4);
    std::vector<ShaderPropertySheet*> sheets;
    for (int i = 0; i < 4; ++i)
    {
        sheets.push_back(Sheet(float(i)));
        r->SetPerMaterialCustomProperties(i, sheets.back());
    }
    r->SetStaticBatchInfo(0, 4);
    // Makes the renderer up to date again, so that the stale state checked after shrinking can
    // come only from the shrink itself.
    m_Env.Manager().UpdateAll(m_Env.Scene());
    r->SetMaterialCount(2);
    EXPECT_FALSE(m_Env.Manager().IsRendererUpToDate(*r));
    EXPECT_EQ(2, r->GetPerMaterialCustomPropertiesCount());
    // The batch covered sub-meshes 0 to 3 and is cut down to the two slots that remain.
    EXPECT_EQ(2, r->GetRendererData().staticBatchInfo.subMeshCount);
    // Each sheet has one reference from the test and one from the renderer's slot. Slots 2 and 3
    // are gone, so their sheets drop from 2 to 1.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i < 2 ? 2 : 1, sheets[i]->GetRefCount()) << i;
    r->SetStaticBatchInfo(0, 0);
}

// The node's usage may differ from the renderer's: 2 becomes 1 in the node here, where no volume
// override is set, while the renderer keeps 2. The tetrahedron column is compared only for usage
// 3.
TEST_F(RendererTest, LightProbeUsageTable)
{
    const struct { uint32_t usage; uint32_t nodeUsage; int32_t tetrahedron; } rows[] = {
        {0, 0, -1}, {1, 1, -1}, {2, 1, -1}, {3, 3, 7}, {4, 4, -1},
    };
    for (const auto& row : rows)
    {
        TestRenderer* r = m_Env.Make("Probes");
        r->SetLightProbeUsage(row.usage);
        if (row.usage == 3)
        {
            // The explicit index is the renderer's hint.
            int32_t hint = 7;
            RenderNode node;
            // The probe step takes the usage from the node's flags, so they are copied in before
            // the direct call. The hint 7 must arrive unchanged as the tetrahedron index, without
            // interpolation.
            node.rendererFlags = r->GetRendererData().rendererFlags;
            BaseRenderer::FlattenProbeData(PPtr<Transform>(), hint, -1, nullptr, node, false);
            EXPECT_EQ(row.tetrahedron, node.lightProbeCoords.tetrahedronIndex);
            EXPECT_FALSE(node.lightProbeCoords.interpolated);
        }
        RenderNode& node = Flatten(*r);
        EXPECT_EQ(row.nodeUsage, node.GetLightProbeUsage()) << row.usage;
        EXPECT_EQ(row.usage, r->GetRendererData().GetLightProbeUsage()) << row.usage;
        m_Queue.Reset();
        m_Env.Destroy(r);
    }
    RenderNode empty;
    empty.rendererFlags = RendererFlags::kRendererDefaults;
    empty.anchorProbeIndex = 3;
    BaseRenderer::FlattenEmptyProbeData(empty);
    // Five bits from 13 span both probe fields, two for reflection probes and three for light
    // probes. The shadow bits checked below must survive the clearing.
    EXPECT_EQ(0u, RendererFlags::Get(empty.rendererFlags, 13, 5));
    EXPECT_EQ(-1, empty.anchorProbeIndex);
    EXPECT_EQ(1u, RendererFlags::Get(empty.rendererFlags, 6, 2));
}

// The job variant never makes or loads anything: a slot it cannot take
// from a job sends the renderer to the main thread, and the default comes
// only from the main thread's snapshot.
TEST_F(RendererTest, JobFlatteningUsesOnlyWhatTheMainThreadPrepared)
{
    TestRenderer* r = m_Env.Make("Job");
    r->SetMaterialCount(2);
    // Empty slots, no snapshot: not from a job.
    BaseRenderer::ReleaseDefaultMaterialForJobs();
    // The template argument selects the job variant. Without a snapshot it refuses empty slots,
    // while the main thread variant accepts the same renderer.
    EXPECT_FALSE(BaseRenderer::CanFlattenSharedMaterialData<true>(*r));
    EXPECT_TRUE(BaseRenderer::CanFlattenSharedMaterialData<false>(*r));
    Material* fallback = NewMaterial(-1);
    BaseRenderer::PrepareDefaultMaterialForJobs(fallback);
    SharedMaterialData* snapshot = BaseRenderer::GetDefaultMaterialDataForJobs();
    ASSERT_NE(nullptr, snapshot);
    EXPECT_TRUE(BaseRenderer::CanFlattenSharedMaterialData<true>(*r));
    // A reference to an object that is not loaded would need loading.
    r->SetMaterial(PPtr<Material>::FromInstanceID(123456788), 1);
    EXPECT_FALSE(BaseRenderer::CanFlattenSharedMaterialData<true>(*r));
    // Empties the slot again, so both slots can be filled from the snapshot in the flattening
    // below.
    r->SetMaterial(PPtr<Material>(), 1);

    m_Queue.Resize(1);
    m_Allocator.Initialize(m_Queue.GetPageAllocator());
    const int refs = snapshot->GetRefCount();
    // Runs on a real second thread but is joined at once, so this checks what a job may use and
    // not a race. The main thread has already sized the queue and set up the allocator.
    std::thread job([&] { BaseRenderer::FlattenSharedMaterialData<true>(*r, m_Allocator, m_Queue.GetNode(0)); });
    job.join();
    const RenderNode& node = m_Queue.GetNode(0);
    ASSERT_EQ(2, node.materialCount);
    EXPECT_EQ(snapshot, node.sharedMaterials[0].sharedMaterialData);
    EXPECT_EQ(snapshot, node.sharedMaterials[1].sharedMaterialData);
    // Each of the two slots takes its own reference to the same snapshot.
    EXPECT_EQ(refs + 2, snapshot->GetRefCount());
}

// Job threads resolve material references while another thread inserts
// objects into the registry, as a loading thread does.
TEST_F(RendererTest, JobLookUpsAreSafeAgainstConcurrentInserts)
{
    TestRenderer* r = m_Env.Make("Racing");
    r->SetMaterialCount(8);
    Material* m = NewMaterial(1000);
    // Only the even slots get the material. The four odd ones stay empty and must not resolve to
    // it.
    for (int i = 0; i < 8; i += 2)
        r->SetMaterial(PPtr<Material>(m), i);
    BaseRenderer::PrepareDefaultMaterialForJobs(m);
    std::atomic<bool> stop{false};
    std::vector<int32_t> made;
    // Inserts up to 400 objects, or fewer if the lookups finish first. Only this thread touches
    // the ID list until it is joined, so the list needs no lock.
    std::thread loader([&] {
        for (int i = 0; i < 400 && !stop.load(); ++i)
        {
            TestAsset* asset = Object::Produce<TestAsset>();
            if (asset != nullptr)
                made.push_back(asset->GetInstanceID());
        }
    });
    int found = 0;
    for (int round = 0; round < 2000; ++round)
        for (int i = 0; i < 8; ++i)
            found += LookUpObjectFromJob(r->GetMaterial(i).GetInstanceID()) == m ? 1 : 0;
    stop.store(true);
    loader.join();
    // Four matching slots in each of 2000 rounds make 8000. A lower count means a lookup missed an
    // object that was registered the whole time.
    EXPECT_EQ(2000 * 4, found);
    for (int32_t id : made)
        DestroySingleObject(Object::IDToPointer(id));
}

// ---- serialized form ----

TEST_F(RendererTest, SerializedFieldOrderTable)
{
    TestRenderer* r = m_Env.Make("Tree");
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    r->VirtualRedirectTransfer(generator);
    std::vector<std::string> names;
    // Walks only the direct children of the root, so members nested inside a field such as the
    // batch info are not listed.
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        names.push_back(std::string(it.Name()) + ":" + it.Type());
    // Names, types and order are all part of the stored layout, so a change to the renderer's
    // transfer function has to be matched here deliberately.
    const std::vector<std::string> expected = {
        "m_GameObject:PPtr<GameObject>", "m_Enabled:bool", "m_CastShadows:UInt8", "m_ReceiveShadows:UInt8",
        "m_DynamicOccludee:UInt8", "m_MotionVectors:UInt8", "m_LightProbeUsage:UInt8", "m_ReflectionProbeUsage:UInt8",
        "m_RayTracingMode:UInt8", "m_RenderingLayerMask:unsigned int", "m_RendererPriority:int", "m_LightmapIndex:UInt16",
        "m_LightmapIndexDynamic:UInt16", "m_LightmapTilingOffset:Vector4f", "m_LightmapTilingOffsetDynamic:Vector4f",
        "m_Materials:vector", "m_StaticBatchInfo:StaticBatchInfo", "m_StaticBatchRoot:PPtr<Transform>",
        "m_ProbeAnchor:PPtr<Transform>", "m_LightProbeVolumeOverride:PPtr<GameObject>", "m_SortingLayerID:int",
        "m_SortingLayer:SInt16", "m_SortingOrder:SInt16",
    };
    EXPECT_EQ(expected, names);
}

TEST_F(RendererTest, TransferRoundTripKeepsEveryField)
{
    TestRenderer* source = m_Env.Make("Source");
    Material* m = NewMaterial(10);
    source->SetMaterialCount(3);
    source->SetMaterial(PPtr<Material>(m), 1);
    source->SetSortingLayer(42, -2);
    source->SetSortingOrder(300);
    source->SetStaticBatchInfo(2, 1);
    source->SetStaticBatchRoot(PPtr<Transform>(&m_Env.TransformOf(*source)));
    source->SetProbeAnchor(PPtr<Transform>(&m_Env.TransformOf(*source)));
    SharedRendererData& d = source->GetWritableRendererData();
    // The flags are moved off their defaults (shadows 1 to 3, light probes 1 to 4, ray tracing 0
    // to 2, receiving switched off), because a field that failed to transfer would otherwise still
    // compare equal.
    d.rendererFlags = RendererFlags::Set(d.rendererFlags, RendererFlags::kCastShadowsShift, 2, 3);
    d.rendererFlags = RendererFlags::Set(d.rendererFlags, RendererFlags::kLightProbeUsageShift, 3, 4);
    d.rendererFlags = RendererFlags::Set(d.rendererFlags, RendererFlags::kRayTracingModeShift, 2, 2);
    d.rendererFlags &= ~uint32_t(RendererFlags::kReceiveShadows);
    d.renderingLayerMask = 0xF0F0;
    d.rendererPriority = -5;
    d.lightmapIndex = 3;
    d.dynamicLightmapIndex = 8;
    d.lightmapST = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
    d.dynamicLightmapST = Vector4f(2, 3, 4, 5);

    StreamedBinaryWrite writer;
    source->VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());
    // Made without a game object and outside the environment's list, so the test has to destroy it
    // itself.
    TestRenderer* copy = Object::Produce<TestRenderer>();
    copy->Reset();
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        copy->VirtualRedirectTransfer(reader);
    }
    const SharedRendererData& c = copy->GetRendererData();
    // The visible bit is run-time state and not stored, so it is masked out of the source before
    // comparing.
    EXPECT_EQ(d.rendererFlags & ~uint32_t(RendererFlags::kVisible), c.rendererFlags);
    EXPECT_EQ(d.renderingLayerMask, c.renderingLayerMask);
    EXPECT_EQ(d.rendererPriority, c.rendererPriority);
    EXPECT_EQ(d.lightmapIndex, c.lightmapIndex);
    EXPECT_EQ(d.dynamicLightmapIndex, c.dynamicLightmapIndex);
    EXPECT_TRUE(d.lightmapST == c.lightmapST);
    EXPECT_TRUE(d.dynamicLightmapST == c.dynamicLightmapST);
    EXPECT_EQ(2, c.staticBatchInfo.firstSubMesh);
    EXPECT_EQ(1, c.staticBatchInfo.subMeshCount);
    ASSERT_EQ(3, copy->GetMaterialCount());
    EXPECT_EQ(m->GetInstanceID(), copy->GetMaterial(1).GetInstanceID());
    EXPECT_EQ(0, copy->GetMaterial(0).GetInstanceID());
    EXPECT_EQ(42, copy->GetSortingLayerID());
    EXPECT_EQ(-2, copy->GetSortingLayerValue());
    EXPECT_EQ(300, copy->GetSortingOrder());
    EXPECT_EQ(source->GetStaticBatchRoot(), copy->GetStaticBatchRoot());
    EXPECT_EQ(source->GetProbeAnchor(), copy->GetProbeAnchor());
    // What was read writes the same bytes again.
    StreamedBinaryWrite again;
    copy->VirtualRedirectTransfer(again);
    // Comparing whole streams also covers stored fields that have no check of their own above,
    // such as the enabled switch.
    EXPECT_EQ(ToVector(bytes), ToVector(dynamic_array<uint8_t>(again.GetBuffer())));
    DestroySingleObject(copy);
    source->SetStaticBatchInfo(0, 0);
}

// A switch byte keeps only its field's bits: 0xFF in every switch byte sets
// each field to its maximum and leaves the unassigned and run-time bits.
TEST_F(RendererTest, SwitchBytesStoreOnlyTheirLowBits)
{
    TestRenderer* source = m_Env.Make("Bits");
    StreamedBinaryWrite writer;
    source->VirtualRedirectTransfer(writer);
    dynamic_array<uint8_t> bytes(writer.GetBuffer());
    // m_GameObject (file ID 4 bytes, path ID 8), m_Enabled, then 7 switches.
    const size_t first = 12 + 1;
    // Overwrites bytes 13 to 19. The offset depends on the field order, so inserting a field ahead
    // of the switches means changing it.
    for (size_t i = first; i < first + 7; ++i)
        bytes[i] = 0xFF;
    TestRenderer* copy = Object::Produce<TestRenderer>();
    copy->Reset();
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        copy->VirtualRedirectTransfer(reader);
    }
    const uint32_t flags = copy->GetRendererData().rendererFlags;
    // The type is not part of the stream; it comes from the constructor and must survive the read.
    EXPECT_EQ(uint32_t(TestRenderer::kTestType), flags & RendererFlags::kTypeMask);
    // 0x1FEDC0 has bits 6 to 20 set except 9 and 12. Bit 9 is unassigned and bit 12 is the visible
    // bit, so neither may be reached by a stored switch.
    EXPECT_EQ(0x1FEDC0u, flags & ~uint32_t(RendererFlags::kTypeMask));
    DestroySingleObject(copy);
}

TEST_F(RendererTest, InstantiatedMaterialIsMadeOnceAndStoredInItsSlot)
{
    TestRenderer* r = m_Env.Make("Instanced");
    Material* shared = NewMaterial(2000);
    shared->SetName("Skin");
    r->SetMaterialCount(2);
    r->SetMaterial(PPtr<Material>(shared), 0);
    Material* instance = r->GetAndAssignInstantiatedMaterial(0, true);
    ASSERT_NE(nullptr, instance);
    // The instance is a separate object that the test now has to clean up, so it joins the
    // teardown list beside the shared material.
    m_Materials.push_back(instance);
    EXPECT_NE(shared, instance);
    EXPECT_STREQ("Skin (Instance)", instance->GetName());
    EXPECT_EQ(instance->GetInstanceID(), r->GetMaterial(0).GetInstanceID());
    EXPECT_EQ(2, r->GetMaterialCount());
    // Already the renderer's own copy: handed back as it is.
    EXPECT_EQ(instance, r->GetAndAssignInstantiatedMaterial(0, true));
    // A negative slot gives null and creates nothing to clean up.
    EXPECT_EQ(nullptr, r->GetAndAssignInstantiatedMaterial(-1, true));
}

// The type-checked reader: converted fields keep only their bits, missing
// fields keep the renderer's values, fields are matched by name.
TEST_F(RendererTest, OlderLayoutReadsByNameWithConversions)
{
    // The numeric converters, registered as start-up does (and removed
    // again when this test registered them).
    const bool ownConverters = SafeBinaryRead::GetConverterCount() == 0;
    // Converters are process-wide, so they are registered only when none exist, and the same flag
    // decides at the end whether to remove them.
    if (ownConverters)
        InitializeStdConverters();
    RendererTests::OldRendererForm form;
    form.materials.resize_initialized(4, PPtr<Material>());
    // Data and type tree both come from the old form, so they agree with each other and differ
    // only from the current layout.
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    TypeTree tree = MakeTypeTree<RendererTests::OldRendererForm>();
    TestRenderer* r = Object::Produce<TestRenderer>();
    r->Reset();
    r->SmartReset();
    // The old form has no priority field, so this 9 must still be there after the read.
    r->GetWritableRendererData().rendererPriority = 9;
    {
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        r->VirtualRedirectTransfer(reader);
    }
    const SharedRendererData& d = r->GetRendererData();
    // The old form stores false while a new renderer is enabled, so this shows the value was
    // really read.
    EXPECT_FALSE(r->GetEnabled());
    EXPECT_EQ(3u, d.GetShadowCastingMode());
    EXPECT_EQ(0u, d.rendererFlags & RendererFlags::kReceiveShadows);
    // The occludee flag and the light probe usage are missing from the old form and keep the
    // defaults set by the reset, as does the lightmap index further down.
    EXPECT_NE(0u, d.rendererFlags & RendererFlags::kDynamicOccludee);
    EXPECT_EQ(1u, d.GetLightProbeUsage());
    EXPECT_EQ(uint32_t(TestRenderer::kTestType), d.rendererFlags & RendererFlags::kTypeMask);
    EXPECT_EQ(0x55u, d.renderingLayerMask);
    EXPECT_EQ(9, d.rendererPriority);
    EXPECT_EQ(4, r->GetMaterialCount());
    EXPECT_EQ(-20, r->GetSortingOrder());
    EXPECT_EQ(0xFFFF, d.lightmapIndex);
    DestroySingleObject(r);
    if (ownConverters)
        CleanupStdConverters();
}
} // namespace RendererTestsFile

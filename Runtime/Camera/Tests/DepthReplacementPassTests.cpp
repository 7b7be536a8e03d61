// The depth and shader-replacement passes on the recording device over
// hand-made render nodes: which objects reach the depth pass and in which
// order, the sort key's fields, and the replacement pass's sub-shader and
// passes.
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DepthReplacementPassTestsFile
{

// Guards s_Drawn and the vector behind it, since the passes may call the draw callback from job
// threads.
std::mutex s_DrawnMutex;
// Borrowed pointer to the running fixture's m_Drawn, set at the end of SetUp and cleared first in
// TearDown. While it is null, draws are ignored.
std::vector<uint32_t>* s_Drawn = nullptr;

// The callback gets no user pointer, so the record has to be reached through a file-level
// variable.
void RecordDraw(const RenderNodeQueue&, uint32_t nodeIndex, VertexInputMasks, int)
{
    std::lock_guard<std::mutex> lock(s_DrawnMutex);
    if (s_Drawn != nullptr)
        s_Drawn->push_back(nodeIndex);
}

// A queueOverride of -1 leaves the queue to the shader. shadowMode is shifted into a two-bit field
// without masking, so it must stay within 0 to 3; the tests use 1 for casting and 3 for shadows
// only.
struct NodeSpec
{
    Material* material;
    float z;
    int32_t queueOverride;
    uint32_t shadowMode;
};

class DepthReplacementPassTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        // Noted before the context is initialised, so that TearDown cleans up just the context
        // this fixture brought into being.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        // A caster: the colored shader with its pass marked as the shadow caster.
        for (const ShaderPackShader& description : m_Source.shaders)
        {
            if (description.name != "Hidden/Internal-Colored")
                continue;
            ShaderPackShader caster = description;
            caster.name = "Test/Caster";
            caster.subShaders[0].passes[0].tags = {{"LIGHTMODE", "SHADOWCASTER"}};
            // Appending may move the vector's storage and invalidate both the loop's iterator and
            // `description`. That is harmless because the caster is a separate copy and the loop
            // ends right after.
            m_Source.shaders.push_back(caster);
            break;
        }
        m_Caster = MakeMaterial("Test/Caster");
        m_Colored = MakeMaterial("Hidden/Internal-Colored");
        ASSERT_NE(m_Caster, nullptr);
        ASSERT_NE(m_Colored, nullptr);
        s_Drawn = &m_Drawn;
    }
    void TearDown() override
    {
        // Teardown also runs when SetUp stopped at a failed assertion, hence the null check on the
        // scene. The scene goes before the materials because its nodes refer to their shared data.
        s_Drawn = nullptr;
        if (m_Scene != nullptr)
            m_Scene->Release();
        for (Material* material : m_Materials)
            DestroySingleObject(material);
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        PackedShaderTest::TearDown();
    }
    // Returns null if the shader cannot be loaded, which SetUp turns into a fatal failure. The
    // fixture destroys the materials collected here.
    Material* MakeMaterial(const char* name)
    {
        Shader* shader = Load(name);
        if (shader == nullptr)
            return nullptr;
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Material* material = Material::CreateMaterial(shader, Object::HideFlags(61));
        m_Materials.push_back(material);
        return material;
    }
    // Call it once per test: m_Scene holds a single scene, and TearDown releases that one.
    SharedRendererScene& MakeScene(const std::vector<NodeSpec>& specs)
    {
        m_Scene = SharedRendererScene::Create(kMemTempJobAlloc);
        RenderNodeQueue& nodes = m_Scene->GetRenderNodes();
        nodes.Grow(uint32_t(specs.size()));
        // Sized once before the loop, because each node keeps the address of its slot and a later
        // resize could move them.
        m_Slots.resize(specs.size());
        for (size_t i = 0; i < specs.size(); ++i)
        {
            RenderNode& node = nodes.GetNode(uint32_t(i));
            m_Slots[i].sharedMaterialData = specs[i].material->AcquireSharedMaterialData();
            m_Slots[i].customRenderQueue = specs[i].queueOverride;
            node.sharedMaterials = &m_Slots[i];
            node.materialCount = 1;
            node.meshID = uint32_t(100 + i);
            node.worldAABB = AABB(Vector3f(0, 0, specs[i].z), Vector3f(1, 1, 1));
            // Clears bits 6 and 7, then puts the mode there: 1 becomes 64 and 3 becomes 192. The
            // other flags keep their values.
            node.rendererFlags = (node.rendererFlags & ~(3u << 6)) | (specs[i].shadowMode << 6);
            node.drawCallback = &RecordDraw;
        }
        return *m_Scene;
    }
    RenderObjectList ListOf(std::initializer_list<uint32_t> indices)
    {
        RenderObjectList list(kMemTempAlloc);
        for (uint32_t index : indices)
        {
            RenderObjectData object = {};
            object.nodeIndex = index;
            object.materialIndex = 0;
            object.sortDepth = float(index);
            list.push_back(object);
        }
        return list;
    }

    std::vector<Material*> m_Materials;
    std::vector<RenderNodeMaterial> m_Slots;
    std::vector<uint32_t> m_Drawn;
    SharedRendererScene* m_Scene = nullptr;
    Material* m_Caster = nullptr;
    Material* m_Colored = nullptr;
    bool m_HadPassContext = false;
};

// Nodes 2, 3 and 4 are nearer than the two drawn ones, so a broken filter would show up at the
// front of the record.
TEST_F(DepthReplacementPassTest, SceneDepthPassDrawsOpaqueCastersNearestKeyFirst)
{
    SharedRendererScene& scene = MakeScene({
        {m_Caster, 5.0f, -1, 1},    // 0: drawn second
        {m_Caster, 1.0f, -1, 1},    // 1: drawn first (smaller depth bits)
        {m_Caster, 0.5f, 3000, 1},  // 2: transparent queue
        {m_Colored, 0.5f, -1, 1},   // 3: no shadow-caster pass
        {m_Caster, 0.5f, -1, 3},    // 4: shadows only
    });
    RenderSceneDepthPass(scene, ShaderReplaceData(), false, *GetSharedPassContext());
    EXPECT_EQ(m_Drawn, (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(GetSharedPassContext()->keywords.IsEmpty() || !GetSharedPassContext()->keywords.IsEnabled(keywords::kShadowsDepth))
        << "the jobs' keywords stay in their copies";
}

// Node 1 would qualify but is not in the list, so its absence shows that the pass takes its
// objects from the list and not from the whole scene.
TEST_F(DepthReplacementPassTest, ListDepthPassKeepsShadowsOnlyObjects)
{
    SharedRendererScene& scene = MakeScene({
        {m_Caster, 5.0f, -1, 3},
        {m_Caster, 1.0f, -1, 1},
        {m_Caster, 0.5f, 3000, 1},
    });
    RenderSceneDepthPass(ListOf({0, 2}), scene, ShaderReplaceData(), false, *GetSharedPassContext());
    EXPECT_EQ(m_Drawn, (std::vector<uint32_t>{0})) << "the list is not filtered by shadow mode; queues above 2500 still are";
    // The record accumulates over passes, so it is emptied before the next expectation.
    m_Drawn.clear();
    RenderSceneDepthPass(RenderObjectList(kMemTempAlloc), scene, ShaderReplaceData(), false, *GetSharedPassContext());
    EXPECT_TRUE(m_Drawn.empty());
}

// The second object fails both filters of the depth pass, with queue 3000 and shadows only, yet
// must be drawn. Only the count is checked, so the order stays open.
TEST_F(DepthReplacementPassTest, ReplacementDrawsEveryObjectWithTheReplacementShader)
{
    SharedRendererScene& scene = MakeScene({
        {m_Colored, 2.0f, -1, 1},
        {m_Caster, 1.0f, 3000, 3},
    });
    Shader* replacement = m_Caster->GetShader();
    RenderSceneShaderReplacement(scene, replacement, "", *GetSharedPassContext());
    ASSERT_EQ(m_Drawn.size(), 2u) << "no queue, cast-shadow or shadow-caster filter";
    m_Drawn.clear();
    // A tag no material shader has selects nothing.
    RenderSceneShaderReplacement(scene, replacement, "RenderType", *GetSharedPassContext());
    EXPECT_TRUE(m_Drawn.empty());
}

// The fields take 8 + 14 + 10 + 8 + 8 + 16 = 64 bits from the top down. Mesh 0x12345 is cut to
// 0x2345, and 0x1FE loses its lowest bit to give 0xFF.
TEST(DepthPassSortKey, FieldsSitWhereTheSortNeedsThem)
{
    RenderNode node;
    node.meshID = 0x12345;
    node.staticBatchInfo.firstSubMesh = 3;
    uint32_t oneBits;
    const float one = 1.0f;
    // Copying the bytes reads the float's bit pattern without breaking the aliasing rules; for 1.0
    // it is 0x3F800000, whose top ten bits are 254.
    std::memcpy(&oneBits, &one, 4);
    const uint64_t key = DepthPassSortKey(2, node, 1.0f, 0x1FE);
    EXPECT_EQ(key >> 56, 2u) << "sub-shader";
    EXPECT_EQ((key >> 42) & 0x3FFFu, 0x3FFFu) << "not static-batched";
    EXPECT_EQ((key >> 32) & 0x3FFu, oneBits >> 22) << "depth";
    EXPECT_EQ((key >> 24) & 0xFFu, 0xFFu) << "material ID bits 1-8";
    EXPECT_EQ((key >> 16) & 0xFFu, 3u) << "first sub-mesh";
    EXPECT_EQ(key & 0xFFFFu, 0x2345u) << "mesh";
    // From here on the node counts as static-batched, so the batch field holds its mesh instead of
    // all ones, which sorts batched nodes ahead of the others.
    node.staticBatchInfo.subMeshCount = 2;
    EXPECT_EQ((DepthPassSortKey(2, node, 1.0f, 0x1FE) >> 42) & 0x3FFFu, 0x2345u & 0x3FFFu) << "static-batched: the mesh";
    // The top ten bits of 5.0 are 258 against 254 for 1.0, so positive depths sort in ascending
    // order. Depth 100 gives 267, still far below the sub-shader field at bit 56.
    EXPECT_LT(DepthPassSortKey(0, node, 1.0f, 0), DepthPassSortKey(0, node, 5.0f, 0));
    EXPECT_LT(DepthPassSortKey(0, node, 100.0f, 0), DepthPassSortKey(1, node, 1.0f, 0)) << "sub-shader outranks depth";
}

} // namespace DepthReplacementPassTestsFile

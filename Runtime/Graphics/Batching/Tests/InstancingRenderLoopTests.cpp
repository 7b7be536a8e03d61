// Instancing of render-loop runs: byte goldens of the fill from render
// nodes and their records, the run's draw calls with their base instances,
// fill jobs, the warm-up binding and the instancing keywords.
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace InstancingRenderLoopTestsFile
{

namespace
{
    using ZezadoDad::FastPropertyName;
    using Instancing::BatchInstanceRecord;

    // The offset counts bytes and the length counts floats, so slot 1 of a 16-byte stride is read
    // with from = 16 and count = 4. The bytes go through memcpy because a byte vector may not be
    // read through a float pointer. Nothing checks the range: from + count * 4 must stay within
    // the vector.
    std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t from, size_t count)
    {
        std::vector<float> f(count);
        std::memcpy(f.data(), bytes.data() + from, count * 4);
        return f;
    }

    // The fill reaches nodes through the nodeIndex stored in a record, so a test fills this vector
    // first and then points its records at positions in it.
    class NodeQueue : public BatchRenderNodeQueue
    {
    public:
        // Using at() turns a wrong node index into an exception instead of a read past the vector.
        const BatchRenderNode& GetNode(uint32_t index) const override { return nodes.at(index); }
        // Waits for the handed-over fence at once, so the filling job has finished when this
        // returns and the mapped bytes can be compared without a race. The counter is mutable
        // because the interface declares the method const.
        void AddDependentJob(const JobFence& fence) const override
        {
            ++dependents;
            SyncFenceNoClear(fence);
        }
        std::vector<BatchRenderNode> nodes;
        mutable int dependents = 0;
    };

    // Records uploads, base instances and draws; draws nothing.
    class LoopDevice : public RecordingGfxDevice
    {
    public:
        LoopDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions{}) {}
        // Copies the bytes, since the caller's pointer need not outlive the call. The key is
        // ignored, so uploads are told apart by their order alone: entry 0 is the first batch,
        // entry 1 the second.
        void UpdateConstantBuffer(CbKey, const void* data, size_t size) override
        {
            const uint8_t* b = static_cast<const uint8_t*>(data);
            uploads.emplace_back(b, b + size);
        }
        void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override
        {
            // The base instance reaches the shader as a float property. A sheet without it adds -1
            // to the list instead of being skipped, so entry i still belongs to the i-th call and
            // a lost property shows up in the comparison.
            const int i = properties.FindPropertyIndex(FastPropertyName("zelto_BaseInstanceID"), kShaderPropertyFloat);
            baseInstances.push_back(i >= 0 ? *properties.GetValueAt<float>(ShaderPropertySheet::GetDescOffset(properties.GetDesc(i))) : -1.0f);
        }
        void DrawBuffers(GfxBuffer*, unsigned int, GfxBuffer* const*, const unsigned int*, int, const DrawBuffersRange* ranges, int count,
                         VertexDeclaration*) override
        {
            // One call may carry several ranges. They are flattened into one list, so tests count
            // draws without depending on how the calls were grouped.
            for (int i = 0; i < count; ++i)
                draws.push_back(ranges[i]);
        }
        std::vector<std::vector<uint8_t>> uploads;
        std::vector<float> baseInstances;
        std::vector<DrawBuffersRange> draws;
    };

    // Gives a non-null pointer that stays the same for the whole run. It points at an int, so it
    // may be compared or passed on but not dereferenced.
    VertexDeclaration* FakeDeclaration()
    {
        static int storage;
        return reinterpret_cast<VertexDeclaration*>(&storage);
    }

    // Counts mesh preparations across the whole process. SetUp clears it, and a test that makes
    // several passes has to clear it again before each one.
    int g_Extractions = 0;
    // Stands in for the mesh lookup and encodes the mesh in the range: index count is meshID * 3,
    // so mesh 1 draws 3 indices and mesh 2 draws 6. Mesh 99 is the failing case, with a null
    // declaration and a false result. The last parameter is left untouched.
    bool Extract(const void* data, VertexInputMasks, int subMesh, VertexDeclaration*& declaration, MeshBuffers& buffers, DrawBuffersRange& range, int&)
    {
        ++g_Extractions;
        const BatchMeshRenderingData* mesh = static_cast<const BatchMeshRenderingData*>(data);
        buffers = MeshBuffers();
        range = DrawBuffersRange();
        range.indexCount = static_cast<uint32_t>(mesh->meshID * 3);
        range.firstIndexByte = static_cast<uint32_t>(subMesh);
        declaration = mesh->meshID == 99 ? nullptr : FakeDeclaration();
        return mesh->meshID != 99;
    }

    class InstancingRenderLoopTest : public ::testing::Test
    {
    protected:
        // Instancing capabilities are process-wide. They are cleared before and after each test,
        // so a limit set by one test cannot change the batch sizes another expects.
        void SetUp() override
        {
            g_Extractions = 0;
            Instancing::ResetCapsForTests();
        }
        void TearDown() override
        {
            Instancing::ResetCapsForTests();
            // Shuts down just the job system that StartJobs created. One that already existed
            // belongs to someone else and keeps running. The threads stop before the system they
            // use is destroyed.
            if (m_OwnsJobs)
            {
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }
        // May be called repeatedly: once a queue exists, nothing is created and ownership stays as
        // it was. The system then lives until TearDown, not until the end of the calling scope.
        void StartJobs()
        {
            if (GetJobQueue() == nullptr)
            {
                JobSystem::CreateJobSystem();
                m_OwnsJobs = true;
            }
        }
        bool m_OwnsJobs = false;
    };

    // Every built-in the render loop fills, and plain members from each
    // node's own sheet, the material or zeros.
    TEST_F(InstancingRenderLoopTest, RenderLoopFillGolden)
    {
        InstancingProps props;
        // The members end at 196 + 64 = 260, so the last 12 bytes of each 272-byte element belong
        // to no member. Sprite flip and colour (28, 36), the three probe vectors (52, 68, 84) and
        // the two matrices (132, 196) sit back to back, which lets them form groups.
        const int stride = 272;
        props.NewConstant(FastPropertyName("_Color"), 0, kShaderParamFloat, 1, 4, stride, 0);
        props.NewConstant(FastPropertyName("zelto_LODFadeArray"), 0, kShaderParamFloat, 1, 2, stride, 16);
        props.NewConstant(FastPropertyName("zelto_RenderingLayerArray"), 0, kShaderParamFloat, 1, 1, stride, 24);
        props.NewConstant(FastPropertyName("zelto_SpriteFlipArray"), 0, kShaderParamFloat, 1, 2, stride, 28);
        props.NewConstant(FastPropertyName("zelto_SpriteRendererColorArray"), 0, kShaderParamFloat, 1, 4, stride, 36);
        props.NewConstant(FastPropertyName("zelto_SHArArray"), 0, kShaderParamFloat, 1, 4, stride, 52);
        props.NewConstant(FastPropertyName("zelto_SHAgArray"), 0, kShaderParamFloat, 1, 4, stride, 68);
        props.NewConstant(FastPropertyName("zelto_SHAbArray"), 0, kShaderParamFloat, 1, 4, stride, 84);
        props.NewConstant(FastPropertyName("zelto_ProbesOcclusionArray"), 0, kShaderParamFloat, 1, 4, stride, 100);
        props.NewConstant(FastPropertyName("zelto_LightmapSTArray"), 0, kShaderParamFloat, 1, 4, stride, 116);
        props.NewConstant(FastPropertyName("zelto_ObjectToWorldArray"), 0, kShaderParamFloat, 4, 4, stride, 132);
        props.NewConstant(FastPropertyName("zelto_WorldToObjectArray"), 0, kShaderParamFloat, 4, 4, stride, 196);
        // Grouping looks at the offsets of members already added, so it runs after the last
        // NewConstant. The mask names a group by its first row: flip stands for flip and colour,
        // SHAr for three vectors, ObjectToWorld for both matrices.
        props.FindBuiltinPropsToCombine();
        ASSERT_EQ(props.GetCombineMask(),
                  (1u << Instancing::kRowSpriteFlip) | (1u << Instancing::kRowSHAr) | (1u << Instancing::kRowObjectToWorld));

        ShaderPropertySheet* sheetA = ShaderPropertySheet::Create(kMemTempAlloc);
        ShaderPropertySheet* sheetB = ShaderPropertySheet::Create(kMemTempAlloc);
        ShaderPropertySheet* sheetC = ShaderPropertySheet::Create(kMemTempAlloc);
        ShaderPropertySheet* material = ShaderPropertySheet::Create(kMemTempAlloc);
        sheetA->SetVector(FastPropertyName("_Color"), Vector4f(1, 2, 3, 4), 0);
        // Adding _Other first gives this sheet a different layout from sheetA, where _Color is the
        // first property. Code that reused sheetA's offset because the hashes match would read the
        // wrong value here.
        sheetB->SetFloat(FastPropertyName("_Other"), 1.0f, 0);
        sheetB->SetVector(FastPropertyName("_Color"), Vector4f(5, 6, 7, 8), 0);
        sheetC->SetFloat(FastPropertyName("_Other"), 1.0f, 0);
        material->SetVector(FastPropertyName("_Color"), Vector4f(9, 9, 9, 9), 0);

        NodeQueue queue;
        queue.nodes.resize(4);
        queue.nodes[0].customProperties = sheetA;
        queue.nodes[0].customPropertiesHash = 1;
        // The largest fade value makes both outputs predictable: 1.0, and 0.9375143, which equals
        // 0xF000 / 0xFFFF. Nodes 0 and 1 share the value and differ in mode, so the sign alone
        // shows the effect of the mode.
        queue.nodes[0].lodFade = 0xFFFF;
        queue.nodes[0].lodFadeMode = 3;
        // Has both the highest and the lowest bit set. A conversion to float would round it to
        // 0x80000000 and lose the low bit, so this value exposes a numeric conversion where a bit
        // copy is required.
        queue.nodes[0].renderingLayerMask = 0x80000001u;
        // Element 12 is the x translation of a column-major matrix. The rest of the node's matrix
        // keeps its default, so the inverse differs just in the sign of this element.
        queue.nodes[0].worldMatrix.GetPtr()[12] = 2;
        queue.nodes[1].customProperties = sheetB; // same hash, another layout: its own value
        queue.nodes[1].customPropertiesHash = 1;
        queue.nodes[1].lodFade = 0xFFFF;
        queue.nodes[1].isSprite = true;
        queue.nodes[1].spriteFlipX = true;
        queue.nodes[1].spriteColor = ColorRGBAf(0.5f, 0.25f, 0, 1);
        queue.nodes[3].customProperties = sheetC; // has no colour: the material's
        queue.nodes[3].customPropertiesHash = 3;

        // Records per instance: 1 + 7 probe vectors + occlusion + 2 lightmap vectors.
        const uint32_t per = 11;
        std::vector<BatchInstanceRecord> records(4 * per);
        for (uint32_t i = 0; i < 4; ++i)
        {
            // Instance i uses node 3 - i, so a fill that used the instance number as the node
            // index would pick the wrong sheet, fade and matrix for every slot.
            records[i * per].instance.nodeIndex = 3 - i; // instances walk the nodes backwards
            records[i * per].instance.subMeshIndex = 0;
            // The values spell out their origin: instance * 100 + record * 10 + component.
            // Instance 2, record 8, component 3 holds 283, so a failed comparison shows which
            // record was read.
            for (uint32_t r = 1; r < per; ++r)
                for (int k = 0; k < 4; ++k)
                    records[i * per + r].vector[k] = float(i * 100 + r * 10 + k);
        }
        Instancing::RenderLoopArgs args;
        args.records = records.data();
        args.recordsPerInstance = per;
        // The indices count records from the start of an instance, with record 0 holding the node
        // reference. Seven probe vectors from index 1 end at 7, occlusion follows at 8 and
        // lightmap data starts at 9.
        args.lightProbeIndex = 1;
        args.occlusionIndex = 8;
        args.lightmapIndex = 9;
        args.queue = &queue;

        // Room for exactly three elements. The 0xCD pattern marks bytes that no member writes,
        // which the last check of the test relies on.
        std::vector<uint8_t> bytes(stride * 3, 0xCD);
        void* buffers[1] = {bytes.data()};
        // The first instance selects the records but does not shift the output: instance 1 lands
        // in slot 0, instance 3 in slot 2. Instance 0 lies before the range.
        props.FillRenderLoop(buffers, 1, 3, material, args); // instances 1..3: nodes 2, 1, 0

        // Plain colour: node 2 has no sheet (material), node 1 its own, node 0 its own.
        EXPECT_EQ(Floats(bytes, 0, 4), (std::vector<float>{9, 9, 9, 9}));
        EXPECT_EQ(Floats(bytes, stride, 4), (std::vector<float>{5, 6, 7, 8}));
        EXPECT_EQ(Floats(bytes, 2 * stride, 4), (std::vector<float>{1, 2, 3, 4}));
        // LOD fade: node 1 mode 0, node 0 mode 3 (negated).
        EXPECT_EQ(Floats(bytes, stride + 16, 2)[0], 1.0f);
        // The quantised fade is compared with a tolerance, as it comes from a division. The first
        // component is exactly 1 or -1 and can be compared directly.
        EXPECT_FLOAT_EQ(Floats(bytes, stride + 16, 2)[1], 0.9375143f);
        EXPECT_EQ(Floats(bytes, 2 * stride + 16, 2)[0], -1.0f);
        EXPECT_FLOAT_EQ(Floats(bytes, 2 * stride + 16, 2)[1], -0.9375143f);
        // Rendering layer bits copied unchanged.
        uint32_t layer;
        std::memcpy(&layer, bytes.data() + 2 * stride + 24, 4);
        EXPECT_EQ(layer, 0x80000001u);
        // Sprite group: a non-sprite node (1, 1) and white; the sprite its flip and colour.
        EXPECT_EQ(Floats(bytes, 28, 6), (std::vector<float>{1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(Floats(bytes, stride + 28, 6), (std::vector<float>{-1, 1, 0.5f, 0.25f, 0, 1}));
        // First-band probes: records 1..3 of instance 2 (slot 1) as one block.
        EXPECT_EQ(Floats(bytes, stride + 52, 12), (std::vector<float>{210, 211, 212, 213, 220, 221, 222, 223, 230, 231, 232, 233}));
        // Occlusion: record 8; lightmap: record 9.
        EXPECT_EQ(Floats(bytes, stride + 100, 4), (std::vector<float>{280, 281, 282, 283}));
        EXPECT_EQ(Floats(bytes, stride + 116, 4), (std::vector<float>{290, 291, 292, 293}));
        // Matrices: node 0's translation and its inverse.
        EXPECT_EQ(Floats(bytes, 2 * stride + 132, 16)[12], 2.0f);
        EXPECT_EQ(Floats(bytes, 2 * stride + 196, 16)[12], -2.0f);
        EXPECT_EQ(Floats(bytes, 132, 16)[12], 0.0f);
        EXPECT_EQ(Floats(bytes, 132, 16)[0], 1.0f);
        // This byte is in the unused tail of the last element (260 to 271), so it shows that the
        // matrix write stops at its own 64 bytes.
        EXPECT_EQ(bytes[3 * stride - 1], 0xCD);

        for (ShaderPropertySheet* s : {sheetA, sheetB, sheetC, material})
            s->Release();
    }

    TEST_F(InstancingRenderLoopTest, HalfMatricesAreUnhandledOnEveryFill)
    {
        InstancingProps props;
        // Sixteen halves take 32 bytes, the whole element. The second member overlaps the upper 16
        // bytes, which does no harm here because neither member is expected to write anything.
        props.NewConstant(FastPropertyName("zelto_ObjectToWorldArray"), 0, kShaderParamHalf, 4, 4, 32, 0);
        props.NewConstant(FastPropertyName("zelto_SHArArray"), 0, kShaderParamInt, 1, 4, 32, 0 + 32 - 16);
        NodeQueue queue;
        queue.nodes.resize(1);
        BatchInstanceRecord record = {};
        Instancing::RenderLoopArgs args;
        args.records = &record;
        args.queue = &queue;
        std::vector<uint8_t> bytes(32, 0xCD);
        void* buffers[1] = {bytes.data()};
        // The second pass shows that the message is not limited to the first fill. Each pass opens
        // a fresh capture, otherwise the text from pass 0 would satisfy the check in pass 1.
        for (int fill = 0; fill < 2; ++fill)
        {
            ScopedLogCapture log;
            props.FillRenderLoop(buffers, 0, 1, nullptr, args);
            // The two names differ in form: the matrix is reported with its Array suffix, while
            // the probe vector is reported without it.
            EXPECT_TRUE(log.Contains("Instancing: Unhandled property 'zelto_ObjectToWorldArray'. Values are undefined.")) << fill;
            EXPECT_TRUE(log.Contains("Instancing: Unhandled property 'zelto_SHAr'. Values are undefined.")) << fill;
        }
        EXPECT_EQ(bytes, std::vector<uint8_t>(32, 0xCD));
    }

    // Five instances of mesh A, five of mesh B, eight per batch: draw calls
    // (0, 5, at 0), (5, 3, at 5), (8, 2, at 0); base instances 0.5, 5.5, 0.5.
    TEST_F(InstancingRenderLoopTest, RenderInstancesSplitsBatchesAndDraws)
    {
        // The pass without jobs comes first because StartJobs leaves the job system running until
        // TearDown. Both passes must give the same draws and uploads; the number of dependent jobs
        // is the one expected difference.
        for (bool jobs : {false, true})
        {
            SCOPED_TRACE(jobs ? "fill jobs" : "no job system");
            if (jobs)
                StartJobs();
            GpuProgramParameters p(kMemTempAlloc);
            const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 4096, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
            // Eight elements of 16 bytes, so a batch holds 8 instances. The capabilities are in
            // their reset state, which leaves the declared array size as the limit even though the
            // buffer itself has 4096 bytes.
            p.AddStructParam("S", 0, 16, 8, cb, nullptr);
            p.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
            const GpuProgramParameters* stages[] = {&p};
            InstancingBatcher b;
            b.BuildFrom(stages, 1);
            ASSERT_EQ(b.GetMaxInstances(), 8u);

            NodeQueue queue;
            std::vector<ShaderPropertySheet*> sheets;
            std::vector<BatchInstanceRecord> records(10);
            for (uint32_t i = 0; i < 10; ++i)
            {
                BatchRenderNode n;
                n.meshData.meshID = i < 5 ? 1 : 2;
                ShaderPropertySheet* s = ShaderPropertySheet::Create(kMemTempAlloc);
                s->SetVector(FastPropertyName("_Color"), Vector4f(float(i), 0, 0, 1), 0);
                sheets.push_back(s);
                n.customProperties = s;
                // Every node has its own sheet and its own hash, so the colour in an upload slot
                // identifies the instance that was written there.
                n.customPropertiesHash = 100 + i;
                queue.nodes.push_back(n);
                records[i].instance.nodeIndex = i;
                records[i].instance.subMeshIndex = 0;
            }
            LoopDevice device;
            g_Extractions = 0;
            ASSERT_TRUE(b.RenderInstances(device, queue, records.data(), 10, 0x1, Extract));
            // Three draws need two preparations: the second batch starts in the middle of mesh B
            // and goes on with the buffers already set up.
            EXPECT_EQ(g_Extractions, 2);
            ASSERT_EQ(device.draws.size(), 3u);
            const uint32_t counts[3] = {5, 3, 2}, bases[3] = {0, 5, 0}, indexCounts[3] = {3, 6, 6};
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(device.draws[i].instanceCount, counts[i]) << i;
                // The reserved field carries the draw's first slot inside its batch. Mesh B starts
                // at slot 5 of the first batch, and its remaining two instances start again at
                // slot 0 of the second.
                EXPECT_EQ(device.draws[i].reserved, bases[i]) << i;
                EXPECT_EQ(device.draws[i].indexCount, indexCounts[i]) << i;
            }
            EXPECT_EQ(device.baseInstances, (std::vector<float>{0.5f, 5.5f, 0.5f}));
            ASSERT_EQ(device.uploads.size(), 2u);
            EXPECT_EQ(device.uploads[0].size(), 8u * 16);
            // An upload covers the instances in its batch, not the batch maximum: 10 - 8 = 2
            // elements, or 32 bytes.
            EXPECT_EQ(device.uploads[1].size(), 2u * 16);
            // Byte 7 * 16 is slot 7 of the first batch, instance 7. Byte 16 of the second upload
            // is slot 1, instance 8 + 1 = 9.
            EXPECT_EQ(Floats(device.uploads[0], 7 * 16, 4), (std::vector<float>{7, 0, 0, 1}));
            EXPECT_EQ(Floats(device.uploads[1], 16, 4), (std::vector<float>{9, 0, 0, 1}));
            EXPECT_EQ(queue.dependents, jobs ? 2 : 0);
            // The nodes hold plain pointers to these sheets, so the references are dropped after
            // the last draw and check of the pass.
            for (ShaderPropertySheet* s : sheets)
                s->Release();
        }
    }

    // A layout whose upper bound lies past the buffer limit fits no
    // instance: the run is refused with an error, nothing is mapped or drawn.
    TEST_F(InstancingRenderLoopTest, ALayoutFittingNoInstanceIsRefused)
    {
        GraphicsCaps caps;
        caps.hasInstancing = true;
        caps.maxConstantBufferSize = 1024;
        Instancing::OnGraphicsCapsChanged(caps, kGfxRendererMetal);
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 4096, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        // The array starts at byte 2048, beyond the 1024-byte limit, so there is no room even for
        // one 64-byte element and the maximum becomes 0 instead of wrapping to a huge count.
        p.AddStructParam("S", 2048, 64, 2, cb, nullptr);
        p.AddMatrixParam("_M", 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        ASSERT_EQ(b.GetMaxInstances(), 0u);
        NodeQueue queue;
        queue.nodes.resize(2);
        queue.nodes[1].meshData.meshID = 1;
        std::vector<BatchInstanceRecord> records(2);
        records[1].instance.nodeIndex = 1;
        LoopDevice device;
        ScopedLogCapture log;
        EXPECT_FALSE(b.RenderInstances(device, queue, records.data(), 2, 0x1, Extract));
        EXPECT_TRUE(log.Contains("fit no instance"));
        EXPECT_TRUE(device.draws.empty());
        EXPECT_TRUE(device.uploads.empty());
        // The refusal comes before the first mesh is prepared, so a refused run leaves no mesh
        // setup behind.
        EXPECT_EQ(g_Extractions, 0);
    }

    // A mesh that cannot be prepared skips its draws until the next mesh.
    TEST_F(InstancingRenderLoopTest, FailedExtractionSkipsThatMesh)
    {
        InstancingBatcher b; // no instancing arrays: no buffers, no limit
        NodeQueue queue;
        std::vector<BatchInstanceRecord> records(3);
        // The two failing instances share a mesh and come first, so the draw that follows has to
        // set up its own mesh and cannot lean on an earlier success.
        const uint64_t ids[3] = {99, 99, 4};
        for (uint32_t i = 0; i < 3; ++i)
        {
            BatchRenderNode n;
            n.meshData.meshID = ids[i];
            queue.nodes.push_back(n);
            records[i].instance.nodeIndex = i;
        }
        LoopDevice device;
        // A mesh that fails does not fail the run: the result is still true.
        ASSERT_TRUE(b.RenderInstances(device, queue, records.data(), 3, 0x1, Extract));
        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0].instanceCount, 1u);
        // Skipped instances keep their slots. The surviving one is instance 2 and still draws from
        // base 2, since moving it to 0 would make it read the data of a skipped instance.
        EXPECT_EQ(device.draws[0].reserved, 2u);
        EXPECT_TRUE(device.uploads.empty());
    }

    // The run's settings holding a batcher send the run down the instanced path.
    TEST_F(InstancingRenderLoopTest, RunsWithABatcherAreDrawnInstanced)
    {
        InstancingBatcher b;
        NodeQueue queue;
        BatchRenderNode n;
        n.meshData.meshID = 3;
        // Makes the test fail if the run falls back to drawing nodes one by one, which an empty
        // draw list alone would not reveal.
        n.drawSingle = [](const BatchRenderNodeQueue&, uint32_t, VertexInputMasks, int) { FAIL() << "drawn alone"; };
        queue.nodes = {n, n};
        std::vector<BatchInstanceRecord> records(2);
        records[1].instance.nodeIndex = 1;
        BatchingSettings settings;
        // This pointer selects the instanced path. The run then needs its records as well as the
        // plain instance list, and both name the same two nodes in the same order.
        settings.instancing = &b;
        RenderMultipleData data;
        data.records = records.data();
        data.recordCount = 2;
        data.count = 2;
        data.settings = &settings;
        std::vector<BatchInstanceData> instances = {{0, 0}, {1, 0}};
        data.instances = instances.data();
        LoopDevice device;
        RenderMultipleMeshes(device, queue, data, 0x1);
        // ExtractNodeMesh refuses a node without a mesh: nothing is drawn, nothing alone.
        EXPECT_TRUE(device.draws.empty());
    }

    TEST_F(InstancingRenderLoopTest, FillJobWritesWhatTheDirectFillWrites)
    {
        StartJobs();
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 4096, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 0, 80, 16, cb, nullptr);
        p.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        p.AddMatrixParam("zelto_ObjectToWorldArray", 16, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        ShaderPropertySheet* material = ShaderPropertySheet::Create(kMemTempAlloc);
        material->SetVector(FastPropertyName("_Color"), Vector4f(3, 2, 1, 0), 0);
        // The two fills get the material in different ways: the direct one as an argument, the job
        // from the batcher. It must be set before the job is scheduled.
        b.SetMaterialProperties(material);
        NodeQueue queue;
        std::vector<BatchInstanceRecord> records(6);
        for (uint32_t i = 0; i < 6; ++i)
        {
            BatchRenderNode n;
            // The y translation equals the node number, so each element shows its source. The
            // nodes have no sheets, so their colour comes from the material.
            n.worldMatrix.GetPtr()[13] = float(i);
            queue.nodes.push_back(n);
            records[i].instance.nodeIndex = i;
        }
        Instancing::RenderLoopArgs args;
        args.records = records.data();
        args.queue = &queue;
        // Both buffers start zeroed, so the whole-buffer comparison is not disturbed by bytes that
        // neither fill writes.
        std::vector<uint8_t> direct(4 * 80, 0), jobbed(4 * 80, 0);
        void* directBuffers[1] = {direct.data()};
        void* jobBuffers[1] = {jobbed.data()};
        b.GetProps().FillRenderLoop(directBuffers, 2, 4, material, args);
        JobFence fence;
        b.FillInstanceBufferWithJob(fence, jobBuffers, 2, 4, args);
        // The job keeps its own copies and a reference on the material.
        records.assign(6, BatchInstanceRecord());
        // The job may be running or already done at this point, so the count can be checked just
        // from below. The records were overwritten in place before this, which would send a job
        // still reading them to the wrong nodes.
        EXPECT_GE(material->GetRefCount(), 1);
        SyncFenceNoClear(fence);
        EXPECT_EQ(direct, jobbed);
        // The fill starts at instance 2, so slot 1 holds instance 3. Its matrix begins 16 bytes
        // into the 80-byte element, after the colour.
        EXPECT_EQ(Floats(jobbed, 80 + 16, 16)[13], 3.0f);
        // Waiting on the fence also covers the release of the job's reference: the creator's own
        // is the one left.
        EXPECT_EQ(material->GetRefCount(), 1);
        material->Release();
    }

    // Warm-up maps the buffers for the largest batch on flexible devices only.
    TEST_F(InstancingRenderLoopTest, WarmupBindsTheLargestBatch)
    {
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 128, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 0, 64, 2, cb, nullptr);
        p.AddMatrixParam("_M", 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        {
            // With reset capabilities the array of two keeps its declared size, so warm-up reports
            // false and uploads nothing.
            InstancingBatcher b;
            b.BuildFrom(stages, 1);
            LoopDevice device;
            EXPECT_FALSE(b.SetupForShaderWarmup(device));
            EXPECT_TRUE(device.uploads.empty());
        }
        GraphicsCaps caps;
        caps.hasInstancing = true;
        caps.maxConstantBufferSize = 65536;
        Instancing::OnGraphicsCapsChanged(caps, kGfxRendererMetal);
        // A new batcher is built after the capabilities change. The same layout now holds 65536 /
        // 64 = 1024 instances instead of the declared two.
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        ASSERT_EQ(b.GetMaxInstances(), 1024u);
        LoopDevice device;
        EXPECT_TRUE(b.SetupForShaderWarmup(device));
        ASSERT_EQ(device.uploads.size(), 1u);
        EXPECT_EQ(device.uploads[0].size(), 1024u * 64);
    }

    TEST_F(InstancingRenderLoopTest, KeywordKinds)
    {
        ShaderKeywordSet set;
        // Starts with one keyword enabled by hand, so the first SetKeyword has to clear it as well
        // as set its own. The two keywords exclude each other, and kKeywordNone clears both.
        set.Enable(keywords::kInstancingOn);
        Instancing::SetKeyword(set, Instancing::kKeywordProceduralInstancing);
        EXPECT_FALSE(set.IsEnabled(keywords::kInstancingOn));
        EXPECT_TRUE(set.IsEnabled(keywords::kProceduralInstancingOn));
        Instancing::SetKeyword(set, Instancing::kKeywordInstancing);
        EXPECT_TRUE(set.IsEnabled(keywords::kInstancingOn));
        EXPECT_FALSE(set.IsEnabled(keywords::kProceduralInstancingOn));
        Instancing::SetKeyword(set, Instancing::kKeywordNone);
        EXPECT_FALSE(set.IsEnabled(keywords::kInstancingOn));
        EXPECT_FALSE(set.IsEnabled(keywords::kProceduralInstancingOn));
    }

    // Registered, the capabilities follow the device that graphics start-up
    // creates; unregistered, they no longer change.
    TEST_F(InstancingRenderLoopTest, CapabilitiesFollowGraphicsStartUp)
    {
        Instancing::RegisterCallback();
        // One UnregisterCallback further down must undo both calls. A second registration left in
        // place would still change the capabilities of the later device.
        Instancing::RegisterCallback(); // once only
        {
            RecordingGfxDeviceOptions options;
            options.renderer = kGfxRendererOpenGLES3x;
            options.caps.hasInstancing = true;
            options.caps.maxConstantBufferSize = 16384;
            options.caps.maxFlexibleArrayBatchSize = 256;
            options.threadable = false;
            ScopedRecordingGfxDevice graphics(options);
            // The three low bits together: instancing enabled, flexible arrays and aligned
            // bindings.
            EXPECT_EQ(Instancing::GetCaps().bits, 0x7u);
            EXPECT_EQ(Instancing::GetCaps().maxCBSize, 16384u);
            EXPECT_EQ(Instancing::GetCaps().maxFlexibleArrayBatchSize, 256u);
        }
        Instancing::UnregisterCallback();
        // Clears what the first device left behind, so the zero expected below can come just from
        // the missing callback. The second device does offer instancing.
        Instancing::ResetCapsForTests();
        {
            RecordingGfxDeviceOptions options;
            options.caps.hasInstancing = true;
            options.caps.maxConstantBufferSize = 16384;
            options.threadable = false;
            ScopedRecordingGfxDevice graphics(options);
            EXPECT_EQ(Instancing::GetCaps().bits, 0u);
        }
        // TearDown resets the instancing capabilities, not the general graphics ones that creating
        // a device touches, so those are reset here.
        ResetGraphicsCapsForTests();
    }
}
} // namespace InstancingRenderLoopTestsFile

// Instancing capabilities, the batcher's layout, batch splitting and bindings,
// and byte goldens of the per-instance fill, driven through the recording device.
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace InstancingTestsFile
{

namespace
{
    using ZezadoDad::FastPropertyName;

    // Records binding adjustments and the bytes of every uploaded buffer.
    class InstancingDevice : public RecordingGfxDevice
    {
    public:
        // Takes the options from the test, because how a binding is adjusted depends on the
        // renderer.
        explicit InstancingDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        // Stores the sizes held in the keys instead of the keys themselves. A test can then
        // compare the declared buffer size with the size that is really bound.
        void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount) override
        {
            for (size_t i = 0; i < count; ++i)
                adjustments.push_back({GetCbKeySize(keys[i]), GetCbKeySize(replacements[i]), instanceCount});
        }
        // Copies the data in upload order, so entry i belongs to the i-th batch when the layout
        // has a single instancing buffer.
        void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
        {
            (void)key;
            const uint8_t* b = static_cast<const uint8_t*>(data);
            uploads.emplace_back(b, b + size);
        }
        void DrawBuffers(GfxBuffer*, unsigned int, GfxBuffer* const*, const unsigned int*, int, const DrawBuffersRange* ranges, int count,
                         VertexDeclaration*) override
        {
            for (int i = 0; i < count; ++i)
                drawInstanceCounts.push_back(ranges[i].instanceCount);
        }
        // Here from is the declared size, to the size bound in its place, and instances the count
        // the binding was made for, which may be larger than the count drawn.
        struct Adjustment
        {
            uint32_t from, to, instances;
        };
        std::vector<Adjustment> adjustments;
        std::vector<std::vector<uint8_t>> uploads;
        std::vector<uint32_t> drawInstanceCounts;
    };

    // Takes a byte offset but a float count, and copies so that alignment does not matter. The
    // caller keeps from + count * 4 inside the vector.
    std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t from, size_t count)
    {
        std::vector<float> f(count);
        std::memcpy(f.data(), bytes.data() + from, count * 4);
        return f;
    }

    class InstancingTest : public ::testing::Test
    {
    protected:
        // Capabilities outlive a test, so they are cleared here. There is no matching SetUp, and
        // tests that loop over several renderers reset them between cases themselves.
        void TearDown() override { Instancing::ResetCapsForTests(); }

        // Passes made-up limits straight to the capability handler, so no device or registered
        // callback is needed. Call it before BuildFrom, as the limits decide the batch size of the
        // batcher built afterwards.
        static void SetCaps(GfxDeviceRenderer renderer, uint32_t maxCB, uint32_t maxFlexible, bool hasInstancing = true)
        {
            GraphicsCaps caps;
            caps.hasInstancing = hasInstancing;
            caps.maxConstantBufferSize = maxCB;
            caps.maxFlexibleArrayBatchSize = maxFlexible;
            Instancing::OnGraphicsCapsChanged(caps, renderer);
        }

        // One instancing buffer with one struct of a float4x4 member at 0.
        static void MatrixBuffer(GpuProgramParameters& p, int arraySize, int stride = 64, const char* member = "_Tint4x4")
        {
            // The declared 4096 bytes do not depend on the array size. An array of two can grow on
            // a device with flexible arrays, while larger ones, such as the 4 and 8 used below,
            // keep their declared length.
            const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 4096, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
            p.AddStructParam("PropsArray", 0, stride, arraySize, cb, nullptr);
            p.AddMatrixParam(member, 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
        }
    };

    TEST_F(InstancingTest, CapabilitiesFollowTheRenderer)
    {
        struct Case
        {
            GfxDeviceRenderer renderer;
            bool instancing;
            uint32_t maxCB;
            uint32_t bits;
            uint32_t cbSize;
        };
        // The rows cover the edges as well as the renderers: 1 << 20 is cut down to 65536, a
        // buffer limit of 0 loses the flexible and binding flags but keeps instancing, and a
        // device without instancing gets no flags at all.
        const Case cases[] = {
            {kGfxRendererOpenGLES20, true, 65536, Instancing::kCapsEnabled, 65536},
            {kGfxRendererOpenGLES3x, true, 65536, Instancing::kCapsEnabled | Instancing::kCapsFlexible | Instancing::kCapsAlignedBindings, 65536},
            {kGfxRendererMetal, true, 1 << 20, Instancing::kCapsEnabled | Instancing::kCapsFlexible | Instancing::kCapsExactBindings, 65536},
            {kGfxRendererMetal, true, 0, Instancing::kCapsEnabled, 0},
            {kGfxRendererXboxOneD3D12, true, 4096, Instancing::kCapsEnabled | Instancing::kCapsFlexible, 4096},
            {kGfxRendererMetal, false, 65536, 0, 0},
        };
        for (const Case& c : cases)
        {
            Instancing::ResetCapsForTests();
            SetCaps(c.renderer, c.maxCB, 128, c.instancing);
            EXPECT_EQ(Instancing::GetCaps().bits, c.bits) << c.renderer;
            // Without instancing the buffer size is left unchecked, so the 0 in that row is a
            // filler and not an expectation.
            if (c.instancing)
            {
                EXPECT_EQ(Instancing::GetCaps().maxCBSize, c.cbSize) << c.renderer;
            }
        }
        // Uses a flexible batch size of 0, so the need for a warm-up does not depend on that limit
        // being set.
        SetCaps(kGfxRendererOpenGLES3x, 65536, 0);
        EXPECT_TRUE(Instancing::NeedsShaderWarmup());
    }

    TEST_F(InstancingTest, FlexibleBatchSizeAndBindings)
    {
        struct Case
        {
            GfxDeviceRenderer renderer;
            uint32_t maxFlexible;
            uint32_t expectedMax;
            uint32_t binding10;
            uint32_t bindInstances;
            int stride;
            size_t bytes10;
        };
        // The first row has no flexible limit: 65536 / 64 = 1024 instances, bound at exactly 10 *
        // 64 = 640 bytes. In the others the limit of 128 is the smaller one, even against 65536 /
        // 80 = 819, and a draw of 10 binds as 32 instances.
        const Case cases[] = {
            {kGfxRendererMetal, 0, 1024, 640, 10, 64, 640},
            {kGfxRendererOpenGLES3x, 128, 128, 2048, 32, 64, 640},
            // (32 - 1) x 80 + 64 = 2544 bytes bind as 4096.
            {kGfxRendererOpenGLES3x, 128, 128, 4096, 32, 80, 784},
        };
        for (const Case& c : cases)
        {
            Instancing::ResetCapsForTests();
            SetCaps(c.renderer, 65536, c.maxFlexible);
            GpuProgramParameters p(kMemTempAlloc);
            MatrixBuffer(p, 2, c.stride);
            // The second stage is null, which BuildFrom has to skip, as a program need not have
            // every stage.
            const GpuProgramParameters* stages[] = {&p, nullptr};
            InstancingBatcher b;
            b.BuildFrom(stages, 2);
            ASSERT_TRUE(b.IsFlexible());
            EXPECT_EQ(b.GetMaxInstances(), c.expectedMax);

            RecordingGfxDeviceOptions options;
            options.renderer = c.renderer;
            InstancingDevice device(options);
            // The map and unmap calls share this copy of the batcher's keys, so both must be given
            // the same three arrays, with one entry per buffer.
            dynamic_array<CbKey> keys(b.GetConstantBuffers());
            void* pointers[1] = {};
            size_t sizes[1] = {};
            b.MapConstantBuffers(device, pointers, keys.data(), sizes, 10);
            // The last element counts just the 64 bytes its member uses: with a stride of 80 that
            // is 9 * 80 + 64 = 784, not 800. This is the data size, and the binding may be larger.
            EXPECT_EQ(sizes[0], c.bytes10);
            ASSERT_EQ(device.adjustments.size(), 1u);
            // The replaced key still carries the declared 4096 bytes, whatever the number of
            // instances drawn.
            EXPECT_EQ(device.adjustments[0].from, 4096u);
            EXPECT_EQ(device.adjustments[0].to, c.binding10);
            EXPECT_EQ(device.adjustments[0].instances, c.bindInstances);
            JobFence fence = JobFence();
            // Pairs with the map above, so the mapping does not outlive the loop pass. The fence
            // is empty because no job writes to the buffer.
            device.UnmapConstantBuffers(fence, pointers, keys.data(), sizes, 1);
        }
    }

    TEST_F(InstancingTest, NonFlexibleShapesTakeTheSmallestArray)
    {
        // The device does support flexible arrays, so it is the shape of the layout that decides
        // here and not a missing capability.
        SetCaps(kGfxRendererMetal, 65536, 0);
        GpuProgramParameters two(kMemTempAlloc);
        const int cb = two.AddConstantBuffer("ZeltoInstancing_Props", 4096, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        two.AddStructParam("A", 0, 16, 2, cb, nullptr);
        two.AddVectorParam("_ColorA", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        // Array A takes 2 * 16 = 32 bytes and B follows it. One batch indexes both arrays with the
        // same instance number, so the shorter array sets the limit: 2, although B has room for 7.
        two.AddStructParam("B", 32, 16, 7, cb, nullptr);
        two.AddVectorParam("_ColorB", 0, 0, kShaderParamFloat, 4, cb, 1, nullptr);
        GpuProgramParameters four(kMemTempAlloc);
        MatrixBuffer(four, 4);
        struct Case
        {
            const GpuProgramParameters* p;
            uint32_t max;
        };
        // Two arrays in one buffer, or a single array of four, keep their declared sizes. The
        // second case gives 4, where an array of two on this device would grow to fill the buffer
        // limit.
        for (const Case& c : {Case{&two, 2}, Case{&four, 4}})
        {
            InstancingBatcher b;
            // BuildFrom takes an array of stages. The address of the one pointer serves as an
            // array of length 1.
            b.BuildFrom(&c.p, 1);
            EXPECT_FALSE(b.IsFlexible());
            EXPECT_EQ(b.GetMaxInstances(), c.max);
        }
    }

    TEST_F(InstancingTest, BuffersWithPlainValuesOrZeroStrideAreIgnored)
    {
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Bad", 256, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 0, 16, 4, cb, nullptr);
        p.AddVectorParam("_InStruct", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        // A struct index of -1 places the value in the buffer but outside any struct. That one
        // value rules out the whole buffer, including _InStruct, which would be usable by itself.
        p.AddVectorParam("_Loose", 64, 4, kShaderParamFloat, 4, cb, -1, nullptr);
        const int zero = p.AddConstantBuffer("ZeltoInstancing_Zero", 256, 1, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        // A stride of zero would put every element at the same address, so the instances could not
        // have separate values. The buffer is dropped with a message.
        p.AddStructParam("Z", 0, 0, 4, zero, nullptr);
        p.AddVectorParam("_Zero", 0, 0, kShaderParamFloat, 4, zero, 0, nullptr);
        // The messages come from BuildFrom, so the capture has to be open before it is called.
        ScopedLogCapture log;
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        EXPECT_TRUE(log.Contains("Instancing: CB 'ZeltoInstancing_Bad' has non-struct arrays. Ignoring."));
        EXPECT_TRUE(log.Contains("zero stride"));
        EXPECT_TRUE(b.GetProps().GetConstants().empty());
        // With both buffers dropped nothing limits a batch, so the result is kNoLimit. That
        // differs from 0, which means the layout fits no instance and the draw is refused.
        EXPECT_EQ(b.GetMaxInstances(), InstancingBatcher::kNoLimit);
    }

    TEST_F(InstancingTest, OffsetPastTheLimitRefusesToDraw)
    {
        // The limit of 1024 bytes is lower than the array's offset of 2048. A plain subtraction of
        // the two unsigned values would wrap and promise a huge batch, while the expected maximum
        // is 0.
        SetCaps(kGfxRendererMetal, 1024, 0);
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 4096, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 2048, 64, 2, cb, nullptr);
        p.AddMatrixParam("_M", 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        EXPECT_EQ(b.GetMaxInstances(), 0u);
        EXPECT_FALSE(b.CanDraw());
        InstancingDevice device(RecordingGfxDeviceOptions{});
        int fills = 0;
        ScopedLogCapture log;
        // The fill callback counts its calls through the user pointer. The count staying at 0
        // shows that the refusal comes before anything is filled, not after a first batch.
        EXPECT_FALSE(b.CustomRenderInstances(
            device, 5, [](uint32_t, uint32_t, JobFence&, void* const*, const InstancingBatcher&, void* u) { ++*static_cast<int*>(u); },
            [](uint32_t, uint32_t, GfxDevice&, void*) {}, &fills));
        EXPECT_EQ(fills, 0);
        dynamic_array<InstancingBatcher::DrawCall> calls(kMemTempAlloc);
        const std::pair<int32_t, int32_t> keys[2] = {{1, 0}, {1, 0}};
        // With a batch size of 0 a split could make no progress, so the list has to come back
        // empty even though two valid keys are passed.
        b.SplitDrawCalls(keys, 2, calls);
        EXPECT_TRUE(calls.empty());
    }

    TEST_F(InstancingTest, Instanceability)
    {
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 256, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 0, 16, 8, cb, nullptr);
        p.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        // This parameter lies outside the instancing buffer. One value of it holds for a whole
        // draw, so instances with different values could not share that draw.
        p.AddVectorParam("_Uniform", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);

        struct Case
        {
            const char* label;
            // A plain function pointer is enough, because none of the lambdas in the table
            // captures anything.
            void (*fill)(ShaderPropertySheet&);
            bool instanceable;
        };
        // A sheet blocks instancing when it sets something the program cannot take per instance.
        // An unread float is harmless, but a float for the four-component _Color, an array under
        // that same name, and a texture, even one no parameter here mentions, are refused.
        const Case cases[] = {
            {"empty", [](ShaderPropertySheet&) {}, true},
            {"instanced vector", [](ShaderPropertySheet& s) { s.SetVector(FastPropertyName("_Color"), Vector4f(1, 0, 0, 1), 0); }, true},
            {"unread", [](ShaderPropertySheet& s) { s.SetFloat(FastPropertyName("_NotRead"), 1, 0); }, true},
            {"ordinary uniform", [](ShaderPropertySheet& s) { s.SetVector(FastPropertyName("_Uniform"), Vector4f(1, 0, 0, 1), 0); }, false},
            {"wrong shape", [](ShaderPropertySheet& s) { s.SetFloat(FastPropertyName("_Color"), 1, 0); }, false},
            {"array", [](ShaderPropertySheet& s) { const float v[8] = {}; s.SetArrayProperty(FastPropertyName("_Color"), kShaderPropertyVector, v, 2); }, false},
            {"texture", [](ShaderPropertySheet& s) { s.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_Tex"), TextureID(12), kTexDim2D, 0); }, false},
        };
        for (const Case& c : cases)
        {
            ShaderPropertySheet* sheet = ShaderPropertySheet::Create(kMemTempAlloc);
            c.fill(*sheet);
            // The batcher is built once and shared by the cases, while the sheet is new for each,
            // so one case's properties cannot affect the next.
            EXPECT_EQ(b.IsInstanceable(*sheet), c.instanceable) << c.label;
            sheet->Release();
        }
    }

    TEST_F(InstancingTest, RecordsPerInstance)
    {
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 256, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 0, 32, 8, cb, nullptr);
        p.AddVectorParam("zelto_SHArArray", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        p.AddVectorParam("zelto_LightmapSTArray", 16, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        // One bit per built-in that the layout contains, here the probe vector and the lightmap
        // vector. The record layout checked below follows from these bits.
        EXPECT_EQ(b.GetBuiltinMask(), (1u << 4) | (1u << 12));
        uint32_t per = 0, probe = 0, occlusion = 0, lightmap = 0;
        // An instance takes 1 + 7 + 2 = 10 records: the node reference, the probe vectors and the
        // lightmap vectors. So 40 records make 4 instances. A single probe member is enough to
        // reserve all seven vectors.
        EXPECT_EQ(b.GetBatchedInstanceCount(40, &per, &probe, &occlusion, &lightmap), 4u);
        EXPECT_EQ(per, 10u);
        EXPECT_EQ(probe, 1u);
        // Lightmap data starts right after the probes, at 1 + 7 = 8, because no occlusion vector
        // is reserved. With occlusion in the layout it would start at 9.
        EXPECT_EQ(lightmap, 8u);
    }

    TEST_F(InstancingTest, SplitTable)
    {
        GpuProgramParameters p(kMemTempAlloc);
        MatrixBuffer(p, 8);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        ASSERT_EQ(b.GetMaxInstances(), 8u);
        struct Case
        {
            std::vector<std::pair<int32_t, int32_t>> keys;
            std::vector<InstancingBatcher::DrawCall> calls;
        };
        // The first number is the mesh and the second the sub-mesh, so A and A1 share a mesh but
        // still need separate draws.
        const std::pair<int32_t, int32_t> A{1, 0}, B{2, 0}, A1{1, 1};
        // A call ends where the key changes or the batch is full. In the first row B starts at
        // instance 5, the batch fills at 8, and the rest becomes {8, 2, 0, false}: offset back to
        // 0, mesh still set up. The last row shows that equal keys are merged just when they are
        // neighbours.
        const Case cases[] = {
            {{A, A, A, A, A, B, B, B, B, B}, {{0, 5, 0, true}, {5, 3, 5, true}, {8, 2, 0, false}}},
            {{A}, {{0, 1, 0, true}}},
            {{A, A, A, A, A, A, A, A, A}, {{0, 8, 0, true}, {8, 1, 0, false}}},
            {{A, A1, A}, {{0, 1, 0, true}, {1, 1, 1, true}, {2, 1, 2, true}}},
        };
        for (const Case& c : cases)
        {
            dynamic_array<InstancingBatcher::DrawCall> calls(kMemTempAlloc);
            b.SplitDrawCalls(c.keys.data(), static_cast<uint32_t>(c.keys.size()), calls);
            // Stops on a different length, since the loop below indexes both lists with the same
            // i.
            ASSERT_EQ(calls.size(), c.calls.size());
            for (size_t i = 0; i < calls.size(); ++i)
            {
                EXPECT_EQ(calls[i].first, c.calls[i].first) << i;
                EXPECT_EQ(calls[i].count, c.calls[i].count) << i;
                EXPECT_EQ(calls[i].offset, c.calls[i].offset) << i;
                EXPECT_EQ(calls[i].needsMeshSetup, c.calls[i].needsMeshSetup) << i;
            }
        }
    }

    TEST_F(InstancingTest, MembersAndBuiltinGroups)
    {
        InstancingProps props;
        // The stride passed in is 0, so it is derived from the shape: two floats give 8 bytes. The
        // lookup also cuts the Array suffix from the name, leaving the name that properties are
        // searched by.
        const InstancingProps::Constant* fade = props.NewConstant(FastPropertyName("zelto_LODFadeArray"), 0, kShaderParamFloat, 1, 2, 0, 0);
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->builtinIndex, Instancing::kRowLODFade);
        EXPECT_EQ(fade->name, FastPropertyName("zelto_LODFade"));
        EXPECT_EQ(fade->stride, 8u);
        // Offset 0 of buffer 0 is already taken by the fade member, so a second member there is
        // refused with a null result.
        EXPECT_EQ(props.NewConstant(FastPropertyName("_Other"), 0, kShaderParamFloat, 1, 1, 0, 0), nullptr);
        // The offset is free this time, so the refusal comes from the type value. Refused members
        // leave the list unchanged, as the count of 1 confirms.
        EXPECT_EQ(props.NewConstant(FastPropertyName("_Bool"), 0, 2, 1, 1, 0, 16), nullptr);
        EXPECT_EQ(props.GetConstants().size(), 1u);

        // Adjacent first-band vectors combine; moved apart they do not.
        for (int gap : {0, 16})
        {
            InstancingProps sh;
            sh.NewConstant(FastPropertyName("zelto_SHArArray"), 0, kShaderParamFloat, 1, 4, 64, 0);
            sh.NewConstant(FastPropertyName("zelto_SHAgArray"), 0, kShaderParamFloat, 1, 4, 64, 16 + gap);
            sh.NewConstant(FastPropertyName("zelto_SHAbArray"), 0, kShaderParamFloat, 1, 4, 64, 32 + gap);
            sh.FindBuiltinPropsToCombine();
            EXPECT_EQ(sh.GetCombineMask(), gap == 0 ? (1u << Instancing::kRowSHAr) : 0u) << gap;
        }
        // Sprite colour before flip: not a group.
        InstancingProps sprite;
        // The members touch, at 0 and 16, yet do not combine: the group is written flip first and
        // colour after it, so adjacency in the reverse order is not enough.
        sprite.NewConstant(FastPropertyName("zelto_SpriteRendererColorArray"), 0, kShaderParamFloat, 1, 4, 32, 0);
        sprite.NewConstant(FastPropertyName("zelto_SpriteFlipArray"), 0, kShaderParamFloat, 1, 2, 32, 16);
        sprite.FindBuiltinPropsToCombine();
        EXPECT_EQ(sprite.GetCombineMask(), 0u);
    }

    // Byte goldens of the fill: block arrays, material fall-back, defaults,
    // integer truncation, probe vectors and instance matrices with a remap.
    TEST_F(InstancingTest, DrawAPIFillGolden)
    {
        InstancingProps props;
        const int stride = 224;
        props.NewConstant(FastPropertyName("_Color"), 0, kShaderParamFloat, 1, 4, stride, 0);
        props.NewConstant(FastPropertyName("zelto_ProbesOcclusionArray"), 0, kShaderParamFloat, 1, 4, stride, 16);
        props.NewConstant(FastPropertyName("_Ints"), 0, kShaderParamInt, 2, 2, stride, 32);
        props.NewConstant(FastPropertyName("zelto_SHArArray"), 0, kShaderParamFloat, 1, 4, stride, 48);
        props.NewConstant(FastPropertyName("zelto_ObjectToWorldArray"), 0, kShaderParamFloat, 4, 4, stride, 64);
        props.NewConstant(FastPropertyName("zelto_WorldToObjectArray"), 0, kShaderParamFloat, 4, 4, stride, 128);
        props.NewConstant(FastPropertyName("_Bad"), 0, kShaderParamInt, 3, 3, stride, 192);
        props.FindBuiltinPropsToCombine();
        // SHAr stands alone here, without its two neighbours, so it forms no group. The matrices
        // at 64 and 128 do.
        ASSERT_EQ(props.GetCombineMask(), 1u << Instancing::kRowObjectToWorld);

        ShaderPropertySheet* block = ShaderPropertySheet::Create(kMemTempAlloc);
        ShaderPropertySheet* material = ShaderPropertySheet::Create(kMemTempAlloc);
        std::vector<float> colors;
        for (int i = 0; i < 4; ++i)
            colors.insert(colors.end(), {float(i), float(i) + 0.5f, 0, 1});
        // Four colours for six instances: slots 0 to 3 read the array and the last two must fall
        // back to the material.
        block->SetArrayProperty(FastPropertyName("_Color"), kShaderPropertyVector, colors.data(), 4);
        material->SetVector(FastPropertyName("_Color"), Vector4f(9, 9, 9, 9), 0);
        // The sheet stores the integers as floats in a matrix, and the fill converts them. Both
        // signs are present because truncation goes toward zero: -1.9 becomes -1 and -0.5 becomes
        // 0, where rounding down would give -2 and -1.
        const float ints[16] = {1.9f, -1.9f, 2.5f, -0.5f};
        material->SetMatrix(FastPropertyName("_Ints"), *reinterpret_cast<const Matrix4x4f*>(ints), 0);
        std::vector<float> matrices;
        for (int m = 0; m < 3; ++m)
        {
            Matrix4x4f t;
            t.SetIdentity();
            // Matrix m moves by m + 1 along x, so no valid element has a translation of 0 and a
            // zero in the output can just mean missing data.
            t.GetPtr()[12] = float(m + 1);
            matrices.insert(matrices.end(), t.GetPtr(), t.GetPtr() + 16);
        }
        block->SetArrayProperty(FastPropertyName("zelto_ObjectToWorldArray"), kShaderPropertyMatrix, matrices.data(), 3);
        const Vector4f band[3] = {Vector4f(7, 7, 7, 7), Vector4f(8, 8, 8, 8), Vector4f(6, 6, 6, 6)};
        // Entry i names the matrix that instance i uses. There are three matrices, so 5 is
        // deliberately out of range, and four entries leave instances 4 and 5 without one.
        const int remap[4] = {2, 0, 5, 1};
        Instancing::DrawAPIArgs args(block, band, nullptr, nullptr, -1, 4, remap);

        // Six is more than the number of colours, matrices and remap entries, so each of those
        // sources runs out during the fill.
        const uint32_t count = 6;
        std::vector<uint8_t> bytes(stride * count, 0xCD);
        void* buffers[1] = {bytes.data()};
        ScopedLogCapture log;
        // The log capture is opened before this call because the unsupported 3x3 integer member is
        // reported during the fill, not when it is added.
        props.FillDrawAPI(buffers, 0, count, material, args);
        EXPECT_TRUE(log.Contains("Instancing: Ignore property '_Bad' because the data type is not supported. Values are undefined."));

        for (uint32_t i = 0; i < count; ++i)
        {
            const size_t base = i * stride;
            // The remap does not apply to colours: slot i takes colour i, although its matrix
            // comes from element remap[i].
            const std::vector<float> expectColor = i < 4 ? std::vector<float>{float(i), float(i) + 0.5f, 0, 1} : std::vector<float>{9, 9, 9, 9};
            EXPECT_EQ(Floats(bytes, base, 4), expectColor) << i;
            // Neither the block nor the arguments supply occlusion, so the default is one in each
            // component, not zero.
            EXPECT_EQ(Floats(bytes, base + 16, 4), (std::vector<float>{1, 1, 1, 1})) << i;
            int32_t iv[4];
            std::memcpy(iv, bytes.data() + base + 32, 16);
            EXPECT_EQ(std::vector<int32_t>(iv, iv + 4), (std::vector<int32_t>{1, -1, 2, 0})) << i;
            // The probe vector is shared by the whole draw: each instance gets the first entry of
            // the band.
            EXPECT_EQ(Floats(bytes, base + 48, 4), (std::vector<float>{7, 7, 7, 7})) << i;
            // Remapped matrices: element remap[i]; entry 5 lies outside the array and slots past the remap get zeros.
            const std::vector<float> m = Floats(bytes, base + 64, 16);
            const std::vector<float> inv = Floats(bytes, base + 128, 16);
            // Instance 0 takes element 2 (x = 3), instance 1 element 0 (x = 1) and instance 3
            // element 1 (x = 2). Instance 2 points outside the array and instances 4 and 5 have no
            // entry, so they expect 0.
            const float expectedX = i == 0 ? 3 : i == 1 ? 1 : i == 3 ? 2 : 0;
            EXPECT_EQ(m[12], expectedX) << i;
            EXPECT_EQ(inv[12], -expectedX) << i;
            // Missing matrices are filled with zeros and not with the identity, which would give 1
            // here.
            EXPECT_EQ(m[0], expectedX != 0 ? 1.0f : 0.0f) << i;
            EXPECT_EQ(bytes[base + 192], 0xCD) << i;
        }
        block->Release();
        material->Release();
    }

    // The property-sheet draw end to end: batches of the maximum, each
    // uploaded with its instances' values and drawn with its count.
    TEST_F(InstancingTest, RenderInstancesBatchesAndUploads)
    {
        GpuProgramParameters p(kMemTempAlloc);
        const int cb = p.AddConstantBuffer("ZeltoInstancing_Props", 64, 0, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
        p.AddStructParam("S", 0, 16, 4, cb, nullptr);
        p.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
        const GpuProgramParameters* stages[] = {&p};
        InstancingBatcher b;
        b.BuildFrom(stages, 1);
        // The buffer holds 4 * 16 = 64 bytes, and without capabilities set the declared array size
        // is the maximum.
        ASSERT_EQ(b.GetMaxInstances(), 4u);

        ShaderPropertySheet* block = ShaderPropertySheet::Create(kMemTempAlloc);
        std::vector<float> colors;
        for (int i = 0; i < 10; ++i)
            colors.insert(colors.end(), {float(i), 0, 0, 1});
        block->SetArrayProperty(FastPropertyName("_Color"), kShaderPropertyVector, colors.data(), 10);
        Instancing::DrawAPIArgs args(block, nullptr, nullptr, nullptr, -1, -1, nullptr);
        InstancingDevice device(RecordingGfxDeviceOptions{});
        // The buffers stay empty because the device just records draws. The batcher needs the
        // pointer and a range, not real geometry.
        MeshBuffers buffers;
        InstancingBatcher::MeshDraw mesh;
        mesh.buffers = &buffers;
        mesh.range.indexCount = 6;
        ASSERT_TRUE(b.RenderInstances(device, *block, args, mesh, 10));
        // Ten instances in batches of four give 4, 4 and 2, so the last batch is a partial one.
        EXPECT_EQ(device.drawInstanceCounts, (std::vector<uint32_t>{4, 4, 2}));
        ASSERT_EQ(device.uploads.size(), 3u);
        // The last upload has 2 * 16 = 32 bytes, not the full 64. Its slot 1 is instance 8 + 1 =
        // 9, and the second upload starts with instance 4.
        EXPECT_EQ(device.uploads[2].size(), 32u);
        EXPECT_EQ(Floats(device.uploads[1], 0, 4), (std::vector<float>{4, 0, 0, 1}));
        EXPECT_EQ(Floats(device.uploads[2], 16, 4), (std::vector<float>{9, 0, 0, 1}));
        // The block's properties are set once for the whole run. The batches differ just in the
        // contents of their instance buffer.
        EXPECT_EQ(device.CountCalls("SetShaderPropertiesCopied"), 1u);
        block->Release();
    }
}
} // namespace InstancingTestsFile

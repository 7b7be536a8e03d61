// Compute skinning and blend shapes on the real OpenGL ES device (Mesa, a
// compute-level context): the built-in compute shaders as the shader pack
// makes them from Data/Shaders, dispatched through the device's
// ComputeSkinning / ApplyBlendShape with the matrices uploaded by
// UpdateComputeSkinPoseBuffer, read back and compared with the CPU skinning
// kernels (and a CPU blend of the shape deltas).
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuSkinningDispatch.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/Graphics/Mesh/SkinVertices.h"
#include "Runtime/Shaders/BuiltinComputeSkinningServices.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Tools/ShaderPack/ComputeShaderPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ComputeSkinningGLESTestsFile
{

namespace
{
    const ShaderChannelMask P = kSkinningChannelPosition;
    const ShaderChannelMask N = kSkinningChannelNormal;
    const ShaderChannelMask T = kSkinningChannelTangent;

    // A float no kernel writes: a vertex left alone keeps it.
    constexpr uint32_t kUntouched = 0x7F7F7F7Fu;

    // The packed built-in shaders, handed to the dispatch instead of the
    // built-in resources.
    class PackedServices : public BuiltinComputeSkinningServices
    {
    public:
        ComputeShader* skinning = nullptr;
        ComputeShader* blendShape = nullptr;

    protected:
        ComputeShader* LookUp(const char* name) override
        {
            if (std::strcmp(name, "Internal-Skinning.compute") == 0)
                return skinning;
            return std::strcmp(name, "Internal-BlendShape.compute") == 0 ? blendShape : nullptr;
        }
    };

    size_t Floats(ShaderChannelMask channels)
    {
        return 3 + ((channels & N) ? 3 : 0) + ((channels & T) ? 4 : 0);
    }

    class ComputeSkinningGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES31Compute, context));
            {
                ScopedLogCapture quiet;
                device = ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice);
                ASSERT_TRUE(device->Init(kGfxLevelES31, GfxDeviceGLES::kUseCurrentContext));
            }
            savedCaps = GetGraphicsCaps();
            GetGraphicsCaps().hasComputeShaders = device->GetCaps().hasComputeShaders;
            previousThreaded = GetThreadedGfxDevice();
            SetThreadedGfxDevice(nullptr);
            previousMain = IsGfxDevice() ? GetUncheckedGfxDevice() : nullptr;
            SetGfxDevice(device);
            ASSERT_TRUE(device->GetCaps().hasComputeShaders);

            std::vector<ComputeShaderPackShader> packed;
            std::string error;
            ASSERT_TRUE(ComputeShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", packed, error)) << error;
            for (const ComputeShaderPackShader& description : packed)
            {
                ComputeShader* shader = Object::Produce<ComputeShader>();
                ComputeShaderPack::Fill(description, *shader);
                {
                    ScopedLogCapture log;
                    shader->AwakeFromLoad(kDidLoadFromDisk);
                    for (const std::string& line : log.GetLines())
                        ADD_FAILURE() << description.name << ": " << line;
                }
                (description.resource == "Internal-Skinning.compute" ? services.skinning : services.blendShape) = shader;
            }
            ASSERT_NE(services.skinning, nullptr);
            ASSERT_NE(services.blendShape, nullptr);
            ASSERT_EQ(16, services.skinning->GetKernelCount());
            ASSERT_EQ(3, services.blendShape->GetKernelCount());
            previousServices = SetComputeSkinningServices(&services);
            installed = true;
        }

        void TearDown() override
        {
            if (installed)
                SetComputeSkinningServices(previousServices);
            for (ComputeShader* shader : { services.skinning, services.blendShape })
                if (shader != nullptr)
                {
                    shader->MainThreadCleanup();
                    DestroySingleObject(shader);
                }
            if (device != nullptr)
            {
                for (GfxBuffer* buffer : buffers)
                    device->DeleteBuffer(buffer);
                SetGfxDevice(previousMain);
                SetThreadedGfxDevice(previousThreaded);
                GetGraphicsCaps() = savedCaps;
                testing_gles::ExpectNoErrorLeft(&device->GetApi());
                DestroyGLESGfxDevice(device);
            }
            testing_gles::ReleaseTestContext(context);
        }

        // A buffer the compute shaders can bind, holding `bytes` (or the
        // untouched pattern when null), `size` bytes long.
        GfxBuffer* MakeBuffer(const void* bytes, size_t size, uint32_t target = 0x10)
        {
            GfxBufferDesc desc;
            desc.size = size;
            desc.stride = 4;
            desc.target = GfxBufferTarget(target);
            desc.computeBufferID = device->CreateComputeBufferID();
            GfxBuffer* buffer = device->AllocateBufferInternal(desc);
            std::vector<uint32_t> fill(size / 4, kUntouched);
            device->InitializeBufferInternal(buffer, bytes != nullptr ? bytes : fill.data(), kGfxUpdateBufferConsumeNow);
            buffers.push_back(buffer);
            return buffer;
        }

        // The matrices go in as the job output the engine uploads.
        GfxBuffer* MakePose(const std::vector<Matrix4x4f>& bones)
        {
            GfxBuffer* buffer = MakeBuffer(nullptr, bones.size() * sizeof(Matrix4x4f));
            MatrixArrayJobOutput* pose = MatrixArrayJobOutput::Create(kMemTempAlloc, int(bones.size()));
            std::memcpy(pose->matrices, bones.data(), bones.size() * sizeof(Matrix4x4f));
            device->UpdateComputeSkinPoseBuffer(buffer, pose);
            return buffer;
        }

        std::vector<float> Read(GfxBuffer* buffer, size_t floats)
        {
            std::vector<float> values(floats);
            device->GetComputeBufferData(buffer, values.data(), floats * 4, 0);
            return values;
        }

        std::unique_ptr<eagl::Context> context;
        GfxDeviceGLES* device = nullptr;
        GfxDevice* previousThreaded = nullptr;
        GfxDevice* previousMain = nullptr;
        GraphicsCaps savedCaps;
        PackedServices services;
        ComputeSkinningServices* previousServices = nullptr;
        bool installed = false;
        std::vector<GfxBuffer*> buffers;
    };

    struct SkinFixture
    {
        std::vector<Matrix4x4f> bones;
        std::vector<float> vertices;      // the full layout: position, normal, tangent
        std::vector<BoneWeights4> weights; // up to four bones per vertex, summing to 1
    };

    SkinFixture MakeSkin(size_t count, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        std::uniform_real_distribution<float> unit(0.05f, 1.0f);
        SkinFixture f;
        f.bones.resize(9);
        for (Matrix4x4f& m : f.bones)
            for (int e = 0; e < 16; ++e)
                m.m_Data[e] = value(rng);
        f.vertices.resize(count * 10);
        for (float& v : f.vertices)
            v = value(rng);
        f.weights.resize(count);
        for (BoneWeights4& w : f.weights)
        {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j)
            {
                sum += (w.weight[j] = unit(rng));
                w.boneIndex[j] = int32_t(rng() % f.bones.size());
            }
            for (int j = 0; j < 4; ++j)
                w.weight[j] /= sum;
        }
        return f;
    }

    // The vertices in a channel layout (position, normal?, tangent?).
    std::vector<float> Layout(const std::vector<float>& full, size_t count, ShaderChannelMask channels)
    {
        std::vector<float> out;
        for (size_t v = 0; v < count; ++v)
        {
            const float* s = &full[v * 10];
            out.insert(out.end(), s, s + 3);
            if (channels & N)
                out.insert(out.end(), s + 3, s + 6);
            if (channels & T)
                out.insert(out.end(), s + 6, s + 10);
        }
        return out;
    }

    // The CPU kernels' result in the channel layout: a tangent-only layout
    // is the full one skinned with its normal dropped.
    std::vector<float> CpuSkin(const SkinFixture& f, size_t count, int bones, const std::vector<uint8_t>& influences, ShaderChannelMask channels)
    {
        const SkinLayout layout = (channels & T) ? SkinLayout::kPositionNormalTangent : (channels & N) ? SkinLayout::kPositionNormal : SkinLayout::kPosition;
        const ShaderChannelMask cpuChannels = (channels & T) ? (P | N | T) : channels;
        const std::vector<float> source = Layout(f.vertices, count, cpuChannels);
        std::vector<float> out(source.size());
        EXPECT_TRUE(SkinVertices(f.bones.data(), count, reinterpret_cast<const uint8_t*>(source.data()), influences.data(), bones, layout,
                                 reinterpret_cast<uint8_t*>(out.data())));
        if (cpuChannels == channels)
            return out;
        std::vector<float> full(count * 10, 0.0f);
        for (size_t v = 0; v < count; ++v)
            std::memcpy(&full[v * 10], &out[v * 10], 40);
        return Layout(full, count, channels);
    }

    // Influence records for the CPU kernels and the shader alike.
    std::vector<uint8_t> Influences(const SkinFixture& f, int bones)
    {
        std::vector<uint8_t> out;
        for (const BoneWeights4& w : f.weights)
        {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(&w);
            if (bones == 1)
                out.insert(out.end(), at + 16, at + 20);
            else if (bones == 2)
            {
                // The first two weights, renormalised so the vertex stays on its bones.
                BoneWeights2 two;
                const float sum = w.weight[0] + w.weight[1];
                two.weight[0] = w.weight[0] / sum;
                two.weight[1] = w.weight[1] / sum;
                two.boneIndex[0] = w.boneIndex[0];
                two.boneIndex[1] = w.boneIndex[1];
                const uint8_t* t = reinterpret_cast<const uint8_t*>(&two);
                out.insert(out.end(), t, t + sizeof(two));
            }
            else
                out.insert(out.end(), at, at + sizeof(w));
        }
        return out;
    }

    void ExpectClose(const std::vector<float>& expected, const std::vector<float>& got, const std::string& what)
    {
        ASSERT_EQ(expected.size(), got.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(expected[i], got[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << what << ", float " << i;
    }
}

// One, two and four bones over every channel layout the kernels take, 100
// vertices (two groups, the second partial): the same vertices as the CPU
// kernels; the vertices past the count stay as they were.
TEST_F(ComputeSkinningGLESTest, FixedBoneCountsMatchTheCpuKernels)
{
    // The sources hold `spare` vertices more than are skinned.
    const size_t count = 100, spare = 3;
    const SkinFixture f = MakeSkin(count + spare, 7);
    GfxBuffer* pose = MakePose(f.bones);
    for (int bones : { 1, 2, 4 })
        for (ShaderChannelMask channels : { P, P | N, P | T, P | N | T })
        {
            const std::string what = std::to_string(bones) + " bones, channels " + std::to_string(channels);
            const size_t floats = Floats(channels);
            const std::vector<uint8_t> influences = Influences(f, bones);
            const std::vector<float> source = Layout(f.vertices, count + spare, channels);
            GfxBuffer* sources[2] = { MakeBuffer(source.data(), source.size() * 4, kGfxBufferTargetVertex | 0x10),
                                      MakeBuffer(influences.data(), influences.size()) };
            GfxBuffer* output = MakeBuffer(nullptr, (count + spare) * floats * 4, kGfxBufferTargetVertex | 0x10);
            device->ComputeSkinning(sources, 2, pose, output, int(count), bones, channels);

            const std::vector<float> got = Read(output, (count + spare) * floats);
            ExpectClose(CpuSkin(f, count, bones, influences, channels), std::vector<float>(got.begin(), got.begin() + long(count * floats)), what);
            for (size_t i = count * floats; i < got.size(); ++i)
            {
                uint32_t bits;
                std::memcpy(&bits, &got[i], 4);
                ASSERT_EQ(kUntouched, bits) << what << ": wrote past the vertex count at float " << i;
            }
        }
}

// Each vertex naming its own bones: the offset table, then entries of a
// 16-bit relative weight and a 16-bit bone index. The relative weights are
// divided by their sum; the result matches four-bone skinning with those
// weights. A damaged table or a bone past the matrices leaves the vertex
// alone.
TEST_F(ComputeSkinningGLESTest, VariableBoneCountsMatchTheCpuKernels)
{
    const size_t count = 70;
    SkinFixture f = MakeSkin(count, 11);
    std::vector<uint32_t> table(count + 1);
    std::vector<uint32_t> entries;
    for (size_t v = 0; v < count; ++v)
    {
        table[v] = uint32_t(count + 1 + entries.size());
        const int used = 1 + int(v % 4);
        uint32_t relative[4] = {};
        float sum = 0.0f;
        for (int j = 0; j < used; ++j)
        {
            relative[j] = 1000u + uint32_t(j) * 7919u % 60000u;
            sum += float(relative[j]);
            entries.push_back((relative[j] << 16) | uint32_t(f.weights[v].boneIndex[j]));
        }
        for (int j = 0; j < 4; ++j)
            f.weights[v].weight[j] = j < used ? float(relative[j]) / sum : 0.0f;
    }
    table[count] = uint32_t(count + 1 + entries.size());
    std::vector<uint32_t> skin = table;
    skin.insert(skin.end(), entries.begin(), entries.end());
    // Vertex 5 names a bone past the matrices; the last vertex's range ends
    // past the buffer.
    const uint32_t badBone = (1000u << 16) | 200u;
    skin[table[5]] = badBone;
    skin[count] = 0xFFFFFFF0u;

    GfxBuffer* pose = MakePose(f.bones);
    for (ShaderChannelMask channels : { P, P | N, P | N | T })
    {
        const size_t floats = Floats(channels);
        const std::vector<float> source = Layout(f.vertices, count, channels);
        GfxBuffer* sources[2] = { MakeBuffer(source.data(), source.size() * 4, kGfxBufferTargetVertex | 0x10), MakeBuffer(skin.data(), skin.size() * 4) };
        GfxBuffer* output = MakeBuffer(nullptr, count * floats * 4, kGfxBufferTargetVertex | 0x10);
        device->ComputeSkinning(sources, 2, pose, output, int(count), kVariableBonesPerVertex, channels);

        std::vector<float> got = Read(output, count * floats);
        std::vector<float> expected = CpuSkin(f, count, 4, Influences(f, 4), channels);
        for (size_t v : { size_t(5), count - 1 })
            for (size_t i = v * floats; i < (v + 1) * floats; ++i)
            {
                uint32_t bits;
                std::memcpy(&bits, &got[i], 4);
                EXPECT_EQ(kUntouched, bits) << "vertex " << v << " was skinned from a damaged record";
                got[i] = expected[i] = 0.0f;
            }
        ExpectClose(expected, got, "variable bones, channels " + std::to_string(channels));
    }
}

// A shape's vertices [first, first + count) of the shape buffer each add
// weight times their deltas to the mesh vertex they name; others keep their
// values. Normals and tangents only in the kernels that take them; the
// tangent's w never changes; a shape vertex naming a vertex past the mesh
// changes nothing.
TEST_F(ComputeSkinningGLESTest, BlendShapesAddWeightedDeltas)
{
    const size_t meshVertices = 90, shapeVertices = 80, first = 10, used = 65;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> full(meshVertices * 10);
    for (float& v : full)
        v = value(rng);
    // Shape vertices: the mesh index (as bits), then position, normal and tangent deltas.
    std::vector<float> shape(shapeVertices * 10);
    for (size_t s = 0; s < shapeVertices; ++s)
    {
        const uint32_t index = s == first + 4 ? 5000u : uint32_t((s * 7) % meshVertices);
        std::memcpy(&shape[s * 10], &index, 4);
        for (int k = 1; k < 10; ++k)
            shape[s * 10 + size_t(k)] = value(rng);
    }
    const float weight = 0.75f;
    for (ShaderChannelMask channels : { P, P | N, P | N | T })
    {
        const size_t floats = Floats(channels);
        std::vector<float> mesh = Layout(full, meshVertices, channels);
        std::vector<float> expected = mesh;
        for (size_t s = first; s < first + used; ++s)
        {
            uint32_t index;
            std::memcpy(&index, &shape[s * 10], 4);
            if (index >= meshVertices)
                continue;
            for (size_t k = 0; k < floats && k < 9; ++k)
                expected[index * floats + k] += weight * shape[s * 10 + 1 + k];
        }
        GfxBuffer* vertices = MakeBuffer(mesh.data(), mesh.size() * 4, kGfxBufferTargetVertex | 0x10);
        GfxBuffer* deltas = MakeBuffer(shape.data(), shape.size() * 4);
        device->ApplyBlendShape(vertices, deltas, int(first), int(used), channels, weight);
        ExpectClose(expected, Read(vertices, mesh.size()), "blend shape, channels " + std::to_string(channels));
    }
}

// No vertices dispatch nothing and report nothing; a shader without kernels
// for the device, or a device without compute shaders, is no shader: the
// work is skipped, the mesh keeping its vertices.
TEST_F(ComputeSkinningGLESTest, NothingToDoAndNoComputeSkipQuietly)
{
    const SkinFixture f = MakeSkin(4, 5);
    GfxBuffer* pose = MakePose(f.bones);
    const std::vector<uint8_t> influences = Influences(f, 1);
    const std::vector<float> source = Layout(f.vertices, 4, P);
    GfxBuffer* sources[2] = { MakeBuffer(source.data(), source.size() * 4, kGfxBufferTargetVertex | 0x10),
                              MakeBuffer(influences.data(), influences.size()) };
    GfxBuffer* output = MakeBuffer(nullptr, 4 * 12, kGfxBufferTargetVertex | 0x10);
    ScopedLogCapture log;
    device->ComputeSkinning(sources, 2, pose, output, 0, 1, P);
    // A built-in shader that never built kernels for this device is no shader.
    ComputeShader* built = services.skinning;
    ComputeShader* unbuilt = Object::Produce<ComputeShader>();
    unbuilt->SetName("Internal-Skinning");
    unbuilt->GetVariants() = built->GetVariants();
    services.skinning = unbuilt;
    SetComputeSkinningServices(&services); // forgets the shaders found so far
    device->ComputeSkinning(sources, 2, pose, output, 4, 1, P);
    services.skinning = built;
    DestroySingleObject(unbuilt);
    GetGraphicsCaps().hasComputeShaders = false;
    SetComputeSkinningServices(&services);
    device->ComputeSkinning(sources, 2, pose, output, 4, 1, P);
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
    for (float v : Read(output, 12))
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        EXPECT_EQ(kUntouched, bits);
    }
}
} // namespace ComputeSkinningGLESTestsFile

// Kernel choice for compute skinning and blend shapes, the accepted channel
// layouts, and the thread-group count; the dispatch the device base runs
// through recorded compute-shader services, and the upload of job-produced
// skinning matrices.
#include "Runtime/GfxDevice/GpuSkinningDispatch.h"

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GpuSkinningDispatchTestsFile
{

namespace
{
    // Each channel is one bit, so masks are built with the or operator. The tests use 1u << 3 as a
    // channel that skinning does not take.
    const ShaderChannelMask P = kSkinningChannelPosition;
    const ShaderChannelMask N = kSkinningChannelNormal;
    const ShaderChannelMask T = kSkinningChannelTangent;
}

// The kernel index is a base from the bone count plus channel bits: 255 starts at 0, 1 at 4, 2 at
// 8 and 4 at 12, normals add 1 and tangents add 2. Two bones with position and tangent give 8 + 2
// = 10.
TEST(GpuSkinningDispatch, SkinningKernelTable)
{
    const struct { int bones; ShaderChannelMask channels; int expected; } cases[] = {
        {255, P, 0},      {255, P | N, 1},      {255, P | T, 2},      {255, P | N | T, 3},
        {1, P, 4},        {1, P | N, 5},        {1, P | T, 6},        {1, P | N | T, 7},
        {2, P, 8},        {2, P | N, 9},        {2, P | T, 10},       {2, P | N | T, 11},
        {4, P, 12},       {4, P | N, 13},       {4, P | T, 14},       {4, P | N | T, 15},
        // No kernel: refused, never a negative base mixed with channel bits.
        {0, P | N | T, -1}, {3, P | N, -1}, {5, P, -1}, {8, P | T, -1}, {-1, P | N | T, -1}, {256, P, -1},
        {INT_MIN, P | N, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, GetSkinningKernelIndex(c.bones, c.channels)) << c.bones << " bones, mask " << c.channels;
}

// Just three kernels exist, so this is no sum of channel bits as for skinning: tangents without
// normals fall back to kernel 0.
TEST(GpuSkinningDispatch, BlendShapeKernelTable)
{
    EXPECT_EQ(0, GetBlendShapeKernelIndex(P));
    EXPECT_EQ(1, GetBlendShapeKernelIndex(P | N));
    EXPECT_EQ(0, GetBlendShapeKernelIndex(P | T)) << "tangents need normals";
    EXPECT_EQ(2, GetBlendShapeKernelIndex(P | N | T));
}

// Position is required, and a single bit outside the three known channels refuses the whole mask.
TEST(GpuSkinningDispatch, OnlyPositionWithNormalsAndTangentsIsSkinned)
{
    EXPECT_TRUE(IsComputeSkinningChannelMaskSupported(P));
    EXPECT_TRUE(IsComputeSkinningChannelMaskSupported(P | N | T));
    EXPECT_FALSE(IsComputeSkinningChannelMaskSupported(N | T)) << "no position";
    EXPECT_FALSE(IsComputeSkinningChannelMaskSupported(P | N | (1u << 3))) << "a colour channel";
    EXPECT_FALSE(IsComputeSkinningChannelMaskSupported(0));
}

// A group covers 64 vertices and the count is rounded up, so 64 gives 1 and 65 gives 2. Zero and
// negative counts give 0. INT_MAX must give 33554432, which adding 63 in a plain int before
// dividing would overflow.
TEST(GpuSkinningDispatch, ThreadGroups)
{
    const struct { int vertices; uint32_t groups; } cases[] = {
        {0, 0}, {-5, 0}, {1, 1}, {63, 1}, {64, 1}, {65, 2}, {100, 2}, {128, 2}, {INT_MAX, 33554432},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.groups, GetSkinningThreadGroupCount(c.vertices)) << c.vertices;
}

// ---- dispatch ------------------------------------------------------------------------------------

namespace
{
    // Turns a name index back into its text, so that expected logs can be written with readable
    // names.
    std::string NameText(int32_t name) { return ZezadoDad::FastPropertyName(name).GetName(); }

    // Compute shaders as the shader side would serve them: every call logged.
    class RecordingSkinningServices : public ComputeSkinningServices
    {
    public:
        ComputeShader* FindBuiltinComputeShader(const char* name) override
        {
            // Logged before the result is decided, so failed lookups can be counted too.
            log.push_back(std::string("Find(") + name + ")");
            if (!haveShaders)
                return nullptr;
            // The addresses of two int members serve as shader handles; they are only compared and
            // not used as shaders. Any name but that of the skinning shader gives the blend shape
            // handle.
            return reinterpret_cast<ComputeShader*>(std::strcmp(name, "Internal-Skinning.compute") == 0 ? &skinning : &blendShape);
        }
        void SetValueParam(ComputeShader* shader, int32_t name, int size, const void* data) override
        {
            std::string value;
            // The data has no type, so the name decides how to read it: g_Weight is a float and
            // the rest are unsigned integers. A weight of 0.25 is logged as 0.250000. Four bytes
            // are read in either case, and size is just logged.
            if (NameText(name) == "g_Weight")
            {
                float f;
                std::memcpy(&f, data, 4);
                value = std::to_string(f);
            }
            else
            {
                uint32_t u;
                std::memcpy(&u, data, 4);
                value = std::to_string(u);
            }
            log.push_back(ShaderName(shader) + ".Value(" + NameText(name) + "," + std::to_string(size) + "," + value + ")");
        }
        void SetBufferParam(ComputeShader* shader, unsigned int kernel, int32_t name, ComputeBufferID buffer) override
        {
            log.push_back(ShaderName(shader) + ".Buffer(" + std::to_string(kernel) + "," + NameText(name) + ",#" + std::to_string(buffer) + ")");
        }
        void DispatchComputeShader(ComputeShader* shader, unsigned int kernel, int x, int y, int z) override
        {
            log.push_back(ShaderName(shader) + ".Dispatch(" + std::to_string(kernel) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
                          std::to_string(z) + ")");
        }

        std::string ShaderName(ComputeShader* shader) const
        {
            // An unknown pointer gives a question mark, which makes a wrong handle visible in the
            // log instead of crashing.
            return reinterpret_cast<const void*>(shader) == &skinning ? "skin" : reinterpret_cast<const void*>(shader) == &blendShape ? "blend" : "?";
        }

        bool haveShaders = true;
        int skinning = 0;
        int blendShape = 0;
        std::vector<std::string> log;
    };

    // The recording device with its profile events and compute-buffer uploads logged.
    class SkinningTestDevice : public RecordingGfxDevice
    {
    public:
        SkinningTestDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        void BeginProfileEvent(profiling::Marker* marker) override { events.push_back(std::string("Begin ") + marker->name); }
        void EndProfileEvent(profiling::Marker* marker) override { events.push_back(std::string("End ") + marker->name); }
        void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset) override
        {
            events.push_back("Upload(#" + std::to_string(buffer->GetComputeBufferID()) + "," + std::to_string(size) + "," + std::to_string(offset) + ")");
            // Keeps a copy, because the source memory may be released before a test looks at the
            // bytes.
            uploaded.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        std::vector<std::string> events;
        std::vector<uint8_t> uploaded;
    };

    // The buffers differ in their ID alone, which is how the logs tell them apart.
    GfxBufferDesc Desc(ComputeBufferID id)
    {
        GfxBufferDesc desc;
        desc.size = 1024;
        desc.stride = 16;
        desc.computeBufferID = id;
        return desc;
    }

    class GpuSkinningDispatchTest : public ::testing::Test
    {
    protected:
        // The IDs appear in the logs as #1 for vertices, #2 for weights, #3 for matrices, #4 for
        // output and #5 for shape.
        GpuSkinningDispatchTest()
            : vertices(Desc(1)), weights(Desc(2)), matrices(Desc(3)), output(Desc(4)), shape(Desc(5))
        {
            m_Previous = SetComputeSkinningServices(&services);
        }
        ~GpuSkinningDispatchTest() override
        {
            // The destructor body runs before the members are destroyed, so the shared pointer no
            // longer refers to services when they go away.
            SetComputeSkinningServices(m_Previous);
            ResetGraphicsCapsForTests();
        }

        // Skins with the fixture's buffers; the source array holds the vertices first and the
        // weights second.
        void Skin(int vertexCount, int bones, ShaderChannelMask channels)
        {
            GfxBuffer* const sources[2] = { &vertices, &weights };
            device.ComputeSkinning(sources, 2, &matrices, &output, vertexCount, bones, channels);
        }

        RecordingSkinningServices services;
        SkinningTestDevice device;
        GfxBuffer vertices, weights, matrices, output, shape;

    private:
        ComputeSkinningServices* m_Previous;
    };
}

// Pins the exact order of calls. With 100 vertices, 2 bones and all three channels the kernel is 8
// + 3 = 11 and the group count 2.
TEST_F(GpuSkinningDispatchTest, SkinningBindsByNameAndDispatchesOneThreadPerVertex)
{
    const struct { int vertices; int bones; ShaderChannelMask channels; int kernel; int groups; } cases[] = {
        { 100, 2, P | N | T, 11, 2 },
        { 64, 255, P, 0, 1 },
        { 0, 1, P | N, 5, 0 },
        { 65, 4, P | T, 14, 2 },
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so a second lookup of the shader would stand out as an extra
        // first line.
        services.log.clear();
        device.events.clear();
        Skin(c.vertices, c.bones, c.channels);
        const std::string k = std::to_string(c.kernel);
        std::vector<std::string> expected = {
            "skin.Value(g_VertCount,4," + std::to_string(c.vertices) + ")",
            "skin.Buffer(" + k + ",inMatrices,#3)",
            "skin.Buffer(" + k + ",inVertices,#1)",
            "skin.Buffer(" + k + ",inSkin,#2)",
            "skin.Buffer(" + k + ",outVertices,#4)",
            "skin.Dispatch(" + k + "," + std::to_string(c.groups) + ",1,1)",
        };
        // The shader is looked up once for the process (until the services change).
        if (&c == &cases[0])
            expected.insert(expected.begin(), "Find(Internal-Skinning.compute)");
        EXPECT_EQ(expected, services.log) << c.vertices << " vertices, " << c.bones << " bones";
        // The dispatch is enclosed in one begin and one end event, with zero groups as well.
        EXPECT_EQ((std::vector<std::string>{ "Begin ComputeSkinningDispatch", "End ComputeSkinningDispatch" }), device.events);
    }
}

TEST_F(GpuSkinningDispatchTest, BlendShapesSetTheRangeAndWeight)
{
    // The range starts at vertex 10 and has 100 vertices, which makes 2 groups; position with
    // normals picks kernel 1.
    device.ApplyBlendShape(&vertices, &shape, 10, 100, P | N, 0.25f);
    EXPECT_EQ((std::vector<std::string>{
                  "Find(Internal-BlendShape.compute)",
                  "blend.Value(g_FirstVert,4,10)",
                  "blend.Value(g_VertCount,4,100)",
                  "blend.Value(g_Weight,4,0.250000)",
                  "blend.Buffer(1,inOutMeshVertices,#1)",
                  "blend.Buffer(1,inBlendShapeVertices,#5)",
                  "blend.Dispatch(1,2,1,1)",
              }),
              services.log);
    EXPECT_EQ(2u, device.events.size());

    // Kernels by channels; no vertices or another channel: nothing at all.
    services.log.clear();
    device.ApplyBlendShape(&vertices, &shape, 0, 1, P | N | T, 1.0f);
    // The dispatch is the last call made, so the end of the log is enough to read the kernel.
    EXPECT_EQ("blend.Dispatch(2,1,1,1)", services.log.back());
    device.ApplyBlendShape(&vertices, &shape, 0, 1, P | T, 1.0f);
    EXPECT_EQ("blend.Dispatch(0,1,1,1)", services.log.back());
    services.log.clear();
    device.events.clear();
    device.ApplyBlendShape(&vertices, &shape, 0, 0, P | N, 1.0f);
    device.ApplyBlendShape(&vertices, &shape, 0, 10, P | N | (1u << 3), 1.0f);
    EXPECT_TRUE(services.log.empty());
    EXPECT_TRUE(device.events.empty());
}

// An unsupported mask counts as normal use, so it leaves no message, no profile event and no
// dispatch.
TEST_F(GpuSkinningDispatchTest, OtherChannelsSkipTheWorkSilently)
{
    ScopedLogCapture log;
    Skin(100, 2, P | N | (1u << 3));
    Skin(100, 2, N);
    // The lookup comes before the channel check, so it is logged even here, and once only because
    // the shader found is kept for the second call.
    EXPECT_EQ((std::vector<std::string>{ "Find(Internal-Skinning.compute)" }), services.log);
    EXPECT_TRUE(device.events.empty());
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(GpuSkinningDispatchTest, AMissingShaderIsLookedUpAgainNextTime)
{
    services.haveShaders = false;
    Skin(10, 1, P);
    Skin(10, 1, P);
    // A failed lookup is not remembered, so the second call tries again.
    EXPECT_EQ((std::vector<std::string>{ "Find(Internal-Skinning.compute)", "Find(Internal-Skinning.compute)" }), services.log);
    services.haveShaders = true;
    Skin(10, 1, P);
    Skin(10, 1, P);
    // Two failed lookups and one that succeeded; the fourth call uses the shader already found.
    EXPECT_EQ(3, int(std::count(services.log.begin(), services.log.end(), "Find(Internal-Skinning.compute)")));
    // One bone with position alone is kernel 4, and 10 vertices fit in one group.
    EXPECT_EQ("skin.Dispatch(4,1,1,1)", services.log.back());

    // Without services nothing runs.
    SetComputeSkinningServices(nullptr);
    services.log.clear();
    Skin(10, 1, P);
    device.ApplyBlendShape(&vertices, &shape, 0, 10, P, 1.0f);
    EXPECT_TRUE(services.log.empty());
    SetComputeSkinningServices(&services);
}

// Wrong arguments are reported in the log, in contrast to unsupported channels, and no dispatch or
// profile event may follow.
TEST_F(GpuSkinningDispatchTest, UnsupportedBoneCountsAndMissingBuffersAreRefused)
{
    for (int bones : { 0, 3, 8, -1, 256 })
    {
        services.log.clear();
        ScopedLogCapture log;
        Skin(100, bones, P | N);
        EXPECT_TRUE(log.Contains(("ComputeSkinning: " + std::to_string(bones) + " bones per vertex is not supported").c_str())) << bones;
        // The shader lookup may still be in the log, so just dispatches are ruled out.
        for (const std::string& line : services.log)
            EXPECT_EQ(std::string::npos, line.find("Dispatch")) << bones;
    }
    EXPECT_TRUE(device.events.empty());

    ScopedLogCapture log;
    GfxBuffer* const missingWeights[2] = { &vertices, nullptr };
    // Passes a source count of 1, so the weights are absent; the next call has no source array at
    // all.
    device.ComputeSkinning(missingWeights, 1, &matrices, &output, 10, 1, P);
    device.ComputeSkinning(nullptr, 0, &matrices, &output, 10, 1, P);
    // Negative counts and a negative first vertex must not reach a dispatch either.
    Skin(-1, 1, P);
    device.ApplyBlendShape(nullptr, &shape, 0, 10, P, 1.0f);
    device.ApplyBlendShape(&vertices, &shape, -3, 10, P, 1.0f);
    EXPECT_TRUE(log.Contains("ComputeSkinning: missing buffers"));
    EXPECT_TRUE(log.Contains("ApplyBlendShape: missing buffers"));
    for (const std::string& line : services.log)
        EXPECT_EQ(std::string::npos, line.find("Dispatch")) << line;
    EXPECT_TRUE(device.events.empty());
}

// ---- skinning matrices -----------------------------------------------------------------------------

namespace
{
    // Writes 0, 1, 2 and so on through all matrices in memory order: element e of matrix i is i *
    // 16 + e, so matrix 2 starts at 32. A lost, repeated or moved matrix therefore shows in the
    // upload.
    struct FillJob
    {
        MatrixArrayJobOutput* output;
        static void Run(void* user)
        {
            MatrixArrayJobOutput* o = static_cast<FillJob*>(user)->output;
            for (int i = 0; i < o->count; ++i)
                for (int e = 0; e < 16; ++e)
                    o->matrices[i].m_Data[e] = float(i * 16 + e);
        }
    };

    // A job system for the scope when the process has none.
    class ScopedJobSystem
    {
    public:
        // Decided once at the start, so the destructor takes down just a system that was created
        // here.
        ScopedJobSystem() : m_Created(GetJobQueue() == nullptr)
        {
            if (!m_Created)
                return;
            // The boot configuration is set up before the job system is created.
            BootConfig::Init(nullptr, 0);
            // Captures messages logged while the job system starts.
            ScopedLogCapture quiet;
            JobSystem::CreateJobSystem();
        }
        ~ScopedJobSystem()
        {
            if (!m_Created)
                return;
            // The job threads are stopped before the system they belong to is destroyed.
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
        }

    private:
        bool m_Created;
    };
}

TEST_F(GpuSkinningDispatchTest, PoseUploadWaitsForTheJobUploadsEveryMatrixAndDropsOneReference)
{
    ScopedJobSystem jobs;
    // Starts with one reference, which the upload below takes over and drops.
    MatrixArrayJobOutput* pose = MatrixArrayJobOutput::Create(kMemGfxDevice, 3);
    ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(pose->matrices) % alignof(Matrix4x4f));
    // Without it the device would drop the last reference, and the checks after the upload would
    // read freed memory.
    pose->AddRef(); // the test's own reference
    // Lives on the stack, so the job must finish before the test returns; the upload waits for its
    // fence.
    FillJob fill{ pose };
    ScheduleJobInternal(pose->fence, FillJob::Run, &fill);
    device.UpdateComputeSkinPoseBuffer(&matrices, pose);

    // A null fence shows that the job was waited for before the data was read.
    EXPECT_TRUE(pose->fence.IsNull());
    EXPECT_EQ(1, pose->refCount.load());
    // Three matrices of 16 floats make 3 * 64 = 192 bytes, sent in one upload from offset 0.
    EXPECT_EQ((std::vector<std::string>{ "Upload(#3,192,0)" }), device.events);
    ASSERT_EQ(192u, device.uploaded.size());
    float values[48];
    std::memcpy(values, device.uploaded.data(), sizeof(values));
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(float(i), values[i]) << i;
    // The last reference frees the record (the sanitizer checks the free).
    pose->Release();

    // No buffer: refused, the reference is still dropped.
    MatrixArrayJobOutput* orphan = MatrixArrayJobOutput::Create(kMemGfxDevice, 1);
    ScopedLogCapture log;
    device.UpdateComputeSkinPoseBuffer(nullptr, orphan);
    EXPECT_TRUE(log.Contains("UpdateComputeSkinPoseBuffer"));
    device.UpdateComputeSkinPoseBuffer(&matrices, nullptr);
    // Still the one upload from above: neither a null buffer nor a null pose adds one.
    EXPECT_EQ(1u, device.events.size());
}
} // namespace GpuSkinningDispatchTestsFile

// Streamed meshes: vertex bytes read from a temporary resource file through
// the read thread and the upload manager, converted when the device needs
// another layout, and made into device buffers on the device thread.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshAsyncUpload.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MeshAsyncUploadTestsFile
{

namespace
{
    // Not zero, so that a read ignoring the offset would fetch the 'x' padding and fail the byte
    // comparison.
    constexpr uint32_t kFileOffset = 16;

    // A missing buffer gives an empty vector, which turns into a failed comparison instead of a
    // null access. The cast holds because the fixture's device is a recording one.
    std::vector<uint8_t> BufferBytes(GfxBuffer* buffer)
    {
        return buffer != nullptr ? static_cast<RecordingGfxBuffer*>(buffer)->GetStorage() : std::vector<uint8_t>();
    }

    // Gives each test its own upload manager and recording device, and owns the meshes the test
    // makes. Uploads move only when a test drives them, through a manager pass, FinishAsyncUpload
    // or the mesh's own calls.
    class MeshAsyncUploadTest : public FileSystemTest
    {
    protected:
        void SetUp() override
        {
            FileSystemTest::SetUp();
            InitializeAsyncReadManager();
            EnsureObjectSystemInitialized();
            RecordingGfxDeviceOptions options;
            // The tests read call counts and live buffers straight after a pass returns, with no
            // step that waits for a device thread.
            options.threadable = false;
            m_Device = new ScopedRecordingGfxDevice(options);
            // Meshes are queued without naming a manager, so this one has to be installed before
            // the first QueueAsyncUpload.
            SetAsyncUploadManager(&m_Manager);
        }
        void TearDown() override
        {
            // Meshes go first, while the device that owns their buffers and the manager that may
            // hold their uploads still exist. The global pointer is cleared before the manager
            // shuts down, and the read manager goes after the uploads that read through it.
            for (Mesh* mesh : m_Meshes)
                DestroySingleObject(mesh);
            SetAsyncUploadManager(nullptr);
            m_Manager.Shutdown();
            delete m_Device;
            CleanupAsyncReadManager();
            FileSystemTest::TearDown();
        }

        // A quad with positions, normals and 4-byte colours whose vertex
        // bytes are written at kFileOffset of a file and dropped from the
        // mesh, which names the file instead.
        Mesh* StreamedQuad(const char* file, bool keepIndices, std::vector<uint8_t>* vertexBytes = nullptr)
        {
            Mesh* mesh = Object::Produce<Mesh>();
            // Handing the mesh to the fixture here means a test that stops at a failed ASSERT
            // still gets it destroyed.
            m_Meshes.push_back(mesh);
            mesh->SetName("streamed");
            const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            const Vector3f n[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
            const ColorRGBA32 c[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(9, 8, 7, 6)};
            const uint16_t t[6] = {0, 1, 2, 0, 2, 3};
            mesh->SetVertices(p, 4);
            mesh->SetNormals(n, 4);
            mesh->SetColors(c, 4);
            mesh->SetIndices(t, 6, 0, kPrimitiveTriangles);
            mesh->SetKeepIndices(keepIndices);
            VertexData& vd = mesh->GetSharedMeshDataForWrite().GetVertexData();
            // The copy has to be made before Deallocate below releases the storage; it feeds both
            // the file and the caller's expected bytes.
            std::vector<uint8_t> bytes(vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize());
            std::string contents(kFileOffset, 'x');
            contents.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            Write(file, contents);
            vd.Deallocate();
            StreamingInfo info;
            info.offset = kFileOffset;
            info.size = uint32_t(bytes.size());
            info.path = Path(file).c_str();
            mesh->SetStreamData(info);
            if (vertexBytes != nullptr)
                *vertexBytes = bytes;
            return mesh;
        }
        RecordingGfxDevice& Device() { return *m_Device->GetRecordingDevice(); }
        void WaitForReads()
        {
            // Gives up after 2000 sleeps of at least 1 ms, so a stuck read cannot hang the run.
            // The timeout itself is not reported here.
            for (int i = 0; i < 2000 && m_Manager.GetPendingReadCount() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        AsyncUploadManager m_Manager;
        // Held by pointer so that SetUp can create it after the object system and TearDown can
        // delete it between the manager and the read manager.
        ScopedRecordingGfxDevice* m_Device = nullptr;
        std::vector<Mesh*> m_Meshes;
    };
}

TEST_F(MeshAsyncUploadTest, StreamedLoadFromATemporaryFileFillsTheDeviceBuffers)
{
    std::vector<uint8_t> vertexBytes;
    Mesh* mesh = StreamedQuad("mesh.resource", true, &vertexBytes);
    // Copied before queueing, so the expected bytes do not depend on what the upload does with the
    // mesh's indices.
    const std::vector<uint8_t> indices(mesh->GetIndexBytes().begin(), mesh->GetIndexBytes().end());
    const size_t before = Device().GetLiveBufferCount();
    ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
    // Waking up finishes the queued upload by itself: no manager pass is run here, yet nothing is
    // pending afterwards.
    mesh->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_FALSE(mesh->IsAsyncUploadPending());
    const GeometryBuffers& buffers = mesh->GetGeometryBuffers();
    ASSERT_NE(nullptr, buffers.GetVertexBuffer(0));
    // Positions, normals and colours share stream 0, so no second vertex buffer is made and the
    // total grows by two: one vertex and one index buffer.
    EXPECT_EQ(nullptr, buffers.GetVertexBuffer(1));
    EXPECT_EQ(vertexBytes, BufferBytes(buffers.GetVertexBuffer(0)));
    EXPECT_EQ(indices, BufferBytes(buffers.GetIndexBuffer()));
    EXPECT_EQ(before + 2, Device().GetLiveBufferCount());
    // Kept indices stay with the mesh.
    EXPECT_EQ(6u, mesh->GetIndexCount());
    // Were the mesh still dirty, the usual upload path would have reason to send the vertices
    // again.
    EXPECT_FALSE(mesh->IsVerticesDirty());
}

TEST_F(MeshAsyncUploadTest, ReleasedIndicesLeaveTheMeshAndStillReachTheDevice)
{
    Mesh* mesh = StreamedQuad("mesh.resource", false);
    // This copy must come before QueueAsyncUpload, which empties the mesh's indices at once and
    // not when the upload finishes.
    const std::vector<uint8_t> indices(mesh->GetIndexBytes().begin(), mesh->GetIndexBytes().end());
    ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
    EXPECT_EQ(0u, mesh->GetIndexBytes().size());
    EXPECT_TRUE(mesh->FinishAsyncUpload());
    EXPECT_EQ(indices, BufferBytes(mesh->GetGeometryBuffers().GetIndexBuffer()));
}

TEST_F(MeshAsyncUploadTest, DeviceWithoutByteColoursGetsConvertedVertices)
{
    // The conversion runs as a job on a worker when there are workers.
    struct OwnedJobSystem
    {
        // Set before the constructor body runs. It is true only when no job queue existed, so the
        // destructor takes down a job system made here and leaves one made elsewhere running.
        bool owned = GetJobQueue() == nullptr;
        OwnedJobSystem()
        {
            if (owned)
                JobSystem::CreateJobSystem();
        }
        ~OwnedJobSystem()
        {
            if (owned)
            {
                // The threads stop before the system they run on is destroyed.
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }
    } jobs;
    std::vector<uint8_t> vertexBytes;
    Mesh* mesh = StreamedQuad("mesh.resource", true, &vertexBytes);
    VertexFormatSupport caps = VertexFormatSupport::All();
    // A mask of 0 leaves the format no usable dimension. Half floats are ruled out along with
    // bytes, so the colours have to become full floats.
    caps.dimensionMask[kFormatUNorm8] = 0;
    caps.dimensionMask[kFormatFloat16] = 0;
    ASSERT_TRUE(mesh->QueueAsyncUpload(caps));
    EXPECT_TRUE(mesh->FinishAsyncUpload());
    const VertexData& vd = mesh->GetVertexData();
    EXPECT_EQ(kFormatFloat, vd.GetChannel(kChannelColor).format);
    const std::vector<uint8_t> bytes = BufferBytes(mesh->GetGeometryBuffers().GetVertexBuffer(0));
    const uint32_t stride = vd.GetStream(0).stride;
    // Position and normal keep three floats each (12 bytes); the colour grows from 4 bytes to four
    // floats (16), which gives 40.
    ASSERT_EQ(12u + 12u + 16u, stride);
    ASSERT_EQ(size_t(4) * stride, bytes.size());
    float color[4];
    // Vertex 3 starts at byte 3 * 40 = 120 and has the colour (9, 8, 7, 6). Its four different
    // values would expose swapped channels, and the checks expect each byte divided by 255.
    std::memcpy(color, bytes.data() + 3 * stride + vd.GetChannel(kChannelColor).offset, sizeof(color));
    EXPECT_FLOAT_EQ(9.0f / 255.0f, color[0]);
    EXPECT_FLOAT_EQ(6.0f / 255.0f, color[3]);
    float position[3];
    // Vertex 2, at byte 80, is the corner (1, 1, 0): the unconverted channels must survive the
    // move to the wider stride.
    std::memcpy(position, bytes.data() + 2 * stride + vd.GetChannel(kChannelPosition).offset, sizeof(position));
    EXPECT_EQ(1.0f, position[0]);
    EXPECT_EQ(1.0f, position[1]);
}

TEST_F(MeshAsyncUploadTest, StatusTurnsReadyOnlyAfterTheDeviceMadeTheBuffers)
{
    Mesh* mesh = StreamedQuad("mesh.resource", true);
    const size_t before = Device().GetLiveBufferCount();
    ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
    // The first pass issues the read; the device work waits for it.
    m_Manager.AsyncResourceUpload(*m_Device->GetDevice(), 1000, AsyncUploadManagerSettings());
    WaitForReads();
    // Read (and converted when needed), but the device has not run: still
    // pending, no buffer exists.
    EXPECT_EQ(MeshAsyncUpload::kStatusPending, mesh->GetAsyncUploadStatus());
    EXPECT_EQ(before, Device().GetLiveBufferCount());
    // With the read complete, this pass does the device work before it returns, so the status can
    // be checked right away.
    m_Manager.AsyncResourceUpload(*m_Device->GetDevice(), 1000, AsyncUploadManagerSettings());
    EXPECT_EQ(MeshAsyncUpload::kStatusReady, mesh->GetAsyncUploadStatus());
    // The device ran: the waiter finds the result without waiting.
    const size_t calls = Device().GetCalls().size();
    EXPECT_TRUE(mesh->FinishAsyncUpload());
    EXPECT_EQ(calls, Device().GetCalls().size()) << "a finished request is not driven again";
    // Still two more than at the start: finishing neither made the buffers again nor released
    // them.
    EXPECT_EQ(before + 2, Device().GetLiveBufferCount());
}

TEST_F(MeshAsyncUploadTest, KeptIndicesChangedWhilePendingDoNotReachThatUpload)
{
    Mesh* mesh = StreamedQuad("mesh.resource", true);
    const std::vector<uint8_t> original(mesh->GetIndexBytes().begin(), mesh->GetIndexBytes().end());
    ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
    // The main thread rewrites the indices before the device uploads them.
    const uint16_t other[6] = {3, 2, 1, 3, 1, 0};
    // Marks the indices dirty. Finishing the older upload must leave that mark alone, or the new
    // indices would never reach the device.
    mesh->SetIndices(other, 6, 0, kPrimitiveTriangles);
    EXPECT_TRUE(mesh->FinishAsyncUpload());
    GfxBuffer* uploaded = mesh->GetGeometryBuffers().GetIndexBuffer();
    EXPECT_EQ(original, BufferBytes(uploaded)) << "the upload read the bytes of its own record";
    // The change is still pending for the usual upload.
    EXPECT_TRUE(mesh->IsIndicesDirty());
    mesh->UploadMeshData(false);
    // The buffer is asked for again because the upload may have replaced the one in 'uploaded'.
    // Six 16-bit indices make 12 bytes, and the first is 3 in the new list but 0 in the original.
    const std::vector<uint8_t> now = BufferBytes(mesh->GetGeometryBuffers().GetIndexBuffer());
    ASSERT_EQ(12u, now.size());
    uint16_t first = 0;
    std::memcpy(&first, now.data(), 2);
    EXPECT_EQ(3, first);
}

TEST_F(MeshAsyncUploadTest, ReadFailureLeavesNoBuffersAndReturnsTheInstruction)
{
    Mesh* mesh = StreamedQuad("mesh.resource", true);
    // Offset and size stay as they were; only the path now names a file that was never written.
    StreamingInfo missing = mesh->GetStreamData();
    missing.path = Path("missing.resource").c_str();
    mesh->SetStreamData(missing);
    const size_t before = Device().GetLiveBufferCount();
    ScopedLogCapture log;
    // Queueing still succeeds, because the missing file shows up only when the read is carried
    // out.
    ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
    EXPECT_FALSE(mesh->FinishAsyncUpload());
    EXPECT_TRUE(log.Contains("could not be read"));
    EXPECT_TRUE(log.Contains("Mesh 'streamed' could not be uploaded"));
    EXPECT_EQ(before, Device().GetLiveBufferCount());
    // A failed load leaves the mesh without vertices, so it does not claim data it never received.
    EXPECT_EQ(0u, mesh->GetVertexCount());
}

TEST_F(MeshAsyncUploadTest, ManyLoadsReuseThePooledInstructions)
{
    // The count belongs to the class and not to a mesh, so earlier tests may have raised it
    // already. The bound is therefore the larger of that count and 32, and 40 loads can stay below
    // it only by reusing instructions.
    const int created = MeshAsyncUpload::GetCreatedInstructionCount();
    for (int i = 0; i < 40; ++i)
    {
        // Even rounds keep the indices and odd ones release them, so both kinds go through the
        // pool. Each upload is finished before the next round rewrites the same file.
        Mesh* mesh = StreamedQuad("mesh.resource", i % 2 == 0);
        ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
        ASSERT_TRUE(mesh->FinishAsyncUpload());
    }
    EXPECT_LE(MeshAsyncUpload::GetCreatedInstructionCount(), std::max(created, 32));
}

TEST_F(MeshAsyncUploadTest, DestroyingAMeshWithAPendingUploadFreesItsBuffers)
{
    Mesh* mesh = StreamedQuad("mesh.resource", true);
    const size_t before = Device().GetLiveBufferCount();
    ASSERT_TRUE(mesh->QueueAsyncUpload(VertexFormatSupport::All()));
    // Taken off the list first, or TearDown would destroy the mesh a second time.
    m_Meshes.pop_back();
    DestroySingleObject(mesh);
    // Nothing drove or finished the upload, so destroying the mesh has to settle it without
    // leaving a buffer behind.
    EXPECT_EQ(before, Device().GetLiveBufferCount());
}
} // namespace MeshAsyncUploadTestsFile

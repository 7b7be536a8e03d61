/*
 * Runs a mesh's set of device buffers against a device that records its calls, and checks when a
 * buffer is updated in place, when it is replaced, and how vertex buffers are gathered into a
 * MeshBuffers record. The first test compares the recorded calls as one ordered list, so adding or
 * moving a call on the buffers means changing the expected strings too. In both tests the scoped
 * device is declared before the buffers and so outlives them.
 */
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace GeometryBuffersTestsFile
{

namespace
{
    GfxBufferDesc VertexDesc(uint64_t size, GfxBufferMode mode)
    {
        GfxBufferDesc desc;
        desc.size = size;
        // The index buffers below are made from this description as well, so their allocate calls
        // show the same stride 12 and target 1 as the vertex buffers.
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        desc.mode = mode;
        return desc;
    }
}

TEST(GeometryBuffers, CreateOrUpdateOnTheRecordingDevice)
{
    ScopedRecordingGfxDevice scope;
    ASSERT_NE(nullptr, scope.GetDevice());
    GfxDevice& device = *scope.GetDevice();
    RecordingGfxDevice* recording = scope.GetRecordingDevice();
    // Drops whatever was recorded while the device was set up; the expected list starts at the
    // first buffer.
    recording->ClearCalls();
    const uint8_t bytes[48] = {1, 2, 3};
    const uint8_t other[48] = {9, 8, 7};

    GeometryBuffers buffers;
    ASSERT_TRUE(buffers.CreateOrUpdateVertexBuffer(device, 0, VertexDesc(24, kGfxBufferModeDynamic), bytes, kGfxUpdateBufferConsumeNow, "Mesh"));
    GfxBuffer* first = buffers.GetVertexBuffer(0);
    ASSERT_NE(nullptr, first);
    // Equal description, updatable mode: the same buffer gets the new bytes.
    ASSERT_TRUE(buffers.CreateOrUpdateVertexBuffer(device, 0, VertexDesc(24, kGfxBufferModeDynamic), other, kGfxUpdateBufferConsumeNow, "Mesh"));
    EXPECT_EQ(first, buffers.GetVertexBuffer(0));
    // other[0] is 9 and bytes[0] is 1, so this tells a real update from a kept buffer with its old
    // content.
    EXPECT_EQ(9, static_cast<RecordingGfxBuffer*>(first)->GetStorage()[0]);
    // A larger size replaces it.
    ASSERT_TRUE(buffers.CreateOrUpdateVertexBuffer(device, 0, VertexDesc(48, kGfxBufferModeDynamic), bytes, kGfxUpdateBufferConsumeNow, "Mesh"));
    // Mesh buffers (immutable mode) are always replaced, even with an equal description.
    buffers.CreateOrUpdateIndexBuffer(device, VertexDesc(6, kGfxBufferModeImmutable), bytes, kGfxUpdateBufferConsumeNow, "Index");
    buffers.CreateOrUpdateIndexBuffer(device, VertexDesc(6, kGfxBufferModeImmutable), bytes, kGfxUpdateBufferConsumeNow, "Index");

    // A replaced buffer is deleted before its successor is allocated, so the two do not exist side
    // by side.
    const std::vector<std::string> expected = {
        "AllocateBufferInternal(buffer#1,24,12,1,1,0,0)",
        "InitializeBufferInternal(buffer#1,data,0)",
        "UpdateBuffer(buffer#1,data,0)",
        "DeleteBuffer(buffer#1)",
        "AllocateBufferInternal(buffer#2,48,12,1,1,0,0)",
        "InitializeBufferInternal(buffer#2,data,0)",
        "AllocateBufferInternal(buffer#3,6,12,1,0,0,0)",
        "InitializeBufferInternal(buffer#3,data,0)",
        "DeleteBuffer(buffer#3)",
        "AllocateBufferInternal(buffer#4,6,12,1,0,0,0)",
        "InitializeBufferInternal(buffer#4,data,0)",
    };
    EXPECT_EQ(expected, recording->GetCallStrings());
    // Only the live buffers count: 48 bytes of vertices in buffer#2 and 6 bytes of indices in
    // buffer#4.
    EXPECT_EQ(54u, buffers.GetRuntimeMemorySize());

    ScopedLogCapture log;
    EXPECT_FALSE(buffers.CreateOrUpdateVertexBuffer(device, 4, VertexDesc(8, kGfxBufferModeDynamic), bytes, kGfxUpdateBufferConsumeNow, "Mesh"));

    buffers.Free();
    EXPECT_EQ(nullptr, buffers.GetIndexBuffer());
    EXPECT_EQ(nullptr, buffers.GetVertexBuffer(0));
    // Clearing the pointers is not enough: both remaining buffers must have been given back to the
    // device.
    EXPECT_EQ(0u, recording->GetLiveBufferCount());
}

TEST(GeometryBuffers, MeshBuffersStopAtTheFirstEmptySlot)
{
    ScopedRecordingGfxDevice scope;
    GfxDevice& device = *scope.GetDevice();
    const uint8_t bytes[12] = {};
    GeometryBuffers buffers;
    // Slot 1 stays empty between two filled slots, so the gathering ends after slot 0 and never
    // reaches "s2".
    buffers.CreateOrUpdateVertexBuffer(device, 0, VertexDesc(12, kGfxBufferModeImmutable), bytes, kGfxUpdateBufferConsumeNow, "s0");
    buffers.CreateOrUpdateVertexBuffer(device, 2, VertexDesc(12, kGfxBufferModeImmutable), bytes, kGfxUpdateBufferConsumeNow, "s2");
    MeshBuffers mesh;
    ASSERT_TRUE(buffers.GetMeshBuffers(mesh));
    EXPECT_EQ(1, mesh.vertexBufferCount);
    EXPECT_EQ(buffers.GetVertexBuffer(0), mesh.vertexBuffers[0]);

    mesh.vertexBufferCount = MeshBuffers::kMaxStreams;
    EXPECT_FALSE(buffers.AppendVertexBuffers(mesh)) << "a full record takes no more";
    // Appending goes on from the count in the record: 3 entries plus the one buffer before the
    // empty slot make 4.
    mesh.vertexBufferCount = 3;
    EXPECT_TRUE(buffers.AppendVertexBuffers(mesh));
    EXPECT_EQ(4, mesh.vertexBufferCount);
    buffers.Free();
}
} // namespace GeometryBuffersTestsFile

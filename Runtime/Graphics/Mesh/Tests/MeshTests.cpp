/*
 * Exercises Mesh through its public calls on the fixture's fresh mesh, checking both accepted
 * input and refused input, which must log a message and leave the mesh as it was. The setters
 * build on each other: vertices fix the count that channels and indices are checked against, and
 * sub-meshes must exist before they get indices. The mesh keeps its data in a counted record that
 * others may hold, so a change made while it is shared goes to a copy. Changes are then reported
 * to linked users, by message to the recorder object and by virtual call to the intermediate user.
 */
#include "Runtime/Graphics/Mesh/Tests/MeshTestSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Vector4.h"

#include <cstring>
#include <functional>
#include <thread>

// The recorder is declared in a header that several test files include, so its registration and
// InitializeClass are defined in this one source file.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(MeshMessageRecorder)
ZELTO_REGISTER_CLASS(MeshMessageRecorder, "MeshMessageRecorder", "", 1904301, kTypeHasInitializeClass)

void MeshMessageRecorder::InitializeClass()
{
    // Handlers are bound to the class, not to an object. A recorder still hears nothing until its
    // m_Node is linked to a mesh with AddObjectUser.
    RegisterMessageMethod<MeshMessageRecorder, &MeshMessageRecorder::OnModified>(kDidModifyMesh);
    RegisterMessageMethod<MeshMessageRecorder, &MeshMessageRecorder::OnBounds>(kDidModifyBounds);
    RegisterMessageMethod<MeshMessageRecorder, &MeshMessageRecorder::OnDeleted>(kDidDeleteMesh, TypeOf<Mesh>());
}

TEST_F(MeshTest, NewMeshHasOneEmptyTriangleSubMeshAndIsDirty)
{
    EXPECT_EQ(1u, m_Mesh->GetSubMeshCount());
    EXPECT_EQ(kPrimitiveTriangles, m_Mesh->GetSubMesh(0).topology);
    EXPECT_EQ(0u, m_Mesh->GetSubMesh(0).indexCount);
    EXPECT_EQ(0, m_Mesh->GetIndexFormat());
    EXPECT_EQ(0u, m_Mesh->GetVertexCount());
    EXPECT_TRUE(m_Mesh->GetIsReadable());
    EXPECT_TRUE(m_Mesh->IsVerticesDirty());
    EXPECT_TRUE(m_Mesh->IsIndicesDirty());
    // The mesh is the only holder of its data, so the first changes are made in place.
    EXPECT_EQ(1, m_Mesh->GetSharedMeshData().GetRefCount());
    EXPECT_FLOAT_EQ(1.0f, m_Mesh->GetMeshMetric(1));
}

TEST_F(MeshTest, SetVerticesRecalculatesBoundsOnlyWhenTheCountChanges)
{
    SetLine(3);  // (0,0,0) .. (2,4,6)
    // The points are (0,0,0), (1,2,3) and (2,4,6). The extent is half the size, which here happens
    // to equal the centre.
    EXPECT_EQ(Vector3f(1, 2, 3), m_Mesh->GetLocalAABB().GetCenter());
    EXPECT_EQ(Vector3f(1, 2, 3), m_Mesh->GetLocalAABB().GetExtent());
    const Vector3f moved[3] = {Vector3f(10, 10, 10), Vector3f(11, 10, 10), Vector3f(12, 10, 10)};
    m_Mesh->SetVertices(moved, 3);
    EXPECT_EQ(Vector3f(1, 2, 3), m_Mesh->GetLocalAABB().GetCenter()) << "same count: bounds are the caller's business";
    // The positions did change; only the bounds were left alone.
    EXPECT_EQ(Vector3f(11, 10, 10), m_Mesh->GetVertexBegin()[1]);
    m_Mesh->SetVertices(moved, 2);
    // Going from three vertices to two recalculates: x runs from 10 to 11, so the centre is 10.5.
    EXPECT_EQ(Vector3f(10.5f, 10, 10), m_Mesh->GetLocalAABB().GetCenter());
}

TEST_F(MeshTest, GrowingVerticesGivesNewColoursOpaqueWhiteAndOtherChannelsZero)
{
    SetLine(2);
    const ColorRGBA32 colors[2] = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8)};
    const Vector3f normals[2] = {Vector3f(0, 0, 1), Vector3f(0, 1, 0)};
    m_Mesh->SetColors(colors, 2);
    m_Mesh->SetNormals(normals, 2);
    // Grows from 2 to 4. Vertices 0 and 1 keep their colours and normals, and only the added ones
    // get the fill values.
    SetLine(4);
    ASSERT_EQ(4u, m_Mesh->GetVertexCount());
    StrideIterator<ColorRGBA32> c = m_Mesh->GetColorBegin();
    EXPECT_EQ(5, c[1].r);
    EXPECT_EQ(0xFF, c[2].r);
    EXPECT_EQ(0xFF, c[3].a);
    EXPECT_EQ(Vector3f(0, 1, 0), m_Mesh->GetNormalBegin()[1]);
    EXPECT_EQ(Vector3f(0, 0, 0), m_Mesh->GetNormalBegin()[3]);
}

TEST_F(MeshTest, ShrinkingBelowAReferencedVertexFailsAndExactlyEnoughSucceeds)
{
    SetLine(10);
    const uint16_t tri[3] = {0, 1, 4};
    // With the base vertex 2 the triangle uses vertices 2, 3 and 6, so the mesh needs at least 7.
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles, true, 2));  // largest vertex used: 6
    {
        ScopedLogCapture log;
        const Vector3f p[6] = {};
        m_Mesh->SetVertices(p, 6);
        EXPECT_TRUE(log.Contains("Mesh.vertices is too small."));
        // The refused call changes nothing, so the old count remains.
        EXPECT_EQ(10u, m_Mesh->GetVertexCount());
    }
    const Vector3f p[7] = {};
    m_Mesh->SetVertices(p, 7);
    EXPECT_EQ(7u, m_Mesh->GetVertexCount());
}

TEST_F(MeshTest, ChannelSetterTable)
{
    // One setter with the format it must produce. The plural is the name the mesh uses in its
    // message; it counts texture-coordinate sets from one, so set 3 appears as uv4.
    struct Case
    {
        const char* name;
        int channel;
        std::function<void(Mesh&, uint32_t, bool)> set;  // count, null data
        VertexFormatAndDimension form;
        const char* plural;
    };
    // Static, so the lambdas can use the arrays without capturing them. Each array covers 4
    // vertices; uv has room for four floats per vertex.
    static const Vector3f v3[4] = {};
    static const Vector4f v4[4] = {};
    static const ColorRGBA32 c32[4] = {};
    static const ColorRGBAf cf[4] = {};
    static const float uv[16] = {};
    const Case cases[] = {
        {"normals", kChannelNormal, [](Mesh& m, uint32_t n, bool null) { m.SetNormals(null ? nullptr : v3, n); }, {kFormatFloat, 3}, "normals"},
        {"tangents", kChannelTangent, [](Mesh& m, uint32_t n, bool null) { m.SetTangents(null ? nullptr : v4, n); }, {kFormatFloat, 4}, "tangents"},
        {"colors32", kChannelColor, [](Mesh& m, uint32_t n, bool null) { m.SetColors(null ? nullptr : c32, n); }, {kFormatUNorm8, 4}, "colors"},
        {"colorsF", kChannelColor, [](Mesh& m, uint32_t n, bool null) { m.SetColors(null ? nullptr : cf, n); }, {kFormatFloat, 4}, "colors"},
        {"uv0x2", kChannelTexCoord0, [](Mesh& m, uint32_t n, bool null) { m.SetUv(0, null ? nullptr : uv, 2, n); }, {kFormatFloat, 2}, "uv"},
        {"uv3x3", kChannelTexCoord0 + 3, [](Mesh& m, uint32_t n, bool null) { m.SetUv(3, null ? nullptr : uv, 3, n); }, {kFormatFloat, 3}, "uv4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous round ended by removing its channel, so each case starts with positions
        // only.
        SetLine(4);
        {
            ScopedLogCapture log;
            // Three elements for four vertices: the call is refused before the channel is created.
            c.set(*m_Mesh, 3, false);
            EXPECT_TRUE(log.Contains((std::string("Mesh.") + c.plural + " is out of bounds.").c_str()));
            EXPECT_FALSE(m_Mesh->GetVertexData().HasChannel(c.channel));
        }
        c.set(*m_Mesh, 4, false);
        ASSERT_TRUE(m_Mesh->GetVertexData().HasChannel(c.channel));
        EXPECT_EQ(c.form.format, m_Mesh->GetVertexData().GetChannel(c.channel).format);
        EXPECT_EQ(uint32_t(c.form.dimension), m_Mesh->GetVertexData().GetChannel(c.channel).GetComponentCount());
        // Null means removal, and the count of 0 is not held against the vertex count.
        c.set(*m_Mesh, 0, true);
        EXPECT_FALSE(m_Mesh->GetVertexData().HasChannel(c.channel)) << "null data removes the channel";
        EXPECT_TRUE(m_Mesh->GetVertexData().HasChannel(kChannelPosition));
    }
}

TEST_F(MeshTest, SetUvIgnoresBadSetsAndDimensionsAndValuesRoundTrip)
{
    SetLine(2);
    const float uv[8] = {0.5f, 1, 2, 3, 4, 5, 6, 7};
    // Set 8 lies past the last set, and 5 and 0 are not usable dimensions. Each call must leave
    // the mesh without a new channel, which the mask below confirms for all three.
    m_Mesh->SetUv(8, uv, 2, 2);
    m_Mesh->SetUv(0, uv, 5, 2);
    m_Mesh->SetUv(0, uv, 0, 2);
    EXPECT_EQ(1u << kChannelPosition, m_Mesh->GetAvailableChannels());
    m_Mesh->SetUv(1, uv, 4, 2);
    float out[8] = {};
    m_Mesh->ExtractUvArray(1, out, 4);
    // Two vertices of four floats fill all eight values, and they must come back bit for bit.
    EXPECT_EQ(0, std::memcmp(uv, out, sizeof(uv)));
}

TEST_F(MeshTest, ColourExtractionConvertsBetweenBytesAndFloats)
{
    SetLine(1);
    const ColorRGBA32 c(255, 0, 51, 255);
    m_Mesh->SetColors(&c, 1);
    ColorRGBAf f;
    m_Mesh->ExtractColorArray(&f);
    EXPECT_FLOAT_EQ(1.0f, f.r);
    // 51 / 255 is 0.2.
    EXPECT_FLOAT_EQ(0.2f, f.b);
    ColorRGBA32 back;
    // Read from the stored bytes again, not from the floats above, so no rounding is involved.
    m_Mesh->ExtractColorArray(&back);
    EXPECT_EQ(51, back.b);
}

TEST_F(MeshTest, SetIndicesFailureTable)
{
    SetLine(4);
    const uint32_t tri[3] = {0, 1, 2};
    // With four vertices, 4 is the first index out of range.
    const uint32_t far[3] = {0, 1, 4};
    const uint32_t wrapsBack[3] = {2, 3, 3};
    // With the base 0x7FFFFFFF the first sum is 0x100000000, which is 0 when cut to 32 bits; the
    // others become 1 and 2. The range check therefore has to add in a wider type.
    const uint32_t huge[3] = {0x80000001u, 0x80000002u, 0x80000003u};
    struct Case
    {
        const uint32_t* indices;
        uint32_t count, subMesh;
        GfxPrimitiveType topology;
        int32_t baseVertex;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, 3, 0, kPrimitiveTriangles, 0, "failed setting triangles. triangles is NULL"},
        {tri, 3, 1, kPrimitiveTriangles, 0, "Failed setting triangles. Submesh index is out of bounds."},
        {tri, 2, 0, kPrimitiveTriangles, 0, "must be a multiple of 3"},
        {far, 3, 0, kPrimitiveTriangles, 0, "Some indices are referencing out of bounds vertices. IndexCount: 3, VertexCount: 4"},
        {tri, 3, 0, kPrimitiveTriangles, 2, "referencing out of bounds vertices"},
        // Every sum wraps back into range in 32 bits: still out of range.
        {wrapsBack, 3, 0, kPrimitiveTriangles, -2, "referencing out of bounds vertices"},
        {huge, 3, 0, kPrimitiveTriangles, 0x7FFFFFFF, "referencing out of bounds vertices"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ScopedLogCapture log;
        EXPECT_FALSE(m_Mesh->SetIndices(c.indices, c.count, c.subMesh, c.topology, true, c.baseVertex));
        EXPECT_TRUE(log.Contains(c.message));
        // A failed call stores no indices, so the cases do not influence one another.
        EXPECT_EQ(0u, m_Mesh->GetIndexCount());
    }
    EXPECT_TRUE(m_Mesh->SetIndices(tri, 2, 0, kPrimitiveLines)) << "only triangle lists need a multiple of 3";
}

TEST_F(MeshTest, LargeThirtyTwoBitIndicesSwitchTheMeshToThirtyTwoBitIndices)
{
    SetLine(70000);
    m_Mesh->SetSubMeshCount(2, false);
    // 65535 is the largest value that 16 bits hold.
    const uint32_t small[3] = {1, 2, 65535};
    ASSERT_TRUE(m_Mesh->SetIndices(small, 3, 0, kPrimitiveTriangles));
    EXPECT_EQ(0, m_Mesh->GetIndexFormat()) << "indices that fit stay 16-bit";
    const uint32_t large[3] = {65536, 69999, 3};
    // One index past 16 bits converts the whole buffer, including the sub-mesh that did not need
    // it; its values must survive.
    ASSERT_TRUE(m_Mesh->SetIndices(large, 3, 1, kPrimitiveTriangles));
    EXPECT_EQ(1, m_Mesh->GetIndexFormat());
    EXPECT_EQ(std::vector<uint32_t>({1, 2, 65535}), Indices(0));
    EXPECT_EQ(std::vector<uint32_t>({65536, 69999, 3}), Indices(1));
    // Three indices of sub-mesh 0 now take 3 * 4 = 12 bytes instead of 6.
    EXPECT_EQ(12u, m_Mesh->GetSubMesh(1).firstByte);
    EXPECT_EQ(3u, m_Mesh->GetSubMesh(1).firstVertex);
    // The used vertices run from 3 to 69999, so the range spans 69999 - 3 + 1 = 69997.
    EXPECT_EQ(69997u, m_Mesh->GetSubMesh(1).vertexCount);
}

TEST_F(MeshTest, LargeIndicesAreRefusedWhenTheDeviceHasNoThirtyTwoBitIndices)
{
    SetLine(70000);
    // The capabilities are global. They are put back right after the call under test, so the
    // following checks and tests see the normal ones.
    GetGraphicsCaps().has32BitIndexBuffer = false;
    // Cut to 16 bits, 65536 would become 0 and point to a wrong vertex, so the call must fail and
    // not truncate.
    const uint32_t large[3] = {65536, 1, 2};
    ScopedLogCapture log;
    EXPECT_FALSE(m_Mesh->SetIndices(large, 3, 0, kPrimitiveTriangles));
    ResetGraphicsCapsForTests();
    EXPECT_TRUE(log.Contains("does not fit 16-bit indices"));
    EXPECT_EQ(0, m_Mesh->GetIndexFormat());
    EXPECT_EQ(0u, m_Mesh->GetIndexCount());
}

TEST_F(MeshTest, ChangingOneSubMeshPacksTheOnesBehindIt)
{
    SetLine(8);
    m_Mesh->SetSubMeshCount(3, false);
    const uint16_t a[3] = {0, 1, 2}, b[3] = {3, 4, 5}, c[3] = {5, 6, 7};
    ASSERT_TRUE(m_Mesh->SetIndices(a, 3, 0, kPrimitiveTriangles));
    ASSERT_TRUE(m_Mesh->SetIndices(b, 3, 1, kPrimitiveTriangles));
    ASSERT_TRUE(m_Mesh->SetIndices(c, 3, 2, kPrimitiveTriangles));
    const uint16_t longer[6] = {0, 1, 2, 2, 1, 0};
    // Sub-mesh 0 grows from 6 to 12 bytes, so the others move from bytes 6 and 12 to 12 and 18
    // with their values intact.
    ASSERT_TRUE(m_Mesh->SetIndices(longer, 6, 0, kPrimitiveTriangles));
    EXPECT_EQ(12u, m_Mesh->GetSubMesh(1).firstByte);
    EXPECT_EQ(18u, m_Mesh->GetSubMesh(2).firstByte);
    EXPECT_EQ(std::vector<uint32_t>({3, 4, 5}), Indices(1));
    EXPECT_EQ(std::vector<uint32_t>({5, 6, 7}), Indices(2));
    // Null is accepted when the count is 0. The cast picks the 16-bit overload. Sub-mesh 2 moves
    // back from byte 18 to 12, and the buffer shrinks from 24 to 18 bytes.
    ASSERT_TRUE(m_Mesh->SetIndices(static_cast<const uint16_t*>(nullptr), 0, 1, kPrimitiveTriangles));
    EXPECT_EQ(12u, m_Mesh->GetSubMesh(2).firstByte);
    EXPECT_EQ(std::vector<uint32_t>({5, 6, 7}), Indices(2));
    EXPECT_EQ(0u, m_Mesh->GetSubMesh(1).vertexCount);
    EXPECT_EQ(0u, m_Mesh->GetSubMesh(1).baseVertex);
    EXPECT_EQ(18u, m_Mesh->GetIndexBytes().size());
}

TEST_F(MeshTest, SubMeshCountTable)
{
    SetLine(4);
    m_Mesh->SetSubMeshCount(2, false);
    const uint16_t a[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(a, 3, 0, kPrimitiveTriangles));
    ASSERT_TRUE(m_Mesh->SetIndices(a, 3, 1, kPrimitiveTriangles));
    m_Mesh->SetSubMeshCount(1, false);
    EXPECT_EQ(6u, m_Mesh->GetIndexBytes().size()) << "cut at the first removed sub-mesh";
    m_Mesh->SetSubMeshCount(2, false);
    // The new sub-mesh starts at the end of the buffer and is empty; the indices cut off earlier
    // do not return.
    EXPECT_EQ(6u, m_Mesh->GetSubMesh(1).firstByte);
    EXPECT_EQ(0u, m_Mesh->GetSubMesh(1).indexCount);
    m_Mesh->SetSubMeshCount(0, false);
    EXPECT_EQ(0u, m_Mesh->GetSubMeshCount());
    ScopedLogCapture log;
    // Without sub-meshes even number 0 is out of bounds.
    EXPECT_FALSE(m_Mesh->SetIndices(a, 3, 0, kPrimitiveTriangles));
    EXPECT_TRUE(log.Contains("Submesh index is out of bounds."));
}

TEST_F(MeshTest, EveryMutatorLeavesAnotherHoldersDataIntact)
{
    // Each entry has to actually write to the mesh, and a new mutator of Mesh belongs in this
    // list.
    const std::pair<const char*, std::function<void(Mesh&)>> mutators[] = {
        {"SetVertices", [](Mesh& m) { const Vector3f p[4] = {}; m.SetVertices(p, 4); }},
        {"SetNormals", [](Mesh& m) { const Vector3f n[3] = {Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0)}; m.SetNormals(n, 3); }},
        {"SetIndices", [](Mesh& m) { const uint16_t t[3] = {2, 1, 0}; m.SetIndices(t, 3, 0, kPrimitiveTriangles); }},
        {"SetSubMeshCount", [](Mesh& m) { m.SetSubMeshCount(2, true); }},
        {"RecalculateNormals", [](Mesh& m) { m.RecalculateNormals(); }},
        {"RecalculateBounds", [](Mesh& m) { m.RecalculateBounds(); }},
        {"ByteSwapIndices", [](Mesh& m) { m.ByteSwapIndices(); }},
        {"Clear", [](Mesh& m) { m.Clear(false); }},
    };
    for (const auto& [name, mutate] : mutators)
    {
        SCOPED_TRACE(name);
        // Brings the mesh back to three vertices and one known triangle, whatever the previous
        // mutator left.
        SetLine(3);
        const uint16_t tri[3] = {0, 1, 2};
        ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles));
        const SharedMeshData* own = &m_Mesh->GetSharedMeshData();
        // The record now has two holders, the mesh and this test, which is the condition that
        // forces a copy on the next write.
        SharedMeshData* held = m_Mesh->AcquireSharedMeshData();
        std::vector<uint8_t> vertices(held->GetVertexData().GetDataPtr(), held->GetVertexData().GetDataPtr() + held->GetVertexData().GetDataSize());
        std::vector<uint8_t> indices(held->m_IndexBuffer.begin(), held->m_IndexBuffer.end());
        mutate(*m_Mesh);
        // Comparing addresses is sound because held keeps the old record alive, so its memory
        // cannot be reused for the copy.
        EXPECT_NE(own, &m_Mesh->GetSharedMeshData()) << "the mesh writes to a copy";
        // The mesh gave up its share when it moved to the copy, leaving the test as the last
        // holder.
        EXPECT_EQ(1, held->GetRefCount());
        EXPECT_EQ(3u, held->GetVertexData().GetVertexCount());
        EXPECT_EQ(0, std::memcmp(vertices.data(), held->GetVertexData().GetDataPtr(), vertices.size()));
        EXPECT_EQ(indices, std::vector<uint8_t>(held->m_IndexBuffer.begin(), held->m_IndexBuffer.end()));
        ReleaseSharedMeshData(held);  // frees the old record (the sanitizer build reports a leak or double free)
        // Without a holder the mesh changes its record in place.
        const SharedMeshData* now = &m_Mesh->GetSharedMeshData();
        mutate(*m_Mesh);
        EXPECT_EQ(now, &m_Mesh->GetSharedMeshData());
    }
}

TEST_F(MeshTest, ObjectUsersAreToldByMessage)
{
    MeshMessageRecorder* user = Object::Produce<MeshMessageRecorder>();
    m_Mesh->AddObjectUser(user->m_Node);
    SetLine(3);  // modify, then bounds (new count)
    EXPECT_EQ(std::vector<std::string>({"Modified", "Bounds"}), user->m_Messages);
    user->m_Messages.clear();
    // The flag suppresses the bounds message that this call would otherwise send.
    m_Mesh->RecalculateBounds(kMeshUpdateDontNotifyUsers);
    EXPECT_TRUE(user->m_Messages.empty());
    m_Mesh->Clear(true);
    EXPECT_EQ(std::vector<std::string>({"Modified"}), user->m_Messages) << "Clear sends one message";
    user->m_Messages.clear();
    user->m_UnlinkOnMessage = true;
    // The first call delivers one message, during which the user unlinks itself; the second finds
    // no user. The mesh must not depend on the node staying in its list while it notifies.
    m_Mesh->RecalculateNormals();
    m_Mesh->RecalculateNormals();
    EXPECT_EQ(std::vector<std::string>({"Modified"}), user->m_Messages) << "a user may leave while it is told";
    // Switched off so that the unlinking checked below is the work of the mesh's destruction, not
    // of the handler.
    user->m_UnlinkOnMessage = false;
    m_Mesh->AddObjectUser(user->m_Node);
    user->m_Messages.clear();
    DestroySingleObject(m_Mesh);
    // Keeps TearDown from destroying the mesh a second time.
    m_Mesh = nullptr;
    EXPECT_EQ(std::vector<std::string>({"Deleted"}), user->m_Messages);
    // The mesh unlinks its users when it goes, so the recorder can be destroyed afterwards without
    // touching it.
    EXPECT_FALSE(user->m_Node.IsLinked());
    DestroySingleObject(user);
}

TEST_F(MeshTest, IntermediateUsersHearOfBoundsAndCleanup)
{
    CountingIntermediateUser user;
    m_Mesh->AddIntermediateUser(user);
    SetLine(3);
    const uint16_t tri[3] = {0, 1, 2};
    m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles, true);
    // One change from the new vertex count and one from SetIndices, whose last argument here asks
    // for new bounds. With false below the count stays at 2.
    EXPECT_EQ(2, user.boundsChanges);
    m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles, false);
    EXPECT_EQ(2, user.boundsChanges);
    DestroySingleObject(m_Mesh);
    m_Mesh = nullptr;
    EXPECT_EQ(1, user.cleanups);
    // The user lives on the stack and outlasts the mesh, so its node must not remain linked.
    EXPECT_FALSE(user.GetMeshUserNode().IsLinked());
}

// A mesh made on the main thread is numbered at once (one built at run time
// is never woken from a load, yet renderers batch by the number); one made on
// another thread is numbered when woken on the main thread; waking keeps a
// number.
TEST_F(MeshTest, MeshIdsAreTakenAtCreationOrAwakeAndAreDistinct)
{
    const uint32_t id = m_Mesh->GetMeshID();
    EXPECT_NE(0u, id);
    m_Mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(id, m_Mesh->GetMeshID());
    Mesh* other = Object::Produce<Mesh>();
    EXPECT_NE(0u, other->GetMeshID());
    EXPECT_NE(id, other->GetMeshID());

    Mesh* offThread = nullptr;
    // Joined at once, so the pointer is written before it is read and the mesh is used by one
    // thread at a time.
    std::thread([&offThread] { offThread = Object::Produce<Mesh>(); }).join();
    ASSERT_NE(nullptr, offThread);
    // Zero means that no number has been given yet.
    EXPECT_EQ(0u, offThread->GetMeshID());
    offThread->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_NE(0u, offThread->GetMeshID());
    EXPECT_NE(id, offThread->GetMeshID());
    EXPECT_NE(other->GetMeshID(), offThread->GetMeshID());
    // TearDown handles m_Mesh alone, so the test destroys the meshes it made.
    DestroySingleObject(offThread);
    DestroySingleObject(other);
}

TEST_F(MeshTest, MetricIndexOutsideTwoLogsAndAnswersOne)
{
    ScopedLogCapture log;
    // An invalid index gives the same neutral 1 that a new mesh reports, so a caller can go on
    // calculating with it.
    EXPECT_FLOAT_EQ(1.0f, m_Mesh->GetMeshMetric(2));
    EXPECT_TRUE(log.Contains("Invalid uvSetIndex 2 for GetMeshMetric"));
}

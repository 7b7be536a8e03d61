// The mesh's serialized form: round trips through the streamed and safe
// readers, the compressed form, the older forms, and damaged meshes refused.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/Tests/MeshTestSupport.h"
#include "Runtime/Graphics/Mesh/VertexDataTransfer.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <functional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MeshSerializationTestsFile
{

namespace
{
    // Copies the raw vertex block so that two meshes can be compared byte for byte, padding and
    // channel order included.
    std::vector<uint8_t> VertexBytes(const Mesh& mesh)
    {
        const VertexData& vd = mesh.GetVertexData();
        // A mesh without vertex data yields an empty vector, so two such meshes compare equal and
        // no range is built from a null pointer.
        if (vd.GetDataPtr() == nullptr)
            return {};
        return std::vector<uint8_t>(vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize());
    }

    // Runs the mesh's own transfer with a generator that records the layout instead of moving
    // data. The tree describes the current form, so it belongs with bytes written from a current
    // Mesh; older forms bring their own tree through Stored.
    TypeTree TreeOf(Mesh& mesh)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        mesh.VirtualRedirectTransfer(generator);
        return tree;
    }

    // A mesh of 4 vertices with normals, two texture-coordinate sets,
    // colours, two sub-meshes, blend shapes and bind poses.
    void FillRichMesh(Mesh& mesh)
    {
        mesh.SetName("rich");
        const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const Vector3f n[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        const float uv0[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        // Three floats per vertex for set 3 against two for set 0, with sets 1 and 2 left absent,
        // so the layout has mixed dimensions and a gap.
        const float uv3[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const ColorRGBA32 c[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(9, 8, 7, 6)};
        // Positions go first because they fix the vertex count; the setters for the other channels
        // refuse an array of a different length.
        mesh.SetVertices(p, 4);
        mesh.SetNormals(n, 4);
        mesh.SetUv(0, uv0, 2, 4);
        mesh.SetUv(3, uv3, 3, 4);
        mesh.SetColors(c, 4);
        // Both sub-meshes have to exist before SetIndices, which refuses a sub-mesh number at or
        // past the count.
        mesh.SetSubMeshCount(2, false);
        const uint32_t a[3] = {0, 1, 2};
        // The three indices of sub-mesh 0 are stored as 16 bits and take 6 bytes, so these six
        // start at byte 6 and the buffer ends at 18. The damage table further down relies on these
        // numbers.
        const uint32_t b[6] = {0, 2, 3, 3, 2, 1};
        mesh.SetIndices(a, 3, 0, kPrimitiveTriangles);
        mesh.SetIndices(b, 6, 1, kPrimitiveLines);
        BlendShapeData shapes;
        BlendShapeVertex v{}; // zeroed: its normal and tangent are copied too
        v.index = 2;
        v.vertex = Vector3f(0, 0, 1);
        shapes.vertices.push_back(v);
        BlendShape shape;
        // The ranges nest: the shape covers the single vertex record, the channel covers the
        // single shape, and fullWeights has one entry for that frame. They must agree, since a
        // mesh whose blend-shape ranges disagree is refused on reading.
        shape.firstVertex = 0;
        shape.vertexCount = 1;
        shape.hasNormals = true;
        shapes.shapes.push_back(shape);
        BlendShapeChannel channel;
        channel.name = "smile";
        channel.nameHash = 77;
        channel.frameIndex = 0;
        channel.frameCount = 1;
        shapes.channels.push_back(channel);
        shapes.fullWeights.push_back(100.0f);
        mesh.SetBlendShapeData(shapes);
        Matrix4x4f pose = Matrix4x4f::identity;
        // An entry off the diagonal makes the pose differ from its transpose, so a mix-up of rows
        // and columns would show in the comparison.
        pose.Get(0, 3) = 5.0f;
        mesh.SetBindPoses(&pose, 1);
        mesh.SetKeepIndices(true);
    }

    // Compares the parts that a lossless copy must preserve exactly. An ASSERT here leaves only
    // this helper, not the calling test. When blend shapes are present there must be at least one
    // channel, vertex and weight, as FillRichMesh provides, because the first of each is read
    // without a check.
    void ExpectSameMesh(const Mesh& a, const Mesh& b)
    {
        EXPECT_STREQ(a.GetName(), b.GetName());
        EXPECT_EQ(a.GetVertexCount(), b.GetVertexCount());
        EXPECT_EQ(a.GetVertexData().GetChannels(), b.GetVertexData().GetChannels());
        EXPECT_EQ(VertexBytes(a), VertexBytes(b));
        EXPECT_EQ(a.GetIndexFormat(), b.GetIndexFormat());
        EXPECT_EQ(std::vector<uint8_t>(a.GetIndexBytes().begin(), a.GetIndexBytes().end()),
                  std::vector<uint8_t>(b.GetIndexBytes().begin(), b.GetIndexBytes().end()));
        // Fatal on a mismatch, because the loop indexes both meshes by the count of the first.
        ASSERT_EQ(a.GetSubMeshCount(), b.GetSubMeshCount());
        for (uint32_t i = 0; i < a.GetSubMeshCount(); ++i)
        {
            EXPECT_EQ(a.GetSubMesh(i).firstByte, b.GetSubMesh(i).firstByte);
            EXPECT_EQ(a.GetSubMesh(i).indexCount, b.GetSubMesh(i).indexCount);
            EXPECT_EQ(a.GetSubMesh(i).topology, b.GetSubMesh(i).topology);
            EXPECT_EQ(a.GetSubMesh(i).vertexCount, b.GetSubMesh(i).vertexCount);
        }
        ASSERT_EQ(a.GetBindPoseCount(), b.GetBindPoseCount());
        // Compared as bytes, so even a rounding difference in one element counts as a change.
        for (uint32_t i = 0; i < a.GetBindPoseCount(); ++i)
            EXPECT_EQ(0, std::memcmp(&a.GetSharedMeshData().m_BindPoses[i], &b.GetSharedMeshData().m_BindPoses[i], sizeof(Matrix4x4f)));
        const BlendShapeData* sa = a.GetSharedMeshData().GetBlendShapes();
        const BlendShapeData* sb = b.GetSharedMeshData().GetBlendShapes();
        // Either both meshes have blend shapes or neither has; the check on one pointer below then
        // covers both.
        ASSERT_EQ(sa != nullptr, sb != nullptr);
        if (sa != nullptr)
        {
            ASSERT_EQ(sa->channels.size(), sb->channels.size());
            EXPECT_EQ(sa->channels[0].name, sb->channels[0].name);
            EXPECT_EQ(sa->vertices[0].index, sb->vertices[0].index);
            EXPECT_EQ(sa->fullWeights[0], sb->fullWeights[0]);
        }
    }
}

// Adds the two ways of reading a mesh back and owns every mesh registered in m_Read. Tests may
// also put their own meshes there to have them destroyed at the end.
class MeshSerializationTest : public MeshTest
{
protected:
    // Reads without a type tree, so the bytes must have exactly the field order of the current
    // Mesh and, as a rule, the flags they were written with. The mesh is filled but not woken; a
    // test that needs AwakeFromLoad calls it itself.
    Mesh* ReadStreamed(const dynamic_array<uint8_t>& bytes, TransferInstructionFlags flags = 0)
    {
        Mesh* mesh = Object::Produce<Mesh>();
        // Registered before the read, so an assertion that ends the test early does not leak the
        // mesh.
        m_Read.push_back(mesh);
        StreamedBinaryRead reader(bytes.data(), bytes.size(), flags);
        mesh->VirtualRedirectTransfer(reader);
        return mesh;
    }
    // Reads by means of the tree that describes the stored bytes. That tree may differ from the
    // layout of the current Mesh, which is how the older forms are loaded. Tree and bytes must
    // come from the same form.
    Mesh* ReadSafe(const TypeTree& tree, const dynamic_array<uint8_t>& bytes, TransferInstructionFlags flags = 0)
    {
        Mesh* mesh = Object::Produce<Mesh>();
        m_Read.push_back(mesh);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size(), flags);
        mesh->VirtualRedirectTransfer(reader);
        return mesh;
    }
    // Destroys the meshes that were read before the base class destroys m_Mesh. A mesh in m_Read
    // must therefore not be destroyed by the test as well.
    void TearDown() override
    {
        for (Mesh* mesh : m_Read)
            DestroySingleObject(mesh);
        MeshTest::TearDown();
    }
    std::vector<Mesh*> m_Read;
};

TEST_F(MeshSerializationTest, CurrentLayoutRoundTripsThroughBothReaders)
{
    FillRichMesh(*m_Mesh);
    const dynamic_array<uint8_t> bytes = WriteForm(*m_Mesh);
    // Capturing starts after the write, so the empty log checked at the end speaks for the two
    // readers alone.
    ScopedLogCapture log;
    ExpectSameMesh(*m_Mesh, *ReadStreamed(bytes));
    const TypeTree tree = TreeOf(*m_Mesh);
    Mesh* safe = ReadSafe(tree, bytes);
    ExpectSameMesh(*m_Mesh, *safe);
    // Checked apart because ExpectSameMesh does not look at this flag.
    EXPECT_TRUE(safe->GetKeepIndices());
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(MeshSerializationTest, BindPoseIsStoredRowByRow)
{
    Matrix4x4f pose;
    // With everything else zero, the place of the single 5 tells the storage order: fourth float
    // when stored by rows, thirteenth when stored by columns.
    std::memset(&pose, 0, sizeof(pose));
    pose.Get(0, 3) = 5.0f;
    m_Mesh->SetBindPoses(&pose, 1);
    const dynamic_array<uint8_t> bytes = WriteForm(*m_Mesh);
    // The sixteen floats follow the count; e03 is the fourth.
    const float fours[4] = {0, 0, 0, 5};
    bool found = false;
    // Looks for a count of 1 followed by the first row, at steps of four bytes. The bound reserves
    // 20 bytes, 4 for the count and 16 for the row, so neither copy nor comparison runs past the
    // buffer.
    for (size_t i = 0; i + sizeof(fours) + 4 <= bytes.size() && !found; i += 4)
    {
        int32_t count = 0;
        std::memcpy(&count, bytes.data() + i, 4);
        found = count == 1 && std::memcmp(bytes.data() + i + 4, fours, sizeof(fours)) == 0;
    }
    EXPECT_TRUE(found);
    Mesh* read = ReadStreamed(bytes);
    ASSERT_EQ(1u, read->GetBindPoseCount());
    // In memory the matrix is held by columns: row 0 of column 3 is element 3 * 4 + 0 = 12.
    // Finding the 5 there shows that the reader turns the stored rows back.
    EXPECT_EQ(5.0f, read->GetSharedMeshData().m_BindPoses[0].m_Data[12]);
}

TEST_F(MeshSerializationTest, CompressedMeshStoresOnlyThePackedFormOnDisk)
{
    FillRichMesh(*m_Mesh);
    // Compression changes what is written to disk, not the raw data held by m_Mesh, which stays
    // the reference for the comparisons below.
    m_Mesh->SetMeshCompression(1);
    const dynamic_array<uint8_t> compressed = WriteForm(*m_Mesh);
    Mesh* read = ReadStreamed(compressed);
    // Fatal because ExtractVertexArray below writes one position per vertex into a vector of four.
    ASSERT_EQ(4u, read->GetVertexCount());
    EXPECT_EQ(m_Mesh->GetIndexCount(), read->GetIndexCount());
    dynamic_array<uint32_t> want(kMemTempAlloc), got(kMemTempAlloc);
    m_Mesh->GetTriangles(want, 0, true);
    read->GetTriangles(got, 0, true);
    // Indices must survive packing exactly, whereas the positions below are compared with a
    // tolerance because packing them may round.
    EXPECT_EQ(std::vector<uint32_t>(want.begin(), want.end()), std::vector<uint32_t>(got.begin(), got.end()));
    std::vector<Vector3f> p(4);
    read->ExtractVertexArray(p.data());
    // Vertex 2 was set to (1, 1, 0), so both coordinates are expected near 1.
    EXPECT_NEAR(1.0f, p[2].x, 1e-4f);
    EXPECT_NEAR(1.0f, p[2].y, 1e-4f);

    // The in-memory copy carries the raw data and an empty packed form.
    StreamedBinaryWrite inMemory(kTransferInMemory);
    inMemory.TransferRoot(*m_Mesh);
    const dynamic_array<uint8_t> raw(inMemory.GetBuffer());
    // The reader gets the flag the writer had, since the flag decides which of the two forms holds
    // the data. The comparison that follows is exact although compression is still switched on for
    // the source.
    Mesh* copy = ReadStreamed(raw, kTransferInMemory);
    ExpectSameMesh(*m_Mesh, *copy);
    // On disk the raw index and vertex arrays are empty: the record is the
    // smaller one although it carries the packed form.
    EXPECT_LT(compressed.size(), raw.size());
}

// A tree describes the type and has to fit any instance of it. If a field were left out for an
// empty or a compressed mesh, a tree taken from one mesh would not describe the bytes of another.
TEST_F(MeshSerializationTest, TypeTreeDoesNotDependOnContentsOrCompression)
{
    Mesh* empty = Object::Produce<Mesh>();
    m_Read.push_back(empty);
    FillRichMesh(*m_Mesh);
    m_Mesh->SetMeshCompression(2);
    const TypeTree a = TreeOf(*empty);
    const TypeTree b = TreeOf(*m_Mesh);
    // Fatal, as the loop uses one index for both node lists.
    ASSERT_EQ(a.Nodes().size(), b.Nodes().size());
    for (size_t i = 0; i < a.Nodes().size(); ++i)
        EXPECT_EQ(a.Nodes()[i].m_ByteSize, b.Nodes()[i].m_ByteSize);
}

TEST_F(MeshSerializationTest, ByteSwappedReadOfNativeBytesLeavesAConsistentMesh)
{
    FillRichMesh(*m_Mesh);
    const dynamic_array<uint8_t> bytes = WriteForm(*m_Mesh);
    // Native bytes read as the other byte order: every count reads as
    // garbage, so the mesh must come out refused (empty) or consistent.
    ScopedLogCapture log;
    // A count of 4 read in the other byte order becomes 0x04000000, or 67108864. The reader has to
    // cope with such sizes without trusting them. No log line is demanded, because both a refused
    // and a consistent mesh are accepted.
    Mesh* swapped = ReadStreamed(bytes, kTransferSwapEndianess);
    core::string reason;
    EXPECT_TRUE(swapped->ValidateLoadedData(reason)) << reason.c_str();
}

// ---- older forms ----------------------------------------------------------------------------

namespace
{
    // The stored sub-mesh of version 1, which has a strip flag where the current one has a
    // topology. Only the layout matters here: the field names, their order and the type string are
    // what the reader matches against, so they must stay as written.
    struct SubMeshV1Form
    {
        uint32_t firstByte = 0, indexCount = 0, isTriStrip = 0, triangleCount = 0;
        uint32_t baseVertex = 0, firstVertex = 0, vertexCount = 0;
        AABB localAABB;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(firstByte, "firstByte");
            transfer.Transfer(indexCount, "indexCount");
            transfer.Transfer(isTriStrip, "isTriStrip");
            transfer.Transfer(triangleCount, "triangleCount");
            transfer.Transfer(baseVertex, "baseVertex");
            transfer.Transfer(firstVertex, "firstVertex");
            transfer.Transfer(vertexCount, "vertexCount");
            transfer.Transfer(localAABB, "localAABB");
        }
        // Reports the name of the real type, so the tree presents this stand-alone struct as a
        // sub-mesh.
        static const char* GetTypeString() { return "SubMesh"; }
    };

    // The fields an older file stored, in its order; Version 5 has the
    // separate vertex arrays, version 8 the vertex data and "m_Skin".
    template<int Version>
    struct OldMeshForm
    {
        core::string name = "old";
        std::vector<SubMeshV1Form> subMeshes;
        std::vector<uint8_t> indexBuffer;
        std::vector<BoneWeights4> skin;
        std::vector<Vector3f> vertices;
        std::vector<Vector2f> uv;
        std::vector<Vector3f> normals;
        // Borrowed, not owned: the vertex data must outlive the form. Null stores an empty vertex
        // block.
        VertexData* vertexData = nullptr;
        uint8_t compression = 0;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The version goes into the stored form and tells the mesh's transfer which conversion
            // to run.
            transfer.SetVersion(Version);
            transfer.Transfer(name, "m_Name");
            transfer.Transfer(subMeshes, "m_SubMeshes");
            transfer.Transfer(compression, "m_MeshCompression");
            // The single compression byte leaves the position unaligned, and the array after it
            // starts on an aligned one. The writer and the tree both go through this call, so they
            // agree on the padding.
            transfer.Align();
            transfer.Transfer(indexBuffer, "m_IndexBuffer");
            // A byte array can end anywhere; three 16-bit indices, for example, take 6 bytes. The
            // next field again starts aligned.
            transfer.Align();
            transfer.Transfer(skin, "m_Skin");
            // Decided at compile time, so the tree and the bytes of one version hold either the
            // separate arrays or the vertex data, never both.
            if constexpr (Version <= 5)
            {
                transfer.Transfer(vertices, "m_Vertices");
                transfer.Transfer(uv, "m_UV");
                transfer.Transfer(normals, "m_Normals");
            }
            else
            {
                // Needs a name because the transfer takes a reference that it may write through;
                // it lives until the call below is done.
                VertexData empty;
                transfer.Transfer(vertexData != nullptr ? *vertexData : empty, "m_VertexData");
            }
        }
        static const char* GetTypeString() { return "Mesh"; }
    };

    // Makes the tree and the bytes from the same form object, so that they match each other and
    // not the current Mesh. The pair can be handed to ReadSafe directly.
    template<class Form>
    std::pair<TypeTree, dynamic_array<uint8_t>> Stored(Form& form)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        return {tree, WriteForm(form)};
    }

    // The index buffer is stored as plain bytes, so the 16-bit values are copied in native byte
    // order: {0, 1, 2, 3} becomes 8 bytes.
    std::vector<uint8_t> Indices16(std::initializer_list<uint16_t> values)
    {
        std::vector<uint8_t> out(values.size() * 2);
        std::memcpy(out.data(), values.begin(), out.size());
        return out;
    }
}

TEST_F(MeshSerializationTest, VersionFiveArraysBecomeDefaultFormatChannels)
{
    OldMeshForm<5> form;
    form.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The last pair differs from the corners of the unit square, so a shifted or swapped read
    // shows up in the check of vertex 3.
    form.uv = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.25f}};
    form.indexBuffer = Indices16({0, 1, 2, 3});
    SubMeshV1Form sm;
    sm.indexCount = 4;
    // The old flag has to come out as the strip topology, checked at the end; the four indices
    // then describe two triangles.
    sm.isTriStrip = 1;
    sm.vertexCount = 4;
    form.subMeshes.push_back(sm);
    auto [tree, bytes] = Stored(form);
    ScopedLogCapture log;
    Mesh* mesh = ReadSafe(tree, bytes);
    EXPECT_TRUE(log.GetLines().empty()) << (log.GetLines().empty() ? "" : log.GetLines()[0]);
    ASSERT_EQ(4u, mesh->GetVertexCount());
    // The form's normals stay empty, and an empty array must not create a channel, so only two
    // bits are expected.
    EXPECT_EQ((1u << kChannelPosition) | (1u << kChannelTexCoord0), mesh->GetAvailableChannels());
    EXPECT_EQ(VertexAttributeFormats::kDefault.formats[kChannelTexCoord0], mesh->GetVertexData().GetAttributeFormats().formats[kChannelTexCoord0]);
    float uv[8];
    mesh->ExtractUvArray(0, uv, 2);
    // Vertex 3 starts at float 3 * 2 = 6 of the extracted pairs.
    EXPECT_EQ(0.5f, uv[6]);
    EXPECT_EQ(0.25f, uv[7]);
    ASSERT_EQ(1u, mesh->GetSubMeshCount());
    EXPECT_EQ(kPrimitiveTriangleStrip, mesh->GetSubMesh(0).topology);
}

TEST_F(MeshSerializationTest, VersionEightSkinOfTheVertexCountBecomesBoneWeights)
{
    Mesh* source = Object::Produce<Mesh>();
    m_Read.push_back(source);
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    source->SetVertices(p, 3);
    // Three rows match the vertex count and become channels; two rows do not and must be dropped
    // with a message.
    for (int rows : {3, 2})
    {
        OldMeshForm<8> form;
        // The form only borrows this data; source stays alive until TearDown because it is in
        // m_Read.
        form.vertexData = &source->GetSharedMeshDataForWrite().GetVertexData();
        for (int i = 0; i < rows; ++i)
        {
            // The first bone index equals the row number, so the check on row 2 also proves that
            // the rows keep their order.
            BoneWeights4 w = {{0.75f, 0.25f, 0, 0}, {i, 7, 0, 0}};
            form.skin.push_back(w);
        }
        auto [tree, bytes] = Stored(form);
        ScopedLogCapture log;
        Mesh* mesh = ReadSafe(tree, bytes);
        // Holds in both rounds: a skin of the wrong length costs the mesh its weights, not its
        // vertices.
        ASSERT_EQ(3u, mesh->GetVertexCount());
        if (rows == 3)
        {
            EXPECT_TRUE(mesh->GetVertexData().HasChannel(kChannelBlendWeights));
            EXPECT_TRUE(mesh->GetVertexData().HasChannel(kChannelBlendIndices));
            // The argument 4 asks for four influences per vertex, which is the layout BoneWeights4
            // describes.
            const BoneWeights4* w = static_cast<const BoneWeights4*>(mesh->GetSharedMeshDataForWrite().GetBoneWeights(4));
            ASSERT_NE(nullptr, w);
            EXPECT_EQ(0.25f, w[2].weight[1]);
            EXPECT_EQ(2, w[2].boneIndex[0]);
            EXPECT_TRUE(log.GetLines().empty());
        }
        else
        {
            EXPECT_FALSE(mesh->GetVertexData().HasChannel(kChannelBlendWeights));
            EXPECT_TRUE(log.Contains("Serialized bone weights have unexpected size"));
        }
    }
}

// ---- the vertex data's form ----------------------------------------------------------------

namespace
{
    // The vertex data's stored fields with any number of channel records.
    struct StoredVertexDataForm
    {
        uint32_t count = 2;
        std::vector<VertexChannelInfo> channels;
        std::vector<uint8_t> bytes;
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(count, "m_VertexCount");
            transfer.Transfer(channels, "m_Channels");
            transfer.Align();
            // The size is taken from the vector and stored ahead of the bytes, so the reader knows
            // how many follow. The form serves writing; it does not resize the vector to a size
            // that was read.
            int32_t size = int32_t(bytes.size());
            transfer.TransferTypeless(&size, "m_DataSize");
            transfer.TransferTypelessData(size, bytes.data());
        }
        static const char* GetTypeString() { return "VertexData"; }
    };
}

TEST(VertexDataTransferTest, ChannelArrayOfTwentyEntriesKeepsTheFirstFourteen)
{
    StoredVertexDataForm form;
    // The records not set below keep a dimension of zero and count as absent channels.
    form.channels.resize(20);
    form.channels[0] = VertexChannelInfo{0, 0, kFormatFloat, 3};
    form.channels[19] = VertexChannelInfo{0, 12, kFormatFloat, 1};  // ignored
    // Two vertices of three floats each: 2 * 12 = 24 bytes.
    form.bytes.assign(24, 0x11);
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    VertexData data;
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    reader.TransferRoot(data);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(1u, data.GetChannelMask());
    // Had entry 19 been used, its float at offset 12 would have raised the stride to 16 and the
    // need to 32 bytes.
    EXPECT_EQ(12u, data.GetStream(0).stride);
    EXPECT_EQ(24u, data.GetDataSize());
    ASSERT_NE(nullptr, data.GetDataPtr());
    // The last byte shows that all twenty records were consumed; stopping after fourteen would
    // have misplaced the size and the data behind them.
    EXPECT_EQ(0x11, data.GetDataPtr()[23]);
}

TEST(VertexDataTransferTest, OlderFormatCodesAreLoweredAndVersionOneMasksBuildSlots)
{
    // Version 2: UNorm16 was code 5 then.
    VertexChannelInfo records[kShaderChannelCount] = {};
    dynamic_array<VertexChannelInfo> slots(kMemTempAlloc);
    // Bits 0, 2 and 5 of the old mask stand for position, colour and tangent, as the checks below
    // show. The old slot order is not the current channel order, hence the conversion.
    VertexDataTransferDetail::BuildLegacyShaderChannelsFromMask((1u << 0) | (1u << 2) | (1u << 5), slots);
    VertexData::ConvertLegacyShaderChannels(records, slots.data(), slots.size());
    EXPECT_TRUE(records[kChannelPosition].IsValid());
    EXPECT_FALSE(records[kChannelNormal].IsValid());
    EXPECT_EQ(kFormatUNorm8, records[kChannelColor].format);
    // The component count sits in the low four bits of the dimension, so the rest is masked off.
    EXPECT_EQ(4, records[kChannelColor].dimension & 15);
    // Offsets add up in slot order: the position takes 12 bytes, the colour starts at 12 and takes
    // 4, and the tangent starts at 16.
    EXPECT_EQ(12, records[kChannelColor].offset);
    EXPECT_EQ(4, records[kChannelTangent].dimension & 15);
    EXPECT_EQ(16, records[kChannelTangent].offset);
}

// ---- damaged meshes ---------------------------------------------------------------------------

TEST_F(MeshSerializationTest, DamagedMeshesAreRefusedByNameAndLeftEmpty)
{
    // One way to spoil a valid mesh. Each entry aims at one rule, and most write to the shared
    // data directly, because the public setters would refuse the value or keep the rest
    // consistent.
    struct Damage
    {
        const char* what;
        std::function<void(Mesh&)> apply;
    };
    const std::vector<Damage> table = {
        {"sub-mesh past the index buffer", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_SubMeshes[0].indexCount += 30; }},
        {"index past the vertices", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_IndexBuffer[0] = 200; }},
        // 4 vertices: index 4 is the first one past them.
        {"index at the vertex count", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_IndexBuffer[0] = 4; }},
        // Sub-mesh 0 holds bytes 0..6, sub-mesh 1 bytes 6..18.
        {"sub-meshes overlapping", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_SubMeshes[1].firstByte = 4; }},
        {"sub-meshes out of order", [](Mesh& m) {
             // The ranges are swapped without overlapping: sub-mesh 1 takes bytes 0 to 12 and
             // sub-mesh 0 bytes 12 to 18. Both stay inside the buffer, so only the order is wrong.
             SharedMeshData& d = m.GetSharedMeshDataForWrite();
             d.m_SubMeshes[0].firstByte = 12;
             d.m_SubMeshes[1].firstByte = 0;
         }},
        {"base vertex past the vertices", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_SubMeshes[0].baseVertex = 2; }},
        {"unknown topology", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_SubMeshes[0].topology = GfxPrimitiveType(9); }},
        {"odd first byte", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_SubMeshes[0].firstByte = 1; }},
        {"unknown index format", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_IndexFormat = 7; }},
        {"half an index", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_IndexBuffer.push_back(0); }},
        {"unknown channel format", [](Mesh& m) { m.GetSharedMeshDataForWrite().GetVertexData().GetChannelForWrite(kChannelNormal).format = 12; }},
        {"stream five", [](Mesh& m) { m.GetSharedMeshDataForWrite().GetVertexData().GetChannelForWrite(kChannelNormal).stream = 5; }},
        {"dimension five", [](Mesh& m) { m.GetSharedMeshDataForWrite().GetVertexData().GetChannelForWrite(kChannelNormal).dimension = 5; }},
        {"offset past the stride", [](Mesh& m) { m.GetSharedMeshDataForWrite().GetVertexData().GetChannelForWrite(kChannelNormal).offset = 250; }},
        // Float normals read in place at an offset of 14 would be misaligned.
        {"normal off its component alignment", [](Mesh& m) { m.GetSharedMeshDataForWrite().GetVertexData().GetChannelForWrite(kChannelNormal).offset = 14; }},
        {"more vertices than data", [](Mesh& m) {
             // No bind poses: the writer would compute bone bounds over the
             // vertices the damaged count claims.
             m.GetSharedMeshDataForWrite().m_BindPoses.clear();
             // Raises the count alone; the data still covers 4 vertices.
             m.GetSharedMeshDataForWrite().GetVertexData().SetVertexCount(1000);
         }},
        {"sub-mesh vertex range", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_SubMeshes[0].vertexCount = 50; }},
        {"blend-shape vertex", [](Mesh& m) {
             // The blend shapes are readable only, so a changed copy is set back. Index 4 is the
             // first past the four vertices.
             BlendShapeData s(*m.GetSharedMeshData().GetBlendShapes());
             s.vertices[0].index = 4;
             m.SetBlendShapeData(s);
         }},
        {"blend-shape frames", [](Mesh& m) {
             BlendShapeData s(*m.GetSharedMeshData().GetBlendShapes());
             // The channel now claims frames 0 and 1 while only one shape exists.
             s.channels[0].frameCount = 2;
             m.SetBlendShapeData(s);
         }},
        {"blend-shape weights", [](Mesh& m) {
             BlendShapeData s(*m.GetSharedMeshData().GetBlendShapes());
             // Leaves the single frame without its weight.
             s.fullWeights.clear();
             m.SetBlendShapeData(s);
         }},
        {"bone weight table", [](Mesh& m) { m.GetSharedMeshDataForWrite().m_VariableBoneCountWeights.GetData().push_back(99); }},
    };
    for (const Damage& damage : table)
    {
        SCOPED_TRACE(damage.what);
        // A new mesh for each entry, so no damage carries over to the next.
        Mesh* source = Object::Produce<Mesh>();
        m_Read.push_back(source);
        FillRichMesh(*source);
        // The refusal message quotes the stored name; this must follow FillRichMesh, which sets
        // its own.
        source->SetName("damaged");
        // Applied last, right before writing, so that no setter runs on the damaged mesh or
        // repairs it.
        damage.apply(*source);
        const dynamic_array<uint8_t> bytes = WriteForm(*source);
        ScopedLogCapture log;
        Mesh* read = ReadStreamed(bytes);
        EXPECT_TRUE(log.Contains("Mesh 'damaged' has inconsistent serialized data")) << (log.GetLines().empty() ? "" : log.GetLines()[0]);
        // Refusal clears the whole mesh: no vertices, no indices and no blend shapes remain, not
        // just the part that was damaged.
        EXPECT_EQ(0u, read->GetVertexCount());
        EXPECT_EQ(0u, read->GetIndexCount());
        EXPECT_EQ(nullptr, read->GetSharedMeshData().GetBlendShapes());
        core::string reason;
        // The emptied mesh must itself pass the check that its data failed.
        EXPECT_TRUE(read->ValidateLoadedData(reason)) << reason.c_str();
        // Waking it uploads nothing harmful.
        read->AwakeFromLoad(kDidLoadFromDisk);
    }
}
} // namespace MeshSerializationTestsFile

#pragma once
// Mesh: the engine's mesh asset. It holds one counted reference to a
// SharedMeshData record (vertex data, index bytes, sub-meshes, bind poses,
// bone weights, blend shapes) and, beside it, the device buffers made from
// that data, its bounds and two lists of users told about changes.
//
// Copy-on-write: renderers, command buffers and the device take their own
// reference (AcquireSharedMeshData) when they prepare a draw. Every operation
// that changes the data first makes the mesh's record private
// (UnshareMeshData), so a prepared draw keeps seeing the data it took; a
// record nobody else holds is changed in place, which is what the per-frame
// generators rely on: same-size rewrites allocate nothing.
//
// Upload: lazy. Setters set dirty bits; CreateMesh (called by whoever is
// about to draw, and by GetMeshBuffers) rebuilds only the stale buffers and
// appends a triangle list for every quad-list or strip sub-mesh.
//
// Indices: 16-bit (format 0) or 32-bit (format 1). A 32-bit index above
// 65535 given to a 16-bit mesh switches the whole mesh to 32-bit indices,
// when the device can draw them; otherwise the indices are refused. Index
// ranges are checked in 64-bit arithmetic (index + base vertex never wraps).
//
// Threads: every mutating operation, the notifications and the life-cycle
// operations run on the main thread. AcquireSharedMeshData may be called
// from render preparation on other threads, but not while the main thread
// mutates the same mesh.
//
// Failures: bad arguments and bad data are logged (with the mesh's instance
// ID where the message has one) and leave the mesh unchanged; nothing throws.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/CollisionMeshData.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/MeshUsers.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/Mesh/StrideIterator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class MeshVertexFormat;
struct VertexFormatSupport;
namespace MeshAsyncUpload { struct UploadInstruction; }
struct Vector4f;

// Options of the operations that change a mesh.
enum MeshUpdateFlags : uint32_t
{
    kMeshUpdateDefault = 0,
    kMeshUpdateKeepBonesAABB = 2,
    kMeshUpdateDontNotifyUsers = 4,
};

// Options of SetIndicesComplex.
enum MeshIndexOptions : uint32_t
{
    kMeshIndexNone = 0,
    kMeshIndexSource16Bit = 1,
    kMeshIndexTellCollision = 2,
    kMeshIndexDontCalculateBounds = 4,
};

// Results of AppendTriangles.
enum MeshTriangleResult : int
{
    kMeshTrianglesSubMeshOutOfRange = 1,
    kMeshTrianglesBadTopology = 4,
    kMeshTrianglesDone = 8,
};

extern MessageIdentifier kDidModifyMesh;
extern MessageIdentifier kDidModifyBounds;
extern MessageIdentifier kDidDeleteMesh;

class Mesh : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Mesh, NamedObject)
public:
    Mesh(MemLabelId label, ObjectCreationMode mode);
    ~Mesh() override;

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // Loading thread: a mesh whose vertex bytes lie in a resource file
    // queues their asynchronous upload (MeshAsyncLoad.cpp).
    void AwakeFromLoadThreaded() override;
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }
    int64_t GetRuntimeMemorySize() const override;

    // The serialized form (MeshSerialization.cpp, instantiated for every
    // transfer kind). Readers validate what they read: a mesh whose stored
    // data is not consistent is logged by name and left empty.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The mesh `owner` (a mesh filter) may change without touching a shared
    // asset: `mesh` itself when it was made for the owner, else a copy named
    // "<name> Instance", else (no mesh, or no CPU vertex data) a reset mesh
    // named after the owner.
    static Mesh* GetInstantiatedMesh(Mesh* mesh, Object& owner);
    int32_t GetInstantiatedForID() const { return m_InstantiatedForID; }
    // The checks a loaded mesh passes before use; false with the reason.
    bool ValidateLoadedData(core::string& reason) const;

    // ---- sharing -------------------------------------------------------------------
    // One more reference to the record; the taker releases it (the device's
    // ReleaseSharedMeshData or ::ReleaseSharedMeshData).
    SharedMeshData* AcquireSharedMeshData() const;
    void UnshareMeshData();
    const SharedMeshData& GetSharedMeshData() const { return *m_SharedData; }
    // The record for code that fills it directly (decompression, the
    // serialized form); makes it private first.
    SharedMeshData& GetSharedMeshDataForWrite()
    {
        UnshareMeshData();
        return *m_SharedData;
    }
    const VertexData& GetVertexData() const { return m_SharedData->GetVertexData(); }

    // ---- vertex layout -------------------------------------------------------------
    void ResizeVertices(uint32_t count, ShaderChannelMask channels);
    void ResizeVertices(uint32_t count, ShaderChannelMask channels, ShaderChannelMask formatChannels, const VertexAttributeFormats& formats);
    void ResizeVertices(uint32_t count, ShaderChannelMask channels, ShaderChannelMask formatChannels, const VertexAttributeFormats& formats,
                        const VertexStreamsLayout& layout);
    VertexStreamsLayout CalculateStreamsLayout(ShaderChannelMask channels) const;
    // These three do not unshare; their callers have.
    void CreateDefaultFormatChannels(ShaderChannelMask channels);
    void CreateCustomFormatChannels(ShaderChannelMask channels, const VertexAttributeFormats& formats);
    void RemoveChannels(ShaderChannelMask channels);
    // Converts the vertex data to formats the device fetches (in place).
    void UpdateVertexFormat();

    uint32_t GetVertexCount() const { return GetVertexData().GetVertexCount(); }
    ShaderChannelMask GetAvailableChannels() const { return GetVertexData().GetChannelMask(); }

    // ---- channel writers -------------------------------------------------------------
    void SetVertices(const Vector3f* positions, uint32_t count);
    void SetNormals(const Vector3f* normals, uint32_t count);
    void SetTangents(const Vector4f* tangents, uint32_t count);
    void SetColors(const ColorRGBA32* colors, uint32_t count);
    void SetColors(const ColorRGBAf* colors, uint32_t count);
    // `set` 0..7, `dimension` 1..4 floats per vertex; anything else is ignored.
    void SetUv(int set, const float* data, int dimension, uint32_t count);
    // Records of 4 float weights and 4 32-bit bone indices; neither unshares
    // nor marks anything (its callers do).
    void SetBoneWeights4Internal(const BoneWeights4* weights, uint32_t count);

    // ---- channel readers -------------------------------------------------------------
    StrideIterator<Vector3f> GetVertexBegin() const;
    StrideIterator<Vector3f> GetVertexEnd() const;
    StrideIterator<Vector3f> GetNormalBegin() const;
    StrideIterator<Vector4f> GetTangentBegin() const;
    StrideIterator<ColorRGBA32> GetColorBegin() const;
    StrideIterator<ColorRGBA32> GetColorEnd() const;
    void ExtractVertexArray(Vector3f* out) const;
    void ExtractColorArray(ColorRGBA32* out) const;
    void ExtractColorArray(ColorRGBAf* out) const;
    void ExtractUvArray(int set, float* out, int dimension) const;

    // ---- indices and sub-meshes ----------------------------------------------------------
    int32_t GetIndexFormat() const { return m_SharedData->m_IndexFormat; }
    uint32_t GetIndexSize() const { return GetIndexFormat() == 1 ? 4 : 2; }
    uint32_t GetIndexCount() const { return uint32_t(m_SharedData->m_IndexBuffer.size() / GetIndexSize()); }
    uint32_t GetSubMeshCount() const { return uint32_t(m_SharedData->m_SubMeshes.size()); }
    const SubMesh& GetSubMesh(uint32_t index) const { return m_SharedData->m_SubMeshes[index]; }
    const dynamic_array<uint8_t>& GetIndexBytes() const { return m_SharedData->m_IndexBuffer; }
    void SetSubMeshCount(uint32_t count, bool recalculateBounds);
    bool SetIndices(const uint32_t* indices, uint32_t count, uint32_t subMesh, GfxPrimitiveType topology, bool calculateBounds = true,
                    int32_t baseVertex = 0);
    bool SetIndices(const uint16_t* indices, uint32_t count, uint32_t subMesh, GfxPrimitiveType topology, bool calculateBounds = true,
                    int32_t baseVertex = 0);
    bool SetIndicesComplex(const void* indices, uint32_t count, uint32_t subMesh, GfxPrimitiveType topology, uint32_t options, int32_t baseVertex);
    void SetIndexData(uint32_t subMesh, uint32_t count, const void* indices, GfxPrimitiveType topology, uint32_t options);
    void UpdateSubMeshVertexRange(uint32_t subMesh);
    bool ValidateVertexCount(uint32_t count) const;
    void ByteSwapIndices();
    // Converts every index to 32 bits (format 1); false when the device
    // cannot draw 32-bit indices.
    bool SwitchTo32BitIndices();

    // ---- change tracking ---------------------------------------------------------------
    void SetChannelsDirty(ShaderChannelMask channels, bool indicesChanged, uint32_t flags = kMeshUpdateDefault);
    void NotifyObjectUsers(const MessageIdentifier& message);
    void AddObjectUser(MeshObjectUserNode& node) { m_ObjectUsers.PushBack(node); }
    void AddIntermediateUser(MeshIntermediateUser& user) { m_IntermediateUsers.PushBack(user.GetMeshUserNode()); }
    void Clear(bool keepChannelLayout);
    void ClearBlendShapeData();
    void ClearSkinCache();
    void SetBlendShapeData(const BlendShapeData& shapes);
    bool IsVerticesDirty() const { return (m_StateBits & kVerticesDirty) != 0; }
    bool IsIndicesDirty() const { return (m_StateBits & kIndicesDirty) != 0; }

    // ---- queries ---------------------------------------------------------------------
    bool CanAccessFromScript() const { return m_IsReadable; }
    bool GetIsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }
    bool GetKeepIndices() const { return m_KeepIndices; }
    // Compression level of the stored form (0 none, 1-3 stronger).
    int GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(int level) { m_MeshCompression = uint8_t(level); }
    // Where the vertex and index bytes lie when they are streamed from a
    // resource file (empty path: in the object itself).
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    void SetStreamData(const StreamingInfo& info) { m_StreamData = info; }
    float GetMeshMetric(int index) const;
    // A small number no other live mesh has (numbers are reused once a mesh
    // is cleaned up): from construction on the main thread, else from the
    // wake-up after loading; 0 only before that.
    uint32_t GetMeshID() const { return m_MeshID; }
    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    void SetLocalAABB(const AABB& aabb) { m_LocalAABB = aabb; }
    const dynamic_array<MinMaxAABB>& GetBonesAABB() const { return m_BonesAABB; }
    void SetBindPoses(const Matrix4x4f* poses, uint32_t count);
    uint32_t GetBindPoseCount() const { return uint32_t(m_SharedData->m_BindPoses.size()); }

    // ---- geometry ------------------------------------------------------------------------
    void RecalculateBounds(uint32_t flags = kMeshUpdateDefault);
    void RecalculateSubmeshBounds(uint32_t subMesh, uint32_t flags = kMeshUpdateDefault);
    void RecalculateSubmeshBoundsInternal(uint32_t subMesh);
    void RecalculateNormals();
    void GetTriangles(dynamic_array<uint32_t>& out, uint32_t subMesh, bool applyBaseVertex) const;
    void GetTriangles(dynamic_array<uint32_t>& out) const;
    // Returns a MeshTriangleResult; the member form logs failures.
    int AppendTriangles(dynamic_array<uint32_t>& out, uint32_t subMesh, bool applyBaseVertex) const;
    int32_t GetMaxBoneIndex();
    void GetBoneVertexLists(dynamic_array<dynamic_array<uint32_t>>& lists);
    void CalculateBoneBindPoseBounds(const dynamic_array<dynamic_array<uint32_t>>& lists);
    void UpdateCachedBonesBounds();

    // ---- upload and draw ---------------------------------------------------------------
    void CreateMesh();
    bool GetMeshBuffers(MeshBuffers& buffers, const Mesh* secondMesh = nullptr);
    DrawBuffersRange GetSubMeshDrawBuffersRange(uint32_t subMesh, bool useStripTriangles) const;
    void UploadMeshData(bool markNotReadable);
    void UnloadIndicesIfNeeded();
    void UnloadFromGfxDevice();
    const GeometryBuffers& GetGeometryBuffers() const { return m_GeometryBuffers; }
    // ---- streamed vertex data ------------------------------------------------------------
    // Whether the vertex bytes are in a resource file, not in the object.
    bool HasStreamedVertexData() const;
    // Queues the upload of the streamed vertex bytes in the layout `caps`
    // can fetch, adopting that layout; false when there is nothing to
    // stream. Loading thread, before the mesh is published.
    bool QueueAsyncUpload(const VertexFormatSupport& caps);
    // Main thread: waits for a queued upload and takes its buffers; false
    // when it failed (logged; the mesh keeps no device buffers).
    bool FinishAsyncUpload();
    bool IsAsyncUploadPending() const { return m_AsyncUpload != nullptr; }
    // The queued upload's status (MeshAsyncUpload::Status), -1 without one.
    int32_t GetAsyncUploadStatus() const;
    MeshVertexFormat* GetMeshVertexFormat() const { return m_VertexFormat; }
    // The collision shapes the physics module built for this mesh.
    const CollisionMeshData& GetCollisionMeshData() const { return m_CollisionMesh; }
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }

private:
    enum StateBits : uint8_t
    {
        kVerticesDirty = 1 << 0,
        kIndicesDirty = 1 << 1,
        kBufferUsageHint = 1 << 2,
        kBufferModeHint = 1 << 3,
        kClearing = 1 << 4,
    };

    VertexData& GetVertexDataForWrite() { return m_SharedData->GetVertexData(); }
    // Sets a channel's data after the common checks of the channel setters;
    // `formats` is the form it must exist in. False after an error.
    bool PrepareChannelForWrite(int channel, const void* data, uint32_t count, bool customFormat, const VertexAttributeFormats& formats);
    void FinishChannelWrite(int channel);
    void NotifyBoundsChanged();
    void CheckBoundsBeforeUpload(bool& ok);
    bool HasFloatPositions() const;
    template<class Visitor>
    int VisitTriangles(uint32_t subMesh, bool applyBaseVertex, Visitor&& visit) const;

    SharedMeshData* m_SharedData;
    MeshVertexFormat* m_VertexFormat = nullptr;
    GeometryBuffers m_GeometryBuffers;
    BlendShapesBuffer m_BlendShapesBuffer;
    PerBoneCountSkinBuffers m_SkinBuffers;
    uint8_t m_MeshCompression = 0;
    bool m_IsReadable = true;
    bool m_KeepVertices = false;
    bool m_KeepIndices = false;
    uint8_t m_StateBits = kVerticesDirty | kIndicesDirty;
    AABB m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    dynamic_array<MinMaxAABB> m_BonesAABB;
    dynamic_array<uint32_t> m_BoneNameHashes;
    uint32_t m_RootBoneNameHash = 0;
    int32_t m_CachedMaxBoneIndex = -1;
    int32_t m_MeshUsageFlags = 0;
    uint32_t m_MeshID = 0;
    MeshUserList<Object> m_ObjectUsers;
    MeshUserList<MeshIntermediateUser> m_IntermediateUsers;
    float m_MeshMetrics[2] = {1.0f, 1.0f};
    StreamingInfo m_StreamData;
    int32_t m_InstantiatedForID = 0;
    MeshAsyncUpload::UploadInstruction* m_AsyncUpload = nullptr;
    CollisionMeshData m_CollisionMesh;

    void RefuseLoadedData(const core::string& reason);
    template<class TransferFunction>
    void TransferLegacyVertexArrays(TransferFunction& transfer);
};

// Face normals accumulated per vertex (area-weighted) and normalised;
// unused vertices and vertices of degenerate triangles only get (0, 0, 0).
// Triangles naming a vertex at or past `vertexCount` are skipped.
void CalculateNormals(StrideIterator<Vector3f> positions, const uint32_t* indices, uint32_t vertexCount, uint32_t triangleCount,
                      StrideIterator<Vector3f> normals);


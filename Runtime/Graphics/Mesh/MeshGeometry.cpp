// Geometry derived from a mesh's CPU data: bounds of the mesh and of each
// sub-mesh, vertex normals, triangle lists and the bind-pose bounds of bones.
#include "Runtime/Graphics/Mesh/Mesh.h"

#include "Runtime/Graphics/Mesh/TriangleStrip.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // Min and max that replace a component only on a strictly smaller or
    // larger value, so NaN components never get in.
    struct Extents
    {
        // Starts inside out, so the first finite point sets both corners. Points (1,5,0) and
        // (3,2,0) give lo (1,2,0) and hi (3,5,0), hence centre (2,3.5,0) and half size (1,1.5,0).
        Vector3f lo = Vector3f::infinityVec;
        Vector3f hi = -Vector3f::infinityVec;
        // Tells an empty box from a filled one. Converting an empty box would add infinity to
        // minus infinity and give NaN.
        bool any = false;

        void Add(const Vector3f& p)
        {
            any = true;
            if (p.x < lo.x) lo.x = p.x;
            if (p.y < lo.y) lo.y = p.y;
            if (p.z < lo.z) lo.z = p.z;
            if (p.x > hi.x) hi.x = p.x;
            if (p.y > hi.y) hi.y = p.y;
            if (p.z > hi.z) hi.z = p.z;
        }
        AABB ToAABB() const { return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f); }
    };

    const AABB kZeroBounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0));

    template<class Index>
    const Index* IndexPointer(const dynamic_array<uint8_t>& bytes, const SubMesh& sm)
    {
        // firstByte counts bytes, so it is added before the cast. The result may be read only
        // after RangeInside has accepted the sub-mesh.
        return reinterpret_cast<const Index*>(bytes.data() + sm.firstByte);
    }

    // Whether the sub-mesh's whole index range lies inside the index bytes.
    bool RangeInside(const dynamic_array<uint8_t>& bytes, const SubMesh& sm, uint32_t indexSize)
    {
        // The sum is done in 64 bits: 2,147,483,648 indices of 2 bytes would wrap to 0 in 32 bits
        // and appear to fit.
        return uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * indexSize <= bytes.size();
    }

    template<class Index, class Visit>
    void VisitIndexTriangles(const Index* p, uint32_t count, GfxPrimitiveType topology, uint32_t add, Visit& visit)
    {
        // Indices left over at the end are ignored: 7 indices give two triangles. Writing i + 2 <
        // count, not i < count - 2, keeps counts of 0 and 1 from wrapping. Adding a 32-bit base to
        // a 16-bit index gives 32 bits, so index 60000 with base 10000 names vertex 70000.
        if (topology == kPrimitiveTriangles)
        {
            for (uint32_t i = 0; i + 2 < count; i += 3)
                visit(p[i] + add, p[i + 1] + add, p[i + 2] + add);
        }
        else if (topology == kPrimitiveQuads)
        {
            for (uint32_t q = 0; q + 3 < count; q += 4)
            {
                // A quad is split along its first diagonal: 0,1,2,3 becomes (0,1,2) and (0,2,3),
                // which keeps the winding.
                visit(p[q] + add, p[q + 1] + add, p[q + 2] + add);
                visit(p[q] + add, p[q + 2] + add, p[q + 3] + add);
            }
        }
        else
        {
            // Everything else is walked as a strip, which holds because VisitTriangles lets only
            // triangles, quads and strips through.
            ForEachStripTriangle(p, count, [&](uint32_t a, uint32_t b, uint32_t c) { visit(a + add, b + add, c + add); });
        }
    }
}

// ---- triangles ----------------------------------------------------------------------------

template<class Visitor>
int Mesh::VisitTriangles(uint32_t subMesh, bool applyBaseVertex, Visitor&& visit) const
{
    if (subMesh >= GetSubMeshCount())
        return kMeshTrianglesSubMeshOutOfRange;
    const SubMesh& sm = GetSubMesh(subMesh);
    // Lines and points have their own result code, so callers can report them apart from a bad
    // sub-mesh number.
    if (sm.topology != kPrimitiveTriangles && sm.topology != kPrimitiveTriangleStrip && sm.topology != kPrimitiveQuads)
        return kMeshTrianglesBadTopology;
    const dynamic_array<uint8_t>& bytes = GetIndexBytes();
    // A range that runs past the index bytes yields no triangles but still counts as done, so
    // callers log nothing for it.
    if (!RangeInside(bytes, sm, GetIndexSize()))
        return kMeshTrianglesDone;
    // Without the base vertex the numbers are the stored ones; callers that look up vertices with
    // them need it added.
    const uint32_t add = applyBaseVertex ? sm.baseVertex : 0;
    if (GetIndexFormat() == 1)
        VisitIndexTriangles(IndexPointer<uint32_t>(bytes, sm), sm.indexCount, sm.topology, add, visit);
    else
        VisitIndexTriangles(IndexPointer<uint16_t>(bytes, sm), sm.indexCount, sm.topology, add, visit);
    return kMeshTrianglesDone;
}

// Adds to the list without clearing it, so that several sub-meshes can be joined. On an error the
// list keeps what it had.
int Mesh::AppendTriangles(dynamic_array<uint32_t>& out, uint32_t subMesh, bool applyBaseVertex) const
{
    const int result = VisitTriangles(subMesh, applyBaseVertex, [&out](uint32_t a, uint32_t b, uint32_t c) {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    });
    if (result == kMeshTrianglesSubMeshOutOfRange)
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s", "Failed getting triangles. Submesh index is out of bounds.");
    else if (result == kMeshTrianglesBadTopology)
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s", "Failed getting triangles. Submesh topology is lines or points.");
    return result;
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& out, uint32_t subMesh, bool applyBaseVertex) const
{
    out.clear();
    AppendTriangles(out, subMesh, applyBaseVertex);
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& out) const
{
    out.clear();
    // The base vertex is applied since the joined list must index the mesh's whole vertex array. A
    // sub-mesh of lines or points is logged and the rest are still added.
    for (uint32_t s = 0; s < GetSubMeshCount(); ++s)
        AppendTriangles(out, s, true);
}

// ---- bounds ---------------------------------------------------------------------------------

bool Mesh::HasFloatPositions() const
{
    const VertexData& d = GetVertexData();
    if (!d.HasChannel(kChannelPosition))
        return false;
    const VertexChannelInfo& c = d.GetChannel(kChannelPosition);
    // Four components are accepted too: the first three floats are read as the position and the
    // stride steps over the fourth.
    return c.format == kFormatFloat && (c.GetComponentCount() == 3 || c.GetComponentCount() == 4);
}

void Mesh::RecalculateBounds(uint32_t flags)
{
    // The sub-mesh boxes written below live in the shared data, so the mesh needs its own copy
    // first, and before any pointer into that data is taken.
    UnshareMeshData();
    const uint32_t n = GetVertexCount();
    if (n == 0)
        m_LocalAABB = kZeroBounds;
    else if (!HasFloatPositions())
    {
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, GetInstanceID(), "%s",
                                   "Can't recalculate bounds of a mesh that does not have Float3 position format");
        m_LocalAABB = kZeroBounds;
    }
    else
    {
        const StrideIterator<Vector3f> positions = GetVertexBegin();
        // Without CPU vertices (freed after upload) the bounds stay as they were.
        if (positions.GetPointer() != nullptr)
        {
            Extents e;
            for (uint32_t v = 0; v < n; ++v)
                e.Add(positions[v]);
            // Each blend shape vertex widens the box by its full offset, taken alone and not
            // summed with other shapes. A vertex at x = 1 with an offset of 2 adds x = 3, and the
            // unshaped position stays inside.
            const BlendShapeData* shapes = m_SharedData->GetBlendShapes();
            if (shapes != nullptr && !shapes->channels.empty())
                for (const BlendShapeVertex& sv : shapes->vertices)
                    if (sv.index < n)
                        e.Add(positions[sv.index] + sv.vertex);
            m_LocalAABB = e.ToAABB();
        }
    }
    // Runs whatever happened above, since each sub-mesh has its own fallback for missing data.
    for (uint32_t s = 0; s < GetSubMeshCount(); ++s)
        RecalculateSubmeshBoundsInternal(s);
    // Users are told once, after all boxes are final; this is why the internal sub-mesh function
    // sends nothing itself.
    if ((flags & kMeshUpdateDontNotifyUsers) == 0)
        NotifyBoundsChanged();
}

void Mesh::RecalculateSubmeshBounds(uint32_t subMesh, uint32_t flags)
{
    RecalculateSubmeshBoundsInternal(subMesh);
    // Sent for an out-of-range sub-mesh as well, although nothing changed then.
    if ((flags & kMeshUpdateDontNotifyUsers) == 0)
        NotifyBoundsChanged();
}

// An empty sub-mesh or positions of another format give a zero box. Missing CPU vertices or an
// index range outside the bytes leave the old box untouched.
void Mesh::RecalculateSubmeshBoundsInternal(uint32_t subMesh)
{
    if (subMesh >= GetSubMeshCount())
        return;
    UnshareMeshData();
    // Taken after unsharing, which can replace the shared data and would leave an earlier
    // reference pointing into the old one.
    SubMesh& sm = m_SharedData->m_SubMeshes[subMesh];
    if (sm.indexCount == 0)
    {
        sm.localAABB = kZeroBounds;
        return;
    }
    if (!HasFloatPositions())
    {
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, GetInstanceID(), "%s",
                                   "Can't recalculate bounds of a sub-mesh that does not have Float3 position format");
        sm.localAABB = kZeroBounds;
        return;
    }
    const StrideIterator<Vector3f> positions = GetVertexBegin();
    const dynamic_array<uint8_t>& bytes = GetIndexBytes();
    if (positions.GetPointer() == nullptr || !RangeInside(bytes, sm, GetIndexSize()))
        return;
    // Indices that name no vertex (bad data) are skipped, never read past the block.
    const uint64_t n = GetVertexCount();
    // Only base positions go in; unlike the mesh's box, a sub-mesh's box does not allow for blend
    // shapes.
    Extents e;
    auto add = [&](uint32_t index) {
        // Added in 64 bits so that a huge index cannot wrap to a valid vertex: 4294967295 with
        // base 1 gives 4294967296, which the test rejects, and not 0.
        const uint64_t v = uint64_t(index) + sm.baseVertex;
        if (v < n)
            e.Add(positions[size_t(v)]);
    };
    if (GetIndexFormat() == 1)
    {
        const uint32_t* p = IndexPointer<uint32_t>(bytes, sm);
        for (uint32_t i = 0; i < sm.indexCount; ++i)
            add(p[i]);
    }
    else
    {
        const uint16_t* p = IndexPointer<uint16_t>(bytes, sm);
        for (uint32_t i = 0; i < sm.indexCount; ++i)
            add(p[i]);
    }
    // When every index was skipped the box is still inside out, so a zero box is stored in its
    // place.
    sm.localAABB = e.any ? e.ToAABB() : kZeroBounds;
}

// ---- normals --------------------------------------------------------------------------------

namespace
{
    void AddFaceNormal(StrideIterator<Vector3f> positions, StrideIterator<Vector3f> normals, uint32_t vertexCount, uint32_t a, uint32_t b, uint32_t c)
    {
        // One bad index drops the whole triangle, so its other two vertices get nothing from it
        // either.
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            return;
        // Left unnormalised on purpose of the sum: its length is twice the triangle's area, so
        // large faces weigh more. Corners (0,0,0), (2,0,0) and (0,2,0) give (0,0,4) for an area of
        // 2.
        const Vector3f n = Cross(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] = normals[a] + n;
        normals[b] = normals[b] + n;
        normals[c] = normals[c] + n;
    }

    void ZeroNormals(StrideIterator<Vector3f> normals, uint32_t vertexCount)
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
            normals[v] = Vector3f(0, 0, 0);
    }

    void NormalizeNormals(StrideIterator<Vector3f> normals, uint32_t vertexCount)
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const float sq = SqrMagnitude(normals[v]);
            // A vertex that no triangle uses, or whose faces cancel out, keeps a zero normal
            // instead of dividing by zero. A sum of (0,0,4) has square 16, is scaled by 0.25 and
            // becomes (0,0,1).
            if (sq != 0.0f)
                normals[v] = normals[v] * (1.0f / std::sqrt(sq));
        }
    }
}

// Works on plain arrays: indices must hold three values per triangle, and whatever normals held
// before is overwritten. Zeroing, summing and normalising are separate passes because a vertex's
// sum is complete only after the last triangle.
void CalculateNormals(StrideIterator<Vector3f> positions, const uint32_t* indices, uint32_t vertexCount, uint32_t triangleCount,
                      StrideIterator<Vector3f> normals)
{
    ZeroNormals(normals, vertexCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
        AddFaceNormal(positions, normals, vertexCount, indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]);
    NormalizeNormals(normals, vertexCount);
}

void Mesh::RecalculateNormals()
{
    UnshareMeshData();
    const uint32_t n = GetVertexCount();
    if (n > 0 && GetVertexData().GetDataPtr() != nullptr)
    {
        VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
        const VertexData& d = GetVertexData();
        for (int c : {int(kChannelPosition), int(kChannelNormal)})
        {
            // Both channels become floats with at least three components: a missing or
            // two-component channel gets 3, a four-component one keeps 4.
            const uint32_t dim = d.HasChannel(c) ? std::max<uint32_t>(d.GetChannel(c).GetComponentCount(), 3) : 3;
            formats.formats[c] = {kFormatFloat, uint8_t(dim)};
        }
        // May lay the vertex block out anew and add the normals, so the iterators below are taken
        // only afterwards.
        CreateCustomFormatChannels((1u << kChannelPosition) | (1u << kChannelNormal), formats);
        const StrideIterator<Vector3f> positions = GetVertexBegin();
        const StrideIterator<Vector3f> normals = GetNormalBegin();
        if (positions.GetPointer() != nullptr && normals.GetPointer() != nullptr)
        {
            // The triangles are walked in place, sub-mesh by sub-mesh, instead
            // of being gathered into a list first: the same sums without an
            // allocation per frame.
            ZeroNormals(normals, n);
            // All sub-meshes add into the same normals before any is normalised, so a vertex
            // shared by two sub-meshes gets the blend of both.
            for (uint32_t s = 0; s < GetSubMeshCount(); ++s)
            {
                const int result = VisitTriangles(s, true, [&](uint32_t a, uint32_t b, uint32_t c) { AddFaceNormal(positions, normals, n, a, b, c); });
                if (result == kMeshTrianglesBadTopology)
                    DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s",
                                               "Failed getting triangles. Submesh topology is lines or points.");
            }
            NormalizeNormals(normals, n);
        }
    }
    // Reached even when there was nothing to calculate, so users are notified on every call.
    m_StateBits |= kVerticesDirty;
    NotifyObjectUsers(kDidModifyMesh);
}

// ---- bones ----------------------------------------------------------------------------------

namespace
{
    // Calls visit(vertex, slot bone, slot weight) for every slot of every
    // vertex by the bone-weight form; false when the mesh has none.
    template<class Visit>
    bool ForEachBoneSlot(SharedMeshData& data, uint32_t dimension, Visit&& visit)
    {
        const uint32_t n = data.GetVertexData().GetVertexCount();
        // The one-bone form stores bare indices without weights, so the visitor is given a weight
        // of 1. A visitor that returns false ends the walk, yet the result is still true, because
        // it only says that bone data was found.
        if (dimension == 1)
        {
            const uint32_t* indices = static_cast<const uint32_t*>(data.GetBoneWeights(kBonesPerVertex1));
            if (indices == nullptr)
                return false;
            for (uint32_t v = 0; v < n; ++v)
                if (!visit(v, int32_t(indices[v]), 1.0f))
                    return true;
        }
        else if (dimension == 2)
        {
            const BoneWeights2* w = static_cast<const BoneWeights2*>(data.GetBoneWeights(kBonesPerVertex2));
            if (w == nullptr)
                return false;
            for (uint32_t v = 0; v < n; ++v)
                for (int k = 0; k < 2; ++k)
                    if (!visit(v, w[v].boneIndex[k], w[v].weight[k]))
                        return true;
        }
        else
        {
            // Dimension 3 comes here too and is read through the four-slot form.
            const BoneWeights4* w = static_cast<const BoneWeights4*>(data.GetBoneWeights(kBonesPerVertex4));
            if (w == nullptr)
                return false;
            for (uint32_t v = 0; v < n; ++v)
                for (int k = 0; k < 4; ++k)
                    if (!visit(v, w[v].boneIndex[k], w[v].weight[k]))
                        return true;
        }
        return true;
    }

    uint32_t BoneDimension(const VertexData& data)
    {
        return data.HasChannel(kChannelBlendIndices) ? data.GetChannel(kChannelBlendIndices).GetComponentCount() : 0;
    }
}

// Walks the weights once and caches the answer; -1 in the cache means not computed yet. A mesh
// without bone data gives 0, and slots naming bones 3, 7, 0 and 0 give 7.
int32_t Mesh::GetMaxBoneIndex()
{
    if (m_CachedMaxBoneIndex != -1)
        return m_CachedMaxBoneIndex;
    int32_t result = 0;
    const uint32_t d = BoneDimension(GetVertexData());
    if (!m_SharedData->m_VariableBoneCountWeights.empty())
        result = int32_t(m_SharedData->m_VariableBoneCountWeights.CalculateMaxBoneIndex(GetVertexCount()));
    else if (d >= 1 && d <= 4)
    {
        ForEachBoneSlot(*m_SharedData, d, [&](uint32_t, int32_t bone, float) {
            if (bone < 0)
            {
                // A negative bone index marks the data as bad and ends the walk. The value differs
                // from -1, so the failure is cached like any other answer, and
                // UpdateCachedBonesBounds rejects it for being below 0.
                result = -2;
                return false;
            }
            result = std::max(result, bone);
            return true;
        });
    }
    m_CachedMaxBoneIndex = result;
    return result;
}

// Two passes over the same slots: the first counts each bone's vertices, the second fills lists
// already reserved to that size. Vertices come out in ascending order, and a vertex that names one
// bone in two weighted slots is listed twice.
void Mesh::GetBoneVertexLists(dynamic_array<dynamic_array<uint32_t>>& lists)
{
    const uint32_t n = GetVertexCount();
    if (!m_SharedData->m_VariableBoneCountWeights.empty())
    {
        m_SharedData->m_VariableBoneCountWeights.GetBoneVertexLists(lists, n);
        return;
    }
    const uint32_t d = BoneDimension(GetVertexData());
    if (d == 0)
        return;
    // Slots with no weight are ignored. With weights 1 and 0 on bones 5 and 0, the vertex joins
    // the list of bone 5 only.
    auto member = [d](int32_t bone, float weight) { return bone >= 0 && (d == 1 || weight > 0.0f); };
    dynamic_array<uint32_t> counts(kMemTempAlloc);
    ForEachBoneSlot(*m_SharedData, d, [&](uint32_t, int32_t bone, float weight) {
        if (member(bone, weight))
        {
            // Grows up to the highest bone in use, with zeros for the bones skipped on the way.
            if (size_t(bone) >= counts.size())
                counts.resize_initialized(size_t(bone) + 1, 0u);
            ++counts[size_t(bone)];
        }
        return true;
    });
    // Lists are added but never removed, so a caller that sized the array by its bind poses keeps
    // that size.
    if (lists.size() < counts.size())
        lists.resize_initialized(counts.size(), dynamic_array<uint32_t>(kMemTempAlloc));
    for (size_t b = 0; b < counts.size(); ++b)
    {
        lists[b].clear();
        lists[b].reserve(counts[b]);
    }
    ForEachBoneSlot(*m_SharedData, d, [&](uint32_t v, int32_t bone, float weight) {
        if (member(bone, weight))
            lists[size_t(bone)].push_back(v);
        return true;
    });
}

// Moves each bone's vertices by its bind pose and boxes the results, giving one box per pose in
// that bone's own space.
void Mesh::CalculateBoneBindPoseBounds(const dynamic_array<dynamic_array<uint32_t>>& lists)
{
    const uint32_t n = GetVertexCount();
    dynamic_array<Vector3f> extracted(kMemTempAlloc);
    StrideIterator<Vector3f> positions = GetVertexBegin();
    if (positions.GetPointer() == nullptr)
    {
        // Used when the positions have no pointer to read in place. The array starts as zeros, so
        // a vertex the extraction leaves unwritten lies at the origin, and it must live as long as
        // the iterator that points into it.
        extracted.resize_initialized(n, Vector3f(0, 0, 0));
        ExtractVertexArray(extracted.data());
        positions = StrideIterator<Vector3f>(extracted.data(), sizeof(Vector3f));
    }
    const dynamic_array<Matrix4x4f>& poses = m_SharedData->m_BindPoses;
    m_BonesAABB.resize_initialized(poses.size(), MinMaxAABB());
    // Every box is emptied first, so poses beyond the given lists do not keep values from an
    // earlier run.
    for (MinMaxAABB& box : m_BonesAABB)
        box.Init();

    const BlendShapeData* shapes = m_SharedData->GetBlendShapes();
    const bool withShapes = shapes != nullptr && !shapes->channels.empty() && !shapes->vertices.empty();
    dynamic_array<Vector3f> lo(kMemTempAlloc), hi(kMemTempAlloc);
    if (withShapes)
    {
        lo.resize_uninitialized(n);
        for (uint32_t v = 0; v < n; ++v)
            lo[v] = positions[v];
        // Each vertex starts as a range of zero size, which the blend shapes then widen. A base x
        // of 1 with offsets +2 and -3 ends as -2 to 3; offsets are applied one at a time, not
        // added together.
        hi = lo;
        for (const BlendShapeVertex& sv : shapes->vertices)
        {
            if (sv.index >= n)
                continue;
            const Vector3f q = positions[sv.index] + sv.vertex;
            lo[sv.index] = min(lo[sv.index], q);
            hi[sv.index] = max(hi[sv.index], q);
        }
    }
    // A list without a pose has nothing to transform it and is ignored.
    const size_t bones = std::min(lists.size(), poses.size());
    for (size_t b = 0; b < bones; ++b)
    {
        MinMaxAABB box;
        for (uint32_t v : lists[b])
        {
            if (v >= n)
                continue;
            if (withShapes)
            {
                box.Encapsulate(poses[b].MultiplyPoint3(lo[v]));
                box.Encapsulate(poses[b].MultiplyPoint3(hi[v]));
            }
            else
                box.Encapsulate(poses[b].MultiplyPoint3(positions[v]));
        }
        m_BonesAABB[b] = box;
    }
}

// The array's size doubles as the cache mark: one box per bind pose means up to date. A mesh
// without poses and boxes returns here at once, and code that changes poses or weights without
// changing their number must empty the array to force a rebuild.
void Mesh::UpdateCachedBonesBounds()
{
    const size_t poses = m_SharedData->m_BindPoses.size();
    if (m_BonesAABB.size() == poses)
        return;
    const int32_t m = GetMaxBoneIndex();
    // Bones count from 0, so with 4 poses a highest index of 3 passes and 4 is an error.
    if (m < 0 || size_t(m) >= poses)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s", "Bone index is not within the number of bones.");
        // Leaves the size different from the pose count, so the next call checks again and logs
        // again.
        m_BonesAABB.clear_dealloc();
        return;
    }
    dynamic_array<dynamic_array<uint32_t>> lists(kMemTempAlloc);
    // One list per pose. The check above keeps every bone index below that number, so
    // GetBoneVertexLists has no need to add more.
    lists.resize_initialized(poses, dynamic_array<uint32_t>(kMemTempAlloc));
    GetBoneVertexLists(lists);
    CalculateBoneBindPoseBounds(lists);
}

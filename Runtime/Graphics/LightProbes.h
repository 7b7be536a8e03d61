#pragma once
// Light probes: points with baked spherical-harmonics lighting, joined into
// tetrahedra (and, outside their hull, open outer cells of three probes),
// and the engine-wide record that renderers sample.
//
// - LightProbes: the baked probes of one scene (its tetrahedralization,
//   probe sets, positions, coefficients and occlusion). A scene's lightmap
//   settings refer to one; nothing here loads or registers it: whoever
//   bakes or loads probes fills one and hands it to the light probes
//   manager (LightProbesManager.h), which merges every loaded scene's.
// - LightProbeData: the merged coefficients, occlusion and probe data.
// - SharedLightProbeData: that record with a memory label and an atomic
//   reference count, published copy-on-write: a holder's record never
//   changes while it holds it, so render jobs read it without locks.
//
// Interpolation (GetLightProbeInterpolationWeights) walks from a cached
// tetrahedron to the one that holds a point; it only reads, and runs on
// several render jobs at once. The tetrahedralization comes from a baker
// and is trusted for its geometry; indices outside their arrays stop the
// walk instead of being followed, and a cell whose numbers degenerate
// (weights that are not finite) answers with its nearest probe alone, so
// no caller ever blends a NaN.
#include "Runtime/Containers/vector_map.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// A 3 x 4 matrix of floats stored column by column (c0, c1, c2, c3).
struct Matrix3x4f
{
    float m_Data[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    Vector3f GetColumn(int c) const { return Vector3f(m_Data[c * 3], m_Data[c * 3 + 1], m_Data[c * 3 + 2]); }
    void SetColumn(int c, const Vector3f& v)
    {
        m_Data[c * 3] = v.x;
        m_Data[c * 3 + 1] = v.y;
        m_Data[c * 3 + 2] = v.z;
    }
    // c0 * v.x + c1 * v.y + c2 * v.z (the fourth column not read).
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z, m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    // The affine form: c0 * v.x + c1 * v.y + c2 * v.z + c3.
    Vector3f MultiplyPoint3(const Vector3f& v) const
    {
        const Vector3f r = MultiplyVector3(v);
        return Vector3f(r.x + m_Data[9], r.y + m_Data[10], r.z + m_Data[11]);
    }
};

// Four probe indices (a negative fourth: an outer cell, -1 cubic, other
// values quadratic), four neighbours (k across the face opposite vertex k;
// an outer cell's neighbour 3 is the inner tetrahedron behind its hull
// face) and the baked per-cell matrix.
struct Tetrahedron
{
    int32_t indices[4] = {-1, -1, -1, -1};
    int32_t neighbors[4] = {-1, -1, -1, -1};
    Matrix3x4f matrix;
};

struct ProbeSetTetrahedralization
{
    explicit ProbeSetTetrahedralization(MemLabelId label) : m_Tetrahedra(label), m_HullRays(label) {}
    void Clear()
    {
        m_Tetrahedra.clear_dealloc();
        m_HullRays.clear_dealloc();
    }

    dynamic_array<Tetrahedron> m_Tetrahedra;
    dynamic_array<Vector3f> m_HullRays;  // one direction per probe, read by outer cells
};

// One baked probe set: its hash and its range of the probe positions.
struct ProbeSetIndex
{
    Hash128 m_Hash;
    int32_t m_Offset = 0;
    int32_t m_Size = 0;
};

// Baked occlusion of one probe: up to four lights, their occlusion and
// shadow-mask channel (negative: none).
struct LightProbeOcclusion
{
    int32_t probeOcclusionLightIndex[4] = {-1, -1, -1, -1};
    float occlusion[4] = {0, 0, 0, 0};
    int8_t occlusionMaskChannel[4] = {-1, -1, -1, -1};
};

class LightProbes
{
public:
    struct LightProbeData
    {
        explicit LightProbeData(MemLabelId label)
            : m_Tetrahedralization(label), m_ProbeSets(label), m_Positions(label), m_HashToIndex(label) {}

        size_t GetNumProbes() const { return m_Positions.size(); }
        // Frees tetrahedra, hull rays, probe sets and positions (the hash
        // map stays as it is).
        void Clear()
        {
            m_Tetrahedralization.Clear();
            m_ProbeSets.clear_dealloc();
            m_Positions.clear_dealloc();
        }

        // Finds the cell holding `position`, walking from the cell `hint`
        // names (a hint outside [0, tetrahedron count) starts at 0). On
        // return `hint` names the last cell visited and `weights` its
        // barycentric weights (the fourth 0 for outer cells; some negative
        // when the walk gave up). Needs at least one tetrahedron.
        void GetLightProbeInterpolationWeights(const Vector3f& position, int& hint, Vector4f& weights) const
        {
            WalkToLightProbeCell(position, hint, weights);
        }
        // The same walk; returns the number of cells it visited.
        int WalkToLightProbeCell(const Vector3f& position, int& hint, Vector4f& weights) const;

        ProbeSetTetrahedralization m_Tetrahedralization;
        dynamic_array<ProbeSetIndex> m_ProbeSets;
        dynamic_array<Vector3f> m_Positions;
        vector_map<Hash128, int32_t> m_HashToIndex;
    };

    explicit LightProbes(MemLabelId label = kMemGI) : m_Data(label), m_BakedCoefficients(label), m_BakedLightOcclusion(label) {}

    // Rebuilds `out` from the probe sets in array order, sorted by hash;
    // duplicate hashes stay.
    static void CalculateProbeSetHashToIndex(const dynamic_array<ProbeSetIndex>& sets, vector_map<Hash128, ProbeSetIndex>& out);

    LightProbeData m_Data;
    dynamic_array<SphericalHarmonicsL2> m_BakedCoefficients;
    dynamic_array<LightProbeOcclusion> m_BakedLightOcclusion;
};

// The engine-wide probes: baked coefficients and occlusion (one per probe)
// and the probe data they belong to.
struct LightProbeData
{
    explicit LightProbeData(MemLabelId label) : m_BakedCoefficients(label), m_BakedLightOcclusion(label), m_Data(label) {}
    LightProbeData(const LightProbeData& other) = default;
    LightProbeData& operator=(const LightProbeData& other) = default;

    size_t GetNumProbes() const { return m_Data.GetNumProbes(); }

    dynamic_array<SphericalHarmonicsL2> m_BakedCoefficients;
    dynamic_array<LightProbeOcclusion> m_BakedLightOcclusion;
    LightProbes::LightProbeData m_Data;
};

// The published record: one reference per holder; the holder that gives
// the last one back frees it with the label it was made with.
struct SharedLightProbeData
{
    static SharedLightProbeData* Create(MemLabelId label);
    static SharedLightProbeData* CreateCopy(const SharedLightProbeData& other);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    MemLabelId m_MemLabel;
    std::atomic<int32_t> m_RefCount{1};
    LightProbeData m_Data;

    // Use Create and CreateCopy: a record lives on the heap under its label.
    explicit SharedLightProbeData(MemLabelId label) : m_MemLabel(label), m_Data(label) {}
    // A deep copy of the data with a count of 1.
    SharedLightProbeData(const SharedLightProbeData& other) : m_MemLabel(other.m_MemLabel), m_Data(other.m_Data) {}
    SharedLightProbeData& operator=(const SharedLightProbeData&) = delete;
};

namespace LightProbeUtils
{
    // Barycentric coordinates of p against triangle (a, b, c), worked in the
    // two axes the triangle's normal leaves largest.
    Vector3f BarycentricCoordinates3DTriangle(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);

    // The offset of an outer cell's face that passes through a point, as a
    // root of t^3 + a t^2 + b t + c (double precision): the smallest root
    // >= 0, else the largest. `malformed` is set when all three real roots
    // are clearly negative. Not finite when the cubic has no usable root
    // (a triple root at a degenerate cell); callers then fall back.
    double OuterCellCubicParameter(double a, double b, double c, bool& malformed);
    // The same for a t^2 + b t + c (single precision); 0 for the face itself
    // when there is no real root.
    float OuterCellQuadraticParameter(float a, float b, float c);
}

// Weights of an outer cell: the hull face (p0, p1, p2) pushed out along
// its probes' hull rays to the offset that reaches p. (0, 0, 0, -1) when p
// lies inside the hull (the walk then goes on through neighbour 3).
void GetBarycentricCoordinatesForOuterCell(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2,
                                           const dynamic_array<Vector3f>& hullRays, const Vector3f& p, const Tetrahedron& tet,
                                           Vector4f& weights);

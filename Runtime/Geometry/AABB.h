#pragma once
// Axis-aligned boxes, as centre/half-size and as min/max corners.
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <limits>

class Matrix4x4f;
class MinMaxAABB;

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    AABB() = default;
    AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}
    explicit AABB(const MinMaxAABB& box);

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    void SetCenterAndExtent(const Vector3f& c, const Vector3f& e) { m_Center = c; m_Extent = e; }

    // Vertex i takes minus/plus of the extent by bits 0 (x), 1 (y) and 2 (z).
    void CalculateVertices(Vector3f outVertices[8]) const;

    bool operator==(const AABB& o) const { return m_Center == o.m_Center && m_Extent == o.m_Extent; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
    static const char* GetTypeString() { return "AABB"; }

    static const AABB zero;
};

class MinMaxAABB
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // The empty box: any point encapsulated makes it that point.
    MinMaxAABB() { Init(); }
    MinMaxAABB(const Vector3f& mn, const Vector3f& mx) : m_Min(mn), m_Max(mx) {}
    explicit MinMaxAABB(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    void Init()
    {
        m_Min = Vector3f::infinityVec;
        m_Max = -Vector3f::infinityVec;
    }
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }
    void Encapsulate(const Vector3f& p)
    {
        m_Min = min(m_Min, p);
        m_Max = max(m_Max, p);
    }
    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Min, "m_Min");
        transfer.Transfer(m_Max, "m_Max");
    }
    static const char* GetTypeString() { return "MinMaxAABB"; }
};

inline AABB::AABB(const MinMaxAABB& box) : m_Center(box.GetCenter()), m_Extent(box.GetExtent()) {}

// Integer box (position and size).
struct BoundsInt
{
    int32_t position[3];
    int32_t size[3];

    static const BoundsInt zero;
};

// Transforms all eight vertices (affine) and bounds them.
void TransformAABBSlow(const AABB& box, const Matrix4x4f& matrix, AABB& result);

// Touching counts as contained.
bool IsContainedInAABB(const AABB& inner, const AABB& outer);

// Squared distance from a point to the box, 0 inside.
float CalculateSqrDistance(const Vector3f& point, const AABB& box);

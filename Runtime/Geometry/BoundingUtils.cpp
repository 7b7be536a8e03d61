/*
 * Computes corner points, hulls, bounds and enclosing spheres for view frustums and lights. The
 * frustum functions share one corner order: 0 to 3 go round the rectangle at clip z = -1, and
 * corner i + 4 is the other end of the edge that starts at i. GetFrustumPoints sets this order,
 * and the portion, light hull and sphere functions index by it, so a change has to reach all of
 * them. CalcHullBounds clips in homogeneous space before dividing by w, while
 * CalculateFocusedLightHull cuts its polygons plane by plane through ClipPolysByPlane.
 */
#include "Runtime/Geometry/BoundingUtils.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>

void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f out[8])
{
    // The corners follow the outline of the rectangle, so neighbours in the list share an edge;
    // row-by-row order would make crossed quads.
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 8; ++i)
    {
        const float z = i < 4 ? -1.0f : 1.0f;
        const Vector4f p = clipToWorld.MultiplyVector4(Vector4f(kCorners[i & 3][0], kCorners[i & 3][1], z, 1.0f));
        // A point with w near 0 has no finite position, so it becomes the origin instead of being
        // divided.
        out[i] = std::fabs(p.w) <= 1e-7f ? Vector3f(0, 0, 0) : Vector3f(p.x / p.w, p.y / p.w, p.z / p.w);
    }
}

void GetFrustumPortion(const Vector3f corners[8], float nearFraction, float farFraction, Vector3f out[8])
{
    for (int i = 0; i < 4; ++i)
    {
        // Both ends are copied before anything is written, so `out` may be the same array as
        // `corners`. Each fraction is measured from the near corner: on an edge from 0 to 100,
        // 0.25 and 0.5 give 25 and 50.
        const Vector3f nearCorner = corners[i], farCorner = corners[i + 4];
        out[i] = Lerp(nearCorner, farCorner, nearFraction);
        out[i + 4] = Lerp(nearCorner, farCorner, farFraction);
    }
}

namespace
{
    // One Sutherland-Hodgman pass against value(v) >= 0; out holds 2 * count.
    template<class ValueFn>
    int ClipHomogeneous(const Vector4f* in, int count, Vector4f* out, ValueFn value)
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
        {
            const Vector4f& cur = in[i];
            const Vector4f& next = in[(i + 1) % count];
            const float vc = value(cur), vn = value(next);
            if (vc >= 0.0f)
                out[n++] = cur;
            // Strictly less, so a vertex exactly on the plane (value 0) is kept once by the test
            // above and not added again as a crossing.
            if (vc * vn < 0.0f)
            {
                // For vc = 1 and vn = -3 this gives t = 1/4, a quarter of the way from cur to
                // next.
                const float t = vc / (vc - vn);  // vc != vn since their signs differ
                out[n++] = Vector4f(cur.x + (next.x - cur.x) * t, cur.y + (next.y - cur.y) * t,
                                    cur.z + (next.z - cur.z) * t, cur.w + (next.w - cur.w) * t);
            }
        }
        return n;
    }

    // x / w for a vertex on or in front of the camera plane; a vertex exactly
    // on it projects to infinity in the direction of its sign.
    inline float Project(float c, float w)
    {
        if (w > 0.0f)
            return c / w;
        return c > 0.0f ? INFINITY : (c < 0.0f ? -INFINITY : 0.0f);
    }
}

// Polygons lie back to back in `points`, with their lengths in `vertexCounts`. The result is in
// clip coordinates after the divide, limited to -1..1, and is the empty box when nothing is left
// after clipping.
void CalcHullBounds(const Vector3f* points, const uint8_t* vertexCounts, int polygonCount, const Matrix4x4f& clip, MinMaxAABB& outBounds)
{
    MinMaxAABB bounds;
    // Each clipping pass can at most double a polygon's vertex count. Hulls of
    // up to kStackVertices points per polygon clip in stack buffers; larger
    // ones get heap buffers rather than overrunning fixed storage.
    constexpr int kStackVertices = 64;
    Vector4f stackClip[kStackVertices], stackStage1[2 * kStackVertices], stackStage2[4 * kStackVertices];
    dynamic_array<Vector4f> heapBuffers(kMemTempAlloc);
    const Vector3f* polygon = points;
    for (int p = 0; p < polygonCount; ++p)
    {
        const int count = vertexCounts[p];
        if (count == 0)
            continue;
        // Set again for each polygon, since a larger one before it may have left these pointing at
        // the heap.
        Vector4f* clipSpace = stackClip;
        Vector4f* stage1 = stackStage1;
        Vector4f* stage2 = stackStage2;
        if (count > kStackVertices)
        {
            // One block holds all three stages: count + 2 * count + 4 * count. With 100 vertices
            // that is 700, with stage1 at 100 and stage2 at 300. The pointers are taken after the
            // resize because it may move the block.
            heapBuffers.resize_uninitialized(size_t(7 * count));
            clipSpace = heapBuffers.data();
            stage1 = clipSpace + count;
            stage2 = stage1 + 2 * count;
        }
        for (int i = 0; i < count; ++i)
            clipSpace[i] = clip.MultiplyVector4(Vector4f(polygon[i], 1.0f));
        // Has to come before the `continue` below, or a polygon that is clipped away would leave
        // the next one reading the wrong vertices.
        polygon += count;
        // The w pass goes first because Project treats any w that is not positive as a point on
        // the camera plane.
        const int n1 = ClipHomogeneous(clipSpace, count, stage1, [](const Vector4f& v) { return v.w; });
        if (n1 == 0)
            continue;
        const int n2 = ClipHomogeneous(stage1, n1, stage2, [](const Vector4f& v) { return v.z + v.w; });
        for (int i = 0; i < n2; ++i)
        {
            const Vector4f& v = stage2[i];
            bounds.Encapsulate(Vector3f(Project(v.x, v.w), Project(v.y, v.w), Project(v.z, v.w)));
        }
    }

    for (int i = 0; i < 3; ++i)
    {
        // A box wholly beyond one side, such as min x = 1.5, is reset to the empty box; clamping
        // it would leave an inverted one with min 1.5 and max 1. A box that just touches 1 is
        // kept.
        if (bounds.m_Min[i] > 1.0f || bounds.m_Max[i] < -1.0f)
        {
            bounds.Init();
            break;
        }
    }
    if (bounds.IsValid())
    {
        // Also brings the infinities from Project back to the edge of the clip range.
        bounds.m_Min = max(bounds.m_Min, Vector3f(-1, -1, -1));
        bounds.m_Max = min(bounds.m_Max, Vector3f(1, 1, 1));
    }
    outBounds = bounds;
}

// Keeps the part on the side where the distance is not negative and returns false if none remains.
// `outCount` is reset here but `capCount` is only added to, so the caller must set it first.
// `outVertices` needs room for two vertices per edge and `capVertices` for one.
bool ClipPolysByPlane(int count, const Vector3f* vertices, const Plane& plane, uint8_t& outCount, Vector3f* outVertices,
                      int& capCount, Vector3f* capVertices)
{
    outCount = 0;
    if (count <= 2)
        return false;
    if (count > kMaxClipPolygonVertices)
    {
        ErrorStringMsg("ClipPolysByPlane: polygon of %d vertices exceeds the limit of %d", count, kMaxClipPolygonVertices);
        return false;
    }
    int n = 0;
    for (int j = 0; j < count; ++j)
    {
        const Vector3f& a = vertices[j];
        const Vector3f& b = vertices[(j + 1) % count];
        const bool aOut = plane.GetDistanceToPoint(a) < 0.0f;
        const bool bOut = plane.GetDistanceToPoint(b) < 0.0f;
        if (!aOut && !bOut)
        {
            // Each edge emits its end point, its start having been handled by the edge before. A
            // polygon a, b, c that is fully inside comes out as b, c, a, with the same winding.
            outVertices[n++] = b;
        }
        else if (aOut != bOut)
        {
            // An edge that crosses the plane at a grazing angle may have no
            // usable intersection; its inside end already lies on the plane.
            Vector3f hit;
            if (IntersectSegmentPlane(a, b, plane, &hit))
            {
                outVertices[n++] = hit;
                capVertices[capCount++] = hit;
            }
            // When the edge enters, b is inside and follows the hit, in walking order. When it
            // leaves, a has already been emitted and b is dropped.
            if (aOut)
                outVertices[n++] = b;
        }
    }
    outCount = static_cast<uint8_t>(n);
    return n != 0;
}

namespace
{
    // Refers to its vertices by pool index rather than by pointer, because the pool may reallocate
    // while polygons are added.
    struct HullPolygon
    {
        int first;
        int count;
    };

    // Where the ray v - s * lightDir (s >= 0) leaves the box; false when it
    // misses it.
    bool ExitPoint(const Vector3f& v, const Vector3f& lightDir, const MinMaxAABB& box, Vector3f& out)
    {
        const float kInfinity = 1e30f;
        float enter = -kInfinity, exit = kInfinity;
        for (int axis = 2; axis >= 0; --axis)
        {
            const float d = -lightDir[axis];
            // The ray runs parallel to these two faces, so there is nothing to divide by: it
            // either misses the box or is not limited by this axis.
            if (std::fabs(d) <= 1e-10f)
            {
                if (v[axis] < box.m_Min[axis] || v[axis] > box.m_Max[axis])
                    return false;
                continue;
            }
            float t0 = (box.m_Min[axis] - v[axis]) / d, t1 = (box.m_Max[axis] - v[axis]) / d;
            // A negative d reverses the order. For a slab 0..10, v = 4 and d = -1, the values are
            // 4 and -6, swapped to enter at -6 and exit at 4.
            if (t0 > t1)
                std::swap(t0, t1);
            enter = std::max(enter, t0);
            exit = std::min(exit, t1);
            if (enter > exit)
                return false;
        }
        // A negative exit means the whole box lies behind the start of the ray.
        if (enter > kInfinity || exit < 0.0f)
            return false;
        out = v - lightDir * exit;
        return true;
    }
}

void CalculateFocusedLightHull(const Vector3f c[8], const Vector3f& lightDir, const MinMaxAABB& bounds, dynamic_array<Vector3f>& out)
{
    // Six quads in the shared corner order; each corner belongs to three of them.
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};
    // The normals point into the box, so the inside has distances of 0 or more. With a minimum y
    // of 2, a point at y = 5 gives 3 and stays, and one at y = 1 gives -1 and is cut.
    const Plane planes[6] = {
        Plane(Vector3f(0, 1, 0), -bounds.m_Min.y), Plane(Vector3f(0, -1, 0), bounds.m_Max.y),
        Plane(Vector3f(1, 0, 0), -bounds.m_Min.x), Plane(Vector3f(-1, 0, 0), bounds.m_Max.x),
        Plane(Vector3f(0, 0, 1), -bounds.m_Min.z), Plane(Vector3f(0, 0, -1), bounds.m_Max.z),
    };

    // Polygons live in one vertex pool per generation, sized as they grow, so
    // no input can overrun them.
    dynamic_array<Vector3f> pool(kMemTempAlloc), nextPool(kMemTempAlloc), caps(kMemTempAlloc);
    dynamic_array<HullPolygon> polys(kMemTempAlloc), nextPolys(kMemTempAlloc);
    for (const auto& face : kFaces)
    {
        polys.push_back(HullPolygon{static_cast<int>(pool.size()), 4});
        for (int i : face)
            pool.push_back(c[i]);
    }

    for (int p = 0; p < 6; ++p)
    {
        nextPool.clear();
        nextPolys.clear();
        caps.clear();
        for (const HullPolygon& poly : polys)
        {
            if (poly.count > kMaxClipPolygonVertices)
                continue;
            const size_t start = nextPool.size();
            // Room for the worst case, two vertices and one cap point per edge: a quad gets 8 and
            // 4. Both arrays are trimmed to the real counts after the call, so the next polygon
            // starts right behind this one.
            nextPool.resize_uninitialized(start + 2 * poly.count);
            const size_t capStart = caps.size();
            caps.resize_uninitialized(capStart + poly.count);
            uint8_t outCount = 0;
            int capCount = 0;
            const bool kept = ClipPolysByPlane(poly.count, pool.data() + poly.first, planes[p], outCount,
                                               nextPool.data() + start, capCount, caps.data() + capStart);
            caps.resize_uninitialized(capStart + capCount);
            nextPool.resize_uninitialized(start + (kept ? outCount : 0));
            if (kept)
                nextPolys.push_back(HullPolygon{static_cast<int>(start), outCount});
        }
        // The crossing points of all polygons form a new face over the cut, which later planes
        // must clip too. After the last plane it is not needed, as its points are already in the
        // clipped polygons.
        if (p < 5 && !caps.empty())
        {
            nextPolys.push_back(HullPolygon{static_cast<int>(nextPool.size()), static_cast<int>(caps.size())});
            for (const Vector3f& v : caps)
                nextPool.push_back(v);
        }
        pool.swap(nextPool);
        polys.swap(nextPolys);
    }

    size_t vertexCount = 0;
    for (const HullPolygon& poly : polys)
        vertexCount += poly.count;
    if (vertexCount == 0)
        return;
    // Results are appended to what `out` already holds. Each vertex gives itself and at most one
    // exit point, hence the factor 2; a corner shared by several faces is added once for each.
    out.reserve(out.size() + 2 * vertexCount);
    for (const HullPolygon& poly : polys)
    {
        for (int i = 0; i < poly.count; ++i)
        {
            const Vector3f& v = pool[poly.first + i];
            out.push_back(v);
            Vector3f exitPoint;
            if (ExitPoint(v, lightDir, bounds, exitPoint))
                out.push_back(exitPoint);
        }
    }
}

// Solves 2c·p + (r² - |c|²) = |p|² for the four points by Cramer's rule, with rows (x, y, z, 1).
// dx, dy and dz replace one column each by |p|², and the factor 0.5 / a turns 2c into the centre.
void CalculateSphereFrom4Points(const Vector3f p[4], Vector3f& outCenter, float& outRadius)
{
    Matrix4x4f m;
    for (int i = 0; i < 4; ++i)
    {
        m.Get(i, 0) = p[i].x;
        m.Get(i, 1) = p[i].y;
        m.Get(i, 2) = p[i].z;
        m.Get(i, 3) = 1.0f;
    }
    const float a = m.GetDeterminant();

    Matrix4x4f dx = m, dy = m, dz = m, cm;
    for (int i = 0; i < 4; ++i)
    {
        const float len2 = SqrMagnitude(p[i]);
        dx.Get(i, 0) = len2;
        dy.Get(i, 1) = len2;
        dz.Get(i, 2) = len2;
        // Here |p|² stands in the first column instead of the last. Moving it takes three column
        // swaps, which flips the sign and explains the minus in r2.
        cm.Get(i, 0) = len2;
        cm.Get(i, 1) = p[i].x;
        cm.Get(i, 2) = p[i].y;
        cm.Get(i, 3) = p[i].z;
    }
    if (a != 0.0f)
    {
        const Vector3f center = Vector3f(dx.GetDeterminant(), dy.GetDeterminant(), dz.GetDeterminant()) * (0.5f / a);
        const float r2 = SqrMagnitude(center) - cm.GetDeterminant() / a;
        // A tiny determinant can push the division to infinity or NaN, or make r2 negative; such
        // results fall through to the centroid sphere.
        if (std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) && std::isfinite(r2) && r2 >= 0.0f)
        {
            outCenter = center;
            outRadius = std::sqrt(r2);
            return;
        }
    }
    // Coplanar points have no unique circumscribed sphere (a = 0); the
    // centroid and the farthest point still bound them.
    Vector3f centroid = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
    float r2 = 0.0f;
    for (int i = 0; i < 4; ++i)
        r2 = std::max(r2, SqrMagnitude(p[i] - centroid));
    outCenter = centroid;
    outRadius = std::sqrt(r2);
}

void CalculateBoundingSphereFromFrustumPoints(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f& c0 = corners[0];
    const Vector3f& c3 = corners[3];
    const Vector3f& c5 = corners[5];
    const Vector3f& c7 = corners[7];

    // c5 and c7 are opposite corners of the far rectangle. A sphere holding both cannot be smaller
    // than the one with them as diameter, so if c0 and c3 fit in it, it is the smallest for these
    // four points.
    Vector3f center = (c5 + c7) * 0.5f;
    float r2 = SqrMagnitude(c5 - c7) * 0.25f;
    if (SqrMagnitude(c0 - center) <= r2 && SqrMagnitude(c3 - center) <= r2)
    {
        outCenter = center;
        outRadius = std::sqrt(r2);
        return;
    }
    center = (c0 + c3) * 0.5f;
    r2 = SqrMagnitude(c0 - c3) * 0.25f;
    if (SqrMagnitude(c5 - center) <= r2 && SqrMagnitude(c7 - center) <= r2)
    {
        outCenter = center;
        outRadius = std::sqrt(r2);
        return;
    }
    // Neither two-point sphere is enough, so the one through all four points is used, or the
    // centroid sphere if they are coplanar.
    const Vector3f four[4] = {c0, c3, c5, c7};
    CalculateSphereFrom4Points(four, outCenter, outRadius);
}

// Gives a pyramid with its tip at the light and a square base at z = range. Half the base width is
// range / c, so range 10 and c = 2 give 5; c must not be 0. Base points go round the square.
void CalculateSpotLightBounds(float range, float c, const Matrix4x4f& lightToWorld, SpotLightBounds& out)
{
    const float s = range / c;
    out.points[0] = lightToWorld.GetPosition();
    out.points[1] = lightToWorld.MultiplyPoint3(Vector3f(-s, -s, range));
    out.points[2] = lightToWorld.MultiplyPoint3(Vector3f(s, -s, range));
    out.points[3] = lightToWorld.MultiplyPoint3(Vector3f(s, s, range));
    out.points[4] = lightToWorld.MultiplyPoint3(Vector3f(-s, s, range));
}

/*
 * Turns mesh renderers' bounds into the pixel boxes a bounded camera draws in. An entry's mesh
 * bounds are projected to normalised device coordinates, narrowed by the renderer's mask if it is
 * marked, then scaled to the camera's rectangle, grown by the margin and cut. The projection is
 * remembered per renderer and projector, while the margin is applied afterwards, so entries
 * differing only in margin share one. An unknown box and an empty box stay distinct throughout:
 * the first widens a union to the whole rectangle, the second adds nothing.
 */
#include "Runtime/Camera/BoundedDrawingBox.h"

#include "Runtime/Camera/BoundedDrawingMask.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>

// `whole` is only ever turned false here, so the caller sets it true first and can pass one flag
// through several edges.
int DrawnPixelEdge(float fraction, int size, bool& whole)
{
    const float at = fraction * float(size);
    const float edge = std::round(at);
    if (std::fabs(at - edge) <= 1.0f / 64.0f)
        return std::clamp(int(edge), 0, size);
    whole = false;
    // The first pixel whose centre is at or past the edge: 10.3 gives ceil(9.8) = 10, since centre
    // 10.5 is inside, while 10.7 gives ceil(10.2) = 11.
    return std::clamp(int(std::ceil(at - 0.5f)), 0, size);
}

RectInt IntersectRects(const RectInt& a, const RectInt& b)
{
    const int32_t x0 = std::max(a.x, b.x);
    const int32_t y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
    const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only share an edge count as apart: x 0 to 10 and 10 to 20 give x0 = x1 = 10.
    if (x1 <= x0 || y1 <= y0)
        return RectInt(a.x, a.y, 0, 0);
    return RectInt(x0, y0, x1 - x0, y1 - y0);
}

RectInt BoundingRectOf(const RectInt& a, const RectInt& b)
{
    // Empty rectangles are dropped before the min and max, or their corner would stretch the
    // result.
    if (b.width <= 0 || b.height <= 0)
        return a;
    if (a.width <= 0 || a.height <= 0)
        return b;
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return RectInt(x0, y0, x1 - x0, y1 - y0);
}

// The reference may point at the one shared `m_Unkept` slot, which a later call can overwrite, so
// use it before asking again.
const BoundedDrawingBoxes::Projected& BoundedDrawingBoxes::ProjectionOf(const BoundedDrawingEntry& entry)
{
    for (size_t i = 0; i < m_KeptCount; ++i)
        if (m_Kept[i].rendererInstanceID == entry.rendererInstanceID && m_Kept[i].projectorInstanceID == entry.projectorInstanceID)
            return m_Kept[i];
    Projected& found = m_KeptCount < kKept ? m_Kept[m_KeptCount++] : m_Unkept;
    // Written as not known first: the early returns below leave that answer in the slot, so a
    // failed entry is not tried again while it is kept.
    found = Projected{entry.rendererInstanceID, entry.projectorInstanceID, false, false, 0.0f, 0.0f, 0.0f, 0.0f};
    Object* object = entry.rendererInstanceID != 0 ? InstanceIDToObject(entry.rendererInstanceID) : nullptr;
    MeshRenderer* renderer = object != nullptr && object->Is<MeshRenderer>() ? static_cast<MeshRenderer*>(object) : nullptr;
    Mesh* mesh = renderer != nullptr ? static_cast<Mesh*>(renderer->GetSharedMesh()) : nullptr;
    GameObject* owner = renderer != nullptr ? renderer->GetGameObjectPtr() : nullptr;
    Transform* transform = owner != nullptr ? owner->QueryComponent<Transform>() : nullptr;
    if (mesh == nullptr || transform == nullptr)
        return found;
    // A projector ID that finds no camera falls back to the bounded camera, as 0 does.
    const Camera* projector = &m_Camera;
    if (entry.projectorInstanceID != 0)
        if (Object* named = InstanceIDToObject(entry.projectorInstanceID); named != nullptr && named->Is<Camera>())
            projector = static_cast<const Camera*>(named);
    // The mesh's own bounds follow its vertices (the makeup meshes are
    // rebuilt every frame, bounds included); a disabled renderer's scene
    // bounds may not, so they are not used.
    const AABB& local = mesh->GetLocalAABB();
    const Matrix4x4f toClip = projector->GetWorldToClipMatrix() * transform->GetLocalToWorldMatrix();
    // Starting from the opposite view edges can only widen the box: corners at x 3 to 4 give 1 to
    // 4, which before any margin begins at the view's right edge and is cut to nothing.
    float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
    const Vector3f centre = local.GetCenter();
    const Vector3f extent = local.GetExtent();
    for (int corner = 0; corner < 8; ++corner)
    {
        // Each bit of `corner` picks one axis's sign: 5 (binary 101) is +x, -y, +z.
        const Vector3f p(centre.x + ((corner & 1) != 0 ? extent.x : -extent.x), centre.y + ((corner & 2) != 0 ? extent.y : -extent.y),
                         centre.z + ((corner & 4) != 0 ? extent.z : -extent.z));
        const float* m = toClip.GetPtr();
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        // Negated so that a NaN w is refused as well; one such corner gives up the whole entry.
        if (!(w > 1e-6f) || !std::isfinite(x) || !std::isfinite(y))
            return found; // behind the projector: no box can be trusted
        minX = std::min(minX, x / w);
        maxX = std::max(maxX, x / w);
        minY = std::min(minY, y / w);
        maxY = std::max(maxY, y / w);
    }
    // A renderer that draws its mask over 0 draws nothing but 0 outside the
    // triangles that can sample the mask's non-zero texels at the level this
    // projection picks, judged in the pixels of the projector's target.
    if (IsBoundedDrawingByMainTexture(renderer->GetInstanceID()))
    {
        const Rectf projected = projector == &m_Camera ? m_Rect : projector->GetCameraRect(true);
        // No answer from the mask leaves the full bounds in place, which is merely a larger box.
        if (const std::optional<MaskedBox> masked = MaskedDrawingBoxOf(*renderer, *mesh, toClip, projected.width, projected.height))
        {
            minX = std::max(minX, masked->minX);
            maxX = std::min(maxX, masked->maxX);
            minY = std::max(minY, masked->minY);
            maxY = std::min(maxY, masked->maxY);
            // Bounds of x 0.2 to 0.6 and a mask box of 0.7 to 0.9 leave 0.7 > 0.6: nothing is
            // drawn, yet the box is known.
            found.empty = masked->empty || minX > maxX || minY > maxY;
        }
    }
    found.known = true;
    found.minX = minX, found.minY = minY, found.maxX = maxX, found.maxY = maxY;
    return found;
}

std::optional<RectInt> BoundedDrawingBoxes::BoxOf(const BoundedDrawingEntry& entry)
{
    const Projected& projection = ProjectionOf(entry);
    if (!projection.known)
        return std::nullopt;
    const Rectf& rect = m_Rect;
    const RectInt whole = RectfToRectInt(rect);
    // Returned before the margin is added, which would otherwise grow nothing into a visible box.
    if (projection.empty)
        return RectInt(whole.x, whole.y, 0, 0);
    // Clip space to pixels of the rectangle; the box is grown outwards to
    // whole pixels and by the margin (the reach of whatever reads it).
    const auto toPixels = [](float ndc, float origin, float size) { return origin + (std::clamp(ndc, -2.0f, 2.0f) * 0.5f + 0.5f) * size; };
    const float margin = float(entry.margin);
    // With origin 0, width 1920 and margin 4, x from -0.5 to 0.25 becomes 480 - 4 = 476 to 1200 +
    // 4 = 1204. The clamp to 2 either way keeps corners with a tiny w from overflowing the integer
    // conversion.
    const int32_t x0 = int32_t(std::floor(toPixels(projection.minX, rect.x, rect.width) - margin));
    const int32_t y0 = int32_t(std::floor(toPixels(projection.minY, rect.y, rect.height) - margin));
    const int32_t x1 = int32_t(std::ceil(toPixels(projection.maxX, rect.x, rect.width) + margin));
    const int32_t y1 = int32_t(std::ceil(toPixels(projection.maxY, rect.y, rect.height) + margin));
    return IntersectRects(whole, RectInt(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)));
}

RectInt BoundedDrawingBoxes::UnionOf(const std::vector<BoundedDrawingEntry>& entries)
{
    const RectInt whole = RectfToRectInt(m_Rect);
    std::optional<RectInt> united;
    for (const BoundedDrawingEntry& entry : entries)
    {
        const std::optional<RectInt> box = BoxOf(entry);
        if (!box)
            return whole;
        // Off-screen boxes add nothing; if all are, the first one's empty
        // box is the answer.
        united = united ? BoundingRectOf(*united, *box) : *box;
    }
    // Unset only when there were no entries, since an unknown box has already returned.
    return united ? *united : whole;
}

std::optional<RectInt> BoundedDrawingBoxOf(const Camera& camera, const BoundedDrawingEntry& entry, const Rectf& rect)
{
    BoundedDrawingBoxes boxes(camera, rect);
    return boxes.BoxOf(entry);
}

// Projections are shared within this one call only; to ask several times in a step, keep one
// BoundedDrawingBoxes instead.
RectInt BoundedDrawingUnionOf(const Camera& camera, const std::vector<BoundedDrawingEntry>& entries, const Rectf& rect)
{
    BoundedDrawingBoxes boxes(camera, rect);
    return boxes.UnionOf(entries);
}

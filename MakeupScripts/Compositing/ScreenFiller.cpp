/*
 * Builds the quad of each plane and keeps registered planes and cameras sized to the current image
 * and target. A plane gets its renderer and mesh filter in Awake and its mesh in Start; fits that
 * come earlier skip whatever is still absent. Registration and LateUpdate both go through Fill,
 * which picks a width or height fit by strategy and ends in FitCamera or FitPlane. The lists hold
 * raw pointers, so an entry has to leave before its object dies.
 */
#include "MakeupScripts/Compositing/ScreenFiller.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tavrin::compositing
{
void Plane::Awake()
{
    SceneObject& object = GetGameObject();
    m_MeshRenderer = object.AddMeshRenderer();
    m_MeshFilter = object.AddMeshFilter();
    m_Mode = 1;
}

void Plane::Start()
{
    if (m_MeshFilter == nullptr)
        return;
    m_MeshFilter->SetMesh(m_Scene.CreateMesh());
    SetPlaneMesh();
}

void Plane::SetPlaneMesh()
{
    if (m_MeshFilter == nullptr)
        return;
    std::shared_ptr<Mesh> mesh = m_MeshFilter->GetMesh();
    if (!mesh)
        return;
    // Normals and bounds are computed from the vertices and triangles, so both recalculations come
    // after these are set.
    mesh->SetVertices(kVertices);
    mesh->SetTriangles(kTriangles);
    mesh->SetUV(kTexCoords);
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    // A new quad has the default coordinates: the next mode-0 fit writes.
    m_TexCoordsFor.reset();
}

void Plane::SetMode(int32_t mode)
{
    // Setting the same mode again keeps the record, so a call every frame causes no rewrite of the
    // texture coordinates.
    if (mode != m_Mode)
        m_TexCoordsFor.reset();
    m_Mode = mode;
}

void Plane::OnDestroy() { m_Filler.RemovePlane(*this); }

void ScreenFiller::AddPlane(Plane& plane)
{
    // Before the sizes are known the plane is only listed; the first LateUpdate with all four
    // sizes set fits it.
    m_VideoPlanes.push_back(&plane);
    if (HasSizes())
        Fill(plane);
}

void ScreenFiller::RemovePlane(Plane& plane)
{
    // A plane that is not listed is ignored, so one already taken out by hand can still go through
    // OnDestroy.
    auto found = std::find(m_VideoPlanes.begin(), m_VideoPlanes.end(), &plane);
    if (found != m_VideoPlanes.end())
        m_VideoPlanes.erase(found);
}

void ScreenFiller::AddCamera(SceneCamera& camera)
{
    m_TrackingCamera.push_back(&camera);
    if (HasSizes())
        Fill(camera);
}

void ScreenFiller::RemoveCamera(SceneCamera& camera)
{
    auto found = std::find(m_TrackingCamera.begin(), m_TrackingCamera.end(), &camera);
    if (found != m_TrackingCamera.end())
        m_TrackingCamera.erase(found);
}

RenderTargetSize ScreenFiller::TargetSize() const
{
    return TextureSizeOptimizer::GetSize(m_Scene, ImageWidth, ImageHeight, m_Scene.ScreenWidth(),
                                         m_Scene.ScreenHeight());
}

std::optional<ImageRegion> ScreenFiller::VisibleImagePart() const
{
    if (!HasSizes())
        return std::nullopt;
    // Worked example: a 1280 × 720 image (b = 1.778) on a square target (a = 1) under FillScreen
    // is fitted by height. The half sizes are 1.778 and 1, so the part is 0.5625 wide and 1 high,
    // at x = 0.21875 and y = 0. FillX would give a height of 1.778 and y = -0.389, past the image
    // at top and bottom.
    bool fitWidth = false;
    switch (fillStrategy)
    {
    case FillStrategy::FillY: fitWidth = false; break;
    case FillStrategy::FillX: fitWidth = true; break;
    case FillStrategy::FillScreen: fitWidth = !UseFillY(); break;
    default: return std::nullopt;
    }
    // The view spans a half-width of a and a half-height of 1; the plane
    // spans the half sizes FitPlane gives a mode-0 plane.
    const float a = TargetSize().Aspect();
    const float b = static_cast<float>(ImageWidth) / static_cast<float>(ImageHeight);
    const float halfWidth = fitWidth ? a : b;
    const float halfHeight = fitWidth ? a / b : 1.0f;
    ImageRegion part;
    part.width = a / halfWidth;
    part.height = 1.0f / halfHeight;
    part.x = (1.0f - part.width) / 2.0f;
    part.y = (1.0f - part.height) / 2.0f;
    return part;
}

bool ScreenFiller::UseFillY() const
{
    const RenderTargetSize size = TargetSize();
    const float a = size.Aspect();
    const float b = static_cast<float>(ImageWidth) / static_cast<float>(ImageHeight);
    // A target wider than the image needs the width fit to cover it; otherwise the height fit
    // does. At equal aspects both fits give the same result.
    return !(a > b);
}

void ScreenFiller::Fill(SceneCamera& camera)
{
    switch (fillStrategy)
    {
    case FillStrategy::FillY: FillY(camera); return;
    case FillStrategy::FillX: FillX(camera); return;
    case FillStrategy::FillScreen: FillScreen(camera); return;
    }
    // Reached only when fillStrategy holds a value outside the enum. The object keeps its previous
    // fit, and the line is logged again for each registered object at every LateUpdate.
    std::string message(names::kUnsupportedFillStrategy);
    message += std::to_string(static_cast<int32_t>(fillStrategy));
    m_Scene.LogError(message);
}

void ScreenFiller::Fill(Plane& plane)
{
    switch (fillStrategy)
    {
    case FillStrategy::FillY: FillY(plane); return;
    case FillStrategy::FillX: FillX(plane); return;
    case FillStrategy::FillScreen: FillScreen(plane); return;
    }
    std::string message(names::kUnsupportedFillStrategy);
    message += std::to_string(static_cast<int32_t>(fillStrategy));
    m_Scene.LogError(message);
}

// Divides by the image sizes, as FitPlane does. AddCamera, AddPlane and LateUpdate check HasSizes
// first; a direct call to a Fill method must do the same.
void ScreenFiller::FitCamera(SceneCamera& camera, bool fitWidth)
{
    const RenderTargetSize size = TargetSize();
    const float w = static_cast<float>(size.width);
    const float h = static_cast<float>(size.height);
    const float iw = static_cast<float>(ImageWidth);
    const float ih = static_cast<float>(ImageHeight);
    camera.SetAspect(w / h);
    float d;
    // d is the half-height seen at the planes' distance, for content whose shorter image side has
    // a half size of 1. A 1280 × 720 image fitted by height gives d = 1 and a field of view of
    // 36.87 degrees; fitted by width on a square target, d = 1.778, so the half-width seen is
    // 1.778 too.
    if (fitWidth)
        d = ImageWidth <= ImageHeight ? h / w : (iw / ih) * h / w;
    else
        d = ImageWidth <= ImageHeight ? ih / iw : 1.0f;
    camera.SetFieldOfView(kDegreesPerHalfAngle * std::atan(d / kPlaneDistance));
}

void ScreenFiller::FillX(SceneCamera& camera) { FitCamera(camera, true); }
void ScreenFiller::FillY(SceneCamera& camera) { FitCamera(camera, false); }
void ScreenFiller::FillScreen(SceneCamera& camera) { FitCamera(camera, !UseFillY()); }

void ScreenFiller::FitPlane(Plane& plane, bool fitWidth)
{
    MeshFilter* filter = plane.GetMeshFilter();
    if (!plane.IsAlive() || filter == nullptr)
        return;
    const RenderTargetSize size = TargetSize();
    const float targetAspect = size.Aspect();
    const float iw = static_cast<float>(ImageWidth);
    const float ih = static_cast<float>(ImageHeight);
    // Every mode except 0 takes this branch, whatever the fill strategy.
    if (plane.GetMode() != 0)
    {
        ScaleMesh(*filter, targetAspect, 1.0f);
        return;
    }
    CalculateTextureCoordinates(plane);
    // For a 1280 × 720 image on a square target, the width fit scales to 1 × 0.5625 and the height
    // fit to 1.778 × 1.
    if (fitWidth)
        ScaleMesh(*filter, targetAspect, (ih / iw) * targetAspect);
    else
        ScaleMesh(*filter, iw / ih, 1.0f);
}

void ScreenFiller::FillX(Plane& plane) { FitPlane(plane, true); }
void ScreenFiller::FillY(Plane& plane) { FitPlane(plane, false); }
void ScreenFiller::FillScreen(Plane& plane) { FitPlane(plane, !UseFillY()); }

void ScreenFiller::CalculateTextureCoordinates(Plane& plane)
{
    MeshFilter* filter = plane.GetMeshFilter();
    if (filter == nullptr)
        return;
    std::shared_ptr<Mesh> mesh = filter->GetMesh();
    if (!mesh)
        return; // before Start: written at the first fit after it
    const std::array<int32_t, 4> sizes = {ImageWidth, ImageHeight, TexWidth, TexHeight};
    if (plane.m_TexCoordsFor == sizes)
        return;
    // A 1280 × 720 image in a 2048 × 1024 texture gives u = 0.625 and v = 0.703125. The order
    // follows kVertices: the two bottom corners get v and the two top ones 0, which makes the
    // flip.
    const float u = static_cast<float>(ImageWidth) / static_cast<float>(TexWidth);
    const float v = static_cast<float>(ImageHeight) / static_cast<float>(TexHeight);
    const std::array<Vector2, 4> uv = {Vector2{0, v}, Vector2{u, v}, Vector2{0, 0}, Vector2{u, 0}};
    mesh->SetUV(uv);
    // Recorded only after the write, so a fit that found no mesh is retried in full.
    plane.m_TexCoordsFor = sizes;
}

void ScreenFiller::ScaleMesh(MeshFilter& filter, float x, float y)
{
    // The scale is set, not multiplied, so refitting every frame does not accumulate.
    filter.GetGameObject().SetLocalScale(Vector3{x, y, 1.0f});
}

void ScreenFiller::LateUpdate()
{
    if (!HasSizes())
        return;
    // By index, without a copy (this runs every frame): a fit registers
    // nothing, so the lists do not change under the loops.
    for (size_t i = 0; i < m_TrackingCamera.size(); ++i)
        Fill(*m_TrackingCamera[i]);
    for (size_t i = 0; i < m_VideoPlanes.size(); ++i)
        Fill(*m_VideoPlanes[i]);
}
} // namespace tavrin::compositing

// The camera's matrices and conversions: view, the three projection modes,
// world-to-clip and culling matrices, the skybox projection, motion-vector
// matrices, frustum planes and sizes, and screen / viewport / camera / world
// conversions. See Camera.h for the conventions.
#include "Runtime/Camera/Camera.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Degrees of the full angle from the arctangent of half of it.
    constexpr float kHalfAngleToFullDegrees = 114.59156f;
    // Smallest size of w that the projections below divide by. ViewportToCameraPoint uses the same
    // bound for its determinant.
    constexpr float kSmallW = 0.0000001f;

    // Mirrors z, because the transform looks along +z while camera space looks down -z. Applied
    // twice it cancels out, which CalculateMatrixShaderProps relies on.
    Matrix4x4f FlipZ()
    {
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        return flip;
    }

    Matrix4x4f Inverse(const Matrix4x4f& m)
    {
        Matrix4x4f result;
        InvertMatrix4x4_Full(m.GetPtr(), result.GetPtr());
        return result;
    }

    Vector4f Row(const Matrix4x4f& m, int r) { return m.GetRow(r); }

    float Dot4(const Vector4f& row, const Vector3f& p) { return row.x * p.x + row.y * p.y + row.z * p.z + row.w; }
}

// ---- projection of single points ------------------------------------------------------------------

bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip, const RectInt& viewport, Vector3f& out)
{
    // For a perspective matrix w grows with the distance in front of the camera and is negative
    // behind it. The test below takes its absolute value, so a point behind the camera still
    // projects and returns true, with x and y mirrored; the sign of out.z tells the two cases
    // apart.
    const float w = Dot4(Row(worldToClip, 3), p);
    if (std::fabs(w) <= kSmallW)
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const float x = Dot4(Row(worldToClip, 0), p) / w;
    const float y = Dot4(Row(worldToClip, 1), p) / w;
    // Clip -1..1 becomes pixels: with viewport.x 100 and width 800, a clip x of 0.5 gives 100 +
    // 1.5 * 800 * 0.5 = 700.
    out.x = float(viewport.x) + (x + 1.0f) * float(viewport.width) * 0.5f;
    out.y = float(viewport.y) + (y + 1.0f) * float(viewport.height) * 0.5f;
    // The z result is a distance along the view direction, not a clip depth. The matrix's z axis
    // points backwards, hence the minus: points in front come out positive. CameraUnProject
    // expects its screen.z in the same measure.
    out.z = -Dot(p - cameraToWorld.GetPosition(), cameraToWorld.GetAxisZ());
    return true;
}

bool CameraUnProject(const Vector3f& screen, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld, const RectInt& viewport, Vector3f& out)
{
    // Inverse of the mapping in CameraProject: pixel 700 in a viewport at 100 with width 800 gives
    // 600 * 2 / 800 - 1 = 0.5.
    const float nx = (screen.x - float(viewport.x)) * 2.0f / float(viewport.width) - 1.0f;
    const float ny = (screen.y - float(viewport.y)) * 2.0f / float(viewport.height) - 1.0f;
    // The depth 0.95 merely picks some point on the ray through the pixel. The wanted distance is
    // applied at the end, by moving that point along the ray.
    const Vector4f q = clipToWorld.MultiplyVector4(Vector4f(nx, ny, 0.95f, 1.0f));
    // Written as a negated comparison so that a NaN w fails too.
    if (!(std::fabs(q.w) > kSmallW))
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const Vector3f world(q.x / q.w, q.y / q.w, q.z / q.w);
    const Vector3f origin = cameraToWorld.GetPosition();
    const Vector3f axis = cameraToWorld.GetAxisZ();
    // How far in front of the camera the picked point lies, measured like screen.z.
    const float depth = Dot(world - origin, -axis);
    // The perspective case divides by depth, so a point level with the camera, or a NaN, is
    // refused.
    if (!(std::fabs(depth) >= 0.000001f))
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    // Elements 3, 7, 11 and 15 are the bottom row; 0, 0, 0, 1 there means an orthographic
    // projection, whose rays are parallel. The point then slides along the axis: from depth 95 to
    // a wanted 10 it moves 85 backwards. Perspective rays meet at the camera, so there the offset
    // from the origin is scaled instead, by 10 / 95.
    if (clipToWorld[3] == 0.0f && clipToWorld[7] == 0.0f && clipToWorld[11] == 0.0f && clipToWorld[15] == 1.0f)
        out = world + axis * (depth - screen.z);
    else
        out = origin + (world - origin) * (screen.z / depth);
    return true;
}

// ---- view --------------------------------------------------------------------------------------------

void Camera::GetImplicitWorldToCameraMatrix(Matrix4x4f& out) const
{
    // Without a transform the view is the bare z flip. Without a hierarchy there is no chain of
    // slots to compare, so the memo is bypassed and the view is worked out directly.
    const Transform* transform = GetTransformPtr();
    if (transform == nullptr || !transform->HasHierarchy())
    {
        out = FlipZ();
        if (transform != nullptr)
            out *= transform->GetWorldToLocalMatrixNoScale();
        return;
    }
    // The walk to the root and the matrix products cost far more than
    // comparing the chain's values with the ones the kept view came from.
    const TransformAccess access = transform->GetTransformAccess();
    if (m_ImplicitViewMemo.Matches(access))
    {
        out = m_ImplicitViewMemo.Kept();
        return;
    }
    // The product applies right to left: world to local without scale first, then the z flip.
    // Swapping the factors would mirror world z instead of the camera's.
    out = FlipZ();
    out *= transform->GetWorldToLocalMatrixNoScale();
    // Kept after the product is complete. A chain deeper than the memo's limit is not stored, so
    // such a camera takes this path on each ask.
    m_ImplicitViewMemo.Keep(access, out);
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    // An implicit view is refreshed on each ask, so a moved transform needs no dirty flag. The
    // returned reference is to the member itself: a later ask can change what it shows, so copy it
    // to compare two moments.
    if (m_State.m_ImplicitWorldToCameraMatrix)
        GetImplicitWorldToCameraMatrix(m_State.m_WorldToCameraMatrix);
    return m_State.m_WorldToCameraMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    // The memo compares the view's bytes, so implicit and explicitly set views are both covered
    // without any notification.
    return m_CameraToWorldMemo.InverseOf(GetWorldToCameraMatrix());
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_State.m_WorldToCameraMatrix = matrix;
    // From here on the transform no longer drives the view; GetWorldToCameraMatrix returns the
    // stored matrix as it is.
    m_State.m_ImplicitWorldToCameraMatrix = false;
}

void Camera::CalculateMatrixShaderProps(const Matrix4x4f& view, Matrix4x4f& worldToCamera, Matrix4x4f& cameraToWorld)
{
    // The second flip undoes the one inside the implicit view, which leaves the plain
    // world-to-local matrix with z pointing forwards.
    worldToCamera = FlipZ() * view;
    InvertMatrix4x4_General3D(worldToCamera.GetPtr(), cameraToWorld.GetPtr());
}

// ---- projection --------------------------------------------------------------------------------------

void Camera::GetImplicitProjectionMatrix(float nearPlane, float farPlane, float fieldOfView, float aspect, Matrix4x4f& out) const
{
    if (m_State.m_Orthographic)
    {
        // The orthographic size is half the height: size 5 with aspect 2 spans -5 to 5 vertically
        // and -10 to 10 horizontally.
        const float size = m_State.m_OrthographicSize;
        const float width = size * m_State.m_Aspect;
        out.SetOrtho(-width, width, -size, size, nearPlane, farPlane);
    }
    else
    {
        out.SetPerspective(fieldOfView, aspect, nearPlane, farPlane);
    }
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    CopiableState& s = m_State;
    // In explicit mode neither branch below runs: the flag is cleared and the matrix that was set
    // stays, so marking the camera dirty cannot overwrite it.
    if (s.m_DirtyProjectionMatrix)
    {
        if (s.m_projectionMatrixMode == kProjectionMatrixModePhysicalProperties)
            CalculateProjectionMatrixFromPhysicalProperties(s.m_ProjectionMatrix, s.m_FocalLength, s.m_SensorSize, s.m_LensShift,
                                                            s.m_NearClip, s.m_FarClip, s.m_Aspect, s.m_GateFitMode);
        else if (s.m_projectionMatrixMode == kProjectionMatrixModeImplicit)
            GetImplicitProjectionMatrix(s.m_NearClip, s.m_FarClip, GetVerticalFieldOfView(), s.m_Aspect, s.m_ProjectionMatrix);
        s.m_DirtyProjectionMatrix = false;
    }
    return s.m_ProjectionMatrix;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_State.m_ProjectionMatrix = matrix;
    m_State.m_projectionMatrixMode = kProjectionMatrixModeExplicit;
    // An oblique matrix has a tilted near plane, which the skybox must not inherit. In that case
    // the skybox projection and its implicit flag stay as they were.
    if (!IsObliqueProjection(matrix))
    {
        m_State.m_SkyboxProjectionMatrix = matrix;
        m_State.m_ImplicitSkyboxProjectionMatrix = false;
    }
}

const Matrix4x4f& Camera::GetNonJitteredProjectionMatrix() const
{
    return m_HasNonJitteredProjection ? m_NonJitteredProjectionMatrix : GetProjectionMatrix();
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    // Multiplied afresh on each ask because the view may have followed the transform since the
    // last one. The view is applied first, then the projection.
    m_State.m_WorldToClipMatrix = GetProjectionMatrix() * GetWorldToCameraMatrix();
    return m_State.m_WorldToClipMatrix;
}

const Matrix4x4f& Camera::GetCullingMatrix() const
{
    // While implicit, the culling matrix follows view and projection; a matrix set explicitly is
    // returned untouched.
    if (m_State.m_ImplicitCullingMatrix)
        m_State.m_CullingMatrix = GetWorldToClipMatrix();
    return m_State.m_CullingMatrix;
}

namespace
{
    // Looks at the upper-left 3x3 block. A lens shift or an off-centre frustum puts terms in its
    // third column, so those projections count as well as sheared ones, and callers then avoid the
    // closed formulas.
    bool HasOffDiagonalTerms(const Matrix4x4f& m)
    {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                if (r != c && m.Get(r, c) != 0.0f)
                    return true;
        return false;
    }
}

float Camera::GetProjectionNear() const
{
    if (m_State.m_projectionMatrixMode == kProjectionMatrixModeImplicit)
        return m_State.m_NearClip;
    const Matrix4x4f& m = GetProjectionMatrix();
    if (HasOffDiagonalTerms(m))
        return m_State.m_NearClip;
    // The near plane is row 3 plus row 2 set to zero, solved for the distance. With row 2 (0, 0,
    // -2, -3) and row 3 (0, 0, -1, 0) this gives -(0 - 3) / 3 = 1.
    const Vector3f row2(m[2], m[6], m[10]);
    const Vector3f row3(m[3], m[7], m[11]);
    return -(m[15] + m[14]) / Magnitude(row3 + row2);
}

float Camera::GetProjectionFar() const
{
    if (m_State.m_projectionMatrixMode == kProjectionMatrixModeImplicit)
        return m_State.m_FarClip;
    const Matrix4x4f& m = GetProjectionMatrix();
    if (HasOffDiagonalTerms(m))
        return m_State.m_FarClip;
    // The far plane is row 3 minus row 2. The same example rows give (0 + 3) / 1 = 3.
    const Vector3f row2(m[2], m[6], m[10]);
    const Vector3f row3(m[3], m[7], m[11]);
    return (m[15] - m[14]) / Magnitude(row3 - row2);
}

float Camera::GetVerticalFieldOfViewAnimated() const
{
    // Taken from the full sensor height, with no gate fit: height 24 and focal length 12 give
    // atan(1), which is 90 degrees for the full angle.
    if (GetUsePhysicalProperties())
        return std::atan(m_State.m_SensorSize.y * 0.5f / m_State.m_FocalLength) * kHalfAngleToFullDegrees;
    return GetVerticalFieldOfView();
}

// ---- physical camera -----------------------------------------------------------------------------------

void Camera::CalculateProjectionParamsFromPhysicalProperties()
{
    CopiableState& s = m_State;
    const float half = s.m_SensorSize.y * 0.5f;
    // Field of view between 179 degrees and 0.00001 degrees.
    const float lowest = half / 114.58831f;
    const float highest = half / 0.000000087266457f;
    // std::clamp would hand a NaN straight back, so that case is caught first and gets the widest
    // angle. For a sensor height of 24 the lowest focal length is 12 / 114.58831, about 0.105.
    s.m_FocalLength = std::isnan(s.m_FocalLength) ? lowest : std::clamp(s.m_FocalLength, lowest, highest);
    // Must follow the clamp, so that field of view and focal length describe the same lens. The
    // gate fit below reads the clamped value too.
    s.m_FieldOfView = std::atan(half / s.m_FocalLength) * kHalfAngleToFullDegrees;
    SetDirty();
    CalculateGateFitParams();
}

void Camera::CalculateGateFitParams()
{
    CopiableState& s = m_State;
    m_GateFittedLensShift = s.m_LensShift;
    // Picture aspect over sensor aspect. Aspect 2 on a 36 x 24 sensor gives 2 * 24 / 36 = 1.33:
    // above 1 the picture is wider than the sensor.
    const float r = s.m_Aspect * s.m_SensorSize.y / s.m_SensorSize.x;
    const int fit = s.m_GateFitMode;
    // Fill crops the sensor and overscan shows beyond it, so for the same ratio they choose
    // opposite sides. A wide picture under fill matches the sensor's width.
    const bool horizontal = (fit == kGateFitFill && r > 1.0f) || fit == kGateFitHorizontal || (fit == kGateFitOverscan && r < 1.0f);
    if (horizontal)
    {
        // The angle is still the vertical one, from the sensor height that the picture covers: 36
        // / 2 = 18 rather than 24.
        m_GateFittedFieldOfView = std::atan(s.m_SensorSize.x / s.m_Aspect * 0.5f / s.m_FocalLength) * kHalfAngleToFullDegrees;
        // The shift is a fraction of the height, so it is restated for the covered height: 0.1 of
        // 24 is 2.4, which is 0.133 of 18, or 1.33 * 0.1.
        m_GateFittedLensShift.y = r * s.m_LensShift.y;
    }
    else
    {
        m_GateFittedLensShift.x = s.m_LensShift.x / r;
        m_GateFittedFieldOfView = std::atan(s.m_SensorSize.y * 0.5f / s.m_FocalLength) * kHalfAngleToFullDegrees;
    }
    // A skybox projection made from the physical values depends on the same inputs, so it is
    // remade at the next ask if it is implicit.
    s.m_DirtySkyboxProjectionMatrix = true;
}

void Camera::CalculateProjectionMatrixFromPhysicalProperties(Matrix4x4f& out, float focalLength, const Vector2f& sensorSize, Vector2f lensShift,
                                                             float nearPlane, float farPlane, float aspect, int gateFit)
{
    const float r = aspect * sensorSize.y / sensorSize.x;
    // With equal aspects the fits all give the same picture. Taking this case out first also means
    // the strict comparisons below never meet a tie.
    if (r == 1.0f)
        gateFit = kGateFitNone;
    // Fill and overscan are reduced to a horizontal or vertical fit here, so the rest handles just
    // those two and no fit.
    if (gateFit == kGateFitFill)
        gateFit = r > 1.0f ? kGateFitHorizontal : kGateFitVertical;
    else if (gateFit == kGateFitOverscan)
        gateFit = r < 1.0f ? kGateFitHorizontal : kGateFitVertical;
    if (gateFit == kGateFitHorizontal)
    {
        const float fov = std::atan(sensorSize.x / aspect * 0.5f / focalLength) * kHalfAngleToFullDegrees;
        lensShift.y *= r;
        out.SetPerspective(fov, aspect, nearPlane, farPlane);
    }
    else
    {
        const float fov = std::atan(sensorSize.y * 0.5f / focalLength) * kHalfAngleToFullDegrees;
        // A vertical fit covers a width of 24 * 2 = 48 instead of 36 in the example, so the x
        // shift shrinks by 1 / r. With no fit the sensor's own aspect, 1.5, builds the matrix, and
        // the image is stretched to the viewport.
        if (gateFit == kGateFitVertical)
            lensShift.x *= 1.0f / r;
        else
            aspect = sensorSize.x / sensorSize.y;
        out.SetPerspective(fov, aspect, nearPlane, farPlane);
    }
    // Written after SetPerspective, which fills the matrix. Clip space is 2 wide, so a shift of
    // 0.1 of the frame becomes 0.2. A nonzero shift also makes HasOffDiagonalTerms true.
    out[8] = 2.0f * lensShift.x;
    out[9] = 2.0f * lensShift.y;
}

// ---- skybox and stereo ----------------------------------------------------------------------------------

void Camera::GetSkyboxProjectionMatrix(float nearPlane, Matrix4x4f& out) const
{
    CopiableState& s = m_State;
    // A skybox matrix that was set explicitly is never rebuilt. If the projection is explicit but
    // the skybox still implicit, as after an oblique matrix, the else branch builds it from the
    // clip planes and field of view.
    if (s.m_ImplicitSkyboxProjectionMatrix && s.m_DirtySkyboxProjectionMatrix)
    {
        if (s.m_projectionMatrixMode == kProjectionMatrixModePhysicalProperties)
            CalculateProjectionMatrixFromPhysicalProperties(s.m_SkyboxProjectionMatrix, s.m_FocalLength, s.m_SensorSize, s.m_LensShift,
                                                            s.m_NearClip, s.m_FarClip, s.m_Aspect, s.m_GateFitMode);
        else
            GetImplicitProjectionMatrix(s.m_NearClip, s.m_FarClip, GetVerticalFieldOfView(), s.m_Aspect, s.m_SkyboxProjectionMatrix);
        s.m_DirtySkyboxProjectionMatrix = false;
    }
    // The depth range is adjusted on the copy, so the kept matrix can serve later asks with other
    // near planes.
    out = s.m_SkyboxProjectionMatrix;
    out.AdjustDepthRange(nearPlane, s.m_FarClip);
}

const Matrix4x4f& Camera::GetStereoWorldToClipMatrix(int eye) const
{
    // Folds the index to 0 or 1, which keeps the array access in range. Callers handle the mono
    // eye before coming here.
    const int e = eye & 1;
    m_State.m_StereoWorldToClipMatrices[e] = m_State.m_StereoProjectionMatrices[e] * m_State.m_StereoViewMatrices[e];
    return m_State.m_StereoWorldToClipMatrices[e];
}

void Camera::SaveMatrixState(MatrixState& state) const
{
    // Copies the stored members without refreshing them. A stale implicit view does no harm, since
    // it is recomputed on the next ask; the flags and the mode are what must survive.
    state.worldToCamera = m_State.m_WorldToCameraMatrix;
    state.projection = m_State.m_ProjectionMatrix;
    state.skyboxProjection = m_State.m_SkyboxProjectionMatrix;
    state.implicitWorldToCamera = m_State.m_ImplicitWorldToCameraMatrix;
    state.projectionMatrixMode = m_State.m_projectionMatrixMode;
    state.implicitSkyboxProjection = m_State.m_ImplicitSkyboxProjectionMatrix;
}

void Camera::RestoreMatrixState(const MatrixState& state)
{
    m_State.m_WorldToCameraMatrix = state.worldToCamera;
    m_State.m_ProjectionMatrix = state.projection;
    m_State.m_SkyboxProjectionMatrix = state.skyboxProjection;
    m_State.m_ImplicitWorldToCameraMatrix = state.implicitWorldToCamera;
    m_State.m_projectionMatrixMode = state.projectionMatrixMode;
    m_State.m_ImplicitSkyboxProjectionMatrix = state.implicitSkyboxProjection;
    // Needed after the mode is back: an implicit or physical projection is then rebuilt from the
    // present lens fields, while an explicit one keeps the restored matrix.
    SetDirty();
}

// ---- motion vectors ----------------------------------------------------------------------------------

void Camera::InitializePreviousViewProjectionMatrix()
{
    // A copy, because the device adjusts the matrix in place for its depth range and texture
    // orientation. Without a device the plain projection is used.
    Matrix4x4f device = GetProjectionMatrix();
    if (GfxDevice* gfx = GetGfxDevice())
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        gfx->CalculateDeviceProjectionMatrix(device, caps.usesMinusOneToOneClipDepth, !caps.usesOpenGLTextureCoords);
    }
    m_PreviousViewProjectionMatrix = device * GetWorldToCameraMatrix();
    // Both matrices start equal, so the first comparison between them shows no camera motion.
    m_LastUsedViewProjectionMatrix = m_PreviousViewProjectionMatrix;
    m_HasNonJitteredProjection = false;
}

void Camera::UpdatePreviousViewProjectionMatrix()
{
    // Has to happen before the new frame's matrix replaces the last used one; otherwise the two
    // would be equal and the motion would vanish.
    m_PreviousViewProjectionMatrix = m_LastUsedViewProjectionMatrix;
}

// ---- frustum ---------------------------------------------------------------------------------------------

void Camera::CalculateFrustumPlanes(Vector4f planes[6], const Matrix4x4f& m, float farDistance, float& baseFarDistance, bool forceAxisPlanes) const
{
    // Left, right, bottom, top, near, far: row 3 plus or minus rows 0-2,
    // normalised so the normal has unit length and points inwards.
    const Vector4f r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    // A point is inside when -w <= x <= w, and likewise for y and z. The left side, x + w >= 0, is
    // row 3 plus row 0 applied to the point; the right side is the difference.
    const Vector4f raw[6] = {
        Vector4f(r3.x + r0.x, r3.y + r0.y, r3.z + r0.z, r3.w + r0.w), Vector4f(r3.x - r0.x, r3.y - r0.y, r3.z - r0.z, r3.w - r0.w),
        Vector4f(r3.x + r1.x, r3.y + r1.y, r3.z + r1.z, r3.w + r1.w), Vector4f(r3.x - r1.x, r3.y - r1.y, r3.z - r1.z, r3.w - r1.w),
        Vector4f(r3.x + r2.x, r3.y + r2.y, r3.z + r2.z, r3.w + r2.w), Vector4f(r3.x - r2.x, r3.y - r2.y, r3.z - r2.z, r3.w - r2.w),
    };
    for (int i = 0; i < 6; ++i)
    {
        const float length = Magnitude(Vector3f(raw[i].x, raw[i].y, raw[i].z));
        // Scaling w along with the normal makes the plane equation yield true distances. A
        // degenerate row becomes an all-zero plane instead of a division by nearly zero.
        const float inverse = length > 0.00001f ? 1.0f / length : 0.0f;
        planes[i] = Vector4f(raw[i].x * inverse, raw[i].y * inverse, raw[i].z * inverse, raw[i].w * inverse);
    }
    // With a custom culling matrix, or a custom view unless axis planes are forced, the near and
    // far planes stay as the matrix gives them. Taking farDistance off the far offset leaves a
    // base to which another distance can be added.
    if (!m_State.m_ImplicitCullingMatrix || (!m_State.m_ImplicitWorldToCameraMatrix && !forceAxisPlanes))
    {
        baseFarDistance = planes[5].w - farDistance;
        return;
    }
    // Otherwise near and far are rebuilt from the camera axis and clip distances, so an oblique or
    // custom projection does not tilt them for culling.
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    Vector3f axis = cameraToWorld.GetAxisZ();
    const float axisLength = Magnitude(axis);
    axis = axisLength > 0.00001f ? axis / axisLength : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f position = cameraToWorld.GetPosition();
    const float along = Dot(position, axis);
    // The axis points backwards. For a camera at z = 10 with axis (0, 0, 1), near 1 and far 100,
    // near becomes (0, 0, -1, 9), zero at z = 9, and far becomes (0, 0, 1, 90), zero at z = -90.
    // The base is -10, and -10 + 100 gives back 90.
    planes[4] = Vector4f(-axis.x, -axis.y, -axis.z, along - m_State.m_NearClip);
    planes[5] = Vector4f(axis.x, axis.y, axis.z, -along + farDistance);
    baseFarDistance = -along;
}

void Camera::GetFrustumPlaneSizeAt(float distance, float& width, float& height) const
{
    const CopiableState& s = m_State;
    if (s.m_Orthographic)
    {
        // Parallel rays: the distance plays no part, and size 5 gives a height of 10.
        height = 2.0f * s.m_OrthographicSize;
        width = height * s.m_Aspect;
        return;
    }
    if (s.m_projectionMatrixMode == kProjectionMatrixModePhysicalProperties)
    {
        // The gate-fitted angle is vertical for both fits, so height comes first. Width then uses
        // the same aspect as the physical projection matrix: the sensor's when there is no fit.
        height = 2.0f * distance * std::tan(m_GateFittedFieldOfView * 0.5f * 0.017453292f);
        width = height * (s.m_GateFitMode == kGateFitNone ? s.m_SensorSize.x / s.m_SensorSize.y : s.m_Aspect);
        return;
    }
    if (s.m_projectionMatrixMode == kProjectionMatrixModeImplicit)
    {
        height = 2.0f * distance * std::tan(GetVerticalFieldOfView() * 0.5f * 0.017453292f);
        width = height * s.m_Aspect;
        return;
    }
    const Matrix4x4f& m = GetProjectionMatrix();
    // Off-centre or sheared matrices have no simple angle, so three corners of the camera
    // rectangle are unprojected at the distance and the edges between them measured.
    if (HasOffDiagonalTerms(m))
    {
        const Rectf r = GetCameraRect(true);
        const Vector3f a = ScreenToWorldPoint(Vector3f(r.x, r.y, distance));
        const Vector3f b = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, distance));
        const Vector3f c = ScreenToWorldPoint(Vector3f(r.x, r.y + r.height, distance));
        width = Magnitude(b - a);
        height = Magnitude(c - a);
        return;
    }
    // Element 5 of a centred perspective matrix is 1 / tan(half angle): 1 means 90 degrees, so a
    // distance of 10 gives a height of 20. Element 5 over element 0 is the aspect.
    const float fov = 2.0f * std::atan(1.0f / m[5]) * 57.29578f;
    height = 2.0f * distance * std::tan(fov * 0.5f * 0.017453292f);
    width = height * m[5] / m[0];
}

float Camera::CalculateFarPlaneWorldSpaceLength() const
{
    // The result is the width of the frustum at the far clip distance. An explicit matrix is
    // measured through its two bottom corners instead.
    if (m_State.m_projectionMatrixMode != kProjectionMatrixModeExplicit)
    {
        float width = 0.0f;
        float height = 0.0f;
        GetFrustumPlaneSizeAt(m_State.m_FarClip, width, height);
        return width;
    }
    const Rectf r = GetCameraRect(true);
    const Vector3f a = ScreenToWorldPoint(Vector3f(r.x, r.y, m_State.m_FarClip));
    const Vector3f b = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_State.m_FarClip));
    return Magnitude(b - a);
}

// ---- conversions ---------------------------------------------------------------------------------------

const Matrix4x4f& Camera::GetProjectionForEye(int eye) const
{
    return eye == kCameraEyeMono ? GetProjectionMatrix() : GetStereoProjectionMatrix(eye);
}

Matrix4x4f Camera::GetViewForEye(int eye) const
{
    return eye == kCameraEyeMono ? GetWorldToCameraMatrix() : GetStereoViewMatrix(eye);
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& screen, int eye) const
{
    const RectInt rect = GetScreenViewportRectInt(true);
    const Matrix4x4f cameraToWorld = Inverse(GetViewForEye(eye));
    const Matrix4x4f clipToWorld = Inverse(eye == kCameraEyeMono ? GetWorldToClipMatrix() : GetStereoWorldToClipMatrix(eye));
    Vector3f out;
    // On failure the error is logged and the zero vector that CameraUnProject stored is returned,
    // so callers cannot tell it from a real point at the origin.
    if (!CameraUnProject(screen, cameraToWorld, clipToWorld, rect, out))
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Screen position out of view frustum (screen pos %f, %f, %f) (Camera rect %d %d %d %d)",
                                   double(screen.x), double(screen.y), double(screen.z), rect.x, rect.y, rect.width, rect.height);
    return out;
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& viewport, int eye) const
{
    const Rectf r = GetCameraRect(true);
    // Viewport 0..1 becomes pixels: 0.75 in a rectangle at 100 with width 800 is 700. The z value
    // is a distance and passes through unchanged.
    return ScreenToWorldPoint(Vector3f(r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z), eye);
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& viewport, int eye) const
{
    // The camera-space point (X, Y, -z) at distance z = viewport.z whose
    // projection lands on the viewport point: two equations
    //   (row0 - x' row3) . (X, Y, -z, 1) = 0,  (row1 - y' row3) . (X, Y, -z, 1) = 0
    // solved for X and Y. Unprojecting a depth taken as (z - near) / far
    // instead puts the point at another distance for a perspective camera,
    // and its x and y no longer project back onto the viewport point.
    const Matrix4x4f& m = GetProjectionForEye(eye);
    const float x = 2.0f * viewport.x - 1.0f;
    const float y = 2.0f * viewport.y - 1.0f;
    const float z = -viewport.z;
    // The matrix is stored by columns: elements 0 and 4 belong to row 0, and 3 and 7 to row 3.
    // These are the coefficients of X and Y; the known z and constant terms move to the right-hand
    // side below.
    const float a00 = m[0] - x * m[3], a01 = m[4] - x * m[7];
    const float a10 = m[1] - y * m[3], a11 = m[5] - y * m[7];
    const float b0 = -((m[8] - x * m[11]) * z + (m[12] - x * m[15]));
    const float b1 = -((m[9] - y * m[11]) * z + (m[13] - y * m[15]));
    const float determinant = a00 * a11 - a01 * a10;
    // No unique solution, or a NaN: the point on the view axis at the asked distance is returned.
    if (!(std::fabs(determinant) > kSmallW))
        return Vector3f(0.0f, 0.0f, viewport.z);
    // Cramer's rule. With elements 0 and 5 equal to 1, element 11 equal to -1 and the rest 0,
    // viewport (0.75, 0.5, 10) gives x = 0.5, b0 = 5 and the point (5, 0, 10). The returned z is
    // the positive distance.
    return Vector3f((b0 * a11 - a01 * b1) / determinant, (a00 * b1 - b0 * a10) / determinant, viewport.z);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& world, int eye) const
{
    // Builds the cache, including a matrix inverse, for one point. For many points it is cheaper
    // to build one CameraProjectionCache and reuse it.
    return CameraProjectionCache(*this, eye).WorldToViewportPoint(world);
}

void Camera::CalculateViewportRayVectors(const Rectf& normalized, float distance, int eye, Vector3f out[4]) const
{
    const Matrix4x4f inverse = Inverse(GetProjectionForEye(eye));
    // Starts at the rectangle's minimum corner and goes up first, then across and back down;
    // callers depend on this order.
    const float corners[4][2] = {
        {normalized.x, normalized.y},
        {normalized.x, normalized.y + normalized.height},
        {normalized.x + normalized.width, normalized.y + normalized.height},
        {normalized.x + normalized.width, normalized.y},
    };
    for (int i = 0; i < 4; ++i)
    {
        const Vector4f q = inverse.MultiplyVector4(Vector4f(2.0f * corners[i][0] - 1.0f, 2.0f * corners[i][1] - 1.0f, 0.95f, 1.0f));
        if (!(std::fabs(q.w) > kSmallW))
        {
            out[i] = Vector3f(0.0f, 0.0f, 0.0f);
            continue;
        }
        // Camera space looks down -z, so z is negated to make forward positive.
        Vector3f v(q.x / q.w, q.y / q.w, -q.z / q.w);
        // Scales the ray until its z equals the distance, so the four ends lie on one plane and
        // are not of unit length: (1, 0.5, 5) at distance 10 becomes (2, 1, 10).
        out[i] = v.z != 0.0f ? v * (distance / v.z) : Vector3f(0.0f, 0.0f, 0.0f);
    }
}

CameraProjectionCache::CameraProjectionCache(const Camera& camera, int eye)
{
    // Takes a snapshot: later changes to the camera do not reach the cache, so it must be rebuilt
    // after the camera moves or its rectangle changes.
    rect = camera.GetCameraRect(true);
    rectInt = RectfToRectInt(rect);
    cameraToWorld = Inverse(camera.GetViewForEye(eye));
    worldToClip = eye == kCameraEyeMono ? camera.GetWorldToClipMatrix() : camera.GetStereoWorldToClipMatrix(eye);
    rendersToScreen = camera.GetTargetTexture() == nullptr;
}

Vector3f CameraProjectionCache::WorldToViewportPoint(const Vector3f& point) const
{
    Vector3f out;
    CameraProject(point, cameraToWorld, worldToClip, rectInt, out);
    // Turns pixels back into fractions of the camera rectangle; z remains the distance in front of
    // the camera, negative behind it.
    return Vector3f((out.x - rect.x) / rect.width, (out.y - rect.y) / rect.height, out.z);
}

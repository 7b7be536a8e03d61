/*
 * Builds the shadow cameras of point and spot lights and the small matrix and snapping helpers
 * that cascade fitting shares. Nothing is kept between calls. In a world-to-shadow product the
 * depth row is flipped first and the texture bias applied last.
 */
#include "Runtime/Camera/Shadows/ShadowCameras.h"

#include "Runtime/Camera/RenderSettings.h"

#include <algorithm>
#include <cmath>

float CalculateLocalLightShadowNearPlane(float shadowNearPlane, float range)
{
    // A range of 5 gives a floor of 0.05 and a range of 50 stops at 0.1; a light's own 0.2
    // overrides both.
    return std::max(shadowNearPlane, std::min(range * 0.01f, 0.1f));
}

PointLightShadowFaces CalculatePointLightShadowFaces(const Vector3f& lightPosition, float range, float shadowNearPlane)
{
    PointLightShadowFaces faces;
    const float nearPlane = CalculateLocalLightShadowNearPlane(shadowNearPlane, range);
    const float farPlane = range * 1.01f;
    Matrix4x4f toLight;
    toLight.SetTranslate(lightPosition * -1.0f);
    for (int f = 0; f < 6; ++f)
    {
        const Vector3f* basis = kCubemapOrthoBases[f];
        Matrix4x4f rotation;
        // The basis vectors become rows, so this turns world directions into face space; the light
        // is moved to the origin first.
        rotation.SetBasisTransposed(basis[0], basis[1], basis[2]);
        faces.view[f] = rotation * toLight;
        faces.direction[f] = basis[2] * -1.0f;
        faces.projection[f].SetPerspective(90.0f, 1.0f, nearPlane, farPlane);
    }
    return faces;
}

SpotLightShadowCamera CalculateSpotLightShadowCamera(const Matrix4x4f& lightToWorld, float cotanHalfSpotAngle, float range,
    float shadowNearPlane, bool reversedZ)
{
    SpotLightShadowCamera camera;
    Matrix4x4f worldToLight;
    InvertMatrix4x4_General3D(lightToWorld.GetPtr(), worldToLight.GetPtr());
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    camera.view = flip * worldToLight;
    camera.projection.SetPerspectiveCotan(cotanHalfSpotAngle, CalculateLocalLightShadowNearPlane(shadowNearPlane, range), range);
    // Only this copy is flipped; the returned projection keeps its unreversed depth row.
    Matrix4x4f projection = camera.projection;
    if (reversedZ)
        for (int c = 0; c < 4; ++c)
            projection.Get(2, c) = -projection.Get(2, c);
    camera.worldToShadow = ShadowTextureBiasMatrix() * projection * camera.view;
    return camera;
}

Matrix4x4f ShadowTextureBiasMatrix()
{
    Matrix4x4f bias;
    bias.SetIdentity();
    for (int i = 0; i < 3; ++i)
    {
        bias.Get(i, i) = 0.5f;
        bias.Get(i, 3) = 0.5f;
    }
    return bias;
}

Matrix4x4f ConstantDepthWorldToShadow(bool reversedZ)
{
    Matrix4x4f m;
    for (float& e : m.m_Data)
        e = 0.0f;
    // With w fixed at 1 the divide stays defined.
    m.Get(3, 3) = 1.0f;
    if (reversedZ)
        m.Get(2, 3) = 1.0f;
    return m;
}

Vector3f SnapShadowCameraToTexelGrid(const Vector3f& boxCentre, const Vector3f& right, const Vector3f& up,
    const Vector3f& forward, const Vector2f& texelSize, float depth)
{
    const double alongRight = static_cast<double>(Dot(boxCentre, right));
    const double alongUp = static_cast<double>(Dot(boxCentre, up));
    // With texels of 0.25, a coordinate of 10.3 leaves 0.05 and moves to 10.25. A texel size of
    // zero skips the fmod, which would give NaN.
    const float sx = texelSize.x > 0.0f ? static_cast<float>(std::fmod(alongRight, static_cast<double>(texelSize.x))) : 0.0f;
    const float sy = texelSize.y > 0.0f ? static_cast<float>(std::fmod(alongUp, static_cast<double>(texelSize.y))) : 0.0f;
    return boxCentre - right * sx - up * sy - forward * (1.2f * depth * 0.5f);
}

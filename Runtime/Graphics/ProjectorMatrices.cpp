/*
 * Builds the projection of a projector and, from it and the world-to-local matrix, the four
 * matrices its material needs. Products apply from right to left, so each begins by taking a world
 * point into projector space.
 */
#include "Runtime/Graphics/ProjectorMatrices.h"

Matrix4x4f ProjectorParameters::CalculateProjectionMatrix() const
{
    Matrix4x4f m;
    if (orthographic)
        m.SetOrtho(-aspectRatio * orthographicSize, aspectRatio * orthographicSize, -orthographicSize,
                   orthographicSize, nearClipPlane, farClipPlane);
    else
        m.SetPerspective(fieldOfView, aspectRatio, nearClipPlane, farClipPlane);
    return m;
}

void SetupProjectorMatrices(const ProjectorParameters& parameters, const Matrix4x4f& worldToLocalNoScale,
                            ProjectorRenderSettings& settings)
{
    const Matrix4x4f& W = worldToLocalNoScale;
    const Matrix4x4f P = parameters.CalculateProjectionMatrix();
    Matrix4x4f F, B, T;
    // The projection looks down -z, the projector down +z.
    F.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    B.SetScale(Vector3f(0.5f, 0.5f, 1.0f));
    T.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    // B halves x and y before the projection and T adds half of w after it. A clip x of -w thus
    // becomes 0 after the divide, and +w becomes 1.
    settings.projectorMatrix = T * P * F * B * W;

    // R copies the axis distance (z) into x.
    Matrix4x4f R;
    R.SetIdentity();
    R.Get(0, 0) = 0.0f;
    R.Get(0, 2) = 1.0f;
    const float farPlane = parameters.farClipPlane;
    const float nearPlane = parameters.nearClipPlane;
    Matrix4x4f S;
    S.SetScale(Vector3f(1.0f / farPlane, 1.0f / farPlane, 1.0f / farPlane));
    settings.distanceMatrix = R * S * W;

    const float inverseRange = 1.0f / (farPlane - nearPlane);
    Matrix4x4f clipScale, clipShift;
    clipScale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
    clipShift.SetTranslate(Vector3f(-nearPlane, -nearPlane, -nearPlane));
    // The shift must come before the scale: with near 10 and far 110, distance 60 becomes 50 and
    // then 0.5. The planes must differ.
    settings.clipMatrix = R * clipScale * clipShift * W;

    settings.frustumMatrix = P * F * W;
}

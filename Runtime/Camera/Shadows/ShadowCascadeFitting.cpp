/*
 * Cuts the view frustum into slices and fits one orthographic shadow camera of a directional light
 * to each, filling per-cascade records and the arrays meant for shaders. Stable fit bounds a slice
 * by a sphere, while the other mode bounds a hull built from the slice and the receivers; sizing,
 * snapping and matrix composition are then common to both. Defaults are written first, so a
 * cascade that drops out early keeps a constant-depth matrix.
 */
#include "Runtime/Camera/Shadows/ShadowCascadeFitting.h"

#include "Runtime/Camera/Shadows/ShadowCameras.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Geometry/BoundingUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

Matrix4x4f ShadowProjectionForComposition(bool reversedZ, const Matrix4x4f& projection)
{
    Matrix4x4f result = projection;
    // Negating the row swaps the ends of the depth range: clip z -1 becomes 1, which the texture
    // bias then maps to 1 instead of 0.
    if (reversedZ)
        for (int c = 0; c < 4; ++c)
            result.Get(2, c) = -result.Get(2, c);
    return result;
}

namespace
{
// Leaves usable matrices behind, but the cascade still counts in cascadeCount, so readers must
// test `enabled`.
void DisableCascade(ShadowCascadeInfo& cascade)
{
    cascade.lightMatrix.SetIdentity();
    cascade.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
    cascade.enabled = false;
}

// Recognises a box that no caster has grown: its minimum is still plus infinity or its maximum
// minus infinity. Taking the centre of such a box would give NaN.
bool IsEmptyBox(const MinMaxAABB& box)
{
    const Vector3f& mn = box.GetMin();
    const Vector3f& mx = box.GetMax();
    const float inf = std::numeric_limits<float>::infinity();
    return (mn.x == inf && mn.y == inf && mn.z == inf) || (mx.x == -inf && mx.y == -inf && mx.z == -inf);
}
}

void FitDirectionalShadowCascades(const ShadowCascadeFitInput& input, ShadowCascadeFitOutput& output,
    dynamic_array<Vector3f>& hullScratch)
{
    const bool stable = input.projection == kShadowProjectionStableFit;
    const Vector3f right = input.lightToWorld.GetAxisX();
    const Vector3f up = input.lightToWorld.GetAxisY();
    const Vector3f forward = input.lightToWorld.GetAxisZ();
    const Matrix4x4f bias = ShadowTextureBiasMatrix();

    output.layout = CalculateShadowAtlasLayout(input.splits.splitCount, input.width, input.height);
    output.cascadeCount = 0;
    for (int i = 0; i < kMaxShadowCascades; ++i)
    {
        output.worldToShadow[i] = ConstantDepthWorldToShadow(input.reversedZ);
        // No squared distance lies below minus infinity, so an unfitted cascade's sphere contains
        // no point.
        output.splitSpheres[i] = Vector4f(0, 0, 0, -std::numeric_limits<float>::infinity());
        output.cascades[i] = ShadowCascadeInfo();
    }

    const bool emptyCasters = IsEmptyBox(input.casterBounds);
    const Vector3f casterCentre = emptyCasters ? Vector3f(0, 0, 0) : input.casterBounds.GetCenter();
    const float casterRadius = emptyCasters ? 0.0f : Magnitude(input.casterBounds.GetExtent());
    const bool multipleSplits = input.splits.splitCount > 1;

    // Stable fit reaches further along the view axis so the cull sphere's
    // rim is covered; its corners are taken in view space.
    float rangeScale = 1.0f;
    Matrix4x4f cornerSource = input.clipToWorld;
    if (stable)
    {
        Matrix4x4f inverse;
        InvertMatrix4x4_Full(input.implicitProjection.GetPtr(), inverse.GetPtr());
        rangeScale = CalculateStableFitRangeScale(inverse, input.projectionFar, input.isOrthographic, input.fieldOfView);
        cornerSource = inverse;
    }
    const float range = input.projectionFar - input.projectionNear;

    for (int row = 0; row < output.layout.rows; ++row)
    {
        for (int column = 0; column < output.layout.columns; ++column)
        {
            const int c = output.cascadeCount;
            if (c >= kMaxShadowCascades)
                return;
            ShadowCascadeInfo& cascade = output.cascades[c];
            cascade.worldToShadowTexture.SetIdentity();
            // Counted before the early exits, so a disabled cascade still uses up its atlas tile
            // and the following ones keep their places.
            output.cascadeCount = c + 1;

            if (emptyCasters)
            {
                DisableCascade(cascade);
                continue;
            }
            // The share of the near-to-far range that shadows cover: near 1, far 101 and distance
            // 51 give 0.5 at scale 1. The negated comparison below also rejects NaN.
            const float t = (rangeScale * input.shadowDistance - input.projectionNear) / range;
            if (!(t > 1e-5f))
            {
                cascade.enabled = false;
                continue;
            }

            Vector3f corners[8];
            GetFrustumPoints(cornerSource, corners);
            // Split fractions are relative to the shadowed part. With t at 0.5, fractions 0 and
            // 0.2 cut the frustum from 0 to 0.1, which is depth 1 to 11 in that example.
            const float fromFraction = t * input.splits.fractions[c];
            const float toFraction = t * input.splits.fractions[c + 1];
            cascade.splitNear = input.projectionNear + range * fromFraction;
            cascade.splitFar = input.projectionNear + range * toFraction;
            Vector3f slice[8];
            GetFrustumPortion(corners, fromFraction, toFraction, slice);

            if (!stable)
            {
                hullScratch.clear();
                CalculateFocusedLightHull(slice, forward, input.receiverBounds, hullScratch);
                // Without points the box below would stay inverted and infinite.
                if (hullScratch.empty())
                {
                    DisableCascade(cascade);
                    continue;
                }
            }

            // A provisional origin for measuring the box in light axes; the snapped position
            // replaces it further down.
            const Vector3f lightPosition = casterCentre - forward * (1.2f * casterRadius);
            cascade.lightMatrix.SetPositionAndOrthoNormalBasis(lightPosition, right, up, forward);

            Vector3f boxMin, boxMax;
            if (stable)
            {
                Vector3f viewCentre;
                float radius = 0.0f;
                CalculateBoundingSphereFromFrustumPoints(slice, viewCentre, radius);
                // A sphere centred 20 ahead with radius 15 reaches 35, but a shadow distance of 30
                // caps it there.
                cascade.splitFar = std::min(radius + std::fabs(viewCentre.z), input.shadowDistance);
                cascade.sphereCentre = input.cameraToWorld.MultiplyPoint3(viewCentre);
                cascade.sphereRadius = radius;
                const Vector3f relative = cascade.sphereCentre - lightPosition;
                const Vector3f local(Dot(relative, right), Dot(relative, up), Dot(relative, forward));
                // A cube around the sphere has the same size however the camera turns, which keeps
                // the texel size steady enough for snapping to work.
                boxMin = local - Vector3f(radius, radius, radius);
                boxMax = local + Vector3f(radius, radius, radius);
            }
            else
            {
                boxMin = Vector3f::infinityVec;
                boxMax = -Vector3f::infinityVec;
                for (const Vector3f& p : hullScratch)
                {
                    const Vector3f relative = p - lightPosition;
                    const Vector3f local(Dot(relative, right), Dot(relative, up), Dot(relative, forward));
                    boxMin = min(boxMin, local);
                    boxMax = max(boxMax, local);
                }
            }

            float width = boxMax.x - boxMin.x;
            float height = boxMax.y - boxMin.y;
            const float depth = boxMax.z - boxMin.z;
            // At least one texel, so the divisions below cannot hit zero.
            const float tileWidth = static_cast<float>(std::max(output.layout.tileWidth, 1));
            const float tileHeight = static_cast<float>(std::max(output.layout.tileHeight, 1));
            // A box 100 wide on a 1000-texel tile grows to 101, half of it on each side. A lone
            // cascade has no neighbouring tile and needs no border.
            if (multipleSplits)
            {
                // Ten texels of border so filtering never reads the next tile.
                width += width / tileWidth * 10.0f;
                height += height / tileHeight * 10.0f;
            }
            // Taken after the border is added, because snapping must use the texel size that is
            // really rendered.
            cascade.texelSizeX = width / tileWidth;
            cascade.texelSizeY = height / tileHeight;

            const Vector3f boxCentreLocal = (boxMin + boxMax) * 0.5f;
            const Vector3f boxCentre = lightPosition + right * boxCentreLocal.x + up * boxCentreLocal.y + forward * boxCentreLocal.z;
            const Vector3f snapped = SnapShadowCameraToTexelGrid(boxCentre, right, up, forward,
                Vector2f(cascade.texelSizeX, cascade.texelSizeY), depth);
            cascade.lightMatrix.SetPositionAndOrthoNormalBasis(snapped, right, up, forward);

            // Matches the 1.2 half-depth pull-back in SnapShadowCameraToTexelGrid. For depth 20
            // the camera sits 12 before the centre and the box spans 2 to 22, inside near 1 and
            // far 23. A positive offset moves the near plane back, even behind the camera, which
            // an orthographic projection permits.
            cascade.nearClip = 0.1f * depth * 0.5f - 10.0f * std::max(input.nearPlaneOffset, 0.0f);
            cascade.farClip = 2.3f * depth * 0.5f;
            cascade.projection.SetOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, cascade.nearClip,
                cascade.farClip);

            // The shadow camera looks down its forward axis: flip it to the
            // view convention of looking down minus z before inverting.
            Matrix4x4f flipped = cascade.lightMatrix;
            for (int r = 0; r < 3; ++r)
                flipped.Get(r, 2) = -flipped.Get(r, 2);
            InvertMatrix4x4_Full(flipped.GetPtr(), cascade.worldToView.GetPtr());
            // The depth flip goes into the composed matrices only; cascade.projection stays
            // unflipped.
            cascade.worldToClip = ShadowProjectionForComposition(input.reversedZ, cascade.projection) * cascade.worldToView;
            cascade.worldToShadowTexture = bias * cascade.worldToClip;
            cascade.enabled = true;

            output.splitSpheres[c] = Vector4f(cascade.sphereCentre, cascade.sphereRadius * cascade.sphereRadius);
            // The tile matrix comes last, moving the cascade's own 0 to 1 texture space into its
            // part of the atlas. The cascade record keeps the matrix without the tile.
            output.worldToShadow[c] = ShadowAtlasTileMatrix(output.layout, column, row) * cascade.worldToShadowTexture;
        }
    }
}

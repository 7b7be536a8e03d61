/*
 * Flattens one camera's culling parameters into the record that caster culling and the shadow map
 * jobs read. The plain copies come first because the later steps work from the copied fields: the
 * frustum cut at the shadow distance, the camera-far plane and the cull sphere. The caster planes
 * are cleared last, for the per-light culling to fill.
 */
#include "Runtime/Camera/Shadows/ShadowJobData.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"

#include <cstring>

void SetupShadowCullData(const ScriptableCullingParameters& camera, const ShaderReplaceData& replace,
    const SceneCullingParameters* scene, float shadowDistance, ShadowProjection projection, ShadowCasterCullData& out)
{
    out.sceneCullParameters = scene;
    out.cameraToWorld = camera.cameraToWorld;
    out.clipToWorld = camera.clipToWorld;
    out.cullingWorldToClip = camera.cullingMatrix;
    out.worldToClip = camera.cameraWorldToClip;
    out.implicitProjection = camera.implicitProjection;
    out.cullingMatrix = camera.cullingMatrix;
    out.cullingMask = camera.cameraCullingMask;
    out.cameraPosition = camera.lodParameters.cameraPosition;
    out.viewDirection = camera.viewDirection;
    out.viewportWidth = camera.cameraPixelRect.width;
    out.viewportHeight = camera.cameraPixelRect.height;
    // A null scene counts as mono. The two stereo matrices are then left as they were, so test
    // this flag before reading them.
    out.stereo = scene != nullptr && scene->stereo != 0;
    if (out.stereo)
    {
        out.stereoWorldToClip[0] = camera.stereoWorldToClip[0];
        out.stereoWorldToClip[1] = camera.stereoWorldToClip[1];
    }
    out.isOrthographic = camera.lodParameters.isOrthographic != 0;
    out.orthographicSize = camera.lodParameters.orthoSize;
    out.cameraPixelHeight = float(camera.lodParameters.cameraPixelHeight);
    out.fieldOfView = camera.lodParameters.fieldOfView;
    out.aspect = camera.aspect;
    out.projectionNear = camera.projectionNear;
    out.projectionFar = camera.projectionFar;
    out.cameraNear = camera.nearPlane;
    out.cameraFar = camera.farPlane;
    out.farPlaneWorldLength = camera.farPlaneWorldSpaceLength;
    std::memcpy(out.layerCullDistances, camera.cameraLayerCullDistances, sizeof(out.layerCullDistances));
    out.layerCullSpherical = camera.cameraLayerCullSpherical;
    out.obliqueProjection = camera.isOblique;
    out.replacementShader = replace.replacementShader;
    out.replacementTag = replace.replacementTag.id;
    out.shadowDistance = shadowDistance;

    // The frustum the cascades are cut from ends at the shadow distance.
    if (camera.isImplicitProjection)
    {
        Matrix4x4f shadowProjection;
        if (out.isOrthographic)
        {
            const float size = out.orthographicSize;
            shadowProjection.SetOrtho(-size * out.aspect, size * out.aspect, -size, size, out.projectionNear, shadowDistance);
        }
        else
        {
            shadowProjection.SetPerspective(out.fieldOfView, out.aspect, out.projectionNear, shadowDistance);
        }
        // The cut projection times the inverted camera matrix is world to clip; inverting that
        // product gives a clip volume in world space whose far face lies at the shadow distance.
        Matrix4x4f worldToCamera;
        InvertMatrix4x4_Full(out.cameraToWorld.GetPtr(), worldToCamera.GetPtr());
        const Matrix4x4f worldToShadowClip = shadowProjection * worldToCamera;
        InvertMatrix4x4_Full(worldToShadowClip.GetPtr(), out.shadowClipToWorld.GetPtr());
        out.shadowFarPlane = shadowDistance;
    }
    else
    {
        // A projection that was set directly can't be rebuilt from field of view and aspect, so
        // the uncut camera matrix is kept and shadowFarPlane records the depth it really ends at.
        out.shadowClipToWorld = out.clipToWorld;
        out.shadowFarPlane = out.projectionFar;
    }

    out.nearPlaneBaseDistance = Dot(out.viewDirection, out.cameraPosition);
    for (int i = 0; i < 6; ++i)
    {
        out.shadowFrustumPlanes[i] = camera.shadowFrustumPlanes[i];
        out.cameraFrustumPlanes[i] = camera.shadowFrustumPlanes[i];
    }
    // Only the distance changes, which relies on a far normal pointing back along the view
    // direction. A camera at z = 10 looking along +z with a far distance of 100 gives 110, so a
    // point at z = 105 is 5 inside.
    out.cameraFrustumPlanes[kShadowPlaneFar].distance = out.nearPlaneBaseDistance + out.cameraFar;

    const ShadowCullSphere sphere = CalculateShadowCullSphere(projection == kShadowProjectionStableFit, out.cameraPosition,
        out.viewDirection, out.isOrthographic, out.fieldOfView, shadowDistance);
    out.shadowCullCentre = sphere.centre;
    out.shadowCullRadius = sphere.radius;
    out.shadowCullRadiusSq = sphere.radiusSq;
    out.useShadowCullSphere = sphere.useSphere;
    // Planes of an earlier light must not survive in a reused record.
    out.casterCullPlanes = ShadowSplitPlanes();
}

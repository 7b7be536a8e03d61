/*
 * Draws a viewport quad whose corners carry camera-derived vectors, and folds a light's culling
 * mask into channel bits. The overload without an eye chooses the eyes; the other does the drawing
 * and puts back the stereo state it saved.
 */
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/LightingLayers.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

void RenderFullScreenQuad(GfxDevice& device, const Camera& camera, VertexInputMasks masks, const Rectf& rect, float depth, int eye)
{
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // Both branches below must fill normals in this corner order, since normals[i] is sent with
    // corners[i].
    const Vector3f corners[4] = {Vector3f(x, y, 0), Vector3f(x, y + h, 0), Vector3f(x + w, y + h, 0), Vector3f(x + w, y, 0)};
    Vector3f normals[4];
    const bool stereoEye = eye == 0 || eye == 1;
    TargetEyeMask previousMask = kTargetEyeMaskBoth;
    if (stereoEye)
    {
        device.SaveStereoConstants();
        previousMask = device.GetSinglePassStereoEyeMask();
        device.SetSinglePassStereoEyeMask(eye == 0 ? kTargetEyeMaskLeft : kTargetEyeMaskRight);
        Matrix4x4f ortho;
        // Maps 0 to 1 across the viewport, so a rect of (0.5, 0, 0.5, 1) covers its right half.
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        const MonoOrStereoscopicEye which = MonoOrStereoscopicEye(eye);
        device.SetStereoMatrix(which, kShaderMatProj, ortho);
        device.SetStereoMatrix(which, kShaderMatView, Matrix4x4f::identity);
        device.SetWorldMatrix(Matrix4x4f::identity);
        camera.CalculateViewportRayVectors(rect, depth, eye, normals);
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            normals[i] = camera.ViewportToCameraPoint(Vector3f(corners[i].x, corners[i].y, depth));
    }
    device.ImmediateBegin(kPrimitiveQuads, masks);
    for (int i = 0; i < 4; ++i)
    {
        // The normal goes first because the vertex call emits a vertex with the current normal.
        device.ImmediateNormal(normals[i].x, normals[i].y, normals[i].z);
        device.ImmediateVertex(corners[i].x, corners[i].y, 0.0f);
    }
    device.ImmediateEnd();
    if (stereoEye)
    {
        device.RestoreStereoConstants();
        device.SetSinglePassStereoEyeMask(previousMask);
    }
}

void RenderFullScreenQuad(GfxDevice& device, const Camera& camera, VertexInputMasks masks, const Rectf& rect, float depth)
{
    if (device.GetSinglePassStereo() != kSinglePassStereoNone)
    {
        RenderFullScreenQuad(device, camera, masks, rect, depth, 0);
        RenderFullScreenQuad(device, camera, masks, rect, depth, 1);
        return;
    }
    // Eye 2 fails the 0-or-1 test, so no stereo state is touched.
    RenderFullScreenQuad(device, camera, masks, rect, depth, 2);
}

uint32_t LightMask(uint32_t cullingMask, const LightingLayers& layers)
{
    if (cullingMask == 0xFFFFFFFFu)
        return 0;
    uint32_t out = 0;
    for (int layer = 0; layer < 32; ++layer)
    {
        const int32_t channel = layers.layerChannel[layer];
        // The range test keeps the shift defined. One unlit layer is enough to set a channel it
        // shares with lit ones. Mask 0xFFFFFFFD with layer 1 on channel 3 gives 1 << 3 = 8.
        if ((cullingMask & (1u << layer)) == 0 && channel >= 0 && channel < 32)
            out |= 1u << channel;
    }
    return out;
}

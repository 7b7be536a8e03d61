#pragma once
// The motion-vector pass: writes the camera's motion-vector texture, first
// for camera motion with a full-screen quad, then per object for objects
// that moved or that ask for it. It runs from the render loop (installed
// in its functions at start-up) when the camera's depth-texture mode asks
// for depth and motion vectors and the graphics settings name a usable
// motion-vector shader.
//
// Matrices: the previous view-projection comes from the camera's stash of
// the last frame; the non-jittered one is computed now; after the pass the
// non-jittered matrix is stashed for the next frame.
//
// Threads: preparation on the main thread; the object draws on graphics
// jobs ordered by the device.
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

class Camera;
class RenderLoopContext;
struct RenderNode;

struct MotionVectorMatrices
{
    Matrix4x4f previousViewProjection;
    Matrix4x4f nonJitteredViewProjection;
    Matrix4x4f stereoPrevious[2];
    Matrix4x4f stereoNonJittered[2];
};

// The motion-vector shader is set and supported and the motion-vector
// format can be rendered to.
bool SupportsMotionVectors();
// Device projection of the non-jittered projection (eye 2: mono) times the view.
Matrix4x4f GetNonJitteredViewProjectionMatrix(const Camera& camera, int eye);
void SetupMotionMatrices(const Camera& camera, MotionVectorMatrices& out);
void StashMotionMatricesInCamera(Camera& camera, const MotionVectorMatrices& matrices);

// Whether an object gets its own motion-vector draw: by the renderer's
// motion-vector mode (0 never, 2 always, 1 when it keeps last-position data,
// moved this frame, or its shader writes motion vectors itself).
bool ObjectNeedsMotionVectors(const RenderNode& node, uint32_t rendererUpdateFrame, bool shaderHasMotionPass);

void DoMotionVectorRenderLoop(RenderLoopContext& context);

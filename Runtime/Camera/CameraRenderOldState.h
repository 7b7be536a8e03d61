#pragma once
// The device and render-manager state saved around a render outside the
// per-frame camera lists (a stand-alone or cubemap render of a camera, the
// environment-lighting generation): viewport, scissor, current camera and
// stack state, bound render texture, sRGB write, matrices, and the two
// camera texture values of the pass context.
//
// Objects are kept by instance ID: a camera or texture destroyed meanwhile
// is not touched again (no current camera, the back buffer).
//
// Threads: main thread.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>

class CameraStackRenderingState;
struct ShaderPassContext;

struct CameraRenderOldState
{
    RectInt viewport;
    RectInt scissorRect;
    int32_t currentCameraID = 0;
    CameraStackRenderingState* currentStackState = nullptr;
    int32_t activeRenderTextureID = 0;
    bool sRGBWrite = false;
    bool scissorEnabled = false;
    Matrix4x4f worldMatrix;
    Matrix4x4f viewMatrix;
    Matrix4x4f projectionMatrix;
    ShaderPropertySheet::TextureProperty cameraDepthTexture;
    ShaderPropertySheet::TextureProperty cameraDepthNormalsTexture;
};

void StoreRenderState(CameraRenderOldState& state, ShaderPassContext& passContext);
void RestoreRenderState(const CameraRenderOldState& state, ShaderPassContext& passContext);

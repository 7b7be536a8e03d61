// Feeds outside bytes to a camera's readers: the streamed reader and the
// reader that checks type trees, with the current tree and the older one
// whose orthographic flag has its former name. The first byte picks the
// reader; the rest is the data. A tag manager exists, so that a target
// reference can name an object of the wrong class. Whatever the bytes, the
// load-time repairs leave a rendering path in [-1, 3], a field of view in
// [0.00001, 179] and (with finite planes) a far plane beyond the near one;
// the matrices, rectangles and conversions answer without fault and the
// camera writes back.
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Tests/CameraFileForms.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    Object::Produce<TagManager>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const TypeTree s_Current = MakeTypeTree<camerafileforms::CameraFormV2>();
    static const TypeTree s_Former = MakeTypeTree<camerafileforms::CameraFormFormerName>();
    Camera* camera = Object::Produce<Camera>();
    const uint8_t mode = data[0] % 3;
    if (mode == 0)
    {
        StreamedBinaryRead reader(data + 1, size - 1);
        camera->VirtualRedirectTransfer(reader);
    }
    else
    {
        SafeBinaryRead reader(mode == 1 ? s_Current : s_Former, data + 1, size - 1);
        camera->VirtualRedirectTransfer(reader);
    }
    camera->CheckConsistency();

    FuzzCheck(camera->GetRenderingPath() >= -1 && camera->GetRenderingPath() <= 3);
    FuzzCheck(camera->GetVerticalFieldOfView() >= 0.00001f && camera->GetVerticalFieldOfView() <= 179.0f);
    if (std::isfinite(camera->GetNear()) && std::isfinite(camera->GetFar()) && std::fabs(camera->GetNear()) < 1e30f)
        FuzzCheck(camera->GetFar() >= camera->GetNear() + 0.01f);
    if (!camera->GetOrthographic() && std::isfinite(camera->GetNear()))
        FuzzCheck(camera->GetNear() >= 0.01f);
    (void)camera->GetTargetTexture();
    (void)camera->IsValidToRender();
    (void)camera->GetProjectionMatrix();
    (void)camera->GetCameraRect(true);
    Matrix4x4f sky;
    camera->GetSkyboxProjectionMatrix(camera->GetNear(), sky);
    (void)camera->ViewportToCameraPoint(Vector3f(0.5f, 0.5f, 10.0f));
    (void)camera->WorldToViewportPoint(Vector3f(1.0f, 2.0f, 3.0f));
    float width = 0.0f, height = 0.0f;
    camera->GetFrustumPlaneSizeAt(5.0f, width, height);

    StreamedBinaryWrite writer;
    camera->VirtualRedirectTransfer(writer);
    DestroySingleObject(camera);
    return 0;
}

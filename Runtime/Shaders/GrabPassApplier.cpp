/*
 * Routes a grab met during pass application to the caller's GrabPasses set or, without one, to an
 * immediate grab for the camera in s_CurrentCamera. Pass application reaches ApplyGrab only
 * through the function pointer that InstallGrabPassApplier sets.
 */
#include "Runtime/Shaders/GrabPassApplier.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/GrabPasses.h"
#include "Runtime/Shaders/PassApply.h"

namespace
{
    const GrabPassCamera* s_CurrentCamera = nullptr;

    void ApplyGrab(ZezadoDad::FastPropertyName textureName, ShaderPassContext& context, GrabPasses* grabPasses)
    {
        if (context.properties == nullptr)
            return;
        // See the header: the context's sheet is the caller's mutable sheet.
        ShaderPropertySheet& sheet = const_cast<ShaderPropertySheet&>(*context.properties);
        // A set without an entry for the name publishes nothing; there is no fallback to the
        // immediate grab.
        if (grabPasses != nullptr)
            grabPasses->ApplyGrabPass(textureName, sheet);
        else
            GrabPasses::ApplyGrabPassMainThread(textureName, s_CurrentCamera, sheet);
    }

    RegisterRuntimeInitializeAndCleanup s_GrabPassApplier([](void*) { InstallGrabPassApplier(); }, [](void*) { RemoveGrabPassApplier(); }, 0);
}

void SetCurrentGrabPassCamera(const GrabPassCamera* camera) { s_CurrentCamera = camera; }
const GrabPassCamera* GetCurrentGrabPassCamera() { return s_CurrentCamera; }

void InstallGrabPassApplier() { ZezadoDad::SetGrabPassApplier(&ApplyGrab); }

void RemoveGrabPassApplier()
{
    if (ZezadoDad::GetGrabPassApplier() == &ApplyGrab)
        ZezadoDad::SetGrabPassApplier(nullptr);
}

/*
 * Keeps the shared context and its global sheet in one heap object that the registered runtime
 * callbacks create and destroy. While it lives, its sheet is also installed as the default
 * pass-context sheet. Both getters test the same pointer, so their results turn null together.
 */
#include "Runtime/Shaders/SharedPassContext.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"

namespace
{
    struct SharedPassContextStorage
    {
        SharedPassContextStorage() : globals(kMemShader) { context.properties = &globals; }

        ShaderPropertySheet globals;
        ShaderPassContext context;
    };

    SharedPassContextStorage* s_Shared = nullptr;

    RegisterRuntimeInitializeAndCleanup s_SharedPassContextCallbacks(
        [](void*) { ShaderPassContextInitialize(); }, [](void*) { ShaderPassContextCleanup(); }, 0);
}

void ShaderPassContextInitialize()
{
    if (s_Shared != nullptr)
        return;
    s_Shared = ZELTO_NEW(SharedPassContextStorage, kMemShader)();
    ZezadoDad::SetDefaultPassContextSheet(&s_Shared->globals);
}

void ShaderPassContextCleanup()
{
    if (s_Shared == nullptr)
        return;
    // A default installed by someone else is left alone. If it is still this sheet, it must be
    // cleared before the delete, or it would dangle.
    if (ZezadoDad::GetDefaultPassContextSheet() == &s_Shared->globals)
        ZezadoDad::SetDefaultPassContextSheet(nullptr);
    ZELTO_DELETE(s_Shared, kMemShader);
    s_Shared = nullptr;
}

ShaderPassContext* GetSharedPassContext()
{
    return s_Shared != nullptr ? &s_Shared->context : nullptr;
}

ShaderPropertySheet* GetSharedGlobalProperties()
{
    return s_Shared != nullptr ? &s_Shared->globals : nullptr;
}

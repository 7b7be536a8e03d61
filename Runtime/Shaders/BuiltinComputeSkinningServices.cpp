#include "Runtime/Shaders/BuiltinComputeSkinningServices.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/ComputeShader.h"

namespace
{
    BuiltinComputeSkinningServices s_Services;
    ComputeSkinningServices* s_Previous = nullptr;

    RegisterRuntimeInitializeAndCleanup s_Registrar([](void*) { s_Previous = SetComputeSkinningServices(&s_Services); },
                                                    [](void*) {
                                                        if (SetComputeSkinningServices(s_Previous) != &s_Services)
                                                            SetComputeSkinningServices(nullptr);
                                                        s_Previous = nullptr;
                                                    },
                                                    0);
}

ComputeShader* BuiltinComputeSkinningServices::LookUp(const char* name)
{
    // By instance ID: the row lookup that logs a missing resource would log
    // every frame on a data folder without the shader.
    BuiltinResourceManager& resources = GetBuiltinResourceManager();
    if (!resources.AreAllResourcesAllowed())
        return nullptr;
    const int32_t id = resources.GetResourceInstanceID(TypeOf<ComputeShader>(), name);
    if (id == 0)
        return nullptr;
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->Is<ComputeShader>() ? static_cast<ComputeShader*>(object) : nullptr;
}

ComputeShader* BuiltinComputeSkinningServices::FindBuiltinComputeShader(const char* name)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        return nullptr;
    ComputeShader* shader = LookUp(name);
    // Kernels exist only once a variant for the running device was built,
    // and have programs only on a device that compiles compute programs
    // itself (a threaded client forwards none).
    return shader != nullptr && shader->GetKernelCount() > 0 && shader->GetKernelProgram(0).IsValid() ? shader : nullptr;
}

void BuiltinComputeSkinningServices::SetValueParam(ComputeShader* shader, int32_t name, int size, const void* data)
{
    if (size > 0)
        shader->SetValueParam(ZezadoDad::FastPropertyName(name), size_t(size), data, false);
}

void BuiltinComputeSkinningServices::SetBufferParam(ComputeShader* shader, unsigned int kernel, int32_t name, ComputeBufferID buffer)
{
    shader->SetBufferParam(kernel, ZezadoDad::FastPropertyName(name), buffer, false);
}

void BuiltinComputeSkinningServices::DispatchComputeShader(ComputeShader* shader, unsigned int kernel, int groupsX, int groupsY, int groupsZ)
{
    // No vertices: nothing to do, and the shader would refuse an empty grid.
    if (groupsX < 1 || groupsY < 1 || groupsZ < 1)
        return;
    shader->DispatchComputeShader(kernel, groupsX, groupsY, groupsZ, nullptr);
}

// The internal call of the script API's ComputeShader class: a kernel's
// index by name. A name the shader has no kernel for is raised as the
// argument exception "Kernel '<name>' not found." (nothing is logged: the
// caller gets the failure).
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
    // The first kernel of that name in the running variant, or -1.
    int FindKernel(const ComputeShader& shader, ZezadoDad::FastPropertyName name)
    {
        const ComputeShaderVariant* variant = shader.GetRunningVariant();
        if (variant == nullptr)
            return -1;
        for (size_t k = 0; k < variant->kernels.size() && k < size_t(shader.GetKernelCount()); ++k)
            if (variant->kernels[k].name == name)
                return int(k);
        return -1;
    }
}

int32_t ComputeShader_CUSTOM_FindKernel(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* name)
{
    Marshalling::StringMarshaller name_;
    name_ = name;
    const ComputeShader& shader = Marshalling::NativeOrRaise<ComputeShader>(Marshalling::ToObject(self));
    const int kernel = FindKernel(shader, ZezadoDad::FastPropertyName(name_.GetString().c_str()));
    if (kernel < 0)
        scripting_raise_exception(Scripting::CreateArgumentException("Kernel '%s' not found.", name_.GetString().c_str()));
    return kernel;
}

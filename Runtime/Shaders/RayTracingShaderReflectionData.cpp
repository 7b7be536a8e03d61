/*
 * Copies a ray-tracing shader's reflection data so that the copy shares no array with its source.
 * Flat arrays go through one helper, while constant buffers and functions are rebuilt record by
 * record because they hold an array or a string of their own.
 */
#include "Runtime/Shaders/RayTracingShaderReflectionData.h"

namespace
{
    // A copy of the array in storage of its own, under the source's label.
    template<class T>
    dynamic_array<T> DeepCopy(const dynamic_array<T>& source)
    {
        dynamic_array<T> copy(source.get_memory_label());
        copy.reserve(source.size());
        for (const T& element : source)
            copy.push_back(element);
        return copy;
    }
}

// A member added to the struct must be added here too, or copies silently get its default value.
RayTracingShaderResources::RayTracingShaderResources(const RayTracingShaderResources& other)
    : textures(DeepCopy(other.textures))
    , builtinSamplers(DeepCopy(other.builtinSamplers))
    , buffers(DeepCopy(other.buffers))
    , outputs(DeepCopy(other.outputs))
    , constantBuffers(other.constantBuffers.get_memory_label())
    , reserved(DeepCopy(other.reserved))
{
    constantBuffers.reserve(other.constantBuffers.size());
    for (const RayTracingShaderConstantBuffer& cb : other.constantBuffers)
    {
        RayTracingShaderConstantBuffer& copy = constantBuffers.emplace_back();
        copy.header = cb.header;
        // Copied separately from the header, so the new record's parameters have their own
        // storage.
        copy.params = DeepCopy(cb.params);
    }
}

// Both scopes go through the resources' copy constructor above.
RayTracingShaderReflectionData::RayTracingShaderReflectionData(const RayTracingShaderReflectionData& other)
    : functions(other.functions.get_memory_label())
    , resources{ other.resources[0], other.resources[1] }
    , code(DeepCopy(other.code))
    , hasErrors(other.hasErrors)
{
    functions.reserve(other.functions.size());
    for (const RayTracingShaderFunctionDesc& f : other.functions)
    {
        RayTracingShaderFunctionDesc& copy = functions.emplace_back();
        // Passing pointer and length copies the characters themselves, including any embedded
        // null.
        copy.name.assign(f.name.c_str(), f.name.size());
        copy.kind = f.kind;
        copy.attributes = f.attributes;
    }
}

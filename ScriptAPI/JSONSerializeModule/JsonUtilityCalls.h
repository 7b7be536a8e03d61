// Calls of ZeltoEngine.JsonUtility from script code of another assembly:
// each call finds the method in "ZeltoEngine.JSONSerializeModule.dll" through
// the runtime (opening the assembly when needed) and invokes it; what the
// method raises is raised on into the caller. FromJson<T> is the generic
// form: FromJson(json, typeof(T)) cast to T (a class pointer, or a value
// type unboxed; a null result for a value type raises
// NullReferenceException, as the cast does).
#pragma once

#include "Platform/Pelmar/ScriptReflection.h"

#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>

namespace zeltoengine::jsonutility
{
namespace detail
{
    inline PelmarObject* Invoke(const char* name, std::initializer_list<pelmar::TypeRef> parameters, void** arguments)
    {
        const pelmar::TypeRef type = pelmar::TypeRef::GetType("ZeltoEngine.JsonUtility, ZeltoEngine.JSONSerializeModule");
        if (type.IsNull())
            pelmar::Throw("TypeLoadException", "ZeltoEngine.JsonUtility cannot be found in ZeltoEngine.JSONSerializeModule");
        PelmarMethod* method = pelmar::GetMethod(type.Class(), name, pelmar::kBindingStatic | pelmar::kBindingPublic,
                                                 std::span<const pelmar::TypeRef>(parameters.begin(), parameters.size()));
        if (method == nullptr)
            pelmar::Throw("MissingMethodException", name);
        PelmarObject* exception = nullptr;
        PelmarObject* result = pelmar_runtime_invoke(method, nullptr, arguments, &exception);
        if (exception != nullptr)
            pelmar_raise_exception(exception);
        return result;
    }
} // namespace detail

inline PelmarString* ToJson(PelmarObject* obj, bool prettyPrint = false)
{
    void* arguments[] = {obj, &prettyPrint};
    return reinterpret_cast<PelmarString*>(
        detail::Invoke("ToJson", {pelmar::TypeRef::Of<PelmarObject*>(), pelmar::TypeRef::Of<bool>()}, arguments));
}

inline PelmarObject* FromJson(PelmarString* json, pelmar::TypeRef type)
{
    void* arguments[] = {json, type.Get()};
    return detail::Invoke("FromJson", {pelmar::TypeRef::Of<PelmarString*>(), pelmar::TypeRef::Of<pelmar::TypeRef>()},
                          arguments);
}

template<class T>
T FromJson(PelmarString* json)
{
    if constexpr (std::is_pointer_v<T>)
    {
        PelmarObject* result = FromJson(json, pelmar::TypeRef::Of<T>());
        return reinterpret_cast<T>(result);
    }
    else
    {
        PelmarObject* result = FromJson(json, pelmar::TypeRef::Of<T>());
        if (result == nullptr)
            pelmar::ThrowNullReference();
        T value;
        std::memcpy(&value, pelmar_object_unbox(result), sizeof(T));
        return value;
    }
}
} // namespace zeltoengine::jsonutility

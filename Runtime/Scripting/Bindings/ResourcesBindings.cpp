// Wrappers of ZeltoEngine.Resources that do not start operations: loading an
// asset of the resources index by path and script type.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/ResourceManager.h"

namespace
{
    // The engine type a script class stands for: its own, or that of the
    // nearest base class that has one (script classes derived from engine
    // classes); null for classes outside the engine's object classes.
    const Zelto::Type* NativeTypeOfClass(ScriptingClassPtr klass)
    {
        for (ScriptingClassPtr current = klass; current != nullptr; current = scripting_class_get_parent(current))
            if (const void* type = scripting_class_get_zeltoclassinformation(current))
                return static_cast<const Zelto::Type*>(type);
        return nullptr;
    }
}

ScriptingBackendNativeObjectPtrOpaque* Resources_CUSTOM_Load(ScriptingBackendNativeStringPtrOpaque* path, ScriptingBackendNativeObjectPtrOpaque* type)
{
    if (type == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("systemTypeInstance"));
    Marshalling::StringMarshaller path_;
    path_ = path;
    ScriptingClassPtr klass = scripting_class_from_systemtypeinstance(reinterpret_cast<ScriptingSystemTypeObjectPtr>(type));
    const Zelto::Type* nativeType = NativeTypeOfClass(klass);
    if (nativeType == nullptr)
        return nullptr;
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(ResourcesLoad(path_.GetString(), nativeType));
    // An object whose script class is not the one asked for is no match.
    if (wrapper != nullptr && !scripting_class_is_subclass_of(scripting_object_get_class(wrapper), klass))
        return nullptr;
    return Marshalling::ToOpaque(wrapper);
}

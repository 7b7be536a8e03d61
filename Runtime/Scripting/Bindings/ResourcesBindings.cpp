// Wrappers of ZeltoEngine.Resources and ZeltoEngine.AsyncOperation: loading
// an asset of the resources index by path and script type, starting the
// unused-asset collection as an operation script code can wait on, and the
// operation object's finaliser.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/UnloadUnusedAssetsOperation.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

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

namespace
{
    // The script class of operations: the core table's, or the core
    // module's class of that name while the tables are not filled.
    ScriptingClassPtr AsyncOperationClass()
    {
        if (const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr(); classes != nullptr && classes->asyncOperation != nullptr)
            return classes->asyncOperation;
        return scripting_class_from_fullname("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "AsyncOperation");
    }
}

namespace Resources_Bindings
{
    // A script AsyncOperation holding a new collection in m_Ptr (the
    // creation reference is the script object's, dropped by its finaliser),
    // the operation holding the script object until it is done. Null, and
    // no collection queued, when the core module has no operation class with
    // an m_Ptr field.
    ScriptingObjectPtr UnloadUnusedAssets()
    {
        ScriptingClassPtr klass = AsyncOperationClass();
        ScriptingFieldPtr field = klass != nullptr ? scripting_class_get_field_from_name(klass, "m_Ptr") : nullptr;
        if (field == nullptr)
            return nullptr;
        ScriptingObjectPtr object = scripting_object_new(klass);
        if (object == nullptr)
            return nullptr;
        UnloadUnusedAssetsOperation* operation = CreateUnloadUnusedAssetsOperation(true, false);
        *reinterpret_cast<AsyncOperation**>(reinterpret_cast<char*>(object) + scripting_field_get_offset(field)) = operation;
        operation->SetCachedScriptingObject(object);
        return object;
    }
}

ScriptingBackendNativeObjectPtrOpaque* Resources_CUSTOM_UnloadUnusedAssets()
{
    return Marshalling::ToOpaque(Resources_Bindings::UnloadUnusedAssets());
}

void AsyncOperation_CUSTOM_InternalDestroy(void* operation)
{
    AsyncOperationBindings::InternalDestroy(static_cast<AsyncOperation*>(operation));
}

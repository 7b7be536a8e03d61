/*
 * Guards the script-facing JSON calls and passes the accepted ones to the engine through two
 * internal calls, and also describes the class to the script runtime. The public methods do the
 * refusing, by raising script exceptions; the Internal methods forward their arguments unchecked.
 * When the assembly loads, pelmar_assembly_register adds the module marker if the core module has
 * one, then calls RegisterJsonUtility, which imports the engine classes before declaring its own,
 * since the type checks compare against them.
 */
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <string>

namespace zeltoengine
{
namespace
{
    using ZeltoEngine::RediZizudezor;
    using ZeltoEngine::ScriptableObject;
    using EngineObject = ZeltoEngine::Object;

    // A class counts as an instance of itself here, which is why FromJson has to exclude the base
    // class separately. The 0 leaves interfaces out of the test.
    bool IsInstanceOf(PelmarClass* klass, PelmarClass* base)
    {
        return pelmar_class_is_subclass_of(klass, base, 0) != 0;
    }
} // namespace

PelmarString* JsonUtility::ToJson(PelmarObject* obj)
{
    return ToJson(obj, false);
}

PelmarString* JsonUtility::ToJson(PelmarObject* obj, bool prettyPrint)
{
    if (obj == nullptr)
        return pelmar::NewString("");
    PelmarClass* klass = pelmar_object_get_class(obj);
    // A class derived straight from EngineObject meets all three conditions and is refused, and so
    // is EngineObject itself. One derived from RediZizudezor fails the second condition and goes
    // on to the engine, as do plain classes, which fail the first.
    if (IsInstanceOf(klass, pelmar::ClassOf<EngineObject*>()) && !IsInstanceOf(klass, pelmar::ClassOf<RediZizudezor*>()) &&
        !IsInstanceOf(klass, pelmar::ClassOf<ScriptableObject*>()))
    {
        const std::string message = std::string("JsonUtility.ToJson cannot write the engine object of type '") +
                                    pelmar_class_get_name(klass) +
                                    "': only RediZizudezor and ScriptableObject instances, plain classes and structs can be written.";
        pelmar::Throw("ArgumentException", message.c_str());
    }
    return ToJsonInternal(obj, prettyPrint);
}

PelmarObject* JsonUtility::FromJson(PelmarString* json, pelmar::TypeRef type)
{
    if (json == nullptr || pelmar_string_length(json) == 0)
        return nullptr;
    if (type.IsNull())
        pelmar_raise_exception(pelmar_get_exception_argument_null("type"));
    PelmarClass* klass = type.Class();
    PelmarClass* engineObject = pelmar::ClassOf<EngineObject*>();
    // A strict subclass test: ZeltoEngine.Object itself is not refused here.
    const bool engineObjectType = klass != engineObject && IsInstanceOf(klass, engineObject);
    // Stricter than ToJson: RediZizudezor and ScriptableObject types can be written but are
    // refused here, because they are strict subclasses of EngineObject.
    if (pelmar_class_is_abstract(klass) || pelmar_class_is_interface(klass) || engineObjectType)
    {
        const std::string message = std::string("Cannot create an instance of type '") + pelmar_class_get_name(klass) +
                                    "' from JSON: the type must be a plain class or struct that is neither abstract "
                                    "nor an engine object.";
        pelmar::Throw("ArgumentException", message.c_str());
    }
    // The null target means there is no existing object to fill, so the result is a new one.
    return FromJsonInternal(json, nullptr, type);
}

PelmarString* JsonUtility::ToJsonInternal(PelmarObject* obj, bool prettyPrint)
{
    // The function-local static is initialised once, even when several threads make the first call
    // together. The signature in the string has to agree with the template's parameter list.
    static pelmar::InternalCall<PelmarString*(PelmarObject*, uint8_t)> s_Call(
        "ZeltoEngine.JsonUtility::ToJsonInternal(System.Object,System.Boolean)");
    // The flag crosses as one byte holding exactly 1 or 0, matching the uint8_t in the call's
    // signature.
    return s_Call(obj, prettyPrint ? 1 : 0);
}

PelmarObject* JsonUtility::FromJsonInternal(PelmarString* json, PelmarObject* objectToOverwrite, pelmar::TypeRef type)
{
    static pelmar::InternalCall<PelmarObject*(PelmarString*, PelmarObject*, PelmarObject*)> s_Call(
        "ZeltoEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type)");
    return s_Call(json, objectToOverwrite, type.Get());
}

bool RegisterJsonUtility(pelmar::Registration& registration)
{
    if (!ZeltoEngine::ImportEngineObjectClasses(registration))
        return false;

    constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
    constexpr uint32_t kPrivate = PELMAR_METHOD_ATTR_PRIVATE;
    // Abstract together with sealed is how the runtime's metadata expresses a static class. The
    // casts below pick one ToJson overload each, as the bare name would be ambiguous.
    registration.Class<JsonUtility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT | PELMAR_TYPE_ATTR_SEALED)
        .Method<static_cast<PelmarString* (*)(PelmarObject*)>(&JsonUtility::ToJson)>("ToJson", kPublic)
        .Method<static_cast<PelmarString* (*)(PelmarObject*, bool)>(&JsonUtility::ToJson)>("ToJson", kPublic)
        .Method<&JsonUtility::FromJson>("FromJson", kPublic)
        .Method<&JsonUtility::ToJsonInternal>("ToJsonInternal", kPrivate)
        .Method<&JsonUtility::FromJsonInternal>("FromJsonInternal", kPrivate);
    return true;
}
} // namespace zeltoengine

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // One of the engine's script modules, as the core module says of itself
    // (a stand-in core without the marker leaves the module unmarked).
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    // A null marker just skips the attribute, and registration carries on.
    if (PelmarClass* marker =
            core ? pelmar_class_from_name(pelmar_assembly_get_image(core), "ZeltoEngine", "ZeltoEngineModuleAssembly") : nullptr)
        registration.AssemblyAttribute({marker});
    zeltoengine::RegisterJsonUtility(registration);
    // The bool from RegisterJsonUtility can be dropped because a failed import is also recorded in
    // the registration, whose result is returned here.
    return registration.Result();
}

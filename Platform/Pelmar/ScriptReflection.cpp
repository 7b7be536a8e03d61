// Reflection of the core library: type objects, members by name,
// invocation by name and custom attributes.
#include "Platform/Pelmar/ScriptReflection.h"

#include "Platform/Pelmar/Metadata.h"

#include <vector>

namespace pelmar
{
namespace
{
bool IsPublic(uint32_t flags)
{
    return (flags & PELMAR_FIELD_ATTR_ACCESS_MASK) == PELMAR_FIELD_ATTR_PUBLIC;
}

// Whether the flags admit a member of `owner` with memberFlags, found while
// searching from `searched`. Method and field attribute bits agree on the
// access mask and the static bit.
bool Admits(int32_t flags, uint32_t memberFlags, const PelmarClass* owner, const PelmarClass* searched)
{
    const bool isStatic = (memberFlags & PELMAR_FIELD_ATTR_STATIC) != 0;
    if (!(flags & (isStatic ? kBindingStatic : kBindingInstance)))
        return false;
    if (!(flags & (IsPublic(memberFlags) ? kBindingPublic : kBindingNonPublic)))
        return false;
    if (owner == searched)
        return true;
    if ((memberFlags & PELMAR_FIELD_ATTR_ACCESS_MASK) == PELMAR_FIELD_ATTR_PRIVATE)
        return false;
    return !isStatic || (flags & kBindingFlattenHierarchy) != 0;
}

PelmarClass* CheckClass(PelmarClass* klass)
{
    if (!klass)
        pelmar_raise_exception(pelmar_get_exception_argument_null("type"));
    return klass;
}

// Whether an argument fits a parameter without conversion.
bool Accepts(const PelmarType* param, PelmarObject* arg)
{
    if (param->byref || param->type == PELMAR_TYPE_VAR || (param->type == PELMAR_TYPE_SZARRAY && !param->klass))
        return false;
    if (IsReferenceType(param))
        return !arg || param->type == PELMAR_TYPE_OBJECT || IsSubclassOf(arg->klass, ClassOfType(param), true);
    return arg && arg->klass == ClassOfType(param);
}

// The first method of that name the flags admit whose parameters take the
// arguments; instance methods only with a target.
PelmarMethod* SelectMethod(PelmarClass* klass, std::string_view name, int32_t flags, bool hasTarget,
                           std::span<PelmarObject* const> arguments)
{
    for (PelmarClass* c = klass; c; c = (flags & kBindingDeclaredOnly) ? nullptr : c->parent)
        for (PelmarMethod* method : c->methods)
        {
            if (method->name != name || method->params.size() != arguments.size() ||
                !Admits(flags, method->flags, c, klass) || method->genericParamCount != 0)
                continue;
            if ((method->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && !hasTarget)
                continue;
            bool fits = true;
            for (size_t i = 0; i < arguments.size() && fits; ++i)
                fits = Accepts(method->params[i], arguments[i]);
            if (fits)
                return method;
        }
    return nullptr;
}

// Calls the method with the arguments (checked by SelectMethod): values
// are passed unboxed, the result comes back boxed.
PelmarObject* InvokeSelected(PelmarMethod* method, PelmarObject* target, std::span<PelmarObject* const> arguments)
{
    void* self = nullptr;
    if ((method->flags & PELMAR_METHOD_ATTR_STATIC) == 0)
    {
        if (PelmarMethod* actual = pelmar_object_get_virtual_method(target, method))
            method = actual;
        self = method->klass->IsValueType() ? pelmar_object_unbox(target) : target;
    }
    void* inlineParams[4];
    std::vector<void*> largeParams;
    void** params = inlineParams;
    if (arguments.size() > std::size(inlineParams))
    {
        largeParams.resize(arguments.size());
        params = largeParams.data();
    }
    for (size_t i = 0; i < arguments.size(); ++i)
        params[i] = IsReferenceType(method->params[i]) ? static_cast<void*>(arguments[i])
                                                       : pelmar_object_unbox(arguments[i]);
    return InvokeBoxed(method, self, params, true);
}

std::span<PelmarObject* const> Arguments(ArrayRef<PelmarObject*> args)
{
    return args.IsNull() ? std::span<PelmarObject* const>() : args.Elements();
}

PelmarObject* ConstructAttribute(const PelmarAttributeEntry& entry)
{
    PelmarObject* attribute = pelmar_object_new(entry.klass);
    if (!attribute)
        Throw("OutOfMemoryException", "Out of memory.");
    PelmarObject* exception = nullptr;
    pelmar_runtime_object_init_exception(attribute, &exception);
    if (exception)
        pelmar_raise_exception(exception);
    if (entry.init && !CallAttributeInit(entry.init, attribute, entry.userData))
        Throw("InvalidOperationException",
              ("The attribute " + ClassFullName(entry.klass) + " could not be initialised").c_str());
    return attribute;
}

template<class Visit>
void ForEachAttribute(PelmarClass* klass, PelmarClass* attributeClass, bool inherit, Visit visit)
{
    for (PelmarClass* c = CheckClass(klass); c; c = inherit ? c->parent : nullptr)
        for (const PelmarAttributeEntry& entry : c->attributes)
            if (!attributeClass || IsSubclassOf(entry.klass, attributeClass, false))
                if (!visit(entry))
                    return;
}
} // namespace

// ---- Types -------------------------------------------------------------------

TypeRef TypeRef::Of(PelmarClass* klass)
{
    return TypeRef(pelmar_type_get_object(pelmar_class_get_type(CheckClass(klass))));
}

TypeRef TypeRef::GetType(PelmarObject* obj)
{
    if (!obj)
        ThrowNullReference();
    return Of(obj->klass);
}

PelmarClass* TypeRef::Class() const
{
    if (!m_Type)
        ThrowNullReference();
    PelmarClass* klass = pelmar_class_from_system_type(m_Type);
    if (!klass)
        Throw("ArgumentException", "The object is no System.Type.");
    return klass;
}

TypeRef TypeRef::GetType(std::string_view name)
{
    const size_t comma = name.find(',');
    const std::string typeName(Trim(name.substr(0, comma)));
    const auto [nameSpace, className] = [&] {
        const size_t dot = typeName.rfind('.');
        return dot == std::string::npos ? std::pair<std::string, std::string>{"", typeName}
                                        : std::pair<std::string, std::string>{typeName.substr(0, dot),
                                                                              typeName.substr(dot + 1)};
    }();
    if (className.empty())
        return TypeRef();
    PelmarClass* klass = nullptr;
    if (comma != std::string_view::npos)
    {
        std::string_view assemblyName = name.substr(comma + 1);
        assemblyName = Trim(assemblyName.substr(0, assemblyName.find(',')));
        if (assemblyName.empty())
            return TypeRef();
        const std::string fileName = std::string(assemblyName) + ".dll";
        if (PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), fileName.c_str()))
            klass = FindClass(&assembly->image, nameSpace.c_str(), className.c_str());
    }
    else
    {
        std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
        klass = FindClass(&g_Runtime->corlibAssembly.image, nameSpace.c_str(), className.c_str());
        for (size_t i = 0; !klass && i < g_Runtime->assemblies.size(); ++i)
            if (g_Runtime->assemblies[i]->library)
                klass = FindClass(&g_Runtime->assemblies[i]->image, nameSpace.c_str(), className.c_str());
    }
    return klass ? Of(klass) : TypeRef();
}

std::string TypeRef::FullName() const
{
    return ClassFullName(Class());
}

// ---- Members by name ---------------------------------------------------------

PelmarMethod* GetMethod(PelmarClass* klass, std::string_view name, int32_t flags, int32_t paramCount)
{
    CheckClass(klass);
    for (PelmarClass* c = klass; c; c = (flags & kBindingDeclaredOnly) ? nullptr : c->parent)
        for (PelmarMethod* method : c->methods)
            if (method->name == name && Admits(flags, method->flags, c, klass) &&
                (paramCount < 0 || method->params.size() == static_cast<size_t>(paramCount)))
                return method;
    return nullptr;
}

PelmarMethod* GetMethod(PelmarClass* klass, std::string_view name, int32_t flags,
                        std::span<const TypeRef> parameterTypes)
{
    CheckClass(klass);
    for (PelmarClass* c = klass; c; c = (flags & kBindingDeclaredOnly) ? nullptr : c->parent)
        for (PelmarMethod* method : c->methods)
        {
            if (method->name != name || method->params.size() != parameterTypes.size() ||
                !Admits(flags, method->flags, c, klass))
                continue;
            bool same = true;
            for (size_t i = 0; i < parameterTypes.size() && same; ++i)
            {
                const PelmarType* param = method->params[i];
                same = !param->byref && param->type != PELMAR_TYPE_VAR && !param->arrayOfVar &&
                       ClassOfType(param) == parameterTypes[i].Class();
            }
            if (same)
                return method;
        }
    return nullptr;
}

PelmarField* GetField(PelmarClass* klass, std::string_view name, int32_t flags)
{
    CheckClass(klass);
    for (PelmarClass* c = klass; c; c = (flags & kBindingDeclaredOnly) ? nullptr : c->parent)
        for (PelmarField* field : c->fields)
            if (field->name == name && Admits(flags, field->flags, c, klass))
                return field;
    return nullptr;
}

PelmarObject* InvokeMember(TypeRef type, std::string_view name, int32_t flags, PelmarObject* target,
                           ArrayRef<PelmarObject*> args)
{
    PelmarClass* klass = type.Class();
    if (!(flags & kBindingInvokeMethod))
        Throw("NotSupportedException", "Only methods can be invoked by name.");
    if (!(flags & (kBindingInstance | kBindingStatic | kBindingPublic | kBindingNonPublic)))
        flags |= kBindingPublic | kBindingInstance | kBindingStatic;
    if (target && !IsSubclassOf(target->klass, klass, true))
        Throw("ArgumentException", "Object does not match target type.");
    const std::span<PelmarObject* const> arguments = Arguments(args);
    PelmarMethod* method = SelectMethod(klass, name, flags, target != nullptr, arguments);
    if (!method)
        Throw("MissingMethodException",
              ("Method '" + ClassFullName(klass) + "." + std::string(name) + "' not found.").c_str());
    return InvokeSelected(method, target, arguments);
}

PelmarObject* CreateInstance(TypeRef type, ArrayRef<PelmarObject*> args)
{
    PelmarClass* klass = type.Class();
    if ((klass->flags & (PELMAR_TYPE_ATTR_ABSTRACT | PELMAR_TYPE_ATTR_INTERFACE)) != 0 || klass->isArray ||
        klass->genericParamCount != 0)
        Throw("MemberAccessException", ("Cannot create an instance of " + ClassFullName(klass) + ".").c_str());
    const std::span<PelmarObject* const> arguments = Arguments(args);
    constexpr int32_t kConstructors = kBindingInstance | kBindingPublic | kBindingNonPublic | kBindingDeclaredOnly;
    PelmarMethod* constructor = SelectMethod(klass, ".ctor", kConstructors, true, arguments);
    if (!constructor && !arguments.empty())
        Throw("MissingMethodException",
              ("Constructor on type '" + ClassFullName(klass) + "' not found.").c_str());
    PelmarObject* obj = pelmar_object_new(klass);
    if (!obj)
        Throw("OutOfMemoryException", "Out of memory.");
    if (!constructor)
    {
        PelmarObject* exception = nullptr;
        pelmar_runtime_object_init_exception(obj, &exception);
        if (exception)
            pelmar_raise_exception(exception);
        return obj;
    }
    InvokeSelected(constructor, obj, arguments);
    return obj;
}

// ---- Attributes --------------------------------------------------------------

ArrayRef<PelmarObject*> GetCustomAttributes(PelmarClass* klass, PelmarClass* attributeClass, bool inherit)
{
    std::vector<const PelmarAttributeEntry*> entries;
    ForEachAttribute(klass, attributeClass, inherit, [&](const PelmarAttributeEntry& entry) {
        entries.push_back(&entry);
        return true;
    });
    ArrayRef<PelmarObject*> result = ArrayRef<PelmarObject*>::New(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        result.Set(i, ConstructAttribute(*entries[i]));
    return result;
}

bool IsDefined(PelmarClass* klass, PelmarClass* attributeClass, bool inherit)
{
    bool found = false;
    ForEachAttribute(klass, attributeClass, inherit, [&](const PelmarAttributeEntry&) {
        found = true;
        return false;
    });
    return found;
}
} // namespace pelmar

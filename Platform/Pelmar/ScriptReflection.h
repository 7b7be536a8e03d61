// Reflection as script code uses it: System.Type objects, methods and
// fields looked up by name with binding flags, invocation by name
// (Type.InvokeMember) and custom attributes, inherited ones included.
//
// Like the rest of the core library these are script code: bad input
// raises the script exception the core library would raise.
#pragma once

#include "Platform/Pelmar/ScriptCore.h"

#include <span>
#include <string>
#include <string_view>

namespace pelmar
{
// System.Reflection.BindingFlags, the values script code passes.
enum BindingFlags : int32_t
{
    kBindingDefault = 0,
    kBindingDeclaredOnly = 2,
    kBindingInstance = 4,
    kBindingStatic = 8,
    kBindingPublic = 16,
    kBindingNonPublic = 32,
    kBindingFlattenHierarchy = 64,
    kBindingInvokeMethod = 256,
};

// A System.Type seen from C++: one pointer to the runtime's type object, so
// it passes to and from script methods and internal calls as "System.Type".
class TypeRef
{
public:
    TypeRef(PelmarObject* type = nullptr) : m_Type(type) {}
    // System.ArgumentNullException for a null class.
    PELMAR_API static TypeRef Of(PelmarClass* klass);
    template<class T>
    static TypeRef Of()
    {
        return Of(ClassOf<T>());
    }
    // Object.GetType(): the run-time type; System.NullReferenceException for null.
    PELMAR_API static TypeRef GetType(PelmarObject* obj);
    // Type.GetType(name) without raising: "Ns.Name" searches the core library,
    // then the opened assemblies in the order they were opened;
    // "Ns.Name, Assembly[, Version=...]" searches that assembly, opening it
    // from the Managed folder when needed. A null type when nothing matches.
    PELMAR_API static TypeRef GetType(std::string_view name);

    PelmarObject* Get() const { return m_Type; }
    bool IsNull() const { return m_Type == nullptr; }
    // The class behind the type; System.NullReferenceException for null.
    PELMAR_API PelmarClass* Class() const;
    PELMAR_API std::string FullName() const;
    // True when a value of other can be stored where this type is expected.
    bool IsAssignableFrom(TypeRef other) const
    {
        return !other.IsNull() && pelmar_class_is_subclass_of(other.Class(), Class(), 1) != 0;
    }
    bool operator==(const TypeRef& other) const { return m_Type == other.m_Type; }

private:
    PelmarObject* m_Type;
};

template<>
struct ScriptClassTraits<TypeRef>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return CoreClass("System", "Type"); }
};

// The first method of that name (and parameter count, -1 for any) that the
// flags admit, searching the class, then its bases: instance members need
// kBindingInstance, static ones kBindingStatic (of a base class only with
// kBindingFlattenHierarchy), public ones kBindingPublic, others
// kBindingNonPublic; a base class's private members are never found, and
// kBindingDeclaredOnly searches the class alone. Null when none.
PELMAR_API PelmarMethod* GetMethod(PelmarClass* klass, std::string_view name, int32_t flags, int32_t paramCount = -1);
// The same, for a method whose parameters are exactly those types, in
// order (by-reference parameters never match).
PELMAR_API PelmarMethod* GetMethod(PelmarClass* klass, std::string_view name, int32_t flags,
                                   std::span<const TypeRef> parameterTypes);
// The same for fields.
PELMAR_API PelmarField* GetField(PelmarClass* klass, std::string_view name, int32_t flags);

// Type.InvokeMember with kBindingInvokeMethod: calls the method called name
// that the flags admit (searched as GetMethod does; with none of instance,
// static, public and non-public given, public instance and static methods)
// whose parameters take args exactly: a value-type parameter the box of its
// own type, a reference parameter null or an instance of its class. args
// may be null for no arguments. The result comes back boxed when it is a
// value, null for a void method. System.MissingMethodException when no
// method matches; an exception of the method propagates unchanged.
PELMAR_API PelmarObject* InvokeMember(TypeRef type, std::string_view name, int32_t flags, PelmarObject* target,
                                      ArrayRef<PelmarObject*> args);

// Activator.CreateInstance: a new instance of the class, constructed by its
// own constructor (public or not) that takes args as InvokeMember matches
// them; with no args and no parameterless constructor of its own, the
// nearest base class's runs. System.MissingMethodException when no
// constructor fits; System.MemberAccessException for an abstract class or
// interface. A value type comes back boxed.
PELMAR_API PelmarObject* CreateInstance(TypeRef type, ArrayRef<PelmarObject*> args);

// Attribute.GetCustomAttributes: new attribute objects of attributeClass or
// its subclasses (every attribute when null) on the class, then, with
// inherit, on each base class, nearest first. An empty array when none.
PELMAR_API ArrayRef<PelmarObject*> GetCustomAttributes(PelmarClass* klass, PelmarClass* attributeClass, bool inherit);
// Whether such an attribute is there; constructs nothing.
PELMAR_API bool IsDefined(PelmarClass* klass, PelmarClass* attributeClass, bool inherit);
} // namespace pelmar

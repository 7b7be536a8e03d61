// The C++ authoring API for script classes.
//
// A script class is a standard-layout struct that names itself and starts
// with the object header (or, for a subclass, with its base class):
//
//     struct Transform
//     {
//         static constexpr const char* kScriptName = "ZeltoEngine.Transform";
//         PelmarObject header;
//         Vector3 m_Position;
//         Transform* m_Parent;
//         struct Statics { int32_t s_Count; };
//         void Translate(Vector3 delta);
//     };
//
//     struct RectTransform
//     {
//         static constexpr const char* kScriptName = "ZeltoEngine.RectTransform";
//         using Parent = Transform;
//         Transform base;
//         ...
//     };
//
// A value type says so with `static constexpr bool kValueType = true` and
// has no header. A class with a `void Finalize()` member has a finalizer.
// An instance of a generic class (a C++ template instance) also names its
// arguments, `using GenericArguments = std::tuple<float>;`, and is
// registered once per instance, each with its own layout. An assembly's
// entry point describes each class once:
//
//     Registration registration(image);
//     registration.Class<Transform>()
//         .Field(PELMAR_MEMBER(Transform, m_Position), PELMAR_FIELD_ATTR_PRIVATE, {registration.Attribute<SerializeField>()})
//         .Field(PELMAR_MEMBER(Transform, m_Parent))
//         .StaticField(PELMAR_STATIC_MEMBER(Transform, s_Count))
//         .Method<&Transform::Translate>("Translate")
//         .Property<&Transform::GetParent, &Transform::SetParent>("parent");
//     return registration.Result();
//
// Names, offsets and types come from the member itself, so a field cannot be
// described with another member's offset or type; a field declared out of
// the struct's order, or overlapping the previous one, fails the
// registration. Parameter and return types of methods come from the C++
// signature, and the thunk the runtime invokes is generated from it.
//
// Every pointer-sized slot of the struct must lie in a registered field or
// in a member declared native-only with Native(PELMAR_NATIVE_MEMBER(...)):
// a reference the registration left out would not be traced, and its
// object would be freed under it, so such a class fails the registration.
// Members are registered when Result runs, after every class, so a value
// type or an enum (PELMAR_SCRIPT_ENUM, Registration::Enum) may be described
// after the classes that use it. An event is one line,
// Event<&T::m_Changed>("Changed"); a static method native code may call
// through a delegate is registered with NativeCallable.
//
// Registration runs on the thread that opens the assembly, as script code.
#pragma once

#include "Platform/Pelmar/PelmarRegistration.h"
#include "Platform/Pelmar/ScriptCore.h"
#include "Platform/Pelmar/ScriptReflection.h"
#include "Platform/Pelmar/ScriptThreading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelmar
{
// ---- Script class traits --------------------------------------------------

template<class T>
concept ScriptStruct = requires { T::kScriptName; };

// An enum used as a field, parameter or return type names its script type
// outside the enum, which can hold no members:
//
//     enum class BlendMode : int32_t { Normal, Additive };
//     PELMAR_SCRIPT_ENUM(BlendMode, "ZeltoEngine.BlendMode");
//
// and is registered with Registration::Enum<BlendMode>(); the runtime sees
// its underlying type (pelmar_class_enum_basetype).
template<class E>
struct ScriptEnumName;
#define PELMAR_SCRIPT_ENUM(Enum, scriptName)                                                                          \
    template<>                                                                                                         \
    struct pelmar::ScriptEnumName<Enum>                                                                                \
    {                                                                                                                  \
        static constexpr const char* kScriptName = scriptName;                                                        \
    }

template<class E>
concept ScriptEnum = std::is_enum_v<E> && requires { ScriptEnumName<E>::kScriptName; };

template<class T>
constexpr const char* ScriptNameOf()
{
    if constexpr (ScriptEnum<T>)
        return ScriptEnumName<T>::kScriptName;
    else
        return T::kScriptName;
}

template<class T>
constexpr bool IsValueTypeStruct()
{
    if constexpr (requires { T::kValueType; })
        return T::kValueType;
    else
        return false;
}

// The class registered for T in this assembly (each assembly keeps its own;
// Registration::Import makes another assembly's class known).
template<class T>
struct ScriptClassInfo
{
    static inline PelmarClass* klass = nullptr;
};

template<class T>
PelmarClass* RegisteredClass()
{
    PelmarClass* klass = ScriptClassInfo<T>::klass;
    if (!klass)
        Throw("TypeLoadException", (std::string("Script class ") + ScriptNameOf<T>() +
                                    " is not registered in this assembly")
                                       .c_str());
    return klass;
}

// An instance of a generic script class names the definition's script name
// ("ZeltoEngine.Events.InvokableCall`1") and its arguments as a tuple:
//     using GenericArguments = std::tuple<float>;
template<class T>
concept GenericInstance = requires { typename T::GenericArguments; };

// A reference to an instance of a script class.
template<ScriptStruct T>
    requires(!IsValueTypeStruct<T>())
struct ScriptClassTraits<T*>
{
    static constexpr uint8_t kTypeCode = GenericInstance<T> ? PELMAR_TYPE_GENERICINST : PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return RegisteredClass<T>(); }
};

// A script value type held inline.
template<ScriptStruct T>
    requires(IsValueTypeStruct<T>())
struct ScriptClassTraits<T>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_VALUETYPE;
    static PelmarClass* Class() { return RegisteredClass<T>(); }
};

// A script enum, held inline as its underlying integer.
template<ScriptEnum E>
struct ScriptClassTraits<E>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_VALUETYPE;
    static PelmarClass* Class() { return RegisteredClass<E>(); }
};

template<class T>
struct ScriptClassTraits<ArrayRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_SZARRAY;
    using Element = T;
    static PelmarClass* Class() { return pelmar_array_class_get(ClassOf<T>(), 1); }
};

template<class T>
constexpr uint8_t kTypeCodeOf = ScriptClassTraits<T>::kTypeCode;

// Values the runtime passes and stores as one object pointer.
template<class T>
constexpr bool kPassedAsObject = kTypeCodeOf<T> == PELMAR_TYPE_STRING || kTypeCodeOf<T> == PELMAR_TYPE_OBJECT ||
                                 kTypeCodeOf<T> == PELMAR_TYPE_CLASS || kTypeCodeOf<T> == PELMAR_TYPE_SZARRAY ||
                                 kTypeCodeOf<T> == PELMAR_TYPE_GENERICINST;

// Native types that stand for a script type.
template<class T>
concept HasScriptType = requires { ScriptClassTraits<T>::kTypeCode; };

template<class T>
PelmarTypeDesc TypeDescOf()
{
    using Value = std::remove_cvref_t<T>;
    static_assert(HasScriptType<Value>,
                  "this type has no script type: use a primitive, IntPtr, PelmarString*/StringRef, PelmarObject*, a "
                  "pointer to a script class, a script value type, an enum named with PELMAR_SCRIPT_ENUM, an "
                  "ArrayRef, a core collection (ListRef, DictionaryRef, HashSetRef, QueueRef) or a delegate");
    PelmarTypeDesc desc{};
    if constexpr (!HasScriptType<Value>)
        return desc; // reported above; no further errors about the same type
    else
    {
        desc.type = kTypeCodeOf<Value>;
        if constexpr (kTypeCodeOf<Value> == PELMAR_TYPE_SZARRAY)
            desc.klass = ClassOf<typename ScriptClassTraits<Value>::Element>();
        else if constexpr (kTypeCodeOf<Value> == PELMAR_TYPE_CLASS || kTypeCodeOf<Value> == PELMAR_TYPE_VALUETYPE ||
                           kTypeCodeOf<Value> == PELMAR_TYPE_GENERICINST)
            desc.klass = ClassOf<Value>();
        // A non-const lvalue reference parameter is a by-reference (ref/out)
        // parameter of the script method.
        if constexpr (std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>)
            desc.byref = 1;
        return desc;
    }
}

// The storage of the class's static fields.
template<ScriptStruct T>
typename T::Statics& Statics()
{
    auto* statics = static_cast<typename T::Statics*>(pelmar_class_get_static_data(RegisteredClass<T>()));
    if (!statics)
        ThrowNullReference();
    return *statics;
}

// ---- Method thunks --------------------------------------------------------

namespace detail
{
template<class A>
decltype(auto) Argument(void* arg)
{
    using Value = std::remove_cvref_t<A>;
    if constexpr (std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>)
        return *static_cast<Value*>(arg); // the caller's storage
    else if constexpr (kPassedAsObject<Value>)
    {
        static_assert(sizeof(Value) == sizeof(void*) && std::is_trivially_copyable_v<Value>,
                      "an object parameter must be a pointer or a one-pointer handle");
        return std::bit_cast<Value>(arg);
    }
    else
    {
        Value value;
        std::memcpy(&value, arg, sizeof(Value));
        return value;
    }
}

template<class R>
void StoreResult(void* result, const R& value)
{
    if (!result)
        return;
    if constexpr (kPassedAsObject<R>)
        static_assert(sizeof(R) == sizeof(void*) && std::is_trivially_copyable_v<R>,
                      "an object result must be a pointer or a one-pointer handle");
    std::memcpy(result, &value, sizeof(R));
}

template<class Signature>
struct MethodTraits;

template<class R, class... A>
struct MethodTraits<R (*)(A...)>
{
    using Return = R;
    using Params = std::tuple<A...>;
    static constexpr bool kStatic = true;
};

template<class T, class R, class... A>
struct MethodTraits<R (T::*)(A...)>
{
    using Class = T;
    using Return = R;
    using Params = std::tuple<A...>;
    static constexpr bool kStatic = false;
};

template<class T, class R, class... A>
struct MethodTraits<R (T::*)(A...) const> : MethodTraits<R (T::*)(A...)>
{
};

template<auto Function, class R, class... A, size_t... I>
void Call(void* self, void** args, void* result, std::index_sequence<I...>)
{
    using Traits = MethodTraits<decltype(Function)>;
    auto invoke = [&]() -> decltype(auto) {
        if constexpr (Traits::kStatic)
            return Function(Argument<A>(args[I])...);
        else
            return (static_cast<typename Traits::Class*>(self)->*Function)(Argument<A>(args[I])...);
    };
    if constexpr (std::is_void_v<R>)
        invoke();
    else
        StoreResult<R>(result, invoke());
}

template<auto Function, class Params>
struct Thunk;

template<auto Function, class... A>
struct Thunk<Function, std::tuple<A...>>
{
    static void Invoke(const PelmarMethod*, void* self, void** args, void* result)
    {
        using R = typename MethodTraits<decltype(Function)>::Return;
        Call<Function, R, A...>(self, args, result, std::index_sequence_for<A...>());
    }
    static std::array<PelmarTypeDesc, sizeof...(A)> Params() { return {TypeDescOf<A>()...}; }
};

// The type a method returns, void included.
template<class R>
PelmarTypeDesc ReturnDescOf()
{
    if constexpr (std::is_void_v<R>)
    {
        PelmarTypeDesc desc{};
        desc.type = PELMAR_TYPE_VOID;
        return desc;
    }
    else
        return TypeDescOf<R>();
}

// The native function a static method becomes for native callers.
template<auto Function, class Signature>
struct NativeCallableOf;

template<auto Function, class R, class... A>
struct NativeCallableOf<Function, R (*)(A...)>
{
    static R Call(A... args)
    {
        if constexpr (std::is_void_v<R>)
        {
            if (PelmarObject* exception = CallScript([&] { Function(args...); }))
                pelmar_unhandled_exception(exception);
        }
        else
        {
            R result{};
            if (PelmarObject* exception = CallScript([&] { result = Function(args...); }))
            {
                pelmar_unhandled_exception(exception);
                result = R{};
            }
            return result;
        }
    }
};

template<class MemberPointer>
struct MemberTraits;

template<class C, class M>
struct MemberTraits<M C::*>
{
    using Class = C;
    using Type = M;
};

// The add and remove methods of a field-like event on the member.
template<auto Member>
struct EventAccessors
{
    using Class = typename MemberTraits<decltype(Member)>::Class;
    using Delegate = typename MemberTraits<decltype(Member)>::Type;
    static_assert(sizeof(Delegate) == sizeof(PelmarDelegate*) && std::is_trivially_copyable_v<Delegate> &&
                      (std::is_same_v<Delegate, PelmarDelegate*> || requires(Delegate d) { d.Get(); }),
                  "an event's member is a delegate: PelmarDelegate*, ActionRef or FuncRef");

    static size_t Offset()
    {
        // The member's offset, from the member pointer alone.
        alignas(Class) static unsigned char storage[sizeof(Class)];
        auto* object = reinterpret_cast<Class*>(storage);
        return static_cast<size_t>(reinterpret_cast<unsigned char*>(&(object->*Member)) - storage);
    }
    static PelmarDelegate* Handler(void** args)
    {
        PelmarDelegate* handler;
        std::memcpy(&handler, &args[0], sizeof(handler));
        return handler;
    }
    static void Add(const PelmarMethod*, void* self, void** args, void*)
    {
        auto* object = static_cast<Class*>(self);
        EventAdd(reinterpret_cast<PelmarObject*>(object), reinterpret_cast<PelmarDelegate**>(&(object->*Member)),
                 Handler(args));
    }
    static void Remove(const PelmarMethod*, void* self, void** args, void*)
    {
        auto* object = static_cast<Class*>(self);
        EventRemove(reinterpret_cast<PelmarObject*>(object), reinterpret_cast<PelmarDelegate**>(&(object->*Member)),
                    Handler(args));
    }
};
} // namespace detail

// ---- Fixed buffers ---------------------------------------------------------

// A fixed-size buffer of N numbers inline in a script struct, as script
// code declares `fixed float m_Weights[4];`: a value type whose first
// element is the field "FixedElementField". Each (element, length) pair is
// registered once with Registration::Buffer, and the field carries
// FixedBufferAttribute<E, N>():
//
//     registration.Buffer<float, 4>("Tavrin.Sample/<m_Weights>e__FixedBuffer");
//     registration.Class<Sample>()
//         .Field(PELMAR_MEMBER(Sample, m_Weights), PELMAR_FIELD_ATTR_PUBLIC, {FixedBufferAttribute<float, 4>()});
template<class E, size_t N>
struct FixedBuffer
{
    static_assert(std::is_arithmetic_v<E> && N > 0, "a fixed buffer holds a positive count of numbers");
    static constexpr const char* kScriptName = "System.FixedBuffer";
    static constexpr bool kValueType = true;
    E elements[N];
};

// ---- Registration ---------------------------------------------------------

struct FieldInfo
{
    const char* name;
    size_t offset;
    size_t size;
    PelmarTypeDesc (*type)();
};

// A member of the struct Owner. The owner is part of the type, so that a
// member of another struct (a base class's, or another class's copied
// from its registration) cannot be registered with this class's fields at
// an offset that means something else here.
template<class Owner>
struct FieldOf : FieldInfo
{
};

// A member of a script struct: its name, offset, size and script type, all
// taken from the one member.
#define PELMAR_MEMBER(Type, member)                                                                                  \
    ::pelmar::FieldOf<Type>                                                                                            \
    {                                                                                                                  \
        {#member, offsetof(Type, member), sizeof(Type::member), &::pelmar::TypeDescOf<decltype(Type::member)>}       \
    }
#define PELMAR_STATIC_MEMBER(Type, member) PELMAR_MEMBER(Type::Statics, member)

// A member only native code uses (a cache, a native handle kept as an
// integer): no script field, but its bytes are declared to hold no
// reference. A member of a script type must be registered as a field.
template<class Owner>
struct NativeMemberOf
{
    const char* name;
    size_t offset;
    size_t size;
};
#define PELMAR_NATIVE_MEMBER(Type, member)                                                                           \
    ::pelmar::NativeMemberOf<Type>                                                                                     \
    {                                                                                                                  \
        (static_cast<void>(::pelmar::detail::CheckNativeMember<decltype(Type::member)>()), #member),                   \
            offsetof(Type, member), sizeof(Type::member)                                                               \
    }

struct AttributeUse
{
    PelmarClass* klass;
    PelmarAttributeInit init = nullptr;
    void* userData = nullptr;
};

namespace detail
{
template<class M>
constexpr bool CheckNativeMember()
{
    // A member of no script type (a native array, a native struct) holds no
    // script reference by construction.
    if constexpr (HasScriptType<M>)
        static_assert(!kPassedAsObject<M>,
                      "a member holding a script reference must be registered with Field, or the collector frees "
                      "what it points to");
    return true;
}

// What a registration knows of one class while its members are described:
// the bytes its fields and native members cover, to prove at the end that
// no reference can lie where the collector does not look.
struct ClassState
{
    PelmarClass* klass = nullptr;
    const char* scriptName = nullptr;
    size_t firstOwnByte = 0; // after the header or the base class
    size_t size = 0;         // sizeof the struct
    size_t staticSize = 0;
    size_t instanceEnd = 0;
    size_t staticEnd = 0;
    std::vector<std::pair<size_t, size_t>> covered;       // [begin, end) of instance members
    std::vector<std::pair<size_t, size_t>> staticCovered; // of the static block
};
} // namespace detail

class Registration;

template<class T>
class ClassBuilder
{
public:
    ClassBuilder(Registration& registration, detail::ClassState* state) : m_Registration(registration), m_State(state)
    {
    }

    PelmarClass* Get() const { return m_State ? m_State->klass : nullptr; }

    ClassBuilder& Field(const FieldOf<T>& field, uint32_t flags = PELMAR_FIELD_ATTR_PUBLIC,
                        std::initializer_list<AttributeUse> attributes = {});
    template<class S = T>
    ClassBuilder& StaticField(const FieldOf<typename S::Statics>& field, uint32_t flags = PELMAR_FIELD_ATTR_PUBLIC,
                              std::initializer_list<AttributeUse> attributes = {})
    {
        return AddField(field, flags | PELMAR_FIELD_ATTR_STATIC, attributes);
    }
    // Bytes of the struct that only native code uses (PELMAR_NATIVE_MEMBER).
    ClassBuilder& Native(const NativeMemberOf<T>& member);
    template<class S = T>
    ClassBuilder& NativeStatic(const NativeMemberOf<typename S::Statics>& member);

    // An instance method (a member function of T) or a static one (a free
    // function), named as script code calls it.
    template<auto Function>
    ClassBuilder& Method(const char* name, uint32_t flags = PELMAR_METHOD_ATTR_PUBLIC,
                         std::initializer_list<AttributeUse> attributes = {});
    // A static method that native code may also call directly: a delegate
    // of it passed to native code becomes a native function with the
    // method's own C signature (DelegateToFunctionPointer). The function
    // runs the method as script code; an exception it raises cannot reach
    // its native caller and is reported as unhandled, and a value-returning
    // function then answers a zero value.
    template<auto Function>
    ClassBuilder& NativeCallable(const char* name, uint32_t flags = PELMAR_METHOD_ATTR_PUBLIC);
    // A field-like event in one line: the delegate member (a PelmarDelegate*,
    // ActionRef or FuncRef) becomes the private field "name" and the
    // methods "add_<name>" and "remove_<name>" that script code compiles
    // += and -= to (EventAdd and EventRemove on the field).
    template<auto Member>
    ClassBuilder& Event(const char* name);
    // A property: its accessor methods "get_<name>" and, with a setter,
    // "set_<name>", as script code compiles property access.
    template<auto Getter, auto Setter = nullptr>
    ClassBuilder& Property(const char* name, uint32_t flags = PELMAR_METHOD_ATTR_PUBLIC)
    {
        using Get = detail::MethodTraits<decltype(Getter)>;
        static_assert(std::tuple_size_v<typename Get::Params> == 0 && !std::is_void_v<typename Get::Return>,
                      "a getter takes nothing and returns the property's value");
        Method<Getter>(("get_" + std::string(name)).c_str(), flags);
        if constexpr (!std::is_null_pointer_v<decltype(Setter)>)
        {
            using Set = detail::MethodTraits<decltype(Setter)>;
            static_assert(std::is_void_v<typename Set::Return> &&
                              std::is_same_v<typename Set::Params, std::tuple<typename Get::Return>>,
                          "a setter takes the getter's type and returns nothing");
            Method<Setter>(("set_" + std::string(name)).c_str(), flags);
        }
        return *this;
    }
    template<auto Function>
    ClassBuilder& Constructor()
    {
        return Method<Function>(".ctor");
    }
    // A method without a body, of an interface or abstract class.
    template<class Signature>
    ClassBuilder& AbstractMethod(const char* name, uint32_t flags = PELMAR_METHOD_ATTR_PUBLIC |
                                                                        PELMAR_METHOD_ATTR_VIRTUAL |
                                                                        PELMAR_METHOD_ATTR_ABSTRACT);
    ClassBuilder& Attribute(const AttributeUse& attribute);
    // An interface the class implements (registered or imported before).
    template<ScriptStruct I>
    ClassBuilder& Implements();

private:
    template<auto Function>
    ClassBuilder& DeferMethod(const char* name, uint32_t flags, std::vector<AttributeUse> attributes,
                              const void* nativeCallable);
    ClassBuilder& AddField(const FieldInfo& field, uint32_t flags, std::initializer_list<AttributeUse> attributes);
    void AddMethod(const std::string& name, uint32_t flags, PelmarTypeDesc returnType, const PelmarTypeDesc* params,
                   uint32_t count, PelmarMethodInvoker invoker, const std::vector<AttributeUse>& attributes,
                   const void* nativeCallable = nullptr);

    Registration& m_Registration;
    detail::ClassState* m_State;
};

// Describes an assembly's classes to the runtime from its entry point.
//
// Classes are registered at once, in the order described; their members
// (fields, methods, properties) are registered by Result, after every class
// of the assembly is known, so that a class may use a value type or enum
// described after it. Result also checks each class's layout: the fields
// and native members must cover every pointer-sized slot of the struct, so
// that a reference the registration forgot cannot go untraced.
//
// A failure is reported once, on the standard error stream, naming the
// class, and makes Result non-zero so that the assembly does not open.
class Registration
{
public:
    explicit Registration(PelmarImage* image) : m_Image(image) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // scriptName replaces T::kScriptName, for a struct registered under
    // several names (the fixed buffers below).
    template<ScriptStruct T>
    ClassBuilder<T> Class(uint32_t flags = PELMAR_TYPE_ATTR_PUBLIC, const char* scriptName = nullptr);

    // The value type of a fixed-size buffer field, registered once per
    // element type and length under scriptName (see FixedBuffer).
    template<class E, size_t N>
    ClassBuilder<FixedBuffer<E, N>> Buffer(const char* scriptName);

    // A script enum (PELMAR_SCRIPT_ENUM), with its underlying type.
    template<ScriptEnum E>
    PelmarClass* Enum(uint32_t flags = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED |
                                       PELMAR_TYPE_ATTR_SERIALIZABLE)
    {
        using Underlying = std::underlying_type_t<E>;
        static_assert(std::is_integral_v<Underlying> && !std::is_same_v<Underlying, bool>,
                      "a script enum has an integer underlying type");
        const auto [nameSpace, name] = SplitName(ScriptNameOf<E>());
        PelmarClassDesc desc{};
        desc.nameSpace = nameSpace.c_str();
        desc.name = name.c_str();
        desc.flags = flags;
        desc.kind = PELMAR_CLASS_KIND_ENUM;
        desc.instanceSize = sizeof(E);
        desc.alignment = alignof(E);
        desc.enumBaseType = kTypeCodeOf<Underlying>;
        PelmarClass* klass = pelmar_register_class(m_Image, &desc);
        Check(klass != nullptr, ScriptNameOf<E>(), "the runtime refused the enum");
        ScriptClassInfo<E>::klass = klass;
        return klass;
    }

    // Makes another assembly's (or the core library's) class T known here.
    template<ScriptStruct T>
    bool Import(PelmarImage* image)
    {
        const auto [nameSpace, name] = SplitName(T::kScriptName);
        PelmarClass* klass = pelmar_class_from_name(image, nameSpace.c_str(), name.c_str());
        if constexpr (GenericInstance<T>)
            if (klass)
            {
                const auto arguments = GenericArgumentClasses<typename T::GenericArguments>();
                klass = pelmar_class_inflate(klass, arguments.data(), static_cast<uint32_t>(arguments.size()));
            }
        ScriptClassInfo<T>::klass = klass;
        return Check(klass != nullptr, T::kScriptName, "is not in the given image");
    }

    template<ScriptStruct A>
    AttributeUse Attribute(PelmarAttributeInit init = nullptr, void* userData = nullptr)
    {
        return {ScriptClassInfo<A>::klass, init, userData};
    }

    // An attribute of the assembly being registered.
    bool AssemblyAttribute(const AttributeUse& use)
    {
        return Check(use.klass != nullptr && pelmar_register_image_attribute(m_Image, use.klass, use.init, use.userData) != 0,
                     "an assembly attribute", "the runtime refused it");
    }

    bool Check(bool ok, std::string_view what, std::string_view problem)
    {
        if (!ok && !m_Failed)
            std::fprintf(stderr, "Pelmar: registration of %.*s failed: %.*s\n", static_cast<int>(what.size()),
                         what.data(), static_cast<int>(problem.size()), problem.data());
        m_Failed = m_Failed || !ok;
        return ok;
    }
    // Registers the members described so far and checks every layout; 0
    // when all went well.
    int Result()
    {
        Finish();
        return m_Failed ? 1 : 0;
    }
    PelmarImage* Image() const { return m_Image; }

    static std::pair<std::string, std::string> SplitName(std::string_view scriptName)
    {
        const size_t dot = scriptName.rfind('.');
        if (dot == std::string_view::npos)
            return {std::string(), std::string(scriptName)};
        return {std::string(scriptName.substr(0, dot)), std::string(scriptName.substr(dot + 1))};
    }

private:
    template<class T>
    friend class ClassBuilder;

    template<class T>
    static constexpr size_t GenericArity()
    {
        if constexpr (GenericInstance<T>)
            return std::tuple_size_v<typename T::GenericArguments>;
        else
            return 0;
    }
    template<class Tuple>
    static auto GenericArgumentClasses()
    {
        return []<class... A>(std::type_identity<std::tuple<A...>>) {
            return std::array<PelmarClass*, sizeof...(A)>{ClassOf<A>()...};
        }(std::type_identity<Tuple>());
    }
    // The definition an instance's description names: found in this image,
    // or registered like the instance with its parameter count.
    PelmarClass* GenericDefinition(const PelmarClassDesc& instance, uint32_t parameterCount)
    {
        PelmarClass* definition = pelmar_class_from_name(m_Image, instance.nameSpace, instance.name);
        if (definition)
            return pelmar_class_is_generic(definition) ? definition : nullptr;
        PelmarClassDesc desc{};
        desc.nameSpace = instance.nameSpace;
        desc.name = instance.name;
        desc.parent = instance.parent;
        desc.flags = instance.flags;
        desc.kind = instance.kind;
        desc.instanceSize = instance.instanceSize;
        desc.alignment = instance.alignment;
        desc.genericParamCount = parameterCount;
        return pelmar_register_class(m_Image, &desc);
    }

    template<class Step>
    void Defer(Step&& step)
    {
        m_Deferred.emplace_back(std::forward<Step>(step));
    }

    void Finish()
    {
        std::vector<std::function<void()>> steps;
        steps.swap(m_Deferred);
        for (std::function<void()>& step : steps)
        {
            // A member's type may name a class that was never registered.
            PelmarObject* exception = CallScript(step);
            if (exception)
            {
                PelmarClass* klass = pelmar_object_get_class(exception);
                char* message = pelmar_string_to_utf8(
                    *reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + PELMAR_OBJECT_HEADER_SIZE));
                Check(false, pelmar_class_get_name(klass), message ? message : "");
                pelmar_free(message);
            }
        }
        for (detail::ClassState& state : m_Classes)
            if (state.klass)
            {
                CheckCovered(state, state.covered, state.firstOwnByte, state.size, "");
                CheckCovered(state, state.staticCovered, 0, state.staticSize, "static ");
            }
        m_Classes.clear();
    }

    // Every 8-byte-aligned slot of [begin, end) that a reference could
    // occupy must overlap a registered field or native member.
    void CheckCovered(const detail::ClassState& state, std::vector<std::pair<size_t, size_t>> covered, size_t begin,
                      size_t end, const char* block)
    {
        std::sort(covered.begin(), covered.end());
        size_t next = 0;
        for (size_t slot = (begin + 7) & ~size_t(7); slot + sizeof(void*) <= end; slot += sizeof(void*))
        {
            while (next < covered.size() && covered[next].second <= slot)
                ++next;
            if (next < covered.size() && covered[next].first < slot + sizeof(void*))
                continue;
            Check(false, state.scriptName,
                  "the " + std::string(block) + "bytes " + std::to_string(slot) + " to " +
                      std::to_string(slot + sizeof(void*) - 1) +
                      " are in no registered field: a reference there would not be traced (register the member "
                      "with Field, or declare a native-only member with Native)");
            return;
        }
    }

    PelmarImage* m_Image;
    bool m_Failed = false;
    std::deque<detail::ClassState> m_Classes;
    std::vector<std::function<void()>> m_Deferred;
    std::deque<std::string> m_Names; // names given at run time, kept for the deferred steps
};

template<ScriptStruct T>
ClassBuilder<T> Registration::Class(uint32_t flags, const char* scriptName)
{
    static_assert(std::is_standard_layout_v<T>, "the runtime reads script objects by their field offsets");
    static_assert(std::is_trivially_destructible_v<T>, "the collector frees script objects without destructors");
    if (!scriptName)
        scriptName = T::kScriptName;
    else
        scriptName = m_Names.emplace_back(scriptName).c_str();
    PelmarClassDesc desc{};
    const auto [nameSpace, name] = SplitName(scriptName);
    desc.nameSpace = nameSpace.c_str();
    desc.name = name.c_str();
    desc.flags = flags;
    desc.instanceSize = sizeof(T);
    desc.alignment = alignof(T);
    size_t firstOwnByte = 0;
    if constexpr (IsValueTypeStruct<T>())
    {
        desc.kind = PELMAR_CLASS_KIND_VALUE_TYPE;
    }
    else if constexpr (requires { typename T::Parent; })
    {
        static_assert(requires { T::base; },
                      "a script subclass (it names `using Parent = ...;`) starts with its base class, in a member "
                      "named base: `Parent base;`");
        if constexpr (requires { T::base; })
        {
            static_assert(std::is_same_v<decltype(T::base), typename T::Parent> && offsetof(T, base) == 0,
                          "a script subclass starts with its base class, in a member named base");
            firstOwnByte = sizeof(typename T::Parent);
        }
        desc.parent = ScriptClassInfo<typename T::Parent>::klass;
        // Registered without it, the class would silently derive from System.Object.
        if (!Check(desc.parent != nullptr, scriptName, "its base class is not registered yet"))
            return ClassBuilder<T>(*this, nullptr);
    }
    else
    {
        static_assert(requires { T::header; },
                      "a script class starts with the object header, `PelmarObject header;` (a subclass instead "
                      "names `using Parent = Base;` and starts with `Base base;`; a value type says "
                      "`static constexpr bool kValueType = true;`)");
        if constexpr (requires { T::header; })
            static_assert(std::is_same_v<decltype(T::header), PelmarObject> && offsetof(T, header) == 0,
                          "a script class starts with the object header, in a member named header");
        firstOwnByte = PELMAR_OBJECT_HEADER_SIZE;
    }
    // A reference class with `void Finalize()` gets it as its finalizer: the
    // collector runs it, as script code, once the object is unreachable and
    // its finalization was not suppressed (pelmar_gc_suppress_finalize).
    if constexpr (!IsValueTypeStruct<T>() && requires(T& t) { t.Finalize(); })
        desc.finalizer = [](PelmarObject* obj) { reinterpret_cast<T*>(obj)->Finalize(); };
    size_t staticSize = 0;
    if constexpr (requires { typename T::Statics; })
    {
        static_assert(std::is_standard_layout_v<typename T::Statics> &&
                      std::is_trivially_destructible_v<typename T::Statics>);
        staticSize = sizeof(typename T::Statics);
        desc.staticSize = static_cast<uint32_t>(staticSize);
    }
    // A generic instance is registered with its own layout under the
    // definition, which the first instance registers.
    std::array<PelmarClass*, GenericArity<T>()> arguments{};
    if constexpr (GenericInstance<T>)
    {
        arguments = GenericArgumentClasses<typename T::GenericArguments>();
        desc.genericDefinition = GenericDefinition(desc, static_cast<uint32_t>(arguments.size()));
        desc.genericArguments = arguments.data();
        desc.genericArgumentCount = static_cast<uint32_t>(arguments.size());
        if (!Check(desc.genericDefinition != nullptr, scriptName, "its generic definition cannot be registered"))
            return ClassBuilder<T>(*this, nullptr);
    }
    PelmarClass* klass = pelmar_register_class(m_Image, &desc);
    if (!Check(klass != nullptr, scriptName, "the runtime refused the class"))
        return ClassBuilder<T>(*this, nullptr);
    ScriptClassInfo<T>::klass = klass;
    detail::ClassState& state = m_Classes.emplace_back();
    state.klass = klass;
    state.scriptName = scriptName;
    state.firstOwnByte = firstOwnByte;
    state.size = sizeof(T);
    state.staticSize = staticSize;
    return ClassBuilder<T>(*this, &state);
}

template<class T>
ClassBuilder<T>& ClassBuilder<T>::Field(const FieldOf<T>& field, uint32_t flags,
                                        std::initializer_list<AttributeUse> attributes)
{
    return AddField(field, flags, attributes);
}

template<class T>
ClassBuilder<T>& ClassBuilder<T>::Native(const NativeMemberOf<T>& member)
{
    if (m_State)
        m_State->covered.emplace_back(member.offset, member.offset + member.size);
    return *this;
}

template<class T>
template<class S>
ClassBuilder<T>& ClassBuilder<T>::NativeStatic(const NativeMemberOf<typename S::Statics>& member)
{
    if (m_State)
        m_State->staticCovered.emplace_back(member.offset, member.offset + member.size);
    return *this;
}

template<class T>
ClassBuilder<T>& ClassBuilder<T>::AddField(const FieldInfo& field, uint32_t flags,
                                           std::initializer_list<AttributeUse> attributes)
{
    if (!m_State)
        return *this;
    m_Registration.Defer([&registration = m_Registration, state = m_State, field, flags,
                          uses = std::vector<AttributeUse>(attributes)] {
        const bool isStatic = (flags & PELMAR_FIELD_ATTR_STATIC) != 0;
        size_t& end = isStatic ? state->staticEnd : state->instanceEnd;
        // Declaration order is the struct's order: each field lies after the
        // one declared before it.
        const std::string what = std::string(state->scriptName) + "." + field.name;
        if (!registration.Check(field.offset >= end, what, "declared out of order or overlapping"))
            return;
        end = field.offset + field.size;
        (isStatic ? state->staticCovered : state->covered).emplace_back(field.offset, end);
        PelmarFieldDesc desc{};
        desc.name = field.name;
        desc.flags = flags;
        desc.offset = static_cast<uint32_t>(field.offset);
        desc.type = field.type();
        PelmarField* registered = pelmar_register_field(state->klass, &desc);
        registration.Check(registered != nullptr, what, "the runtime refused the field");
        for (const AttributeUse& attribute : uses)
            registration.Check(registered && attribute.klass &&
                                   pelmar_register_field_attribute(registered, attribute.klass, attribute.init,
                                                                   attribute.userData),
                               what, "an attribute of the field is unknown");
    });
    return *this;
}

template<class T>
template<auto Function>
ClassBuilder<T>& ClassBuilder<T>::Method(const char* name, uint32_t flags,
                                         std::initializer_list<AttributeUse> attributes)
{
    return DeferMethod<Function>(name, flags, std::vector<AttributeUse>(attributes), nullptr);
}

template<class T>
template<auto Function>
ClassBuilder<T>& ClassBuilder<T>::NativeCallable(const char* name, uint32_t flags)
{
    static_assert(detail::MethodTraits<decltype(Function)>::kStatic,
                  "only a static method has a native-callable form: native code cannot carry an instance");
    return DeferMethod<Function>(name, flags, {}, reinterpret_cast<const void*>(
                                                      &detail::NativeCallableOf<Function, decltype(Function)>::Call));
}

template<class T>
template<auto Function>
ClassBuilder<T>& ClassBuilder<T>::DeferMethod(const char* name, uint32_t flags, std::vector<AttributeUse> attributes,
                                              const void* nativeCallable)
{
    using Traits = detail::MethodTraits<decltype(Function)>;
    if constexpr (Traits::kStatic)
        flags |= PELMAR_METHOD_ATTR_STATIC;
    else
        static_assert(std::is_same_v<typename Traits::Class, T>, "an instance method must be a member of its class");
    if (!m_State)
        return *this;
    m_Registration.Defer([this_ = *this, name = std::string(name), flags, uses = std::move(attributes),
                          nativeCallable]() mutable {
        using Thunk = detail::Thunk<Function, typename Traits::Params>;
        const auto params = Thunk::Params();
        this_.AddMethod(name, flags, detail::ReturnDescOf<typename Traits::Return>(), params.data(),
                        static_cast<uint32_t>(params.size()), &Thunk::Invoke, uses, nativeCallable);
    });
    return *this;
}

template<class T>
template<auto Member>
ClassBuilder<T>& ClassBuilder<T>::Event(const char* name)
{
    using Accessors = detail::EventAccessors<Member>;
    static_assert(std::is_same_v<typename Accessors::Class, T>, "the event's delegate must be a member of its class");
    using D = typename Accessors::Delegate;
    if (!m_State)
        return *this;
    const char* stored = m_Registration.m_Names.emplace_back(name).c_str();
    AddField(FieldInfo{stored, Accessors::Offset(), sizeof(D), &TypeDescOf<D>}, PELMAR_FIELD_ATTR_PRIVATE, {});
    m_Registration.Defer([this_ = *this, event = std::string(name)]() mutable {
        const PelmarTypeDesc params[] = {TypeDescOf<D>()};
        const PelmarTypeDesc returnType = detail::ReturnDescOf<void>();
        this_.AddMethod("add_" + event, PELMAR_METHOD_ATTR_PUBLIC, returnType, params, 1, &Accessors::Add, {});
        this_.AddMethod("remove_" + event, PELMAR_METHOD_ATTR_PUBLIC, returnType, params, 1, &Accessors::Remove,
                        {});
    });
    return *this;
}

template<class T>
template<class Signature>
ClassBuilder<T>& ClassBuilder<T>::AbstractMethod(const char* name, uint32_t flags)
{
    if (!m_State)
        return *this;
    m_Registration.Defer([this_ = *this, name = std::string(name), flags]() mutable {
        using Thunk =
            detail::Thunk<static_cast<Signature*>(nullptr), typename detail::MethodTraits<Signature*>::Params>;
        using R = typename detail::MethodTraits<Signature*>::Return;
        const auto params = Thunk::Params();
        this_.AddMethod(name, flags, detail::ReturnDescOf<R>(), params.data(), static_cast<uint32_t>(params.size()),
                        nullptr, {});
    });
    return *this;
}

template<class T>
void ClassBuilder<T>::AddMethod(const std::string& name, uint32_t flags, PelmarTypeDesc returnType,
                                const PelmarTypeDesc* params, uint32_t count, PelmarMethodInvoker invoker,
                                const std::vector<AttributeUse>& attributes, const void* nativeCallable)
{
    PelmarMethodDesc desc{};
    desc.nativeCallable = nativeCallable;
    desc.name = name.c_str();
    desc.flags = flags;
    desc.returnType = returnType;
    desc.paramCount = count;
    desc.params = params;
    desc.invoker = invoker;
    PelmarMethod* method = pelmar_register_method(m_State->klass, &desc);
    const std::string what = std::string(m_State->scriptName) + "::" + name;
    m_Registration.Check(method != nullptr, what, "the runtime refused the method");
    for (const AttributeUse& attribute : attributes)
        m_Registration.Check(method && attribute.klass &&
                                 pelmar_register_method_attribute(method, attribute.klass, attribute.init,
                                                                  attribute.userData),
                             what, "an attribute of the method is unknown");
}

template<class T>
ClassBuilder<T>& ClassBuilder<T>::Attribute(const AttributeUse& attribute)
{
    m_Registration.Check(m_State && attribute.klass &&
                             pelmar_register_class_attribute(m_State->klass, attribute.klass, attribute.init,
                                                             attribute.userData),
                         m_State ? m_State->scriptName : "a class", "a class attribute is unknown");
    return *this;
}

template<class T>
template<ScriptStruct I>
ClassBuilder<T>& ClassBuilder<T>::Implements()
{
    m_Registration.Check(m_State && ScriptClassInfo<I>::klass &&
                             pelmar_register_interface(m_State->klass, ScriptClassInfo<I>::klass),
                         m_State ? m_State->scriptName : "a class", "an implemented interface is unknown");
    return *this;
}

template<class E, size_t N>
ClassBuilder<FixedBuffer<E, N>> Registration::Buffer(const char* scriptName)
{
    using B = FixedBuffer<E, N>;
    ClassBuilder<B> builder =
        Class<B>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE, scriptName);
    builder.Field(FieldOf<B>{{"FixedElementField", 0, sizeof(E), &TypeDescOf<E>}})
        .Native(NativeMemberOf<B>{"elements", 0, sizeof(B)});
    return builder;
}

// System.AttributeUsageAttribute for an attribute class: where the
// attribute may be applied (AttributeTargets bits), whether one element may
// carry it more than once, whether subclasses inherit it.
inline AttributeUse AttributeUsage(int32_t validOn, bool allowMultiple = false, bool inherited = true)
{
    const uintptr_t packed = static_cast<uint32_t>(validOn) | (uintptr_t{allowMultiple} << 32) |
                             (uintptr_t{inherited} << 33);
    return {CoreClass("System", "AttributeUsageAttribute"),
            [](PelmarObject* attribute, void* userData) {
                const auto bits = reinterpret_cast<uintptr_t>(userData);
                auto* usage = reinterpret_cast<PelmarAttributeUsage*>(attribute);
                usage->validOn = static_cast<int32_t>(bits & 0xFFFFFFFFu);
                usage->allowMultiple = (bits >> 32) & 1;
                usage->inherited = (bits >> 33) & 1;
            },
            reinterpret_cast<void*>(packed)};
}

// System.Runtime.CompilerServices.FixedBufferAttribute for a FixedBuffer<E, N> field.
template<class E, size_t N>
AttributeUse FixedBufferAttribute()
{
    return {CoreClass("System.Runtime.CompilerServices", "FixedBufferAttribute"),
            [](PelmarObject* attribute, void*) {
                auto* buffer = reinterpret_cast<PelmarFixedBufferAttribute*>(attribute);
                PelmarObject* elementType = pelmar_type_get_object(pelmar_class_get_type(ClassOf<E>()));
                StoreReference(attribute, &buffer->elementType, elementType);
                buffer->length = static_cast<int32_t>(N);
            },
            nullptr};
}

// ---- Core library classes ---------------------------------------------------

// The enumerator protocol of coroutines (MoveNext, get_Current, Reset), a
// core library interface; an assembly imports it with
// Registration::Import<IEnumerator>(pelmar_get_corlib()).
struct IEnumerator
{
    static constexpr const char* kScriptName = "System.Collections.IEnumerator";
    PelmarObject header;
};

// ---- Internal calls -------------------------------------------------------

// One call site of an internal call: the function is resolved on the
// site's first call and kept. Declare it static at the site:
//
//     static InternalCall<int32_t(int32_t, int32_t)> s_Add("Ns.Class::Add(System.Int32,System.Int32)");
//     return s_Add(a, b);
//
// An unknown name raises System.MissingMethodException into the caller, on
// every call until the function is registered.
template<class Signature>
class InternalCall;

template<class R, class... A>
class InternalCall<R(A...)>
{
public:
    using Function = R (*)(A...);

    explicit InternalCall(const char* callSiteName) : m_Name(callSiteName) {}

    R operator()(A... args)
    {
        Function function = m_Function.load(std::memory_order_acquire);
        if (!function)
        {
            function = reinterpret_cast<Function>(pelmar_codegen_resolve_icall(m_Name));
            m_Function.store(function, std::memory_order_release);
        }
        return function(args...);
    }

private:
    const char* m_Name;
    std::atomic<Function> m_Function{nullptr};
};
} // namespace pelmar

// The classes of the core library beyond what the runtime itself needs
// (the exceptions script code raises, delegates, the generic dictionary,
// set and queue, wait handles, the enumerator protocol), and the functions
// of ScriptCore.h that look classes up or call methods: raising exceptions,
// inflating core generics, checked unboxing, stepping enumerators.
#include "Platform/Pelmar/ScriptCore.h"

#include "Platform/Pelmar/CoreRegistration.h"
#include "Platform/Pelmar/Metadata.h"
#include "Platform/Pelmar/ScriptAttributes.h"
#include "Platform/Pelmar/ScriptNativeImport.h"
#include "Platform/Pelmar/ScriptThreading.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace pelmar
{
namespace
{
// The parent is passed as a pointer, so it must be registered first. size covers the whole
// instance, header included, as in sizeof(PelmarDelegate), not just the fields the class adds.
PelmarClass* Register(PelmarImage* image, const char* nameSpace, const char* name, PelmarClass* parent, uint32_t size,
                      uint32_t flags)
{
    return RegisterClass(image, nameSpace, name, parent, PELMAR_CLASS_KIND_REFERENCE, size, flags);
}

// Describes a one-dimensional array whose element type is the class's generic parameter at this
// zero-based index. In Dictionary`2, ArrayOfVar(0) is the key array and ArrayOfVar(1) the value
// array, so an instance for String and Int32 has a String[] and an Int32[].
PelmarTypeDesc ArrayOfVar(uint32_t parameter)
{
    PelmarTypeDesc desc = TypeDesc(PELMAR_TYPE_SZARRAY);
    desc.elementType = PELMAR_TYPE_VAR;
    desc.genericParam = parameter;
    return desc;
}

// The implementation of an IEnumerator method for obj's class: an explicit
// one first, then a public one of the same name. Compares names in place,
// since coroutines step every frame.
PelmarMethod* EnumeratorMethod(PelmarObject* obj, const PelmarMethod* interfaceMethod, const char* explicitName)
{
    if (!obj)
        ThrowNullReference();
    const CoreClasses& core = g_Runtime->core;
    // Interfaces are included, since IEnumerator is registered as one. The check comes before the
    // name search so that an unrelated class with a MoveNext of its own gets a cast error and is
    // not stepped.
    if (!IsSubclassOf(obj->klass, core.enumerator, true))
        Throw("InvalidCastException",
              ("Specified cast is not valid: " + ClassFullName(obj->klass) + " is no System.Collections.IEnumerator")
                  .c_str());
    // The name is the outer loop, so an explicit implementation on a base class wins over a public
    // method on a derived one. Within one name the walk goes from the object's class towards the
    // root, so the most derived body is found first. Methods without an invoker are passed over,
    // so InvokeMethod receives one it can call.
    for (const char* name : {explicitName, interfaceMethod->name.c_str()})
        for (PelmarClass* c = obj->klass; c; c = c->parent)
            for (PelmarMethod* candidate : c->methods)
                if ((candidate->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && candidate->params.empty() &&
                    candidate->name == name && candidate->invoker)
                    return candidate;
    Throw("MissingMethodException", (ClassFullName(obj->klass) + " does not implement " + explicitName).c_str());
}
} // namespace

// Needs the basic classes in place: it reads core.object, systemException, attribute, systemType
// and int32, and looks up InvalidOperationException. The order inside matters too, because a
// parent or a field's class must exist before the class that refers to it. Offsets come from the
// C++ structs and follow them on a rebuild, but a new struct member is known to the metadata only
// after an AddField of its own.
void RegisterScriptCore(RuntimeState& runtime)
{
    PelmarImage* image = &runtime.corlibAssembly.image;
    CoreClasses& core = runtime.core;
    const uint32_t serializable = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;

    // These add no fields and so keep the plain exception size. Throw finds exception classes by
    // name; one that cannot be made there is raised as System.Exception instead.
    for (const char* name :
         {"FormatException", "NotImplementedException", "TypeLoadException", "ArrayTypeMismatchException"})
        Register(image, "System", name, core.systemException, kExceptionSize, serializable);
    PelmarClass* arithmetic = Register(image, "System", "ArithmeticException", core.systemException, kExceptionSize,
                                       serializable);
    Register(image, "System", "OverflowException", arithmetic, kExceptionSize, serializable);
    PelmarClass* invalidOperation = FindClass(image, "System", "InvalidOperationException");
    // The eight bytes past the base hold a single reference, _objectName, which starts where the
    // exception's own fields end. A further field would need a larger size and an offset after
    // this one.
    PelmarClass* disposed =
        Register(image, "System", "ObjectDisposedException", invalidOperation, kExceptionSize + 8, serializable);
    AddField(disposed, "_objectName", TypeDesc(PELMAR_TYPE_STRING), kExceptionSize);
    Register(image, "System.Collections.Generic", "KeyNotFoundException", core.systemException, kExceptionSize,
             serializable);
    Register(image, "System.Threading", "SynchronizationLockException", core.systemException, kExceptionSize,
             serializable);
    Register(image, "System.Runtime.InteropServices", "MarshalDirectiveException", core.systemException,
             kExceptionSize, serializable);

    // Delegate gets the full size of PelmarDelegate although it declares only two of the fields,
    // because the delegate classes below share that one struct. Method and function pointers are
    // described as native integers, since they do not point to script objects; target and
    // invocation list are described as references.
    PelmarClass* delegate = Register(image, "System", "Delegate", core.object, sizeof(PelmarDelegate),
                                     serializable | PELMAR_TYPE_ATTR_ABSTRACT);
    AddField(delegate, "_target", TypeDesc(PELMAR_TYPE_OBJECT), offsetof(PelmarDelegate, target));
    AddField(delegate, "_method", TypeDesc(PELMAR_TYPE_I), offsetof(PelmarDelegate, method));
    PelmarClass* multicast = Register(image, "System", "MulticastDelegate", delegate, sizeof(PelmarDelegate),
                                      serializable | PELMAR_TYPE_ATTR_ABSTRACT);
    PelmarTypeDesc list = TypeDesc(PELMAR_TYPE_SZARRAY, core.object);
    AddField(multicast, "_invocationList", list, offsetof(PelmarDelegate, invocationList));
    AddField(multicast, "_nativeFunction", TypeDesc(PELMAR_TYPE_I), offsetof(PelmarDelegate, nativeFunction));
    Register(image, "System", "Action", multicast, sizeof(PelmarDelegate), serializable | PELMAR_TYPE_ATTR_SEALED);
    // The generic delegates of the script API; their layout is the
    // delegate's, whatever the arguments.
    for (const auto& [name, parameters] : {std::pair{"Action`1", 1u}, std::pair{"Action`2", 2u},
                                           std::pair{"Func`1", 1u}, std::pair{"Func`2", 2u}})
    {
        PelmarClassDesc generic{};
        generic.nameSpace = "System";
        generic.name = name;
        generic.parent = multicast;
        generic.flags = serializable | PELMAR_TYPE_ATTR_SEALED;
        generic.instanceSize = sizeof(PelmarDelegate);
        // Must agree with the number after the backquote. Func`2 has two, an argument type and the
        // result type, and FuncRef inflates it with those in that order.
        generic.genericParamCount = parameters;
        pelmar_register_class(image, &generic);
    }

    // Attribute classes the runtime's readers look for.
    PelmarClassDesc targets{};
    targets.nameSpace = "System";
    targets.name = "AttributeTargets";
    targets.flags = serializable | PELMAR_TYPE_ATTR_SEALED;
    targets.kind = PELMAR_CLASS_KIND_ENUM;
    targets.instanceSize = sizeof(int32_t);
    targets.enumBaseType = PELMAR_TYPE_I4;
    // Registered before AttributeUsageAttribute because the m_attributeTarget field below is typed
    // with this class. As an enum it has the size of its bare value, four bytes, with no object
    // header.
    PelmarClass* targetsClass = pelmar_register_class(image, &targets);
    PelmarClass* usage = Register(image, "System", "AttributeUsageAttribute", core.attribute,
                                  sizeof(PelmarAttributeUsage), serializable | PELMAR_TYPE_ATTR_SEALED);
    // The field names are the ones the engine's attribute scanner reads.
    AddField(usage, "m_attributeTarget", TypeDesc(PELMAR_TYPE_VALUETYPE, targetsClass),
             offsetof(PelmarAttributeUsage, validOn));
    AddField(usage, "m_allowMultiple", TypeDesc(PELMAR_TYPE_BOOLEAN), offsetof(PelmarAttributeUsage, allowMultiple));
    AddField(usage, "m_inherited", TypeDesc(PELMAR_TYPE_BOOLEAN), offsetof(PelmarAttributeUsage, inherited));
    PelmarMethodDesc usageConstructor{};
    usageConstructor.name = ".ctor";
    usageConstructor.flags = PELMAR_METHOD_ATTR_PUBLIC;
    usageConstructor.returnType = TypeDesc(PELMAR_TYPE_VOID);
    // The constructor body is native: self is the attribute object, and the defaults go straight
    // into its fields. A usage that sets nothing else therefore covers all targets, forbids
    // repetition and is inherited.
    usageConstructor.invoker = [](const PelmarMethod*, void* self, void**, void*) {
        auto* attribute = static_cast<PelmarAttributeUsage*>(self);
        attribute->validOn = kAttributeTargetsAll;
        attribute->allowMultiple = false;
        attribute->inherited = true;
    };
    pelmar_register_method(usage, &usageConstructor);
    // Marks a class or member as obsolete; its message may name a
    // replacement that script-side helpers read.
    PelmarClass* obsolete = Register(image, "System", "ObsoleteAttribute", core.attribute,
                                     sizeof(PelmarObsoleteAttribute), serializable | PELMAR_TYPE_ATTR_SEALED);
    AddField(obsolete, "_message", TypeDesc(PELMAR_TYPE_STRING), offsetof(PelmarObsoleteAttribute, message));
    AddField(obsolete, "_error", TypeDesc(PELMAR_TYPE_BOOLEAN), offsetof(PelmarObsoleteAttribute, error));
    PelmarClass* fixedBuffer =
        Register(image, "System.Runtime.CompilerServices", "FixedBufferAttribute", core.attribute,
                 sizeof(PelmarFixedBufferAttribute), PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    AddField(fixedBuffer, "_elementType", TypeDesc(PELMAR_TYPE_CLASS, core.systemType),
             offsetof(PelmarFixedBufferAttribute, elementType));
    AddField(fixedBuffer, "_length", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarFixedBufferAttribute, length));

    PelmarClassDesc dictionary{};
    dictionary.nameSpace = "System.Collections.Generic";
    dictionary.name = "Dictionary`2";
    dictionary.flags = serializable;
    dictionary.instanceSize = sizeof(PelmarDictionary);
    dictionary.genericParamCount = 2;
    PelmarClass* dictionaryClass = pelmar_register_class(image, &dictionary);
    AddField(dictionaryClass, "_buckets", TypeDesc(PELMAR_TYPE_SZARRAY, core.int32), offsetof(PelmarDictionary, buckets));
    AddField(dictionaryClass, "_next", TypeDesc(PELMAR_TYPE_SZARRAY, core.int32), offsetof(PelmarDictionary, next));
    AddField(dictionaryClass, "_keys", ArrayOfVar(0), offsetof(PelmarDictionary, keys));
    AddField(dictionaryClass, "_values", ArrayOfVar(1), offsetof(PelmarDictionary, values));
    AddField(dictionaryClass, "_count", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarDictionary, count));
    AddField(dictionaryClass, "_version", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarDictionary, version));

    // Copying the descriptor keeps namespace and flags, so whatever differs has to be set again:
    // name, size and parameter count. The queue below starts from this copy and keeps its single
    // parameter.
    PelmarClassDesc set = dictionary;
    set.name = "HashSet`1";
    set.instanceSize = sizeof(PelmarHashSet);
    set.genericParamCount = 1;
    PelmarClass* setClass = pelmar_register_class(image, &set);
    AddField(setClass, "_buckets", TypeDesc(PELMAR_TYPE_SZARRAY, core.int32), offsetof(PelmarHashSet, buckets));
    AddField(setClass, "_next", TypeDesc(PELMAR_TYPE_SZARRAY, core.int32), offsetof(PelmarHashSet, next));
    AddField(setClass, "_slots", ArrayOfVar(0), offsetof(PelmarHashSet, keys));
    AddField(setClass, "_count", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarHashSet, count));
    AddField(setClass, "_version", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarHashSet, version));

    PelmarClassDesc queue = set;
    queue.name = "Queue`1";
    queue.instanceSize = sizeof(PelmarQueue);
    PelmarClass* queueClass = pelmar_register_class(image, &queue);
    AddField(queueClass, "_array", ArrayOfVar(0), offsetof(PelmarQueue, array));
    AddField(queueClass, "_head", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarQueue, head));
    AddField(queueClass, "_size", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarQueue, size));
    AddField(queueClass, "_version", TypeDesc(PELMAR_TYPE_I4), offsetof(PelmarQueue, version));

    PelmarClass* waitHandle = Register(image, "System.Threading", "WaitHandle", core.object,
                                       PELMAR_OBJECT_HEADER_SIZE, PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT);
    PelmarClass* resetEvent = Register(image, "System.Threading", "ManualResetEvent", waitHandle,
                                       sizeof(PelmarManualResetEvent), PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    AddField(resetEvent, "_signaled", TypeDesc(PELMAR_TYPE_BOOLEAN), offsetof(PelmarManualResetEvent, signaled));

    // The enumerator protocol of coroutines.
    PelmarClass* enumerator =
        Register(image, "System.Collections", "IEnumerator", nullptr, PELMAR_OBJECT_HEADER_SIZE,
                 PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT);
    // Adds a method without an invoker, which InvokeMethod would refuse with
    // MissingMethodException. It supplies the name by which EnumeratorMethod finds the real body
    // in the object's class.
    const auto addAbstract = [&](const char* name, PelmarTypeDesc returnType) {
        PelmarMethodDesc method{};
        method.name = name;
        method.flags = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT |
                       PELMAR_METHOD_ATTR_NEW_SLOT;
        method.returnType = returnType;
        return pelmar_register_method(enumerator, &method);
    };
    // EnumeratorMethod checks against this class and reads the names of the methods stored next,
    // so all of them must be set before an enumerator is stepped.
    runtime.core.enumerator = enumerator;
    runtime.core.enumeratorMoveNext = addAbstract("MoveNext", TypeDesc(PELMAR_TYPE_BOOLEAN));
    runtime.core.enumeratorCurrent = addAbstract("get_Current", TypeDesc(PELMAR_TYPE_OBJECT));
    runtime.core.enumeratorReset = addAbstract("Reset", TypeDesc(PELMAR_TYPE_VOID));

    RegisterObjectCollections(runtime);
    RegisterStreamsAndGuid(runtime);
}

// ---- Exceptions ------------------------------------------------------------

void Throw(const char* nameSpace, const char* name, const char* message)
{
    // If no exception can be made under this name, the fallback raises System.Exception with the
    // same message, so the text still reaches the script.
    PelmarObject* exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), nameSpace, name, message);
    if (!exception)
        exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "Exception", message);
    pelmar_raise_exception(exception);
    // Control must not come back from the raise; reaching this point would be undefined behaviour.
    // Callers count on that as well: EnumeratorMethod ends in a Throw with no return after it.
    __builtin_unreachable();
}

void ThrowNullReference()
{
    Throw("NullReferenceException", "Object reference not set to an instance of an object.");
}

// Looks the class up on each call and does not return null, so InflateClass uses the result
// unchecked. Throw does not go through this function, so reporting a missing class cannot loop
// back here.
PelmarClass* CoreClass(const char* nameSpace, const char* name)
{
    PelmarClass* klass = pelmar_class_from_name(pelmar_get_corlib(), nameSpace, name);
    if (!klass)
        Throw("TypeLoadException", (std::string("Unknown core class ") + nameSpace + "." + name).c_str());
    return klass;
}

// The name carries the arity, as in Action`2, and count has to match it. CoreClass already reports
// an unknown generic, so null from the inflation means that the class exists but these arguments
// gave no instance.
PelmarClass* InflateClass(const char* nameSpace, const char* name, PelmarClass* const* arguments, uint32_t count)
{
    PelmarClass* klass = pelmar_class_inflate(CoreClass(nameSpace, name), arguments, count);
    if (!klass)
        Throw("NotSupportedException", (std::string("No instance of ") + name + " for these arguments").c_str());
    return klass;
}

// ---- Boxing ----------------------------------------------------------------

void* UnboxChecked(PelmarObject* obj, PelmarClass* klass)
{
    if (!obj)
        ThrowNullReference();
    // The classes must be identical; no base class, interface or enum conversion is tried. A boxed
    // AttributeTargets is refused as an Int32 although both hold four bytes.
    if (obj->klass != klass)
        Throw("InvalidCastException", ("Specified cast is not valid: " + ClassFullName(obj->klass) + " is no " +
                                       ClassFullName(klass))
                                          .c_str());
    return pelmar_object_unbox(obj);
}

// ---- IEnumerator -----------------------------------------------------------

bool EnumeratorMoveNext(PelmarObject* enumerator)
{
    PelmarMethod* method = EnumeratorMethod(enumerator, g_Runtime->core.enumeratorMoveNext,
                                            "System.Collections.IEnumerator.MoveNext");
    // The invoker writes the raw return value through this pointer, so the variable must have the
    // method's return type: a bool here, an object reference in EnumeratorCurrent.
    bool result = false;
    InvokeMethod(method, enumerator, nullptr, &result);
    return result;
}

PelmarObject* EnumeratorCurrent(PelmarObject* enumerator)
{
    PelmarMethod* method = EnumeratorMethod(enumerator, g_Runtime->core.enumeratorCurrent,
                                            "System.Collections.IEnumerator.get_Current");
    PelmarObject* result = nullptr;
    InvokeMethod(method, enumerator, nullptr, &result);
    return result;
}

void EnumeratorReset(PelmarObject* enumerator)
{
    PelmarMethod* method =
        EnumeratorMethod(enumerator, g_Runtime->core.enumeratorReset, "System.Collections.IEnumerator.Reset");
    InvokeMethod(method, enumerator, nullptr, nullptr);
}

// ---- Calls from the core library -------------------------------------------

void InvokeMethod(PelmarMethod* method, void* self, void** args, void* result)
{
    // Abstract methods such as those of IEnumerator have no invoker. They are refused before the
    // frame is made; for the rest, the frame's scope spans the call and ends also when the method
    // throws.
    if (!method->invoker)
        Throw("MissingMethodException", ("Method has no body: " + method->name).c_str());
    FrameScope frame(method);
    method->invoker(method, self, args, result);
}

// Calls a method whose return type is known only at run time. void gives null, a reference comes
// back as it is, and a value is boxed if box is set. With box false a value result is dropped,
// which is how CallOne runs a subscriber whose result is not wanted.
PelmarObject* InvokeBoxed(PelmarMethod* method, void* self, void** args, bool box)
{
    const PelmarType* returnType = method->returnType;
    if (returnType->type == PELMAR_TYPE_VOID)
    {
        InvokeMethod(method, self, args, nullptr);
        return nullptr;
    }
    if (IsReferenceType(returnType))
    {
        PelmarObject* result = nullptr;
        InvokeMethod(method, self, args, &result);
        return result;
    }
    alignas(16) unsigned char scratch[64];
    std::vector<unsigned char> largeScratch;
    const size_t size = static_cast<size_t>(ValueSizeOfType(returnType, nullptr));
    void* storage = scratch;
    // The invoker needs room for the whole value even when the caller ignores it. A 16-byte struct
    // fits the stack buffer; one of 80 bytes exceeds its 64 and goes to the vector.
    if (size > sizeof(scratch))
    {
        largeScratch.resize(size);
        storage = largeScratch.data();
    }
    // Gives the box defined bytes even if the invoker leaves part of the storage unwritten.
    std::memset(storage, 0, size);
    InvokeMethod(method, self, args, storage);
    return box ? pelmar_value_box(ClassOfType(returnType), storage) : nullptr;
}
namespace
{
// The first reference field of a value type, nested value types searched
// in place; false when every field is a plain value.
bool FindReferenceField(PelmarClass* valueClass, std::string& field, std::string& owner)
{
    void* iterator = nullptr;
    while (PelmarField* candidate = pelmar_class_get_fields(valueClass, &iterator))
    {
        // Static fields are not part of the value's bytes, so a static string does not keep a
        // struct from being copied.
        if ((pelmar_field_get_flags(candidate) & PELMAR_FIELD_ATTR_STATIC) != 0)
            continue;
        PelmarType* type = pelmar_field_get_type(candidate);
        switch (pelmar_type_get_type(type))
        {
        case PELMAR_TYPE_STRING:
        case PELMAR_TYPE_CLASS:
        case PELMAR_TYPE_OBJECT:
        case PELMAR_TYPE_SZARRAY:
            // The owner is the struct that declares the field, which may be a nested one. For an
            // Outer holding an Inner with a string s, the message names field s of type Inner.
            // Both strings are set only when the answer is true.
            field = pelmar_field_get_name(candidate);
            owner = pelmar_class_get_name(valueClass);
            return true;
        case PELMAR_TYPE_VALUETYPE:
        case PELMAR_TYPE_GENERICINST:
        {
            PelmarClass* nested = pelmar_type_get_class_or_element_class(type);
            if (nested != nullptr && nested != valueClass && pelmar_class_is_valuetype(nested) &&
                FindReferenceField(nested, field, owner))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}
} // namespace

void StructureToNative(PelmarClass* valueClass, const void* value, void* native)
{
    if (valueClass == nullptr || !pelmar_class_is_valuetype(valueClass))
        Throw("ArgumentException", "Only a value type has a native by-value form.");
    std::string field;
    std::string owner;
    // The fields are examined before anything is written, so a refused struct leaves the native
    // memory as it was.
    if (FindReferenceField(valueClass, field, owner))
        Throw("System.Runtime.InteropServices", "MarshalDirectiveException",
              ("Cannot marshal field '" + field + "' of type '" + owner +
               "': Reference type field marshaling is not supported.")
                  .c_str());
    // The bytes are copied in their script layout with no conversion per field. value points to
    // the bare value, not to a box, and native must have room for the class's full value size.
    std::memcpy(native, value, static_cast<size_t>(pelmar_class_value_size(valueClass)));
}
} // namespace pelmar

// The classes of the built-in core library ("mscorlib") that the runtime
// itself needs: the root classes, the primitives, strings, arrays, the
// generic list, System.Type, attributes and the exceptions it raises. The
// rest of the core library is registered on top through the same functions.
#include "Platform/Pelmar/CoreRegistration.h"
#include "Platform/Pelmar/Metadata.h"

namespace pelmar
{
namespace
{
// Shortens the calls below by making public the default visibility. Flags passed explicitly
// replace that default, so they must name public themselves.
PelmarClass* Register(PelmarImage* image, const char* nameSpace, const char* name, PelmarClass* parent,
                      uint32_t kind, uint32_t size, uint32_t flags = PELMAR_TYPE_ATTR_PUBLIC)
{
    return RegisterClass(image, nameSpace, name, parent, kind, size, flags);
}

// Describes a field by its type code and, where the code alone does not identify the type, its
// class; the built-in types pass null. It has no way to give an element type or generic parameter,
// so a field that needs those fills its own descriptor.
void AddField(PelmarClass* klass, const char* name, uint8_t type, PelmarClass* fieldClass, uint32_t offset,
              uint32_t flags = PELMAR_FIELD_ATTR_PRIVATE)
{
    // Zeroed first, so the descriptor members that are not set here hold zero and not stack
    // contents.
    PelmarFieldDesc desc{};
    desc.name = name;
    desc.flags = flags;
    desc.offset = offset;
    desc.type.type = type;
    desc.type.klass = fieldClass;
    pelmar_register_field(klass, &desc);
}

// Registers a sealed value type whose size is that of the bare value, without an object header.
PelmarClass* Primitive(PelmarImage* image, const char* name, uint8_t code, uint32_t size)
{
    PelmarClass* klass = Register(image, "System", name, nullptr, PELMAR_CLASS_KIND_VALUE_TYPE, size,
                                  PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE);
    // The type code is stored twice, on the class and on its by-value type, and the two must
    // agree. It is set after registration because Register takes no type code.
    klass->primitiveType = code;
    klass->byvalType->type = code;
    return klass;
}
} // namespace

// The order of registration matters: a parent is passed as a pointer read from core or a local, so
// each class must be registered before the first one that derives from it.
void BuildCoreLibrary(RuntimeState& runtime)
{
    PelmarImage* image = &runtime.corlibAssembly.image;
    CoreClasses& core = runtime.core;
    const uint32_t serializable = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;

    // The root of the hierarchy, hence no parent. An instance with no fields is just the object
    // header.
    core.object = Register(image, "System", "Object", nullptr, PELMAR_CLASS_KIND_REFERENCE, PELMAR_OBJECT_HEADER_SIZE,
                           serializable);
    core.object->primitiveType = PELMAR_TYPE_OBJECT;
    core.object->byvalType->type = PELMAR_TYPE_OBJECT;
    // Registered as a reference class with only a header, although the types that build on it in
    // scripts are values; the same holds for Enum below.
    core.valueType = Register(image, "System", "ValueType", core.object, PELMAR_CLASS_KIND_REFERENCE,
                              PELMAR_OBJECT_HEADER_SIZE, serializable | PELMAR_TYPE_ATTR_ABSTRACT);
    core.enumClass = Register(image, "System", "Enum", core.valueType, PELMAR_CLASS_KIND_REFERENCE,
                              PELMAR_OBJECT_HEADER_SIZE, serializable | PELMAR_TYPE_ATTR_ABSTRACT);

    // Void has a type code but no storage, so its size is 0.
    core.voidClass = Primitive(image, "Void", PELMAR_TYPE_VOID, 0);
    core.boolean = Primitive(image, "Boolean", PELMAR_TYPE_BOOLEAN, 1);
    // Two bytes, as script characters are UTF-16 units.
    core.charClass = Primitive(image, "Char", PELMAR_TYPE_CHAR, 2);
    core.sbyte = Primitive(image, "SByte", PELMAR_TYPE_I1, 1);
    core.byte = Primitive(image, "Byte", PELMAR_TYPE_U1, 1);
    core.int16 = Primitive(image, "Int16", PELMAR_TYPE_I2, 2);
    core.uint16 = Primitive(image, "UInt16", PELMAR_TYPE_U2, 2);
    core.int32 = Primitive(image, "Int32", PELMAR_TYPE_I4, 4);
    core.uint32 = Primitive(image, "UInt32", PELMAR_TYPE_U4, 4);
    core.int64 = Primitive(image, "Int64", PELMAR_TYPE_I8, 8);
    core.uint64 = Primitive(image, "UInt64", PELMAR_TYPE_U8, 8);
    core.single = Primitive(image, "Single", PELMAR_TYPE_R4, 4);
    core.doubleClass = Primitive(image, "Double", PELMAR_TYPE_R8, 8);
    // Both pointer-sized integers are fixed at 8 bytes, which ties this table to 64-bit targets.
    core.intPtr = Primitive(image, "IntPtr", PELMAR_TYPE_I, 8);
    core.uintPtr = Primitive(image, "UIntPtr", PELMAR_TYPE_U, 8);

    core.string = Register(image, "System", "String", core.object, PELMAR_CLASS_KIND_REFERENCE, sizeof(PelmarString),
                           serializable | PELMAR_TYPE_ATTR_SEALED);
    core.string->primitiveType = PELMAR_TYPE_STRING;
    core.string->byvalType->type = PELMAR_TYPE_STRING;
    // The offsets in this function come from the native structs and shared constants, so that
    // reflection over a field reads the same memory as the native code. A change of layout must
    // keep them in step.
    AddField(core.string, "_stringLength", PELMAR_TYPE_I4, nullptr, offsetof(PelmarString, length));
    AddField(core.string, "_firstChar", PELMAR_TYPE_CHAR, nullptr, PELMAR_STRING_CHARS_OFFSET);

    // The size covers the header alone, since the elements follow it and their number differs from
    // array to array.
    core.array = Register(image, "System", "Array", core.object, PELMAR_CLASS_KIND_REFERENCE, PELMAR_ARRAY_HEADER_SIZE,
                          serializable | PELMAR_TYPE_ATTR_ABSTRACT);

    // One pointer beyond the offset of _impl, which makes that field the last thing in the object.
    core.systemType = Register(image, "System", "Type", core.object, PELMAR_CLASS_KIND_REFERENCE,
                               kSystemTypeImplOffset + sizeof(void*), serializable);
    AddField(core.systemType, "_impl", PELMAR_TYPE_I, nullptr, kSystemTypeImplOffset);

    core.attribute = Register(image, "System", "Attribute", core.object, PELMAR_CLASS_KIND_REFERENCE,
                              PELMAR_OBJECT_HEADER_SIZE, serializable | PELMAR_TYPE_ATTR_ABSTRACT);

    core.exception =
        Register(image, "System", "Exception", core.object, PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    AddField(core.exception, "_message", PELMAR_TYPE_STRING, nullptr, kExceptionMessageOffset);
    // An inner exception is itself an Exception, so the field refers to the class being described.
    // This works because core.exception was assigned by the statement before.
    AddField(core.exception, "_innerException", PELMAR_TYPE_CLASS, core.exception, kExceptionInnerOffset);
    AddField(core.exception, "_stackTraceString", PELMAR_TYPE_STRING, nullptr, kExceptionStackTraceOffset);
    // Exceptions that add no field reuse the size of their base.
    core.systemException = Register(image, "System", "SystemException", core.exception, PELMAR_CLASS_KIND_REFERENCE,
                                    kExceptionSize, serializable);
    // The result is dropped for classes that core has no member for; they are registered in the
    // image all the same.
    Register(image, "System", "ApplicationException", core.exception, PELMAR_CLASS_KIND_REFERENCE, kExceptionSize,
             serializable);
    // Larger than the plain exceptions because it adds _paramName. Classes derived from it must
    // use this size as well, or the inherited field would lie outside their instances.
    core.argumentException = Register(image, "System", "ArgumentException", core.systemException,
                                      PELMAR_CLASS_KIND_REFERENCE, kArgumentExceptionSize, serializable);
    AddField(core.argumentException, "_paramName", PELMAR_TYPE_STRING, nullptr, kArgumentExceptionParamNameOffset);
    core.argumentNullException = Register(image, "System", "ArgumentNullException", core.argumentException,
                                          PELMAR_CLASS_KIND_REFERENCE, kArgumentExceptionSize, serializable);
    Register(image, "System", "ArgumentOutOfRangeException", core.argumentException, PELMAR_CLASS_KIND_REFERENCE,
             kArgumentExceptionSize, serializable);
    core.nullReferenceException = Register(image, "System", "NullReferenceException", core.systemException,
                                           PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    // Invocation by name raises the missing-member family.
    PelmarClass* memberAccess = Register(image, "System", "MemberAccessException", core.systemException,
                                         PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    // Part of a chain in which each class is the parent of the next: MemberAccessException,
    // MissingMemberException, MissingMethodException. Only the last is kept in core, so the first
    // two live in locals.
    PelmarClass* missingMember = Register(image, "System", "MissingMemberException", memberAccess,
                                          PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    core.missingMethodException = Register(image, "System", "MissingMethodException", missingMember,
                                           PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    core.invalidCastException = Register(image, "System", "InvalidCastException", core.systemException,
                                         PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    core.outOfMemoryException = Register(image, "System", "OutOfMemoryException", core.systemException,
                                         PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, serializable);
    // These share parent, size and flags, so only the name varies.
    for (const char* name : {"InvalidOperationException", "NotSupportedException", "IndexOutOfRangeException"})
        Register(image, "System", name, core.systemException, PELMAR_CLASS_KIND_REFERENCE, kExceptionSize,
                 serializable);

    // Fills a descriptor directly because Register has no parameter for the generic parameter
    // count. That count must match the number after the backquote in the name.
    PelmarClassDesc list{};
    list.nameSpace = "System.Collections.Generic";
    list.name = "List`1";
    list.parent = core.object;
    list.flags = serializable;
    list.instanceSize = sizeof(PelmarList);
    list.genericParamCount = 1;
    core.list = pelmar_register_class(image, &list);
    // Describes _items as an array of the list's own type parameter: a one-dimensional array whose
    // element is generic parameter 0. For a list of int32 that stands for an int32 array.
    PelmarFieldDesc items{};
    items.name = "_items";
    items.flags = PELMAR_FIELD_ATTR_PRIVATE;
    items.offset = offsetof(PelmarList, items);
    items.type.type = PELMAR_TYPE_SZARRAY;
    items.type.elementType = PELMAR_TYPE_VAR;
    items.type.genericParam = 0;
    pelmar_register_field(core.list, &items);
    AddField(core.list, "_size", PELMAR_TYPE_I4, nullptr, offsetof(PelmarList, size));
    AddField(core.list, "_version", PELMAR_TYPE_I4, nullptr, offsetof(PelmarList, version));

    // Comes last because it receives the runtime with the classes above already in core, ready to
    // serve as parents and field types.
    RegisterScriptCore(runtime);
}
} // namespace pelmar

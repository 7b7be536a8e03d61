/* How an assembly describes its classes to the runtime.
 *
 * An assembly is a shared object that exports
 *     int pelmar_assembly_register(PelmarImage* image);
 * The runtime calls it once, when the assembly is opened, with the image to
 * fill; it registers classes, then their fields, methods, interfaces and
 * attributes, and answers 0 (anything else makes the open fail). It may
 * open other assemblies (pelmar_domain_assembly_open) to reach their
 * classes. The same functions add classes to the core library.
 *
 * Everything here is plain C so that typed registration layers can be built
 * on top. Names are copied; descriptions need not outlive the call.
 */
#ifndef PELMAR_PELMAR_REGISTRATION_H
#define PELMAR_PELMAR_REGISTRATION_H

#include "Platform/Pelmar/Pelmar.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PELMAR_ASSEMBLY_ENTRY_POINT "pelmar_assembly_register"
typedef int (*PelmarAssemblyEntryPoint)(PelmarImage* image);

/* A field, parameter or return type.
 * - primitives, STRING, OBJECT, VOID: klass may be null;
 * - CLASS, VALUETYPE, GENERICINST: klass is the class;
 * - SZARRAY: klass is the element class, or null with elementType VAR and
 *   genericParam naming the definition's parameter (T[]);
 * - VAR: genericParam is the index of the class's generic parameter. */
typedef struct PelmarTypeDesc
{
    uint8_t type;
    uint8_t byref;
    uint16_t attrs; /* PELMAR_PARAM_ATTR_* */
    uint8_t elementType;
    uint32_t genericParam;
    PelmarClass* klass;
} PelmarTypeDesc;

enum
{
    PELMAR_CLASS_KIND_REFERENCE = 0,
    PELMAR_CLASS_KIND_VALUE_TYPE = 1,
    PELMAR_CLASS_KIND_ENUM = 2
};

typedef void (*PelmarFinalizer)(PelmarObject* obj);

typedef struct PelmarClassDesc
{
    const char* nameSpace;
    const char* name;
    /* Null means System.Object (System.ValueType, System.Enum for values). */
    PelmarClass* parent;
    PelmarClass* declaringType;
    uint32_t flags; /* PELMAR_TYPE_ATTR_* */
    uint32_t kind;  /* PELMAR_CLASS_KIND_* */
    /* Reference types: bytes of an instance, header included (the sizeof of
     * the native struct that starts with a PelmarObject). Value types and
     * enums: bytes of the unboxed value (the sizeof of the native struct). */
    uint32_t instanceSize;
    uint32_t alignment; /* value types; 0 means 8 */
    uint32_t staticSize;
    uint8_t enumBaseType; /* element type code of an enum's values */
    uint32_t genericParamCount; /* a generic definition when not 0 */
    /* An explicitly laid-out instance of a generic definition. */
    PelmarClass* genericDefinition;
    PelmarClass* const* genericArguments;
    uint32_t genericArgumentCount;
    PelmarFinalizer finalizer; /* inherited by subclasses */
} PelmarClassDesc;

typedef struct PelmarFieldDesc
{
    const char* name;
    uint32_t flags; /* PELMAR_FIELD_ATTR_*; STATIC places it in the static block */
    /* Reference types: from the object's start (header counted). Value types:
     * from the value's start (the runtime reports it with the header added).
     * Static fields: within the class's static block. */
    uint32_t offset;
    PelmarTypeDesc type;
} PelmarFieldDesc;

/* Runs a method: self is the object (or the unboxed value of a value-type
 * method, null for a static one), args as for pelmar_runtime_invoke, result
 * the storage for the return value (an object pointer for reference types).
 * Script exceptions are thrown as pelmar::ScriptException. */
typedef void (*PelmarMethodInvoker)(const PelmarMethod* method, void* self, void** args, void* result);

typedef struct PelmarMethodDesc
{
    const char* name;
    uint32_t flags; /* PELMAR_METHOD_ATTR_* */
    PelmarTypeDesc returnType;
    uint32_t paramCount;
    const PelmarTypeDesc* params;
    PelmarMethodInvoker invoker; /* null for abstract and interface methods */
    void* userData;              /* pelmar_method_get_user_data */
    uint32_t genericParamCount;
    uint32_t isInflated;
    /* Static methods only: a native function with the method's C signature
     * that calls it as script code; what a delegate of the method becomes
     * when it is passed to native code. Null when there is none. */
    const void* nativeCallable;
} PelmarMethodDesc;

/* Fills a new attribute object after its parameterless constructor ran. */
typedef void (*PelmarAttributeInit)(PelmarObject* attribute, void* userData);

PELMAR_API PelmarClass* pelmar_register_class(PelmarImage* image, const PelmarClassDesc* desc);
/* Instance fields must be added before the first instance is created. */
PELMAR_API PelmarField* pelmar_register_field(PelmarClass* klass, const PelmarFieldDesc* desc);
PELMAR_API PelmarMethod* pelmar_register_method(PelmarClass* klass, const PelmarMethodDesc* desc);
PELMAR_API int pelmar_register_interface(PelmarClass* klass, PelmarClass* interfaceClass);
PELMAR_API int pelmar_register_class_attribute(PelmarClass* klass, PelmarClass* attributeClass,
                                               PelmarAttributeInit init, void* userData);
/* An attribute of the assembly itself (one the assembly's registration
 * function adds while it registers its classes). */
PELMAR_API int pelmar_register_image_attribute(PelmarImage* image, PelmarClass* attributeClass,
                                               PelmarAttributeInit init, void* userData);
PELMAR_API int pelmar_register_field_attribute(PelmarField* field, PelmarClass* attributeClass,
                                               PelmarAttributeInit init, void* userData);
PELMAR_API int pelmar_register_method_attribute(PelmarMethod* method, PelmarClass* attributeClass,
                                                PelmarAttributeInit init, void* userData);
/* The instance of a generic definition for the arguments, made on first
 * request from the definition's fields and methods; null when a field's
 * layout would depend on an argument (register such an instance with
 * PelmarClassDesc::genericDefinition instead). */
PELMAR_API PelmarClass* pelmar_class_inflate(PelmarClass* definition, PelmarClass* const* arguments, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif

/* The C interface of the script runtime.
 *
 * The runtime hosts script objects: classes come from assemblies (shared
 * objects in the Managed folder that describe their classes through
 * PelmarRegistration.h), objects live on a non-moving, mark-and-sweep heap,
 * and native code calls script methods through pelmar_runtime_invoke.
 *
 * Object layout, which native code reads and writes directly:
 *   - every object starts with a 16-byte header (PelmarObject);
 *   - field offsets count that header;
 *   - a one-dimensional array has a 32-byte header, then its elements packed;
 *   - a value type lies inline, bit-identical to its native struct; boxed, it
 *     follows the header;
 *   - a string keeps its UTF-16 length at +16 and its code units from +20;
 *   - the core list type keeps its items array at +16, size at +24 and
 *     version at +28.
 * Objects never move. Stores of references go through
 * pelmar_gc_wbarrier_set_field.
 *
 * Errors: a query with a null or unknown argument answers null, 0 or false
 * and writes one line to the standard error stream. Script exceptions never
 * leave a function of this interface, except the raising functions, which
 * are meant to be called from script code and do not return.
 */
#ifndef PELMAR_PELMAR_H
#define PELMAR_PELMAR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELMAR_API __attribute__((visibility("default")))

/* Entry points called often enough that the dynamic linker's call table
 * shows: callers reach them through the global offset table directly, the
 * address bound when the library is loaded, which saves the table's jump on
 * every call (a quarter of an empty script call's cost). */
#if defined(__has_attribute)
#if __has_attribute(noplt)
#define PELMAR_HOT_ENTRY __attribute__((noplt))
#endif
#endif
#ifndef PELMAR_HOT_ENTRY
#define PELMAR_HOT_ENTRY
#endif

typedef struct PelmarDomain PelmarDomain;
typedef struct PelmarAssembly PelmarAssembly;
typedef struct PelmarImage PelmarImage;
typedef struct PelmarClass PelmarClass;
typedef struct PelmarMethod PelmarMethod;
typedef struct PelmarField PelmarField;
typedef struct PelmarType PelmarType;
typedef struct PelmarThread PelmarThread;
typedef struct PelmarCustomAttrInfo PelmarCustomAttrInfo;
typedef struct PelmarLivenessState PelmarLivenessState;

/* The 16-byte header every script object starts with. */
typedef struct PelmarObject
{
    PelmarClass* klass;
    uintptr_t gcBits; /* owned by the collector */
} PelmarObject;

/* A one-dimensional array: 32 bytes of header, then the elements. */
typedef struct PelmarArray
{
    PelmarObject object;
    void* bounds; /* always null: only vectors exist */
    uintptr_t length;
} PelmarArray;

/* A string: length in UTF-16 code units, then the units and a terminating 0
 * from PELMAR_STRING_CHARS_OFFSET on. The units are no member of the struct,
 * so that no bounds check sees them indexed past a declared size; reach them
 * with pelmar_string_data. */
typedef struct PelmarString
{
    PelmarObject object;
    int32_t length;
} PelmarString;

/* The core library's generic list (System.Collections.Generic.List`1). */
typedef struct PelmarList
{
    PelmarObject object;
    PelmarArray* items;
    int32_t size;
    int32_t version;
} PelmarList;

#define PELMAR_OBJECT_HEADER_SIZE 16
#define PELMAR_ARRAY_HEADER_SIZE 32
#define PELMAR_STRING_CHARS_OFFSET 20

/* The UTF-16 code units of a string (length of them, then a 0). */
static inline uint16_t* pelmar_string_data(const PelmarString* str)
{
    return (uint16_t*)((char*)(str) + PELMAR_STRING_CHARS_OFFSET);
}

/* Element type codes (ECMA-335). */
enum
{
    PELMAR_TYPE_END = 0x00,
    PELMAR_TYPE_VOID = 0x01,
    PELMAR_TYPE_BOOLEAN = 0x02,
    PELMAR_TYPE_CHAR = 0x03,
    PELMAR_TYPE_I1 = 0x04,
    PELMAR_TYPE_U1 = 0x05,
    PELMAR_TYPE_I2 = 0x06,
    PELMAR_TYPE_U2 = 0x07,
    PELMAR_TYPE_I4 = 0x08,
    PELMAR_TYPE_U4 = 0x09,
    PELMAR_TYPE_I8 = 0x0A,
    PELMAR_TYPE_U8 = 0x0B,
    PELMAR_TYPE_R4 = 0x0C,
    PELMAR_TYPE_R8 = 0x0D,
    PELMAR_TYPE_STRING = 0x0E,
    PELMAR_TYPE_PTR = 0x0F,
    PELMAR_TYPE_VALUETYPE = 0x11,
    PELMAR_TYPE_CLASS = 0x12,
    PELMAR_TYPE_VAR = 0x13,
    PELMAR_TYPE_GENERICINST = 0x15,
    PELMAR_TYPE_I = 0x18,
    PELMAR_TYPE_U = 0x19,
    PELMAR_TYPE_OBJECT = 0x1C,
    PELMAR_TYPE_SZARRAY = 0x1D
};

/* Type attribute bits (ECMA-335 TypeAttributes) the runtime reads. */
enum
{
    PELMAR_TYPE_ATTR_PUBLIC = 0x1,
    PELMAR_TYPE_ATTR_NESTED_PUBLIC = 0x2,
    PELMAR_TYPE_ATTR_INTERFACE = 0x20,
    PELMAR_TYPE_ATTR_ABSTRACT = 0x80,
    PELMAR_TYPE_ATTR_SEALED = 0x100,
    PELMAR_TYPE_ATTR_SERIALIZABLE = 0x2000
};

/* Field attribute bits (ECMA-335 FieldAttributes). */
enum
{
    PELMAR_FIELD_ATTR_PRIVATE = 0x1,
    PELMAR_FIELD_ATTR_PUBLIC = 0x6,
    PELMAR_FIELD_ATTR_ACCESS_MASK = 0x7,
    PELMAR_FIELD_ATTR_STATIC = 0x10,
    PELMAR_FIELD_ATTR_INIT_ONLY = 0x20,
    PELMAR_FIELD_ATTR_LITERAL = 0x40,
    PELMAR_FIELD_ATTR_NOT_SERIALIZED = 0x80
};

/* Method attribute bits (ECMA-335 MethodAttributes). */
enum
{
    PELMAR_METHOD_ATTR_PRIVATE = 0x1,
    PELMAR_METHOD_ATTR_PUBLIC = 0x6,
    PELMAR_METHOD_ATTR_STATIC = 0x10,
    PELMAR_METHOD_ATTR_VIRTUAL = 0x40,
    PELMAR_METHOD_ATTR_NEW_SLOT = 0x100,
    PELMAR_METHOD_ATTR_ABSTRACT = 0x400
};

/* Parameter attribute bits of a type (pelmar_type_get_attrs). */
enum
{
    PELMAR_PARAM_ATTR_IN = 0x1,
    PELMAR_PARAM_ATTR_OUT = 0x2
};

/* ---- Life cycle ----------------------------------------------------------
 * The setters are called before pelmar_init. pelmar_add_internal_call works
 * at any time, before init too; its table outlives a shutdown. */
PELMAR_API void pelmar_set_config_dir(const char* configDir);
/* The folder assemblies are opened from (the engine's Data/Managed). */
PELMAR_API void pelmar_set_data_dir(const char* dataDir);
PELMAR_API void pelmar_set_commandline_arguments(int argc, const char* argv[], const char* baseDir);
PELMAR_API void pelmar_set_config(const char* configName);
PELMAR_API void pelmar_debugger_set_agent_options(const char* options);
PELMAR_API void pelmar_runtime_unhandled_exception_policy_set(int policy);
/* Starts the runtime and attaches the calling thread; null on failure (also
 * when the runtime is running already). */
PELMAR_API PelmarDomain* pelmar_init(const char* rootDomainName);
/* Frees every object, class and assembly. Finalizers do not run. */
PELMAR_API void pelmar_shutdown(void);
PELMAR_API void pelmar_free(void* memory);

/* ---- Domains, assemblies, images, threads ---- */
PELMAR_API PelmarDomain* pelmar_domain_get(void);
/* Opens "<data dir>/<name>" ("mscorlib.dll" is the built-in core library);
 * name is a file name or a relative path below the folder ("Sub/Game.dll").
 * Null when missing, when its registration fails, or for a name that could
 * leave the folder (absolute, with '\\', "..", "." or an empty component).
 * Opening twice gives the same. */
PELMAR_API PelmarAssembly* pelmar_domain_assembly_open(PelmarDomain* domain, const char* name);
PELMAR_API PelmarImage* pelmar_assembly_get_image(PelmarAssembly* assembly);
PELMAR_API const char* pelmar_image_get_name(PelmarImage* image);
PELMAR_API PelmarImage* pelmar_get_corlib(void);
PELMAR_API int pelmar_image_get_class_count(PelmarImage* image);
PELMAR_API PelmarClass* pelmar_image_get_class(PelmarImage* image, int index);
PELMAR_API PelmarThread* pelmar_thread_attach(PelmarDomain* domain);
/* Null on a thread that is not attached. */
PELMAR_API PelmarThread* pelmar_thread_current(void);

/* ---- Classes ---- */
PELMAR_API PelmarClass* pelmar_class_from_name(PelmarImage* image, const char* nameSpace, const char* name);
PELMAR_API PelmarClass* pelmar_class_from_type(PelmarType* type);
PELMAR_API PelmarClass* pelmar_class_from_system_type(PelmarObject* systemType);
PELMAR_API PelmarType* pelmar_class_get_type(PelmarClass* klass);
PELMAR_API PelmarClass* pelmar_class_get_parent(PelmarClass* klass);
PELMAR_API PelmarClass* pelmar_class_get_declaring_type(PelmarClass* klass);
PELMAR_API const char* pelmar_class_get_name(PelmarClass* klass);
PELMAR_API const char* pelmar_class_get_namespace(PelmarClass* klass);
/* The assembly's name without its ".dll". */
PELMAR_API const char* pelmar_class_get_assemblyname(PelmarClass* klass);
PELMAR_API PelmarImage* pelmar_class_get_image(PelmarClass* klass);
PELMAR_API uint32_t pelmar_class_get_flags(PelmarClass* klass);
/* Bytes of a boxed instance, header included. */
PELMAR_API int32_t pelmar_class_instance_size(PelmarClass* klass);
/* Bytes of an unboxed value-type instance (0 for reference types). */
PELMAR_API int32_t pelmar_class_value_size(PelmarClass* klass);
PELMAR_API int pelmar_class_is_valuetype(PelmarClass* klass);
PELMAR_API int pelmar_class_is_enum(PelmarClass* klass);
PELMAR_API PelmarType* pelmar_class_enum_basetype(PelmarClass* klass);
PELMAR_API int pelmar_class_is_abstract(PelmarClass* klass);
PELMAR_API int pelmar_class_is_interface(PelmarClass* klass);
/* A generic definition (List`1 itself). */
PELMAR_API int pelmar_class_is_generic(PelmarClass* klass);
/* An instance of a generic definition (List`1 of Int32). */
PELMAR_API int pelmar_class_is_inflated(PelmarClass* klass);
PELMAR_API PelmarClass* pelmar_class_get_generic_definition(PelmarClass* klass);
/* True when klass is other, derives from it, or (with checkInterfaces)
 * implements it. */
PELMAR_API int pelmar_class_is_subclass_of(PelmarClass* klass, PelmarClass* other, int checkInterfaces);
/* True when parent is klass or one of its base classes. */
PELMAR_API int pelmar_class_has_parent(PelmarClass* klass, PelmarClass* parent);
/* Iterators: *iter starts null; each call gives the next item or null. */
PELMAR_API PelmarField* pelmar_class_get_fields(PelmarClass* klass, void** iter);
PELMAR_API PelmarMethod* pelmar_class_get_methods(PelmarClass* klass, void** iter);
PELMAR_API PelmarClass* pelmar_class_get_nested_types(PelmarClass* klass, void** iter);
PELMAR_API PelmarClass* pelmar_class_get_interfaces(PelmarClass* klass, void** iter);
/* Searches the class, then its bases. */
PELMAR_API PelmarField* pelmar_class_get_field_from_name(PelmarClass* klass, const char* name);
/* This class only; paramCount -1 accepts any count. */
PELMAR_API PelmarMethod* pelmar_class_get_method_from_name(PelmarClass* klass, const char* name, int paramCount);
PELMAR_API int pelmar_class_has_attribute(PelmarClass* klass, PelmarClass* attributeClass);
/* For an array class the size of its elements; for any other class the
 * bytes one of its values takes in an array (8 for references). */
PELMAR_API int32_t pelmar_class_array_element_size(PelmarClass* klass);
PELMAR_API int32_t pelmar_array_element_size(PelmarClass* klass);
/* The class of one-dimensional arrays of elementClass; rank must be 1. */
PELMAR_API PelmarClass* pelmar_array_class_get(PelmarClass* elementClass, uint32_t rank);
PELMAR_API PelmarClass* pelmar_class_get_element_class(PelmarClass* arrayClass);
/* Every class record has one pointer-sized user-data slot at this offset. */
PELMAR_API int32_t pelmar_class_get_userdata_offset(void);
PELMAR_API void pelmar_class_set_userdata(PelmarClass* klass, void* userData);
PELMAR_API void* pelmar_class_get_userdata(PelmarClass* klass);
/* The storage of the class's static fields (null when it has none); a
 * static field's offset is its position in this block. */
PELMAR_API void* pelmar_class_get_static_data(PelmarClass* klass);

/* ---- Fields ---- */
PELMAR_API const char* pelmar_field_get_name(PelmarField* field);
PELMAR_API uint32_t pelmar_field_get_flags(PelmarField* field);
/* Counts the object header for instance fields, of value types too. */
PELMAR_API int32_t pelmar_field_get_offset(PelmarField* field);
PELMAR_API PelmarType* pelmar_field_get_type(PelmarField* field);
PELMAR_API PelmarClass* pelmar_field_get_parent(PelmarField* field);
PELMAR_API int pelmar_field_has_attribute(PelmarField* field, PelmarClass* attributeClass);
PELMAR_API void pelmar_field_static_get_value(PelmarField* field, void* value);
PELMAR_API void pelmar_field_static_set_value(PelmarField* field, const void* value);

/* ---- Methods ---- */
PELMAR_API const char* pelmar_method_get_name(PelmarMethod* method);
PELMAR_API PelmarClass* pelmar_method_get_class(PelmarMethod* method);
PELMAR_API uint32_t pelmar_method_get_flags(PelmarMethod* method);
PELMAR_API int pelmar_method_get_param_count(PelmarMethod* method);
PELMAR_API PelmarType* pelmar_method_get_param(PelmarMethod* method, int index);
PELMAR_API PelmarType* pelmar_method_get_return_type(PelmarMethod* method);
PELMAR_API int pelmar_method_is_instance(PelmarMethod* method);
PELMAR_API int pelmar_method_is_generic(PelmarMethod* method);
PELMAR_API int pelmar_method_is_inflated(PelmarMethod* method);
PELMAR_API int pelmar_method_has_attribute(PelmarMethod* method, PelmarClass* attributeClass);
PELMAR_API void* pelmar_method_get_user_data(const PelmarMethod* method);
/* The method whose slot this one fills: for an override, the virtual method
 * of the most basic class that introduced the slot (following overrides of
 * overrides); the method itself for one that starts a slot (new slot,
 * non-virtual, static). Its declaring class is pelmar_method_get_class. */
PELMAR_API PelmarMethod* pelmar_method_get_base_definition(PelmarMethod* method);
/* The method that runs for obj when method is called on it (an override,
 * or the implementation of an interface method); null when none. */
PELMAR_API PelmarMethod* pelmar_object_get_virtual_method(PelmarObject* obj, PelmarMethod* method);

/* ---- Types ---- */
PELMAR_API int pelmar_type_get_type(PelmarType* type);
/* Full name ("System.Int32", "Ns.Outer/Inner", "System.Int32[]", "T&");
 * the caller frees it with pelmar_free. */
PELMAR_API char* pelmar_type_get_name(PelmarType* type);
PELMAR_API int pelmar_type_is_byref(PelmarType* type);
PELMAR_API uint32_t pelmar_type_get_attrs(PelmarType* type);
PELMAR_API int pelmar_type_equals(PelmarType* a, PelmarType* b);
/* The class of the type, or the element class of an array type. */
PELMAR_API PelmarClass* pelmar_type_get_class_or_element_class(PelmarType* type);
/* The System.Type object of a type (one per type, kept for the runtime's life). */
PELMAR_API PelmarObject* pelmar_type_get_object(PelmarType* type);

/* ---- Custom attributes ---- */
PELMAR_API PelmarCustomAttrInfo* pelmar_custom_attrs_from_class(PelmarClass* klass);
PELMAR_API PelmarCustomAttrInfo* pelmar_custom_attrs_from_method(PelmarMethod* method);
PELMAR_API PelmarCustomAttrInfo* pelmar_custom_attrs_from_assembly(PelmarAssembly* assembly);
PELMAR_API PelmarCustomAttrInfo* pelmar_custom_attrs_from_field(PelmarClass* klass, PelmarField* field);
PELMAR_API int pelmar_custom_attrs_has_attr(PelmarCustomAttrInfo* info, PelmarClass* attributeClass);
/* A new attribute object of that class (or a subclass), constructed. */
PELMAR_API PelmarObject* pelmar_custom_attrs_get_attr(PelmarCustomAttrInfo* info, PelmarClass* attributeClass);
/* An array of System.Object holding every attribute, constructed. */
PELMAR_API PelmarArray* pelmar_custom_attrs_construct(PelmarCustomAttrInfo* info);
PELMAR_API void pelmar_custom_attrs_free(PelmarCustomAttrInfo* info);

/* ---- Objects, strings, arrays ---- */
/* A zeroed instance; no constructor runs. */
PELMAR_API PelmarObject* pelmar_object_new(PelmarClass* klass);
PELMAR_API PelmarClass* pelmar_object_get_class(PelmarObject* obj);
/* The address of the value inside a boxed value type; null otherwise. */
PELMAR_API void* pelmar_object_unbox(PelmarObject* obj);
PELMAR_API PelmarObject* pelmar_value_box(PelmarClass* klass, const void* value);
/* Runs the parameterless constructor of the object's class (the nearest
 * base class's when the class has none); a script exception goes to *exc. */
PELMAR_API void pelmar_runtime_object_init_exception(PelmarObject* obj, PelmarObject** exc);
PELMAR_API PelmarString* pelmar_string_new_wrapper(const char* utf8);
PELMAR_API PelmarString* pelmar_string_new_len(const char* utf8, uint32_t byteCount);
PELMAR_API PelmarString* pelmar_string_new_utf16(const uint16_t* chars, int32_t length);
PELMAR_API int32_t pelmar_string_length(PelmarString* str);
PELMAR_API uint16_t* pelmar_string_chars(PelmarString* str);
/* UTF-8 copy; the caller frees it with pelmar_free. */
PELMAR_API char* pelmar_string_to_utf8(PelmarString* str);
PELMAR_API PelmarArray* pelmar_array_new(PelmarClass* elementClass, uintptr_t length);
PELMAR_API uintptr_t pelmar_array_length(PelmarArray* array);

/* ---- Garbage collector ---- */
/* Handles: 0 is no handle. Strong and pinned handles keep their target
 * alive; a weak handle reads null once its target was collected. */
PELMAR_API uint32_t pelmar_gchandle_new(PelmarObject* obj, int pinned);
PELMAR_API uint32_t pelmar_gchandle_new_weakref(PelmarObject* obj, int trackResurrection);
PELMAR_API PelmarObject* pelmar_gchandle_get_target(uint32_t handle);
PELMAR_API void pelmar_gchandle_free(uint32_t handle);
/* A full collection. It runs only when no thread runs script code: a
 * request made while script code runs, or while the collector is disabled,
 * is kept and carried out when the last script code returns to native
 * code, or at the next request made from native code.
 * Roots: strong and pinned handles, static fields, System.Type objects, and
 * every object a thread allocated since its last safe point, whether script
 * or native code allocated it (so what a loading thread is filling, or what
 * a native caller just received from script code, survives collections
 * started by any thread until its thread says otherwise).
 * A thread's safe points: pelmar_gc_safe_point; the end of a
 * pelmar_gc_scope_begin/_end pair (for the objects allocated inside it);
 * and its own request for a collection from native code
 * (pelmar_gc_collect, pelmar_gc_collect_a_little), whose collection its
 * allocations survive. A thread's end is a safe point too. An object a
 * thread keeps past its safe point needs a handle or a reference from a
 * root. */
PELMAR_API void pelmar_gc_collect(int generation);
/* The calling thread holds no object it allocated and has not stored
 * where the collector finds it (inside an open scope: none allocated since
 * the scope began). */
PELMAR_API void pelmar_gc_safe_point(void);
/* Brackets native work that allocates: the matching end is a safe point
 * for the objects allocated inside only, and what the thread allocated
 * before the scope keeps its standing. Scopes nest; a safe point (or a
 * collection the thread asks for) inside one releases only what the
 * innermost one allocated so far. */
PELMAR_API void pelmar_gc_scope_begin(void);
PELMAR_API void pelmar_gc_scope_end(void);
/* One step of collection work; non-zero while work remains. A step
 * collects in full when the threads allocated more than the allocation
 * budget (4 MiB) since the last collection or a collection is pending, and
 * does nothing else otherwise; it always answers 0 (nothing is left over for
 * a later step). It is a safe point of the calling thread either way (after
 * the collection, when one runs). An allocation that passes the budget
 * makes a collection pending, carried out like a request (see
 * pelmar_gc_collect). */
PELMAR_API int pelmar_gc_collect_a_little(void);
/* Counted and process-wide: the collector runs again once every disable
 * has been matched by an enable. */
PELMAR_API void pelmar_gc_disable(void);
PELMAR_API void pelmar_gc_enable(void);
PELMAR_API int pelmar_gc_is_disabled(void);
/* Non-zero: the collector is driven in steps (pelmar_gc_collect_a_little),
 * so a frame loop that spends its spare time on collection steps calls it
 * once a frame; that call is the frame's safe point. */
PELMAR_API int pelmar_gc_is_incremental(void);
PELMAR_API uint64_t pelmar_gc_get_max_time_slice_ns(void);
PELMAR_API void pelmar_gc_set_max_time_slice_ns(uint64_t nanoseconds);
/* Stores value at fieldAddress (owner may be null for native memory). */
PELMAR_API void pelmar_gc_wbarrier_set_field(PelmarObject* owner, void* fieldAddress, PelmarObject* value);
/* The object's finalizer will not run. */
PELMAR_API void pelmar_gc_suppress_finalize(PelmarObject* obj);

/* Liveness: which objects of a class are reachable from given roots. The
 * world stays stopped (no collection, no allocation by other threads)
 * between begin and end; found objects are reported in batches of at most
 * maxObjectCount, each object once. */
typedef void (*PelmarLivenessCallback)(PelmarObject** objects, int count, void* userData);
typedef void (*PelmarWorldCallback)(void);
PELMAR_API PelmarLivenessState* pelmar_zelto_liveness_calculation_begin(PelmarClass* filter, int maxObjectCount,
                                                                        PelmarLivenessCallback callback, void* userData,
                                                                        PelmarWorldCallback onWorldStarted,
                                                                        PelmarWorldCallback onWorldStopped);
PELMAR_API void pelmar_zelto_liveness_calculation_from_root(PelmarObject* root, PelmarLivenessState* state);
PELMAR_API void pelmar_zelto_liveness_calculation_from_statics(PelmarLivenessState* state);
/* Everything the collector itself keeps alive besides statics: the targets
 * of strong and pinned handles, the objects each thread allocated since its
 * last safe point, and the runtime's permanent objects. Handles listed in
 * excludedHandles (sorted ascending; may be null when excludedCount is 0)
 * are passed over: the engine lists there the handles by which its own
 * objects keep their wrappers, which say nothing about who uses them. */
PELMAR_API void pelmar_zelto_liveness_calculation_from_handles(PelmarLivenessState* state, const uint32_t* excludedHandles,
                                                               int excludedCount);
PELMAR_API void pelmar_zelto_liveness_calculation_end(PelmarLivenessState* state);

/* ---- Exceptions ---- */
/* A new exception of the named class with the message; null when the
 * class does not exist or is no exception class. */
PELMAR_API PelmarObject* pelmar_exception_from_name_msg(PelmarImage* image, const char* nameSpace, const char* name,
                                                        const char* message);
PELMAR_API PelmarObject* pelmar_get_exception_argument_null(const char* paramName);
/* Writes an exception nobody caught to the standard error stream: its
 * class, message and script stack trace. For native-callable wrappers,
 * whose native callers cannot receive script exceptions. */
PELMAR_API void pelmar_unhandled_exception(PelmarObject* exception);
/* Throws the exception into the calling script code; does not return.
 * A null exception raises a System.NullReferenceException. */
PELMAR_API void pelmar_raise_exception(PelmarObject* exception);

/* ---- Invocation ----
 * params: for value-type arguments the address of the value, for reference
 * arguments the object itself, for by-reference arguments the address of
 * the caller's storage. For a value-type instance method, obj is the
 * address of the unboxed value. A value-type result comes back boxed. A
 * script exception goes to *exc (cleared first) and the result is null;
 * without exc it is reported on the standard error stream. */
PELMAR_API PELMAR_HOT_ENTRY PelmarObject* pelmar_runtime_invoke(PelmarMethod* method, void* obj, void** params, PelmarObject** exc);
/* The same for a method with a value-type result, which is copied to
 * result (resultSize bytes: the result's size) rather than boxed, so a
 * caller that reads numbers every frame allocates nothing. 1 when the
 * method returned; 0 when it raised or the call was refused (no result
 * storage: System.ArgumentNullException; a method without a value result
 * or a size that differs: System.ArgumentException), the exception in *exc
 * as above and result unchanged. A value holding references is not kept
 * alive by the runtime once it is in the caller's storage. */
PELMAR_API int pelmar_runtime_invoke_value(PelmarMethod* method, void* obj, void** params, void* result,
                                           uint32_t resultSize, PelmarObject** exc);
/* The same, with the caller's argument count checked against the method's
 * parameters first (a mismatch is a System.ArgumentException in *exc). */
PELMAR_API PelmarObject* pelmar_runtime_invoke_convert_args(PelmarMethod* method, void* obj, void** params,
                                                            int paramCount, PelmarObject** exc);

/* ---- Internal calls ---- */
/* name: "Namespace.Class::Method", without a parameter list. */
PELMAR_API void pelmar_add_internal_call(const char* name, const void* function);
/* Finds the function of a call site named with its parameter list
 * ("Ns.Class::Method(System.Int32)"); the list is ignored. An unknown name
 * raises System.MissingMethodException into the calling script code. */
PELMAR_API void* pelmar_codegen_resolve_icall(const char* callSiteName);

/* ---- Script entries ----
 * Native code that calls script code by other means than the invocation
 * functions brackets the call with these, so that no collection runs while
 * the script code holds object pointers in locals. */
PELMAR_API void pelmar_script_entry_begin(void);
PELMAR_API void pelmar_script_entry_end(void);

#ifdef __cplusplus
}
#endif

#endif

#pragma once
// The scripting back end: the one layer through which engine code touches
// script classes, methods, fields, objects, strings, arrays and the garbage
// collector. Each operation forwards to the script runtime's C interface
// unless its comment says more; the runtime itself is never named outside
// this layer.
//
// Threads: every operation runs on a thread attached to the runtime (the
// main thread or one inside ScopedThreadAttach), except the internal-call
// registration, which also runs before the runtime starts. The layer holds
// no locks. Lookups answer null when nothing matches and never log.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>
#include <vector>

class ScriptingArguments;
struct ScriptingBackendHooks;

namespace ScriptingBackend
{
    // Installs the back end over the started runtime: the invocation table
    // of ScriptingInvocation, the object model's wrapper hooks and the GC
    // handle functions. Call after the runtime has started; Uninstall before
    // it shuts down.
    void Install();
    void Uninstall();
    // Whether the table is the one Install puts in place.
    bool IsInstalled(const ScriptingBackendHooks* hooks);
}

// Byte layout of script objects and arrays (the runtime's).
constexpr int kScriptingObjectHeaderSize = 16;
constexpr int kScriptingArrayHeaderSize = 32;

// Method search filter bits.
enum ScriptingMethodSearchFilter
{
    kScriptingMethodInstanceOnly = 1,
    kScriptingMethodStaticOnly = 2,
    kScriptingMethodNoParameters = 4,
    kScriptingMethodOwnClassOnly = 8,
};

// ---- classes ----
ScriptingClassPtr scripting_class_from_name(ScriptingImagePtr image, const char* nameSpace, const char* name);
// The class in the loaded assembly of that file name.
ScriptingClassPtr scripting_class_from_fullname(const char* assemblyName, const char* nameSpace, const char* name);
ScriptingClassPtr scripting_class_from_type(ScriptingTypePtr type);
ScriptingClassPtr scripting_class_from_systemtypeinstance(ScriptingSystemTypeObjectPtr systemType);
ScriptingTypePtr scripting_class_get_type(ScriptingClassPtr klass);
ScriptingSystemTypeObjectPtr scripting_class_get_object(ScriptingClassPtr klass);
ScriptingClassPtr scripting_class_get_parent(ScriptingClassPtr klass);
ScriptingClassPtr scripting_class_get_declaring_type(ScriptingClassPtr klass);
const char* scripting_class_get_name(ScriptingClassPtr klass);
const char* scripting_class_get_namespace(ScriptingClassPtr klass);
const char* scripting_class_get_assemblyname(ScriptingClassPtr klass);
ScriptingImagePtr scripting_class_get_image(ScriptingClassPtr klass);
int scripting_class_get_flags(ScriptingClassPtr klass);
int scripting_class_instance_size(ScriptingClassPtr klass);
// Bytes of an unboxed value of a value type.
int scripting_class_value_size(ScriptingClassPtr klass);
bool scripting_class_is_valuetype(ScriptingClassPtr klass);
bool scripting_class_is_enum(ScriptingClassPtr klass);
bool scripting_class_is_abstract(ScriptingClassPtr klass);
bool scripting_class_is_interface(ScriptingClassPtr klass);
bool scripting_class_is_generic(ScriptingClassPtr klass);
bool scripting_class_is_inflated(ScriptingClassPtr klass);
// True also when the two are equal; interfaces count.
bool scripting_class_is_subclass_of(ScriptingClassPtr klass, ScriptingClassPtr other);
bool scripting_class_has_parent(ScriptingClassPtr klass, ScriptingClassPtr parent);
ScriptingTypePtr scripting_class_enum_basetype(ScriptingClassPtr klass);
void scripting_class_get_fields(ScriptingClassPtr klass, std::vector<ScriptingFieldPtr>& result);
void scripting_class_get_nested_types(ScriptingClassPtr klass, std::vector<ScriptingClassPtr>& result);
void scripting_class_get_methods(ScriptingClassPtr klass, std::vector<ScriptingMethodPtr>& result);
ScriptingMethodPtr scripting_class_get_methods_iter(ScriptingClassPtr klass, void** iterator);
ScriptingFieldPtr scripting_class_get_field_from_name(ScriptingClassPtr klass, const char* name);
// parameterCount -1 means any.
ScriptingMethodPtr scripting_class_get_method_from_name(ScriptingClassPtr klass, const char* name, int parameterCount);
// Exact name; with a count, that count; with types too (count above 0), each
// parameter type equal, in the class asked for only; generic definitions
// are skipped; filter bits as ScriptingMethodSearchFilter. Without a match
// the base classes are searched by name and count alone, unless the filter
// says own class only.
ScriptingMethodPtr scripting_class_get_method_from_name_filter(ScriptingClassPtr klass, const char* name, int parameterCount,
                                                               int filter, ScriptingTypePtr* parameterTypes);
bool scripting_class_has_attribute(ScriptingClassPtr klass, ScriptingClassPtr attributeClass);
int scripting_class_array_element_size(ScriptingClassPtr arrayClass);
int scripting_array_element_size(ScriptingClassPtr klass);
ScriptingClassPtr scripting_array_class_get(ScriptingClassPtr elementClass, int rank);
// Stores the native type the class wraps in the class's user-data slot.
void scripting_class_set_zeltoclassinformation(ScriptingClassPtr klass, const void* nativeType);
const void* scripting_class_get_zeltoclassinformation(ScriptingClassPtr klass);

ScriptingSystemTypeObjectPtr scripting_class_get_system_type_object(ScriptingClassPtr klass);

// ---- methods, fields, types ----
const char* scripting_method_get_name(ScriptingMethodPtr method);
ScriptingClassPtr scripting_method_get_class(ScriptingMethodPtr method);
int scripting_method_get_argument_count(ScriptingMethodPtr method);
ScriptingTypePtr scripting_method_get_nth_argumenttype(ScriptingMethodPtr method, int index);
ScriptingTypePtr scripting_method_get_returntype(ScriptingMethodPtr method);
bool scripting_method_is_instance(ScriptingMethodPtr method);
bool scripting_method_has_attribute(ScriptingMethodPtr method, ScriptingClassPtr attributeClass);
ScriptingMethodPtr scripting_object_get_virtual_method(ScriptingObjectPtr object, ScriptingMethodPtr method);
// Calls the method on target (null for static) with the argument list; a
// script exception goes to *exception, never into native code. With convert
// set the runtime checks the argument count against the method.
ScriptingObjectPtr scripting_method_invoke(ScriptingMethodPtr method, void* target, const ScriptingArguments& arguments,
                                           ScriptingExceptionPtr* exception, bool convert);
const char* scripting_field_get_name(ScriptingFieldPtr field);
int scripting_field_get_flags(ScriptingFieldPtr field);
ScriptingClassPtr scripting_field_get_parent(ScriptingFieldPtr field);
int scripting_field_get_offset(ScriptingFieldPtr field);
ScriptingTypePtr scripting_field_get_type(ScriptingFieldPtr field);
// The class is not read.
bool scripting_field_has_attribute(ScriptingClassPtr klass, ScriptingFieldPtr field, ScriptingClassPtr attributeClass);
int scripting_type_get_type(ScriptingTypePtr type);
// The caller frees the text with scripting_free.
char* scripting_type_get_name(ScriptingTypePtr type);
ScriptingClassPtr scripting_type_get_class_or_element_class(ScriptingTypePtr type);
bool scripting_type_is_byref(ScriptingTypePtr type);
bool scripting_type_is_in(ScriptingTypePtr type);
bool scripting_type_is_out(ScriptingTypePtr type);
void scripting_free(void* memory);

// ---- images, domain, threads ----
ScriptingImagePtr scripting_get_corlib();
int scripting_image_get_class_count(ScriptingImagePtr image);
ScriptingClassPtr scripting_image_get_class(ScriptingImagePtr image, int index);
ScriptingDomainPtr scripting_domain_get();
void* scripting_thread_attach(ScriptingDomainPtr domain);
bool scripting_thread_is_attached();

// ---- custom attributes ----
struct ScriptingCustomAttrInfo;
ScriptingCustomAttrInfo* scripting_custom_attrs_from_class(ScriptingClassPtr klass);
ScriptingCustomAttrInfo* scripting_custom_attrs_from_method(ScriptingMethodPtr method);
bool scripting_custom_attrs_has_attr(ScriptingCustomAttrInfo* info, ScriptingClassPtr attributeClass);
ScriptingObjectPtr scripting_custom_attrs_get_attr(ScriptingCustomAttrInfo* info, ScriptingClassPtr attributeClass);
ScriptingArrayPtr scripting_custom_attrs_construct(ScriptingCustomAttrInfo* info);
void scripting_custom_attrs_free(ScriptingCustomAttrInfo* info);

// ---- objects, strings, arrays ----
ScriptingObjectPtr scripting_object_new(ScriptingClassPtr klass);
ScriptingObjectPtr scripting_object_new_and_invoke_default_constructor(ScriptingClassPtr klass, ScriptingExceptionPtr* exception);
void scripting_runtime_object_init(ScriptingObjectPtr object, ScriptingExceptionPtr* exception);
void* scripting_object_unbox(ScriptingObjectPtr object);
ScriptingClassPtr scripting_object_get_class(ScriptingObjectPtr object);
ScriptingStringPtr scripting_string_new(const char* utf8);
ScriptingStringPtr scripting_string_new(const char* utf8, uint32_t byteCount);
// UTF-8 form of a script string; a null string gives the empty string.
core::string scripting_cpp_string_for(ScriptingStringPtr string);
ScriptingArrayPtr scripting_array_new(ScriptingClassPtr elementClass, int elementSize, uintptr_t length);
// The array must not be null.
uint32_t scripting_array_length(ScriptingArrayPtr array);
uint32_t scripting_array_length_safe(ScriptingArrayPtr array);
// No bounds check.
void* scripting_array_element_ptr(ScriptingArrayPtr array, int index, int elementSize);
// Stores a script reference into engine or script memory (owner null for
// engine memory).
void scripting_gc_wbarrier_set_field(ScriptingObjectPtr owner, void* fieldAddress, ScriptingObjectPtr value);

// Registers an internal call with the runtime only (scripting_add_internal_call
// also tells the observers).
void scripting_register_internal_call(const char* name, const void* function);

// ---- garbage collector ----
int scripting_gc_maxgeneration();
void scripting_gc_collect_unsafe(int generation);
int scripting_gc_collect_a_little();
void scripting_gc_disable();
void scripting_gc_enable();
bool scripting_gc_is_incremental();
uint64_t scripting_gc_get_max_time_slice_ns();
void scripting_gc_set_max_time_slice_ns(uint64_t nanoseconds);
uint32_t scripting_gchandle_new(ScriptingObjectPtr object, bool pinned);
uint32_t scripting_gchandle_new_weakref(ScriptingObjectPtr object);
ScriptingObjectPtr scripting_gchandle_get_target(uint32_t handle);
void scripting_gchandle_free(uint32_t handle);

namespace GarbageCollector
{
    bool GetIncrementalEnabled();
    // Spends up to the budget on incremental collection; true when the
    // budget ran out (or was 0) with work left, false when the collector is
    // not incremental or reported no work left.
    bool CollectIncremental(uint64_t budgetNanoseconds);
}

namespace Scripting
{
    // Null for a null class; else the method of that name, any count.
    ScriptingMethodPtr GetMethod(ScriptingClassPtr klass, const char* name);
    ScriptingMethodPtr GetMethodWithSearchOptions(ScriptingClassPtr klass, const char* name, int filter);
    // From klass upwards, stopping before stopClass, the lookup in each class alone.
    ScriptingMethodPtr GetOverrideMethodOnly(const char* name, ScriptingClassPtr klass, ScriptingClassPtr stopClass);
    // The class itself when it is the stop class or not generic, else the
    // same question for its base class.
    ScriptingClassPtr GetFirstNonGenericParentClass(ScriptingClassPtr klass, ScriptingClassPtr stopClass);
    // The core library's List`1 and Dictionary`2.
    bool IsSystemCollectionsGenericList(ScriptingClassPtr klass);
    bool IsSystemCollectionsGenericDictionary(ScriptingClassPtr klass);
    // The backing array field of the core list class (offset 16), else null.
    ScriptingFieldPtr BackingArrayFieldForListOfT(ScriptingClassPtr klass);
    // A new array of the class and count, element i set to objects[i].
    ScriptingArrayPtr CreateScriptingArrayFromScriptingObjects(ScriptingObjectPtr* objects, int count, ScriptingClassPtr elementClass);
    ScriptingStringPtr* GetScriptingArrayStringElementImpl(ScriptingArrayPtr array, int index);
    void SetScriptingArrayObjectElementImpl(ScriptingArrayPtr array, int index, ScriptingObjectPtr object);
    ScriptingObjectPtr* GetScriptingArrayObjectElementImpl(ScriptingArrayPtr array, int index);
}

/*
 * Implements the engine's scripting_* functions on top of the Pelmar runtime's C interface and
 * packs some of them into hook tables for other engine code to call through. Most functions only
 * reinterpret opaque handles with P and S and forward the call; the others add null handling,
 * base-class searches, text conversion or time budgeting. The lookup helpers in the Scripting
 * namespace are built on the scripting_* functions rather than on the runtime directly. Install
 * publishes the three tables, and Uninstall withdraws them.
 */
#include "Runtime/Scripting/ScriptingBackend.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace
{
    // The back end tables installed over the running runtime.
    // Straight to the runtime (the common call: no argument conversion).
    // The runtime writes its exception straight into the slot's object
    // (every path of pelmar_runtime_invoke stores it), so this is one jump
    // into the runtime: no frame of its own and no copy on the way back.
    typedef PelmarObject* PelmarObjectSlot __attribute__((may_alias));
    // InvokeThroughRuntime gives the runtime the address of the exception's object field as a
    // plain pointer slot; the build stops here if that field moves or a handle is no longer
    // pointer-sized.
    static_assert(offsetof(ScriptingExceptionPtr, object) == 0 && sizeof(ScriptingObjectPtr) == sizeof(PelmarObject*));
    // The exception slot is required here, unlike in scripting_method_invoke, because it is
    // written before the call. Arguments go to the runtime exactly as stored, so they must already
    // match the method's parameters.
    ScriptingObjectPtr InvokeThroughRuntime(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments& arguments,
                                            ScriptingExceptionPtr* exception)
    {
        // The runtime only fills the object field, so a job record left from an earlier use of the
        // slot would otherwise stay attached to this call's result.
        exception->jobRecord = nullptr;
        return reinterpret_cast<ScriptingObjectPtr>(pelmar_runtime_invoke(reinterpret_cast<PelmarMethod*>(method), target,
                                                                          const_cast<void**>(arguments.GetPointers()),
                                                                          reinterpret_cast<PelmarObjectSlot*>(&exception->object)));
    }
    ScriptingObjectPtr ResolveHandle(uint64_t handle)
    {
        // The engine stores handles in 64 bits, the runtime in 32. Handles made by
        // AcquireStrongHandle began as 32-bit values, so narrowing them loses nothing.
        return reinterpret_cast<ScriptingObjectPtr>(pelmar_gchandle_get_target(static_cast<uint32_t>(handle)));
    }
    void FreeHandle(uint64_t handle) { pelmar_gchandle_free(static_cast<uint32_t>(handle)); }
    void LogInvocationException(ScriptingExceptionPtr exception, int32_t contextInstanceID)
    {
        Scripting::LogException(exception, contextInstanceID, nullptr, true);
    }
    uint64_t AcquireStrongHandle(ScriptingObjectPtr wrapper)
    {
        // The 1 is the pinned flag, the same value scripting_gchandle_new passes for a pinned
        // handle.
        const uint32_t handle = pelmar_gchandle_new(reinterpret_cast<PelmarObject*>(wrapper), 1);
        // The runtime's 0 is turned into the engine's own invalid marker, so callers compare
        // against kInvalid and not against 0.
        return handle != 0 ? handle : ScriptingGCHandle::kInvalid;
    }
    void SetCachedPtrOnWrapper(ScriptingObjectPtr wrapper, Object* native)
    {
        Scripting::SetCachedPtrOnScriptingWrapper(wrapper, native);
    }

    ScriptingObjectPtr InvokeConverting(ScriptingMethodPtr method, void* target, const ScriptingArguments& arguments,
                                        ScriptingExceptionPtr* exception)
    {
        // The final true selects the runtime's converting invoke, which also needs the argument
        // count; InvokeThroughRuntime skips both.
        return scripting_method_invoke(method, target, arguments, exception, true);
    }
    const void* UnboxValue(ScriptingObjectPtr boxed, int size)
    {
        ScriptingClassPtr klass = scripting_object_get_class(boxed);
        // Only the size is compared, not the exact class: a boxed 4-byte float passes when 4 bytes
        // are wanted, while a boxed 8-byte value gives null. Reference types are refused before
        // their size is asked for.
        if (klass == nullptr || !scripting_class_is_valuetype(klass) || scripting_class_value_size(klass) != size)
            return nullptr;
        return scripting_object_unbox(boxed);
    }
    ScriptingStringPtr NewString(const char* utf8) { return scripting_string_new(utf8); }

    // IsInstalled recognises this table by its address, so it has to stay one object that is
    // passed by pointer. Entries are matched to the struct's members by position; reordering
    // either side would swap hooks or break the build.
    const ScriptingBackendHooks kRuntimeBackend = { &InvokeThroughRuntime, &ResolveHandle, &FreeHandle, &LogInvocationException, &pelmar_runtime_invoke };
    const ScriptingRuntimeServices kRuntimeServices = {
        &NewString,
        &scripting_method_get_argument_count,
        &scripting_method_get_name,
        &Scripting::GetMethod,
        &scripting_object_get_class,
        &scripting_class_from_fullname,
        &InvokeConverting,
        &UnboxValue,
        &scripting_register_internal_call,
    };
    const ObjectScriptingHooks kRuntimeObjectHooks = { &AcquireStrongHandle, &SetCachedPtrOnWrapper };

    // The handle types are the runtime's records seen through opaque names.
    PelmarClass* P(ScriptingClassPtr c) { return reinterpret_cast<PelmarClass*>(c); }
    PelmarMethod* P(ScriptingMethodPtr m) { return reinterpret_cast<PelmarMethod*>(m); }
    PelmarField* P(ScriptingFieldPtr f) { return reinterpret_cast<PelmarField*>(f); }
    PelmarType* P(ScriptingTypePtr t) { return reinterpret_cast<PelmarType*>(t); }
    PelmarImage* P(ScriptingImagePtr i) { return reinterpret_cast<PelmarImage*>(i); }
    PelmarObject* P(ScriptingObjectPtr o) { return reinterpret_cast<PelmarObject*>(o); }
    PelmarString* P(ScriptingStringPtr s) { return reinterpret_cast<PelmarString*>(s); }
    PelmarArray* P(ScriptingArrayPtr a) { return reinterpret_cast<PelmarArray*>(a); }

    // S undoes P. Both are overloaded per handle kind, so the argument's type picks the cast and
    // mixing up two kinds usually fails to compile. Strings and arrays have no S overload, which
    // is why results of those kinds are cast in place further down.
    ScriptingClassPtr S(PelmarClass* c) { return reinterpret_cast<ScriptingClassPtr>(c); }
    ScriptingMethodPtr S(PelmarMethod* m) { return reinterpret_cast<ScriptingMethodPtr>(m); }
    ScriptingFieldPtr S(PelmarField* f) { return reinterpret_cast<ScriptingFieldPtr>(f); }
    ScriptingTypePtr S(PelmarType* t) { return reinterpret_cast<ScriptingTypePtr>(t); }
    ScriptingImagePtr S(PelmarImage* i) { return reinterpret_cast<ScriptingImagePtr>(i); }
    ScriptingObjectPtr S(PelmarObject* o) { return reinterpret_cast<ScriptingObjectPtr>(o); }
}

// ---- classes ----

ScriptingClassPtr scripting_class_from_name(ScriptingImagePtr image, const char* nameSpace, const char* name) { return S(pelmar_class_from_name(P(image), nameSpace, name)); }
ScriptingClassPtr scripting_class_from_fullname(const char* assemblyName, const char* nameSpace, const char* name)
{
    if (assemblyName == nullptr || nameSpace == nullptr || name == nullptr)
        return nullptr;
    // Once the script manager exists, assemblies are known by the names it
    // loaded them under; before that, by file name in the data folder.
    if (const MonoManager* manager = GetMonoManagerPtr())
        return manager->GetScriptingClass(assemblyName, nameSpace, name);
    // Reached only while there is no script manager. A failed open is answered with null before
    // the assembly's image is requested.
    PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), assemblyName);
    return assembly == nullptr ? nullptr : S(pelmar_class_from_name(pelmar_assembly_get_image(assembly), nameSpace, name));
}
ScriptingClassPtr scripting_class_from_type(ScriptingTypePtr type) { return S(pelmar_class_from_type(P(type))); }
ScriptingClassPtr scripting_class_from_systemtypeinstance(ScriptingSystemTypeObjectPtr systemType)
{
    return systemType == nullptr ? nullptr : S(pelmar_class_from_system_type(reinterpret_cast<PelmarObject*>(systemType)));
}
ScriptingTypePtr scripting_class_get_type(ScriptingClassPtr klass) { return S(pelmar_class_get_type(P(klass))); }
ScriptingSystemTypeObjectPtr scripting_class_get_object(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    // Two steps lead to the reflection object: class to type, then type to object. A null at
    // either step ends in null.
    PelmarType* type = pelmar_class_get_type(P(klass));
    return type == nullptr ? nullptr : reinterpret_cast<ScriptingSystemTypeObjectPtr>(pelmar_type_get_object(type));
}
ScriptingClassPtr scripting_class_get_parent(ScriptingClassPtr klass) { return S(pelmar_class_get_parent(P(klass))); }
ScriptingClassPtr scripting_class_get_declaring_type(ScriptingClassPtr klass) { return S(pelmar_class_get_declaring_type(P(klass))); }
const char* scripting_class_get_name(ScriptingClassPtr klass) { return pelmar_class_get_name(P(klass)); }
const char* scripting_class_get_namespace(ScriptingClassPtr klass) { return pelmar_class_get_namespace(P(klass)); }
const char* scripting_class_get_assemblyname(ScriptingClassPtr klass) { return pelmar_class_get_assemblyname(P(klass)); }
ScriptingImagePtr scripting_class_get_image(ScriptingClassPtr klass) { return S(pelmar_class_get_image(P(klass))); }
int scripting_class_get_flags(ScriptingClassPtr klass) { return static_cast<int>(pelmar_class_get_flags(P(klass))); }
int scripting_class_instance_size(ScriptingClassPtr klass) { return pelmar_class_instance_size(P(klass)); }
int scripting_class_value_size(ScriptingClassPtr klass) { return pelmar_class_value_size(P(klass)); }
bool scripting_class_is_valuetype(ScriptingClassPtr klass) { return pelmar_class_is_valuetype(P(klass)) != 0; }
bool scripting_class_is_enum(ScriptingClassPtr klass) { return pelmar_class_is_enum(P(klass)) != 0; }
bool scripting_class_is_abstract(ScriptingClassPtr klass) { return pelmar_class_is_abstract(P(klass)) != 0; }
bool scripting_class_is_interface(ScriptingClassPtr klass) { return pelmar_class_is_interface(P(klass)) != 0; }
bool scripting_class_is_generic(ScriptingClassPtr klass) { return pelmar_class_is_generic(P(klass)) != 0; }
bool scripting_class_is_inflated(ScriptingClassPtr klass) { return pelmar_class_is_inflated(P(klass)) != 0; }
bool scripting_class_is_subclass_of(ScriptingClassPtr klass, ScriptingClassPtr other)
{
    // Unlike scripting_class_has_parent, this runtime call takes an extra flag, which is fixed to
    // 1 here for all callers.
    return pelmar_class_is_subclass_of(P(klass), P(other), 1) != 0;
}
bool scripting_class_has_parent(ScriptingClassPtr klass, ScriptingClassPtr parent) { return pelmar_class_has_parent(P(klass), P(parent)) != 0; }
ScriptingTypePtr scripting_class_enum_basetype(ScriptingClassPtr klass) { return S(pelmar_class_enum_basetype(P(klass))); }

// The runtime keeps its position in the iterator, which must start as null, and returns null at
// the end. Results are appended, so entries already in the vector stay; a caller that wants only
// this class's fields passes an empty vector. The nested-type and method lists below work the same
// way.
void scripting_class_get_fields(ScriptingClassPtr klass, std::vector<ScriptingFieldPtr>& result)
{
    void* iterator = nullptr;
    while (PelmarField* field = pelmar_class_get_fields(P(klass), &iterator))
        result.push_back(S(field));
}

void scripting_class_get_nested_types(ScriptingClassPtr klass, std::vector<ScriptingClassPtr>& result)
{
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(P(klass), &iterator))
        result.push_back(S(nested));
}

void scripting_class_get_methods(ScriptingClassPtr klass, std::vector<ScriptingMethodPtr>& result)
{
    void* iterator = nullptr;
    while (PelmarMethod* method = pelmar_class_get_methods(P(klass), &iterator))
        result.push_back(S(method));
}

// Single-step form of the walk above: the caller owns the iterator, sets it to null before the
// first call and passes the same variable again until the result is null.
ScriptingMethodPtr scripting_class_get_methods_iter(ScriptingClassPtr klass, void** iterator) { return S(pelmar_class_get_methods(P(klass), iterator)); }
ScriptingFieldPtr scripting_class_get_field_from_name(ScriptingClassPtr klass, const char* name) { return S(pelmar_class_get_field_from_name(P(klass), name)); }

ScriptingMethodPtr scripting_class_get_method_from_name(ScriptingClassPtr klass, const char* name, int parameterCount)
{
    // With no filter bits and no types, the search climbs through the base classes and the first
    // match on name and count wins. A count of -1 accepts any number of parameters.
    return scripting_class_get_method_from_name_filter(klass, name, parameterCount, 0, nullptr);
}

// Walks from klass towards the root and returns the first method that passes every test, so a
// match in a derived class hides one of the same name in a base class. Parameter types are looked
// at only when a count is given: with -1 they are ignored even if the caller supplied them.
ScriptingMethodPtr scripting_class_get_method_from_name_filter(ScriptingClassPtr klass, const char* name, int parameterCount,
                                                               int filter, ScriptingTypePtr* parameterTypes)
{
    if (name == nullptr)
        return nullptr;
    for (PelmarClass* current = P(klass); current != nullptr; current = pelmar_class_get_parent(current))
    {
        void* iterator = nullptr;
        while (PelmarMethod* method = pelmar_class_get_methods(current, &iterator))
        {
            if (std::strcmp(pelmar_method_get_name(method), name) != 0)
                continue;
            const int count = pelmar_method_get_param_count(method);
            if (parameterCount != -1)
            {
                if (count != parameterCount)
                    continue;
                bool typesDiffer = false;
                // parameterTypes must hold at least parameterCount entries. The loop stops at the
                // first difference: for wanted types (A, B) and a method taking (A, C), position 0
                // agrees, position 1 differs, and the method is skipped.
                for (int i = 0; parameterTypes != nullptr && i < parameterCount && !typesDiffer; ++i)
                    typesDiffer = pelmar_type_equals(pelmar_method_get_param(method, i), P(parameterTypes[i])) == 0;
                if (typesDiffer)
                    continue;
            }
            // A generic method whose type arguments are still open cannot be called, so it is
            // passed over; an inflated one has them filled in and stays a candidate.
            if (pelmar_method_is_generic(method) && !pelmar_method_is_inflated(method))
                continue;
            const bool instance = pelmar_method_is_instance(method) != 0;
            // The filter bits combine, and each can only reject. Setting both the instance-only
            // and the static-only bit therefore matches nothing.
            if ((filter & kScriptingMethodInstanceOnly) && !instance)
                continue;
            if ((filter & kScriptingMethodStaticOnly) && instance)
                continue;
            if ((filter & kScriptingMethodNoParameters) && count != 0)
                continue;
            return S(method);
        }
        // Tested after the class has been scanned, so klass itself is searched whatever the filter
        // says.
        if (filter & kScriptingMethodOwnClassOnly)
            return nullptr;
        // Base classes match by name and count alone.
        parameterTypes = nullptr;
    }
    return nullptr;
}

bool scripting_class_has_attribute(ScriptingClassPtr klass, ScriptingClassPtr attributeClass) { return pelmar_class_has_attribute(P(klass), P(attributeClass)) != 0; }
int scripting_class_array_element_size(ScriptingClassPtr arrayClass) { return pelmar_class_array_element_size(P(arrayClass)); }
int scripting_array_element_size(ScriptingClassPtr klass) { return pelmar_array_element_size(P(klass)); }
ScriptingClassPtr scripting_array_class_get(ScriptingClassPtr elementClass, int rank) { return S(pelmar_array_class_get(P(elementClass), static_cast<uint32_t>(rank))); }
// Only the pointer is stored in the class's user data, so the native type must outlive its use
// through the class. The const removed here for the runtime's untyped slot is put back by the
// getter below.
void scripting_class_set_zeltoclassinformation(ScriptingClassPtr klass, const void* nativeType) { pelmar_class_set_userdata(P(klass), const_cast<void*>(nativeType)); }
const void* scripting_class_get_zeltoclassinformation(ScriptingClassPtr klass) { return pelmar_class_get_userdata(P(klass)); }

ScriptingSystemTypeObjectPtr scripting_class_get_system_type_object(ScriptingClassPtr klass) { return scripting_class_get_object(klass); }

// ---- methods, fields, types ----

const char* scripting_method_get_name(ScriptingMethodPtr method) { return pelmar_method_get_name(P(method)); }
ScriptingClassPtr scripting_method_get_class(ScriptingMethodPtr method) { return S(pelmar_method_get_class(P(method))); }
int scripting_method_get_argument_count(ScriptingMethodPtr method) { return pelmar_method_get_param_count(P(method)); }
ScriptingTypePtr scripting_method_get_nth_argumenttype(ScriptingMethodPtr method, int index) { return S(pelmar_method_get_param(P(method), index)); }
ScriptingTypePtr scripting_method_get_returntype(ScriptingMethodPtr method) { return S(pelmar_method_get_return_type(P(method))); }
bool scripting_method_is_instance(ScriptingMethodPtr method) { return pelmar_method_is_instance(P(method)) != 0; }
bool scripting_method_has_attribute(ScriptingMethodPtr method, ScriptingClassPtr attributeClass) { return pelmar_method_has_attribute(P(method), P(attributeClass)) != 0; }
ScriptingMethodPtr scripting_object_get_virtual_method(ScriptingObjectPtr object, ScriptingMethodPtr method) { return S(pelmar_object_get_virtual_method(P(object), P(method))); }

ScriptingObjectPtr scripting_method_invoke(ScriptingMethodPtr method, void* target, const ScriptingArguments& arguments,
                                           ScriptingExceptionPtr* exception, bool convert)
{
    // Starts as null so that a call which throws nothing is reported as an empty exception.
    PelmarObject* thrown = nullptr;
    void** pointers = const_cast<void**>(arguments.GetPointers());
    // Only the converting call is told how many arguments there are; the plain one relies on the
    // pointer array matching the method's signature.
    PelmarObject* result = convert
        ? pelmar_runtime_invoke_convert_args(P(method), target, pointers, arguments.GetCount(), &thrown)
        : pelmar_runtime_invoke(P(method), target, pointers, &thrown);
    // A supplied slot is overwritten even on success, so an exception from an earlier call does
    // not linger. With a null slot a thrown exception goes unreported, and the caller sees just
    // the returned object.
    if (exception != nullptr)
        *exception = ScriptingExceptionPtr(S(thrown));
    return S(result);
}

const char* scripting_field_get_name(ScriptingFieldPtr field) { return pelmar_field_get_name(P(field)); }
int scripting_field_get_flags(ScriptingFieldPtr field) { return static_cast<int>(pelmar_field_get_flags(P(field))); }
ScriptingClassPtr scripting_field_get_parent(ScriptingFieldPtr field) { return S(pelmar_field_get_parent(P(field))); }
int scripting_field_get_offset(ScriptingFieldPtr field) { return pelmar_field_get_offset(P(field)); }
ScriptingTypePtr scripting_field_get_type(ScriptingFieldPtr field) { return S(pelmar_field_get_type(P(field))); }
// The class parameter is unnamed and unused, because the field handle alone identifies the field.
bool scripting_field_has_attribute(ScriptingClassPtr, ScriptingFieldPtr field, ScriptingClassPtr attributeClass)
{
    return pelmar_field_has_attribute(P(field), P(attributeClass)) != 0;
}
int scripting_type_get_type(ScriptingTypePtr type) { return pelmar_type_get_type(P(type)); }
char* scripting_type_get_name(ScriptingTypePtr type) { return pelmar_type_get_name(P(type)); }
ScriptingClassPtr scripting_type_get_class_or_element_class(ScriptingTypePtr type) { return S(pelmar_type_get_class_or_element_class(P(type))); }
bool scripting_type_is_byref(ScriptingTypePtr type) { return pelmar_type_is_byref(P(type)) != 0; }
// The direction flags count only on by-reference types: a by-value parameter marked "in" gives
// false. The two tests are independent, so a by-reference type carrying both flags is reported as
// in and as out.
bool scripting_type_is_in(ScriptingTypePtr type) { return scripting_type_is_byref(type) && (pelmar_type_get_attrs(P(type)) & PELMAR_PARAM_ATTR_IN) != 0; }
bool scripting_type_is_out(ScriptingTypePtr type) { return scripting_type_is_byref(type) && (pelmar_type_get_attrs(P(type)) & PELMAR_PARAM_ATTR_OUT) != 0; }
void scripting_free(void* memory) { pelmar_free(memory); }

// ---- images, domain, threads ----

ScriptingImagePtr scripting_get_corlib() { return S(pelmar_get_corlib()); }
int scripting_image_get_class_count(ScriptingImagePtr image) { return pelmar_image_get_class_count(P(image)); }
ScriptingClassPtr scripting_image_get_class(ScriptingImagePtr image, int index) { return S(pelmar_image_get_class(P(image), index)); }
ScriptingDomainPtr scripting_domain_get() { return reinterpret_cast<ScriptingDomainPtr>(pelmar_domain_get()); }
void* scripting_thread_attach(ScriptingDomainPtr domain) { return pelmar_thread_attach(reinterpret_cast<PelmarDomain*>(domain)); }
// Answers for the calling thread only; it says nothing about other threads.
bool scripting_thread_is_attached() { return pelmar_thread_current() != nullptr; }

// ---- custom attributes ----

namespace
{
    // Reopening the unnamed namespace continues the earlier one, so these join the same P and S
    // overload sets.
    PelmarCustomAttrInfo* P(ScriptingCustomAttrInfo* info) { return reinterpret_cast<PelmarCustomAttrInfo*>(info); }
    ScriptingCustomAttrInfo* S(PelmarCustomAttrInfo* info) { return reinterpret_cast<ScriptingCustomAttrInfo*>(info); }
}

ScriptingCustomAttrInfo* scripting_custom_attrs_from_class(ScriptingClassPtr klass) { return S(pelmar_custom_attrs_from_class(P(klass))); }
ScriptingCustomAttrInfo* scripting_custom_attrs_from_method(ScriptingMethodPtr method) { return S(pelmar_custom_attrs_from_method(P(method))); }
bool scripting_custom_attrs_has_attr(ScriptingCustomAttrInfo* info, ScriptingClassPtr attributeClass) { return pelmar_custom_attrs_has_attr(P(info), P(attributeClass)) != 0; }
ScriptingObjectPtr scripting_custom_attrs_get_attr(ScriptingCustomAttrInfo* info, ScriptingClassPtr attributeClass) { return S(pelmar_custom_attrs_get_attr(P(info), P(attributeClass))); }
ScriptingArrayPtr scripting_custom_attrs_construct(ScriptingCustomAttrInfo* info) { return reinterpret_cast<ScriptingArrayPtr>(pelmar_custom_attrs_construct(P(info))); }
void scripting_custom_attrs_free(ScriptingCustomAttrInfo* info) { pelmar_custom_attrs_free(P(info)); }

// ---- objects, strings, arrays ----

ScriptingObjectPtr scripting_object_new(ScriptingClassPtr klass) { return S(pelmar_object_new(P(klass))); }

void scripting_runtime_object_init(ScriptingObjectPtr object, ScriptingExceptionPtr* exception)
{
    PelmarObject* thrown = nullptr;
    pelmar_runtime_object_init_exception(P(object), &thrown);
    // As in scripting_method_invoke, the slot is overwritten on success too, and an exception is
    // dropped when there is no slot.
    if (exception != nullptr)
        *exception = ScriptingExceptionPtr(S(thrown));
}

// The object is returned even when its constructor threw, so a non-null result does not mean
// success; check the exception slot as well. If the allocation gives null, the slot is not
// touched, so the caller should clear it beforehand.
ScriptingObjectPtr scripting_object_new_and_invoke_default_constructor(ScriptingClassPtr klass, ScriptingExceptionPtr* exception)
{
    ScriptingObjectPtr object = scripting_object_new(klass);
    if (object != nullptr)
        scripting_runtime_object_init(object, exception);
    return object;
}

void* scripting_object_unbox(ScriptingObjectPtr object) { return pelmar_object_unbox(P(object)); }
ScriptingClassPtr scripting_object_get_class(ScriptingObjectPtr object) { return S(pelmar_object_get_class(P(object))); }
ScriptingStringPtr scripting_string_new(const char* utf8) { return reinterpret_cast<ScriptingStringPtr>(pelmar_string_new_wrapper(utf8)); }
ScriptingStringPtr scripting_string_new(const char* utf8, uint32_t byteCount) { return reinterpret_cast<ScriptingStringPtr>(pelmar_string_new_len(utf8, byteCount)); }

namespace
{
    // UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. The output needs at
    // most 3 bytes per code unit (a pair of units makes 4 bytes).
    size_t ConvertUtf16ToUtf8(const uint16_t* units, int32_t count, char* out)
    {
        char* p = out;
        for (int32_t i = 0; i < count; ++i)
        {
            // A high unit followed by a low one is joined, and ++i consumes the second. For D83D
            // DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The i + 1 < count test
            // guards the look-ahead, so a high unit at the very end becomes U+FFFD.
            uint32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            // The value's range decides the byte count: U+00E9 becomes C3 A9, U+20AC becomes E2 82
            // AC, and U+1F600 becomes F0 9F 98 80. The first byte carries the top bits, and each
            // following byte carries six more.
            if (c < 0x80)
                *p++ = static_cast<char>(c);
            else if (c < 0x800)
            {
                *p++ = static_cast<char>(0xC0 | (c >> 6));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            }
            else if (c < 0x10000)
            {
                *p++ = static_cast<char>(0xE0 | (c >> 12));
                *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                *p++ = static_cast<char>(0xF0 | (c >> 18));
                *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        // No terminating zero is written, so the caller must use this count to find the end.
        return static_cast<size_t>(p - out);
    }
}

core::string scripting_cpp_string_for(ScriptingStringPtr string)
{
    if (string == nullptr)
        return core::string();
    const int32_t length = pelmar_string_length(P(string));
    if (length <= 0)
        return core::string();
    // Four bytes per unit is more than the worst case of three, which is why the converter can
    // write without checking for space.
    const size_t capacity = static_cast<size_t>(length) * 4;
    // Strings of up to 499 units convert without touching the heap.
    char stackBuffer[1999];
    // Declared outside the branch so that a heap block lives until the result string has been
    // built from it.
    std::unique_ptr<char[]> heapBuffer;
    char* buffer = stackBuffer;
    // 499 units ask for 1996 bytes and stay on the stack; 500 ask for 2000, more than the 1999
    // available, and go to the heap.
    if (capacity > sizeof(stackBuffer))
    {
        heapBuffer.reset(new char[capacity]);
        buffer = heapBuffer.get();
    }
    const size_t bytes = ConvertUtf16ToUtf8(pelmar_string_chars(P(string)), length, buffer);
    // The explicit length is needed because the buffer is not terminated; it also keeps text after
    // an embedded zero character.
    return core::string(buffer, bytes);
}

// The unnamed int, where callers pass an element size, is ignored: the runtime gets only the
// element class and the length.
ScriptingArrayPtr scripting_array_new(ScriptingClassPtr elementClass, int, uintptr_t length)
{
    return reinterpret_cast<ScriptingArrayPtr>(pelmar_array_new(P(elementClass), length));
}
// The array must not be null here, and its length is narrowed to 32 bits;
// scripting_array_length_safe is the form that accepts null and answers 0.
uint32_t scripting_array_length(ScriptingArrayPtr array) { return static_cast<uint32_t>(pelmar_array_length(P(array))); }
uint32_t scripting_array_length_safe(ScriptingArrayPtr array) { return array == nullptr ? 0 : scripting_array_length(array); }
void* scripting_array_element_ptr(ScriptingArrayPtr array, int index, int elementSize)
{
    // Pure address arithmetic: index 3 with 8-byte elements lies 24 bytes past the array header.
    // The index must be within the array and elementSize must be the array's real element size,
    // since neither is checked. Widening the index before the multiplication keeps large offsets
    // from overflowing int.
    return reinterpret_cast<char*>(array) + kScriptingArrayHeaderSize + static_cast<intptr_t>(index) * elementSize;
}
void scripting_gc_wbarrier_set_field(ScriptingObjectPtr owner, void* fieldAddress, ScriptingObjectPtr value)
{
    // References stored in script memory go through the write barrier so that the collector hears
    // of them; a plain store during an incremental collection could leave a live object unmarked.
    pelmar_gc_wbarrier_set_field(P(owner), fieldAddress, P(value));
}

// The function is passed without a type, so nothing here checks its signature; it has to match the
// script method's declaration exactly.
void scripting_register_internal_call(const char* name, const void* function) { pelmar_add_internal_call(name, function); }

// ---- garbage collector ----

int scripting_gc_maxgeneration() { return 0; }
// scripting_gc_maxgeneration answers 0, so 0 is the highest generation a caller that respects it
// will pass.
void scripting_gc_collect_unsafe(int generation) { pelmar_gc_collect(generation); }
int scripting_gc_collect_a_little() { return pelmar_gc_collect_a_little(); }
void scripting_gc_disable() { pelmar_gc_disable(); }
void scripting_gc_enable() { pelmar_gc_enable(); }
bool scripting_gc_is_incremental() { return pelmar_gc_is_incremental() != 0; }
uint64_t scripting_gc_get_max_time_slice_ns() { return pelmar_gc_get_max_time_slice_ns(); }
void scripting_gc_set_max_time_slice_ns(uint64_t nanoseconds) { pelmar_gc_set_max_time_slice_ns(nanoseconds); }
// The object stays reachable through this handle until scripting_gchandle_free is called, so a
// forgotten handle keeps it alive. The weak form below does not keep its object alive.
uint32_t scripting_gchandle_new(ScriptingObjectPtr object, bool pinned) { return pelmar_gchandle_new(P(object), pinned ? 1 : 0); }
uint32_t scripting_gchandle_new_weakref(ScriptingObjectPtr object) { return pelmar_gchandle_new_weakref(P(object), 0); }
ScriptingObjectPtr scripting_gchandle_get_target(uint32_t handle) { return S(pelmar_gchandle_get_target(handle)); }
void scripting_gchandle_free(uint32_t handle) { pelmar_gchandle_free(handle); }

bool GarbageCollector::GetIncrementalEnabled()
{
    return scripting_gc_is_incremental();
}

// Repeats small collection steps until the budget is used up or the collector has nothing more to
// do. True means the budget ran out, so work may remain; false means the collector finished or is
// not incremental. A budget of 0 runs no step and returns true.
bool GarbageCollector::CollectIncremental(uint64_t budgetNanoseconds)
{
    if (!scripting_gc_is_incremental())
        return false;
    // The time slice is a setting of the runtime, not of this call, so both ways out of the loop
    // restore the old value.
    const uint64_t previousSlice = scripting_gc_get_max_time_slice_ns();
    // Signed, so that a step running over its slice makes the value negative and ends the loop; an
    // unsigned value would wrap to a huge budget. With 3000000 ns, a first step of 2000000 leaves
    // 1000000 as the next slice; if that step takes 1200000, the rest is -200000 and the loop
    // ends.
    int64_t remaining = static_cast<int64_t>(budgetNanoseconds);
    while (remaining > 0)
    {
        const double start = GetTimeSinceStartup();
        scripting_gc_set_max_time_slice_ns(static_cast<uint64_t>(remaining));
        // Zero is taken to mean that the collection is complete, so the rest of the budget is left
        // unused.
        if (scripting_gc_collect_a_little() == 0)
        {
            scripting_gc_set_max_time_slice_ns(previousSlice);
            return false;
        }
        // The clock counts in seconds and the budget in nanoseconds, hence the factor 1e9.
        remaining -= static_cast<int64_t>((GetTimeSinceStartup() - start) * 1e9);
    }
    scripting_gc_set_max_time_slice_ns(previousSlice);
    return true;
}

// ---- lookup helpers ----

ScriptingMethodPtr Scripting::GetMethod(ScriptingClassPtr klass, const char* name)
{
    // Any parameter count is accepted, so among overloads the first one the runtime lists in the
    // nearest class is returned.
    return klass == nullptr ? nullptr : scripting_class_get_method_from_name(klass, name, -1);
}

ScriptingMethodPtr Scripting::GetMethodWithSearchOptions(ScriptingClassPtr klass, const char* name, int filter)
{
    for (ScriptingClassPtr current = klass; current != nullptr; current = scripting_class_get_parent(current))
    {
        // The own-class bit is added for this call only, so each call scans a single class and
        // this loop does the climbing. The caller's filter stays unchanged, which lets the test
        // below still see whether the caller asked for one class.
        if (ScriptingMethodPtr method = scripting_class_get_method_from_name_filter(current, name, -1, filter | kScriptingMethodOwnClassOnly, nullptr))
            return method;
        if (filter & kScriptingMethodOwnClassOnly)
            break;
    }
    return nullptr;
}

// Finds a method declared below stopClass. In a chain C, B, Stop, a method declared on both B and
// Stop gives B's, while one declared only on Stop gives null. A stopClass that is null or not in
// the chain lets the search run to the root.
ScriptingMethodPtr Scripting::GetOverrideMethodOnly(const char* name, ScriptingClassPtr klass, ScriptingClassPtr stopClass)
{
    for (ScriptingClassPtr current = klass; current != nullptr && current != stopClass; current = scripting_class_get_parent(current))
        if (ScriptingMethodPtr method = scripting_class_get_method_from_name_filter(current, name, -1, kScriptingMethodOwnClassOnly, nullptr))
            return method;
    return nullptr;
}

ScriptingClassPtr Scripting::GetFirstNonGenericParentClass(ScriptingClassPtr klass, ScriptingClassPtr stopClass)
{
    // A class that is not generic is returned at once. The walk also ends at stopClass, which is
    // returned even if it is generic, and gives null when the chain runs out, so callers must
    // handle both.
    while (klass != nullptr && klass != stopClass && scripting_class_is_generic(klass))
        klass = scripting_class_get_parent(klass);
    return klass;
}

namespace
{
    bool IsCoreClassNamed(ScriptingClassPtr klass, const char* name)
    {
        // The image comparison keeps a script's own class of the same name from matching. The
        // namespace is not compared, and the null test has to come first because the name is read
        // next.
        return klass != nullptr && std::strcmp(scripting_class_get_name(klass), name) == 0 && scripting_class_get_image(klass) == scripting_get_corlib();
    }
}

// The number after the backtick is part of the runtime's name for a generic class and counts its
// type parameters: one for a list, two for a dictionary.
bool Scripting::IsSystemCollectionsGenericList(ScriptingClassPtr klass) { return IsCoreClassNamed(klass, "List`1"); }
bool Scripting::IsSystemCollectionsGenericDictionary(ScriptingClassPtr klass) { return IsCoreClassNamed(klass, "Dictionary`2"); }

ScriptingFieldPtr Scripting::BackingArrayFieldForListOfT(ScriptingClassPtr klass)
{
    if (!IsSystemCollectionsGenericList(klass))
        return nullptr;
    std::vector<ScriptingFieldPtr> fields;
    scripting_class_get_fields(klass, fields);
    for (ScriptingFieldPtr field : fields)
        if (scripting_field_get_offset(field) == kScriptingObjectHeaderSize)
            return field;
    return nullptr;
}

ScriptingArrayPtr Scripting::CreateScriptingArrayFromScriptingObjects(ScriptingObjectPtr* objects, int count, ScriptingClassPtr elementClass)
{
    // count must not be negative, because the cast would turn it into an enormous length.
    ScriptingArrayPtr array = scripting_array_new(elementClass, sizeof(void*), static_cast<uintptr_t>(count));
    // Testing the array in the loop condition means a failed allocation skips the stores and null
    // is returned. Each element goes through the barrier-aware setter.
    for (int i = 0; array != nullptr && i < count; ++i)
        SetScriptingArrayObjectElementImpl(array, i, objects[i]);
    return array;
}

ScriptingStringPtr* Scripting::GetScriptingArrayStringElementImpl(ScriptingArrayPtr array, int index)
{
    // Gives the address of the slot, not the string. Use it for reading; a store through it would
    // bypass the write barrier that SetScriptingArrayObjectElementImpl goes through.
    return static_cast<ScriptingStringPtr*>(scripting_array_element_ptr(array, index, sizeof(void*)));
}

void Scripting::SetScriptingArrayObjectElementImpl(ScriptingArrayPtr array, int index, ScriptingObjectPtr object)
{
    // The field barrier serves for array slots too; no owner is named, so the slot's address alone
    // tells where the store goes.
    scripting_gc_wbarrier_set_field(nullptr, scripting_array_element_ptr(array, index, sizeof(void*)), object);
}

ScriptingObjectPtr* Scripting::GetScriptingArrayObjectElementImpl(ScriptingArrayPtr array, int index)
{
    return static_cast<ScriptingObjectPtr*>(scripting_array_element_ptr(array, index, sizeof(void*)));
}

// ---- installation ----

void ScriptingBackend::Install()
{
    // The tables are handed over by address. They have static storage, so the pointers remain
    // valid for as long as the hooks are installed.
    SetScriptingBackendHooks(&kRuntimeBackend);
    SetScriptingRuntimeServices(&kRuntimeServices);
    SetObjectScriptingHooks(&kRuntimeObjectHooks);
}

void ScriptingBackend::Uninstall()
{
    // The back end table is withdrawn only if it is still this one, so another back end installed
    // since then stays. The other two tables are cleared without such a test.
    if (IsInstalled(GetScriptingBackendHooks()))
        SetScriptingBackendHooks(nullptr);
    SetScriptingRuntimeServices(nullptr);
    SetObjectScriptingHooks(nullptr);
}

bool ScriptingBackend::IsInstalled(const ScriptingBackendHooks* hooks)
{
    // Compares addresses, not contents: a copy of the table with the same functions is not
    // recognised, and null gives false.
    return hooks == &kRuntimeBackend;
}

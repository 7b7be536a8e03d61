#pragma once
// The argument types and marshallers of internal-call wrappers.
//
// A wrapper receives script references as opaque pointers (object, string,
// array), takes each into a marshaller local, checks its receiver, converts
// what the native operation needs and converts the result back. Everything
// here lives in the wrapper's locals for the duration of one call and owns
// nothing of the script side: marshallers hold references (stored through
// the collector's reference-store function), borrow array storage and own
// only the UTF-8 text they convert.
//
// Failures are raised as script exceptions into the calling script code
// (see ScriptingExceptions.h): raising never returns, so a wrapper holds no
// native resource across a call that may raise other than its marshallers,
// whose texts are freed by the raise's unwinding.
//
// Threads: wrappers check no thread; they run on any thread that runs script
// code.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

// What a wrapper's parameters are declared as: never dereferenced natively,
// only handed to the marshallers.
struct ScriptingBackendNativeObjectPtrOpaque;
struct ScriptingBackendNativeStringPtrOpaque;
struct ScriptingBackendNativeArrayPtrOpaque;

// A script Boolean crosses as one byte; any non-zero value is true.
typedef uint8_t ScriptingBool;

namespace Marshalling
{
    inline ScriptingObjectPtr ToObject(ScriptingBackendNativeObjectPtrOpaque* object)
    {
        return reinterpret_cast<ScriptingObjectPtr>(object);
    }
    inline ScriptingStringPtr ToString(ScriptingBackendNativeStringPtrOpaque* string)
    {
        return reinterpret_cast<ScriptingStringPtr>(string);
    }
    inline ScriptingArrayPtr ToArray(ScriptingBackendNativeArrayPtrOpaque* array)
    {
        return reinterpret_cast<ScriptingArrayPtr>(array);
    }
    inline ScriptingBackendNativeObjectPtrOpaque* ToOpaque(ScriptingObjectPtr object)
    {
        return reinterpret_cast<ScriptingBackendNativeObjectPtrOpaque*>(object);
    }
    inline ScriptingBackendNativeStringPtrOpaque* ToOpaque(ScriptingStringPtr string)
    {
        return reinterpret_cast<ScriptingBackendNativeStringPtrOpaque*>(string);
    }
    inline ScriptingBackendNativeArrayPtrOpaque* ToOpaque(ScriptingArrayPtr array)
    {
        return reinterpret_cast<ScriptingBackendNativeArrayPtrOpaque*>(array);
    }

    // The native object of a wrapper, when it is still alive and of type T;
    // null otherwise (a wrapper whose class does not match T is treated as no
    // object rather than reinterpreted).
    template<class T>
    T* NativeOf(ScriptingObjectPtr wrapper)
    {
        Object* object = Scripting::GetCachedPtrFromScriptingWrapper(wrapper);
        return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
    }

    // The receiver check: the native object of a wrapper, or, for a null,
    // destroyed or mistyped one, the null-reference exception raised (does
    // not return).
    template<class T>
    T& NativeOrRaise(ScriptingObjectPtr wrapper)
    {
        T* native = NativeOf<T>(wrapper);
        if (native == nullptr)
            scripting_raise_exception(Scripting::CreateNullExceptionObject(wrapper));
        return *native;
    }

    // One script object reference. Assignment stores the reference and
    // nothing else; the native object is looked up on use.
    template<class T>
    class ZeltoObjectMarshaller
    {
    public:
        ZeltoObjectMarshaller() = default;
        ZeltoObjectMarshaller(const ZeltoObjectMarshaller&) = delete;
        ZeltoObjectMarshaller& operator=(const ZeltoObjectMarshaller&) = delete;

        ZeltoObjectMarshaller& operator=(ScriptingBackendNativeObjectPtrOpaque* object)
        {
            scripting_gc_wbarrier_set_field(nullptr, &m_Object, ToObject(object));
            return *this;
        }
        ScriptingObjectPtr GetScriptingObject() const { return m_Object; }
        // Null for a null, destroyed or mistyped reference.
        T* GetNative() const { return NativeOf<T>(m_Object); }
        // The receiver check (NativeOrRaise).
        T& GetReferenceOrRaise() const { return NativeOrRaise<T>(m_Object); }

    private:
        ScriptingObjectPtr m_Object = nullptr;
    };

    // The read-only form behaves the same; which a wrapper uses changes nothing.
    template<class T>
    using ReadOnlyZeltoObjectMarshaller = ZeltoObjectMarshaller<T>;

    // A script string, converted to UTF-8 at most once, on first use.
    class StringMarshaller
    {
    public:
        StringMarshaller() : m_Text(kMemScriptingNativeRuntime) {}
        StringMarshaller(const StringMarshaller&) = delete;
        StringMarshaller& operator=(const StringMarshaller&) = delete;

        StringMarshaller& operator=(ScriptingBackendNativeStringPtrOpaque* string)
        {
            m_Marshalled = false;
            m_Text.clear();
            scripting_gc_wbarrier_set_field(nullptr, &m_String, reinterpret_cast<ScriptingObjectPtr>(ToString(string)));
            return *this;
        }
        bool IsNull() const { return m_String == nullptr; }
        void EnsureMarshalled();
        // The text, empty for a null string (for operations that take an
        // engine string).
        const core::string& GetString()
        {
            EnsureMarshalled();
            return m_Text;
        }
        // The text, or null for a null string (for operations that accept the
        // absence of a string).
        const char* GetNullableCString()
        {
            EnsureMarshalled();
            return m_String == nullptr ? nullptr : m_Text.c_str();
        }

    private:
        bool m_Marshalled = false;
        core::string m_Text;
        ScriptingObjectPtr m_String = nullptr;
    };

    // A script array whose elements the native operation borrows: no copy,
    // and changes made natively are seen by the script side.
    template<class Element, class NativeElement = Element>
    class ArrayMarshaller
    {
    public:
        ArrayMarshaller() = default;
        ArrayMarshaller(const ArrayMarshaller&) = delete;
        ArrayMarshaller& operator=(const ArrayMarshaller&) = delete;

        ArrayMarshaller& operator=(ScriptingBackendNativeArrayPtrOpaque* array)
        {
            scripting_gc_wbarrier_set_field(nullptr, &m_Array, reinterpret_cast<ScriptingObjectPtr>(ToArray(array)));
            return *this;
        }
        ScriptingArrayPtr GetArray() const { return reinterpret_cast<ScriptingArrayPtr>(m_Array); }
        uint32_t Length() const { return scripting_array_length_safe(GetArray()); }

        // A view of the array's elements; empty for a null or empty array.
        dynamic_array<NativeElement> ToDynamicArray() const
        {
            dynamic_array<NativeElement> view(kMemScriptingNativeRuntime);
            ToContainer(view);
            return view;
        }
        // Points `container` at the array's elements (freeing what it owned)
        // when the array has elements; leaves it as it is otherwise.
        void ToContainer(dynamic_array<NativeElement>& container) const
        {
            static_assert(sizeof(Element) == sizeof(NativeElement), "script and native elements must share a layout");
            const uint32_t length = Length();
            if (length == 0)
                return;
            NativeElement* first = static_cast<NativeElement*>(scripting_array_element_ptr(GetArray(), 0, sizeof(Element)));
            container.assign_external(first, first + length);
        }

    private:
        ScriptingObjectPtr m_Array = nullptr;
    };

    // The script runtime's 32-bit integer class; null when it has none.
    ScriptingClassPtr GetInt32Class();

    template<class Element, class NativeElement = Element>
    class ArrayUnmarshaller;

    // A new script int[] copied from a container of 32-bit values.
    template<>
    class ArrayUnmarshaller<int, int>
    {
    public:
        template<class Container>
        static ScriptingArrayPtr ArrayFromContainer(const Container& values)
        {
            ScriptingClassPtr intClass = GetInt32Class();
            if (intClass == nullptr)
                scripting_raise_exception(Scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
            ScriptingArrayPtr array = scripting_array_new(intClass, sizeof(int32_t), values.size());
            for (size_t i = 0; i < values.size(); ++i)
                *static_cast<int32_t*>(scripting_array_element_ptr(array, static_cast<int>(i), sizeof(int32_t))) = values[i];
            return array;
        }
    };

    // An element of an array of engine objects of type T.
    template<class T>
    struct ZeltoObjectArrayElement
    {
    };

    // A new script array of T's wrapper class from references to T: element
    // i is the wrapper of what the i-th reference resolves to, null where it
    // resolves to nothing.
    template<class T>
    class ArrayUnmarshaller<ZeltoObjectArrayElement<T>, ZeltoObjectArrayElement<T>>
    {
    public:
        static ScriptingArrayPtr ArrayFromContainer(const dynamic_array<PPtr<T>>& references)
        {
            ScriptingClassPtr elementClass = Scripting::ScriptingWrapperClassForNativeType(TypeOf<T>());
            if (elementClass == nullptr)
                scripting_raise_exception(Scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
            ScriptingArrayPtr array = scripting_array_new(elementClass, sizeof(ScriptingObjectPtr), references.size());
            for (size_t i = 0; i < references.size(); ++i)
            {
                T* object = references[i];
                Scripting::SetScriptingArrayObjectElementImpl(array, static_cast<int>(i), Scripting::ScriptingWrapperFor(object));
            }
            return array;
        }
    };
}

// The receiver's native object, or the null-reference exception raised.
template<class T>
class ScriptingObjectOfType
{
public:
    explicit ScriptingObjectOfType(ScriptingObjectPtr object) : m_Object(object) {}
    T& GetReference() const { return Marshalling::NativeOrRaise<T>(m_Object); }

private:
    ScriptingObjectPtr m_Object;
};

// Converts a native string result into a new script string.
inline ScriptingBackendNativeStringPtrOpaque* ICallStringResult(core::string_ref text)
{
    return Marshalling::ToOpaque(scripting_string_new(text.data(), static_cast<uint32_t>(text.size())));
}

// Converts an engine object result into its script wrapper (null stays null).
inline ScriptingBackendNativeObjectPtrOpaque* ICallObjectResult(Object* object)
{
    return Marshalling::ToOpaque(Scripting::ScriptingWrapperFor(object));
}

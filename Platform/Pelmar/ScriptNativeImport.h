// Calls from script code into exported C functions of the process, found by
// name, as script code declares an external function of the host library.
// A script assembly links the runtime only, never the library whose
// functions it calls, so the function is looked up among the symbols the
// process has loaded, on the call site's first call, and kept.
#pragma once

#include "Platform/Pelmar/ScriptException.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

namespace pelmar
{
// Copies a value of valueClass into its native by-value form: the bytes of
// its fields in declaration order, as native code declares the matching
// struct (native must hold pelmar_class_value_size bytes). A value with a
// reference field (an object, a string, an array, a delegate, a type) has
// no by-value form: System.Runtime.InteropServices.MarshalDirectiveException
// "Cannot marshal field 'F' of type 'T': Reference type field marshaling is
// not supported." for the first such field, nested value types included;
// System.ArgumentException when valueClass is not a value type.
PELMAR_API void StructureToNative(PelmarClass* valueClass, const void* value, void* native);

// One call site of an exported C function:
//
//     static NativeImport<int(void*)> s_GetWidth("Tethra_VadUV_Dimensions_GetWidth");
//     return s_GetWidth(handle);
//
// The signature is the C function's. A name the process does not export
// raises System.MissingMethodException into the caller, on every call until
// a library exporting it is loaded. The function runs as native code: what
// it reports back comes through callbacks, never as a C++ exception.
template<class Signature>
class NativeImport;

template<class R, class... A>
class NativeImport<R(A...)>
{
public:
    using Function = R (*)(A...);

    explicit NativeImport(const char* symbol) : m_Symbol(symbol) {}

    R operator()(A... args) { return Resolve()(args...); }

    Function Resolve()
    {
        Function function = m_Function.load(std::memory_order_acquire);
        if (!function)
        {
            function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, m_Symbol));
            if (!function)
                Throw("MissingMethodException",
                      (std::string("Unable to find an entry point named '") + m_Symbol + "' in the process")
                          .c_str());
            m_Function.store(function, std::memory_order_release);
        }
        return function;
    }

private:
    const char* m_Symbol;
    std::atomic<Function> m_Function{nullptr};
};
} // namespace pelmar

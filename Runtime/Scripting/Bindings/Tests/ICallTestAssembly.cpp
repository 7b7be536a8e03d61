// Script code of the internal-call tests: call sites written the way the
// engine's script API writes them, each resolving its function once by its
// call-site name.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

#include <string>

namespace icalltest
{
// Methods come in two kinds. GetName, SetName, SetEnabled and Authenticated are bound to one
// literal name each; the others take the name at run time and cast the resolved address to a
// function type spelled by their template arguments. Nothing checks that cast, so the shape a test
// picks must agree with the native function in parameter order, parameter width and return type.
struct CallSites
{
    // The fixtures look the class up by namespace "Tavrin.Tests" and name "CallSites", so a change
    // here makes the lookup in their SetUp fail.
    static constexpr const char* kScriptName = "Tavrin.Tests.CallSites";
    PelmarObject header;

    // Resolves any call-site name; a missing one raises into the caller.
    static pelmar::IntPtr Resolve(PelmarString* callSiteName)
    {
        const std::string name = pelmar::ToUtf8(callSiteName);
        // The address travels to the test as a script integer, which arrives boxed; the test
        // unboxes it and compares it with the function in the registration table.
        return static_cast<pelmar::IntPtr>(reinterpret_cast<intptr_t>(pelmar_codegen_resolve_icall(name.c_str())));
    }
    static PelmarString* GetName(PelmarObject* object)
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.Object::GetName(ZeltoEngine.Object)");
        return s_Call(object);
    }
    static void SetName(PelmarObject* object, PelmarString* name)
    {
        // Object's functions are static on the script side, so the object is listed in the name's
        // parameter list as well as in the native signature.
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call("ZeltoEngine.Object::SetName(ZeltoEngine.Object,System.String)");
        s_Call(object, name);
    }
    static void SetEnabled(PelmarObject* behaviour, bool value)
    {
        // An instance call leaves its receiver out of the name: "(System.Boolean)" lists one
        // parameter while the native function takes two, the behaviour and then the byte.
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.Behaviour::set_enabled(System.Boolean)");
        // The byte 2 has its lowest bit clear, so a wrapper that compared with 1 or looked at that
        // bit alone would read false, and the enabling half of the Boolean test would fail.
        s_Call(behaviour, value ? 2 : 0); // any non-zero byte is true
    }
    // A Game Center call (the service core answers it).
    static bool Authenticated()
    {
        // The result is declared as a byte and compared with zero, because a C++ bool may hold
        // just 0 or 1 while a native byte can hold other values.
        static pelmar::InternalCall<uint8_t()> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::GetAuthenticated()");
        return s_Call() != 0;
    }

    // Calls through any call-site name, resolved on each call, by the shape
    // of its native signature (the receiver of an instance call first).
    template<class R, class... A>
    static R Through(PelmarString* callSiteName, A... args)
    {
        const std::string name = pelmar::ToUtf8(callSiteName);
        using Function = R (*)(A...);
        // With R = void this returns a void expression, which C++ allows, so the same template
        // serves shapes with and without a result.
        return reinterpret_cast<Function>(pelmar_codegen_resolve_icall(name.c_str()))(args...);
    }
    // Script Booleans reach the wrappers as one byte.
    template<class R, class... A>
    static R ThroughByte(PelmarString* callSiteName, A... args, bool value)
    {
        // The pack A stands before the last parameter and cannot be deduced, so each use spells it
        // out: ThroughByte<void, PelmarObject*> calls a void (*)(PelmarObject*, uint8_t). The
        // Boolean is always the last native argument; a function that takes it elsewhere needs
        // another shape.
        const std::string name = pelmar::ToUtf8(callSiteName);
        using Function = R (*)(A..., uint8_t);
        return reinterpret_cast<Function>(pelmar_codegen_resolve_icall(name.c_str()))(args..., value ? 1 : 0);
    }
    // The native side answers with a byte, and any value but 0 becomes true. An empty pack gives
    // the shape without arguments, a uint8_t (*)().
    template<class... A>
    static bool ThroughToBool(PelmarString* callSiteName, A... args)
    {
        const std::string name = pelmar::ToUtf8(callSiteName);
        using Function = uint8_t (*)(A...);
        return reinterpret_cast<Function>(pelmar_codegen_resolve_icall(name.c_str()))(args...) != 0;
    }
    // Only the number is converted and nothing is copied, so the memory behind it has to stay
    // valid for as long as the native function uses it.
    static void* Address(pelmar::IntPtr address) { return reinterpret_cast<void*>(static_cast<intptr_t>(address)); }
    // Script code passes addresses as integers while the native functions take pointers, so a bare
    // Through instance cannot be registered for these shapes. Each one converts its addresses and
    // forwards the rest unchanged and in the same order.
    static void ObjectAddress(PelmarString* site, PelmarObject* object, pelmar::IntPtr address)
    {
        Through<void, PelmarObject*, void*>(site, object, Address(address));
    }
    static void ObjectAddressAddress(PelmarString* site, PelmarObject* object, pelmar::IntPtr in, pelmar::IntPtr out)
    {
        Through<void, PelmarObject*, void*, void*>(site, object, Address(in), Address(out));
    }
    static void ObjectObjectAddress(PelmarString* site, PelmarObject* object, PelmarObject* type, pelmar::IntPtr out)
    {
        Through<void, PelmarObject*, PelmarObject*, void*>(site, object, type, Address(out));
    }
    static bool ObjectAddressToBool(PelmarString* site, PelmarObject* object, pelmar::IntPtr address)
    {
        return ThroughToBool<PelmarObject*, void*>(site, object, Address(address));
    }
    // The array goes through as a plain object pointer, and the returned pointer is turned back
    // into a script integer.
    static pelmar::IntPtr ArrayToAddress(PelmarString* site, PelmarObject* array)
    {
        return static_cast<pelmar::IntPtr>(reinterpret_cast<intptr_t>(Through<void*, PelmarObject*>(site, array)));
    }
    static void AddressInt(PelmarString* site, pelmar::IntPtr address, int32_t value) { Through<void, void*, int32_t>(site, Address(address), value); }
    static void AddressToNone(PelmarString* site, pelmar::IntPtr address) { Through<void, void*>(site, Address(address)); }
    // The pack is empty here, so the native function gets no arguments; the site name is used for
    // the lookup alone.
    static pelmar::IntPtr NoneToAddress(PelmarString* site)
    {
        return static_cast<pelmar::IntPtr>(reinterpret_cast<intptr_t>(Through<void*>(site)));
    }
    static void AddressAddress(PelmarString* site, pelmar::IntPtr in, pelmar::IntPtr out)
    {
        Through<void, void*, void*>(site, Address(in), Address(out));
    }
    static void AddressAddressAddress(PelmarString* site, pelmar::IntPtr a, pelmar::IntPtr b, pelmar::IntPtr out)
    {
        Through<void, void*, void*, void*>(site, Address(a), Address(b), Address(out));
    }
};
} // namespace icalltest

// C linkage keeps the symbol's name unmangled and default visibility exports it, so it can be
// found by name in the built library.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // Apart from "Log" and the first five, a shape's name lists the native parameters in order,
    // then "To" and the result: "ObjectStringObjectToObject" takes an object, a string and an
    // object and returns an object. Without "To", as in "ObjectInt", nothing is returned. Tests
    // pick shapes by these strings, so a new signature needs a line here before a test can use it.
    registration.Class<icalltest::CallSites>()
        .Method<&icalltest::CallSites::Resolve>("Resolve")
        .Method<&icalltest::CallSites::GetName>("GetName")
        .Method<&icalltest::CallSites::SetName>("SetName")
        .Method<&icalltest::CallSites::SetEnabled>("SetEnabled")
        .Method<&icalltest::CallSites::Authenticated>("Authenticated")
        .Method<&icalltest::CallSites::Through<PelmarObject*, PelmarObject*>>("ObjectToObject")
        .Method<&icalltest::CallSites::Through<PelmarString*, PelmarObject*>>("ObjectToString")
        .Method<&icalltest::CallSites::Through<int32_t, PelmarObject*>>("ObjectToInt")
        .Method<&icalltest::CallSites::ThroughToBool<PelmarObject*>>("ObjectToBool")
        .Method<&icalltest::CallSites::ThroughToBool<PelmarObject*, PelmarString*>>("ObjectStringToBool")
        .Method<&icalltest::CallSites::ThroughToBool<>>("NoneToBool")
        .Method<&icalltest::CallSites::ThroughByte<void, PelmarObject*>>("ObjectBool")
        .Method<&icalltest::CallSites::ThroughByte<void, PelmarObject*, PelmarObject*>>("ObjectObjectBool")
        .Method<&icalltest::CallSites::ThroughByte<PelmarObject*, PelmarObject*, PelmarObject*>>("ObjectObjectBoolToObject")
        .Method<&icalltest::CallSites::ThroughByte<PelmarObject*, PelmarObject*, PelmarString*>>("ObjectStringBoolToObject")
        .Method<&icalltest::CallSites::Through<void, PelmarObject*, int32_t>>("ObjectInt")
        .Method<&icalltest::CallSites::Through<PelmarObject*, PelmarObject*, int32_t>>("ObjectIntToObject")
        .Method<&icalltest::CallSites::Through<void, PelmarObject*, float>>("ObjectFloat")
        .Method<&icalltest::CallSites::Through<void, PelmarObject*, PelmarString*>>("ObjectString")
        .Method<&icalltest::CallSites::Through<void, PelmarObject*, PelmarString*, float, float>>("ObjectStringFloatFloat")
        .Method<&icalltest::CallSites::Through<PelmarObject*, PelmarObject*, PelmarObject*>>("ObjectObjectToObject")
        .Method<&icalltest::CallSites::Through<void, PelmarObject*>>("ObjectToNone")
        .Method<&icalltest::CallSites::Through<PelmarObject*, int32_t>>("IntToObject")
        .Method<&icalltest::CallSites::Through<PelmarObject*, PelmarString*>>("StringToObject")
        .Method<&icalltest::CallSites::Through<int32_t, PelmarString*>>("StringToInt")
        .Method<&icalltest::CallSites::Through<void, PelmarString*>>("StringToNone")
        .Method<&icalltest::CallSites::Through<float, float>>("FloatToFloat")
        .Method<&icalltest::CallSites::Through<int32_t>>("NoneToInt")
        .Method<&icalltest::CallSites::Through<PelmarString*>>("NoneToString")
        .Method<&icalltest::CallSites::Through<void>>("NoneToNone")
        .Method<&icalltest::CallSites::Through<void, int32_t, int32_t, PelmarString*, PelmarObject*>>("Log")
        .Method<&icalltest::CallSites::ObjectAddress>("ObjectAddress")
        .Method<&icalltest::CallSites::ObjectAddressAddress>("ObjectAddressAddress")
        .Method<&icalltest::CallSites::ObjectObjectAddress>("ObjectObjectAddress")
        .Method<&icalltest::CallSites::AddressAddress>("AddressAddress")
        .Method<&icalltest::CallSites::AddressAddressAddress>("AddressAddressAddress")
        .Method<&icalltest::CallSites::ObjectAddressToBool>("ObjectAddressToBool")
        .Method<&icalltest::CallSites::AddressInt>("AddressInt")
        .Method<&icalltest::CallSites::Through<PelmarObject*, PelmarString*, PelmarObject*>>("StringObjectToObject")
        .Method<&icalltest::CallSites::Through<void, PelmarObject*, PelmarObject*>>("ObjectObject")
        .Method<&icalltest::CallSites::ArrayToAddress>("ArrayToAddress")
        .Method<&icalltest::CallSites::AddressToNone>("AddressToNone")
        .Method<&icalltest::CallSites::NoneToAddress>("NoneToAddress")
        .Method<&icalltest::CallSites::Through<PelmarObject*, PelmarObject*, PelmarString*, PelmarObject*>>("ObjectStringObjectToObject")
        .Method<&icalltest::CallSites::ThroughByte<PelmarObject*, PelmarObject*>>("ObjectBoolToObject")
        .Method<&icalltest::CallSites::Through<void, PelmarString*, PelmarString*, PelmarString*>>("StringStringString")
        .Method<&icalltest::CallSites::Through<PelmarObject*>>("NoneToObject");
    return registration.Result();
}

// The scripting back end tests' script assembly.
#include "Runtime/Scripting/Tests/ScriptingTestTypes.h"

#include <string>

using namespace scriptingtest;

void Probe::Throw()
{
    pelmar::Throw("InvalidOperationException", "probe failed");
}

// There is no return statement because the throw leaves the method; the same holds for ThrowInt.
bool Probe::ThrowBool()
{
    pelmar::Throw("InvalidOperationException", "probe failed");
}

int32_t Probe::ThrowInt()
{
    pelmar::Throw("InvalidOperationException", "probe failed");
}

// Writes the arguments in parameter order, separated by single spaces, so one string comparison
// shows any argument that arrived wrong or shifted. The pair is written as a/b.
PelmarString* Probe::Describe(bool flag, int32_t number, float ratio, PelmarString* text, PelmarObject* object, Pair pair,
                              pelmar::ArrayRef<int32_t> values, Mode mode, int64_t big, pelmar::IntPtr address,
                              uint64_t unsignedBig, PelmarObject*& out)
{
    std::string result = flag ? "true" : "false";
    result += " ";
    result += std::to_string(number);
    result += " ";
    result += pelmar::FormatInvariant(ratio);
    result += " ";
    result += text ? pelmar::ToUtf8(text) : std::string("null");
    // Only the class name of the object is written, so two objects of one class look alike here;
    // the out parameter is what shows identity.
    result += std::string(" ") + (object ? pelmar_class_get_name(pelmar_object_get_class(object)) : "null");
    result += " ";
    result += std::to_string(pair.a);
    result += "/";
    result += pelmar::FormatInvariant(pair.b);
    result += " [";
    // The array is tested for null before its length is read. A null array therefore prints []
    // just as an empty one does, and the values 1 and 2 print [1,2].
    for (int32_t i = 0; values.Get() && i < static_cast<int32_t>(values.Length()); ++i)
    {
        result += i ? "," : "";
        result += std::to_string(values[i]);
    }
    result += "]";
    result += " ";
    // The enum is written as its number, so Mode::Auto prints 2.
    result += std::to_string(static_cast<int32_t>(mode));
    result += " ";
    result += std::to_string(big);
    result += " ";
    result += std::to_string(static_cast<intptr_t>(address));
    result += " ";
    result += std::to_string(unsignedBig);
    out = object;
    return pelmar::NewString(result);
}

void Probe::RaiseFromNative(int32_t which)
{
    // Constructed on the first call and reused afterwards. The name spells out the parameter type,
    // so it has to change together with the template's signature.
    static pelmar::InternalCall<void(int32_t)> s_Raise("Tavrin.Tests.Probe::NativeRaise(System.Int32)");
    s_Raise(which);
}

// C linkage and default visibility keep this name unmangled and exported, so it can be found by
// name in the built library.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // Types come before those that build on them: CoreException before ZeltoException, ZeltoObject
    // before NamedAsset, Pair and Mode before Probe, whose Describe takes both.
    registration.Import<CoreException>(pelmar_get_corlib());
    registration.Class<ZeltoObject>()
        .Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr))
        .Method<&ZeltoObject::IsLinked>("IsLinked");
    registration.Class<NamedAsset>();
    registration.Class<ZeltoException>();
    registration.Class<Pair>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Pair, a))
        .Field(PELMAR_MEMBER(Pair, b));
    registration.Enum<Mode>();
    // Tests look methods up by these strings through the fixture's Method, so a changed string
    // breaks the lookup even though the C++ still compiles.
    registration.Class<Probe>()
        .Field(PELMAR_MEMBER(Probe, m_Calls))
        .Method<&Probe::Nothing>("Nothing")
        .Method<&Probe::Empty>("Empty")
        .Method<&Probe::Throw>("Throw")
        .Method<&Probe::ThrowBool>("ThrowBool")
        .Method<&Probe::ThrowInt>("ThrowInt")
        .Method<&Probe::ReturnBool>("ReturnBool")
        .Method<&Probe::ReturnInt>("ReturnInt")
        .Method<&Probe::ReturnFloat>("ReturnFloat")
        .Method<&Probe::ReturnLong>("ReturnLong")
        .Method<&Probe::ReturnString>("ReturnString")
        .Method<&Probe::ReturnNull>("ReturnNull")
        .Method<&Probe::TwoArgs>("TwoArgs")
        .Method<&Probe::Describe>("Describe")
        .Method<&Probe::RaiseFromNative>("RaiseFromNative");
    return registration.Result();
}

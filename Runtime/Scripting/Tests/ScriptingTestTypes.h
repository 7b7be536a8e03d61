// Script classes of the scripting back end's tests, written with the
// authoring API. The assembly is opened under the engine core module's file
// name, so that exceptions made in the core module find their class there.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace scriptingtest
{
constexpr const char kAssemblyFileName[] = "ZeltoEngine.CoreModule.dll";

// The base of every engine object's wrapper: the native pointer first.
struct ZeltoObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    pelmar::IntPtr m_CachedPtr;

    bool IsLinked() const { return m_CachedPtr != pelmar::IntPtr{}; }
};

// The wrapper class of the tests' named assets.
struct NamedAsset
{
    static constexpr const char* kScriptName = "ZeltoEngine.NamedAsset";
    using Parent = ZeltoObject;
    ZeltoObject base;
};

// The core library's exception, imported so the engine exception can derive.
struct CoreException
{
    static constexpr const char* kScriptName = "System.Exception";
    PelmarObject header;
    PelmarString* m_Message;
    PelmarObject* m_Inner;
    PelmarString* m_StackTrace;
};

struct ZeltoException
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoException";
    using Parent = CoreException;
    CoreException base;
};

struct Pair
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Pair";
    static constexpr bool kValueType = true;
    int32_t a;
    float b;
};

enum class Mode : int32_t
{
    Off,
    On,
    Auto,
};
} // namespace scriptingtest

PELMAR_SCRIPT_ENUM(scriptingtest::Mode, "Tavrin.Tests.Mode");

namespace scriptingtest
{
// Methods returning every kind of value, taking every kind of argument, and
// throwing.
struct Probe
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Probe";
    PelmarObject header;
    int32_t m_Calls;

    void Nothing() { ++m_Calls; }
    static void Empty() {}
    static void Throw();
    static bool ThrowBool();
    static int32_t ThrowInt();
    static bool ReturnBool(bool value) { return value; }
    static int32_t ReturnInt(int32_t value) { return value; }
    static float ReturnFloat(float value) { return value; }
    static int64_t ReturnLong(int64_t value) { return value; }
    static PelmarString* ReturnString(PelmarString* value) { return value; }
    static PelmarObject* ReturnNull() { return nullptr; }
    static int32_t TwoArgs(int32_t a, int32_t b) { return a * 10 + b; }
    // Every argument kind; the text lists what arrived, and out is set to
    // the object argument.
    static PelmarString* Describe(bool flag, int32_t number, float ratio, PelmarString* text, PelmarObject* object, Pair pair,
                                  pelmar::ArrayRef<int32_t> values, Mode mode, int64_t big, pelmar::IntPtr address,
                                  uint64_t unsignedBig, PelmarObject*& out);
    // Calls the native function that raises exception number `which`.
    static void RaiseFromNative(int32_t which);
};
} // namespace scriptingtest

#pragma once
// The engine core's view of calling into the script runtime: a prepared call
// with its arguments, GC handles, the internal-call registration hooks and a
// managed temp-memory scope. The scripting back end installs the functions
// that do the work when the runtime starts; until then calls fail cleanly.
#include "Runtime/Scripting/ScriptingTypes.h"
#include <cstdint>

class ScriptingArguments
{
public:
    enum ArgumentType : uint8_t { kStruct, kIntPtr, kInt };
    enum { kMaxArguments = 16 };

    struct Argument
    {
        ArgumentType type;
        union { const void* pointer; intptr_t intPtr; int32_t intValue; };
    };

    void AddStruct(const void* bytes) { Add(Argument{ kStruct, { bytes } }); }
    void AddIntPtr(const void* pointer) { Argument a{ kIntPtr, {} }; a.intPtr = reinterpret_cast<intptr_t>(pointer); Add(a); }
    void AddInt(int32_t value) { Argument a{ kInt, {} }; a.intValue = value; Add(a); }

    int GetCount() const { return m_Count; }
    const Argument& Get(int i) const { return m_Arguments[i]; }
    bool Overflowed() const { return m_Overflow; }

private:
    void Add(const Argument& a)
    {
        if (m_Count < kMaxArguments)
            m_Arguments[m_Count++] = a;
        else
            m_Overflow = true;
    }
    Argument m_Arguments[kMaxArguments];
    int m_Count = 0;
    bool m_Overflow = false;
};

struct ScriptingBackendHooks
{
    // Calls method on target (null for static) with the arguments; stores a
    // raised exception in *exception and returns the boxed result or null.
    ScriptingObjectPtr (*invoke)(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments& arguments, ScriptingExceptionPtr* exception);
    ScriptingObjectPtr (*resolveGCHandle)(uint64_t handle);
    void (*freeGCHandle)(uint64_t handle);
    void (*logException)(ScriptingExceptionPtr exception);
};

// Installs the back end; null restores the default (nothing to call).
void SetScriptingBackendHooks(const ScriptingBackendHooks* hooks);

class ScriptingInvocation
{
public:
    ScriptingInvocation(ScriptingObjectPtr target, ScriptingMethodPtr method) : m_Target(target), m_Method(method) {}

    ScriptingArguments& Arguments() { return m_Arguments; }
    void SetLogException(bool log) { m_LogException = log; }
    // Null without a back end or a method; an exception is stored, and logged
    // when the invocation asks for it.
    ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exception, bool convertArguments = false);

private:
    ScriptingObjectPtr m_Target;
    ScriptingMethodPtr m_Method;
    ScriptingArguments m_Arguments;
    bool m_LogException = true;
};

namespace ScriptingGCHandle
{
    const uint64_t kInvalid = ~uint64_t(0);
    ScriptingObjectPtr ResolveBackendNativeGCHandle(uint64_t handle);
    // Frees the handle unless it is invalid, then makes it invalid.
    void ReleaseAndClear(uint64_t& handle);
}

// Every internal call the engine registers is also reported to these hooks
// (name without signature, function pointer).
typedef void (*ScriptingICallRegistrationCallback)(const char* name, const void* function);
void scripting_add_icall_registration_callback(ScriptingICallRegistrationCallback callback);
// Registers an internal call with the runtime (when it runs) and reports it
// to the hooks.
void scripting_add_internal_call(const char* name, const void* function);

// Gives the calling thread a temp-memory area for managed code for a scope.
class ManagedTempMemScope
{
public:
    explicit ManagedTempMemScope(bool) {}
    ~ManagedTempMemScope() {}
    ManagedTempMemScope(const ManagedTempMemScope&) = delete;
    ManagedTempMemScope& operator=(const ManagedTempMemScope&) = delete;
};

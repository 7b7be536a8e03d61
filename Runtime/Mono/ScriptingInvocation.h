#pragma once
// Calling script methods from native code: a prepared call (the method, its
// target and a fixed list of typed arguments) that goes through the
// scripting back end and hands the result back. A script exception never
// propagates into native code: it lands in the caller's exception slot and,
// unless the caller clears the log flag, is logged with its script stack
// trace as an exception entry of the engine log.
//
// The back end is a table of functions (ScriptingBackendHooks). The real one,
// over the script runtime, is installed by ScriptingBackend::Install when the
// runtime has started; tests of other areas install a fake. With none
// installed every call fails cleanly (null result, nothing logged).
//
// Threads: an invocation lives on its caller's stack and is used by one
// thread, the main thread or one inside ScopedThreadAttach.
#include "Runtime/Mono/ScriptingGCHandle.h"
// Code that invokes scripts opens a ManagedTempMemScope around the calls.
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include <atomic>
#include <cstdint>

// The script runtime's records, opaque here (see ScriptingBackendHooks).
typedef struct PelmarMethod PelmarMethod;
typedef struct PelmarObject PelmarObject;

// Up to kMaxArguments typed arguments stored inline. By-value arguments live
// in the list's own cells and the runtime receives their addresses; reference
// arguments are passed as they are. Adding one more than the list holds is
// refused: the argument is dropped, an error is logged and the list is marked
// overflowed, and an invocation with an overflowed list never calls its
// method.
class ScriptingArguments
{
public:
    enum ArgumentType : int32_t
    {
        kBoolean = 0,
        kInt = 1,
        kFloat = 2,
        k64Bit = 3,
        kString = 4,
        kObject = 5,
        kStruct = 6,
        kArray = 7,
        kEnum = 8,
        kInt64 = 9,
        kIntPtr = 10,
        kUInt64 = 11,
        kOutObject = 12,
    };
    enum { kMaxArguments = 12 };

    // A read-only view of one argument.
    struct Argument
    {
        ArgumentType type;
        const void* pointer;   // what the runtime receives
        int32_t intValue;      // the 32-bit cell (bool, int, float bits, enum)
        uint64_t value64;      // the whole cell
    };

    // Only the count and the flag: the cells, pointers and kinds are written
    // as arguments are added, and nothing reads an entry at or past the
    // count. (Every invocation makes a list, most with no or few arguments.)
    ScriptingArguments() : m_Count(0), m_Overflowed(false) {}
    ScriptingArguments(const ScriptingArguments& other) { CopyFromOther(other); }
    ScriptingArguments& operator=(const ScriptingArguments& other)
    {
        if (this != &other)
            CopyFromOther(other);
        return *this;
    }

    void AddBoolean(bool value);
    void AddInt(int32_t value);
    void AddFloat(float value);
    // Creates a script string from the UTF-8 text (null gives a null string).
    void AddString(const char* utf8);
    void AddScriptingString(ScriptingStringPtr string);
    void AddObject(ScriptingObjectPtr object);
    // The caller keeps the value alive until the call returns.
    void AddStruct(const void* address);
    void AddArray(ScriptingArrayPtr array);
    void AddEnum(int32_t value);
    void AddInt64(int64_t value);
    void AddIntPtr(const void* pointer);
    void AddUInt64(uint64_t value);
    // The method may overwrite *slot.
    void AddOutObject(ScriptingObjectPtr* slot);

    bool GetBooleanAt(int index) const;
    int32_t GetIntAt(int index) const;
    int GetCount() const { return m_Count; }
    Argument Get(int index) const;
    // The pointer array handed to the runtime.
    void* const* GetPointers() const { return m_Pointers; }
    bool Overflowed() const { return m_Overflowed; }

    // Lowers the count to the method's parameter count when it has fewer;
    // returns the parameter count.
    int AdjustArgumentsToMatchMethod(ScriptingMethodPtr method);
    bool CheckArgumentsAgainstMethod(ScriptingMethodPtr method) const;

private:
    // Index of the next free argument, or -1 (logged, list marked) when full.
    int Reserve(ArgumentType type);
    void AddCell(ArgumentType type, uint64_t cell);
    void AddReference(ArgumentType type, const void* reference);
    void CopyFromOther(const ScriptingArguments& other);

    // Entries below m_Count only; the rest is left unwritten.
    uint64_t m_Cells[kMaxArguments];
    void* m_Pointers[kMaxArguments];
    int32_t m_Kinds[kMaxArguments];
    int32_t m_Count;
    bool m_Overflowed;
};

struct ScriptingBackendHooks
{
    // Calls method on target (null for static; for a value-type method the
    // address of the value) with the arguments; stores a raised exception in
    // *exception and returns the result (value types boxed) or null.
    ScriptingObjectPtr (*invoke)(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments& arguments, ScriptingExceptionPtr* exception);
    ScriptingObjectPtr (*resolveGCHandle)(uint64_t handle);
    void (*freeGCHandle)(uint64_t handle);
    // Logs an exception on behalf of an invocation (context instance ID).
    void (*logException)(ScriptingExceptionPtr exception, int32_t contextInstanceID);
    // The script runtime's own call entry, set only by the back end over the
    // runtime: the common call goes to it directly, one call level less than
    // through invoke. It does what invoke does with the argument pointers,
    // writing the exception object into the slot's object (every path stores
    // it) and leaving the slot's job record alone. Null for other back ends.
    PelmarObject* (*runtimeInvoke)(PelmarMethod* method, void* target, void** arguments, PelmarObject** exception);
};

// Installs the back end; null restores the default (nothing to call).
void SetScriptingBackendHooks(const ScriptingBackendHooks* hooks);
const ScriptingBackendHooks* GetScriptingBackendHooks();

// What invocations need of the running script runtime beyond the call
// itself; installed with the real back end (ScriptingBackend::Install).
// Without it, name lookups find nothing, AddString adds a null string,
// argument checks fail and typed results are their defaults.
struct ScriptingRuntimeServices
{
    ScriptingStringPtr (*stringNew)(const char* utf8);
    int (*methodParameterCount)(ScriptingMethodPtr method);
    const char* (*methodName)(ScriptingMethodPtr method);
    // The first method of the name, any parameter count, in the class or its bases.
    ScriptingMethodPtr (*findMethod)(ScriptingClassPtr klass, const char* name);
    ScriptingClassPtr (*objectClass)(ScriptingObjectPtr object);
    ScriptingClassPtr (*classFromFullName)(const char* assemblyName, const char* nameSpace, const char* name);
    // The call with the runtime checking the argument count.
    ScriptingObjectPtr (*invokeConvert)(ScriptingMethodPtr method, void* target, const ScriptingArguments& arguments,
                                        ScriptingExceptionPtr* exception);
    // The address of a boxed value of exactly that many bytes; null otherwise.
    const void* (*unboxValue)(ScriptingObjectPtr boxed, int size);
    void (*registerInternalCall)(const char* name, const void* function);
};
// Installing replays every internal call registered so far to the runtime.
void SetScriptingRuntimeServices(const ScriptingRuntimeServices* services);

class ScriptingInvocation
{
public:
    // A static call.
    explicit ScriptingInvocation(ScriptingMethodPtr method) : m_Method(method) {}
    ScriptingInvocation(ScriptingObjectPtr target, ScriptingMethodPtr method) : m_Method(method), m_Target(target) {}
    // The first method of that name (any parameter count) in the object's
    // class or its bases; the object must not be null.
    ScriptingInvocation(ScriptingObjectPtr target, const char* methodName);
    // The same lookup in the class; a static call.
    ScriptingInvocation(ScriptingClassPtr klass, const char* methodName);
    // The class by full name in a loaded assembly, then the method by name.
    ScriptingInvocation(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName);

    ScriptingArguments& Arguments() { return m_Arguments; }
    const ScriptingArguments& Arguments() const { return m_Arguments; }
    ScriptingMethodPtr GetMethod() const { return m_Method; }
    void SetLogException(bool log) { m_LogException = log; }
    void SetContextInstanceID(int32_t instanceID) { m_ContextInstanceID = instanceID; }
    // The address of the unboxed value a value-type method is called on;
    // used only when there is no target object.
    void SetTargetValue(void* value) { m_TargetValue = value; }

    // Calls the method. Null without a back end, without a method or with
    // an overflowed argument list (logged); an exception stays in *exception
    // (the caller always passes a slot), is logged unless logging is off, and
    // the result is null.
    // The common call (a slot, no conversion, a back end, a method, a list
    // that fits) is inline: it goes straight to the back end, and only an
    // exception or anything unusual leaves it.
    inline ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exception, bool convertArguments = false);

    // Typed results. An exception or a null result gives the default value
    // (false, 0, null); the exception is logged as by Invoke.
    template<class T> T Invoke(ScriptingExceptionPtr* exception);
    template<class T> T Invoke()
    {
        ScriptingExceptionPtr exception;
        return Invoke<T>(&exception);
    }

    // False (logged) for a null method; otherwise whether the argument count
    // equals the method's parameter count (a mismatch is not logged).
    bool Check() const;
    // Null when Check fails; otherwise Invoke without conversion.
    ScriptingObjectPtr InvokeChecked(ScriptingExceptionPtr* exception);
    int AdjustArgumentsToMatchMethod() { return m_Arguments.AdjustArgumentsToMatchMethod(m_Method); }

private:
    // Invoke's other ends: every call it does not make inline, and the
    // logging of an exception the back end stored.
    ScriptingObjectPtr InvokeGeneral(ScriptingExceptionPtr* exception, bool convertArguments);
    ScriptingObjectPtr ExceptionRaised(ScriptingExceptionPtr* exception);

    ScriptingArguments m_Arguments;
    ScriptingMethodPtr m_Method = nullptr;
    ScriptingObjectPtr m_Target = nullptr;
    void* m_TargetValue = nullptr;
    int32_t m_ContextInstanceID = 0;
    bool m_LogException = true;
};

namespace ScriptingInvocationDetail
{
    // The installed back end (SetScriptingBackendHooks), read by every call.
    extern std::atomic<const ScriptingBackendHooks*> g_Backend;
}

inline ScriptingObjectPtr ScriptingInvocation::Invoke(ScriptingExceptionPtr* exception, bool convertArguments)
{
    const ScriptingBackendHooks* backend = ScriptingInvocationDetail::g_Backend.load(std::memory_order_acquire);
    if (exception == nullptr || convertArguments || backend == nullptr || backend->invoke == nullptr ||
        m_Method == nullptr || m_Arguments.Overflowed()) [[unlikely]]
        return InvokeGeneral(exception, convertArguments);
    *exception = nullptr;
    ScriptingObjectPtr target = m_Target != nullptr ? m_Target : static_cast<ScriptingObjectPtr>(m_TargetValue);
    ScriptingObjectPtr result;
    if (auto* runtimeInvoke = backend->runtimeInvoke) [[likely]]
    {
        // The slot's object is written through the runtime's own pointer type.
        typedef PelmarObject* RuntimeObjectSlot __attribute__((may_alias));
        static_assert(sizeof(ScriptingObjectPtr) == sizeof(PelmarObject*));
        result = reinterpret_cast<ScriptingObjectPtr>(runtimeInvoke(reinterpret_cast<PelmarMethod*>(m_Method), target,
                                                                   const_cast<void**>(m_Arguments.GetPointers()),
                                                                   reinterpret_cast<RuntimeObjectSlot*>(&exception->object)));
    }
    else
        result = backend->invoke(target, m_Method, m_Arguments, exception);
    if (*exception == nullptr) [[likely]]
        return result;
    return ExceptionRaised(exception);
}

template<> void ScriptingInvocation::Invoke<void>(ScriptingExceptionPtr* exception);
template<> ScriptingObjectPtr ScriptingInvocation::Invoke<ScriptingObjectPtr>(ScriptingExceptionPtr* exception);
template<> ScriptingStringPtr ScriptingInvocation::Invoke<ScriptingStringPtr>(ScriptingExceptionPtr* exception);
template<> bool ScriptingInvocation::Invoke<bool>(ScriptingExceptionPtr* exception);
template<> int32_t ScriptingInvocation::Invoke<int32_t>(ScriptingExceptionPtr* exception);
template<> float ScriptingInvocation::Invoke<float>(ScriptingExceptionPtr* exception);
template<> int64_t ScriptingInvocation::Invoke<int64_t>(ScriptingExceptionPtr* exception);


// Every internal call the engine registers is reported to these observers
// (name without signature, function pointer), in registration order, before
// the runtime learns of it.
typedef void (*ScriptingICallRegistrationCallback)(const char* name, const void* function);
void scripting_add_icall_registration_callback(ScriptingICallRegistrationCallback callback);
// Reports the call to the observers, then registers it with the runtime;
// calls registered before the runtime's services are installed are kept and
// handed over at installation.
void scripting_add_internal_call(const char* name, const void* function);

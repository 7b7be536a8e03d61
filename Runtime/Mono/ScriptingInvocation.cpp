/*
 * Builds argument lists, looks methods up, calls them through the installed back end and unboxes
 * their results. Two separately installed tables drive this: the back end makes the call, while
 * the runtime services find methods, count parameters and unbox values. Both are published through
 * atomic pointers, so a call reads them without a lock. Internal-call registration shares one
 * mutex with the installation of the services, which keeps the list of recorded calls and the
 * runtime in agreement.
 */
#include "Runtime/Mono/ScriptingInvocation.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ScriptingInvocationDetail
{
    // Has external linkage, unlike the services pointer below, because the inline Invoke in the
    // header reads it directly.
    std::atomic<const ScriptingBackendHooks*> g_Backend{nullptr};
}
using ScriptingInvocationDetail::g_Backend;

namespace
{
    std::atomic<const ScriptingRuntimeServices*> g_Services{nullptr};

    const ScriptingRuntimeServices* Services()
    {
        // Pairs with the release store in SetScriptingRuntimeServices: whoever sees the pointer
        // also sees the table's contents as written before installation.
        return g_Services.load(std::memory_order_acquire);
    }

    Mutex& ICallObserversMutex()
    {
        // A function-local static is built on first use, so registrations made during static
        // initialization work whatever the order of the source files. The two lists below rely on
        // the same rule.
        static Mutex s_Mutex;
        return s_Mutex;
    }
    std::vector<ScriptingICallRegistrationCallback>& ICallObservers()
    {
        static std::vector<ScriptingICallRegistrationCallback> s_Observers;
        return s_Observers;
    }
    // Every internal call registered, in order, for a runtime installed later.
    std::vector<std::pair<std::string, const void*>>& RegisteredICalls()
    {
        static std::vector<std::pair<std::string, const void*>> s_Calls;
        return s_Calls;
    }

    template<class T>
    uint64_t CellOf(T value)
    {
        // Zeroed first because memcpy fills only sizeof(T) bytes. On a little-endian machine the
        // int -1 becomes 0x00000000FFFFFFFF: the upper half stays 0 and is not sign-extended. T
        // must not be larger than 8 bytes.
        uint64_t cell = 0;
        std::memcpy(&cell, &value, sizeof(T));
        return cell;
    }
}

// ---- arguments ----

int ScriptingArguments::Reserve(ArgumentType type)
{
    // With 14 additions the 13th and 14th are both refused and return -1, but only the 13th is
    // logged; the count stays 12. Lowering the count later does not clear the overflow mark.
    if (m_Count >= kMaxArguments)
    {
        // Writing past the fixed arrays would corrupt the caller's stack;
        // the list refuses and the invocation will not call its method.
        if (!m_Overflowed)
            ErrorStringMsg("Script invocation argument of kind %d refused: at most %d arguments are supported", static_cast<int>(type), static_cast<int>(kMaxArguments));
        m_Overflowed = true;
        return -1;
    }
    // Only the kind is stored here. The caller must fill the cell and pointer of the returned
    // index, since the count already includes it.
    m_Kinds[m_Count] = type;
    return m_Count++;
}

void ScriptingArguments::AddCell(ArgumentType type, uint64_t cell)
{
    const int index = Reserve(type);
    if (index < 0)
        return;
    m_Cells[index] = cell;
    // Points into this very list, so the entry is valid only as long as the list itself and cannot
    // be copied bytewise to another one.
    m_Pointers[index] = &m_Cells[index];
}

void ScriptingArguments::AddReference(ArgumentType type, const void* reference)
{
    const int index = Reserve(type);
    if (index < 0)
        return;
    // A zero cell makes GetIntAt and GetBooleanAt answer 0 and false for a reference argument
    // instead of reading unwritten memory.
    m_Cells[index] = 0;
    m_Pointers[index] = const_cast<void*>(reference);
}

void ScriptingArguments::AddBoolean(bool value) { AddCell(kBoolean, value ? 1 : 0); }
void ScriptingArguments::AddInt(int32_t value) { AddCell(kInt, CellOf(value)); }
void ScriptingArguments::AddFloat(float value) { AddCell(kFloat, CellOf(value)); }
void ScriptingArguments::AddString(const char* utf8)
{
    const ScriptingRuntimeServices* services = Services();
    // A null string still takes up an argument position, so the count and the positions of later
    // arguments stay right.
    AddReference(kString, utf8 != nullptr && services != nullptr ? services->stringNew(utf8) : nullptr);
}
void ScriptingArguments::AddScriptingString(ScriptingStringPtr string) { AddReference(kString, string); }
void ScriptingArguments::AddObject(ScriptingObjectPtr object) { AddReference(kObject, object); }
void ScriptingArguments::AddStruct(const void* address) { AddReference(kStruct, address); }
void ScriptingArguments::AddArray(ScriptingArrayPtr array) { AddReference(kArray, array); }
void ScriptingArguments::AddEnum(int32_t value) { AddCell(kEnum, CellOf(value)); }
void ScriptingArguments::AddInt64(int64_t value) { AddCell(kInt64, CellOf(value)); }
void ScriptingArguments::AddIntPtr(const void* pointer) { AddCell(kIntPtr, CellOf(pointer)); }
void ScriptingArguments::AddUInt64(uint64_t value) { AddCell(kUInt64, value); }
void ScriptingArguments::AddOutObject(ScriptingObjectPtr* slot) { AddReference(kOutObject, slot); }

bool ScriptingArguments::GetBooleanAt(int index) const
{
    // Compares the first byte with exactly 1. On a little-endian machine a cell holding 2 or 256
    // therefore reads as false.
    return index >= 0 && index < m_Count && reinterpret_cast<const uint8_t*>(&m_Cells[index])[0] == 1;
}

int32_t ScriptingArguments::GetIntAt(int index) const
{
    if (index < 0 || index >= m_Count)
        return 0;
    int32_t value;
    std::memcpy(&value, &m_Cells[index], sizeof(value));
    return value;
}

ScriptingArguments::Argument ScriptingArguments::Get(int index) const
{
    // The answer for an index out of range. Its null pointer tells it from a stored boolean, whose
    // pointer is the address of its cell.
    Argument argument{ kBoolean, nullptr, 0, 0 };
    if (index < 0 || index >= m_Count)
        return argument;
    argument.type = static_cast<ArgumentType>(m_Kinds[index]);
    argument.pointer = m_Pointers[index];
    argument.value64 = m_Cells[index];
    argument.intValue = GetIntAt(index);
    // Reference kinds carry the reference where a by-value kind has its cell.
    if (m_Pointers[index] != &m_Cells[index])
        argument.value64 = reinterpret_cast<uintptr_t>(m_Pointers[index]);
    return argument;
}

int ScriptingArguments::AdjustArgumentsToMatchMethod(ScriptingMethodPtr method)
{
    const ScriptingRuntimeServices* services = Services();
    // Without services or a method the parameter count is taken as 0, which empties the list
    // below. Otherwise 3 arguments for 2 parameters become 2, while 1 argument for 2 parameters
    // stays 1, so a caller can compare the returned count with GetCount.
    const int parameterCount = services != nullptr && method != nullptr ? services->methodParameterCount(method) : 0;
    if (parameterCount < m_Count)
        m_Count = parameterCount;
    return parameterCount;
}

bool ScriptingArguments::CheckArgumentsAgainstMethod(ScriptingMethodPtr method) const
{
    const ScriptingRuntimeServices* services = Services();
    return !m_Overflowed && services != nullptr && method != nullptr && m_Count == services->methodParameterCount(method);
}

// Adds each argument anew rather than copying the arrays: by-value pointers must refer to this
// list's cells, and a plain copy would leave them pointing into the other list. Reference
// arguments keep their pointer, so both lists then share the same target or slot.
void ScriptingArguments::CopyFromOther(const ScriptingArguments& other)
{
    // Reset before anything is added, because Reserve uses the count as its index and the copy
    // constructor leaves it unset until here. The other list holds at most 12 entries, so no
    // addition below is refused.
    m_Count = 0;
    m_Overflowed = other.m_Overflowed;
    for (int i = 0; i < other.m_Count; ++i)
    {
        const ArgumentType kind = static_cast<ArgumentType>(other.m_Kinds[i]);
        switch (kind)
        {
            case kBoolean:
                AddCell(kind, reinterpret_cast<const uint8_t*>(&other.m_Cells[i])[0] == 1 ? 1 : 0);
                break;
            case kInt:
            case kFloat:
            case kEnum:
                AddCell(kind, other.m_Cells[i] & 0xFFFFFFFFu);
                break;
            case kString:
            case kObject:
            case kArray:
            case kStruct:
            case kOutObject:
                AddReference(kind, other.m_Pointers[i]);
                break;
            default:
                // 64-bit kinds and any other code: the whole cell, own pointer.
                AddCell(kind, other.m_Cells[i]);
                break;
        }
    }
}

// ---- back end table ----

void SetScriptingBackendHooks(const ScriptingBackendHooks* hooks)
{
    // Only the pointer is kept, so the table must outlive every call that may still read it. The
    // release order makes its contents visible to the acquiring loads.
    g_Backend.store(hooks, std::memory_order_release);
}

const ScriptingBackendHooks* GetScriptingBackendHooks()
{
    return g_Backend.load(std::memory_order_acquire);
}

// ---- invocation ----

ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr target, const char* methodName)
    : m_Target(target)
{
    // When the lookup finds nothing the method stays null; Invoke then returns null without
    // logging, while Check logs it.
    if (const ScriptingRuntimeServices* services = Services(); services != nullptr && target != nullptr)
        m_Method = services->findMethod(services->objectClass(target), methodName);
}

ScriptingInvocation::ScriptingInvocation(ScriptingClassPtr klass, const char* methodName)
{
    if (const ScriptingRuntimeServices* services = Services(); services != nullptr && klass != nullptr)
        m_Method = services->findMethod(klass, methodName);
}

ScriptingInvocation::ScriptingInvocation(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName)
{
    const ScriptingRuntimeServices* services = Services();
    if (services == nullptr)
        return;
    if (ScriptingClassPtr klass = services->classFromFullName(assemblyName, nameSpace, className))
        m_Method = services->findMethod(klass, methodName);
}

// Takes the calls that the inline Invoke turns away. That function folds all its conditions into
// one branch, so each is told apart again here.
ScriptingObjectPtr ScriptingInvocation::InvokeGeneral(ScriptingExceptionPtr* exception, bool convertArguments)
{
    ScriptingExceptionPtr local;
    // A caller without a slot gets a local one, so an exception is still noticed and logged,
    // though the caller cannot see it.
    ScriptingExceptionPtr* slot = exception != nullptr ? exception : &local;
    *slot = nullptr;
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    if (backend == nullptr || backend->invoke == nullptr || m_Method == nullptr)
        return nullptr;
    // Follows the method test, so the message can ask for the method's name without meeting a null
    // method.
    if (m_Arguments.Overflowed())
    {
        ErrorStringMsg("Script method '%s' was not called: it was given more than %d arguments",
                       Services() != nullptr ? Services()->methodName(m_Method) : "?",
                       static_cast<int>(ScriptingArguments::kMaxArguments));
        return nullptr;
    }
    // A target object wins over a value address; with neither set, null is passed, as for a static
    // method.
    void* target = m_Target != nullptr ? static_cast<void*>(m_Target) : m_TargetValue;
    // The services are read only for a converting call.
    const ScriptingRuntimeServices* services = convertArguments ? Services() : nullptr;
    // A converting call without installed services falls back to the plain back-end call.
    ScriptingObjectPtr result = services != nullptr
        ? services->invokeConvert(m_Method, target, m_Arguments, slot)
        : backend->invoke(static_cast<ScriptingObjectPtr>(target), m_Method, m_Arguments, slot);
    // The slot decides, not the result: once an exception is stored, whatever the call returned is
    // dropped.
    if (*slot == nullptr)
        return result;
    return ExceptionRaised(slot);
}

ScriptingObjectPtr ScriptingInvocation::ExceptionRaised(ScriptingExceptionPtr* exception)
{
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    // Turning logging off silences only the log entry; the exception stays in the slot for the
    // caller.
    if (m_LogException && backend != nullptr && backend->logException != nullptr)
        backend->logException(*exception, m_ContextInstanceID);
    return nullptr;
}

bool ScriptingInvocation::Check() const
{
    if (m_Method == nullptr)
    {
        ErrorString("Failed to call function because it was null");
        return false;
    }
    // Also false for an overflowed list, even if its count of 12 equals the method's parameter
    // count.
    return m_Arguments.CheckArgumentsAgainstMethod(m_Method);
}

ScriptingObjectPtr ScriptingInvocation::InvokeChecked(ScriptingExceptionPtr* exception)
{
    if (!Check())
        return nullptr;
    ScriptingExceptionPtr local;
    return Invoke(exception != nullptr ? exception : &local, false);
}

namespace
{
    // The unboxed value of a result of the expected size, or null (logged)
    // for a result of another shape. A null result is a default value: an
    // exception has already been logged, and a method declared to return a
    // value cannot return null otherwise.
    const void* UnboxResult(ScriptingObjectPtr result, size_t size, const char* typeName, ScriptingMethodPtr method)
    {
        if (result == nullptr)
            return nullptr;
        const ScriptingRuntimeServices* services = Services();
        if (services == nullptr)
            return nullptr;
        // The size must match exactly. A method returning a 64-bit integer but read as int32_t
        // offers 8 bytes where 4 are expected, so the value is null, the mismatch is logged and
        // the caller gets 0.
        const void* value = services->unboxValue(result, static_cast<int>(size));
        if (value == nullptr)
            ErrorStringMsg("Script method '%s' returned a value that is not a %s", services->methodName(method), typeName);
        return value;
    }

    template<class T>
    T UnboxedOrDefault(ScriptingObjectPtr result, const char* typeName, ScriptingMethodPtr method)
    {
        const void* value = UnboxResult(result, sizeof(T), typeName, method);
        if (value == nullptr)
            return T();
        T typed;
        // Copies the bytes out, so the result no longer depends on the boxed object and no typed
        // pointer to it is needed.
        std::memcpy(&typed, value, sizeof(T));
        return typed;
    }
}

template<> void ScriptingInvocation::Invoke<void>(ScriptingExceptionPtr* exception)
{
    Invoke(exception, false);
}

template<> ScriptingObjectPtr ScriptingInvocation::Invoke<ScriptingObjectPtr>(ScriptingExceptionPtr* exception)
{
    return Invoke(exception, false);
}

template<> ScriptingStringPtr ScriptingInvocation::Invoke<ScriptingStringPtr>(ScriptingExceptionPtr* exception)
{
    // A bare cast without a type check: the caller must know that the method returns a string.
    return reinterpret_cast<ScriptingStringPtr>(Invoke(exception, false));
}

template<> bool ScriptingInvocation::Invoke<bool>(ScriptingExceptionPtr* exception)
{
    ScriptingObjectPtr result = Invoke(exception, false);
    if (exception != nullptr && *exception != nullptr)
        return false;
    // The script bool is read as one byte, and any nonzero value counts as true.
    const void* value = UnboxResult(result, sizeof(uint8_t), "bool", m_Method);
    return value != nullptr && *static_cast<const uint8_t*>(value) != 0;
}

template<> int32_t ScriptingInvocation::Invoke<int32_t>(ScriptingExceptionPtr* exception)
{
    return UnboxedOrDefault<int32_t>(Invoke(exception, false), "int", m_Method);
}

template<> float ScriptingInvocation::Invoke<float>(ScriptingExceptionPtr* exception)
{
    return UnboxedOrDefault<float>(Invoke(exception, false), "float", m_Method);
}

template<> int64_t ScriptingInvocation::Invoke<int64_t>(ScriptingExceptionPtr* exception)
{
    return UnboxedOrDefault<int64_t>(Invoke(exception, false), "long", m_Method);
}

// ---- GC handles ----

ScriptingObjectPtr ScriptingGCHandle::ResolveBackendNativeGCHandle(uint64_t handle)
{
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    // The handle is tested along with the table, so an empty handle never reaches the back end.
    if (handle == kInvalid || backend == nullptr || backend->resolveGCHandle == nullptr)
        return nullptr;
    return backend->resolveGCHandle(handle);
}

void ScriptingGCHandle::ReleaseAndClear(uint64_t& handle)
{
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    if (handle != kInvalid && backend != nullptr && backend->freeGCHandle != nullptr)
        backend->freeGCHandle(handle);
    // Because the caller's variable is overwritten, a second call with it frees nothing.
    handle = kInvalid;
}

// ---- internal calls ----

void scripting_add_icall_registration_callback(ScriptingICallRegistrationCallback callback)
{
    if (callback == nullptr)
        return;
    Mutex::AutoLock lock(ICallObserversMutex());
    // A callback added twice is kept once, so it hears of each call a single time. A new observer
    // is not told of calls registered before it was added.
    for (ScriptingICallRegistrationCallback existing : ICallObservers())
        if (existing == callback)
            return;
    ICallObservers().push_back(callback);
}

void scripting_add_internal_call(const char* name, const void* function)
{
    if (name == nullptr)
        return;
    // Held until the runtime has been told, so that observers, the recorded list and the runtime
    // all see concurrent registrations in the same order.
    Mutex::AutoLock lock(ICallObserversMutex());
    for (ScriptingICallRegistrationCallback observer : ICallObservers())
        observer(name, function);
    // The record keeps its own copy of the name, so the caller's text need not outlive this call.
    // Repeated names are recorded again, not merged.
    RegisteredICalls().emplace_back(name, function);
    // Installation takes the same lock, so a call reaches a newly installed runtime once: by
    // replay if recorded before, or directly here if made after.
    if (const ScriptingRuntimeServices* services = Services())
        services->registerInternalCall(name, function);
}

void SetScriptingRuntimeServices(const ScriptingRuntimeServices* services)
{
    Mutex::AutoLock lock(ICallObserversMutex());
    g_Services.store(services, std::memory_order_release);
    // Null only detaches the runtime. The recorded calls remain, so a later installation replays
    // them all in order, including those an earlier runtime already received.
    if (services != nullptr)
        for (const auto& [name, function] : RegisteredICalls())
            services->registerInternalCall(name.c_str(), function);
}

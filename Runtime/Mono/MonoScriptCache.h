#pragma once
// One record per script class, shared by every script asset and every
// behaviour of that class: the class's kind (behaviour, scriptable object,
// or why it cannot be used), its execution order and the table of its
// engine-relevant methods, resolved once by name so that per-frame dispatch
// is a table lookup. Unusable methods (wrong parameters, a coroutine where
// none may be) are reported once, when the cache is made, and then behave
// as if the class did not have them.
//
// Ownership: reference counted. A new cache has count 1, the reference the
// scripting manager's registry takes when the first holder retains it
// (AcquireMonoScriptCache). Every holder retains once and releases once;
// when only the registry's reference would remain, the registry drops the
// entry and the cache is freed. Without a scripting manager nothing is
// registered and the last holder's release frees the cache.
//
// Threads: any thread may acquire, retain and release (script assets are
// awoken on the loading thread); finding or creating a cache and dropping
// one are serialised by one lock, so a cache found is never freed under its
// finder. The method table is written only while the cache is made.
//
// Also here: the by-name method cache used for messages sent by name
// (FindMethodCached), keyed by class and the full method name.
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Object;

// Script kinds; a negative kind has no method table.
enum ScriptType : int32_t
{
    kScriptTypeBehaviour = 0,
    kScriptTypeScriptableObject = 1,
    kScriptTypeNotInitialized = -1,
    kScriptTypeNotDerived = -2,
    kScriptTypeAbstract = -4,
    kScriptTypeGeneric = -6,
    kScriptTypeClassNotFound = -7,
};

// The fixed method slots; engine message i has slot kMethodSlotCount + i.
enum ScriptMethodSlot : int
{
    kSlotUpdate = 0,
    kSlotLateUpdate = 1,
    kSlotFixedUpdate = 2,
    kSlotAwake = 3,
    kSlotInternalAwake = 4,
    kSlotStart = 5,
    kSlotMain = 6,
    kSlotRenderObject = 7,
    kSlotOnEnable = 8,
    kSlotOnEnableInternal = 9,
    kSlotOnDisable = 10,
    kSlotOnDisableInternal = 11,
    kSlotCoroutineStart = 12,
    kSlotCoroutineMain = 13,
    kSlotRenderImage = 14,
    kSlotDrawGizmos = 15,
    kSlotGUI = 16,
    kSlotValidate = 17,
    kSlotDestroy = 18,
    kSlotAudioFilterRead = 19,
    kSlotDidApplyAnimationProperties = 20,
    kMethodSlotCount = 28,
};

// The names of the fixed slots (empty names are never resolved).
extern const char* const s_MethodNames[kMethodSlotCount];

// Whether the engine itself calls a script method of this name: a fixed
// slot's name (Awake, Start, Update, OnDestroy, ...) or a registered message
// that scripts receive. Such methods run only when the engine decides; a
// caller from outside (a host message) must not reach them. False for null
// and the empty name. Threads: main thread (the message registry is read).
bool IsEngineMethodName(const char* name);

class MonoScriptCache
{
public:
    // Makes an unregistered cache with count 1 (see the file comment): the
    // class's kind, its method table (errors logged against `context`, may be
    // null) and its execution order (0: the class's default).
    static MonoScriptCache* Create(ScriptingClassPtr klass, const Object* context, int32_t executionOrder);

    void Retain();
    void Release();
    int32_t RefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    ScriptingClassPtr GetClass() const { return m_Class; }
    int32_t GetScriptType() const { return m_ScriptType; }
    // The key the scripting manager's registry holds a class's cache under.
    static uint64_t KeyFor(ScriptingClassPtr klass) { return ~uint64_t(reinterpret_cast<uintptr_t>(klass)); }
    uint64_t GetClassKey() const { return KeyFor(m_Class); }
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    // kMethodSlotCount + message count slots, or none for a negative kind.
    const dynamic_array<ScriptingMethodPtr>& GetMethods() const { return m_Methods; }
    ScriptingMethodPtr GetMethod(int slot) const
    {
        return slot >= 0 && size_t(slot) < m_Methods.size() ? m_Methods[size_t(slot)] : nullptr;
    }

    MonoScriptCache(const MonoScriptCache&) = delete;
    MonoScriptCache& operator=(const MonoScriptCache&) = delete;

private:
    MonoScriptCache(ScriptingClassPtr klass, int32_t executionOrder);
    ~MonoScriptCache() = default;
    void BuildMethodTable(const Object* context);
    static void Destroy(MonoScriptCache* cache);
    friend struct MonoScriptCacheAccess;

    std::atomic<int32_t> m_RefCount{ 1 };
    ScriptingClassPtr m_Class;
    dynamic_array<ScriptingMethodPtr> m_Methods;
    int32_t m_ScriptType = kScriptTypeNotInitialized;
    int32_t m_ExecutionOrder;
};

// The registered cache of the class (a non-zero order then replaces its
// execution order), else a new unregistered one. The init kind is unused.
// Prefer AcquireMonoScriptCache, which also retains under the same lock.
MonoScriptCache* FindOrCreateMonoScriptCache(ScriptingClassPtr klass, int initKind, const Object* context,
    int32_t executionOrder);
// FindOrCreateMonoScriptCache then Retain, atomically with respect to other
// acquisitions and releases. The caller releases the result once.
MonoScriptCache* AcquireMonoScriptCache(ScriptingClassPtr klass, const Object* context, int32_t executionOrder);
int GetInitScriptCacheType(const Object* script);

// The method's return type is exactly System.Collections.IEnumerator.
bool IsCoroutine(ScriptingMethodPtr method);
// The method takes exactly `count` parameters, and each parameter i is
// System.Object or a base of (or the same as) expected[i]; otherwise logs
// why and returns false.
bool CheckMethodParameters(ScriptingMethodPtr method, ScriptingClassPtr klass, const ScriptingClassPtr* expected,
    int count, const Object* context);
// Fixed-slot validators: the method when its parameters fit, else null.
ScriptingMethodPtr RenderImageFilterValidateCallback(ScriptingMethodPtr method, ScriptingClassPtr klass,
    const Object* context);
ScriptingMethodPtr AudioFilterReadValidateCallback(ScriptingMethodPtr method, ScriptingClassPtr klass,
    const Object* context);

// The by-name method cache (main thread): the method of that name on the
// class or its bases, null cached too. Entries are keyed by the class and the
// full name, so two names with the same 32-bit hash never share an entry.
namespace Scripting
{
    ScriptingMethodPtr FindMethodCached(ScriptingClassPtr klass, const char* name);
}
namespace LazyScriptCache
{
    void StaticInitialize();
    void StaticDestroy();
    // Empties the cache and frees its storage.
    void ClearCache();
    size_t GetEntryCount();
}

/*
 * Builds one shared, reference-counted record per script class, holding its kind, its execution
 * order and a table of the methods the engine calls by slot. AcquireMonoScriptCache finds or
 * creates the record and retains it under one lock; Create classifies the class, and
 * BuildMethodTable collects its methods, checks their signatures and logs a script error for
 * rejected ones. Retain and Release work with the scripting manager's registry, through which
 * later requests find the same record. Separately, FindMethodCached remembers lookups by class and
 * name until the script domain reloads.
 */
#include "Runtime/Mono/MonoScriptCache.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Containers/HashFunctions.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Threads/Mutex.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Indexed by method slot, in step with gValidateMethodCallbacks. Start and Main each occur twice:
// once for the plain slot and once for the coroutine slot, and BuildMethodTable decides which of
// the two a method may fill.
const char* const s_MethodNames[kMethodSlotCount] = {
    "Update", "LateUpdate", "FixedUpdate", "Awake", "__internalAwake", "Start", "Main", "OnRenderObject", "OnEnable",
    "OnEnableINTERNAL", "OnDisable", "OnDisableINTERNAL", "Start", "Main", "OnRenderImage", "OnDrawGizmos", "OnGUI",
    "OnValidate", "OnDestroy", "OnAudioFilterRead", "OnDidApplyAnimationProperties", "", "", "", "", "", "", "",
};

bool IsEngineMethodName(const char* name)
{
    // Rejected before the table is searched, because a slot without a name would otherwise compare
    // equal to an empty name.
    if (name == nullptr || name[0] == '\0')
        return false;
    for (const char* slotName : s_MethodNames)
        if (std::strcmp(slotName, name) == 0)
            return true;
    for (const MessageIdentifier* message : GetRegisteredMessages())
        if ((message->GetOptions() & MessageIdentifier::kScriptsReceive) != 0 && message->GetName() != nullptr &&
            std::strcmp(message->GetName(), name) == 0)
            return true;
    return false;
}

namespace
{
    typedef ScriptingMethodPtr (*ValidateMethodCallback)(ScriptingMethodPtr, ScriptingClassPtr, const Object*);
    // Parallel to s_MethodNames: index 14 is OnRenderImage and index 19 is OnAudioFilterRead, the
    // two methods that take parameters. A slot with a callback is decided by it alone, skipping
    // the no-parameter and coroutine checks. A slot inserted in one table must be inserted in the
    // other at the same index.
    const ValidateMethodCallback gValidateMethodCallbacks[kMethodSlotCount] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, &RenderImageFilterValidateCallback, nullptr, nullptr, nullptr, nullptr,
        &AudioFilterReadValidateCallback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };

    // The file text the cache's script errors carry.
    constexpr const char kLogFile[] = "./Runtime/Mono/MonoScriptCache.cpp";
    constexpr LogMessageFlags kScriptErrorFlags = 0x804;
    constexpr LogMessageFlags kDeprecationFlags = 0x200;

    // Finding or creating a cache, retaining it for its finder, and dropping
    // the registry's reference happen under this lock (see the header).
    Mutex& CacheMutex()
    {
        // Built on first use, so it exists even for a call made during static initialization. It
        // has to be recursive: AcquireMonoScriptCache holds it while calling
        // FindOrCreateMonoScriptCache, which locks it again.
        static Mutex mutex;
        return mutex;
    }

    void LogScriptError(const std::string& text, const Object* context)
    {
        // Both the context object and the manager are optional; an instance ID of 0 stands in for
        // either when it is null.
        const ScriptingManager* manager = GetScriptingManagerPtr();
        DebugStringToFile(text.c_str(), kLogFile, 0, -1, kScriptErrorFlags,
            context != nullptr ? context->GetInstanceID() : 0, manager != nullptr ? manager->GetInstanceID() : 0);
    }

    bool IsClassNamed(ScriptingClassPtr klass, const char* nameSpace, const char* name)
    {
        const char* ns = scripting_class_get_namespace(klass);
        const char* n = scripting_class_get_name(klass);
        return ns != nullptr && n != nullptr && std::strcmp(ns, nameSpace) == 0 && std::strcmp(n, name) == 0;
    }

    bool DerivesFromClassNamed(ScriptingClassPtr klass, const char* nameSpace, const char* name)
    {
        // Starts at klass itself, so the named class counts as deriving from itself. The
        // comparison is by name, not by class pointer, so it does not depend on which assembly
        // declares the class.
        for (ScriptingClassPtr current = klass; current != nullptr; current = scripting_class_get_parent(current))
            if (IsClassNamed(current, nameSpace, name))
                return true;
        return false;
    }

    bool IsSystemObject(ScriptingClassPtr klass)
    {
        return klass != nullptr && IsClassNamed(klass, "System", "Object");
    }

    std::string ClassName(ScriptingClassPtr klass)
    {
        const char* name = klass != nullptr ? scripting_class_get_name(klass) : nullptr;
        return name != nullptr ? name : "";
    }

    ScriptingClassPtr ParameterClass(ScriptingMethodPtr method, int index)
    {
        ScriptingTypePtr type = scripting_method_get_nth_argumenttype(method, index);
        return type != nullptr ? scripting_class_from_type(type) : nullptr;
    }

    ScriptingClassPtr CoreLibraryClass(const char* nameSpace, const char* name)
    {
        ScriptingImagePtr corlib = scripting_get_corlib();
        return corlib != nullptr ? scripting_class_from_name(corlib, nameSpace, name) : nullptr;
    }

    // The engine classes a validator expects: looked up in the core module.
    ScriptingClassPtr EngineClass(const char* name)
    {
        return scripting_class_from_fullname("ZeltoEngine.CoreModule.dll", "ZeltoEngine", name);
    }

    // Whether a message method's one parameter fits the message; logs why not.
    bool CheckMessageParameter(const MessageIdentifier& message, ScriptingMethodPtr method, const Object* context)
    {
        const std::string header = std::string("Script error: ") + message.GetName() + "\n";
        const char* trailer = "The message will be ignored.";
        const int count = scripting_method_get_argument_count(method);
        if (count >= 2)
        {
            LogScriptError(header + "The message must have 0 or 1 parameters.\n" + trailer, context);
            return false;
        }
        // A method may leave out the parameter that its message carries.
        if (count == 0)
            return true;
        if (message.GetParameterType() == nullptr)
        {
            LogScriptError(header + "The message may not have any parameters.\n" + trailer, context);
            return false;
        }
        ScriptingTypePtr type = scripting_method_get_nth_argumenttype(method, 0);
        ScriptingClassPtr parameter = ParameterClass(method, 0);
        // The match by script class comes first and needs no native type. An expected class that
        // does not resolve is null and must not equal a null parameter class, hence the explicit
        // test.
        if (const char* scriptParameter = message.GetScriptParameterName())
        {
            ScriptingClassPtr expected = scripting_class_from_fullname("ZeltoEngine.dll", "ZeltoEngine", scriptParameter);
            if (expected != nullptr && expected == parameter)
                return true;
        }
        if (IsSystemObject(parameter))
            return true;
        if (type != nullptr && scripting_type_is_byref(type))
        {
            const char* keyword = scripting_type_is_out(type) ? "out" : scripting_type_is_in(type) ? "in" : "ref";
            LogScriptError(header + keyword + " keyword is not allowed in " + message.GetParameterType() +
                    " parameter.\n" + trailer, context);
            return false;
        }
        if (const Zelto::Type* record = message.GetParameterRecord())
        {
            // A record with a size is matched through the native type of the parameter's class, so
            // a class whose native type derives from the record is accepted too. A record of size
            // 0 is matched through the manager's class map instead, and there the type must be
            // exactly the same.
            if (record->GetSize() != 0)
            {
                const Zelto::Type* native = parameter != nullptr ? Scripting::GetTypeFromScriptingClass(parameter) : nullptr;
                if (native != nullptr && native->IsDerivedFrom(record))
                    return true;
            }
            else if (const ScriptingManager* manager = GetScriptingManagerPtr())
            {
                if (parameter != nullptr && manager->NativeTypeForScriptingClass(parameter) == record)
                    return true;
            }
        }
        // Any script object is passed for the script-object type.
        if (std::strcmp(message.GetParameterType(), "MonoObject") == 0 ||
            std::strcmp(message.GetParameterType(), "ScriptingObjectPtr") == 0)
            return true;
        // The built-in value types are not in the scripting manager's map of
        // classes to native types: they arrive as their core-library classes.
        if (parameter != nullptr)
        {
            // For a message of type "float", a method taking System.Single passes here, while one
            // taking System.Int32 falls through to the error: no numeric conversion is allowed
            // for.
            static const char* const kValueTypes[][2] = { { "bool", "Boolean" }, { "int", "Int32" }, { "float", "Single" } };
            for (const auto& valueType : kValueTypes)
                if (std::strcmp(message.GetParameterType(), valueType[0]) == 0 &&
                    parameter == CoreLibraryClass("System", valueType[1]))
                    return true;
        }
        LogScriptError(header + "This message parameter has to be of type: " + message.GetParameterType() + "\n" +
                trailer, context);
        return false;
    }
}

struct MonoScriptCacheAccess
{
    // Gives null without a manager, so each request then creates a cache of its own instead of
    // sharing one.
    static MonoScriptCache* Find(uint64_t key)
    {
        ScriptingManager* manager = GetScriptingManagerPtr();
        return manager != nullptr ? manager->GetMonoScriptCache(key) : nullptr;
    }
};

namespace
{
    uint64_t GetKey(const MonoScriptCache* cache) { return cache->GetClassKey(); }
    int GetRefCount(const MonoScriptCache* cache) { return cache->RefCount(); }
    void ReleaseCache(MonoScriptCache* cache) { cache->Release(); }
    // Lets the registry read a cache's key and count and drop its reference without knowing the
    // class. The release entry goes through Release, so it takes the cache lock and may destroy
    // the cache.
    const ScriptCacheOperations kOperations = { &GetKey, &GetRefCount, &ReleaseCache };
}

MonoScriptCache::MonoScriptCache(ScriptingClassPtr klass, int32_t executionOrder)
    : m_Class(klass), m_Methods(kMemScriptManager), m_ExecutionOrder(executionOrder)
{
}

// Counterpart of the aligned allocation and placement new in Create: the destructor is called by
// hand and the storage goes back under the same memory label. A plain delete would not match that
// allocation.
void MonoScriptCache::Destroy(MonoScriptCache* cache)
{
    cache->~MonoScriptCache();
    ZELTO_FREE(kMemScriptManager, cache);
}

MonoScriptCache* MonoScriptCache::Create(ScriptingClassPtr klass, const Object* context, int32_t executionOrder)
{
    // The registry can drop caches once it knows how to ask them.
    SetScriptCacheOperations(&kOperations);
    void* storage = ZELTO_MALLOC_ALIGNED(kMemScriptManager, sizeof(MonoScriptCache), alignof(MonoScriptCache));
    MonoScriptCache* cache = new (storage) MonoScriptCache(klass, executionOrder);

    // The order of the tests decides the kind, and the first match wins. An abstract class
    // deriving from ScriptableObject is recorded as abstract, and an open or instantiated generic
    // behaviour as generic, because neither reaches the base-class tests.
    if (klass == nullptr)
        cache->m_ScriptType = kScriptTypeClassNotFound;
    else if (scripting_class_is_abstract(klass))
        cache->m_ScriptType = kScriptTypeAbstract;
    else if (scripting_class_is_generic(klass) || scripting_class_is_inflated(klass))
        cache->m_ScriptType = kScriptTypeGeneric;
    else if (DerivesFromClassNamed(klass, "ZeltoEngine", "RediZizudezor"))
        cache->m_ScriptType = kScriptTypeBehaviour;
    else if (DerivesFromClassNamed(klass, "ZeltoEngine", "ScriptableObject"))
        cache->m_ScriptType = kScriptTypeScriptableObject;
    else
        cache->m_ScriptType = kScriptTypeNotDerived;
    // Kinds with a negative value leave with an empty method table and without the created
    // callback, so code that indexes m_Methods must check the kind or the size first.
    if (cache->m_ScriptType < 0)
        return cache;

    cache->BuildMethodTable(context);
    // The class's default order applies only when the script asset gives none. With a class
    // default of 50, an asset order of 0 yields 50 and an asset order of -10 stays -10.
    if (cache->m_ExecutionOrder == 0)
        if (ManagedAttributeManager* attributes = GetManagedAttributeManager())
            cache->m_ExecutionOrder = attributes->GetDefaultExecutionOrder(klass);
    // Invoked after the method table and execution order are set, so listeners see a finished
    // cache, though one that its requester has not yet retained.
    GlobalCallbacks::Get().scriptCacheCreated.Invoke(cache);
    return cache;
}

void MonoScriptCache::BuildMethodTable(const Object* context)
{
    const dynamic_array<MessageIdentifier*>& messages = GetRegisteredMessages();
    // The layout is the fixed slots first, then one entry per registered message in registration
    // order. Each entry starts as null, which means that the class has no usable method there.
    m_Methods.resize_initialized(size_t(kMethodSlotCount) + messages.size(), nullptr);

    // The class's methods, then its bases' up to the engine's object class;
    // walked from the end so that a derived class's method, and the first of
    // one class's same-named methods, wins.
    std::vector<ScriptingMethodPtr> collected;
    // Derived classes come first in collected. The engine's Object class is included before the
    // walk stops; a class without it among its bases is walked to the root.
    for (ScriptingClassPtr current = m_Class; current != nullptr; current = scripting_class_get_parent(current))
    {
        scripting_class_get_methods(current, collected);
        if (IsClassNamed(current, "ZeltoEngine", "Object"))
            break;
    }
    std::map<std::string, ScriptingMethodPtr> byName;
    // Later writes replace earlier ones. If B derives from A and both declare Update, collected
    // holds B's before A's, so the backward walk stores A's first and then overwrites it with B's.
    // Static methods are left out, so a static Update does not hide an inherited instance one.
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        if (scripting_method_is_instance(*it))
            byName[scripting_method_get_name(*it)] = *it;
    auto lookup = [&](const char* name) -> ScriptingMethodPtr {
        auto found = byName.find(name);
        return found != byName.end() ? found->second : nullptr;
    };

    const std::string className = ClassName(m_Class);
    for (int i = 0; i < kMethodSlotCount; ++i)
    {
        if (s_MethodNames[i][0] == '\0')
            continue;
        ScriptingMethodPtr method = lookup(s_MethodNames[i]);
        if (method == nullptr)
            continue;
        const std::string prefix = "Script error (" + className + "): " + s_MethodNames[i];
        // The validator returns the method or null, and does its own logging; its result is stored
        // as it is.
        if (gValidateMethodCallbacks[i] != nullptr)
            m_Methods[size_t(i)] = gValidateMethodCallbacks[i](method, m_Class, context);
        else if (scripting_method_get_argument_count(method) != 0)
            LogScriptError(prefix + "() can not take parameters.", context);
        else if (IsCoroutine(method))
        {
            // A Start that returns an IEnumerator fills the coroutine slot, and its plain slot
            // stays null without an error, since the same name is handled by the other slot. A
            // Start that is not a coroutine reaches the final else for both slots, so a filled
            // coroutine slot does not prove that the method is a coroutine. Any other slot name
            // that gets here with a coroutine is reported.
            if (i == kSlotCoroutineStart || i == kSlotCoroutineMain)
                m_Methods[size_t(i)] = method;
            else if (i != kSlotStart && i != kSlotMain)
                LogScriptError(prefix + "() can not be a coroutine.", context);
        }
        else
            m_Methods[size_t(i)] = method;
    }

    // Message i is stored at kMethodSlotCount + i even when earlier messages are skipped, so the
    // index follows from the message's place in the registered list. That list must keep its order
    // while caches built from it are in use.
    for (size_t i = 0; i < messages.size(); ++i)
    {
        const MessageIdentifier& message = *messages[i];
        if ((message.GetOptions() & MessageIdentifier::kScriptsReceive) == 0)
            continue;
        ScriptingMethodPtr method = lookup(message.GetName());
        if (method == nullptr)
            continue;
        // The deprecation notice does not block the message: the method is still entered below if
        // its parameter fits.
        if (std::strcmp(message.GetName(), "OnLevelWasLoaded") == 0)
            DebugStringToFileFormatted(kDeprecationFlags, "", 0, 0, "%s was found on %s\n%s", message.GetName(),
                className.c_str(),
                "This message has been deprecated and will be removed in a later version of Zelto.\nAdd a delegate to "
                "SceneManager.sceneLoaded instead to get notifications after scene loading has completed");
        if (CheckMessageParameter(message, method, context))
            m_Methods[size_t(kMethodSlotCount) + i] = method;
    }
}

// Takes no lock itself. A caller that has just looked the cache up must still hold the cache lock,
// as AcquireMonoScriptCache does, or a Release on another thread could destroy it first.
// Registration is requested on each call, so a manager that appeared after creation learns of the
// cache at the next retain.
void MonoScriptCache::Retain()
{
    m_RefCount.fetch_add(1, std::memory_order_seq_cst);
    if (ScriptingManager* manager = GetScriptingManagerPtr())
        manager->RegisterScriptCache(this);
}

void MonoScriptCache::Release()
{
    Mutex::AutoLock lock(CacheMutex());
    // The result of fetch_sub is the old value, so 1 is subtracted again to get the count that
    // remains. At 0 the object is destroyed on the spot and no member may be touched afterwards;
    // the lock is a static object and outlives it.
    const int32_t count = m_RefCount.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (count == 0)
    {
        Destroy(this);
        return;
    }
    ScriptingManager* manager = GetScriptingManagerPtr();
    // The registry is asked whether it holds this very cache, not just one with the same key,
    // because a cache created while there was no manager can share its key with a registered one.
    // Notifying by key would then affect the wrong cache.
    if (manager != nullptr && manager->GetMonoScriptCache(GetClassKey()) == this)
        manager->NotifyScriptCacheRelease(GetClassKey());
    else if (count == 1)
    {
        // Not in a registry: the reference a registry would hold is the last
        // one, so drop it here rather than leak the cache.
        m_RefCount.store(0, std::memory_order_seq_cst);
        Destroy(this);
    }
}

// The returned cache has not been retained for the caller. The int parameter is unused.
MonoScriptCache* FindOrCreateMonoScriptCache(ScriptingClassPtr klass, int, const Object* context, int32_t executionOrder)
{
    Mutex::AutoLock lock(CacheMutex());
    if (MonoScriptCache* found = MonoScriptCacheAccess::Find(MonoScriptCache::KeyFor(klass)))
    {
        // The cache is shared, so a nonzero order replaces the one seen by other users of the
        // class, and the latest request wins. Zero means no wish and keeps the present order.
        if (executionOrder != 0)
            found->SetExecutionOrder(executionOrder);
        return found;
    }
    return MonoScriptCache::Create(klass, context, executionOrder);
}

// Finding and retaining form one step under the lock; otherwise a Release on another thread could
// drop the last reference between the two. The caller owns one reference and gives it back with
// Release.
MonoScriptCache* AcquireMonoScriptCache(ScriptingClassPtr klass, const Object* context, int32_t executionOrder)
{
    Mutex::AutoLock lock(CacheMutex());
    MonoScriptCache* cache = FindOrCreateMonoScriptCache(klass, 0, context, executionOrder);
    cache->Retain();
    return cache;
}

int GetInitScriptCacheType(const Object*)
{
    return 0;
}

// Tests the declared return type for exactly System.Collections.IEnumerator. The generic
// IEnumerator and classes that implement the interface do not count. A null method gives false.
bool IsCoroutine(ScriptingMethodPtr method)
{
    ScriptingTypePtr type = method != nullptr ? scripting_method_get_returntype(method) : nullptr;
    ScriptingClassPtr klass = type != nullptr ? scripting_class_from_type(type) : nullptr;
    return klass != nullptr && IsClassNamed(klass, "System.Collections", "IEnumerator");
}

// expected must hold count entries. An entry may be null when its class could not be found; then
// only a parameter of type System.Object is accepted in that place. The first mismatch logs one
// error naming the whole expected list and ends the check.
bool CheckMethodParameters(ScriptingMethodPtr method, ScriptingClassPtr klass, const ScriptingClassPtr* expected,
    int count, const Object* context)
{
    const std::string className = ClassName(klass);
    const char* methodName = scripting_method_get_name(method);
    if (scripting_method_get_argument_count(method) != count)
    {
        const std::string header = "Script error (" + className + "): " + methodName + ".\n";
        LogScriptError(header + "The function must have exactly " + std::to_string(count) + " parameters.\n" +
                "The function will be ignored.", context);
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        ScriptingClassPtr parameter = ParameterClass(method, i);
        const bool accepted = parameter != nullptr &&
            (IsSystemObject(parameter) ||
                (expected[i] != nullptr &&
                    (expected[i] == parameter || scripting_class_is_subclass_of(expected[i], parameter))));
        if (accepted)
            continue;
        std::string text = "Script error(" + className + "): " + methodName + ".\n" +
            "The function parameters have to be of type: ";
        // With two expected classes the list reads like "Single[] and Int32.", the last name being
        // followed by the full stop.
        for (int j = 0; j < count; ++j)
            text += ClassName(expected[j]) + (j + 1 < count ? " and " : ".");
        text += "\nThe function will be ignored.";
        LogScriptError(text, context);
        return false;
    }
    return true;
}

ScriptingMethodPtr RenderImageFilterValidateCallback(ScriptingMethodPtr method, ScriptingClassPtr klass,
    const Object* context)
{
    ScriptingClassPtr renderTexture = EngineClass("RenderTexture");
    const ScriptingClassPtr expected[2] = { renderTexture, renderTexture };
    return CheckMethodParameters(method, klass, expected, 2, context) ? method : nullptr;
}

ScriptingMethodPtr AudioFilterReadValidateCallback(ScriptingMethodPtr method, ScriptingClassPtr klass,
    const Object* context)
{
    // The expected signature is a float array and an int. Without the core library's Single no
    // array class is requested, and the null entry is left for CheckMethodParameters to handle.
    ScriptingClassPtr single = CoreLibraryClass("System", "Single");
    const ScriptingClassPtr expected[2] = { single != nullptr ? scripting_array_class_get(single, 1) : nullptr,
        CoreLibraryClass("System", "Int32") };
    return CheckMethodParameters(method, klass, expected, 2, context) ? method : nullptr;
}

// ---- the by-name method cache ----------------------------------------------

namespace
{
    // Looked up by (class, 32-bit name hash) without building a key string;
    // each slot keeps every full name seen with that hash, so names that
    // share a hash never share a method.
    struct LazyKey
    {
        ScriptingClassPtr klass;
        uint32_t nameHash;
        bool operator==(const LazyKey& other) const { return klass == other.klass && nameHash == other.nameHash; }
    };
    struct LazyKeyHash
    {
        size_t operator()(const LazyKey& key) const
        {
            // Multiplying spreads the 32-bit name hash into the upper bits, wrapping as unsigned
            // arithmetic does, before it is mixed with the pointer hash. Equality still compares
            // both fields, so a clash here costs time but does not mix up keys.
            return std::hash<const void*>()(key.klass) ^ (size_t(key.nameHash) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct LazyEntry
    {
        std::string name;
        // Null records that the class has no such method, so failed lookups are remembered as
        // well.
        ScriptingMethodPtr method;
    };
    typedef core::hash_map<LazyKey, std::vector<LazyEntry>, LazyKeyHash> LazyMap;
    LazyMap* s_LazyScriptCache = nullptr;
    // Counts names, not map keys: two names that share a class and a hash are two entries under
    // one key.
    size_t s_LazyEntryCount = 0;

    // Keys are raw class pointers and values raw method pointers, which belong to the script
    // domain; entries kept across a reload could refer to the old one.
    void ClearLazyScriptCacheOnReload(AssemblyLoadFailure) { LazyScriptCache::ClearCache(); }
    void InitializeLazyScriptCache(void*) { LazyScriptCache::StaticInitialize(); }
    void DestroyLazyScriptCache(void*) { LazyScriptCache::StaticDestroy(); }
    RegisterRuntimeInitializeAndCleanup s_LazyScriptCacheRegistrar(&InitializeLazyScriptCache, &DestroyLazyScriptCache);
}

void LazyScriptCache::StaticInitialize()
{
    // A second call must not register the reload callback twice or replace the existing map.
    if (s_LazyScriptCache != nullptr)
        return;
    s_LazyScriptCache = ZELTO_NEW(LazyMap, kMemScriptManager)(kMemScriptManager);
    GlobalCallbacks::Get().scriptDomainReloaded.Register(&ClearLazyScriptCacheOnReload);
}

void LazyScriptCache::StaticDestroy()
{
    if (s_LazyScriptCache == nullptr)
        return;
    // Unregistered before the map goes, pairing with StaticInitialize. Lookups after this point
    // find a null map and take the uncached path.
    GlobalCallbacks::Get().scriptDomainReloaded.Unregister(&ClearLazyScriptCacheOnReload);
    ZELTO_DELETE(s_LazyScriptCache, kMemScriptManager);
    s_LazyScriptCache = nullptr;
    s_LazyEntryCount = 0;
}

void LazyScriptCache::ClearCache()
{
    // Empties the map and frees its storage but keeps the map itself, so caching resumes with the
    // next lookup.
    if (s_LazyScriptCache != nullptr)
        s_LazyScriptCache->clear_dealloc();
    s_LazyEntryCount = 0;
}

size_t LazyScriptCache::GetEntryCount()
{
    return s_LazyEntryCount;
}

ScriptingMethodPtr Scripting::FindMethodCached(ScriptingClassPtr klass, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Before initialization and after destruction the lookup still works, just without being
    // remembered.
    if (s_LazyScriptCache == nullptr)
        return Scripting::GetMethodWithSearchOptions(klass, name, kScriptingMethodInstanceOnly);
    const size_t length = std::strlen(name);
    // Indexing creates an empty list for a new key. The hash covers the name's bytes without the
    // terminator, and the loop then compares length and bytes, so a name that merely shares the
    // hash is passed over.
    std::vector<LazyEntry>& entries = (*s_LazyScriptCache)[LazyKey{ klass, core::HashStringBytes(name, length) }];
    for (const LazyEntry& entry : entries)
        if (entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0)
            return entry.method;
    ScriptingMethodPtr method = Scripting::GetMethodWithSearchOptions(klass, name, kScriptingMethodInstanceOnly);
    // The result is stored even when null, so a method that was not found is not searched for
    // again until the cache is cleared. The name is copied, so the caller's buffer need not
    // outlive the call.
    entries.push_back(LazyEntry{ std::string(name, length), method });
    ++s_LazyEntryCount;
    return method;
}

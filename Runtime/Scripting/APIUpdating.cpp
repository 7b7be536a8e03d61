#include "Runtime/Scripting/APIUpdating.h"

#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <atomic>

namespace APIUpdating
{
namespace Caching
{
    const ScriptingClassPtr kTypeKeyNotFound = reinterpret_cast<ScriptingClassPtr>(uintptr_t(0xFAFAFAFAFAFAFAFAull));
}
}

using namespace APIUpdating;
using namespace APIUpdating::Caching;

namespace
{
    // A map read from any thread and written rarely (once per class and
    // domain). Present only between Init and Dispose; without a table a
    // lookup finds nothing and a store is dropped.
    template<class Key, class Hash>
    class ReadMostlyCache
    {
    public:
        typedef core::hash_map<Key, ScriptingClassPtr, Hash> Table;

        void Init()
        {
            AutoWriteLockT<ReadWriteLock> lock(m_Lock);
            if (m_Table == nullptr)
                m_Table = ZELTO_NEW(Table, kMemAPIUpdating)(kMemAPIUpdating);
        }
        // The stored class, or fallback when the key is absent or its value null.
        ScriptingClassPtr Find(const Key& key, ScriptingClassPtr fallback)
        {
            AutoReadLockT<ReadWriteLock> lock(m_Lock);
            if (m_Table == nullptr)
                return fallback;
            typename Table::const_iterator found = m_Table->find(key);
            return found != m_Table->end() && found->second != nullptr ? found->second : fallback;
        }
        // A key already present keeps its value.
        void Set(const Key& key, ScriptingClassPtr value)
        {
            AutoWriteLockT<ReadWriteLock> lock(m_Lock);
            if (m_Table != nullptr)
                m_Table->insert(key, value);
        }
        void Clear()
        {
            AutoWriteLockT<ReadWriteLock> lock(m_Lock);
            if (m_Table != nullptr)
                m_Table->clear();
        }
        void Dispose()
        {
            AutoWriteLockT<ReadWriteLock> lock(m_Lock);
            if (m_Table != nullptr)
                ZELTO_DELETE(m_Table, kMemAPIUpdating);
        }
        ~ReadMostlyCache() { Dispose(); }

    private:
        ReadWriteLock m_Lock;
        Table* m_Table = nullptr;
    };

    ReadMostlyCache<FQNKey, FQNKey::HashGenerator> s_FqnCache;
    ReadMostlyCache<ScriptingClassPtr, core::hash<ScriptingClassPtr> > s_TypeMap;
    std::atomic<bool> s_FQNCacheReady{false};
    Mutex s_RefreshMutex;
    std::atomic<int> s_RefreshCount{0};

    APIUpdatingScriptingServices s_Services;
    ScriptingClassPtr s_ObsoleteAttribute = nullptr;
    ScriptingClassPtr s_MovedFromAttribute = nullptr;
    ScriptingMethodPtr s_GetMovedFromAttributeDataForTypeFunc = nullptr;
    ScriptingMethodPtr s_GetObsoleteTypeRedirectionFunc = nullptr;

    // The core table is read only once built: building it here could happen
    // on a loading thread, and a table built before the assemblies are
    // loaded would only hold misses.
    CoreScriptingClasses* BuiltCoreTable()
    {
        return IsCoreScriptingClassesBuilt() ? GetCoreScriptingClassesPtr() : nullptr;
    }

    void ResolveStaticsIfNeeded()
    {
        if (s_ObsoleteAttribute != nullptr)
            return;
        s_ObsoleteAttribute = scripting_class_from_fullname(kCorLibAssemblyName, "System", "ObsoleteAttribute");
        s_MovedFromAttribute = scripting_class_from_fullname(kEngineAssemblyName, "ZeltoEngine.Scripting.APIUpdating", "MovedFromAttribute");
        CoreScriptingClasses* core = BuiltCoreTable();
        s_GetMovedFromAttributeDataForTypeFunc = core != nullptr ? core->apiUpdaterRuntimeHelpers_GetMovedFromAttributeDataForType : nullptr;
        s_GetObsoleteTypeRedirectionFunc = core != nullptr ? core->apiUpdaterRuntimeHelpers_GetObsoleteTypeRedirection : nullptr;
    }

    void ForgetStatics()
    {
        s_ObsoleteAttribute = nullptr;
        s_MovedFromAttribute = nullptr;
        s_GetMovedFromAttributeDataForTypeFunc = nullptr;
        s_GetObsoleteTypeRedirectionFunc = nullptr;
    }

    bool IsObsolete(ScriptingClassPtr klass)
    {
        ResolveStaticsIfNeeded();
        return s_ObsoleteAttribute != nullptr && scripting_class_has_attribute(klass, s_ObsoleteAttribute);
    }

    // Calls the moved-from helper with the class's type object and three
    // out-strings (assembly, namespace, class name); false when it says no
    // or throws (the invocation logs the exception).
    bool CallMovedFromHelper(ScriptingClassPtr klass, ScriptingStringPtr (&out)[3])
    {
        out[0] = out[1] = out[2] = nullptr;
        if (s_GetMovedFromAttributeDataForTypeFunc == nullptr)
            return false;
        ScriptingObjectPtr slots[3] = {nullptr, nullptr, nullptr};
        ScriptingInvocation invocation(s_GetMovedFromAttributeDataForTypeFunc);
        invocation.Arguments().AddObject(reinterpret_cast<ScriptingObjectPtr>(scripting_class_get_object(klass)));
        for (ScriptingObjectPtr& slot : slots)
            invocation.Arguments().AddOutObject(&slot);
        ScriptingExceptionPtr exception;
        const bool answer = invocation.Invoke<bool>(&exception);
        if (!answer || !exception.IsNull())
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = reinterpret_cast<ScriptingStringPtr>(slots[i]);
        return true;
    }

    core::string ClassIdentityText(ScriptingClassPtr klass)
    {
        core::string text(scripting_class_get_assemblyname(klass));
        text += ":";
        const char* nameSpace = scripting_class_get_namespace(klass);
        if (nameSpace != nullptr && *nameSpace != '\0')
        {
            text += nameSpace;
            text += ".";
        }
        text += scripting_class_get_name(klass);
        return text;
    }

    void ResetOnDomainReload(AssemblyLoadFailure)
    {
        Caching::Reset();
    }

    void RuntimeInitialize(void*) { Caching::OnRuntimeInitialized(); }
    void RuntimeCleanup(void*) { Caching::OnRuntimeUninitialized(); }
    RegisterRuntimeInitializeAndCleanup s_DelegateCache_RegisterDomainReload(RuntimeInitialize, RuntimeCleanup, -1001);
}

void SetAPIUpdatingScriptingServices(const APIUpdatingScriptingServices* services)
{
    s_Services = services != nullptr ? *services : APIUpdatingScriptingServices();
}

// ---- keys ----

FQNKey::FQNKey(const char* ns, const char* assembly, const char* name)
    : nameSpace(ns != nullptr ? ns : "", kMemAPIUpdating)
    , assemblyName(assembly != nullptr ? assembly : "", kMemAPIUpdating)
    , className(name != nullptr ? name : "", kMemAPIUpdating)
{
}

FQNKey::FQNKey(const FQNKey& other, MemLabelId label)
    : nameSpace(other.nameSpace, label)
    , assemblyName(other.assemblyName, label)
    , className(other.className, label)
{
}

uint32_t FQNKey::HashGenerator::operator()(const FQNKey& key) const
{
    uint64_t hash = XXH64(key.nameSpace.data(), key.nameSpace.size(), 0);
    hash = XXH64(key.assemblyName.data(), key.assemblyName.size(), hash);
    hash = XXH64(key.className.data(), key.className.size(), hash);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// ---- caching ----

void Caching::RefreshFQNCache()
{
    // Two threads asking before the cache is ready must not scan at once.
    Mutex::AutoLock lock(s_RefreshMutex);
    ResolveStaticsIfNeeded();
    if (s_FQNCacheReady.load(std::memory_order_acquire))
        return;
    s_RefreshCount.fetch_add(1, std::memory_order_relaxed);

    const int assemblyCount = s_Services.getAssemblyCount != nullptr && s_Services.getImage != nullptr ? s_Services.getAssemblyCount() : 0;
    for (int a = 0; a < assemblyCount && s_MovedFromAttribute != nullptr; ++a)
    {
        ScriptingImagePtr image = s_Services.getImage(a);
        if (image == nullptr)
            continue;
        const int classCount = scripting_image_get_class_count(image);
        for (int c = 0; c < classCount; ++c)
        {
            ScriptingClassPtr klass = scripting_image_get_class(image, c);
            if (klass == nullptr || !scripting_class_has_attribute(klass, s_MovedFromAttribute))
                continue;
            ScriptingStringPtr old[3];
            if (!CallMovedFromHelper(klass, old))
                continue;
            const core::string assembly = old[0] != nullptr ? scripting_cpp_string_for(old[0]) : core::string(scripting_class_get_assemblyname(klass));
            const core::string nameSpace = old[1] != nullptr ? scripting_cpp_string_for(old[1]) : core::string(scripting_class_get_namespace(klass));
            const core::string name = old[2] != nullptr ? scripting_cpp_string_for(old[2]) : core::string(scripting_class_get_name(klass));
            s_FqnCache.Set(FQNKey(nameSpace.c_str(), assembly.c_str(), name.c_str()), klass);
        }
    }
    s_FQNCacheReady.store(true, std::memory_order_release);
}

ScriptingClassPtr Caching::GetClassRedirectionFromObsoleteAttribute(ScriptingClassPtr klass)
{
    ResolveStaticsIfNeeded();
    // Without the helper's table slot nothing redirects (the typed invoker
    // reads that slot; the check keeps it from building the table here).
    if (s_GetObsoleteTypeRedirectionFunc == nullptr)
        return klass;
    ScriptingObjectPtr target[3] = {nullptr, nullptr, nullptr};
    // No exception slot: a script exception is logged and means no answer.
    if (!Scripting::ZeltoEngine::_Scripting::APIUpdating::APIUpdaterRuntimeHelpersProxy::GetObsoleteTypeRedirection(
            reinterpret_cast<ScriptingSystemTypeObjectPtr>(scripting_class_get_object(klass)), &target[0], &target[1], &target[2], nullptr))
        return klass;
    const core::string assembly = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(target[0]));
    const core::string nameSpace = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(target[1]));
    const core::string name = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(target[2]));
    return scripting_class_from_fullname(assembly.c_str(), nameSpace.c_str(), name.c_str());
}

void Caching::Reset()
{
    Mutex::AutoLock lock(s_RefreshMutex);
    s_FQNCacheReady.store(false, std::memory_order_release);
    ForgetStatics();
    s_FqnCache.Clear();
    s_TypeMap.Clear();
}

void Caching::OnRuntimeInitialized()
{
    s_FqnCache.Init();
    s_TypeMap.Init();
    s_FQNCacheReady.store(false, std::memory_order_release);
    GlobalCallbacks::Get().scriptDomainReloaded.Register(&ResetOnDomainReload);
}

void Caching::OnRuntimeUninitialized()
{
    GlobalCallbacks::Get().scriptDomainReloaded.Unregister(&ResetOnDomainReload);
    s_FQNCacheReady.store(false, std::memory_order_release);
    // The classes and methods die with the runtime; a runtime started
    // again must look them up afresh.
    ForgetStatics();
    s_FqnCache.Clear();
    s_FqnCache.Dispose();
    s_TypeMap.Clear();
    s_TypeMap.Dispose();
}

ScriptingClassPtr Caching::FindCachedRedirection(ScriptingClassPtr klass)
{
    return s_TypeMap.Find(klass, kTypeKeyNotFound);
}

int Caching::GetFQNCacheRefreshCount()
{
    return s_RefreshCount.load(std::memory_order_relaxed);
}

// ---- queries ----

ScriptingClassPtr Queries::ResolveTypeFromName(const char* assemblyName, const char* nameSpace, const char* className)
{
    if (assemblyName == nullptr || nameSpace == nullptr || className == nullptr)
        return nullptr;
    if (!s_FQNCacheReady.load(std::memory_order_acquire))
        RefreshFQNCache();
    ScriptingClassPtr moved = s_FqnCache.Find(FQNKey(nameSpace, assemblyName, className), kTypeKeyNotFound);
    if (moved != kTypeKeyNotFound)
        return ResolvePotentialyRelocatedType(moved);
    ScriptingClassPtr klass = scripting_class_from_fullname(assemblyName, nameSpace, className);
    return klass != nullptr ? ResolvePotentialyRelocatedType(klass) : nullptr;
}

ScriptingClassPtr Queries::ResolvePotentialyRelocatedType(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    ScriptingClassPtr cached = s_TypeMap.Find(klass, kTypeKeyNotFound);
    if (cached != kTypeKeyNotFound)
        return cached;

    // Followed iteratively, remembering every class on the way, so that
    // redirection data that loops ends with an error instead of endless
    // recursion. Every class of the chain resolves to the chain's end.
    dynamic_array<ScriptingClassPtr> chain(kMemAPIUpdating);
    chain.push_back(klass);
    ScriptingClassPtr result = klass;
    for (ScriptingClassPtr current = klass;;)
    {
        if (!IsObsolete(current))
        {
            result = current;
            break;
        }
        ScriptingClassPtr next = GetClassRedirectionFromObsoleteAttribute(current);
        if (next == nullptr || next == current)
        {
            result = next;
            break;
        }
        cached = s_TypeMap.Find(next, kTypeKeyNotFound);
        if (cached != kTypeKeyNotFound)
        {
            result = cached;
            break;
        }
        bool seen = false;
        for (ScriptingClassPtr earlier : chain)
            seen = seen || earlier == next;
        if (seen)
        {
            core::string path;
            for (ScriptingClassPtr step : chain)
            {
                path += ClassIdentityText(step);
                path += " -> ";
            }
            path += ClassIdentityText(next);
            ErrorStringMsg("Obsolete type redirections form a cycle (%s); the type cannot be resolved.", path.c_str());
            result = nullptr;
            break;
        }
        chain.push_back(next);
        current = next;
    }

    // A null answer is not kept, so the next query asks again.
    if (result != nullptr)
        for (ScriptingClassPtr step : chain)
            s_TypeMap.Set(step, result);
    return result;
}

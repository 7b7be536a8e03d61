/*
 * Turns an object or a script class into its layout, reusing an earlier result stored under the
 * same signature. A request computes the signature and looks it up; on a miss it runs a generator
 * over the object or a fresh instance and, except for script hosts, stores the result. Names given
 * as text are first resolved to a script class and then take the same path. OnRuntimeInitialized
 * must run before the first request.
 */
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/GfxDoubleCache.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

#include <atomic>

namespace
{
    GfxDoubleCache<TypeTreeCache::CachedTypeTreeData> s_Cache(kMemTypeTree);
    // Find hands this back on a miss. Its default invalid of 1 makes Lookup treat a miss and an
    // unusable entry alike.
    const TypeTreeCache::CachedTypeTreeData s_InvalidCacheItem;
    std::atomic<TypeTreeCache::ScriptingObjectTransfer*> s_ScriptingObjectTransfer{nullptr};

    bool Lookup(uint64_t signature, TypeTree& out)
    {
        const TypeTreeCache::CachedTypeTreeData* hit = s_Cache.Find(signature, &s_InvalidCacheItem);
        if (hit->invalid != 0 || hit->data == nullptr)
            return false;
        out = TypeTree(hit->data, kMemTypeTree);
        return true;
    }

    // Stores out's tree under the signature with one more reference; a
    // racing thread that stored first keeps its entry.
    void Store(uint64_t signature, TransferInstructionFlags flags, TypeTree& out)
    {
        TypeTreeCache::CachedTypeTreeData entry;
        entry.invalid = 0;
        entry.flags = flags;
        entry.data = out.GetData();
        // The cache's reference is taken before Set publishes the entry, so a thread that finds it
        // at once meets a count that already includes it.
        entry.data->Retain();
        const TypeTreeCache::CachedTypeTreeData* stored = s_Cache.Set(signature, entry);
        // When another tree stayed in the cache, the extra reference goes back; out still holds
        // its own tree, so the caller's result is unaffected.
        if (stored == nullptr || stored->data != entry.data)
            entry.data->Release();
    }
}

void TypeTreeCache::CachedTypeTreeData::Release(CachedTypeTreeData& entry)
{
    if (entry.data != nullptr)
        entry.data->Release();
    entry.data = nullptr;
}

bool TypeTreeCache::GetTypeTree(const Object* object, TransferInstructionFlags flags, TypeTree& out)
{
    if (object == nullptr)
    {
        out = TypeTree(kMemTypeTree);
        return false;
    }
    const uint64_t signature = TypeTreeQueries::GenerateTypeTreeSignature(flags, *object);
    if (Lookup(signature, out))
        return true;
    out = TypeTree(kMemTypeTree);
    const Zelto::Type* type = object->GetType();
    GenerateTypeTreeTransfer generator(out, flags, object, type != nullptr ? size_t(type->GetSize()) : 0);
    const_cast<Object*>(object)->VirtualRedirectTransfer(generator);
    // A script-hosting object's layout depends on its script class, which
    // the class signature does not name: it is returned, not cached.
    if (object->GetNeedsPerObjectTypeTree())
        return false;
    Store(signature, flags, out);
    return true;
}

bool TypeTreeCache::GetTypeTree(ScriptingClassPtr klass, TransferInstructionFlags flags, TypeTree& out)
{
    if (klass == nullptr)
    {
        out = TypeTree(kMemTypeTree);
        return false;
    }
    const uint64_t signature = TypeTreeQueries::GenerateTypeTreeSignature(flags, klass);
    if (Lookup(signature, out))
        return true;
    const char* name = scripting_class_get_name(klass);
    const char* nameSpace = scripting_class_get_namespace(klass);
    ScriptingObjectPtr instance = scripting_object_new(klass);
    // A failed instantiation does not end the request: generation goes on with a null instance and
    // size 0. Namespace Game with class Foo prints as Game.Foo, an empty namespace as Foo.
    if (instance == nullptr)
        WarningStringMsg("The class '%s%s%s' could not be instantiated!", nameSpace && *nameSpace ? nameSpace : "",
            nameSpace && *nameSpace ? "." : "", name ? name : "");
    out = TypeTree(kMemTypeTree);
    GenerateTypeTreeTransfer generator(out, flags, nullptr, 0);
    // A negative size cast straight to size_t would become huge, so it is turned into 0 first.
    const int size = instance != nullptr ? scripting_class_instance_size(klass) : 0;
    generator.SetScriptingObject(instance, size_t(size > 0 ? size : 0));
    generator.BeginTransfer("Base", name ? name : "", nullptr, kNoTransferFlags);
    // Install the transfer before the first request: a layout stored without it is served until
    // Reset.
    if (ScriptingObjectTransfer* transfer = s_ScriptingObjectTransfer.load(std::memory_order_acquire))
        transfer(generator, instance, klass);
    generator.EndTransfer();
    Store(signature, flags, out);
    return true;
}

bool TypeTreeCache::GetTypeTree(core::string className, core::string nameSpace, core::string assemblyName, TransferInstructionFlags flags,
    TypeTree& out)
{
    // Stored assembly names carry no file extension; the runtime opens
    // assemblies by file name.
    ScriptingClassPtr klass = scripting_class_from_fullname(assemblyName.c_str(), nameSpace.c_str(), className.c_str());
    // Tried second, so a name that resolves as given is left alone: Game fails, then Game.dll is
    // tried. If both fail, the null class yields an empty tree and false.
    if (klass == nullptr && !assemblyName.empty())
    {
        core::string fileName(assemblyName);
        fileName.append(".dll");
        klass = scripting_class_from_fullname(fileName.c_str(), nameSpace.c_str(), className.c_str());
    }
    return GetTypeTree(klass, flags, out);
}

void TypeTreeCache::SetScriptingObjectTransfer(ScriptingObjectTransfer* transfer)
{
    s_ScriptingObjectTransfer.store(transfer, std::memory_order_release);
}

void TypeTreeCache::Reset()
{
    s_Cache.Cleanup(&CachedTypeTreeData::Release);
}

void TypeTreeCache::OnRuntimeInitialized(void*)
{
    s_Cache.Init();
}

void TypeTreeCache::OnRuntimeUninitialized(void*)
{
    // Reset comes before Dispose because the references are dropped through the entries, which
    // must still exist.
    Reset();
    s_Cache.Dispose();
}

size_t TypeTreeCache::GetCachedCount()
{
    return s_Cache.Size();
}

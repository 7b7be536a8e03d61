/*
 * Answers three questions about a script class from its attributes: which components it requires,
 * which class in its chain forbids multiple inclusion, and its default execution order. Each query
 * looks in its own cache map first, scans the class's attributes on a miss, and stores the answer,
 * including an empty one. The attribute classes to look for come from SetManagedAttributeClasses
 * and should be set before the first query. The maps are created and destroyed by a runtime
 * registrar, separately from the manager object, so the code tests them for null before use. A
 * script domain reload empties them.
 */
#include "Runtime/Scripting/ManagedAttributeManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Scripting/AttributeScanner.h"
#include "Runtime/Scripting/ScriptingBackend.h"

namespace
{
    typedef core::hash_map<ScriptingClassPtr, dynamic_array<ScriptingClassPtr> > RequiredComponentMap;
    // The value may be null, which records that no class in the chain carries the attribute.
    typedef core::hash_map<ScriptingClassPtr, ScriptingClassPtr> DisallowMultipleMap;
    typedef core::hash_map<ScriptingClassPtr, int32_t> ExecutionOrderMap;

    ManagedAttributeManager* gManager = nullptr;
    ManagedAttributeClasses gClasses;

    RequiredComponentMap* s_RequiredComponentDataMap = nullptr;
    DisallowMultipleMap* s_ParentTypeDisallowingMultipleInclusionMap = nullptr;
    ExecutionOrderMap* s_DefaultExecutionOrderMap = nullptr;

    void CreateMaps(void*)
    {
        s_RequiredComponentDataMap = ZELTO_NEW(RequiredComponentMap, kMemManagedAttributeManager)(kMemManagedAttributeManager);
        s_ParentTypeDisallowingMultipleInclusionMap = ZELTO_NEW(DisallowMultipleMap, kMemManagedAttributeManager)(kMemManagedAttributeManager);
        s_DefaultExecutionOrderMap = ZELTO_NEW(ExecutionOrderMap, kMemManagedAttributeManager)(kMemManagedAttributeManager);
    }

    void DestroyMaps(void*)
    {
        ZELTO_DELETE(s_RequiredComponentDataMap, kMemManagedAttributeManager);
        ZELTO_DELETE(s_ParentTypeDisallowingMultipleInclusionMap, kMemManagedAttributeManager);
        ZELTO_DELETE(s_DefaultExecutionOrderMap, kMemManagedAttributeManager);
    }

    // Constructing this static registers the two functions above; the maps themselves are made
    // only when the runtime initialisation calls CreateMaps.
    RegisterRuntimeInitializeAndCleanup s_AttributeMapsRegistrar(CreateMaps, DestroyMaps);

    // One entry, class attributes only, as every query of the manager asks.
    void MakeSingleEntryQuery(AttributeScannerQuery& query, ScriptingClassPtr attributeClass)
    {
        // Starting from a fresh query drops any entry the caller's object already held, so exactly
        // one attribute class is searched for.
        query = AttributeScannerQuery();
        query.filter = AttributeScannerQuery::kFilterClassAttributes;
        query.reserved = true;
        query.searchBaseClassMethods = false;
        query.Add(attributeClass);
    }
}

void SetManagedAttributeClasses(const ManagedAttributeClasses* classes)
{
    // The set is copied, so the caller's structure need not outlive the call, and null puts back a
    // default-constructed set. The caches are left alone: answers found with the earlier set stay
    // until ClearMaps runs.
    gClasses = classes != nullptr ? *classes : ManagedAttributeClasses();
}

void ManagedAttributeManager::InitializeClass()
{
    // Returning early keeps a second call from registering the reload callback twice.
    if (gManager != nullptr)
        return;
    gManager = ZELTO_NEW(ManagedAttributeManager, kMemManagedAttributeManager)();
    GlobalCallbacks::Get().scriptDomainReloaded.Register(&ManagedAttributeManager::ClearMaps);
}

void ManagedAttributeManager::CleanupClass()
{
    if (gManager == nullptr)
        return;
    GlobalCallbacks::Get().scriptDomainReloaded.Unregister(&ManagedAttributeManager::ClearMaps);
    ZELTO_DELETE(gManager, kMemManagedAttributeManager);
}

ManagedAttributeManager* GetManagedAttributeManager()
{
    return gManager;
}

// The keys, and in two maps the values too, are class pointers that belong to the script domain,
// so they must not survive its reload. The load failure argument is ignored: the maps are emptied
// whatever it says. They stay allocated and fill again on demand.
void ManagedAttributeManager::ClearMaps(AssemblyLoadFailure)
{
    if (s_RequiredComponentDataMap != nullptr)
        s_RequiredComponentDataMap->clear();
    if (s_ParentTypeDisallowingMultipleInclusionMap != nullptr)
        s_ParentTypeDisallowingMultipleInclusionMap->clear();
    if (s_DefaultExecutionOrderMap != nullptr)
        s_DefaultExecutionOrderMap->clear();
}

// Replaces the contents of out with the required classes, those of klass first and then those of
// each parent. Nothing removes duplicates: if a class and its parent both require the same
// component, it is listed twice.
void ManagedAttributeManager::GetRequiredComponents(ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& out)
{
    out.clear_dealloc();
    if (s_RequiredComponentDataMap != nullptr)
    {
        RequiredComponentMap::iterator cached = s_RequiredComponentDataMap->find(klass);
        if (cached != s_RequiredComponentDataMap->end())
        {
            // The caller gets its own copy, so changing out does not alter the cached list.
            out.assign(cached->second.begin(), cached->second.end());
            return;
        }
    }

    ScriptingClassPtr required = gClasses.requireComponent;
    if (required != nullptr)
    {
        // One attribute can name up to three types, each in its own field. With the first and
        // third set and the second null, two classes are appended, in field order.
        const BaseAttributeFieldReader typeFields[] = {
            BaseAttributeFieldReader(required, "m_Type0"),
            BaseAttributeFieldReader(required, "m_Type1"),
            BaseAttributeFieldReader(required, "m_Type2"),
        };
        AttributeScannerQuery query;
        MakeSingleEntryQuery(query, required);
        for (ScriptingClassPtr level = klass; level != nullptr; level = scripting_class_get_parent(level))
        {
            AttributeScanner scanner(level, query);
            while (AttributeCollectionInfo* match = scanner.Next())
            {
                // The attribute array is made ready before the fields are read, since each read
                // addresses an attribute by its index in this collection.
                match->AllocAttributesArrayIfNeeded();
                for (int32_t i = 0; i < match->count; ++i)
                {
                    for (const BaseAttributeFieldReader& field : typeFields)
                    {
                        ScriptingSystemTypeObjectPtr type = field.ReadScriptingSystemTypeObject(AttributeInfo{i, match});
                        if (type != nullptr)
                            out.push_back(scripting_class_from_systemtypeinstance(type));
                    }
                }
            }
        }
    }

    // The cached copy is built with the manager's own memory label, not that of the caller's
    // array. Empty lists are stored as well, which spares classes without requirements another
    // scan. A null class is never stored.
    if (s_RequiredComponentDataMap != nullptr && klass != nullptr)
        s_RequiredComponentDataMap->insert(klass, dynamic_array<ScriptingClassPtr>(out, kMemManagedAttributeManager));
}

ScriptingClassPtr ManagedAttributeManager::GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass)
{
    if (s_ParentTypeDisallowingMultipleInclusionMap != nullptr)
    {
        DisallowMultipleMap::iterator cached = s_ParentTypeDisallowingMultipleInclusionMap->find(klass);
        // A hit is returned even when the stored value is null, because null is a valid answer
        // here.
        if (cached != s_ParentTypeDisallowingMultipleInclusionMap->end())
            return cached->second;
    }

    ScriptingClassPtr result = nullptr;
    if (gClasses.disallowMultipleComponent != nullptr)
    {
        AttributeScannerQuery query;
        MakeSingleEntryQuery(query, gClasses.disallowMultipleComponent);
        // The farthest class whose scan finds the attribute wins: the
        // top-most declaration in the chain.
        for (ScriptingClassPtr level = klass; level != nullptr; level = scripting_class_get_parent(level))
        {
            AttributeScanner scanner(level, query);
            // The loop does not stop at a match; each later one overwrites the result. For C
            // derived from B derived from A, with the attribute on B and A, result goes from B to
            // A.
            if (scanner.Next() != nullptr)
                result = level;
        }
    }

    if (s_ParentTypeDisallowingMultipleInclusionMap != nullptr && klass != nullptr)
        s_ParentTypeDisallowingMultipleInclusionMap->insert(klass, result);
    return result;
}

// Unlike the two queries above, this one does not walk the parents itself: only klass is given to
// the scanner. A result of 0 can mean either no attribute or an attribute whose order is 0.
int32_t ManagedAttributeManager::GetDefaultExecutionOrder(ScriptingClassPtr klass)
{
    if (s_DefaultExecutionOrderMap != nullptr)
    {
        ExecutionOrderMap::iterator cached = s_DefaultExecutionOrderMap->find(klass);
        if (cached != s_DefaultExecutionOrderMap->end())
            return cached->second;
    }

    int32_t order = 0;
    ScriptingClassPtr orderClass = gClasses.defaultExecutionOrder;
    if (orderClass != nullptr && klass != nullptr)
    {
        BaseAttributeFieldReader orderField(orderClass, "m_Order");
        AttributeScannerQuery query;
        MakeSingleEntryQuery(query, orderClass);
        AttributeScanner scanner(klass, query);
        if (AttributeCollectionInfo* match = scanner.Next())
        {
            match->AllocAttributesArrayIfNeeded();
            // Only the first attribute of the first match is read, and the count is tested so that
            // index 0 exists.
            if (match->count != 0)
                order = orderField.ReadInt32(AttributeInfo{0, match});
        }
    }

    if (s_DefaultExecutionOrderMap != nullptr && klass != nullptr)
        s_DefaultExecutionOrderMap->insert(klass, order);
    return order;
}

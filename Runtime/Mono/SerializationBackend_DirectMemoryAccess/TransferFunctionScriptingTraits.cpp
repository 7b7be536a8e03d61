/*
 * Keeps one table of traits records, with the transfer kind as index, and owns what it holds.
 * Registration grows the table as needed, lookup only reads it, and clearing frees both records
 * and storage. There is no lock here, so the caller has to keep these steps apart.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
    // Indexed by TransferType; null where no kind is registered. Never
    // destroyed: runtime clean-up may run from other statics' destructors.
    dynamic_array<TransferFunctionScriptingTraits*>& TraitsCache()
    {
        static auto* cache = new dynamic_array<TransferFunctionScriptingTraits*>(kMemSerializationCache);
        return *cache;
    }

    void ClearTraitsCacheCallback(void*) { ClearTransferFunctionScriptingTraitsCache(); }

    // All traits are destroyed at runtime end.
    RegisterRuntimeInitializeAndCleanup s_TransferFunctionScriptingTraitsCacheCleanup(nullptr, &ClearTraitsCacheCallback, 0);
}

void AddTransferFunctionScriptingTraitsToCache(TransferType type, TransferFunctionScriptingTraits* traits)
{
    dynamic_array<TransferFunctionScriptingTraits*>& cache = TraitsCache();
    // Grows until type itself is a valid index: with size 2 and type 5, four nulls are added and
    // the size becomes 6.
    while (cache.size() <= type)
        cache.push_back(nullptr);
    // Registering the pointer already stored must not delete it, since it is stored again below.
    if (cache[type] != nullptr && cache[type] != traits)
        ZELTO_DELETE(cache[type], kMemSerializationCache);
    cache[type] = traits;
}

TransferFunctionScriptingTraits* GetScriptingTraitsForTransferType(uint8_t type)
{
    dynamic_array<TransferFunctionScriptingTraits*>& cache = TraitsCache();
    return type < cache.size() ? cache[type] : nullptr;
}

void ClearTransferFunctionScriptingTraitsCache()
{
    dynamic_array<TransferFunctionScriptingTraits*>& cache = TraitsCache();
    // The entries dangle from here until the table is emptied below.
    for (TransferFunctionScriptingTraits*& traits : cache)
        if (traits != nullptr)
            ZELTO_DELETE(traits, kMemSerializationCache);
    cache.clear_dealloc();
}

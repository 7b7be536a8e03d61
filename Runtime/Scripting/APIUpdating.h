#pragma once
// Finding script classes that moved. Stored data names a class by its old
// identity (assembly, namespace, class name); two script-side helpers tell
// the engine where such a class went:
//   - a class that declares ZeltoEngine.Scripting.APIUpdating.MovedFromAttribute
//     once had another identity; every such declaration of the loaded
//     assemblies is collected once into a cache keyed by the old identity;
//   - a class marked with System.ObsoleteAttribute may name a replacement;
//     redirections are followed to the end of the chain and cached per class.
//     A chain that comes back to a class already on it (A -> B -> A) is
//     broken data: it is logged as an error and resolves to null.
//
// Lifetime: the caches exist between runtime initialisation and clean-up
// (OnRuntimeInitialized / OnRuntimeUninitialized, run by a registrar of
// order -1001); a script domain reload forgets everything (Reset), and so
// does runtime clean-up, so a runtime started again never sees classes of
// the previous one.
//
// Threads: lookups may run on any thread attached to the script runtime;
// the caches are guarded by a reader-writer lock, and the first moved-from
// scan is serialised, so two threads never fill it at once. Script
// exceptions thrown by the helpers are logged by the invocation and the
// class concerned is treated as neither moved nor redirected.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

// The loaded assemblies the moved-from scan walks: the scripting manager's,
// installed by it when its class tables are filled and cleared before its
// assemblies go away. Without it no assembly is scanned.
//
// The two script-side helpers (APIUpdaterRuntimeHelpers
// .GetMovedFromAttributeDataForType and .GetObsoleteTypeRedirection) are
// read from the core class table, and only once that table is built: before
// it nothing is moved and nothing redirects.
struct APIUpdatingScriptingServices
{
    int (*getAssemblyCount)();
    ScriptingImagePtr (*getImage)(int index); // null where an assembly did not load
};
// Copies the record (null clears it).
void SetAPIUpdatingScriptingServices(const APIUpdatingScriptingServices* services);

namespace APIUpdating
{
namespace Caching
{
    // A fully qualified class name. Equal when all three strings are equal
    // byte for byte.
    struct FQNKey
    {
        core::string nameSpace;
        core::string assemblyName;
        core::string className;

        FQNKey() = default;
        FQNKey(const char* ns, const char* assembly, const char* name);
        FQNKey(const FQNKey& other, MemLabelId label);
        FQNKey(const FQNKey&) = default;
        FQNKey& operator=(const FQNKey&) = default;

        bool operator==(const FQNKey& other) const
        {
            return nameSpace == other.nameSpace && assemblyName == other.assemblyName && className == other.className;
        }
        struct HashGenerator
        {
            uint32_t operator()(const FQNKey& key) const;
        };
    };

    // The value a type-map lookup answers when the class is absent; never a
    // real class.
    extern const ScriptingClassPtr kTypeKeyNotFound;

    // Fills the moved-from cache once (until Reset).
    void RefreshFQNCache();
    // The replacement the obsolete-type helper names, the class itself when
    // it names none, or null when the named class does not exist.
    ScriptingClassPtr GetClassRedirectionFromObsoleteAttribute(ScriptingClassPtr klass);
    // Marks the moved-from cache not ready, forgets the resolved attribute
    // classes and helper methods, and empties both caches.
    void Reset();
    void OnRuntimeInitialized();
    void OnRuntimeUninitialized();

    // Tests: the cached redirection of a class, or kTypeKeyNotFound.
    ScriptingClassPtr FindCachedRedirection(ScriptingClassPtr klass);
    // Tests: how many times the moved-from scan ran since start.
    int GetFQNCacheRefreshCount();
}

namespace Queries
{
    // The class that now serves that identity (moved-from declarations win
    // over a class that currently has the identity), after redirections;
    // null when nothing matches.
    ScriptingClassPtr ResolveTypeFromName(const char* assemblyName, const char* nameSpace, const char* className);
    // The class klass resolves to after following obsolete-type
    // redirections; null for null, for a redirection to a class that does
    // not exist, and for a redirection cycle (logged as an error).
    ScriptingClassPtr ResolvePotentialyRelocatedType(ScriptingClassPtr klass);
}
}

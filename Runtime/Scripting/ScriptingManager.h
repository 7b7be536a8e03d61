#pragma once
// The scripting manager: the engine-wide state of the script layer, kept in
// manager-context slot 5. It owns the list of loaded assemblies with their
// images, the common class record, the map from native engine types to the
// script classes that wrap their objects (and back), and the registry of
// per-class script caches. The manager the engine produces and loads is its
// subclass MonoManager (Runtime/Mono/MonoManager.h), which fills the
// assembly lists and rebuilds the type maps after loading.
//
// Threads: built and read on the main thread. The script-cache registry is
// also written by the loading thread (a script asset awoken there); it is
// guarded by its own mutex, so its operations may run on any thread.
// Nothing here logs: a class that cannot be found is null.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

class MonoScriptCache;

// Namespace and assembly names the lookups use.
extern const char* const kCorLibAssemblyName;
extern const char* const kEngineAssemblyName;
extern const char* const kEngineNameSpace;
extern const char* const kEngine2DNameSpace;
extern const char* const kEngineAINameSpace;
extern const char* const kEngineAudioNameSpace;
extern const char* const kEngineRenderingNameSpace;
extern const char* const kEngineDirectorNameSpace;
extern const char* const kEngineDirectorAudioNameSpace;
extern const char* const kEngineProfilingNameSpace;
extern const char* const kEngineTilemapNameSpace;
extern const char* const kEditorExperimental2DNameSpace;
extern const char* const kEngineExperimentalRenderingNameSpace;
extern const char* const kEngineVRNameSpace;
extern const char* const kEngineVideoNameSpace;
extern const char* const kEngineAnimationsNameSpace;
extern const char* const kEngineVFXNameSpace;

// A persistent reference to a script asset, stored as "PPtr<MonoScript>".
struct MonoScriptReference
{
    int32_t instanceID = 0;

    static const char* GetTypeString() { return "PPtr<MonoScript>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferPPtr(instanceID, transfer); }
    bool operator<(const MonoScriptReference& other) const { return instanceID < other.instanceID; }
    bool operator==(const MonoScriptReference& other) const { return instanceID == other.instanceID; }
};

// The build's script assets: a sorted set of references, serialized as a
// "set" ("Array" of "PPtr<MonoScript>"). Reading sorts and drops
// duplicates, whatever order the data had.
class MonoScriptManager
{
public:
    explicit MonoScriptManager(MemLabelId label) : m_Scripts(label) {}

    static const char* GetTypeString() { return "set"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const dynamic_array<MonoScriptReference>& GetScripts() const { return m_Scripts; }
    // Inserts in order; false when the reference was there already.
    bool AddScript(int32_t instanceID);

private:
    void SortAndUnique();
    dynamic_array<MonoScriptReference> m_Scripts;
};

// What the registry needs of a script cache; the script-cache
// implementation installs it (SetScriptCacheOperations). Without it the
// registry keeps entries but never releases one.
struct ScriptCacheOperations
{
    uint64_t (*getKey)(const MonoScriptCache* cache);
    int (*getRefCount)(const MonoScriptCache* cache);
    // Drops one reference; the last one destroys the cache.
    void (*release)(MonoScriptCache* cache);
};
void SetScriptCacheOperations(const ScriptCacheOperations* operations);

class ScriptingManager : public GlobalGameManager
{
public:
    // Enters the manager in manager-context slot 5.
    ScriptingManager(MemLabelId label, ObjectCreationMode mode);
    // Leaves the script caches and images alone: they belong to the runtime.
    ~ScriptingManager() override;

    // Answers false: no token is trusted in this system.
    virtual bool IsTrustedToken(const core::string& token);

    // ---- native type <-> script class ----
    // For every native type derived from Object, the script class of the
    // type or of its nearest base type that has one; and the reverse map of
    // the types that have their own class. Run after the assemblies load.
    // The types with their own class also get it as the class of the
    // wrappers made for their objects (Scripting::ScriptingWrapperFor); the
    // manager takes those entries back when it rebuilds or is destroyed.
    void RebuildNativeTypeToScriptingClass();
    // Appends (class, type) to the reverse map when the class is not null.
    void AddOutOfHierarchyNativeTypeToScriptingClass(const Zelto::Type* type, ScriptingClassPtr klass);
    // The class for the name in "ZeltoEngine.<module>Module.dll", tried in
    // the engine namespaces in a fixed order.
    ScriptingClassPtr FindScriptingClassForClassName(const char* className, const char* moduleName) const;
    // The class of the type's name and module, if it derives from baseClass.
    ScriptingClassPtr FindScriptingClassForNativeType(const Zelto::Type* type, ScriptingClassPtr baseClass) const;
    // One array read; null for a type without a class or an unknown index.
    ScriptingClassPtr ScriptingClassForNativeType(const Zelto::Type* type) const;
    // Bisection over the reverse map; null when the class wraps no type.
    const Zelto::Type* NativeTypeForScriptingClass(ScriptingClassPtr klass) const;
    // A new script object of the class without a constructor; null for null.
    ScriptingObjectPtr CreateInstance(ScriptingClassPtr klass) const;

    // ---- script-cache registry (any thread) ----
    MonoScriptCache* GetMonoScriptCache(uint64_t key) const;
    // Enters the cache under its key unless a non-null entry is there.
    void RegisterScriptCache(MonoScriptCache* cache);
    // Called by a cache after its count was lowered and did not reach zero:
    // when only the registry's reference remains, the entry leaves the
    // registry and that reference is released, which destroys the cache.
    void NotifyScriptCacheRelease(uint64_t key);

    // ---- assemblies ----
    // The name at the index when its assembly loaded; else the empty string.
    core::string GetAssemblyName(int index) const;
    int GetAssemblyCount() const { return int(m_AssemblyNames.size()); }
    // The image at the index; null outside the list.
    ScriptingImagePtr GetImage(int index) const;

    CommonScriptingClasses& GetCommonScriptingClasses() { return m_CommonScriptingClasses; }
    MonoScriptManager& GetMonoScriptManager() { return m_MonoScriptManager; }

protected:
    // Clears the wrapper classes this manager recorded.
    void ForgetWrapperClasses();

    MonoScriptManager m_MonoScriptManager;
    CommonScriptingClasses m_CommonScriptingClasses;
    dynamic_array<ScriptingClassPtr> m_NativeTypeToScriptingClass;
    core::hash_map<uint64_t, MonoScriptCache*> m_ScriptCaches;
    // Sorted by class handle, one entry per class.
    dynamic_array<std::pair<ScriptingClassPtr, const Zelto::Type*> > m_ScriptingClassToNativeType;
    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<int32_t> m_AssemblyTypes;
    dynamic_array<ScriptingImagePtr> m_AssemblyImages;

private:
    mutable Mutex m_ScriptCachesMutex;
};

// The manager in slot 5, or null before it exists.
ScriptingManager* GetScriptingManagerPtr();
ScriptingManager& GetScriptingManager();

template<class TransferFunction>
void MonoScriptManager::Transfer(TransferFunction& transfer)
{
    transfer.TransferSTLStyleArray(m_Scripts);
    if constexpr (TransferFunction::IsReading())
        SortAndUnique();
}

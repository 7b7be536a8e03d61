#pragma once
// Finding assets by name instead of by reference.
//
// ResourceManager: the global game manager of manager-context slot 12 (from
// the settings file). It maps the lower-case paths of the assets placed in
// the project's Resources folders to their objects (several objects may
// share a path; they keep file order) and records, per asset, the assets it
// depends on, which a load by path loads first.
//
// BuiltinResourceManager: the engine's own assets, known by file name and
// type at fixed local file IDs of the built-in resource file
// "Library/zelto default resources", loaded on demand through the
// persistent manager. Until the table is filled (graphics start-up) only
// "Soft.psd" and "Default-Material.mat" may be looked up.
//
// Reading a ResourceManager trusts no count: the readers refuse a count the
// object's remaining bytes cannot hold, leaving the field empty. Walking the
// dependency graph needs no stack depth: cycles and long chains terminate.
//
// Threads: main thread only. Failures: a built-in resource that is not in
// the table, not in the file or of another type logs "The resource <name>
// could not be loaded from the resource file!" and yields null.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>
#include <utility>
#include <vector>


class ResourceManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(ResourceManager, GlobalGameManager)
public:
    struct Dependency
    {
        PPtr<Object> m_Object;
        dynamic_array<PPtr<Object> > m_Dependencies;

        Dependency() : m_Dependencies(kMemResource) {}
        static const char* GetTypeString() { return "ResourceManager_Dependency"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Object, "m_Object");
            transfer.Transfer(m_Dependencies, "m_Dependencies");
            transfer.Align();
        }
    };
    typedef std::multimap<core::string, PPtr<Object> > Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    ResourceManager(MemLabelId label, ObjectCreationMode mode);
    ~ResourceManager() override { ThreadedCleanup(); }

    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // The entries whose key equals the path in lower case, in file order.
    Range GetPathRange(const core::string& path) const;
    // Loads everything the asset depends on: scripts first, then the rest.
    void PreloadDependencies(int32_t instanceID);

    // Building the index (the data-folder writer, tests). Paths are stored
    // in lower case; dependencies are kept sorted.
    void AddResource(const core::string& path, int32_t instanceID);
    void AddDependency(int32_t instanceID, const dynamic_array<PPtr<Object> >& dependencies);
    const Container& GetContainer() const { return m_Container; }
    const dynamic_array<Dependency>& GetDependentAssets() const { return m_DependentAssets; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}
    void SortDependencies();
    const Dependency* FindDependency(int32_t instanceID) const;
    void VisitDependencies(int32_t instanceID, bool scriptsOnly);

    dynamic_array<Dependency> m_DependentAssets;
    Container m_Container;
};

template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        SortDependencies();
}

// The manager of slot 12, or null.
ResourceManager* GetResourceManager();

// Loads the first asset at the path (separators '\' read as '/') that is of
// `type`, or the first component of `type` of a game object there; null.
Object* ResourcesLoad(const core::string& path, const Zelto::Type* type);

class BuiltinResourceManager
{
public:
    struct Resource
    {
        core::string name;
        // Null when this build has no class of the row's type.
        const Zelto::Type* type;
        int64_t localFileID;
        int32_t instanceID;
    };

    BuiltinResourceManager();
    BuiltinResourceManager(const BuiltinResourceManager&) = delete;
    BuiltinResourceManager& operator=(const BuiltinResourceManager&) = delete;

    // Fills the table (every row whose class this build has) and allows
    // every lookup.
    void InitializeAllResources();
    void InitializeResources();
    // Adds a row (kept sorted) and returns its instance ID (0 without a
    // persistent manager).
    int32_t RegisterResourceInternal(int64_t localFileID, const char* name, const Zelto::Type* type);

    Object* GetResource(const Zelto::Type* type, const char* name);
    int32_t GetResourceInstanceID(const Zelto::Type* type, const char* name) const;
    template<class T> T* GetResource(const char* name) { return static_cast<T*>(GetResource(TypeOf<T>(), name)); }
    void UnloadResource(const Zelto::Type* type, const char* name);
    void DestroyAllResources();

    const core::string& GetResourcePath() const { return m_ResourcePath; }
    bool AreAllResourcesAllowed() const { return m_AllowAllResources; }
    const dynamic_array<Resource>& GetResources() const { return m_Resources; }

    // The rows of the built-in table, in registration order: local file ID,
    // name and class name.
    struct TableRow
    {
        int64_t localFileID;
        const char* name;
        const char* className;
    };
    static const dynamic_array<TableRow>& GetBuiltinTable();

private:
    const Resource* Find(const Zelto::Type* type, const char* name) const;

    dynamic_array<Resource> m_Resources;
    core::string m_ResourcePath;
    bool m_AllowAllResources;
};

BuiltinResourceManager& GetBuiltinResourceManager();
// Destroys the manager (runtime clean-up, tests); the next call makes a new one.
void ReleaseBuiltinResourceManager();
// Points the built-in resource files at the data folder under `folder`.
void AddPathRemapsForBuiltinResources(const core::string& folder);

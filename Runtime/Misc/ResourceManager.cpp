#include "Runtime/Misc/ResourceManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <algorithm>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)
ZELTO_REGISTER_CLASS(ResourceManager, "ResourceManager", "", 147, kTypeIsSealed)

// --- ResourceManager ----------------------------------------------------------------

ResourceManager::ResourceManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_DependentAssets(kMemResource)
{
}

ResourceManager::Range ResourceManager::GetPathRange(const core::string& path) const
{
    return m_Container.equal_range(ToLower(path));
}

void ResourceManager::AddResource(const core::string& path, int32_t instanceID)
{
    m_Container.emplace(ToLower(path), PPtr<Object>::FromInstanceID(instanceID));
}

void ResourceManager::AddDependency(int32_t instanceID, const dynamic_array<PPtr<Object> >& dependencies)
{
    Dependency& dependency = m_DependentAssets.emplace_back();
    dependency.m_Object = PPtr<Object>::FromInstanceID(instanceID);
    dependency.m_Dependencies.assign(dependencies.begin(), dependencies.end());
    SortDependencies();
}

void ResourceManager::SortDependencies()
{
    std::stable_sort(m_DependentAssets.begin(), m_DependentAssets.end(), [](const Dependency& a, const Dependency& b) {
        return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
    });
}

const ResourceManager::Dependency* ResourceManager::FindDependency(int32_t instanceID) const
{
    auto it = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), instanceID,
        [](const Dependency& d, int32_t id) { return d.m_Object.GetInstanceID() < id; });
    return it != m_DependentAssets.end() && it->m_Object.GetInstanceID() == instanceID ? &*it : nullptr;
}

namespace
{
    // Whether the object is exactly a script asset, read without loading it
    // when it is not in memory.
    bool IsScriptAsset(int32_t instanceID)
    {
        const Zelto::Type* script = Zelto::Type::FindTypeByName("MonoScript");
        if (script == nullptr)
            return false;
        if (Object* object = Object::IDToPointer(instanceID))
            return object->GetType() == script;
        PersistentManager* manager = GetPersistentManagerIfExists();
        return manager != nullptr && manager->GetSerializedType(instanceID) == script;
    }
}

void ResourceManager::VisitDependencies(int32_t instanceID, bool scriptsOnly)
{
    // Depth first like a recursion (each dependency is loaded, then its own
    // are visited), on an explicit stack: a file may hold a chain of any
    // length, and each asset is visited once, so cycles end.
    struct Frame
    {
        const Dependency* dependency;
        size_t next;
    };
    core::hash_set<int32_t> visited(kMemTempAlloc);
    dynamic_array<Frame> stack(kMemTempAlloc);
    auto enter = [&](int32_t id) {
        if (visited.find(id) != visited.end())
            return;
        const Dependency* dependency = FindDependency(id);
        if (dependency == nullptr)
            return;
        visited.insert(id);
        stack.push_back(Frame{ dependency, 0 });
    };
    enter(instanceID);
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.next >= frame.dependency->m_Dependencies.size())
        {
            stack.pop_back();
            continue;
        }
        const int32_t id = frame.dependency->m_Dependencies[frame.next++].GetInstanceID();
        if (!scriptsOnly || IsScriptAsset(id))
            InstanceIDToObject(id);
        // The arrays do not move while visiting: loading never changes the
        // index. `frame` may be invalidated by the push below.
        enter(id);
    }
}

void ResourceManager::PreloadDependencies(int32_t instanceID)
{
    VisitDependencies(instanceID, true);
    VisitDependencies(instanceID, false);
}

ResourceManager* GetResourceManager()
{
    Object* manager = GetManagerPtrFromContext(ManagerContext::kResourceManager);
    return manager != nullptr && manager->Is<ResourceManager>() ? static_cast<ResourceManager*>(manager) : nullptr;
}

Object* ResourcesLoad(const core::string& path, const Zelto::Type* type)
{
    ResourceManager* manager = GetResourceManager();
    if (manager == nullptr || type == nullptr)
        return nullptr;
    core::string converted(path);
    for (size_t i = 0; i < converted.size(); ++i)
        if (converted[i] == '\\')
            converted[i] = '/';
    // Copied: loading may run code that changes the index.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    const ResourceManager::Range range = manager->GetPathRange(converted);
    for (auto it = range.first; it != range.second; ++it)
        ids.push_back(it->second.GetInstanceID());
    for (int32_t id : ids)
    {
        if (!IsObjectAvailable(id))
            continue;
        if (ResourceManager* current = GetResourceManager())
            current->PreloadDependencies(id);
        Object* object = InstanceIDToObject(id);
        if (object == nullptr)
            continue;
        if (object->Is(type))
            return object;
        if (GameObject* gameObject = dynamic_cast<GameObject*>(object))
            if (Zelto::Component* component = gameObject->QueryComponentByType(type))
                return component;
    }
    return nullptr;
}

// --- BuiltinResourceManager ----------------------------------------------------------

namespace
{
    const char* const kResourceFilePath = "Library/zelto default resources";
    const char* const kMustLoadBuiltinResources[] = { "Soft.psd", "Default-Material.mat" };

    BuiltinResourceManager* s_BuiltinResourceManager = nullptr;

    // Names compare with strcmp; a row without a type first; then by the
    // types' persistent type IDs.
    bool Less(const char* nameA, const Zelto::Type* typeA, const char* nameB, const Zelto::Type* typeB)
    {
        const int byName = std::strcmp(nameA, nameB);
        if (byName != 0)
            return byName < 0;
        if (typeA == nullptr || typeB == nullptr)
            return typeA == nullptr && typeB != nullptr;
        return typeA->GetPersistentTypeID() < typeB->GetPersistentTypeID();
    }

    void AddRow(dynamic_array<BuiltinResourceManager::TableRow>& table, int64_t id, const char* name, const char* className)
    {
        table.push_back(BuiltinResourceManager::TableRow{ id, name, className });
    }

    dynamic_array<BuiltinResourceManager::TableRow> MakeTable()
    {
        dynamic_array<BuiltinResourceManager::TableRow> table(kMemResource);
        AddRow(table, 17, "Internal-ErrorShader.shader", "Shader");
        AddRow(table, 68, "Internal-Clear.shader", "Shader");
        AddRow(table, 69, "Internal-Colored.shader", "Shader");
        AddRow(table, 300, "Internal-Skinning.compute", "ComputeShader");
        AddRow(table, 301, "Internal-BlendShape.compute", "ComputeShader");
        AddRow(table, 10001, "Soft.psd", "Texture2D");
        AddRow(table, 10100, "Arial.ttf", "Material");
        AddRow(table, 10101, "Font.shader", "Shader");
        AddRow(table, 10102, "Arial.ttf", "Font");
        AddRow(table, 10103, "Arial.ttf", "Texture2D");
        AddRow(table, 10202, "Cube.fbx", "Mesh");
        AddRow(table, 10206, "New-Cylinder.fbx", "Mesh");
        AddRow(table, 10207, "New-Sphere.fbx", "Mesh");
        AddRow(table, 10208, "New-Capsule.fbx", "Mesh");
        AddRow(table, 10209, "New-Plane.fbx", "Mesh");
        AddRow(table, 10210, "Quad.fbx", "Mesh");
        AddRow(table, 10211, "icosphere.fbx", "Mesh");
        AddRow(table, 10212, "icosahedron.fbx", "Mesh");
        AddRow(table, 10213, "pyramid.fbx", "Mesh");
        AddRow(table, 10200, "Sphere.fbx", "Mesh");
        AddRow(table, 10203, "Cylinder.fbx", "Mesh");
        AddRow(table, 10204, "Plane.fbx", "Mesh");
        AddRow(table, 10205, "Capsule.fbx", "Mesh");
        AddRow(table, 10401, "EscToExit_back.png", "Texture2D");
        AddRow(table, 10402, "EscToExit_text.png", "Texture2D");
        AddRow(table, 10411, "WarningSign.psd", "Texture2D");
        AddRow(table, 10403, "ZeltoSplash-cube.png", "Texture2D");
        AddRow(table, 10404, "ZeltoSplash-cube.png", "Sprite");
        AddRow(table, 11000, "GameSkin/GameSkin.guiskin", "RediZizudezor");
        static const char* const kSkinTextures[] = {
            "GameSkin/box.png", "GameSkin/button active.png", "GameSkin/button hover.png", "GameSkin/button on hover.png",
            "GameSkin/button on.png", "GameSkin/button.png", "GameSkin/horizontal scrollbar thumb.png",
            "GameSkin/horizontal scrollbar.png", "GameSkin/horizontalslider.png", "GameSkin/slider thumb active.png",
            "GameSkin/slider thumb.png", "GameSkin/slidert humb hover.png", "GameSkin/toggle active.png",
            "GameSkin/toggle hover.png", "GameSkin/toggle on hover.png", "GameSkin/toggle on.png",
            "GameSkin/toggle on active.png", "GameSkin/toggle.png", "GameSkin/vertical scrollbar thumb.png",
            "GameSkin/vertical scrollbar.png", "GameSkin/verticalslider.png", "GameSkin/window on.png",
            "GameSkin/window.png", "GameSkin/textfield.png", "GameSkin/textfield on.png", "GameSkin/textfield hover.png",
        };
        for (size_t i = 0; i < sizeof(kSkinTextures) / sizeof(kSkinTextures[0]); ++i)
            AddRow(table, 11001 + int64_t(i), kSkinTextures[i], "Texture2D");
        AddRow(table, 11993, "TemplateAsset", "MonoScript");
        AddRow(table, 11995, "VisualTreeAsset", "MonoScript");
        AddRow(table, 11998, "StyleSheet", "MonoScript");
        AddRow(table, 12001, "GUISkin", "MonoScript");
        AddRow(table, 15000, "VR/ZeltoSplash-HolographicTrackingLoss.png", "Texture2D");
        AddRow(table, 13312, "Tile", "MonoScript");
        AddRow(table, 13313, "TileBase", "MonoScript");
        AddRow(table, 19000, "TextSettings", "MonoScript");
        AddRow(table, 19001, "FontAsset", "MonoScript");
        AddRow(table, 19002, "TextSpriteAsset", "MonoScript");
        AddRow(table, 19003, "TextGradientPreset", "MonoScript");
        AddRow(table, 19004, "TextStyleSheet", "MonoScript");
        AddRow(table, 19100, "VectorImage", "MonoScript");
        return table;
    }
}

const dynamic_array<BuiltinResourceManager::TableRow>& BuiltinResourceManager::GetBuiltinTable()
{
    static const dynamic_array<TableRow> s_Table = MakeTable();
    return s_Table;
}

BuiltinResourceManager::BuiltinResourceManager()
    : m_Resources(kMemResource)
    , m_ResourcePath(kResourceFilePath)
    , m_AllowAllResources(false)
{
}

void BuiltinResourceManager::InitializeAllResources()
{
    InitializeResources();
}

void BuiltinResourceManager::InitializeResources()
{
    m_ResourcePath = kResourceFilePath;
    m_AllowAllResources = true;
    for (const TableRow& row : GetBuiltinTable())
    {
        // Rows of classes this build lacks stay out: nothing could ask for them.
        const Zelto::Type* type = Zelto::Type::FindTypeByName(row.className);
        if (type != nullptr)
            RegisterResourceInternal(row.localFileID, row.name, type);
    }
}

int32_t BuiltinResourceManager::RegisterResourceInternal(int64_t localFileID, const char* name, const Zelto::Type* type)
{
    PersistentManager* manager = GetPersistentManagerIfExists();
    const int32_t id = manager != nullptr ? manager->GetInstanceIDFromPathAndFileID(m_ResourcePath, localFileID) : 0;
    Resource resource{ core::string(name != nullptr ? name : "", kMemResource), type, localFileID, id };
    auto at = std::upper_bound(m_Resources.begin(), m_Resources.end(), resource, [](const Resource& a, const Resource& b) {
        return Less(a.name.c_str(), a.type, b.name.c_str(), b.type);
    });
    m_Resources.insert(at, resource);
    return id;
}

const BuiltinResourceManager::Resource* BuiltinResourceManager::Find(const Zelto::Type* type, const char* name) const
{
    if (name == nullptr || type == nullptr)
        return nullptr;
    auto it = std::lower_bound(m_Resources.begin(), m_Resources.end(), 0, [&](const Resource& row, int) {
        return Less(row.name.c_str(), row.type, name, type);
    });
    if (it == m_Resources.end() || std::strcmp(it->name.c_str(), name) != 0 || it->type == nullptr ||
        it->type->GetPersistentTypeID() != type->GetPersistentTypeID())
        return nullptr;
    return &*it;
}

int32_t BuiltinResourceManager::GetResourceInstanceID(const Zelto::Type* type, const char* name) const
{
    const Resource* row = Find(type, name);
    return row != nullptr ? row->instanceID : 0;
}

Object* BuiltinResourceManager::GetResource(const Zelto::Type* type, const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (!m_AllowAllResources)
    {
        bool mustLoad = false;
        for (const char* allowed : kMustLoadBuiltinResources)
            mustLoad = mustLoad || std::strcmp(allowed, name) == 0;
        if (!mustLoad)
            return nullptr;
    }
    Object* object = InstanceIDToObject(GetResourceInstanceID(type, name));
    if (object != nullptr && type != nullptr && object->Is(type))
        return object;
    ErrorStringMsg("The resource %s could not be loaded from the resource file!", name);
    return nullptr;
}

void BuiltinResourceManager::UnloadResource(const Zelto::Type* type, const char* name)
{
    const Resource* row = Find(type, name);
    if (row == nullptr)
        return;
    if (Object* object = Object::IDToPointer(row->instanceID))
        UnloadObject(object);
}

void BuiltinResourceManager::DestroyAllResources()
{
    for (const Resource& row : m_Resources)
        if (Object* object = Object::IDToPointer(row.instanceID))
            DestroySingleObject(object);
    m_Resources.clear();
}

BuiltinResourceManager& GetBuiltinResourceManager()
{
    if (s_BuiltinResourceManager == nullptr)
        s_BuiltinResourceManager = ZELTO_NEW(BuiltinResourceManager, kMemResource)();
    return *s_BuiltinResourceManager;
}

void ReleaseBuiltinResourceManager()
{
    ZELTO_DELETE(s_BuiltinResourceManager, kMemResource);
}

void AddPathRemapsForBuiltinResources(const core::string& folder)
{
    PersistentManager* manager = GetPersistentManagerIfExists();
    if (manager == nullptr)
        return;
    manager->SetPathRemap(core::string("library/zelto default resources"), AppendPathName(folder, "Data/zelto default resources"));
    core::string extra("Resources/zelto_builtin_extra");
    core::string lowered = ToLower(extra);
    manager->SetPathRemap(lowered, extra);
}

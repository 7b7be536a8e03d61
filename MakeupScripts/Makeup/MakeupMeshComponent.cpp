#include "MakeupScripts/Makeup/MakeupMeshComponent.h"

#include "MakeupScripts/Generators/EyeShadowGenerator.h"
#include "MakeupScripts/Generators/EyelinerMeshGenerator.h"
#include "MakeupScripts/Generators/FaceAreaCreators.h"
#include "MakeupScripts/Generators/MakeupMesh.h"
#include "MakeupScripts/Generators/MascaraGenerator.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Makeup/FaceFollowComponents.h"
#include "Platform/Pelmar/ScriptReflection.h"
#include "Platform/Pelmar/ScriptString.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::scripts
{
namespace
{
using ZeltoEngine::GameObject;
using ZeltoEngine::Mesh;
using ZeltoEngine::MeshFilter;
using ZeltoEngine::Object;

void LogError(ZeltoEngine::RediZizudezor* context, std::string_view line)
{
    constexpr int32_t kLogTypeError = 0;
    constexpr int32_t kLogOptionNoStacktrace = 1;
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Log(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Log(kLogTypeError, kLogOptionNoStacktrace, pelmar::NewString(line), context ? context->Self() : nullptr);
}

bool IsAlive(Object* object)
{
    return Object::IsTrue(object);
}

// A script array kept alive by a strong GC handle and reused from write to
// write: it grows (to the next power of two) only when a write needs more
// than it holds, so a generator refilling its mesh every frame allocates
// nothing once the face's sizes have been seen.
template<class T>
class ReusedScriptArray
{
public:
    ReusedScriptArray() = default;
    ~ReusedScriptArray()
    {
        if (m_Handle != 0)
            pelmar_gchandle_free(m_Handle);
    }
    ReusedScriptArray(const ReusedScriptArray&) = delete;
    ReusedScriptArray& operator=(const ReusedScriptArray&) = delete;

    // An array of at least `length` elements (its first `length` are the
    // caller's to fill).
    pelmar::ArrayRef<T> Reserve(size_t length)
    {
        if (m_Handle == 0 || m_Capacity < length)
        {
            size_t capacity = 16;
            while (capacity < length)
                capacity *= 2;
            auto array = pelmar::ArrayRef<T>::New(capacity);
            if (m_Handle != 0)
                pelmar_gchandle_free(m_Handle);
            m_Handle = pelmar_gchandle_new(reinterpret_cast<PelmarObject*>(array.Get()), 0);
            m_Capacity = capacity;
        }
        return pelmar::ArrayRef<T>(reinterpret_cast<PelmarArray*>(pelmar_gchandle_get_target(m_Handle)));
    }
    int32_t Capacity() const { return static_cast<int32_t>(m_Capacity); }

private:
    uint32_t m_Handle = 0;
    size_t m_Capacity = 0;
};

// An engine mesh made here, kept by a strong GC handle and destroyed with
// its owner.
class ScriptMeshSink final : public makeup::MeshSink
{
public:
    ScriptMeshSink()
    {
        auto* mesh = reinterpret_cast<Mesh*>(pelmar_object_new(pelmar::RegisteredClass<Mesh>()));
        mesh->Construct();
        m_Handle = pelmar_gchandle_new(mesh->Self(), 0);
    }
    ~ScriptMeshSink() override
    {
        if (Mesh* mesh = Get(); mesh && IsAlive(&mesh->base))
            Object::Destroy(&mesh->base);
        pelmar_gchandle_free(m_Handle);
    }
    ScriptMeshSink(const ScriptMeshSink&) = delete;
    ScriptMeshSink& operator=(const ScriptMeshSink&) = delete;

    Mesh* Get() const { return reinterpret_cast<Mesh*>(pelmar_gchandle_get_target(m_Handle)); }

    // The engine copies the first `size` elements of the reused arrays into
    // the mesh (the sized writes), so the arrays may be longer.
    void SetVertices(std::span<const makeup::Vec3> vertices) override
    {
        auto array = m_Vertices.Reserve(vertices.size());
        auto out = array.MutableElements();
        for (size_t i = 0; i < vertices.size(); ++i)
            out[i] = {vertices[i].x, vertices[i].y, vertices[i].z};
        Get()->SetSizedArrayForChannel(Mesh::kPosition, Mesh::kFloat32, 3, array.Get(), m_Vertices.Capacity(), 0,
                                       static_cast<int32_t>(vertices.size()));
    }
    void SetTriangles(std::span<const int32_t> triangles) override
    {
        Mesh* mesh = Get();
        if (!mesh->GetCanAccess())
        {
            mesh->PrintErrorCantAccessIndices();
            return;
        }
        auto array = m_Triangles.Reserve(triangles.size());
        std::copy(triangles.begin(), triangles.end(), array.MutableElements().begin());
        mesh->SetTrianglesImpl(-1, Mesh::kUInt32, array.Get(), m_Triangles.Capacity(), 0,
                               static_cast<int32_t>(triangles.size()), true, 0);
    }
    void SetUv(std::span<const makeup::Vec2> uv) override
    {
        auto array = m_Uv.Reserve(uv.size());
        auto out = array.MutableElements();
        for (size_t i = 0; i < uv.size(); ++i)
            out[i] = {uv[i].x, uv[i].y};
        Get()->SetSizedArrayForChannel(Mesh::kTexCoord0, Mesh::kFloat32, 2, array.Get(), m_Uv.Capacity(), 0,
                                       static_cast<int32_t>(uv.size()));
    }
    void RecalculateNormals() override { Get()->RecalculateNormals(); }
    void RecalculateBounds() override { Get()->RecalculateBounds(); }
    void GetVertices(std::vector<makeup::Vec3>& result) const override
    {
        result.clear();
        for (const ZeltoEngine::Vector3& v : Get()->GetVertices().Elements())
            result.push_back({v.x, v.y, v.z});
    }

private:
    uint32_t m_Handle = 0;
    ReusedScriptArray<ZeltoEngine::Vector3> m_Vertices;
    ReusedScriptArray<ZeltoEngine::Vector2> m_Uv;
    ReusedScriptArray<int32_t> m_Triangles;
};

class ScriptMeshFactory final : public makeup::MeshFactory
{
public:
    std::unique_ptr<makeup::MeshSink> CreateMesh() override { return std::make_unique<ScriptMeshSink>(); }
};

class ComponentLog final : public makeup::GeneratorLog
{
public:
    explicit ComponentLog(ZeltoEngine::RediZizudezor* owner) : m_Owner(owner) {}
    void LogError(std::string_view message) override { scripts::LogError(m_Owner, message); }

private:
    ZeltoEngine::RediZizudezor* m_Owner;
};

// The component's object as the mesh logic sees it: its mesh filter, the
// debug spheres under it (kept by strong GC handles; they are children of
// the object and go with it), and the export's view of its mesh,
// renderer and transform.
class ComponentObject final : public makeup::MakeupObject
{
public:
    explicit ComponentObject(ZeltoEngine::RediZizudezor* owner) : m_Owner(owner) {}
    ~ComponentObject() override
    {
        for (uint32_t handle : m_Spheres)
            pelmar_gchandle_free(handle);
    }
    ComponentObject(const ComponentObject&) = delete;
    ComponentObject& operator=(const ComponentObject&) = delete;

    void SetFilterMesh(makeup::MeshSink* mesh) override
    {
        if (mesh == m_Shown)
            return;
        MeshFilter* filter = Filter();
        if (filter == nullptr)
            return;
        filter->SetMesh(static_cast<ScriptMeshSink*>(mesh)->Get());
        m_Shown = mesh;
    }
    makeup::MeshSink* GetFilterMesh() const override { return m_Shown; }

    void CreateSphere(std::string_view name, makeup::Vec3 localPosition, float scale) override
    {
        constexpr int32_t kSpherePrimitive = 0;
        GameObject* object = Object();
        GameObject* sphere = object ? GameObject::CreatePrimitive(kSpherePrimitive) : nullptr;
        if (sphere == nullptr)
            return;
        sphere->base.SetName(pelmar::NewString(name));
        ZeltoEngine::Transform* transform = sphere->GetTransform();
        transform->SetParent(object->GetTransform(), false);
        transform->SetLocalPosition({localPosition.x, localPosition.y, localPosition.z});
        transform->SetLocalScale({scale, scale, scale});
        m_Spheres.push_back(pelmar_gchandle_new(sphere->Self(), 0));
    }
    void MoveSphere(size_t index, makeup::Vec3 localPosition) override
    {
        if (index >= m_Spheres.size())
            return;
        auto* sphere = reinterpret_cast<GameObject*>(pelmar_gchandle_get_target(m_Spheres[index]));
        if (!IsAlive(sphere ? &sphere->base : nullptr))
            return;
        sphere->GetTransform()->SetLocalPosition({localPosition.x, localPosition.y, localPosition.z});
    }

    bool ReadMesh(makeup::ObjMesh& out) const override
    {
        MeshFilter* filter = Filter();
        Mesh* mesh = filter ? filter->GetSharedMesh() : nullptr;
        if (!IsAlive(mesh ? &mesh->base : nullptr))
            return false;
        for (const ZeltoEngine::Vector3& v : mesh->GetVertices().Elements())
            out.vertices.push_back({v.x, v.y, v.z});
        for (const ZeltoEngine::Vector3& n : mesh->GetNormals().Elements())
            out.normals.push_back({n.x, n.y, n.z});
        for (const ZeltoEngine::Vector2& t : mesh->GetUV().Elements())
            out.uv.push_back({t.x, t.y});
        const int32_t subMeshes = mesh->GetSubMeshCount();
        for (int32_t i = 0; i < subMeshes; ++i)
        {
            const auto triangles = mesh->GetTriangles(i).Elements();
            out.subMeshes.emplace_back(triangles.begin(), triangles.end());
        }
        // The material names end at the first empty slot: a submesh without
        // a material has nothing to name, and the export refuses it.
        GameObject* object = Object();
        auto* renderer = object ? object->GetComponent<ZeltoEngine::MeshRenderer>() : nullptr;
        if (renderer != nullptr)
            for (ZeltoEngine::Material* material : renderer->base.GetSharedMaterials().Elements())
            {
                if (!IsAlive(material ? &material->base : nullptr))
                    break;
                out.materials.push_back(pelmar::ToUtf8(material->base.GetName()));
            }
        return true;
    }
    // Local to world from the images of the origin and the unit axes (the
    // transform is affine), and the local rotation.
    makeup::ObjTransform GetTransform() const override
    {
        makeup::ObjTransform result;
        GameObject* object = Object();
        if (object == nullptr)
            return result;
        ZeltoEngine::Transform* transform = object->GetTransform();
        const ZeltoEngine::Vector3 origin = transform->TransformPoint({0, 0, 0});
        const ZeltoEngine::Vector3 axes[3] = {transform->TransformPoint({1, 0, 0}), transform->TransformPoint({0, 1, 0}),
                                              transform->TransformPoint({0, 0, 1})};
        for (int column = 0; column < 3; ++column)
        {
            result.localToWorld[0 * 4 + column] = axes[column].x - origin.x;
            result.localToWorld[1 * 4 + column] = axes[column].y - origin.y;
            result.localToWorld[2 * 4 + column] = axes[column].z - origin.z;
        }
        result.localToWorld[3] = origin.x;
        result.localToWorld[7] = origin.y;
        result.localToWorld[11] = origin.z;
        const ZeltoEngine::Quaternion r = transform->GetLocalRotation();
        result.localRotation = {r.x, r.y, r.z, r.w};
        return result;
    }
    std::string GetName() const override
    {
        GameObject* object = Object();
        return object ? pelmar::ToUtf8(object->base.GetName()) : std::string();
    }

private:
    GameObject* Object() const { return m_Owner->base.base.GetGameObject(); }
    MeshFilter* Filter() const
    {
        GameObject* object = Object();
        return object ? object->GetComponent<MeshFilter>() : nullptr;
    }

    ZeltoEngine::RediZizudezor* m_Owner;
    makeup::MeshSink* m_Shown = nullptr;
    std::vector<uint32_t> m_Spheres;
};

TrackerBehaviour* FindTracker()
{
    GameObject* object = GameObject::Find(pelmar::NewString(kTrackerObjectName));
    if (!IsAlive(object ? &object->base : nullptr))
        return nullptr;
    return object->GetComponent<TrackerBehaviour>();
}

// A debug switch is on when the scene holds an active object of the
// switches' name with an active child of the switch's name.
bool SceneSwitch(std::string_view name)
{
    GameObject* switches = GameObject::Find(pelmar::NewString(kMakeupMeshDebugObjectName));
    if (!IsAlive(switches ? &switches->base : nullptr))
        return false;
    ZeltoEngine::Transform* child = switches->GetTransform()->Find(pelmar::NewString(name));
    GameObject* object = child ? child->base.GetGameObject() : nullptr;
    return IsAlive(object ? &object->base : nullptr) && object->GetActiveSelf();
}
} // namespace

namespace
{
// The generators of one tracker component, shared by every mesh component
// that reads it: one generator and engine mesh per mesh type, run once per
// tracker update however many components show its mesh. The last
// component to let go destroys the meshes.
struct SharedGenerators
{
    SharedGenerators(TrackerBehaviour* owner, const makeup::TrackerSource& source)
        : tracker(pelmar_gchandle_new_weakref(&owner->base.base.base.base.header, 0)),
          log(nullptr), manager(source, meshes, log)
    {
        makeup::RegisterFaceAreaCreators(manager);
        makeup::RegisterEyeShadowGenerator(manager);
        makeup::RegisterEyelinerGenerator(manager);
        makeup::RegisterMascaraGenerator(manager);
    }
    ~SharedGenerators() { pelmar_gchandle_free(tracker); }
    SharedGenerators(const SharedGenerators&) = delete;
    SharedGenerators& operator=(const SharedGenerators&) = delete;

    // Weak: a tracker component made later at the same address is another.
    uint32_t tracker;
    ComponentLog log;
    ScriptMeshFactory meshes;
    makeup::MeshGeneratorManager manager;
    int users = 0;
};

std::vector<SharedGenerators*>& SceneGenerators()
{
    static std::vector<SharedGenerators*> s_Generators;
    return s_Generators;
}

SharedGenerators* AcquireGenerators(TrackerBehaviour* tracker)
{
    const void* self = &tracker->base.base.base.base.header;
    for (SharedGenerators* shared : SceneGenerators())
        if (pelmar_gchandle_get_target(shared->tracker) == self)
        {
            ++shared->users;
            return shared;
        }
    auto* shared = new SharedGenerators(tracker, tracker->Native());
    shared->users = 1;
    SceneGenerators().push_back(shared);
    return shared;
}

void ReleaseGenerators(SharedGenerators* shared)
{
    if (--shared->users > 0)
        return;
    std::vector<SharedGenerators*>& all = SceneGenerators();
    all.erase(std::find(all.begin(), all.end(), shared));
    delete shared;
}
} // namespace

// The native half: the component's own view of its object and the mesh
// logic, over the generators its tracker's components share. A new tracker
// component gets a new half.
struct MakeupMeshNative
{
    MakeupMeshNative(ZeltoEngine::RediZizudezor* owner, TrackerBehaviour* trackerComponent)
        : log(owner), object(owner), mesh(object, log), shared(AcquireGenerators(trackerComponent))
    {
        mesh.SetTracker(&trackerComponent->Native());
        mesh.SetMeshGeneratorManager(&shared->manager);
    }
    ~MakeupMeshNative() { ReleaseGenerators(shared); }
    MakeupMeshNative(const MakeupMeshNative&) = delete;
    MakeupMeshNative& operator=(const MakeupMeshNative&) = delete;

    ComponentLog log;
    ComponentObject object;
    makeup::MakeupMesh mesh;
    SharedGenerators* shared;
    bool boundedByMask = false; // the renderer's box follows its mask
};

namespace
{
// Every makeup mesh is drawn with the colour-and-mask material (main texture
// times colour) into a pass cleared to 0, so where its texture samples 0 it
// draws 0: a camera bounded to it (the pipe's passes are bounded to the
// area mask's renderer) needs only the triangles that can sample the mask's
// non-zero texels. The engine keeps the mark per renderer, so another
// element showing the same face mesh keeps its own box.
void MarkBoundedByMask(ZeltoEngine::RediZizudezor& owner, MakeupMeshNative& native)
{
    if (native.boundedByMask)
        return;
    GameObject* object = owner.base.base.GetGameObject();
    auto* renderer = object ? object->GetComponent<ZeltoEngine::MeshRenderer>() : nullptr;
    if (renderer == nullptr || !IsAlive(&renderer->base.base.base))
        return;
    renderer->base.SetBoundedDrawingByMainTexture(true);
    native.boundedByMask = true;
}
} // namespace

void MakeupMeshBehaviour::Awake()
{
    displayMesh = SceneSwitch(kDisplayMeshSwitch);
    exportMesh = SceneSwitch(kExportSwitch);
}

void MakeupMeshBehaviour::SetMeshType(PelmarString* featureType)
{
    meshType = featureType;
    if (m_Native)
        m_Native->mesh.SetMeshType(featureType ? pelmar::ToUtf8(featureType) : std::string());
}

void MakeupMeshBehaviour::LateUpdate()
{
    if (!tracker || !IsAlive(&tracker->base.base.base.base))
    {
        OnDestroy();
        tracker = FindTracker();
        if (!tracker)
            return;
    }
    if (!m_Native)
    {
        m_Native = new MakeupMeshNative(&base, tracker);
        m_Native->mesh.SetMeshType(meshType ? pelmar::ToUtf8(meshType) : std::string());
    }
    // The filter is pointed at the mesh type's mesh (made on first use),
    // then every generator that has not yet run for this tracker update
    // writes its output into its mesh: the first component of the frame
    // runs them all, the others only one made since.
    m_Native->mesh.LateUpdate();
    if (m_Native->mesh.GetMeshType().empty() || !tracker->Native().IsTrackOk())
        return;
    MarkBoundedByMask(base, *m_Native);
    m_Native->shared->manager.LateUpdateOnce(tracker->Native().GetUpdateCount());
    if (m_Native->object.GetFilterMesh() == nullptr)
        return;
    // The debug switches read the mesh once this frame's output is in it
    // (a mesh made this frame is empty before its first run, and an export
    // then would write no vertex).
    if (displayMesh)
        m_Native->mesh.DisplayMesh();
    if (exportMesh && !exported)
    {
        exported = true;
        static pelmar::InternalCall<PelmarString*()> s_PersistentPath("ZeltoEngine.Application::get_persistentDataPath()");
        PelmarString* folder = s_PersistentPath();
        const std::string path = folder ? pelmar::ToUtf8(folder) : std::string();
        // Without the folder the file would land wherever the process runs.
        if (path.empty())
        {
            LogError(&base, "Makeup mesh export: the application has no persistent data folder");
            return;
        }
        m_Native->mesh.SetExport(false, path);
        m_Native->mesh.ExportMesh();
    }
}

void MakeupMeshBehaviour::OnDestroy()
{
    delete m_Native;
    m_Native = nullptr;
}

int32_t MakeupMeshBehaviour::GetVertexCount()
{
    if (!m_Native || !m_Native->object.GetFilterMesh())
        return 0;
    return static_cast<ScriptMeshSink*>(m_Native->object.GetFilterMesh())->Get()->GetVertexCount();
}

void RegisterMakeupMeshComponent(pelmar::Registration& registration)
{
    constexpr uint32_t kPrivate = PELMAR_FIELD_ATTR_PRIVATE;
    registration.Class<MakeupMeshBehaviour>()
        .Field(PELMAR_MEMBER(MakeupMeshBehaviour, meshType))
        .Field(PELMAR_MEMBER(MakeupMeshBehaviour, tracker), kPrivate)
        .Field(PELMAR_MEMBER(MakeupMeshBehaviour, displayMesh))
        // "export" is a keyword here, not in scripts.
        .Field(pelmar::FieldOf<MakeupMeshBehaviour>{{"export", offsetof(MakeupMeshBehaviour, exportMesh),
                                                     sizeof(bool), &pelmar::TypeDescOf<bool>}})
        .Field(PELMAR_MEMBER(MakeupMeshBehaviour, exported), kPrivate)
        .Native(PELMAR_NATIVE_MEMBER(MakeupMeshBehaviour, m_Native))
        .Method<&MakeupMeshBehaviour::Awake>("Awake")
        .Method<&MakeupMeshBehaviour::SetMeshType>("SetMeshType")
        .Method<&MakeupMeshBehaviour::LateUpdate>("LateUpdate")
        .Method<&MakeupMeshBehaviour::OnDestroy>("OnDestroy")
        .Property<&MakeupMeshBehaviour::GetVertexCount>("VertexCount");
}
} // namespace tavrin::scripts

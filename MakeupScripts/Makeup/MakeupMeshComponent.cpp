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

#include <memory>
#include <string>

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

// The component's object as the mesh logic sees it: its mesh filter. The
// debug spheres and the export are scene settings this component does not
// offer; their calls do nothing.
class ComponentObject final : public makeup::MakeupObject
{
public:
    explicit ComponentObject(ZeltoEngine::RediZizudezor* owner) : m_Owner(owner) {}
    void SetFilterMesh(makeup::MeshSink* mesh) override
    {
        if (mesh == m_Shown)
            return;
        GameObject* object = m_Owner->base.base.GetGameObject();
        MeshFilter* filter = object ? object->GetComponent<MeshFilter>() : nullptr;
        if (filter == nullptr)
            return;
        filter->SetMesh(static_cast<ScriptMeshSink*>(mesh)->Get());
        m_Shown = mesh;
    }
    makeup::MeshSink* GetFilterMesh() const override { return m_Shown; }
    void CreateSphere(std::string_view, makeup::Vec3, float) override {}
    void MoveSphere(size_t, makeup::Vec3) override {}
    bool ReadMesh(makeup::ObjMesh&) const override { return false; }
    makeup::ObjTransform GetTransform() const override { return {}; }
    std::string GetName() const override { return {}; }

private:
    ZeltoEngine::RediZizudezor* m_Owner;
    makeup::MeshSink* m_Shown = nullptr;
};

TrackerBehaviour* FindTracker()
{
    GameObject* object = GameObject::Find(pelmar::NewString(kTrackerObjectName));
    if (!IsAlive(object ? &object->base : nullptr))
        return nullptr;
    return object->GetComponent<TrackerBehaviour>();
}
} // namespace

// The native half; the manager reads the tracker it was made with, so a
// new tracker component gets a new half.
struct MakeupMeshNative
{
    MakeupMeshNative(ZeltoEngine::RediZizudezor* owner, const makeup::TrackerSource& source)
        : log(owner), object(owner), manager(source, meshes, log), mesh(object, log)
    {
        makeup::RegisterFaceAreaCreators(manager);
        makeup::RegisterEyeShadowGenerator(manager);
        makeup::RegisterEyelinerGenerator(manager);
        makeup::RegisterMascaraGenerator(manager);
        mesh.SetTracker(&source);
        mesh.SetMeshGeneratorManager(&manager);
    }
    ComponentLog log;
    ComponentObject object;
    ScriptMeshFactory meshes;
    makeup::MeshGeneratorManager manager;
    makeup::MakeupMesh mesh;
    const TrackerBehaviour* tracker = nullptr;
};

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
        m_Native = new MakeupMeshNative(&base, tracker->Native());
        m_Native->mesh.SetMeshType(meshType ? pelmar::ToUtf8(meshType) : std::string());
    }
    // The filter is pointed at the mesh type's mesh (made on first use),
    // then every generator writes this frame's output into its mesh.
    m_Native->mesh.LateUpdate();
    if (m_Native->mesh.GetMeshType().empty() || !tracker->Native().IsTrackOk())
        return;
    m_Native->manager.LateUpdate();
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
        .Native(PELMAR_NATIVE_MEMBER(MakeupMeshBehaviour, m_Native))
        .Method<&MakeupMeshBehaviour::SetMeshType>("SetMeshType")
        .Method<&MakeupMeshBehaviour::LateUpdate>("LateUpdate")
        .Method<&MakeupMeshBehaviour::OnDestroy>("OnDestroy")
        .Property<&MakeupMeshBehaviour::GetVertexCount>("VertexCount");
}
} // namespace tavrin::scripts

// A test-only script assembly, "RenderEventScripts.dll", for a small scene
// the player tests write themselves: two cameras and two quads, every
// renderer made by these behaviours, and each event the engine sends them
// recorded in the host's event log ("Tavrin.Demo.EventLog::Record").
//
//   Tavrin.RenderTest.TargetCamera   on each camera: gives its camera a
//                                    16 x 16 render texture to draw into,
//                                    which the host reads back.
//   Tavrin.RenderTest.PreRenderMover on the first camera (depth 0): in its
//                                    first "OnPreRender" it enables the
//                                    renderer of "Late Quad" and moves
//                                    "Moving Quad" from the bottom-right to
//                                    the top-right quadrant.
//   Tavrin.RenderTest.VisibilityLog  on each quad: makes its mesh filter and
//                                    mesh renderer (a 0.8-wide quad, red for
//                                    "Late Quad", which starts disabled, and
//                                    green otherwise), logs "OnBecameVisible",
//                                    "OnBecameInvisible" and
//                                    "OnWillRenderObject", and in its third
//                                    Update moves "Moving Quad" out of every
//                                    camera's view.
// Like every script assembly it links the script runtime only.
#include "Platform/Pelmar/ScriptString.h"
#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

#include <string>

namespace rendertest
{
using ZeltoEngine::Camera;
using ZeltoEngine::Color;
using ZeltoEngine::GameObject;
using ZeltoEngine::Material;
using ZeltoEngine::Mesh;
using ZeltoEngine::MeshFilter;
using ZeltoEngine::MeshRenderer;
using ZeltoEngine::Object;
using ZeltoEngine::RediZizudezor;
using ZeltoEngine::RenderTexture;
using ZeltoEngine::Shader;
using ZeltoEngine::Vector3;

// Half the side of the 0.8-wide quad: corners lie 0.4 either side of its origin. Centred at 0.5,
// it spans 0.1 to 0.9, so it touches neither axis and stays within one quadrant.
constexpr float kHalfSide = 0.4f;

void Record(const std::string& event)
{
    // Built on the first call instead of at library load, then reused by later ones.
    static pelmar::InternalCall<void(PelmarString*)> s_Record("Tavrin.Demo.EventLog::Record(System.String)");
    s_Record(pelmar::NewString(event));
}

std::string NameOf(RediZizudezor& behaviour)
{
    GameObject* owner = behaviour.GetGameObject();
    return Object::IsTrue(&owner->base) ? pelmar::ToUtf8(owner->base.GetName()) : std::string("(none)");
}

// Gives log lines one shape, for example "VisibilityLog.OnBecameVisible (Moving Quad)". A
// behaviour whose object tests false is logged as "(none)".
void Event(RediZizudezor& behaviour, const char* className, const char* event)
{
    Record(std::string(className) + "." + event + " (" + NameOf(behaviour) + ")");
}

// Only allocates an object of the class registered for T. The constructor is a separate step:
// callers here follow with Construct or ConstructWithShader before using the object. T must have
// been registered first, which pelmar_assembly_register sees to.
template<class T>
T* NewObject()
{
    return reinterpret_cast<T*>(pelmar_object_new(pelmar::RegisteredClass<T>()));
}

struct TargetCamera
{
    static constexpr const char* kScriptName = "Tavrin.RenderTest.TargetCamera";
    using Parent = RediZizudezor;
    // The parent is embedded as a member, not a C++ base class, so inherited calls are written
    // through it, as in base.base.base.GetComponent below.
    RediZizudezor base;
    RenderTexture* m_Target;

    void Awake()
    {
        Camera* camera = base.base.base.GetComponent<Camera>();
        // Without a camera, a different event is logged and no texture is made, so the plain
        // "Awake" event means the target was set.
        if (camera == nullptr)
        {
            Event(base, "TargetCamera", "Awake without a camera");
            return;
        }
        m_Target = NewObject<RenderTexture>();
        m_Target->Construct(16, 16, 24);
        camera->SetTargetTexture(m_Target);
        Event(base, "TargetCamera", "Awake");
    }
};

struct PreRenderMover
{
    static constexpr const char* kScriptName = "Tavrin.RenderTest.PreRenderMover";
    using Parent = RediZizudezor;
    RediZizudezor base;
    // Counts calls to OnPreRender. It has to start at zero for the first call to be the one that
    // acts.
    int32_t m_PreRenders;

    void OnPreRender()
    {
        // The count rises before the test and before the lookups: call 1 logs and goes on, call 2
        // logs and returns. A first call that finds no quads is therefore not tried again.
        ++m_PreRenders;
        Event(base, "PreRenderMover", "OnPreRender");
        if (m_PreRenders != 1)
            return;
        GameObject* late = GameObject::Find(pelmar::NewString("Late Quad"));
        GameObject* mover = GameObject::Find(pelmar::NewString("Moving Quad"));
        // Both quads must be found before either is changed, so a failed lookup leaves the scene
        // as it was.
        if (!Object::IsTrue(&late->base) || !Object::IsTrue(&mover->base))
        {
            Event(base, "PreRenderMover", "OnPreRender found no quads");
            return;
        }
        // This is the renderer that VisibilityLog::Awake added and disabled, so that Awake must
        // have run earlier. It is null if that Awake stopped for want of a shader.
        MeshRenderer* renderer = late->GetComponent<MeshRenderer>();
        if (renderer != nullptr)
            renderer->base.SetEnabled(true);
        mover->GetTransform()->SetPosition(Vector3{0.5f, 0.5f, 0.0f});
        Event(base, "PreRenderMover", "enabled Late Quad and moved Moving Quad");
    }
};

struct VisibilityLog
{
    static constexpr const char* kScriptName = "Tavrin.RenderTest.VisibilityLog";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Updates;
    Mesh* m_Mesh;
    Material* m_Material;

    void Awake()
    {
        // Decides both the colour and the starting state below. The text must match the name
        // PreRenderMover searches for.
        const bool late = NameOf(base) == "Late Quad";
        m_Mesh = NewObject<Mesh>();
        m_Mesh->Construct();
        auto vertices = pelmar::ArrayRef<Vector3>::New(4);
        auto colors = pelmar::ArrayRef<Color>::New(4);
        auto triangles = pelmar::ArrayRef<int32_t>::New(6);
        const Vector3 corners[4] = {{-kHalfSide, -kHalfSide, 0}, {kHalfSide, -kHalfSide, 0}, {kHalfSide, kHalfSide, 0}, {-kHalfSide, kHalfSide, 0}};
        // Two triangles sharing the diagonal from corner 0 to corner 2. With x to the right and y
        // up, both run clockwise: bottom left, top right, bottom right, then bottom left, top
        // left, top right.
        const int32_t indices[6] = {0, 2, 1, 0, 3, 2};
        for (int i = 0; i < 4; ++i)
        {
            vertices.MutableElements()[i] = corners[i];
            // White at each corner of both quads, so they differ in colour only through "_Color"
            // below.
            colors.MutableElements()[i] = Color{1, 1, 1, 1};
        }
        for (int i = 0; i < 6; ++i)
            triangles.MutableElements()[i] = indices[i];
        // Vertices go in before triangles because the indices, 0 to 3, refer to them.
        m_Mesh->SetVertices(vertices);
        m_Mesh->SetColors(colors);
        m_Mesh->SetTriangles(triangles);

        Shader* shader = Shader::Find(pelmar::NewString("Hidden/Internal-Colored"));
        // Returning here leaves the quad with no mesh filter or renderer, so it cannot be drawn.
        if (shader == nullptr)
        {
            Event(base, "VisibilityLog", "Awake without a shader");
            return;
        }
        m_Material = NewObject<Material>();
        m_Material->ConstructWithShader(shader);
        m_Material->SetColor(pelmar::NewString("_Color"), late ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1});

        GameObject* owner = base.GetGameObject();
        owner->AddComponent<MeshFilter>()->SetMesh(m_Mesh);
        MeshRenderer* renderer = owner->AddComponent<MeshRenderer>();
        renderer->base.SetMaterial(m_Material);
        // Disabled in the same Awake that creates it, so the quad stays hidden until
        // PreRenderMover enables it.
        if (late)
            renderer->base.SetEnabled(false);
        Event(base, "VisibilityLog", "Awake");
    }
    void Update()
    {
        // The increment comes first in the condition, so both quads count their updates, but the
        // test holds on the third call alone and the name is fetched only then.
        if (++m_Updates == 3 && NameOf(base) == "Moving Quad")
        {
            // Centred at 5, the quad spans 4.6 to 5.4 on x and y.
            base.GetTransform()->SetPosition(Vector3{5.0f, 5.0f, 0.0f});
            Event(base, "VisibilityLog", "moved out of view");
        }
    }
    void OnBecameVisible() { Event(base, "VisibilityLog", "OnBecameVisible"); }
    void OnBecameInvisible() { Event(base, "VisibilityLog", "OnBecameInvisible"); }
    void OnWillRenderObject() { Event(base, "VisibilityLog", "OnWillRenderObject"); }
};
} // namespace rendertest

// C linkage and default visibility keep the name unmangled and exported, so it can be looked up in
// the loaded library.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace rendertest;
    constexpr uint32_t kPrivate = PELMAR_FIELD_ATTR_PRIVATE;
    pelmar::Registration registration(image);
    // Engine classes are imported before the script classes that build on them. The first import
    // to fail stops the chain, and its result is returned with none of this assembly's classes
    // registered.
    if (!ZeltoEngine::ImportCoreModuleClasses(registration) || !ZeltoEngine::ImportMeshClasses(registration) ||
        !ZeltoEngine::ImportGraphicsClasses(registration) || !ZeltoEngine::ImportCameraClasses(registration) ||
        !ZeltoEngine::ImportRendererClasses(registration))
        return registration.Result();
    registration.Class<TargetCamera>().Field(PELMAR_MEMBER(TargetCamera, m_Target), kPrivate).Method<&TargetCamera::Awake>("Awake");
    registration.Class<PreRenderMover>()
        .Field(PELMAR_MEMBER(PreRenderMover, m_PreRenders), kPrivate)
        .Method<&PreRenderMover::OnPreRender>("OnPreRender");
    // Fields and handlers become known to the runtime through this list, under the given names. A
    // new event handler on the struct needs its own Method entry here.
    registration.Class<VisibilityLog>()
        .Field(PELMAR_MEMBER(VisibilityLog, m_Updates), kPrivate)
        .Field(PELMAR_MEMBER(VisibilityLog, m_Mesh), kPrivate)
        .Field(PELMAR_MEMBER(VisibilityLog, m_Material), kPrivate)
        .Method<&VisibilityLog::Awake>("Awake")
        .Method<&VisibilityLog::Update>("Update")
        .Method<&VisibilityLog::OnBecameVisible>("OnBecameVisible")
        .Method<&VisibilityLog::OnBecameInvisible>("OnBecameInvisible")
        .Method<&VisibilityLog::OnWillRenderObject>("OnWillRenderObject");
    return registration.Result();
}

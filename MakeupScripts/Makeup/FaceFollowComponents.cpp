/*
 * Connects the face-following script components to the native tracking, game-loop and
 * object-placing logic. A component owns its native half, forwards script calls to it and deletes
 * it in OnDestroy. Data starts at the tracker component: the game loop hands its camera images to
 * the compositing component, and the placing logic moves, turns, scales and shows game objects
 * through a scene adapter. Both users find the tracker by object name in Start and keep its
 * address, so their frame calls first check that it still exists. Native objects that refer to
 * others are created after them and deleted before them.
 */
#include "MakeupScripts/Makeup/FaceFollowComponents.h"

#include "MakeupScripts/Compositing/SceneComponentMethod.h"
#include "MakeupScripts/Makeup/EffectControlComponents.h"

#include "MakeupScripts/Compositing/CameraImage.h"
#include "Platform/Pelmar/ScriptReflection.h"
#include "Platform/Pelmar/ScriptString.h"

#include <string>
#include <vector>

namespace tavrin::scripts
{
namespace
{
using ZeltoEngine::GameObject;
using ZeltoEngine::Object;

// A warning line in the engine's log, with the component as its context.
void Warn(ZeltoEngine::RediZizudezor* context, std::string_view line)
{
    constexpr int32_t kLogTypeWarning = 2;
    constexpr int32_t kLogOptionNoStacktrace = 1;
    // Bound by its full signature once, on the first warning, and reused by later ones.
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Log(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Log(kLogTypeWarning, kLogOptionNoStacktrace, pelmar::NewString(line), context ? context->Self() : nullptr);
}

makeup::Vec3 ToVec3(ZeltoEngine::Vector3 v)
{
    return {v.x, v.y, v.z};
}
ZeltoEngine::Vector3 ToVector3(makeup::Vec3 v)
{
    return {v.x, v.y, v.z};
}

// The tracker component on the object of that name, or null.
TrackerBehaviour* FindTracker()
{
    // Find may give null, and IsTrue is then asked about null rather than about a member of a null
    // object. A missing object and one without the component both end as a null result.
    GameObject* object = GameObject::Find(pelmar::NewString(kTrackerObjectName));
    if (!Object::IsTrue(object ? &object->base : nullptr))
        return nullptr;
    return object->GetComponent<TrackerBehaviour>();
}

// Whether a tracker component found earlier is still there: its native half
// goes with it (OnDestroy), so nothing that kept its address may use it after.
bool Alive(TrackerBehaviour* tracker)
{
    // The chain of bases leads down to the engine's Object part, which is what IsTrue takes.
    return tracker && Object::IsTrue(&tracker->base.base.base.base);
}

// Game objects held by strong GC handles, one handle per object; a
// handle is the scene object id the placing logic works with.
class EnginePoseScene final : public makeup::PoseScene
{
public:
    // Frees the handles of objects that were never removed; a strong handle left behind would keep
    // its object from being collected after this scene is gone.
    ~EnginePoseScene() override
    {
        for (uint32_t handle : m_Handles)
            pelmar_gchandle_free(handle);
    }
    // Gives the same id for the same object however often it is asked, because the list is
    // searched by object identity before a handle is made. With create false an unknown object
    // gives 0, which Remove takes as nothing to do.
    makeup::SceneObject Handle(GameObject* object, bool create)
    {
        for (uint32_t handle : m_Handles)
            if (pelmar_gchandle_get_target(handle) == object->Self())
                return handle;
        if (!create)
            return 0;
        m_Handles.push_back(pelmar_gchandle_new(object->Self(), 0));
        return m_Handles.back();
    }
    // Frees the handle and forgets it; an id that is not in the list is ignored. The id must not
    // be used afterwards, as it no longer leads to the object.
    void Release(makeup::SceneObject handle)
    {
        for (size_t i = 0; i < m_Handles.size(); ++i)
            if (m_Handles[i] == handle)
            {
                pelmar_gchandle_free(m_Handles[i]);
                m_Handles.erase(m_Handles.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    bool IsAlive(makeup::SceneObject object) const override
    {
        // The strong handle keeps the script object in memory even after the engine has destroyed
        // what it stands for, so finding a target is not enough and IsTrue has to decide.
        GameObject* go = Get(object);
        return Object::IsTrue(go ? &go->base : nullptr);
    }
    makeup::Vec3 Position(makeup::SceneObject object) const override
    {
        // Position and the setters below use the target without a null check. They need an id that
        // came from Handle and has not been released.
        return ToVec3(Get(object)->GetTransform()->GetPosition());
    }
    void SetPosition(makeup::SceneObject object, makeup::Vec3 position) override
    {
        Get(object)->GetTransform()->SetPosition(ToVector3(position));
    }
    void SetRotationEuler(makeup::SceneObject object, makeup::Vec3 degrees) override
    {
        Get(object)->GetTransform()->SetRotation(ZeltoEngine::Quaternion::Euler(ToVector3(degrees)));
    }
    void SetLocalScale(makeup::SceneObject object, makeup::Vec3 scale) override
    {
        Get(object)->GetTransform()->SetLocalScale(ToVector3(scale));
    }
    bool ActiveSelf(makeup::SceneObject object) const override { return Get(object)->GetActiveSelf(); }
    void SetActive(makeup::SceneObject object, bool active) override { Get(object)->SetActive(active); }

private:
    static GameObject* Get(makeup::SceneObject object)
    {
        // The id is the GC handle itself, so narrowing it back to 32 bits loses nothing. The
        // target is asked for on each call and no raw object address is stored.
        return reinterpret_cast<GameObject*>(pelmar_gchandle_get_target(static_cast<uint32_t>(object)));
    }
    std::vector<uint32_t> m_Handles;
};

// The frame's camera image as the filter graph reads it (plane 0, and the
// chroma planes of a planar layout). The bytes are the tracker's, borrowed:
// they stay valid through the next snapshot, and the graph uploads (or
// converts) them inside FeedImage.
class TrackedImageView final : public compositing::CameraImage
{
public:
    bool HasFormat(compositing::ImageFormat format) const override
    {
        // Format 0 marks a frame without an image, so it matches nothing, not even a question for
        // format 0.
        return frame.format != 0 && frame.format == static_cast<int32_t>(format);
    }
    compositing::ImagePlaneView GetPlane0() const override
    {
        return {frame.width, frame.height, frame.bytesPerPixel, frame.pixels, frame.size};
    }
    compositing::ImagePlaneView GetPlane(int32_t index) const override
    {
        if (index == 0)
            return GetPlane0();
        if (index < 1 || index > 2)
            return {};
        // Plane 0 lives in the frame's own fields and planes[] holds the rest, hence the shift by
        // one: index 2 reads planes[1]. An index such as -1 or 3 has already returned an empty
        // view.
        const makeup::TrackedPlane& plane = frame.planes[index - 1];
        return {plane.width, plane.height, plane.bytesPerPixel, plane.pixels, plane.size};
    }
    makeup::TrackedFrame frame;
};

// Hands each tracked frame's camera image to the compositing's pipeline
// manager component (its own assembly) through its script method
// "FeedImage", which takes the address of a camera-image pointer held
// through the call. The component is looked up on the first frame (every
// Awake has run by then) and again only when it has gone; a scene without
// it is said once in the log and its frames go nowhere.
class CompositingFrameSink final : public makeup::FrameSinkPort
{
public:
    explicit CompositingFrameSink(ZeltoEngine::RediZizudezor* owner)
        : m_Owner(owner), m_View(std::make_shared<TrackedImageView>()), m_Image(m_View)
    {
    }
    // A copy would share m_View, so two sinks would overwrite each other's frame.
    CompositingFrameSink(const CompositingFrameSink&) = delete;
    CompositingFrameSink& operator=(const CompositingFrameSink&) = delete;

    // The component sizes its screen filler from the image's plane 0.
    void SetScreenSizes(int32_t, int32_t, int32_t, int32_t) override {}
    void SetInputImage(const makeup::TrackedFrame& frame) override
    {
        // Asked for before the pixels are checked, so a scene without compositing is reported as
        // such and not as a frame without pixels.
        PelmarObject* component = m_Feed.Component();
        if (!component)
        {
            Once(m_SaidAbsent, "GameLoop: no compositing in this scene; tracked frames are not handed on");
            return;
        }
        if (!frame.pixels || frame.format == 0)
        {
            Once(m_SaidNoPixels, "GameLoop: the tracked camera image has no readable pixels; it is not composited");
            return;
        }
        // One view, refilled each frame: no allocation per frame.
        m_View->frame = frame;
        // Two steps of indirection: the script method takes a 64-bit integer holding the address
        // of m_Image, and the invoke call takes a pointer to that integer. Both stay in place
        // until the call returns.
        int64_t address = reinterpret_cast<int64_t>(&m_Image);
        void* args[] = {&address};
        PelmarObject* exception = nullptr;
        pelmar_runtime_invoke(m_Feed.Method(), component, args, &exception);
        // An exception from the script method is caught here and does not reach the game loop. It
        // is logged the first time, and later frames are still offered.
        if (exception)
            Once(m_SaidRaised, "GameLoop: the compositing refused the camera image");
    }
    void SetCameraViewShader(std::string_view) override {}

private:
    void Once(bool& said, std::string_view line)
    {
        // Each kind of trouble has its own flag, so a fault that repeats every frame gives one
        // line while a different one is still reported.
        if (!said)
            Warn(m_Owner, line);
        said = true;
    }

    ZeltoEngine::RediZizudezor* m_Owner;
    // Has to stay declared before m_Image: members are initialised in declaration order, and
    // m_Image is built from this pointer.
    std::shared_ptr<TrackedImageView> m_View;
    compositing::CameraImagePtr m_Image;
    CompositingComponentMethod m_Feed{"FeedImage"};
    bool m_SaidAbsent = false;
    bool m_SaidNoPixels = false;
    bool m_SaidRaised = false;
};
} // namespace

// ---- Tracker ----------------------------------------------------------------

makeup::Tracker& TrackerBehaviour::Native()
{
    // Made on first use because another component's Start may ask for the tracker before any
    // script has called it. The factory comes first, as the tracker is built on a reference to it.
    if (!m_Native)
    {
        m_Factory = new makeup::BridgeTrackerFactory();
        m_Native = new makeup::Tracker(*m_Factory, [this](std::string_view line) { Warn(&base, line); });
        // A path already in the field wins. Otherwise the default is written back to the field, so
        // scripts can read which file is in use.
        if (!trackerConfigFile)
            trackerConfigFile = pelmar::NewString(makeup::Tracker::kDefaultConfigFile);
        m_Native->SetConfigFile(pelmar::ToUtf8(trackerConfigFile));
    }
    return *m_Native;
}

// Deletes the tracker before the factory it refers to. Nulling both pointers means that a second
// call deletes nothing. Other components may still hold the tracker's address, which is why they
// test Alive first.
void TrackerBehaviour::OnDestroy()
{
    delete m_Native;
    m_Native = nullptr;
    delete m_Factory;
    m_Factory = nullptr;
}

// Sets the field before calling Native(), so a tracker first made by this very call starts from
// the new path and not from the default.
void TrackerBehaviour::SetTrackerConfigFile(PelmarString* path)
{
    trackerConfigFile = path;
    Native().SetConfigFile(path ? pelmar::ToUtf8(path) : std::string());
}

void TrackerBehaviour::SetFrameProvider(int64_t address)
{
    Native().SetFrameProvider(address);
}

void TrackerBehaviour::UpdateData()
{
    Native().UpdateData();
}

ZeltoEngine::Vector3 TrackerBehaviour::GetFaceTranslation()
{
    return ToVector3(Native().FaceTranslation());
}

ZeltoEngine::Vector3 TrackerBehaviour::GetFaceRotation()
{
    return ToVector3(Native().FaceRotation());
}

// ---- GameLoop ---------------------------------------------------------------

void GameLoopBehaviour::Start()
{
    if (m_Native)
        return; // the engine runs Start once; a second call keeps what the first made
    // May be null in a scene without a tracker; the loop is still made and is given a null
    // tracker.
    tracker = FindTracker();
    m_Sink = new CompositingFrameSink(&base);
    // The loop keeps a reference to the sink, so the sink has to exist first and be deleted later.
    // Taking tracker->Native() here also makes the native tracker if nothing has asked for it yet.
    m_Native = new makeup::GameLoop(tracker ? &tracker->Native() : nullptr, *m_Sink,
                                    [this](std::string_view line) { Warn(&base, line); });
    static pelmar::InternalCall<int32_t()> s_Platform("ZeltoEngine.Application::get_platform()");
    static pelmar::InternalCall<PelmarString*()> s_DataPath("ZeltoEngine.Application::get_dataPath()");
    static pelmar::InternalCall<PelmarString*()> s_PersistentPath("ZeltoEngine.Application::get_persistentDataPath()");
    static pelmar::InternalCall<PelmarString*()> s_StreamingPath("ZeltoEngine.Application::get_streamingAssetsPath()");
    auto text = [](PelmarString* s) { return s ? pelmar::ToUtf8(s) : std::string(); };
    // Which of the three folders counts depends on the platform value. The result may hold no
    // path, and it is passed to the loop in that form too.
    const std::optional<std::string> config =
        makeup::ConfigFilePath(s_Platform(), text(s_DataPath()), text(s_PersistentPath()), text(s_StreamingPath()));
    // Must exist before the loop starts, because the function handed to Start makes the effect
    // controller from it. That function captures the binding pointer itself, not this component.
    m_Binding = NewEffectControlBinding(&base);
    EffectControlBinding* binding = m_Binding;
    m_Native->Start([binding] { return MakeEffectController(*binding); }, config, 0);
}

// Frees the loop, then the binding, then the sink, the reverse of the order in which Start made
// them. Usable calls this as well when the tracker has gone, so it may run twice; the nulled
// pointers make the later run do nothing to the loop or the sink.
void GameLoopBehaviour::OnDestroy()
{
    // The controller (in the loop) before what it is bound to.
    delete m_Native;
    m_Native = nullptr;
    DestroyEffectControlBinding(m_Binding);
    m_Binding = nullptr;
    delete m_Sink;
    m_Sink = nullptr;
}

bool GameLoopBehaviour::Usable()
{
    // No loop means that Start has not run or that the loop was already torn down. Script calls
    // are then dropped quietly.
    if (!m_Native)
        return false;
    // A loop that started without a tracker passes this test and keeps running; it stops just when
    // a tracker it had is gone.
    if (tracker && !Alive(tracker))
    {
        // The tracker component went away with its native half: the loop
        // stops here rather than reach it.
        Warn(&base, "GameLoop: the tracker component is gone; tracking stops");
        // Clears m_Native, so the next frame leaves at the first test and the warning is not
        // repeated.
        OnDestroy();
        return false;
    }
    return true;
}

void GameLoopBehaviour::SetFrameProviderPointer(PelmarString* text)
{
    // A text given before Start has run is dropped, not kept for later. A null text reaches the
    // loop as an empty one.
    if (Usable())
        m_Native->SetFrameProviderPointer(text ? pelmar::ToUtf8(text) : std::string());
}

void GameLoopBehaviour::Update()
{
    if (Usable())
        m_Native->Update();
}

// ---- ControllableObjects ----------------------------------------------------

makeup::ControllableObjects& ControllableObjectsBehaviour::Native()
{
    // The scene and the logic are made together, scene first because the logic refers to it, so
    // m_Scene is set whenever m_Native is. Being made on demand, they also let a script add
    // objects before Start.
    if (!m_Native)
    {
        m_Scene = new EnginePoseScene();
        m_Native = new makeup::ControllableObjects(*m_Scene, [this](std::string_view line) { Warn(&base, line); });
    }
    return *m_Native;
}

void ControllableObjectsBehaviour::Start()
{
    tracker = FindTracker();
    Native().Start(tracker ? &tracker->Native() : nullptr);
}

void ControllableObjectsBehaviour::LateUpdate()
{
    // The tracker's OnDestroy has freed the native tracker the logic was given, so the logic is
    // restarted with null before this frame's work. Clearing the field makes this happen once.
    if (tracker && !Alive(tracker))
    {
        tracker = nullptr;
        Native().Start(nullptr);
    }
    Native().LateUpdate();
}

// The logic goes first because it works through the scene; deleting the scene then frees the
// remaining GC handles.
void ControllableObjectsBehaviour::OnDestroy()
{
    delete m_Native;
    m_Native = nullptr;
    delete m_Scene;
    m_Scene = nullptr;
}

void ControllableObjectsBehaviour::Add(GameObject* object)
{
    if (!object)
        return;
    // Called for its effect alone: it creates m_Scene, which the next line reads.
    Native();
    Native().Add(static_cast<EnginePoseScene*>(m_Scene)->Handle(object, true));
}

void ControllableObjectsBehaviour::Remove(GameObject* object)
{
    if (!object)
        return;
    Native();
    auto* scene = static_cast<EnginePoseScene*>(m_Scene);
    // Looks the object up without creating a handle, so removing something that was never added
    // changes nothing.
    const makeup::SceneObject handle = scene->Handle(object, false);
    if (!handle)
        return;
    // The logic drops the id while it is still valid; the handle behind it is freed just
    // afterwards.
    Native().Remove(handle);
    scene->Release(handle);
}

// Hands out the tracker as a lip-point source by writing a pointer into the caller's variable,
// whose address arrives as an integer; 0 is ignored. The pointer is borrowed and holds until the
// tracker component's OnDestroy.
void TrackerBehaviour::LipPointsAt(int64_t slotAddress)
{
    if (slotAddress == 0)
        return;
    // Converted to the base type before it is stored, since a base part need not begin at the same
    // address as the whole tracker and the reader sees a plain LipPointSource pointer.
    const makeup::LipPointSource* source = &Native();
    *reinterpret_cast<const makeup::LipPointSource**>(slotAddress) = source;
}

// Expects the core module's classes to be imported already; the assembly's entry point returns
// early when that import fails. Script values, such as the config path and the tracker reference,
// are declared with Field, and plain C++ pointers with Native.
void RegisterFaceFollowComponents(pelmar::Registration& registration)
{
    constexpr uint32_t kPrivate = PELMAR_FIELD_ATTR_PRIVATE;
    registration.Class<TrackerBehaviour>()
        .Field(PELMAR_MEMBER(TrackerBehaviour, trackerConfigFile))
        .Native(PELMAR_NATIVE_MEMBER(TrackerBehaviour, m_Factory))
        .Native(PELMAR_NATIVE_MEMBER(TrackerBehaviour, m_Native))
        .Method<&TrackerBehaviour::Awake>("Awake")
        .Method<&TrackerBehaviour::OnDestroy>("OnDestroy")
        .Method<&TrackerBehaviour::SetTrackerConfigFile>("SetTrackerConfigFile")
        .Method<&TrackerBehaviour::SetFrameProvider>("SetFrameProvider")
        .Method<&TrackerBehaviour::UpdateData>("UpdateData")
        .Method<&TrackerBehaviour::LipPointsAt>("LipPointsAt")
        .Property<&TrackerBehaviour::GetStatus>("Status")
        .Property<&TrackerBehaviour::GetIsTrackOk>("IsTrackOk")
        .Property<&TrackerBehaviour::GetFaceTranslation>("FaceTranslation")
        .Property<&TrackerBehaviour::GetFaceRotation>("FaceRotation");
    // The tracker reference is registered as private because Start fills it in by lookup.
    registration.Class<GameLoopBehaviour>()
        .Field(PELMAR_MEMBER(GameLoopBehaviour, tracker), kPrivate)
        .Native(PELMAR_NATIVE_MEMBER(GameLoopBehaviour, m_Native))
        .Native(PELMAR_NATIVE_MEMBER(GameLoopBehaviour, m_Sink))
        .Native(PELMAR_NATIVE_MEMBER(GameLoopBehaviour, m_Binding))
        .Method<&GameLoopBehaviour::Start>("Start")
        .Method<&GameLoopBehaviour::OnDestroy>("OnDestroy")
        .Method<&GameLoopBehaviour::SetFrameProviderPointer>("SetFrameProviderPointer")
        .Method<&GameLoopBehaviour::Update>("Update");
    registration.Class<ControllableObjectsBehaviour>()
        .Field(PELMAR_MEMBER(ControllableObjectsBehaviour, tracker), kPrivate)
        .Native(PELMAR_NATIVE_MEMBER(ControllableObjectsBehaviour, m_Scene))
        .Native(PELMAR_NATIVE_MEMBER(ControllableObjectsBehaviour, m_Native))
        .Method<&ControllableObjectsBehaviour::Start>("Start")
        .Method<&ControllableObjectsBehaviour::LateUpdate>("LateUpdate")
        .Method<&ControllableObjectsBehaviour::OnDestroy>("OnDestroy")
        .Method<&ControllableObjectsBehaviour::Add>("Add")
        .Method<&ControllableObjectsBehaviour::Remove>("Remove")
        .Property<&ControllableObjectsBehaviour::GetCount>("Count");
}
} // namespace tavrin::scripts

/*
 * Runs the compositing behind a script component whose methods forward to a native state object,
 * made in Awake and deleted in OnDestroy. Awake looks up the two endpoint objects, attaches their
 * behaviours and builds the pipeline between them; if that fails the pipeline stays null and the
 * per-frame calls do nothing. Camera images and pipe requests from other assemblies arrive as
 * addresses and are turned back into C++ objects here. The state's members refer to one another,
 * so both their declaration order and the steps of the destructor matter.
 */
#include "MakeupScripts/Compositing/CompositingComponents.h"

#include "MakeupScripts/Compositing/BrightSpotsGPUFilter.h"
#include "MakeupScripts/Compositing/CompositingContext.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/CompositingPipeline.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/PipeRequests.h"
#include "MakeupScripts/Compositing/Resources.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"
#include "MakeupScripts/Compositing/SceneComponentMethod.h"

namespace tavrin::compositing
{
// The scene's tracker component, in the makeup components' assembly, asked
// for its lip points at each frame the lip-gloss filter measures; none while
// the scene has no tracker.
class SceneTrackerLips final : public LipPointsLookup
{
public:
    const makeup::LipPointSource* Find() override
    {
        PelmarObject* component = m_LipPoints.Component();
        if (component == nullptr)
            return nullptr;
        // The script method gets the address of this local as an integer and answers by writing
        // through it; the invoke's own return value is ignored. If nothing is written, the result
        // stays null.
        const makeup::LipPointSource* source = nullptr;
        int64_t slot = reinterpret_cast<int64_t>(&source);
        void* args[] = {&slot};
        PelmarObject* exception = nullptr;
        pelmar_runtime_invoke(m_LipPoints.Method(), component, args, &exception);
        // A script exception counts as having no lip points, so one failing lookup does not stop
        // the frame.
        return exception == nullptr ? source : nullptr;
    }

private:
    scripts::SceneComponentMethod m_LipPoints{"TavrinMakeupComponents.dll", "Tracker", "LipPointsAt"};
};

// The component's native half: the engine side (script graphics and scene,
// camera callbacks and hooks), the compositing's context, the endpoints'
// behaviours and the pipeline between them.
class PipelineComponentState
{
public:
    PipelineComponentState() = default;
    // Takes things down from the user to the used: the request handler refers to the pipeline's
    // manager, and the display is bound to it, so both let go before the pipeline is freed. The
    // remaining members are then destroyed in reverse order of declaration.
    ~PipelineComponentState()
    {
        m_Requests.reset();
        if (m_Display != nullptr)
            m_Display->BoundChangeTo(nullptr); // the chain goes first
        m_Pipeline.reset();
        // Every behaviour the compositing put on a scene object refers to
        // this context: they end here, before it goes.
        m_Graphics.EndBehaviours();
    }
    PipelineComponentState(const PipelineComponentState&) = delete;
    PipelineComponentState& operator=(const PipelineComponentState&) = delete;

    // Either early return leaves m_Pipeline and m_Requests null, which the other methods check.
    // Without a video filter the two behaviours stay attached, but nothing is built on them.
    void Awake()
    {
        SceneObject* videoObject = m_Graphics.Find(names::kVideoObject);
        SceneObject* displayObject = m_Graphics.Find(names::kDisplayObject);
        if (videoObject == nullptr || displayObject == nullptr)
        {
            std::string message = "The compositing needs the scene objects \"";
            message += names::kVideoObject;
            message += "\" and \"";
            message += names::kDisplayObject;
            message += "\"; it stays off";
            m_Graphics.LogError(message);
            return;
        }
        // The video first: its raw-input filter is the pipeline's input.
        m_Video = &AddComponent<Video>(*videoObject, m_Context, m_Objects);
        m_Display = &AddComponent<Display>(*displayObject, m_Context, m_Objects);
        if (m_Video->VideoFilter() == nullptr)
            return; // the missing camera was logged where it was found missing
        m_Display->ShowCameraImageOf(m_Video->VideoFilter());
        m_Pipeline = std::make_unique<CompositingPipeline>(m_Context, m_Graphics, m_Objects, m_Video->VideoFilter(),
                                                           *m_Display);
        // The display draws its change only where the chained pipes drew.
        m_Display->BoundChangeTo(&m_Pipeline->Manager());
        m_Requests = std::make_unique<PipeRequestHandler>(m_Pipeline->Manager(), m_Graphics);
        RegisterLipGlossFilter(m_Pipeline->Filters(), m_TrackerLips, m_Objects.Filler());
    }
    void Start()
    {
        if (m_Pipeline != nullptr)
            m_Pipeline->Start();
    }
    void Update()
    {
        if (m_Pipeline != nullptr)
            m_Pipeline->Update();
    }
    void LateUpdate()
    {
        if (m_Pipeline == nullptr)
            return;
        m_Objects.Filler().LateUpdate();
        // The chain's changes of the frame are made: the display chooses
        // what it draws before anything renders.
        m_Display->PrepareFrame();
    }
    void FeedImage(CameraImagePtr image)
    {
        if (m_Video == nullptr || m_Video->VideoFilter() == nullptr || image == nullptr)
            return;
        // The size is read before the image is moved away below. A plane 0 of 640 by 480 sets both
        // the image and the texture size of the filler to 640 by 480.
        const ImagePlaneView plane = image->GetPlane0();
        ScreenFiller& filler = m_Objects.Filler();
        filler.ImageWidth = filler.TexWidth = plane.width;
        filler.ImageHeight = filler.TexHeight = plane.height;
        m_Video->VideoFilter()->SetInputImage(std::move(image));
    }
    PipelineManager* Manager() const { return m_Pipeline != nullptr ? &m_Pipeline->Manager() : nullptr; }
    // Without a pipeline the pipe is set to 0, so the caller does not go on with a stale value
    // from the request it passed in.
    bool Request(PipeRequest& request)
    {
        if (m_Requests == nullptr)
        {
            request.pipe = 0;
            return false;
        }
        return m_Requests->Handle(request);
    }
    RawInputFilter* VideoInput() const { return m_Video != nullptr ? m_Video->VideoFilter().get() : nullptr; }

private:
    // Declared first because the helpers below take it by reference: it is built before them and
    // destroyed after them. The same holds down to m_Context, which refers to the callbacks,
    // objects and resources above it.
    ScriptGraphics m_Graphics;
    CameraCallbacks m_Callbacks{m_Graphics};
    ScriptCameraHooks m_Hooks{m_Graphics, m_Callbacks};
    ScenePassObjects m_Objects{m_Graphics};
    Resources m_Resources{m_Graphics, m_Graphics};
    CompositingContext m_Context{m_Callbacks, m_Objects, m_Resources, m_Graphics, m_Graphics};
    // Not owned here: the behaviours live on their scene objects, and these pointers are null
    // until Awake has attached them.
    Video* m_Video = nullptr;
    Display* m_Display = nullptr;
    SceneTrackerLips m_TrackerLips; // outlives the pipeline's filters
    std::unique_ptr<CompositingPipeline> m_Pipeline;
    std::unique_ptr<PipeRequestHandler> m_Requests;
};

// A second Awake keeps the existing state. The pointer stays set even when the state's own Awake
// gives up, so a non-null m_Native does not mean there is a pipeline; Manager tells that.
void PipelineManagerComponent::Awake()
{
    if (m_Native != nullptr)
        return;
    m_Native = new PipelineComponentState();
    m_Native->Awake();
}

void PipelineManagerComponent::Start()
{
    if (m_Native != nullptr)
        m_Native->Start();
}

void PipelineManagerComponent::Update()
{
    if (m_Native != nullptr)
        m_Native->Update();
}

void PipelineManagerComponent::LateUpdate()
{
    if (m_Native != nullptr)
        m_Native->LateUpdate();
}

// Clearing the pointer turns every later call into a no-op and makes a repeated OnDestroy
// harmless, since deleting null does nothing.
void PipelineManagerComponent::OnDestroy()
{
    delete m_Native;
    m_Native = nullptr;
}

PipelineManager* PipelineManagerComponent::Manager() { return m_Native != nullptr ? m_Native->Manager() : nullptr; }

RawInputFilter* PipelineManagerComponent::VideoInput()
{
    return m_Native != nullptr ? m_Native->VideoInput() : nullptr;
}

void PipelineManagerComponent::FeedImage(CameraImagePtr image)
{
    if (m_Native != nullptr)
        m_Native->FeedImage(std::move(image));
}

// The address must point to a live CameraImagePtr for the length of the call. It is read as const
// and copied into FeedImage, so the caller's own pointer keeps its image.
void PipelineManagerComponent::FeedImageAt(int64_t address)
{
    if (address != 0)
        FeedImage(*reinterpret_cast<const CameraImagePtr*>(address));
}

bool PipelineManagerComponent::PipeRequestAt(int64_t address)
{
    // Refused here, the request is left untouched; with a native state but no pipeline, Request
    // also sets its pipe to 0.
    if (address == 0 || m_Native == nullptr)
        return false;
    return m_Native->Request(*reinterpret_cast<PipeRequest*>(address));
}

// The strings are the names scripts call. "FeedImage" and "PipeRequest" lead to the variants that
// take an address, while the C++ FeedImage with an image pointer is not registered.
void RegisterCompositingComponents(pelmar::Registration& registration)
{
    RegisterCompositingScriptClasses(registration);
    registration.Class<PipelineManagerComponent>()
        .Native(PELMAR_NATIVE_MEMBER(PipelineManagerComponent, m_Native))
        .Method<&PipelineManagerComponent::Awake>("Awake")
        .Method<&PipelineManagerComponent::Start>("Start")
        .Method<&PipelineManagerComponent::Update>("Update")
        .Method<&PipelineManagerComponent::LateUpdate>("LateUpdate")
        .Method<&PipelineManagerComponent::OnDestroy>("OnDestroy")
        .Method<&PipelineManagerComponent::FeedImageAt>("FeedImage")
        .Method<&PipelineManagerComponent::PipeRequestAt>("PipeRequest");
}
} // namespace tavrin::compositing

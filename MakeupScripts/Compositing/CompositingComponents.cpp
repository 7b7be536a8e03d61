#include "MakeupScripts/Compositing/CompositingComponents.h"

#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/CompositingContext.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
#include "MakeupScripts/Compositing/PipelineManager.h"
#include "MakeupScripts/Compositing/RenderQueueManager.h"
#include "MakeupScripts/Compositing/Resources.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"
#include "MakeupScripts/Compositing/ScenePipeFilterFactory.h"

namespace tavrin::compositing
{
class CompositingPipeline
{
public:
    CompositingPipeline() = default;
    ~CompositingPipeline()
    {
        m_Manager.reset();
        m_Factory.reset();
        m_Queues.reset();
        m_Globals.reset();
        m_Colors.reset();
        m_Filters.reset();
        // Every behaviour the compositing put on a scene object refers to
        // this context: they end here, before it goes.
        m_Graphics.EndBehaviours();
    }
    CompositingPipeline(const CompositingPipeline&) = delete;
    CompositingPipeline& operator=(const CompositingPipeline&) = delete;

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
        m_Video = &AddComponent<Video>(*videoObject, m_Context, m_Objects);
        m_Display = &AddComponent<Display>(*displayObject, m_Context, m_Objects);
        if (m_Video->VideoFilter() == nullptr)
            return; // the missing camera was logged where it was found missing
        m_Filters = std::make_unique<MonoInputFilterFactory>(m_Context);
        m_Colors = std::make_unique<ColorFilterFactory>(m_Context, m_Graphics);
        m_Globals = std::make_unique<GlobalFilterRepository>(m_Context, *m_Filters, m_Graphics, m_Objects.Filler());
        m_Queues = std::make_unique<RenderQueueManager>(m_Graphics, m_Objects.Filler(), m_Globals.get(),
                                                        m_Video->VideoFilter().get());
        m_Factory = std::make_unique<ScenePipeFilterFactory>(m_Context, m_Graphics, *m_Colors, *m_Filters, *m_Globals);
        m_Manager = std::make_unique<PipelineManager>(m_Graphics, m_Objects.Filler(), *m_Queues, *m_Factory,
                                                      m_Video->VideoFilter(), *m_Display);
    }
    void Start()
    {
        if (m_Manager != nullptr)
            m_Manager->Start();
    }
    void Update()
    {
        if (m_Manager != nullptr)
            m_Manager->Update();
    }
    void LateUpdate()
    {
        if (m_Manager != nullptr)
            m_Objects.Filler().LateUpdate();
    }
    void FeedImage(CameraImagePtr image)
    {
        if (m_Video == nullptr || m_Video->VideoFilter() == nullptr || image == nullptr)
            return;
        const ImagePlaneView plane = image->GetPlane0();
        ScreenFiller& filler = m_Objects.Filler();
        filler.ImageWidth = filler.TexWidth = plane.width;
        filler.ImageHeight = filler.TexHeight = plane.height;
        m_Video->VideoFilter()->SetInputImage(std::move(image));
    }
    PipelineManager* Manager() const { return m_Manager.get(); }
    RawInputFilter* VideoInput() const { return m_Video != nullptr ? m_Video->VideoFilter().get() : nullptr; }

private:
    ScriptGraphics m_Graphics;
    CameraCallbacks m_Callbacks{m_Graphics};
    ScriptCameraHooks m_Hooks{m_Graphics, m_Callbacks};
    ScenePassObjects m_Objects{m_Graphics};
    Resources m_Resources{m_Graphics, m_Graphics};
    CompositingContext m_Context{m_Callbacks, m_Objects, m_Resources, m_Graphics, m_Graphics};
    Video* m_Video = nullptr;
    Display* m_Display = nullptr;
    std::unique_ptr<MonoInputFilterFactory> m_Filters;
    std::unique_ptr<ColorFilterFactory> m_Colors;
    std::unique_ptr<GlobalFilterRepository> m_Globals;
    std::unique_ptr<RenderQueueManager> m_Queues;
    std::unique_ptr<ScenePipeFilterFactory> m_Factory;
    std::unique_ptr<PipelineManager> m_Manager;
};

void PipelineManagerComponent::Awake()
{
    if (m_Native != nullptr)
        return;
    m_Native = new CompositingPipeline();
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

void RegisterCompositingComponents(pelmar::Registration& registration)
{
    RegisterCompositingScriptClasses(registration);
    registration.Class<PipelineManagerComponent>()
        .Native(PELMAR_NATIVE_MEMBER(PipelineManagerComponent, m_Native))
        .Method<&PipelineManagerComponent::Awake>("Awake")
        .Method<&PipelineManagerComponent::Start>("Start")
        .Method<&PipelineManagerComponent::Update>("Update")
        .Method<&PipelineManagerComponent::LateUpdate>("LateUpdate")
        .Method<&PipelineManagerComponent::OnDestroy>("OnDestroy");
}
} // namespace tavrin::compositing

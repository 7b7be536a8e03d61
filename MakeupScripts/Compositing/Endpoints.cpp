#include "MakeupScripts/Compositing/Endpoints.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <optional>
#include <string>

namespace tavrin::compositing
{
void Video::Awake()
{
    SceneObject& object = GetGameObject();
    SceneObject* camera =
        AsSceneObject(m_Objects.GetFakeFilterCamera(std::string(object.GetName()), names::kVideoLayer));
    if (!compositing::IsAlive(camera))
        return;
    camera->SetParent(&object);
    m_VideoFilter = std::make_shared<RawInputFilter>(m_Context, camera);
}

void Video::OnDestroy()
{
    if (m_VideoFilter)
        m_VideoFilter->Delete();
    m_VideoFilter.reset();
}

void Display::OnDestroy()
{
    if (m_Subscribed)
        m_Context.callbacks.OnPreRender().Remove(CameraCallbacks::Callback::Bind<&Display::OnPreRender>(this));
    m_Subscribed = false;
    // The video filter's copy is everybody's again.
    if (const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock(); video && video->GetCPUFilter())
        video->GetCPUFilter()->SetCopyWanted(true);
    SetCameraBase(nullptr);
    m_CameraAlone = false;
    m_CameraCopied = false;
    m_CameraRenderer = nullptr;
    m_CameraMaterial = nullptr;
    m_DisplayRenderer = nullptr;
    m_CameraGiven.reset();
    m_Input = nullptr;
    m_Material = nullptr;
    if (m_DisplayFilter)
        m_DisplayFilter->Delete();
    m_DisplayFilter.reset();
}

void Display::Awake()
{
    SceneObject& object = GetGameObject();
    m_CameraObject = AsSceneObject(
        m_Objects.GetFilterCamera(std::string(object.GetName()), names::kCopyFilter, names::kDisplayLayer));
    if (!compositing::IsAlive(m_CameraObject))
        return;
    m_CameraObject->SetParent(&object);
    // The display plane stays drawn: nothing switches it off after a render.
    if (TagCulling* culling = GetComponent<TagCulling>(*m_CameraObject))
        culling->SetEnabled(false);
    m_DisplayFilter.reset();
}

void Display::Connect(FilterPtr input)
{
    m_Input = input.get();
    // A composited input shows from this render on, with the copy its
    // pipes read: the frame's choice is not waited for.
    if (m_CameraAlone)
    {
        const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock();
        if (m_Input != video.get())
            SetCameraAlone(false, false, video);
    }
    if (m_DisplayFilter)
    {
        m_DisplayFilter->Connect(std::move(input));
        return;
    }
    if (!compositing::IsAlive(m_CameraObject))
        return;
    // Asked of the factory directly: a scene without the display material
    // (older data, tests of the chain alone) is not an error.
    std::string displayPath(names::kMaterialsFolder);
    displayPath += names::kDisplayMaterial;
    std::shared_ptr<Material> material = m_Context.graphics.LoadMaterial(displayPath);
    const bool showsCamera = material != nullptr;
    if (!showsCamera)
        material = m_Context.resources.LoadMaterial(names::kCopyMaterial);
    GameObject* plane = m_Objects.InitializePlaneObject(m_CameraObject, m_Objects.GetRenderTag(m_CameraObject),
                                                        names::kDisplayLayer);
    if (plane == nullptr)
        return;
    if (SceneRenderer* renderer = AsSceneObject(plane)->GetOwnRenderer())
    {
        renderer->SetMaterial(std::move(material));
        renderer->SetEnabled(true);
        m_Material = showsCamera ? renderer->GetMaterial() : nullptr;
        m_DisplayRenderer = renderer;
    }
    // The camera image alone: a second plane over the same view, drawn
    // instead of the first in the frames PrepareFrame chooses it for.
    std::string cameraPath(names::kMaterialsFolder);
    cameraPath += names::kDisplayCameraMaterial;
    std::shared_ptr<Material> cameraMaterial =
        m_Material != nullptr && m_DisplayRenderer != nullptr ? m_Context.graphics.LoadMaterial(cameraPath) : nullptr;
    if (cameraMaterial != nullptr)
    {
        GameObject* cameraPlane = m_Objects.InitializePlaneObject(m_CameraObject, m_Objects.GetRenderTag(m_CameraObject),
                                                                  names::kDisplayLayer);
        if (SceneRenderer* renderer = cameraPlane != nullptr ? AsSceneObject(cameraPlane)->GetOwnRenderer() : nullptr)
        {
            renderer->SetMaterial(std::move(cameraMaterial));
            renderer->SetEnabled(false);
            m_CameraMaterial = renderer->GetMaterial();
            m_CameraRenderer = m_CameraMaterial != nullptr ? renderer : nullptr;
        }
    }
    const FilterMasks masks;
    m_DisplayFilter =
        std::make_shared<SingleInputGPUFilter>(m_Context, m_CameraObject, plane, std::move(input), &masks,
                                               std::span<const FilterParameterTemplate>{});
    if (m_Material != nullptr && !m_Subscribed)
    {
        m_Context.callbacks.OnPreRender().Add(CameraCallbacks::Callback::Bind<&Display::OnPreRender>(this));
        m_Subscribed = true;
    }
}

void Display::PrepareFrame()
{
    const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock();
    bool alone = false;
    if (m_CameraRenderer != nullptr && m_DisplayRenderer != nullptr && m_DisplayFilter && video &&
        m_Input == video.get() && video->GetCPUFilter())
    {
        const std::shared_ptr<Texture2D>& texture = video->GetCPUFilter()->GetUploadTexture();
        const ScreenFiller& filler = m_Objects.Filler();
        const std::optional<ImageRegion> part = filler.VisibleImagePart();
        Scene& scene = m_Objects.GetScene();
        // Pixel for pixel only: the screen is the image's size, the fit
        // crops nothing and the texture holds exactly the image. Any other
        // framing is scaled, and scaling is the display material's.
        alone = texture != nullptr && part && part->x == 0.0f && part->y == 0.0f && part->width == 1.0f &&
                part->height == 1.0f && scene.ScreenWidth() == filler.ImageWidth &&
                scene.ScreenHeight() == filler.ImageHeight && texture->GetWidth() == filler.ImageWidth &&
                texture->GetHeight() == filler.ImageHeight;
    }
    // A copy where the display camera can make one, else the plane.
    const bool copied = alone && SetCameraBase(video->GetCPUFilter()->GetUploadTexture());
    if (alone && !copied)
        UpdateCameraAloneInputs(*video);
    SetCameraAlone(alone, copied, video);
}

bool Display::SetCameraBase(const std::shared_ptr<Texture2D>& image)
{
    if (image == m_CameraBase)
        return image != nullptr;
    SceneCamera* camera = compositing::IsAlive(m_CameraObject) ? m_CameraObject->GetSceneCamera() : nullptr;
    const bool taken = camera != nullptr && image != nullptr && camera->SetBaseImage(image);
    if (!taken && camera != nullptr && m_CameraBase != nullptr)
        camera->SetBaseImage(nullptr);
    m_CameraBase = taken ? image : nullptr;
    return taken;
}

void Display::SetCameraAlone(bool alone, bool copied, const std::shared_ptr<RawInputFilter>& video)
{
    if (!alone)
    {
        SetCameraBase(nullptr);
        copied = false;
    }
    if (alone == m_CameraAlone && copied == m_CameraCopied)
        return;
    m_CameraCopied = copied;
    if (m_CameraRenderer != nullptr)
        m_CameraRenderer->SetEnabled(alone && !copied);
    if (m_DisplayRenderer != nullptr)
        m_DisplayRenderer->SetEnabled(!alone);
    if (alone == m_CameraAlone)
        return;
    m_CameraAlone = alone;
    // The half-size copy is read by the display's chain picture and by the
    // pipes; with the camera image alone on screen nobody reads it.
    if (video && video->GetCPUFilter())
        video->GetCPUFilter()->SetCopyWanted(!alone);
}

void Display::UpdateCameraAloneInputs(const RawInputFilter& video)
{
    const SingleInputCPUFilter& upload = *video.GetCPUFilter();
    CameraAloneInputs now;
    now.camera = upload.GetUploadTexture();
    now.swapRedBlue = upload.UploadSwapsRedBlue();
    const float width = static_cast<float>(upload.GetUploadTexture()->GetWidth());
    const float height = static_cast<float>(upload.GetUploadTexture()->GetHeight());
    // The view runs bottom row first, the texture top row first.
    now.rect = Vector4{0.0f, 1.0f, 1.0f, -1.0f};
    now.size = Vector4{width, height, 0.0f, 0.0f};
    const bool first = !m_CameraGiven.has_value();
    if (first || now.camera != m_CameraGiven->camera)
        m_CameraMaterial->SetTexture("_CameraTex", now.camera);
    if (first || now.rect != m_CameraGiven->rect)
        m_CameraMaterial->SetVector("_CameraRect", now.rect);
    if (first || now.size != m_CameraGiven->size)
        m_CameraMaterial->SetVector("_CameraSize", now.size);
    if (first || now.swapRedBlue != m_CameraGiven->swapRedBlue)
        m_CameraMaterial->SetFloat("_SwapRedBlue", now.swapRedBlue ? 1.0f : 0.0f);
    m_CameraGiven = std::move(now);
}

void Display::OnPreRender(Camera* camera)
{
    if (m_Material == nullptr || !m_DisplayFilter || camera == nullptr || camera != m_DisplayFilter->GetCamera()->Get())
        return;
    CameraInputs now;
    const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock();
    const ScreenFiller& filler = m_Objects.Filler();
    const std::optional<ImageRegion> part = filler.VisibleImagePart();
    if (video && video->GetCPUFilter() && part)
    {
        now.camera = video->GetCPUFilter()->GetUploadTexture();
        now.video = video->GetTarget();
        now.swapRedBlue = video->GetCPUFilter()->UploadSwapsRedBlue();
        now.use = now.camera != nullptr && now.video != nullptr;
        // The image fills [0, IW/TW] x [0, IH/TH] of its texture, top row
        // first; the view's coordinates run bottom row first over the
        // image's visible part.
        const float u = static_cast<float>(filler.ImageWidth) / static_cast<float>(filler.TexWidth);
        const float v = static_cast<float>(filler.ImageHeight) / static_cast<float>(filler.TexHeight);
        now.rect = Vector4{part->x * u, (part->y + part->height) * v, part->width * u, -part->height * v};
    }
    if (now.use != m_Given.use)
        m_Material->SetFloat("_UseCamera", now.use ? 1.0f : 0.0f);
    if (now.use)
    {
        if (now.camera != m_Given.camera)
            m_Material->SetTexture("_CameraTex", now.camera);
        if (now.video != m_Given.video)
            m_Material->SetTexture("_VideoTex", now.video);
        if (!m_Given.use || now.rect.x != m_Given.rect.x || now.rect.y != m_Given.rect.y ||
            now.rect.z != m_Given.rect.z || now.rect.w != m_Given.rect.w)
            m_Material->SetVector("_CameraRect", now.rect);
        if (!m_Given.use || now.swapRedBlue != m_Given.swapRedBlue)
            m_Material->SetFloat("_SwapRedBlue", now.swapRedBlue ? 1.0f : 0.0f);
    }
    m_Given = std::move(now);
}
} // namespace tavrin::compositing

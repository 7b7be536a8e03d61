#include "MakeupScripts/Compositing/Endpoints.h"

#include "MakeupScripts/Compositing/BoundedPasses.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/RenderPassInputManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::compositing
{
namespace
{
// The display material's rectangle of each quad of the change plane.
constexpr std::array<std::string_view, kChangePlaneRects> kChangeRectProperties = {
    "_ChangeRect", "_ChangeRect1", "_ChangeRect2", "_ChangeRect3",
    "_ChangeRect4", "_ChangeRect5", "_ChangeRect6", "_ChangeRect7"};

// A rectangle of whole view pixels, [x0, x1) x [y0, y1).
struct PixelRect
{
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int64_t Area() const { return (x1 - x0) * (y1 - y0); }
};

PixelRect Union(const PixelRect& a, const PixelRect& b)
{
    return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool Overlap(const PixelRect& a, const PixelRect& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// What a changed box of the chain costs the change plane, in view pixels.
enum class BoxCover
{
    None,  // nothing drawn (an empty box, also one with a NaN edge)
    Whole, // the box covers the whole target
    Part,
};

// The view pixels that read a texel of `box` (fractions of a chainWidth x
// chainHeight target), the sizes positive.
BoxCover ViewPixelsOf(const Vector4& box, int32_t chainWidth, int32_t chainHeight, int32_t viewWidth,
                      int32_t viewHeight, PixelRect& pixels)
{
    if (!(box.x < box.z) || !(box.y < box.w))
        return BoxCover::None;
    if (box.x <= 0.0f && box.y <= 0.0f && box.z >= 1.0f && box.w >= 1.0f)
        return BoxCover::Whole;
    // In texels of the chain's targets: the boxes are whole texels there,
    // so rounding only undoes the fractions' float error.
    int64_t x0 = std::llround(std::clamp(box.x, 0.0f, 1.0f) * float(chainWidth));
    int64_t y0 = std::llround(std::clamp(box.y, 0.0f, 1.0f) * float(chainHeight));
    int64_t x1 = std::llround(std::clamp(box.z, 0.0f, 1.0f) * float(chainWidth));
    int64_t y1 = std::llround(std::clamp(box.w, 0.0f, 1.0f) * float(chainHeight));
    if (x0 >= x1 || y0 >= y1)
        return BoxCover::None;
    // A view pixel filters the two texels around its centre on each axis:
    // one texel more on every side holds every pixel that reads a changed
    // texel.
    x0 = std::max<int64_t>(x0 - 1, 0);
    y0 = std::max<int64_t>(y0 - 1, 0);
    x1 = std::min<int64_t>(x1 + 1, chainWidth);
    y1 = std::min<int64_t>(y1 + 1, chainHeight);
    // Texel edges to view pixels, rounded outwards.
    const auto down = [](int64_t texel, int32_t view, int32_t chain) { return (texel * view) / chain; };
    const auto up = [](int64_t texel, int32_t view, int32_t chain) { return (texel * view + chain - 1) / chain; };
    pixels = PixelRect{down(x0, viewWidth, chainWidth), down(y0, viewHeight, chainHeight),
                       up(x1, viewWidth, chainWidth), up(y1, viewHeight, chainHeight)};
    return BoxCover::Part;
}

Vector4 Fractions(const PixelRect& r, int32_t viewWidth, int32_t viewHeight)
{
    return Vector4{float(r.x0) / float(viewWidth), float(r.y0) / float(viewHeight), float(r.x1) / float(viewWidth),
                   float(r.y1) / float(viewHeight)};
}

PixelRect Pixels(const Vector4& r)
{
    return PixelRect{int64_t(r.x), int64_t(r.y), int64_t(r.z), int64_t(r.w)};
}

// Two rectangles are drawn as their bounding one when that shades at most
// this many pixels more than the two apart, a sixteenth of theirs or a
// small fixed amount, whichever is more: a rasteriser pays for each
// rectangle's edges and partly covered tiles as well as for its pixels.
int64_t MergeSlack(int64_t apart) { return std::max<int64_t>(256, apart / 16); }
} // namespace

Vector4 ChangePlaneRect(std::span<const Vector4> changed, int32_t chainWidth, int32_t chainHeight, int32_t viewWidth,
                        int32_t viewHeight)
{
    const Vector4 whole{0.0f, 0.0f, 1.0f, 1.0f};
    if (chainWidth <= 0 || chainHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return whole;
    // Growing and rounding out keep the order of edges, so the union of the
    // boxes' pixels is the pixels of their union.
    std::optional<PixelRect> all;
    for (const Vector4& box : changed)
    {
        PixelRect pixels;
        switch (ViewPixelsOf(box, chainWidth, chainHeight, viewWidth, viewHeight, pixels))
        {
        case BoxCover::None: continue;
        case BoxCover::Whole: return whole;
        case BoxCover::Part: all = all ? Union(*all, pixels) : pixels; break;
        }
    }
    return all ? Fractions(*all, viewWidth, viewHeight) : Vector4{};
}

void ChangePlaneRects(std::span<const Vector4> changed, int32_t chainWidth, int32_t chainHeight, int32_t viewWidth,
                      int32_t viewHeight, std::vector<Vector4>& rects)
{
    rects.clear();
    const Vector4 whole{0.0f, 0.0f, 1.0f, 1.0f};
    if (chainWidth <= 0 || chainHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
    {
        rects.push_back(whole);
        return;
    }
    // While merging, `rects` holds whole view pixels (exact in floats at
    // any view size a device has).
    for (const Vector4& box : changed)
    {
        PixelRect pixels;
        switch (ViewPixelsOf(box, chainWidth, chainHeight, viewWidth, viewHeight, pixels))
        {
        case BoxCover::None: continue;
        case BoxCover::Whole:
            rects.clear();
            rects.push_back(whole);
            return;
        case BoxCover::Part:
            rects.push_back(Vector4{float(pixels.x0), float(pixels.y0), float(pixels.x1), float(pixels.y1)});
            break;
        }
    }
    const auto mergeInto = [&](size_t i, size_t j) {
        const PixelRect merged = Union(Pixels(rects[i]), Pixels(rects[j]));
        rects[i] = Vector4{float(merged.x0), float(merged.y0), float(merged.x1), float(merged.y1)};
        rects[j] = rects.back();
        rects.pop_back();
    };
    for (;;)
    {
        // Overlapping pairs, and pairs whose bounding rectangle costs little
        // more, first: a merged pair may then overlap a third, so again
        // until no pair is left to merge.
        bool merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size() && !merged; ++j)
            {
                const PixelRect a = Pixels(rects[i]), b = Pixels(rects[j]);
                const int64_t apart = a.Area() + b.Area();
                if (Overlap(a, b) || Union(a, b).Area() - apart <= MergeSlack(apart))
                {
                    mergeInto(i, j);
                    merged = true;
                }
            }
        if (merged)
            continue;
        if (rects.size() <= kChangePlaneRects)
            break;
        // Too many apart: the pair whose bounding rectangle adds least.
        size_t bestI = 0, bestJ = 1;
        int64_t bestCost = INT64_MAX;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
            {
                const PixelRect a = Pixels(rects[i]), b = Pixels(rects[j]);
                const int64_t cost = Union(a, b).Area() - a.Area() - b.Area();
                if (cost < bestCost)
                {
                    bestCost = cost;
                    bestI = i;
                    bestJ = j;
                }
            }
        mergeInto(bestI, bestJ);
    }
    for (Vector4& rect : rects)
        rect = Fractions(Pixels(rect), viewWidth, viewHeight);
}

void MakeChangePlaneMesh(Mesh& mesh)
{
    std::array<Vector3, 4 * kChangePlaneRects> vertices;
    std::array<Vector2, 4 * kChangePlaneRects> uv;
    std::array<int32_t, 6 * kChangePlaneRects> triangles;
    for (size_t quad = 0; quad < kChangePlaneRects; ++quad)
    {
        for (size_t corner = 0; corner < 4; ++corner)
        {
            vertices[4 * quad + corner] = Plane::kVertices[corner];
            uv[4 * quad + corner] =
                Vector2{Plane::kTexCoords[corner].x + 2.0f * float(quad), Plane::kTexCoords[corner].y};
        }
        for (size_t index = 0; index < 6; ++index)
            triangles[6 * quad + index] = Plane::kTriangles[index] + int32_t(4 * quad);
    }
    mesh.SetVertices(vertices);
    mesh.SetTriangles(triangles);
    mesh.SetUV(uv);
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
}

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
    // The video filter's copy is everybody's again, whole.
    if (const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock(); video && video->GetCPUFilter())
    {
        video->GetCPUFilter()->SetCopyWanted(true);
        video->GetCPUFilter()->BoundCopyTo(nullptr, nullptr, 0);
        video->GetCPUFilter()->DropUploadDemand();
    }
    SetCameraBase(nullptr);
    if (m_BoundedChange)
        UseChangeMesh(false);
    UseChangeMaterial(false, nullptr);
    m_ChangeMesh.reset();
    m_PlaneMesh.reset();
    m_CameraAlone = false;
    m_CameraCopied = false;
    m_BoundedChange = false;
    m_Chain = nullptr;
    m_DisplayPlane = nullptr;
    m_CameraRenderer = nullptr;
    m_CameraMaterial = nullptr;
    m_DisplayRenderer = nullptr;
    m_CameraGiven.reset();
    m_Input = nullptr;
    m_Material = nullptr;
    m_WholeMaterial.reset();
    m_ChangeMaterial.reset();
    m_ChangeMaterialInUse = false;
    m_Given = CameraInputs{};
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
    // pipes read: the frame's choice is not waited for. A changed chain is
    // drawn whole until the frame's choice is made.
    if (m_CameraAlone || m_BoundedChange)
    {
        const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock();
        if (m_BoundedChange || m_Input != video.get())
            ChooseCameraImage(false, false, false, video);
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
        m_WholeMaterial = showsCamera ? material : nullptr;
        renderer->SetMaterial(std::move(material));
        renderer->SetEnabled(true);
        m_Material = showsCamera ? renderer->GetMaterial() : nullptr;
        m_DisplayRenderer = renderer;
        m_DisplayPlane = GetComponent<Plane>(*AsSceneObject(plane));
    }
    // The bounded change plane's own material; without it the display
    // material draws that plane too.
    std::string changePath(names::kMaterialsFolder);
    changePath += names::kDisplayChangeMaterial;
    m_ChangeMaterial = m_Material != nullptr ? m_Context.graphics.LoadMaterial(changePath) : nullptr;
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

bool Display::ShowsPixelForPixel(const RawInputFilter& video) const
{
    if (m_CameraRenderer == nullptr || m_DisplayRenderer == nullptr || !m_DisplayFilter || !video.GetCPUFilter())
        return false;
    const std::shared_ptr<Texture2D>& texture = video.GetCPUFilter()->GetUploadTexture();
    const ScreenFiller& filler = m_Objects.Filler();
    const std::optional<ImageRegion> part = filler.VisibleImagePart();
    Scene& scene = m_Objects.GetScene();
    // Pixel for pixel only: the screen is the image's size, the fit
    // crops nothing and the texture holds exactly the image. Any other
    // framing is scaled, and scaling is the display material's.
    return texture != nullptr && part && part->x == 0.0f && part->y == 0.0f && part->width == 1.0f &&
           part->height == 1.0f && scene.ScreenWidth() == filler.ImageWidth &&
           scene.ScreenHeight() == filler.ImageHeight && texture->GetWidth() == filler.ImageWidth &&
           texture->GetHeight() == filler.ImageHeight;
}

bool Display::FollowsChainFrom(const RawInputFilter& video) const
{
    if (m_Chain == nullptr || m_Chain->Pipeline().empty())
        return false;
    const std::vector<Pipe*>& chain = m_Chain->Pipeline();
    // The change plane stretches its rectangle over the view as a cropped
    // input's plane is stretched; another fit maps it elsewhere.
    return m_Material != nullptr && m_DisplayPlane != nullptr && m_DisplayPlane->GetMode() == 1 &&
           chain.front()->GetInputPass().get() == &video && chain.back()->GetOutputPass().get() == m_Input;
}

void Display::PrepareFrame()
{
    const std::shared_ptr<RawInputFilter> video = m_CameraSource.lock();
    const bool pixelForPixel = video && ShowsPixelForPixel(*video);
    const bool alone = pixelForPixel && m_Input == video.get();
    const bool bounded = pixelForPixel && !alone && FollowsChainFrom(*video);
    // The camera image under the picture: a copy where the display camera
    // can make one, else the display-camera plane.
    const bool copied = (alone || bounded) && SetCameraBase(video->GetCPUFilter()->GetUploadTexture());
    if ((alone || bounded) && !copied)
        UpdateCameraAloneInputs(*video);
    ChooseCameraImage(alone, bounded, copied, video);
    // The camera texture's readers are known when the camera image is a
    // copy under the display's own drawing: the upload camera's copy, the
    // display material (which asks at OnPreRender) and the screen's base
    // copy, which the present may fill from the bytes instead (and which
    // the display camera refills from them where it does not). Any other
    // picture reads the texture where the display cannot tell: it is
    // uploaded at once.
    if (video && video->GetCPUFilter())
        video->GetCPUFilter()->SetUploadOnDemand(CopiesCameraImage() && m_Subscribed);
    if (bounded)
    {
        // Again every frame: the plane's start gives it a new quad of its
        // own, which may come after the first bounded frame.
        UseChangeMesh(true);
        BoundVideoCopy(*video);
    }
}

void Display::BoundVideoCopy(const RawInputFilter& video)
{
    // Under the bounded change the video filter's half-size copy is read
    // only by the chained pipes' bounded passes (each inside its pass box),
    // by the first pipe's combine's copy of its input, and by the change
    // plane inside ChangePlaneRect of the changed boxes (inside the pass
    // boxes plus a texel). A later pipe reads the video copy through the
    // pipes before it: outside their boxes their output is a copy of their
    // input, so it reads the video copy inside its own pass box. Each
    // combine's copy carries any older video copy outside the boxes to the
    // chain's output, where the change plane takes it away again. So the
    // copy is made inside the union of the pass boxes alone, each grown
    // once more by its pipe's reach (a shared filter between the copy and
    // the pipe reads its neighbours too) and the texels a filtered read and
    // the box's rounding reach. A pipe whose box is not known reads its
    // input everywhere: the copy is then whole.
    constexpr int32_t kFilteredReadReach = 2;
    m_VideoCopyParts.clear();
    for (const Pipe* pipe : m_Chain->Pipeline())
    {
        BoundedDrawingPart part;
        int32_t reach = 0;
        if (pipe == nullptr || !pipe->GetPassBox(part.renderer, part.projector, reach))
        {
            m_VideoCopyParts.clear();
            break;
        }
        part.margin = 2 * reach + kFilteredReadReach;
        m_VideoCopyParts.push_back(part);
    }
    video.GetCPUFilter()->BoundCopyTo(m_VideoCopyParts);
    BoundCombineCopies();
}

void Display::BoundCombineCopies()
{
    // A combine's output is read outside its own box by the later pipes
    // (their passes and their combine, inside their pass boxes), by the
    // later combines' copies (inside their own regions, which lie inside
    // this one) and, at the chain's end, by the change plane: it draws the
    // view pixels over every pipe's changed box grown by a texel
    // (ViewPixelsOf), and each of those filters the texels around its
    // centre, so it reads two texels beyond the changed box, the combine's
    // box (the mesh's box grown by the rounding). The earlier pipes' pass boxes are read by nobody once their
    // combines have drawn: so the copy covers every pipe's changed box and
    // the later pipes' pass boxes, never elsewhere. Every chain target is
    // then valid where the video copy is valid and something reads it. A
    // pipe whose box is not known reads its input everywhere: all whole.
    // Laid out as the changed boxes, then the pass boxes last pipe first,
    // each combine's parts are a prefix.
    constexpr int32_t kChangeReadReach = kBoxRoundingReach + 2;
    const size_t count = m_VideoCopyParts.size();
    m_CombineCopyParts.clear();
    for (const BoundedDrawingPart& pass : m_VideoCopyParts)
        m_CombineCopyParts.push_back(BoundedDrawingPart{pass.renderer, pass.projector, kChangeReadReach});
    m_CombineCopyParts.insert(m_CombineCopyParts.end(), m_VideoCopyParts.rbegin(), m_VideoCopyParts.rend());
    size_t index = 0;
    for (Pipe* pipe : m_Chain->Pipeline())
    {
        if (pipe == nullptr)
            continue;
        // Known boxes: one part per chained pipe, none of them null.
        const size_t later = index < count ? count - 1 - index : 0;
        pipe->BoundCombineBase(count == 0 ? std::span<const BoundedDrawingPart>()
                                          : std::span<const BoundedDrawingPart>(m_CombineCopyParts.data(), count + later));
        ++index;
    }
}

void Display::WholeCombineCopies()
{
    if (m_Chain == nullptr)
        return;
    for (Pipe* pipe : m_Chain->Pipeline())
        if (pipe != nullptr)
            pipe->BoundCombineBase({});
}

void Display::BoundChangeTo(const PipelineManager* chain)
{
    if (chain != m_Chain)
        WholeCombineCopies();
    m_Chain = chain;
}

void Display::ChainChangeRects(std::array<Vector4, kChangePlaneRects>& rects)
{
    rects.fill(Vector4{});
    const std::shared_ptr<RenderTexture> target = m_DisplayFilter ? m_DisplayFilter->InputFilter()->GetTarget() : nullptr;
    if (m_Chain == nullptr || target == nullptr)
    {
        rects[0] = Vector4{0.0f, 0.0f, 1.0f, 1.0f};
        return;
    }
    m_ChangedBoxes.clear();
    for (const Pipe* pipe : m_Chain->Pipeline())
        m_ChangedBoxes.push_back(pipe->GetChangedBox());
    Scene& scene = m_Objects.GetScene();
    MeshFilter* filter = m_DisplayPlane != nullptr && m_DisplayPlane->IsAlive() ? m_DisplayPlane->GetMeshFilter() : nullptr;
    if (m_ChangeMesh == nullptr || filter == nullptr || filter->GetMesh() != m_ChangeMesh)
    {
        // The plain quad draws one rectangle: the boxes' union.
        rects[0] = ChangePlaneRect(m_ChangedBoxes, target->GetWidth(), target->GetHeight(), scene.ScreenWidth(),
                                   scene.ScreenHeight());
        return;
    }
    ChangePlaneRects(m_ChangedBoxes, target->GetWidth(), target->GetHeight(), scene.ScreenWidth(),
                     scene.ScreenHeight(), m_ChangeRects);
    std::copy_n(m_ChangeRects.begin(), std::min(m_ChangeRects.size(), rects.size()), rects.begin());
}

void Display::UseChangeMesh(bool bounded)
{
    MeshFilter* filter = m_DisplayPlane != nullptr && m_DisplayPlane->IsAlive() && m_Material != nullptr
                             ? m_DisplayPlane->GetMeshFilter()
                             : nullptr;
    if (filter == nullptr)
        return;
    const std::shared_ptr<Mesh> current = filter->GetMesh();
    if (bounded)
    {
        if (current != nullptr && current == m_ChangeMesh)
            return;
        if (m_ChangeMesh == nullptr)
        {
            m_ChangeMesh = m_Objects.GetScene().CreateMesh();
            if (m_ChangeMesh == nullptr)
                return; // the plain quad then covers the union
            MakeChangePlaneMesh(*m_ChangeMesh);
        }
        m_PlaneMesh = current;
        filter->SetMesh(m_ChangeMesh);
        return;
    }
    if (current == nullptr || current != m_ChangeMesh)
        return;
    if (m_PlaneMesh == nullptr)
    {
        // The plane had no quad of its own yet: it gets one as its start
        // would have made it.
        filter->SetMesh(m_Objects.GetScene().CreateMesh());
        m_DisplayPlane->SetPlaneMesh();
    }
    else
        filter->SetMesh(std::move(m_PlaneMesh));
    m_PlaneMesh.reset();
}

void Display::UseChangeMaterial(bool bounded, Camera* camera)
{
    RenderPassInputManager* inputs = m_DisplayFilter ? m_DisplayFilter->FindInputManager() : nullptr;
    if (m_ChangeMaterial == nullptr || m_WholeMaterial == nullptr || m_DisplayRenderer == nullptr || inputs == nullptr ||
        bounded == m_ChangeMaterialInUse)
        return;
    inputs->SetMaterial(*m_DisplayRenderer, bounded ? m_ChangeMaterial : m_WholeMaterial);
    Material* instance = inputs->GetMaterial();
    if (instance == nullptr)
    {
        // The renderer took no instance of it: the display material again,
        // which draws the bounded plane as well.
        inputs->SetMaterial(*m_DisplayRenderer, m_WholeMaterial);
        instance = inputs->GetMaterial();
        bounded = false;
    }
    m_ChangeMaterialInUse = bounded;
    m_Material = instance;
    // A new instance holds its shader's defaults: every input is given
    // again, the pass's own (the chain's output) at once, since this
    // render's were given to the old one.
    m_Given = CameraInputs{};
    if (camera != nullptr)
        inputs->OnPreRender(camera);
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

void Display::ChooseCameraImage(bool alone, bool bounded, bool copied, const std::shared_ptr<RawInputFilter>& video)
{
    const bool underneath = alone || bounded;
    if (!underneath)
    {
        SetCameraBase(nullptr);
        copied = false;
    }
    // Only the bounded change reads the video filter's copy inside the
    // pipe's box alone: every other picture reads it whole.
    if (!bounded && video && video->GetCPUFilter())
        video->GetCPUFilter()->BoundCopyTo(nullptr, nullptr, 0);
    if (!bounded)
        WholeCombineCopies();
    if (alone == m_CameraAlone && bounded == m_BoundedChange && copied == m_CameraCopied)
        return;
    m_CameraCopied = copied;
    if (bounded != m_BoundedChange)
        UseChangeMesh(bounded);
    m_BoundedChange = bounded;
    // The camera image is under the picture whenever the change plane is
    // bounded or absent; copied, no plane draws it.
    if (m_CameraRenderer != nullptr)
        m_CameraRenderer->SetEnabled(underneath && !copied);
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

bool Display::LendCameraPixels(const std::shared_ptr<RawInputFilter>& video, const CameraInputs& now)
{
    // Only where the copy lays this frame's upload texture down under
    // everything the camera draws: the bytes are then that texture's.
    if (!CopiesCameraImage() || !video || !video->GetCPUFilter() || m_CameraBase == nullptr ||
        m_CameraBase != video->GetCPUFilter()->GetUploadTexture())
        return false;
    const std::span<const uint8_t> bytes = video->GetCPUFilter()->GetUploadedBytes();
    SceneCamera* camera = compositing::IsAlive(m_CameraObject) ? m_CameraObject->GetSceneCamera() : nullptr;
    if (bytes.empty() || camera == nullptr)
        return false;
    // The camera image alone: nothing is drawn over it. Under the bounded
    // change the change plane draws its rectangles and nothing else; a
    // display whose material is not the display material never gets here
    // (it shows the chain's output whole).
    size_t count = 0;
    if (m_BoundedChange)
    {
        if (!now.bounded)
            return false;
        for (const Vector4& rect : now.changeRects)
            if (rect.z > rect.x && rect.w > rect.y)
                m_LentRects[count++] = rect;
    }
    if (!camera->SetBaseImagePixels(bytes, std::span<const Vector4>(m_LentRects.data(), count)))
        return false;
    // What the camera draws over them is the change plane's material alone
    // (the camera plane is off under the copy): the screen's present may
    // compute it instead. The material reads the bytes as they are, so a
    // swapped camera image is drawn.
    if (m_BoundedChange && m_ChangeMaterialInUse && !now.swapRedBlue && m_Input != nullptr && now.video != nullptr)
        if (const std::shared_ptr<RenderTexture> chain = m_Input->GetTarget())
            camera->SetBaseImageChange(chain, now.video);
    return true;
}

void Display::UploadWhatTheDisplayReads(CPUFilter& upload, const CameraInputs& now, bool lent)
{
    // Under lent bytes the screen's base is filled from them, or the
    // display camera refills the texture from them before its copy: the
    // base reads no row of the upload. The camera image alone then reads
    // the texture nowhere else.
    if (lent && m_CameraAlone)
        return;
    const std::shared_ptr<Texture2D>& texture = upload.GetUploadTexture();
    if (!lent || !now.bounded || texture == nullptr)
    {
        // The display material over the whole view, or the display-camera
        // plane, reads every row.
        upload.UploadForReaders();
        return;
    }
    // The change plane reads the camera texture inside its rectangles
    // only (view fractions, bottom up; the view is the texture pixel for
    // pixel, top row first), a texel more for the filtered read.
    Vector4 box{1.0f, 1.0f, 0.0f, 0.0f};
    for (const Vector4& rect : now.changeRects)
        if (rect.z > rect.x && rect.w > rect.y)
            box = Vector4{std::min(box.x, rect.x), std::min(box.y, rect.y), std::max(box.z, rect.z), std::max(box.w, rect.w)};
    if (box.x >= box.z || box.y >= box.w)
        return;
    upload.UploadViewRect(box, 1);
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
        if (now.camera != nullptr)
            now.size = Vector4{static_cast<float>(now.camera->GetWidth()), static_cast<float>(now.camera->GetHeight()),
                               0.0f, 0.0f};
    }
    // The camera plane is drawn under it: the change plane covers only
    // where a pipe changed the chain this frame.
    if (now.use && m_BoundedChange)
    {
        now.bounded = true;
        ChainChangeRects(now.changeRects);
    }
    // Chosen here, as late as can be: the plane keeps its material through
    // frames of the camera image alone (it is not drawn then) and through
    // a frame's passing states before its render, since each change of
    // material makes a new instance.
    if (!m_CameraAlone)
        UseChangeMaterial(now.bounded, camera);
    const bool lent = LendCameraPixels(video, now);
    if (video && video->GetCPUFilter())
        UploadWhatTheDisplayReads(*video->GetCPUFilter(), now, lent);
    if (now.bounded != m_Given.bounded)
        m_Material->SetFloat("_ChangeBounded", now.bounded ? 1.0f : 0.0f);
    for (size_t i = 0; now.bounded && i < kChangePlaneRects; ++i)
        if (!m_Given.bounded || now.changeRects[i] != m_Given.changeRects[i])
            m_Material->SetVector(kChangeRectProperties[i], now.changeRects[i]);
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
        // Only the change material fetches texels by index.
        if (m_ChangeMaterialInUse && (!m_Given.use || now.size != m_Given.size))
            m_Material->SetVector("_CameraSize", now.size);
    }
    m_Given = std::move(now);
}
} // namespace tavrin::compositing

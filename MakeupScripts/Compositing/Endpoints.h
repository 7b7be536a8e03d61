#pragma once
// The two fixed ends of the compositing chain, components on scene objects
// named with the video and display layer names:
// - Video owns the raw-input filter every camera frame is fed into; its
//   camera object (a disabled camera on the video layer) hangs under the
//   video object. The filter is the build input of every pipe and the
//   input of the first one.
// - Display owns the display filter: a single-input GPU filter that copies
//   the chain's last pass onto a plane seen by the display camera (made at
//   Awake from the shared orthographic reference camera of the copy filter,
//   on the display layer, its tag culling off), which has no target and so
//   renders to the screen. The first Connect makes the plane (display
//   material, renderer on) and the filter; later ones only change its input.
//   The chain works on targets smaller than the camera image, so the
//   display, given the video filter (ShowCameraImageOf), shows the uploaded
//   camera image at its own size plus the chain's change to it (the chain's
//   output minus the video filter's untouched copy): a pixel no pass
//   changed is the camera's own. It writes those inputs into its material
//   just before the display camera renders, and only when they changed.
//   While no camera image is uploaded, or without the display material
//   (then the copy material is used), it shows the chain's output as is.
//   In a frame in which nothing is composited (the display's input is the
//   video filter itself) and the view shows the camera image pixel for
//   pixel (the screen is the image's size and the fit crops nothing), the
//   display draws no plane of its own: its camera starts its render from
//   a copy of the camera texture onto the screen (the camera's base image,
//   a memory copy where the device has one), and the video filter skips
//   its half-size copy, which nothing reads then. Where the device cannot
//   copy that texture so (another stored layout, no such copies), a second
//   plane that reads each pixel's own camera texel (the display-camera
//   material) draws it instead: the picture is the same either way.
//   In a face frame under the same pixel-for-pixel view, with the chain it
//   follows (BoundChangeTo) starting at the video filter and ending at the
//   display's input, the camera image is laid down the same way (copy or
//   plane) over the whole view first, then the change plane (a later
//   render queue) draws only over ChangePlaneRects of the chained pipes'
//   changed boxes, read just before the display camera renders, after
//   every pipe rendered this frame: the plane's mesh is then one of
//   kChangePlaneRects quads (MakeChangePlaneMesh, made once), each moved
//   by the vertex stage onto its own rectangle, unused ones empty, so one
//   draw shades each changed pixel once and the pixels between far-apart
//   boxes not at all. Outside every pipe's box the chain's output is the
//   untouched copy, so the change there is 0 and the camera image is the
//   picture. A pipe that drew its whole target makes the change plane
//   whole again. Should the plane's mesh not be that mesh at a render
//   (replaced by another), the plane covers the boxes' union instead
//   (ChangePlaneRect), which is always a correct picture. The video filter's half-size copy
//   is then made only inside the union of the chained pipes' pass boxes
//   (each grown by its pipe's reach), which the engine finds when the copy
//   renders: nothing reads the copy elsewhere but the combines' copies of
//   their inputs (a later pipe's input is the earlier pipes' output, the
//   video copy outside their boxes), which the change plane takes away
//   again; with a box not known the copy is whole. Each chained combine's
//   copy of its input (its camera's bounded base) is made inside the same
//   union (and its own box) only: inside it every chain target is then
//   this frame's picture, as the video copy is, and outside it every one
//   holds an older picture that nothing reads, this frame or a later one,
//   since each frame's readers are bounded by that frame's union. Any
//   other frame (no bounded change, another chain followed) has every
//   combine copy its whole input again. PrepareFrame, once a frame after
//   the chain's changes and before rendering, makes the choice.
//
// A camera object that cannot be made (a missing reference camera or
// layer, logged where it is found missing) leaves the endpoint without a
// filter: Video's VideoFilter is null, and Display's Connect does nothing.
//
// The context and the pass objects outlive the components. Main thread;
// Video's Awake must run before the pipeline manager is made.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/PipelineManager.h"
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::compositing
{
// The part of the view (fractions, x, y lower-left, x, y upper-right) the
// change plane covers for these changed boxes (fractions of the chain's
// chainWidth x chainHeight targets, as Pipe::GetChangedBox gives them): the
// union, grown by the one texel a filtered read of the chain reaches,
// rounded out to whole view pixels. (0, 0, 1, 1) when a box covers the
// whole target or a size is not positive; (0, 0, 0, 0) when every box is
// empty.
Vector4 ChangePlaneRect(std::span<const Vector4> changed, int32_t chainWidth, int32_t chainHeight, int32_t viewWidth,
                        int32_t viewHeight);

// The most rectangles the change plane draws in one render.
inline constexpr size_t kChangePlaneRects = 8;

// The parts of the view (fractions as ChangePlaneRect's) the change plane
// covers for these changed boxes, written into `rects` (cleared first; its
// capacity is reused): each box grown and rounded out as ChangePlaneRect
// grows the union, then merged with another wherever the two overlap or
// their bounding rectangle shades little more than the two apart, and
// merged further, cheapest first, down to kChangePlaneRects. The result
// never shades a view pixel twice and covers every pixel that reads a
// changed texel. One whole rectangle when a box covers the whole target or
// a size is not positive; none when every box is empty.
void ChangePlaneRects(std::span<const Vector4> changed, int32_t chainWidth, int32_t chainHeight, int32_t viewWidth,
                      int32_t viewHeight, std::vector<Vector4>& rects);

// Writes the change plane's mesh into `mesh`: kChangePlaneRects quads over
// the plane's 2 x 2 square (its positions, so its bounds are the plane's),
// quad i's texture coordinates those of the plain plane plus 2i in x, which
// the display material's vertex stage reads as the quad's index. The plain
// plane is quad 0.
void MakeChangePlaneMesh(Mesh& mesh);

class Video : public Behaviour
{
public:
    Video(CompositingContext& context, ScenePassObjects& objects) : m_Context(context), m_Objects(objects) {}
    void Awake() override;
    // The filter leaves the camera callbacks with its component.
    void OnDestroy() override;
    const std::shared_ptr<RawInputFilter>& VideoFilter() const { return m_VideoFilter; }

private:
    CompositingContext& m_Context;
    ScenePassObjects& m_Objects;
    std::shared_ptr<RawInputFilter> m_VideoFilter;
};

class Display : public Behaviour, public DisplayConnection
{
public:
    Display(CompositingContext& context, ScenePassObjects& objects) : m_Context(context), m_Objects(objects) {}
    void Awake() override;
    void OnDestroy() override;
    void Connect(FilterPtr input) override;
    // The filter whose camera image and untouched copy the display shows
    // the chain's change on; not owned (it may go first).
    void ShowCameraImageOf(std::weak_ptr<RawInputFilter> video) { m_CameraSource = std::move(video); }
    // The chain whose pipes' changed boxes bound the change plane; not
    // owned, null to stop (always a whole change plane then). The chain
    // followed until now gets its combines' whole copies back.
    void BoundChangeTo(const PipelineManager* chain);
    const std::shared_ptr<SingleInputGPUFilter>& DisplayFilter() const { return m_DisplayFilter; }
    SceneObject* CameraObject() const { return m_CameraObject; }

    // Chooses this frame's drawing (the chain's picture, or the camera
    // image alone) from the display's input and the sizes; call after the
    // chain's changes of the frame and before rendering.
    void PrepareFrame();
    // Whether this frame draws the camera image alone.
    bool ShowsCameraImageAlone() const { return m_CameraAlone; }
    // Whether this frame draws the camera image and the change plane over
    // the chained pipes' boxes only.
    bool BoundsTheChange() const { return m_BoundedChange; }
    // Whether this frame lays the camera image down (alone or under the
    // bounded change) as a copy, no plane drawn, rather than through the
    // display-camera plane.
    bool CopiesCameraImage() const { return (m_CameraAlone || m_BoundedChange) && m_CameraCopied; }

    // The display camera is about to render: bring its material's camera
    // image inputs up to date.
    void OnPreRender(Camera* camera);

private:
    // What the display material was last given.
    struct CameraInputs
    {
        std::shared_ptr<Texture> camera;
        std::shared_ptr<Texture> video;
        Vector4 rect{};
        Vector4 size{}; // the camera texture's, in texels
        bool swapRedBlue = false;
        bool use = false;
        std::array<Vector4, kChangePlaneRects> changeRects{};
        bool bounded = false;
    };

    CompositingContext& m_Context;
    ScenePassObjects& m_Objects;
    // The camera texture the view shows pixel for pixel, when it does.
    struct CameraAloneInputs
    {
        std::shared_ptr<Texture> camera;
        Vector4 rect{};
        Vector4 size{};
        bool swapRedBlue = false;
    };
    // Sets the frame's choice: the camera image alone, under a bounded
    // change plane, or neither (the whole change plane); copied or by the
    // display-camera plane.
    void ChooseCameraImage(bool alone, bool bounded, bool copied, const std::shared_ptr<RawInputFilter>& video);
    // Gives the display camera `image` (null: none) as its base image;
    // whether it copies it.
    bool SetCameraBase(const std::shared_ptr<Texture2D>& image);
    // The view shows the upload texture pixel for pixel.
    bool ShowsPixelForPixel(const RawInputFilter& video) const;
    // The chain runs from the video filter to the display's input.
    bool FollowsChainFrom(const RawInputFilter& video) const;
    // This render's change plane rectangles from the chained pipes, into
    // `rects` (all kChangePlaneRects, empty ones (0, 0, 0, 0)).
    void ChainChangeRects(std::array<Vector4, kChangePlaneRects>& rects);
    // Gives the display plane the change plane's mesh (bounded) or its own
    // plain quad back.
    void UseChangeMesh(bool bounded);
    // Gives the display plane the change material (bounded), which fetches
    // each pixel's own camera texel where the filtered read gives exactly
    // that, or the display material back; nothing without the change
    // material. The plane's material instance is then a new one: the
    // pass's own inputs are given to it again at once when `camera` (the
    // display camera, about to render) is given, the display's at this
    // render.
    void UseChangeMaterial(bool bounded, Camera* camera);
    // Bounds the video filter's copy to the union of the chained pipes'
    // pass boxes and every chained combine's copy of its input to where
    // its output is read (BoundCombineCopies), or makes them whole when a
    // box is not known (the bounded change only).
    void BoundVideoCopy(const RawInputFilter& video);
    // Each chained combine's copy: every pipe's changed box (plus the two
    // texels the change plane reads beyond it) and the pass boxes of the
    // pipes after it.
    void BoundCombineCopies();
    // Every chained combine copies its whole input again.
    void WholeCombineCopies();
    void UpdateCameraAloneInputs(const RawInputFilter& video);
    // Lends the display camera this frame's camera bytes, under the parts
    // of the view it draws over them (none with the camera image alone),
    // so the screen may be filled from them at present instead of copied
    // (or the texture refilled from them before its copy); whether the
    // camera kept them.
    bool LendCameraPixels(const std::shared_ptr<RawInputFilter>& video, const CameraInputs& now);
    // Uploads the camera texture's rows the display camera's render reads
    // this frame (`lent`: the camera kept the bytes LendCameraPixels gave).
    void UploadWhatTheDisplayReads(CPUFilter& upload, const CameraInputs& now, bool lent);

    SceneObject* m_CameraObject = nullptr;
    std::shared_ptr<SingleInputGPUFilter> m_DisplayFilter;
    // The display's input now (compared, never used through this pointer).
    const IFilter* m_Input = nullptr;
    SceneRenderer* m_DisplayRenderer = nullptr;
    SceneRenderer* m_CameraRenderer = nullptr;  // the second plane's
    Material* m_CameraMaterial = nullptr;       // its display-camera material
    bool m_CameraAlone = false;
    bool m_BoundedChange = false;
    const PipelineManager* m_Chain = nullptr;
    Plane* m_DisplayPlane = nullptr;
    std::vector<Vector4> m_ChangedBoxes; // reused every render
    std::vector<BoundedDrawingPart> m_VideoCopyParts; // reused every frame
    std::vector<BoundedDrawingPart> m_CombineCopyParts; // reused every frame
    std::vector<Vector4> m_ChangeRects;  // reused every render
    std::array<Vector4, kChangePlaneRects> m_LentRects{};
    // The change plane's mesh (made at the first bounded frame) and the
    // plane's own quad while the change plane's is in its place.
    std::shared_ptr<Mesh> m_ChangeMesh;
    std::shared_ptr<Mesh> m_PlaneMesh;
    bool m_CameraCopied = false;
    // The base image the display camera took (null: none).
    std::shared_ptr<Texture2D> m_CameraBase;
    std::optional<CameraAloneInputs> m_CameraGiven;
    std::weak_ptr<RawInputFilter> m_CameraSource;
    Material* m_Material = nullptr; // the display plane's instance, when it is a display material
    // The display material and the change material (null when the data
    // has none), and which of them the plane draws with now.
    std::shared_ptr<Material> m_WholeMaterial;
    std::shared_ptr<Material> m_ChangeMaterial;
    bool m_ChangeMaterialInUse = false;
    bool m_Subscribed = false;
    CameraInputs m_Given;
};
} // namespace tavrin::compositing

#pragma once
// GPU filters: a camera of its own renders one object (a screen plane or a
// makeup mesh) with a material into the camera's target texture. When the
// camera has rendered, the filter hands its target on: as a texture
// parameter to its GPU listeners, and read back into an RGBA camera image
// for its CPU listeners (only while it has any). A target holds its picture
// upright, bottom row first; the read-back image runs top row first like a
// camera frame, so a CPU listener reads both the same way.
//
// A read-back drains the rasteriser, so it is done only for a render whose
// picture somebody reads, and only for the part read; the engine reads
// that part straight into the image's rows, turning them over on the way
// (one copy). A CPU listener that needs the picture in some frames only,
// or only some of it (the lip gloss reads none while no face is tracked,
// and only around the lips), registers a ReadBackDemand beside its
// listener. When every CPU listener has one and none wants this render's
// picture, nothing is read and each demand is told so in place of the CPU
// event. When every listener's demand names a rect, only the union of the
// rects is read: the image is still the whole picture's size,
// but its pixels outside that union are not this render's (stale or zero)
// and no listener may read them. A listener without a demand, or a demand
// without a rect, gets the whole picture. The read-back image is reused
// for the next render once no listener holds it any more, so a listener
// may keep the image it got: it never changes.
//
// Construction wires the filter completely: it listens to its inputs' GPU
// output, subscribes to the post-render callback, gives its render object a
// RenderPassInputManager (the render object's renderer must have its final
// material by then) and turns the template's parameters into pass
// parameters. SingleInputGPUFilter renders its one input through its
// plane's material and is bound to the input's current target at once.
//
// A subclass that overrides OnGPUInputPreparedHandler and needs it for the
// initial binding calls it at the end of its own constructor: C++
// constructors do not dispatch to a subclass.
//
// Ownership: the camera and render objects belong to the scene; Delete
// unhooks the filter but destroys neither (subclasses and owners do right
// after). The filter owns its input manager and read-back image. From
// Delete on the filter treats its objects as destroyed, as the engine's
// object equality would: no target, no depth, no parameters applied, so a
// consumer still holding it as a render-pass parameter reads no texture.
// Main thread only.
#include "MakeupScripts/Compositing/Filter.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::compositing
{
// A rect of a picture's pixels, x from the left, y from the top row.
struct PictureRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Beside a CPU listener of a GPU filter: whether the listener reads this
// render's picture. Registered and removed together with its listener;
// called on the main thread inside the filter's post-render handling.
class ReadBackDemand
{
public:
    virtual ~ReadBackDemand() = default;
    // Asked once per render of the filter's camera, before any read-back.
    virtual bool WantsPicture() = 0;
    // In place of the CPU event when no picture was read for this render.
    virtual void PictureSkipped() = 0;
    // Asked after WantsPicture said yes: the rect of the width x height
    // picture (x from the left, y from the top row) the listener reads
    // this render; none for all of it. An empty rect reads no pixel.
    virtual std::optional<PictureRect> RectRead(int32_t /*width*/, int32_t /*height*/) { return std::nullopt; }
};

class GPUFilter : public Filter
{
public:
    ~GPUFilter() override;

    void AttachInput(std::span<const FilterPtr> filters) override;
    void DetachInput(std::span<const FilterPtr> filters) override;
    void Delete() override;
    MeshRenderer* GetRenderer() override;
    // After Delete the filter has no target (its camera may be gone).
    void SetTarget(std::shared_ptr<RenderTexture> target) override;
    std::shared_ptr<RenderTexture> GetTarget() const override;
    RenderPassInputManager* FindInputManager() override { return m_InputManager.get(); }

    virtual void OnGPUInputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args) = 0;

    const std::shared_ptr<CameraParameter>& GetCamera() const { return m_CameraParameter; }
    GameObject* GetRenderableObject() const { return m_RenderableObject; }

    // The post-render handler: the filter's own camera has rendered.
    void OnPostRender(Camera* camera);

    // A demand counts once however often it is added; each one stands for
    // one of the filter's CPU listeners.
    void AddReadBackDemand(ReadBackDemand& demand);
    void RemoveReadBackDemand(ReadBackDemand& demand);

protected:
    // `masks` may be null. Throws std::out_of_range when a mask-type
    // parameter finds no area mask in a present masks dictionary.
    GPUFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderableObject,
              std::vector<FilterPtr> inputs, const FilterMasks* masks,
              std::span<const FilterParameterTemplate> parameters);

    void AttachToInput(std::span<const FilterPtr> filters);
    void DetachFromInput(std::span<const FilterPtr> filters);
    void OnFilterProcessed();
    bool IsDeleted() const { return m_Deleted; }

private:
    void Configure(const FilterMasks* masks, std::span<const FilterParameterTemplate> parameters);
    // Whether any listener reads this render, and the rect they read
    // (clipped to the width x height picture).
    bool PictureWanted(int32_t width, int32_t height, PictureRect& read);
    void ReadBack(const RenderTexture& target, const PictureRect& read);
    void Unhook();
    static void OnGPUInputThunk(void* self, IFilter* sender, const GPUFilterEventArgs& args);
    GPUOutputPreparedEventHandler InputHandler();

    std::shared_ptr<CameraParameter> m_CameraParameter;
    // The last read-back picture; written again only when no listener
    // holds it.
    std::shared_ptr<OwnedImage> m_OutputImage;
    std::vector<ReadBackDemand*> m_Demands;
    GameObject* m_RenderableObject;
    std::unique_ptr<RenderPassInputManager> m_InputManager;
    bool m_Deleted = false;
};

class SingleInputGPUFilter : public GPUFilter, public IMonoInputFilter
{
public:
    SingleInputGPUFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderableObject,
                         FilterPtr input, const FilterMasks* masks,
                         std::span<const FilterParameterTemplate> parameters);

    // Binds the input's output to the plane's material under the main- and
    // input-texture properties; the plane fits a cropped picture unless the
    // event says the picture is uncropped.
    void OnGPUInputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args) override;
    // Switches the input; a null input only detaches the old one.
    void Connect(FilterPtr input) override;
    const FilterPtr& InputFilter() const { return m_InputFilter; }

private:
    FilterPtr m_InputFilter;
};
} // namespace tavrin::compositing

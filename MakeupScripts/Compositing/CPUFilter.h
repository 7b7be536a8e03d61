#pragma once
// CPU filters: a processor works on the input images; the result is raised
// as CPU output and, while anybody consumes the GPU output, uploaded into a
// texture that an inner single-input GPU filter (an upload camera with a
// screen plane and the copy material, under the filter's camera object)
// renders. The inner filter is the CPU filter's GPU face: its target and
// renderer are the CPU filter's, and the upload camera renders only while
// the CPU filter has GPU listeners.
//
// A filter with N inputs processes once per N input events, whichever
// inputs sent them; the count starts again at every round, also when the
// round's processing fails, so a frame that fails does not stop the next.
//
// Depth: the filter's own camera follows its inputs as every filter's does;
// its upload camera renders one later. The depth a consumer sees
// (GetDepth) is the upload camera's, the camera that actually produces the
// GPU output, so a consumer always renders after it within the frame.
//
// Upload: plane 0 of the processor's image, tightly packed rows, into a
// texture of the converted format (TextureFormatConverter), reused while
// size and format stay, without a mip chain. A BGR frame goes into an RGB
// texture unchanged and the copy shader is told to swap red and blue back.
// RGBA and BGRA frames go up in the screen's stored channel order, as the
// graphics port tells it (GraphicsFactory::ScreenCopyFormat for the
// plane's size): a frame already in that order goes up unchanged, one in
// the other order has red and blue exchanged on the CPU on the way (one
// pass, into a staging plane the filter keeps while the size stays), so
// the upload and the display's copy of it onto the screen stay memory
// copies. Where the port names no order the frame goes up unchanged.
// Samplers read the same picture from either texture.
// Only the GPU reads the upload texture, so it is made as an upload
// texture (GraphicsFactory::CreateUploadTexture2D) and filled with
// LoadAndApply: a factory that can may send the plane straight from its
// bytes without a CPU copy.
// The upload is made once a round (a round's new image makes it due
// again), at Process unless the filter is told that its readers ask for
// it (SetUploadOnDemand): then the upload camera's copy makes it just
// before it renders, of the rows its bounded copy reads (the box it is
// about to draw, SceneCamera::GetNextDrawnBox) or whole, and any other
// reader asks for its rows (UploadRows, UploadForReaders) before it
// reads; rows no reader asks for are not sent (a screen filled from the
// bytes themselves, GetUploadedBytes, needs none). A new texture is always filled at Process. The image's bytes
// are kept (the image held, the channel-order copy in m_Staging) until the
// round's upload, so no reader ever sees an older round's picture.
//
// Errors: an unsupported image format throws NotSupportedError out of the
// processing (no upload, no CPU output for that round); a plane smaller
// than its picture throws std::runtime_error there too, and a texture that
// refuses the bytes at the upload throws it from whichever call uploads
// (Process, SetUploadOnDemand, UploadForReaders, the upload camera's
// pre-render, where the callbacks log it). Construction throws
// std::runtime_error when no upload camera can be made (no reference camera
// for the copy filter).
//
// Ownership: the filter owns its processor and inner GPU filter; Delete
// destroys its camera object with the upload camera under it. The inner
// filter refers to this filter as its input without owning it: whoever
// takes GetGPUFilter() must not keep it past this filter. Main thread
// only.
#include "MakeupScripts/Compositing/CameraCallbacks.h"
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/GPUFilter.h"

#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <vector>

namespace tavrin::compositing
{
class SceneCamera;
class SceneRenderer;

class CPUFilter : public Filter
{
public:
    ~CPUFilter() override;

    void AttachInput(std::span<const FilterPtr> filters) override;
    void DetachInput(std::span<const FilterPtr> filters) override;
    void AttachListener(const GPUOutputPreparedEventHandler& handler) override;
    void DetachListener(const GPUOutputPreparedEventHandler& handler) override;
    using Filter::AttachListener;
    using Filter::DetachListener;
    void Delete() override;
    MeshRenderer* GetRenderer() override;
    std::shared_ptr<RenderTexture> GetTarget() const override;
    void SetTarget(std::shared_ptr<RenderTexture> target) override;
    // The upload camera's depth (the filter's own camera's depth while the
    // inner filter is being made).
    float GetDepth() const override;
    RenderPassInputManager* FindInputManager() override;

    virtual void OnCPUInputPreparedHandler(const CPUFilterEventArgs& args) = 0;

    // One round of input events has arrived: process, upload for GPU
    // listeners, raise the CPU output for CPU listeners.
    void Process();
    void ProcessCPUInputFromParent(IFilter* sender, const CPUFilterEventArgs& args);
    void OnInternalGPUOutputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args);

    const std::shared_ptr<GPUFilter>& GetGPUFilter() const { return m_GpuFilter; }
    const std::shared_ptr<Texture2D>& GetUploadTexture() const { return m_Texture; }
    const CameraImagePtr& GetOutputImage() const { return m_OutputImage; }
    int32_t GetInvocationCount() const { return m_InvocationCount; }
    bool IsCropped() const { return m_IsCropped; }
    // The bytes of this round's upload (the plane itself, or its copy in
    // the screen's channel order), in the texture's format, rows top
    // first, whether or not they are in the texture yet; empty when the
    // round has nothing to upload. They stay unchanged until the next
    // Process or the filter's end.
    std::span<const uint8_t> GetUploadedBytes() const { return m_UploadedBytes; }
    // Whether the readers of the upload texture ask for this round's
    // upload themselves (false at construction: it is made at Process).
    // The caller that says so must know every reader: the upload camera
    // (its copy), and whoever else reads the texture asks for its rows
    // first. Called once a frame before anything renders: saying false
    // makes a pending upload now, and so does a round whose image came
    // in an earlier frame (an image's bytes are valid through the frame
    // after the one that brought it, no longer), which then lets its
    // bytes go (GetUploadedBytes empty).
    void SetUploadOnDemand(bool onDemand);
    // The caller that asked for uploads on demand goes: the round's rows
    // not uploaded are let go with its bytes, which may be gone already
    // (the texture holds them only from the next round), and uploads are
    // made at Process again.
    void DropUploadDemand();
    bool IsUploadOnDemand() const { return m_UploadOnDemand; }
    // Fills the upload texture with this round's image unless it holds it
    // already; nothing when the round has none.
    void UploadForReaders();
    // Makes the texture hold this round's rows [first, end) (row 0 the
    // image's top, clipped to the texture), all their columns, before the
    // caller reads them: UploadRect over the texture's width.
    void UploadRows(int32_t first, int32_t end);
    // The same for the columns [left, right) of those rows (clipped):
    // texels the round uploaded already are not sent again, and the
    // texture holds one rectangle a round, the smallest around every ask
    // (what lies between two asked for goes too). A later ask for more
    // columns of the same rows sends those columns. Where the texture sent
    // an ask's rows whole instead (it takes no rectangle, as
    // LoadAndApplyRect tells), those rows are held whole: a later ask of
    // their other columns sends nothing.
    void UploadRect(int32_t left, int32_t right, int32_t first, int32_t end);
    // The same for the texels a reader reads inside the view fractions
    // `box` (left, bottom, right, top; bottom up, over the texture pixel
    // for pixel, its top row first), `margin` texels more a side.
    void UploadViewRect(const Vector4& box, int32_t margin);
    // Whether some of this round's rows are still to be uploaded.
    bool IsUploadPending() const;
    // The run of rows this round uploaded so far, [first, end).
    std::pair<int32_t, int32_t> UploadedRows() const { return {m_RowsFirst, m_RowsEnd}; }
    // Their columns, [first, end).
    std::pair<int32_t, int32_t> UploadedColumns() const { return {m_ColumnsFirst, m_ColumnsEnd}; }
    // Whether the upload texture holds red and blue in each other's place.
    bool UploadSwapsRedBlue() const { return m_UploadSwapsRedBlue.value_or(false); }
    // Whether the upload camera's copy of the texture into the filter's
    // target is wanted (true at construction). A consumer that reads the
    // upload texture itself says when nobody reads the copy, so the upload
    // camera skips rendering it; it still renders only while GPU listeners
    // exist.
    void SetCopyWanted(bool wanted);
    bool IsCopyWanted() const { return m_CopyWanted; }
    // Bounds the upload camera's copy to where its readers read it: the
    // screen box of `renderer` as `projector` sees it, grown by `margin`
    // pixels, found by the engine at every render (SceneCamera's bounded
    // drawing); outside it the target keeps an older copy, so the caller
    // must know that nobody reads there. A null renderer copies the whole
    // target again (at construction, and the safe choice whenever a
    // reader's box is not known).
    void BoundCopyTo(SceneRenderer* renderer, SceneCamera* projector, int32_t margin);
    // The same for readers in several places: the copy is made inside the
    // smallest rectangle holding every part's box, whole when any of them
    // is not known to the engine (SceneCamera::SetBoundedDrawingUnion). No
    // part copies the whole target, as a null renderer does. The upload
    // camera is told only when the parts change.
    void BoundCopyTo(std::span<const BoundedDrawingPart> parts);

protected:
    CPUFilter(CompositingContext& context, GameObject* cameraObject, std::unique_ptr<IFilterProcessor> processor,
              std::vector<FilterPtr> inputs, const FilterMasks* masks,
              std::span<const FilterParameterTemplate> parameters);

    void AttachInputInternal(std::span<const FilterPtr> filters);
    void DetachInputInternal(std::span<const FilterPtr> filters);
    void OnDepthUpdated() override;

    std::unique_ptr<IFilterProcessor> m_Processor;

private:
    CPUOutputPreparedEventHandler InputHandler();
    GPUOutputPreparedEventHandler ForwardHandler();
    CameraCallbacks::Callback::Handler PreRenderHandler();
    void OnPreRender(Camera* camera);
    void SetUploadCameraEnabled(bool enabled);
    // The texture format the plane goes up in: `textureFormat`, or for RGBA
    // and BGRA the screen's order, `bytes` and `size` then pointing at the
    // plane converted into m_Staging.
    int32_t InScreenOrder(const ImagePlaneView& plane, int32_t textureFormat, const uint8_t*& bytes, size_t& size);

    CameraImagePtr m_OutputImage;
    std::shared_ptr<Texture2D> m_Texture;
    std::shared_ptr<TextureParameter> m_UploadParameter;
    std::optional<bool> m_UploadSwapsRedBlue;
    std::shared_ptr<GPUFilter> m_GpuFilter;
    GPUOutputPreparedEvent m_InternalGPUInputPrepared;
    int32_t m_InvocationCount = 0;
    bool m_IsCropped = false;
    // The plane in the screen's channel order, reused while the size stays.
    std::vector<uint8_t> m_Staging;
    std::span<const uint8_t> m_UploadedBytes;
    // This round's rectangle in the texture: rows [m_RowsFirst,
    // m_RowsEnd), columns [m_ColumnsFirst, m_ColumnsEnd).
    int32_t m_RowsFirst = 0;
    int32_t m_RowsEnd = 0;
    int32_t m_ColumnsFirst = 0;
    int32_t m_ColumnsEnd = 0;
    // Frames told (SetUploadOnDemand) since this round's image came, at most 2.
    int32_t m_FramesSinceImage = 0;
    bool m_UploadOnDemand = false;
    bool m_Deleted = false;
    bool m_CopyWanted = true;
    // The copy's bounds as last given to the upload camera.
    // The parts the upload camera's copy is bounded by now (none: whole).
    std::vector<BoundedDrawingPart> m_CopyBox;
};

class SingleInputCPUFilter : public CPUFilter, public IMonoInputFilter
{
public:
    SingleInputCPUFilter(CompositingContext& context, GameObject* cameraObject,
                         std::unique_ptr<IFilterProcessor> processor, FilterPtr input, const FilterMasks* masks,
                         std::span<const FilterParameterTemplate> parameters);

    // Hands the image to the processor.
    void OnCPUInputPreparedHandler(const CPUFilterEventArgs& args) override;
    // Switches the input; the input must be present (std::invalid_argument).
    void Connect(FilterPtr input) override;
    const FilterPtr& InputFilter() const { return m_InputFilter; }
    IFilterProcessor& Processor() { return *m_Processor; }

private:
    FilterPtr m_InputFilter;
};
} // namespace tavrin::compositing

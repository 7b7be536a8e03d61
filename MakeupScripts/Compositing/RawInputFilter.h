#pragma once
// The graph's source node: the game loop hands it the newest camera image
// once per frame (SetInputImage), and it offers that image as CPU output
// and, uploaded into a texture, as GPU output. The work is done by an inner
// single-input CPU filter with a pass-through processor; the raw input
// filter subscribes itself once to the inner filter per kind of output and
// forwards, with itself as the sender.
//
// Depth: the camera object starts at depth 1, the inner CPU filter moves it
// to 2 and its upload camera renders at 3. The raw input filter's depth
// (what its consumers add one to) is the upload camera's, so a first pass
// always renders after the frame's upload and never samples the previous
// frame.
//
// Planar camera layouts (Y/UV, the NV12 layout, and Y/U/V, the I420
// layout: what phone cameras deliver, and what the bridge and tracker
// take) have no texture format: each such frame is converted to BGRA by
// OpenCV's conversion (BT.601, video range, as the cameras encode) before
// anything else sees it, so CPU and GPU listeners alike get a BGRA image
// (the order of the other camera frames, which the display copies onto a
// blue-first screen as it is).
// The conversion writes into one of two images the filter keeps and reuses
// while no listener holds them: no allocation per frame at a steady size.
// A planar frame whose planes do not make a picture (odd size, planes
// missing or short) is refused like an unsupported format, with a line
// naming its layout.
//
// Ownership: the raw input filter owns its inner CPU filter, which owns the
// upload filter (neither may be kept past it: they refer back to it without
// owning it); Delete destroys the camera object it was given. Main
// thread only; the whole chain (processor, upload, events) runs inside
// SetInputImage.
#include "MakeupScripts/Compositing/CPUFilter.h"
#include "MakeupScripts/Compositing/TextureFormatConverter.h"

#include <vector>

namespace tavrin::compositing
{
// Its output is its input: no copy.
class EmptyFilterProcessor final : public IFilterProcessor
{
public:
    CameraImagePtr Input() const override { return m_Input; }
    void Init(CameraImagePtr image) override { m_Input = std::move(image); }
    void Process() override {}

private:
    CameraImagePtr m_Input;
};

class RawInputFilter final : public Filter
{
public:
    RawInputFilter(CompositingContext& context, GameObject* cameraObject);
    ~RawInputFilter() override;

    // Feeds one camera frame (uncropped) into the graph. Throws
    // std::invalid_argument for a null image, NotSupportedError for a format
    // the upload cannot take while GPU listeners exist and for a planar frame
    // that cannot be converted.
    void SetInputImage(CameraImagePtr image);

    void AttachListener(const GPUOutputPreparedEventHandler& handler) override;
    void AttachListener(const CPUOutputPreparedEventHandler& handler) override;
    void DetachListener(const GPUOutputPreparedEventHandler& handler) override;
    void DetachListener(const CPUOutputPreparedEventHandler& handler) override;
    void Delete() override;
    MeshRenderer* GetRenderer() override;
    std::shared_ptr<RenderTexture> GetTarget() const override;
    void SetTarget(std::shared_ptr<RenderTexture> target) override;
    float GetDepth() const override;
    RenderPassInputManager* FindInputManager() override;

    void OnInternalGPUOutputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args);
    void OnInternalCPUOutputPreparedHandler(IFilter* sender, const CPUFilterEventArgs& args);

    const std::shared_ptr<SingleInputCPUFilter>& GetCPUFilter() const { return m_CpuFilter; }

private:
    GPUOutputPreparedEventHandler GPUForwarder();
    CPUOutputPreparedEventHandler CPUForwarder();
    // The RGBA picture of a planar frame; throws NotSupportedError (logged)
    // when its planes do not make one.
    CameraImagePtr ConvertPlanar(const CameraImage& image, ImageFormat format);
    void Refuse(const char* layout, const char* reason);

    std::shared_ptr<SingleInputCPUFilter> m_CpuFilter;
    CPUOutputPreparedEvent m_InternalCPUInputPrepared;
    std::shared_ptr<OwnedImage> m_Converted[2];
    std::vector<uint8_t> m_Staging; // I420 planes that do not follow each other
    bool m_SaidRefused = false;
    bool m_Deleted = false;
};
} // namespace tavrin::compositing

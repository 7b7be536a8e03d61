#pragma once
// The filter graph's node: IFilter and the base class Filter with its two
// output events. A filter has input filters and offers two kinds of output
// to whoever listens: a CPU output (a camera image in main memory) and a
// GPU output (a parameter naming a texture). When it has new output it
// raises the matching event; listeners (usually the filters that take it
// as input) process it or bind the texture to their material.
//
// Depth is the render order of the filters' cameras: a filter's camera
// depth is one more than the largest depth of its inputs (0 without any).
// Only the filter's own camera changes; downstream filters are repaired by
// their owners.
//
// Ownership: filters are shared objects (FilterPtr) held by their creators
// and by the filters that take them as input; a filter's listeners are
// held as plain (target, method) pairs, so a listener must detach (Delete)
// before it goes. Delete unhooks a filter from its inputs and the camera
// callbacks; afterwards it receives no events and raises none.
//
// Errors: a listener's exception ends the raise (the listeners after it are
// not called) and passes on to whoever raised the event. Event data refuse
// a null image or parameter with std::invalid_argument naming the argument.
// Main thread only.
#include "MakeupScripts/Compositing/CameraImage.h"
#include "MakeupScripts/Compositing/CompositingContext.h"
#include "MakeupScripts/Compositing/Multicast.h"
#include "MakeupScripts/Compositing/Parameters.h"
#include "MakeupScripts/Compositing/RenderPass.h"
#include "MakeupScripts/Compositing/RenderPassInputManager.h"

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::compositing
{
class IFilter;
using FilterPtr = std::shared_ptr<IFilter>;
class IMonoInputFilter;
using MonoInputFilterPtr = std::shared_ptr<IMonoInputFilter>;

// Whether the picture has already been fitted (cropped) by a GPU pass: the
// raw camera image has not, everything a GPU filter renders has.
class CPUFilterEventArgs
{
public:
    CPUFilterEventArgs(CameraImagePtr image, bool isCropped);
    const CameraImagePtr& Image() const { return m_Image; }
    bool IsCropped() const { return m_IsCropped; }

private:
    CameraImagePtr m_Image;
    bool m_IsCropped;
};

class GPUFilterEventArgs
{
public:
    GPUFilterEventArgs(ParameterPtr parameter, bool isCropped);
    const ParameterPtr& Parameter() const { return m_Parameter; }
    bool IsCropped() const { return m_IsCropped; }

private:
    ParameterPtr m_Parameter;
    bool m_IsCropped;
};

using CPUOutputPreparedEvent = Multicast<IFilter*, const CPUFilterEventArgs&>;
using GPUOutputPreparedEvent = Multicast<IFilter*, const GPUFilterEventArgs&>;
using CPUOutputPreparedEventHandler = CPUOutputPreparedEvent::Handler;
using GPUOutputPreparedEventHandler = GPUOutputPreparedEvent::Handler;

// The masks a pipe hands its filters, by mask name.
using FilterMasks = std::map<std::string, FilterPtr, std::less<>>;

// A filter template's parameter: shader property name, value text and type
// name (float, integer or mask).
struct FilterParameterTemplate
{
    std::string name;
    std::string value;
    std::string type;
};

// A filter template: its name selects the filter's material, processor,
// global filter and reference camera.
struct FilterTemplate
{
    std::string name;
    std::vector<FilterParameterTemplate> parameters;
};

class IFilter : public IRenderPass
{
public:
    virtual void AttachListener(const GPUOutputPreparedEventHandler& handler) = 0;
    virtual void AttachListener(const CPUOutputPreparedEventHandler& handler) = 0;
    virtual void DetachListener(const GPUOutputPreparedEventHandler& handler) = 0;
    virtual void DetachListener(const CPUOutputPreparedEventHandler& handler) = 0;
    // The filter's camera object (its camera's depth is the filter's depth).
    virtual GameObject* GetGameObject() const = 0;
    virtual MeshRenderer* GetRenderer() = 0;
    virtual void Delete() = 0;
};

// A filter with one input that can be switched.
class IMonoInputFilter : public virtual IFilter
{
public:
    virtual void Connect(FilterPtr input) = 0;
};

// Does a CPU filter's image work: Init with each input image, Process once
// all inputs delivered, Input is the result.
class IFilterProcessor
{
public:
    virtual ~IFilterProcessor() = default;
    virtual CameraImagePtr Input() const = 0;
    virtual void Init(CameraImagePtr image) = 0;
    virtual void Process() = 0;
};

class Filter : public virtual IFilter
{
public:
    ~Filter() override = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Appends the filters to the inputs (adds no listeners) and updates the
    // depth.
    virtual void AttachInput(std::span<const FilterPtr> filters);
    // Removes each filter's first occurrence (absent: nothing) and updates
    // the depth.
    virtual void DetachInput(std::span<const FilterPtr> filters);

    void AttachListener(const GPUOutputPreparedEventHandler& handler) override;
    void AttachListener(const CPUOutputPreparedEventHandler& handler) override;
    void DetachListener(const GPUOutputPreparedEventHandler& handler) override;
    void DetachListener(const CPUOutputPreparedEventHandler& handler) override;

    // Own camera depth = 1 + the largest input depth (0 without inputs).
    void UpdateDepth();
    // Adds or replaces a parameter of the filter's render pass (the pass
    // parameters of the filter's render object).
    void SetParamater(std::string_view name, ParameterPtr value);

    int32_t CPUListernersCount() const { return static_cast<int32_t>(m_OnCPUOutputPrepared.Count()); }
    int32_t GPUListernersCount() const { return static_cast<int32_t>(m_OnGPUOutputPrepared.Count()); }
    bool HasCPUListerners() const { return CPUListernersCount() > 0; }
    bool HasGPUListerners() const { return GPUListernersCount() > 0; }
    void RaiseCPUOutputPrepared(const CPUFilterEventArgs& args) { m_OnCPUOutputPrepared.Raise(this, args); }
    void RaiseGPUOutputPrepared(const GPUFilterEventArgs& args) { m_OnGPUOutputPrepared.Raise(this, args); }

    GameObject* GetGameObject() const override { return m_GameObject; }
    // The depth of the camera on the filter's game object.
    float GetDepth() const override;
    std::span<const FilterPtr> Inputs() const { return m_Inputs; }

    // The parameter list of the filter's render pass: for a GPU filter its
    // own, for the composite filters the one their camera object carries.
    virtual RenderPassInputManager* FindInputManager() = 0;

protected:
    Filter(CompositingContext& context, GameObject* cameraObject, std::vector<FilterPtr> inputs);

    // Called after the own camera's depth changed.
    virtual void OnDepthUpdated() {}
    float OwnCameraDepth() const;

    CompositingContext& m_Context;
    GPUOutputPreparedEvent m_OnGPUOutputPrepared;
    CPUOutputPreparedEvent m_OnCPUOutputPrepared;
    GameObject* m_GameObject;
    std::vector<FilterPtr> m_Inputs;
};

// A shared pointer to `filter` that does not own it: for the inner filters
// a filter owns and that take it as input.
inline FilterPtr NonOwning(IFilter* filter)
{
    return FilterPtr(FilterPtr(), filter);
}
} // namespace tavrin::compositing

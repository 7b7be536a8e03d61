#pragma once
// IRenderPass: anything that renders into a target texture at a known depth
// (every filter, the filters with a target policy, the passes render queues
// hold). The depth is the depth of the camera that renders the pass: lower
// depths render earlier in a frame.
//
// Main thread only.
#include "MakeupScripts/Compositing/CompositingPorts.h"

#include <memory>

namespace tavrin::compositing
{
class IRenderPass
{
public:
    virtual ~IRenderPass() = default;
    // Make the pass render into this texture (null: none).
    virtual void SetTarget(std::shared_ptr<RenderTexture> target) = 0;
    // The texture that holds the pass's output now.
    virtual std::shared_ptr<RenderTexture> GetTarget() const = 0;
    virtual float GetDepth() const = 0;
};

using RenderPassPtr = std::shared_ptr<IRenderPass>;
} // namespace tavrin::compositing

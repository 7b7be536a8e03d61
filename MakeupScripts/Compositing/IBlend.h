#pragma once
// IBlend: a blend of a bottom and a top pass through a mask, inside a
// bounding box, as a pipe re-targets it when its chain changes. Blend
// implements it; pipe tests fake it. Main thread only.
#include "MakeupScripts/Compositing/Filter.h"
#include "MakeupScripts/Compositing/Parameters.h"

#include <memory>

namespace tavrin::compositing
{
class IBlend : public virtual IFilter
{
public:
    virtual void Connect(FilterPtr bottom, FilterPtr top, FilterPtr mask) = 0;
    virtual const FilterPtr& Bottom() const = 0;
    virtual const FilterPtr& Top() const = 0;
    virtual const FilterPtr& Mask() const = 0;
    virtual void SetBoundingBox(std::shared_ptr<Vector4Parameter> box) = 0;
    // A blend whose result equals its bottom outside its box (the combine)
    // may start every render from a copy of the bottom and shade only the
    // box its camera's bounded drawing gives (BoundedPasses.h); off, its
    // camera starts from nothing of the bottom.
    virtual void SetDrawsOverBottom(bool on) = 0;
};
using BlendPtr = std::shared_ptr<IBlend>;
} // namespace tavrin::compositing

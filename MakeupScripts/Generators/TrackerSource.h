#pragma once
// What a generator reads of the tracker component: whether the current
// snapshot is tracked, its 3D feature points relative to the face and its
// fitted face model. The tracker component (and, in tests, a fake) implements
// it; generators hold a reference and never own the source.
//
// Main thread only. The data describe the snapshot the tracker took earlier
// in the same frame, and stay put until its next update.
#include "MakeupScripts/Generators/GeometryTypes.h"

#include <span>

namespace tavrin::makeup
{
class TrackerSource
{
public:
    virtual ~TrackerSource() = default;

    // True only when the last snapshot's status is "tracking OK".
    virtual bool IsTrackOk() const = 0;

    // Writes x, y, z of every addressed point, in address order, into
    // `result` (resized; its capacity is reused, so a steady caller allocates
    // nothing). Leaves `result` empty when there is no snapshot or its status
    // is not OK.
    virtual void GetFeaturePoints3DRel(std::span<const FeaturePointAddress> addresses,
                                       std::vector<float>& result) const = 0;

    // The current snapshot's face model, or the zero record. The reference
    // stays valid until the source's next update.
    virtual const FaceModel& GetFaceModel() const = 0;
    // How many snapshots the source has taken (the engine's tracker takes
    // one per frame): data shared by many readers need be derived once per
    // value. 0 for a source that does not count.
    virtual uint64_t GetUpdateCount() const { return 0; }
};
} // namespace tavrin::makeup

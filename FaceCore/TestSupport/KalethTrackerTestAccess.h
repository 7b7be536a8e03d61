#pragma once
// The tests' one way into a tracker's private state: what was loaded and
// rebuilt (detector, models, slots, change mask), the clock, and the
// pending configuration edited under its own lock as a host thread would.
// Call it only while no track, reset or stop runs on that tracker: it takes
// no tracking lock.

#include "FaceCore/Tracker/KalethTracker.h"

#include <mutex>

namespace KalethSDK
{
    class KalethTrackerTestAccess
    {
    public:
        explicit KalethTrackerTestAccess(KalethTracker& tracker) : m_Tracker(tracker) {}

        KalethDetector* detector() const { return m_Tracker.detector.get(); }
        Candide3Model* poseModel() const { return m_Tracker.poseModel.get(); }
        KalethTrackerInternal* slot(int index) const { return m_Tracker.slots[std::size_t(index)].get(); }
        int changeMask() const { return m_Tracker.changeMask; }
        int faceCount() const { return m_Tracker.faceCount; }
        bool active() const { return m_Tracker.active; }
        bool geometryReady() const { return m_Tracker.geometryReady; }
        float frameRate() const { return m_Tracker.frameRate; }
        const IplImage* grayFrame() const { return m_Tracker.grayFrame.get(); }
        const CvMat* smoothingFactors() const { return m_Tracker.smoothingFactors.get(); }

        // The clock: move the last set-up into the past, and take one clock
        // step of a frame (init: of a set-up).
        void moveStartBack(std::uint64_t milliseconds) { m_Tracker.startTime -= milliseconds; }
        void tickClock(bool init) { m_Tracker.tickClock(init); }

        // Runs edit(KalethConfiguration&) on the pending configuration under
        // the configuration lock.
        template <typename Edit>
        void editPendingConfiguration(Edit edit)
        {
            std::lock_guard<std::mutex> lock(m_Tracker.configLock);
            edit(*m_Tracker.pendingConfig);
        }

    private:
        KalethTracker& m_Tracker;
    };
}

#pragma once
// The tests' way into a tracking core's private state: its search state, the
// face box it tracks (to move it somewhere a re-detection cannot find it)
// and whether it holds an ear refiner. Use it only while no frame runs on
// that core.

#include "FaceCore/Tracker/QettTrackerCore.h"

namespace KalethSDK
{
    class QettTrackerCoreTestAccess
    {
    public:
        explicit QettTrackerCoreTestAccess(QettTrackerCore& core) : m_Core(core) {}

        int state() const { return m_Core.state; }
        void setFaceBox(CvRect box) { m_Core.faceBox = box; }
        const EarsRefiner* earsRefiner() const { return m_Core.earsRefiner.get(); }

    private:
        QettTrackerCore& m_Core;
    };
}

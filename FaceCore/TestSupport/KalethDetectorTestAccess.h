#pragma once
// The tests' way into a detector's private state: the owner of one piece of
// loaded data, so a test can drop it alone and see how the detector reports
// it missing. Use it only while no slot reads the detector.

#include "FaceCore/Detection/KalethDetector.h"

#include <memory>

namespace KalethSDK
{
    class KalethDetectorTestAccess
    {
    public:
        explicit KalethDetectorTestAccess(KalethDetector& detector) : m_Detector(detector) {}

        // The owner of the side ear cascade (efc.lbf).
        std::unique_ptr<AlignmentRuntime>& earCascadeB() const { return m_Detector.m_EarCascadeB; }

    private:
        KalethDetector& m_Detector;
    };
}

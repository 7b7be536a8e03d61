/*
 * Plays back queued answers through the tracker core interface and records the calls it receives.
 * Each getTrackingPoints call uses one answer: a hit hands out the preset points and box, a miss
 * clears the published box, and a throw raises an exception. The scale and box getters report what
 * the last hit or miss left behind.
 */
#pragma once
// A tracker core whose answers a test scripts frame by frame, so a face
// slot's status table and its copying can be checked without networks.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Tracker/KalethTrackerCore.h"

#include <deque>
#include <stdexcept>
#include <vector>

namespace KalethSDK::Testing
{
    class ScriptedTrackerCore : public KalethTrackerCore
    {
    public:
        enum Answer
        {
            LOST,
            FOUND,
            THROW,
        };

        int getTrackingPoints(const IplImage*, FDP* points, float* maskProbability,
                              const std::vector<CvRect>& others) override
        {
            ++calls;
            lastOthers = others;
            // An empty script repeats the fallback, so a test need only queue the frames that
            // differ.
            const Answer answer = script.empty() ? fallback : script.front();
            if (!script.empty())
                script.pop_front();
            // The call is already counted and its answer used up by now, while faceBox keeps its
            // earlier value.
            if (answer == THROW)
                throw std::runtime_error("scripted failure");
            if (answer == LOST)
            {
                faceBox = cvRect(-1, -1, -1, -1);
                return 0;
            }
            *points = found;
            if (maskProbability != nullptr)
                *maskProbability = 0.25f;
            faceBox = box;
            return 1;
        }
        void resetTrackerState() override { ++resets; }
        void resetEarsRefiner(Candide3Model*, Candide3Model*, Candide3Model*) override { ++earResets; }
        int getFaceScale() override { return faceBox.width; }
        CvRect getFaceBoundingBox() override { return faceBox; }
        bool refineEars() override { return false; }

        std::deque<Answer> script;
        Answer fallback = LOST;
        // Normalised, y upward, as a real core delivers them.
        FDP found;
        CvRect box = cvRect(10, 20, 100, 100);
        CvRect faceBox = cvRect(-1, -1, -1, -1);
        std::vector<CvRect> lastOthers;
        int calls = 0;
        int resets = 0;
        int earResets = 0;
    };
}

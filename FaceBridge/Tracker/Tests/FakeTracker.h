/*
 * Lets tests drive the tracker facade without a real engine. FakeFactory captures one shared log
 * and passes it to each engine it makes, so a test can steer and observe an engine it never holds.
 * The mutex guards the vectors and the counters are atomic, but delay is a plain value, to be set
 * before a frame is handed over.
 */
#pragma once
// A scripted face tracker: it stamps each result with the number written in
// the first four pixels of the frame it tracked, optionally takes its time or
// throws, and records what it was given.

#include "FaceBridge/Tracker/TrackerEngine.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support
{
    // Copying bytes avoids any alignment demand on the pixel pointer; the buffer must hold at
    // least sizeof(int) bytes.
    inline void WriteMarker(unsigned char* pixels, int marker) { std::memcpy(pixels, &marker, sizeof marker); }
    inline int ReadMarker(const unsigned char* pixels)
    {
        int marker = 0;
        std::memcpy(&marker, pixels, sizeof marker);
        return marker;
    }

    struct FakeTrackerLog
    {
        std::mutex mutex;
        std::vector<int> markers;
        std::vector<int> formats;
        std::vector<int> widths;
        std::atomic<int> running{0};
        std::atomic<int> stops{0};
        std::atomic<int> resets{0};
        std::chrono::milliseconds delay{0};
        std::atomic<bool> throwNext{false};
    };

    class FakeTracker : public lmc::ITrackerEngine
    {
    public:
        explicit FakeTracker(std::shared_ptr<FakeTrackerLog> log_) : log(std::move(log_)) {}

        int* track(int width, int height, const char* pixels, KalethSDK::FaceData* faces, int format, int, int,
                   long, int maxFaces) override
        {
            ++log->running;
            // A frame of fewer than four pixels, such as 3 x 1, is not read and logs -1.
            const int marker = width * height >= 4 ? ReadMarker(reinterpret_cast<const unsigned char*>(pixels)) : -1;
            {
                std::lock_guard<std::mutex> lock(log->mutex);
                log->markers.push_back(marker);
                log->formats.push_back(format);
                log->widths.push_back(width);
            }
            if (log->delay.count() > 0)
                std::this_thread::sleep_for(log->delay);
            // Lowered before the possible throw, so a failing call does not leave the count
            // raised.
            --log->running;
            // The exchange clears the flag, so one setting fails one call, whose marker is already
            // logged.
            if (log->throwNext.exchange(false))
                throw std::runtime_error("tracker failure");
            if (maxFaces >= 1)
            {
                faces->faceScale = marker;
                faces->faceModelVertexCount = 2;
                faces->faceModelVertices = new float[6]{1, 2, 3, 4, 5, 6};
            }
            return statuses;
        }
        void stop() override { ++log->stops; }
        void reset() override { ++log->resets; }

        // A member because track returns a pointer to it, which must outlive the call.
        int statuses[1] = {1};
        std::shared_ptr<FakeTrackerLog> log;
    };

    inline lmc::TrackerFactory FakeFactory(std::shared_ptr<FakeTrackerLog> log)
    {
        return [log](const char*) { return std::make_unique<FakeTracker>(log); };
    }
}

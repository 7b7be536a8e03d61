// Latency of the main thread's Get while the worker is busy tracking camera
// frames (a 720p luminance camera at 60 frames a second against a tracker that
// takes 30 ms), against a Get that has to wait for the tracker lock as a
// facade holding one lock for copy, track and read would.

#include "FaceBridge/Tracker/FaceTracker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Imitates a slow engine: each run costs a fixed 30 ms, whatever the frame shows.
    class BusyTracker : public lmc::ITrackerEngine
    {
    public:
        int* track(int, int, const char* pixels, KalethSDK::FaceData* faces, int, int, int, long, int) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Reads the first byte, so the caller must pass a buffer of at least one byte.
            faces->faceScale = pixels[0];
            faces->faceModelVertexCount = 1000;
            // 1000 vertices of three floats make 3000 values, which gives each snapshot a mesh to
            // copy. The old pointer is overwritten unread, so each run needs a fresh record.
            faces->faceModelVertices = new float[3000]();
            return statuses;
        }
        void stop() override {}
        void reset() override {}
        // The value 1 is lmc::OK. The array is a member, so the pointer that track returns stays
        // valid after the call.
        int statuses[1] = {1};
    };

    // Its thread uses the provider by reference, so the provider must outlive the camera.
    struct Camera
    {
        explicit Camera(fpr::FrameProvider& provider)
        {
            thread = std::thread([this, &provider] {
                auto next = Clock::now();
                while (!stop)
                {
                    provider.AddFrame(VadUV::Image(1280, 720, VadUV::LUMINANCE));
                    // Each deadline is counted from the one before, not from the current time, so
                    // a late wake-up does not slow the average rate.
                    next += std::chrono::microseconds(16667);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        ~Camera()
        {
            // The flag must be set before the join, or the loop would never end.
            stop = true;
            thread.join();
        }
        std::atomic<bool> stop{false};
        std::thread thread;
    };

    void Report(benchmark::State& state, std::vector<double>& micros)
    {
        std::sort(micros.begin(), micros.end());
        if (micros.empty())
            return;
        state.counters["p50_us"] = micros[micros.size() / 2];
        // With 400 samples this reads index 396; with 100 it reads index 99, the last one, so p99
        // then equals the maximum.
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        state.counters["max_us"] = micros.back();
    }

    void BM_GetWhileTracking(benchmark::State& state)
    {
        fpr::FrameProvider provider;
        std::unique_ptr<lmc::FaceTracker> facade(lmc::FaceTracker::CreateAndSubscribe(
            "tracker.cfg", &provider, [](const char*) { return std::make_unique<BusyTracker>(); }));
        // Declared after the provider and the facade, so its thread is joined before either of
        // them is destroyed.
        Camera camera(provider);
        // Leaves time for about three 30 ms runs, so the first Get already finds a finished
        // result.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<double> micros;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            std::unique_ptr<lmc::BeautyFaceData> snapshot(facade->Get());
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            benchmark::DoNotOptimize(snapshot.get());
            // Lies outside the timed span: the counters hold the latency, while the library's own
            // time per iteration includes this pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Report(state, micros);
    }
    BENCHMARK(BM_GetWhileTracking)->Iterations(400)->UseRealTime();

    // The alternative: the snapshot is taken under the lock the worker holds
    // for the whole tracking run.
    void BM_GetUnderTrackerLock(benchmark::State& state)
    {
        std::mutex trackerMutex;
        std::atomic<bool> stop{false};
        KalethSDK::FaceData latest;
        std::thread worker([&] {
            BusyTracker tracker;
            std::vector<char> pixels(1280 * 720);
            while (!stop)
            {
                // Held through the 30 ms run and retaken almost at once, so a reader may wait for
                // more than one run.
                std::lock_guard<std::mutex> lock(trackerMutex);
                KalethSDK::FaceData result;
                tracker.track(1280, 720, pixels.data(), &result, 2, 0, 0, -1, 1);
                latest = result;
            }
        });
        std::vector<double> micros;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            {
                std::lock_guard<std::mutex> lock(trackerMutex);
                // Built and destroyed inside the timed span, with the lock held.
                auto snapshot = std::make_unique<lmc::BeautyFaceData>(&latest, lmc::OK, VadUV::Image());
                benchmark::DoNotOptimize(snapshot.get());
            }
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stop = true;
        // The thread uses the locals above by reference, so it must end before they do.
        worker.join();
        Report(state, micros);
    }
    BENCHMARK(BM_GetUnderTrackerLock)->Iterations(100)->UseRealTime();
}

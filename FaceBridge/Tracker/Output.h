#pragma once
// One tracking result and the handlers that run tracking jobs and keep the
// latest result: on a worker thread of their own, or inline.

#include "FaceBridge/Image/Image.h"
#include "FaceBridge/Tracker/BeautyFaceData.h"
#include "FaceCore/Base/FaceData.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace lmc
{
    class Output
    {
    public:
        Output() = default;
        // Copies deep-copy the face record and share the frame's pixels.
        Output(const Output& other);
        Output& operator=(const Output& other);
        Output(Output&& other) noexcept;
        Output& operator=(Output&& other) noexcept;
        ~Output();

        TrackStatus status = OFF;
        // Owned; null when no tracking has run.
        KalethSDK::FaceData* faceData = nullptr;
        VadUV::Image frame;
    };

    class OutputHandler
    {
    public:
        using Job = std::function<Output()>;
        // Sees the latest output and its sequence number (raised by every
        // finished job) while no job can publish a newer one.
        using Inspector = std::function<void(const Output& latest, std::uint64_t sequence)>;

        virtual void Run(Job job) = 0;
        virtual Output Get() = 0;
        virtual void Inspect(const Inspector& inspector) = 0;
        virtual ~OutputHandler() = default;
    };

    // Runs each job on its own worker thread. A job handed over while another
    // waits replaces it; the replaced job is dropped without running. A job
    // that ran is destroyed only after its result is published, so what it
    // holds (a frame lease) is released after Get can see the result.
    class BackgroundComputed final : public OutputHandler
    {
    public:
        // Thread creation failure throws std::system_error.
        BackgroundComputed();
        ~BackgroundComputed() override;

        void Run(Job job) override;
        Output Get() override;
        void Inspect(const Inspector& inspector) override;
        // Lets a running job finish, drops a waiting one and joins the worker;
        // jobs handed over afterwards are dropped at once. Idempotent.
        void Stop();

    private:
        void workLoop();

        std::thread worker;
        std::atomic<bool> hasWork{false};
        std::atomic<bool> shouldStop{false};
        Job pendingJob;
        Output latestOutput;
        std::uint64_t sequence = 0;
        std::mutex outputMutex;
        std::mutex jobMutex;
        std::condition_variable jobCondition;
    };

    // Runs each job inline on the caller's thread.
    class SyncComputed final : public OutputHandler
    {
    public:
        // An empty job throws std::bad_function_call.
        void Run(Job job) override;
        Output Get() override;
        void Inspect(const Inspector& inspector) override;

    private:
        Output latestOutput;
        std::uint64_t sequence = 0;
        std::mutex outputMutex;
    };
}

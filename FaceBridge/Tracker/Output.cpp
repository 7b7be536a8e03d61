#include "FaceBridge/Tracker/Output.h"

namespace lmc
{
    Output::Output(const Output& other)
        : status(other.status),
          faceData(other.faceData != nullptr ? new KalethSDK::FaceData(*other.faceData) : nullptr),
          frame(other.frame)
    {
    }

    Output& Output::operator=(const Output& other)
    {
        if (this != &other)
        {
            Output copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    Output::Output(Output&& other) noexcept
        : status(other.status), faceData(other.faceData), frame(std::move(other.frame))
    {
        other.status = OFF;
        other.faceData = nullptr;
    }

    Output& Output::operator=(Output&& other) noexcept
    {
        if (this != &other)
        {
            delete faceData;
            status = other.status;
            faceData = other.faceData;
            frame = std::move(other.frame);
            other.status = OFF;
            other.faceData = nullptr;
        }
        return *this;
    }

    Output::~Output() { delete faceData; }

    BackgroundComputed::BackgroundComputed()
    {
        // Started last: the worker takes the locks and reads the flags the
        // moment it runs, so every other field must exist by then.
        worker = std::thread([this] { workLoop(); });
    }

    BackgroundComputed::~BackgroundComputed() { Stop(); }

    void BackgroundComputed::Stop()
    {
        Job dropped;
        {
            std::lock_guard<std::mutex> lock(jobMutex);
            shouldStop = true;
            hasWork = false;
            dropped = std::move(pendingJob);
            pendingJob = nullptr;
        }
        jobCondition.notify_all();
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
            worker.join();
        // Destroyed outside the lock: dropping a job may release its frame,
        // which can hand this handler the next frame at once.
    }

    void BackgroundComputed::Run(Job job)
    {
        Job replaced;
        {
            std::lock_guard<std::mutex> lock(jobMutex);
            if (shouldStop)
                return;
            replaced = std::move(pendingJob);
            pendingJob = std::move(job);
            hasWork = true;
        }
        jobCondition.notify_one();
    }

    Output BackgroundComputed::Get()
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        return latestOutput;
    }

    void BackgroundComputed::Inspect(const Inspector& inspector)
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        inspector(latestOutput, sequence);
    }

    void BackgroundComputed::workLoop()
    {
        for (;;)
        {
            Job job;
            {
                std::unique_lock<std::mutex> lock(jobMutex);
                jobCondition.wait(lock, [this] { return hasWork.load() || shouldStop.load(); });
                if (shouldStop)
                    return;
                hasWork = false;
                job = std::move(pendingJob);
                pendingJob = nullptr;
            }
            Output result;
            // A worker thread must never end by an exception: a failed job is
            // a result with status OFF.
            try
            {
                if (!job)
                    throw std::bad_function_call();
                result = job();
            }
            catch (...)
            {
                result = Output();
            }
            {
                std::lock_guard<std::mutex> lock(outputMutex);
                latestOutput = std::move(result);
                ++sequence;
            }
            // Destroyed only once its result is published: a job may hold its
            // frame until then (a lock-step feed), and its release may hand
            // this handler the next frame at once, so no lock is held.
            job = nullptr;
        }
    }

    void SyncComputed::Run(Job job)
    {
        if (!job)
            throw std::bad_function_call();
        Output result = job();
        std::lock_guard<std::mutex> lock(outputMutex);
        latestOutput = std::move(result);
        ++sequence;
    }

    Output SyncComputed::Get()
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        return latestOutput;
    }

    void SyncComputed::Inspect(const Inspector& inspector)
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        inspector(latestOutput, sequence);
    }
}

// tavrin-demo: starts the engine core the way the player does, runs work on
// the job system with a profiler recorder attached, then runs a small
// convolutional network over a synthetic 128x128 camera-sized image through
// the neural-network runtime and the inference plug-in, and reports timings.
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Profiler/ProfilerManager.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    // The recorder and the scopes opened inside the jobs must name this same marker, otherwise the
    // recorder would have none of the demo's samples to count.
    profiling::Marker s_DemoWork(1, "Demo.ParallelWork", 0);

    double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
    {
        return std::chrono::duration<double>(b - a).count();
    }

    // Shared by the jobs through one pointer. It borrows the float array and lives on RunJobs'
    // stack, so the fence has to complete before that function returns.
    struct Work
    {
        float* values;
        BlockRange ranges[16];
    };

    // Works on the half-open range [begin, end), and each element depends on its own old value
    // alone. Blocks that don't overlap can therefore run at the same time without a lock.
    void Transform(float* v, uint64_t begin, uint64_t end)
    {
        for (uint64_t i = begin; i < end; ++i)
            v[i] = std::sqrt(v[i] * 1.0001f + 0.5f);
    }

    // Times the same Transform twice over the same array, first on the calling thread, then split
    // into jobs. A missing profiler manager or recorder just leaves out the sample report; the
    // result is 0 either way.
    int RunJobs()
    {
        // 1 << 22 is 4,194,304 floats, or 16 MiB. Filling them here touches the memory before the
        // first timing starts.
        std::vector<float> values(1 << 22, 1.0f);
        auto t0 = std::chrono::steady_clock::now();
        Transform(values.data(), 0, values.size());
        auto t1 = std::chrono::steady_clock::now();

        profiling::ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        // Created before the jobs are scheduled, so that it is in place when their scopes open.
        profiling::Recorder* recorder = manager ? manager->CreateRecorder(&s_DemoWork) : nullptr;
        Work work{ values.data(), {} };
        // At no fewer than 16,384 indices per job, the array could be cut into 256 blocks. The 16
        // entries of work.ranges are the tighter limit.
        int count = ConfigureBlockRangesWithMinIndicesPerJob(work.ranges, int(values.size()), 1 << 14);
        auto t2 = std::chrono::steady_clock::now();
        JobFence fence;
        // The lambda captures nothing: its state arrives through `user`, and the index i selects
        // the block that this job transforms.
        ScheduleJobForEachInternal(fence, [](void* user, unsigned i) {
            ProfilerMarkerScope scope(s_DemoWork);
            Work* w = static_cast<Work*>(user);
            Transform(w->values, w->ranges[i].startIndex, w->ranges[i].startIndex + w->ranges[i].rangeSize);
        }, &work, count);
        // Waits for the jobs. Both the t3 reading and the lifetime of `work` and `values` depend
        // on it.
        CompleteFenceInternal(fence);
        auto t3 = std::chrono::steady_clock::now();
        // Ends the profiler frame after the jobs have finished and before GetLastFrame is asked
        // for its samples.
        profiler_start_new_frame();

        std::printf("job system: %d workers, %d jobs over %zu floats\n", JobSystem::GetJobQueueWorkerThreadCount(), count, values.size());
        // The lower bound of 1e-9 seconds keeps the speed-up from dividing by zero.
        std::printf("  single thread %.2f ms, job system %.2f ms (speed-up %.2fx)\n", Seconds(t0, t1) * 1e3, Seconds(t2, t3) * 1e3,
                    Seconds(t0, t1) / std::max(Seconds(t2, t3), 1e-9));
        if (recorder != nullptr)
        {
            int64_t ticks = 0, samples = 0;
            recorder->GetLastFrame(ticks, samples);
            std::printf("  profiler recorder \"%s\": %lld samples in the frame\n", s_DemoWork.name, (long long)samples);
            manager->DisposeRecorder(recorder);
        }
        return 0;
    }

    // Writes a model file into `folder`, which must already exist, loads it back through the
    // plug-in and runs it. Returns 0 on success and 1 after printing the reason for a failure.
    int RunNetwork(const std::string& folder)
    {
        namespace T = Vestrel::Testing;
        const int h = 128, w = 128, c = 3;
        T::ModelWriter writer;
        int32_t in = writer.AddTensor({ 1, h, w, c });
        // Each length must equal the product of the shape given to AddConstant below: 16 * 3 * 3 *
        // 3 is 432 weights for the first kernel. The order is output channels, height, width,
        // input channels.
        std::vector<float> k1(16 * 3 * 3 * 3), k2(32 * 3 * 3 * 16), k3(4 * 1 * 1 * 32);
        // The weights follow a fixed formula, so the network is the same on each run. For i = 1,
        // 37 % 11 is 4, giving 4/11 - 0.5, about -0.136.
        for (size_t i = 0; i < k1.size(); ++i) k1[i] = float((i * 37) % 11) / 11.0f - 0.5f;
        for (size_t i = 0; i < k2.size(); ++i) k2[i] = float((i * 17) % 13) / 13.0f - 0.5f;
        for (size_t i = 0; i < k3.size(); ++i) k3[i] = float((i * 7) % 5) / 5.0f - 0.5f;
        int32_t f1 = writer.AddConstant({ 16, 3, 3, 3 }, k1);
        int32_t f2 = writer.AddConstant({ 32, 3, 3, 16 }, k2);
        int32_t f3 = writer.AddConstant({ 4, 1, 1, 32 }, k3);
        // These shapes have to agree with the operators: stride 2 takes 128 to 64 and then to 32,
        // and the last 1x1 convolution keeps 32x32 with 4 channels, 4096 values in all.
        int32_t a = writer.AddTensor({ 1, 64, 64, 16 });
        int32_t b = writer.AddTensor({ 1, 32, 32, 32 });
        int32_t out = writer.AddTensor({ 1, 32, 32, 4 });
        T::OpOptions stride2;
        stride2.strideW = stride2.strideH = 2;
        stride2.activation = T::kActRelu;
        writer.AddOperator(T::kConv2D, { in, f1 }, { a }, stride2);
        writer.AddOperator(T::kConv2D, { a, f2 }, { b }, stride2);
        writer.AddOperator(T::kConv2D, { b, f3 }, { out });
        std::string path = folder + "/demo.tflite";
        if (!writer.Write(path, { in }, { out }))
        {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }

        Qett::Config config;
        config.ThreadCount = 2;
        Qett::QettieChooser chooser(config);
        // The path is passed without ".tflite", although the file was written with it. Both names
        // must keep the same stem.
        std::unique_ptr<Qett::INNFrontend> frontend(chooser.Create((folder + "/demo").c_str(), nullptr, 0));
        if (!frontend || !frontend->GetModel()->IsLoaded())
        {
            std::fprintf(stderr, "the inference plug-in did not load the network (status %d)\n", chooser.GetCodeStatus());
            return 1;
        }
        Qett::INNModel* model = frontend->GetModel();
        Qett::INNRunner* runner = frontend->CreateRunner();
        std::vector<unsigned char> image(size_t(h * w * c));
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = (unsigned char)((i * 31) & 0xFF);
        // The sizes go in as channels, width, height, while the tensor above lists height, width,
        // channels. The pixels stay in `image`, which has to live until the runs are over.
        Qett::NNData input(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, c, w, h, image.data());
        const float* result = nullptr;
        const int kRuns = 20;
        auto t0 = std::chrono::steady_clock::now();
        // The same input is run 20 times, and the time printed is the total divided by that count.
        // The sum is taken from the last run's output.
        for (int i = 0; i < kRuns; ++i)
            result = Qett::ForwardExpecting(*model, *runner, input, model->GetOutputSize());
        auto t1 = std::chrono::steady_clock::now();
        if (result == nullptr)
        {
            std::fprintf(stderr, "the network did not run\n");
            return 1;
        }
        double sum = 0;
        for (int i = 0; i < model->GetOutputSize(); ++i)
            sum += result[i];
        std::printf("network: 3 convolutions on a %dx%dx%d image, %d outputs, %.3f ms per forward, output sum %.4f\n", h, w, c,
                    model->GetOutputSize(), Seconds(t0, t1) * 1e3 / kRuns, sum);
        return 0;
    }
}

int main()
{
    // Start-up in the player's order: memory, boot options, modules (which run
    // every runtime registrar: profiler, plug-in interfaces, ...), jobs.
    MemoryManager::StaticInitialize();
    BootConfig::Init(nullptr, 0);
    InitializeEngineModules();
    JobSystem::CreateJobSystem();
    std::printf("Tavrin engine core started\n");

    int status = RunJobs();

    // mkdtemp replaces the X characters in place, so this must be a writable array. No folder is
    // made when RunJobs has failed.
    char folder[] = "/tmp/tavrin-demo-XXXXXX";
    if (status == 0 && mkdtemp(folder) != nullptr)
    {
        status = RunNetwork(folder);
        std::string cleanup = std::string("rm -rf '") + folder + "'";
        // A folder left behind is reported but doesn't change the exit status.
        if (std::system(cleanup.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", folder);
    }

    // Shutdown runs against the start-up order: the worker threads stop first, then the job system
    // goes, and the modules are cleaned up last.
    JobSystem::ShutdownJobThreads();
    JobSystem::DestroyJobSystem();
    CleanupEngineModules();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    std::printf(status == 0 ? "done\n" : "failed\n");
    return status;
}

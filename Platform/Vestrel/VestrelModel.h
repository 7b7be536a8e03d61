#pragma once

#include "FaceCore/NeuralNet/INNModel.h"
#include "Platform/Vestrel/Graph.h"

#include <memory>
#include <string>
#include <vector>

typedef struct pthreadpool* pthreadpool_t;

namespace Vestrel
{
    class XnnpackSegment;
    class BandedPrefix;

    struct Options
    {
        bool useXnnpack = true; // every operation the vector kernels have, as few subgraphs as possible
        int32_t threadCount = 1;
        int64_t tensorMemoryLimit = kDefaultTensorMemoryLimit; // bytes; larger networks are refused at load
        // With two or more threads, how many leading (row-local) operations run
        // split into one band of rows per thread, each band on one thread: 0
        // never bands, n bands at most the first n, kAutomaticBands (on two
        // threads only) bands those whose tensors outgrow one core's cache (see
        // BandedPrefix.h).
        int32_t bandedOperations = kAutomaticBands;
        static constexpr int32_t kAutomaticBands = -1;
    };

    // A loaded float network. Inputs are float, interleaved (height, width,
    // channels); the outputs of one run are all output tensors one after another.
    class Model final : public Qett::INNModel
    {
    public:
        Model(const std::string& path, const unsigned char* key, int32_t keyLength, Options options);
        Model(std::vector<uint8_t> bytes, const unsigned char* key, int32_t keyLength, Options options);

        Qett::INNRunner* CreateRunner() override;
        bool IsLoaded() const override { return loaded; }
        int32_t GetOutputSize() override { return loaded ? int32_t(graph->outputCount) : 0; }
        Qett::EDataType GetDataType() override { return Qett::FLOAT32; }
        Qett::ImageUtils::ELayoutType GetLayoutType() override { return Qett::ImageUtils::INTERLEAVED; }

        const Graph& GetGraph() const { return *graph; }
        const std::string& GetError() const { return error; }

    private:
        void Report(const std::string& source);

        std::shared_ptr<Graph> graph;
        Options options;
        bool loaded = false;
        std::string error;
    };

    // One forward pass at a time, on whichever thread calls it. The runner's
    // own pool of threadCount threads (at most one per processor) serves every
    // operation of its vector subgraphs and the reference convolutions and
    // fully connected layers. Runs of operations the vector kernels have are
    // compiled into one subgraph each when the runner is made; the reference
    // kernels run the rest in between. With two or more threads the leading
    // row-local operations may first run in bands of rows, one per thread.
    class Runner final : public Qett::INNRunner
    {
    public:
        Runner(std::shared_ptr<const Graph> graph, Options options);
        ~Runner() override;

        // The input buffer may change between calls; the vector subgraphs are
        // pointed at a new one when it does (cheap, but not free: callers
        // that keep one buffer per runner pay it once).
        const float* Forward(const Qett::NNData& input) override;
        bool IsInitialized() const override { return initialized; }
        void* GetInputBuffer() override { return nullptr; } // Forward reads the caller's descriptor in place

        // How many operations run on the vector kernels, and in how many
        // subgraphs.
        size_t VectorOperationCount() const;
        size_t VectorSubgraphCount() const { return segments.size(); }
        // How many leading operations run split into bands of rows (0: none).
        size_t BandedOperationCount() const;

    private:
        void PlanBands(const Options& options, size_t threads);
        void PlanVectorSegments(size_t start, int64_t memoryLimit);

        std::shared_ptr<const Graph> graph;
        // Storage for every tensor read or written outside one vector subgraph;
        // the values inside a subgraph live in its runtime.
        std::vector<std::vector<float>> storage;
        std::vector<float*> data;
        std::unique_ptr<BandedPrefix> banded; // the leading operations, when split into bands
        std::vector<std::unique_ptr<XnnpackSegment>> segments; // in execution order
        std::vector<float> outputs;
        const void* boundInput = nullptr; // the input buffer the segments were last bound to
        pthreadpool_t pool = nullptr;
        bool initialized = false;
    };
}

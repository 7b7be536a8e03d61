#include "Platform/Vestrel/VestrelModel.h"

#include "Platform/Vestrel/BandedPrefix.h"
#include "Platform/Vestrel/ReferenceKernels.h"
#include "Platform/Vestrel/XnnpackKernels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <pthreadpool.h>
#include <thread>

namespace Vestrel
{
    Model::Model(const std::string& path, const unsigned char* key, int32_t keyLength, Options options_)
        : graph(std::make_shared<Graph>()), options(options_)
    {
        loaded = LoadGraphFile(path, key, keyLength, options.tensorMemoryLimit, *graph, error);
        Report(path);
    }

    Model::Model(std::vector<uint8_t> bytes, const unsigned char* key, int32_t keyLength, Options options_)
        : graph(std::make_shared<Graph>()), options(options_)
    {
        loaded = LoadGraphBuffer(std::move(bytes), key, keyLength, options.tensorMemoryLimit, *graph, error);
        Report("(memory)");
    }

    void Model::Report(const std::string& source)
    {
        if (!loaded)
            std::fprintf(stderr, "Vestrel: cannot load network %s: %s\n", source.c_str(), error.c_str());
    }

    Qett::INNRunner* Model::CreateRunner()
    {
        if (!loaded)
            return nullptr;
        return new Runner(graph, options);
    }

    Runner::Runner(std::shared_ptr<const Graph> graph_, Options options) : graph(std::move(graph_))
    {
        const Graph& g = *graph;
        storage.resize(g.tensors.size());
        data.assign(g.tensors.size(), nullptr);
        try
        {
            for (size_t i = 0; i < g.tensors.size(); ++i)
            {
                const Tensor& t = g.tensors[i];
                if (t.constant)
                    data[i] = const_cast<float*>(t.values.data()); // read only: kernels never write their inputs
            }
            // More threads than processors only adds switching; a configuration
            // asking for thousands must not exhaust the process either.
            const size_t processors = std::max<size_t>(std::thread::hardware_concurrency(), 1);
            const size_t threads = std::min<size_t>(size_t(std::max(options.threadCount, 1)), processors);
            if (threads > 1)
                pool = pthreadpool_create(threads); // null on failure: the kernels then run on this thread
            if (options.useXnnpack && pool != nullptr)
                PlanBands(options, threads);
            const size_t start = banded != nullptr ? banded->Split() : 0;
            if (options.useXnnpack)
                PlanVectorSegments(start, options.tensorMemoryLimit);
            // Every computed tensor outside a vector subgraph's or the bands'
            // inside needs storage.
            std::vector<bool> inside(g.tensors.size(), false);
            for (size_t i = 0; i < start; ++i)
                inside[size_t(g.operations[i].outputs[0])] = true;
            if (banded != nullptr)
                for (int32_t index : banded->Delivered())
                    inside[size_t(index)] = false;
            for (const auto& segment : segments)
                for (size_t i = segment->First(); i < segment->Last(); ++i)
                    for (int32_t index : g.operations[i].outputs)
                        inside[size_t(index)] = !segment->Writes(index);
            for (const Operation& op : g.operations)
            {
                const size_t out = size_t(op.outputs[0]);
                if (inside[out])
                    continue;
                storage[out].assign(size_t(g.tensors[out].Count()), 0.0f);
                data[out] = storage[out].data();
            }
            for (const auto& segment : segments)
                if (!segment->Reads(g.input) && !segment->Bind(data.data()))
                    throw std::runtime_error("the vector kernels refused their tensors");
            outputs.assign(size_t(g.outputCount), 0.0f);
            initialized = true;
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "Vestrel: cannot prepare a runner: %s\n", e.what());
        }
    }

    namespace
    {
        // Bands pay off while the tensors outgrow one core's cache (second
        // level, 512 KiB on the processors measured): the automatic plan bands
        // the row-local operations up to the last whose output takes more than
        // half of it. Measured on the face networks, deeper splits lose more to
        // their halo rows than they gain, shallower ones leave large tensors to
        // the pool.
        constexpr int64_t kBandedTensorBytes = 256 * 1024;
        // Measured faster on two threads for every network benchmarked; on
        // three a small network lost some, so the automatic plan keeps to two.
        constexpr size_t kAutomaticBandThreads = 2;

        size_t AutomaticSplit(const Graph& g, size_t prefix)
        {
            size_t split = 0;
            for (size_t i = 0; i < prefix; ++i)
                if (g.tensors[size_t(g.operations[i].outputs[0])].Count() * int64_t(sizeof(float)) > kBandedTensorBytes)
                    split = i + 1;
            return split;
        }

        // Input rows computed more than once over all bands.
        int64_t HaloRows(const Graph& g, const BandPlan& plan)
        {
            int64_t rows = 0;
            for (const BandGeometry& band : plan.bands)
                rows += band.rows[size_t(g.input)].hi - band.rows[size_t(g.input)].lo;
            return rows - g.tensors[size_t(g.input)].shape[1];
        }
    }

    void Runner::PlanBands(const Options& options, size_t threads)
    {
        const Graph& g = *graph;
        const size_t prefix = RowLocalPrefix(g, options.tensorMemoryLimit);
        const bool automatic = options.bandedOperations == Options::kAutomaticBands;
        if (automatic && threads != kAutomaticBandThreads)
            return;
        const size_t split = automatic ? AutomaticSplit(g, prefix) : std::min(prefix, size_t(std::max(options.bandedOperations, 0)));
        BandPlan plan;
        if (split == 0 || !Vestrel::PlanBands(g, split, int32_t(threads), plan))
            return;
        if (automatic && HaloRows(g, plan) > g.tensors[size_t(g.input)].shape[1])
            return; // thin bands: the halo rows would cost more than the bands save
        banded = BandedPrefix::Create(g, std::move(plan), options.tensorMemoryLimit); // null: not banded
    }

    void Runner::PlanVectorSegments(size_t start, int64_t memoryLimit)
    {
        const Graph& g = *graph;
        const size_t n = g.operations.size();
        // Operations before start run in bands.
        std::vector<bool> vector(n);
        for (size_t i = start; i < n; ++i)
            vector[i] = HasVectorForm(g, g.operations[i], memoryLimit);
        // Consecutive operations with a vector form share a subgraph; a subgraph
        // the library then refuses as a whole goes to the reference kernels, and
        // the plan is made again without it.
        for (;;)
        {
            std::vector<size_t> group(n);
            for (size_t i = 0, id = 0; i < n; ++i)
                group[i] = i > 0 && vector[i] && vector[i - 1] ? group[i - 1] : ++id;
            // A tensor must reach storage when something outside its producer's
            // group reads it, or when it is the network's input or an output.
            std::vector<size_t> producer(g.tensors.size(), 0); // group, 0 = not computed
            std::vector<bool> external(g.tensors.size(), false);
            for (size_t i = 0; i < n; ++i)
            {
                for (int32_t index : g.operations[i].inputs)
                    if (index >= 0 && producer[size_t(index)] != group[i])
                        external[size_t(index)] = true;
                for (int32_t index : g.operations[i].outputs)
                    producer[size_t(index)] = group[i];
            }
            external[size_t(g.input)] = true;
            for (int32_t index : g.outputs)
                external[size_t(index)] = true;
            // The library leaves a value that nothing reads without memory, yet
            // its operator still writes it: such values get storage of their own.
            std::vector<bool> read(g.tensors.size(), false);
            for (const Operation& op : g.operations)
                for (int32_t index : op.inputs)
                    if (index >= 0)
                        read[size_t(index)] = true;
            for (const Operation& op : g.operations)
                for (int32_t index : op.outputs)
                    external[size_t(index)] = external[size_t(index)] || !read[size_t(index)];

            segments.clear();
            bool refused = false;
            for (size_t first = 0; first < n;)
            {
                size_t last = first + 1;
                while (last < n && group[last] == group[first])
                    ++last;
                if (vector[first])
                {
                    std::unique_ptr<XnnpackSegment> segment = XnnpackSegment::Create(g, first, last, external, memoryLimit, pool);
                    if (segment == nullptr)
                    {
                        std::fill(vector.begin() + long(first), vector.begin() + long(last), false);
                        refused = true;
                        break;
                    }
                    segments.push_back(std::move(segment));
                }
                first = last;
            }
            if (!refused)
                return;
        }
    }

    Runner::~Runner()
    {
        banded.reset();
        segments.clear();
        if (pool != nullptr)
            pthreadpool_destroy(pool);
    }

    size_t Runner::BandedOperationCount() const { return banded != nullptr ? banded->Split() : 0; }

    size_t Runner::VectorOperationCount() const
    {
        size_t n = BandedOperationCount();
        for (const auto& segment : segments)
            n += segment->Last() - segment->First();
        return n;
    }

    const float* Runner::Forward(const Qett::NNData& input)
    {
        if (!initialized)
            return nullptr;
        const Graph& g = *graph;
        const Tensor& in = g.tensors[size_t(g.input)];
        // The network's input is (batch 1,) height, width, channels.
        const auto& s = in.shape;
        const bool imageShaped = s.size() == 4 && s[0] == 1;
        const bool extentsMatch = imageShaped ? (input.height == s[1] && input.width == s[2] && input.channels == s[3])
                                              : input.ElementCount() == in.Count();
        if (input.data == nullptr || input.dataType != Qett::FLOAT32 || !extentsMatch ||
            (input.layout != Qett::ImageUtils::INTERLEAVED && input.channels > 1))
        {
            std::fprintf(stderr,
                         "Vestrel: input of %d x %d x %d values (type %d, layout %d) does not fit the network's "
                         "float interleaved input of %lld values\n",
                         input.width, input.height, input.channels, int(input.dataType), int(input.layout),
                         static_cast<long long>(in.Count()));
            return nullptr;
        }
        data[size_t(g.input)] = static_cast<float*>(input.data); // read only
        if (input.data != boundInput)
        {
            if (banded != nullptr && !banded->Bind(static_cast<const float*>(input.data)))
            {
                std::fprintf(stderr, "Vestrel: the vector kernels refused the input buffer\n");
                boundInput = nullptr;
                return nullptr;
            }
            for (const auto& segment : segments)
                if (segment->Reads(g.input) && !segment->Bind(data.data()))
                {
                    std::fprintf(stderr, "Vestrel: the vector kernels refused the input buffer\n");
                    boundInput = nullptr;
                    return nullptr;
                }
            boundInput = input.data;
        }
        if (banded != nullptr && !banded->Run(data.data(), pool))
        {
            std::fprintf(stderr, "Vestrel: the vector kernels failed to run\n");
            return nullptr;
        }
        size_t next = 0; // the next vector subgraph
        for (size_t i = banded != nullptr ? banded->Split() : 0; i < g.operations.size();)
        {
            if (next < segments.size() && segments[next]->First() == i)
            {
                if (!segments[next]->Run())
                {
                    std::fprintf(stderr, "Vestrel: the vector kernels failed to run\n");
                    return nullptr;
                }
                i = segments[next++]->Last();
                continue;
            }
            RunReference(g, g.operations[i], data.data(), pool);
            ++i;
        }
        if (g.outputs.size() == 1 && !g.tensors[size_t(g.outputs[0])].constant && g.outputs[0] != g.input)
            return storage[size_t(g.outputs[0])].data();
        size_t offset = 0;
        for (int32_t index : g.outputs)
        {
            const Tensor& t = g.tensors[size_t(index)];
            const float* values = t.constant ? t.values.data() : (index == g.input ? static_cast<const float*>(input.data)
                                                                                  : storage[size_t(index)].data());
            CopyFloats(outputs.data() + offset, values, size_t(t.Count()));
            offset += size_t(t.Count());
        }
        return outputs.data();
    }
}

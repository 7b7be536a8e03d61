#include "Platform/Vestrel/VestrelModel.h"

#include "Platform/Vestrel/ReferenceKernels.h"
#include "Platform/Vestrel/XnnpackKernels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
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
            for (const Operation& op : g.operations)
            {
                const size_t out = size_t(op.outputs[0]);
                storage[out].assign(size_t(g.tensors[out].Count()), 0.0f);
                data[out] = storage[out].data();
            }
            // More threads than processors only adds switching; a configuration
            // asking for thousands must not exhaust the process either.
            const size_t processors = std::max<size_t>(std::thread::hardware_concurrency(), 1);
            const size_t threads = std::min<size_t>(size_t(std::max(options.threadCount, 1)), processors);
            if (threads > 1)
                pool = pthreadpool_create(threads); // null on failure: the kernels then run on this thread
            vectorOps.resize(g.operations.size());
            if (options.useXnnpack)
            {
                for (size_t i = 0; i < g.operations.size(); ++i)
                {
                    const OpType type = g.operations[i].type;
                    if (type == OpType::Conv2D || type == OpType::DepthwiseConv2D || type == OpType::FullyConnected)
                        vectorOps[i] = XnnpackOperator::Create(g, g.operations[i], data.data());
                }
            }
            outputs.assign(size_t(g.outputCount), 0.0f);
            initialized = true;
        }
        catch (const std::bad_alloc&)
        {
            std::fprintf(stderr, "Vestrel: out of memory while preparing a runner\n");
        }
    }

    Runner::~Runner()
    {
        vectorOps.clear();
        if (pool != nullptr)
            pthreadpool_destroy(pool);
    }

    size_t Runner::VectorOperationCount() const
    {
        size_t n = 0;
        for (const auto& op : vectorOps)
            n += op != nullptr;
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
        for (size_t i = 0; i < g.operations.size(); ++i)
        {
            const Operation& op = g.operations[i];
            if (vectorOps[i] == nullptr || !vectorOps[i]->Run(g, op, data.data(), pool))
                RunReference(g, op, data.data(), pool);
        }
        data[size_t(g.input)] = nullptr;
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

#pragma once

// The vector-kernel path of a runner: runs of consecutive operations that the
// vector kernel library can express become one subgraph each (for the face
// networks, the whole network but its final concatenations), which the
// library fuses and runs with every operator threaded over the runner's pool.
// Operations it lacks stay on the reference kernels, between those runs.

#include "Platform/Vestrel/Graph.h"

#include <cstdint>
#include <memory>
#include <pthreadpool.h>
#include <vector>

struct xnn_runtime;

namespace Vestrel
{
    // Initialises the vector kernel library once per process; false when this
    // processor cannot run it (the reference kernels are used then).
    bool InitializeXnnpack();

    // Whether the vector kernel library has a form of this operation (its
    // fused activation included) in this graph, whose working memory (the
    // window pointers of a convolution or pooling) stays within memoryLimit
    // bytes.
    bool HasVectorForm(const Graph& graph, const Operation& op, int64_t memoryLimit);

    // One run of consecutive operations [first, last) compiled into a vector
    // kernel runtime. Its values come from, and its results go to, the runner's
    // tensor storage (data, indexed by tensor) wherever they cross the run's
    // boundary; values inside the run live in the runtime's own memory. The
    // graph and its constant values must outlive it. Used by one thread at a
    // time.
    class XnnpackSegment
    {
    public:
        // Null when the library refuses the run (then the run's operations go
        // to the reference kernels). external[i] says whether tensor i is read
        // or written outside this run, so its values must reach storage.
        static std::unique_ptr<XnnpackSegment> Create(const Graph& graph, size_t first, size_t last,
                                                      const std::vector<bool>& external, int64_t memoryLimit,
                                                      pthreadpool_t pool);
        ~XnnpackSegment();
        XnnpackSegment(const XnnpackSegment&) = delete;
        XnnpackSegment& operator=(const XnnpackSegment&) = delete;

        // Points the runtime at the tensors' storage; again whenever any
        // boundary tensor's storage moves (the caller's input buffer).
        bool Bind(float* const* data);
        bool Run();
        // Whether the run reads tensor index from outside, or writes it there.
        bool Reads(int32_t index) const;
        bool Writes(int32_t index) const;
        size_t First() const { return first; }
        size_t Last() const { return last; }

    private:
        XnnpackSegment() = default;

        xnn_runtime* runtime = nullptr;
        size_t first = 0, last = 0;
        std::vector<int32_t> inputs, outputs; // boundary tensors
    };
}

#pragma once

// Band-split execution of a network's spatially local beginning. Its early,
// full-resolution tensors are larger than one core's cache: threading each
// operation over the pool makes every thread stream every whole tensor
// through memory. Instead the rows are cut into one band per thread; each
// band runs the operations alone, over its rows plus enough halo rows that
// the rows it delivers are exact, in a vector subgraph of its own (without a
// pool) whose tensors stay in its core's cache. The bands then write their
// rows of the tensors the rest of the network reads.
//
// Each band's tensor holds a contiguous run of rows of the whole tensor. An
// operation on a band uses the real padding at the image's top and bottom and
// zero rows at internal band edges, so values near an internal edge are wrong
// ("inexact"); the halo is made wide enough that no inexact value reaches a
// delivered row. Residual operands are computed over identical row runs.

#include "Platform/Vestrel/Graph.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthreadpool.h>
#include <vector>

namespace Vestrel
{
    class XnnpackSegment;

    struct RowRange
    {
        int32_t lo = 0, hi = 0; // rows [lo, hi) of the whole tensor
        bool Empty() const { return hi <= lo; }
    };

    // How one band computes the banded operations.
    struct BandGeometry
    {
        std::vector<RowRange> rows;             // per tensor: the rows the band holds
        std::vector<RowRange> exact;            // per tensor: those of its rows whose values are exact
        std::vector<int32_t> padTop, padBottom; // per banded operation: its padding in the band
        std::vector<RowRange> keep;             // per delivered tensor: the rows this band delivers
    };

    struct BandPlan
    {
        size_t split = 0;               // operations [0, split) run in bands
        std::vector<int32_t> delivered; // their tensors read after them, or network outputs
        std::vector<BandGeometry> bands;
    };

    // How many leading operations are row local (each output row depends on a
    // bounded run of input rows: convolutions, pooling, element-wise
    // operations, padding of columns and channels) over 4-D tensors of one
    // image, have a vector form, and read only the network's input, constants
    // and each other.
    size_t RowLocalPrefix(const Graph& graph, int64_t memoryLimit);

    // Plans bandCount bands over operations [0, split) of a row-local prefix.
    // The delivered tensors' rows are shared out evenly; each band's input
    // rows are widened until its delivered rows are exact. False when the
    // prefix cannot be banded that way (a delivered tensor with fewer rows than
    // bands, residual operands over different rows).
    bool PlanBands(const Graph& graph, size_t split, int32_t bandCount, BandPlan& plan);

    // Runs a plan's bands, one task per band on a pool. The graph must outlive
    // it. One forward pass at a time.
    class BandedPrefix
    {
    public:
        // Null when the vector kernel library refuses a band's subgraph.
        static std::unique_ptr<BandedPrefix> Create(const Graph& graph, BandPlan plan, int64_t memoryLimit);
        ~BandedPrefix();
        BandedPrefix(const BandedPrefix&) = delete;
        BandedPrefix& operator=(const BandedPrefix&) = delete;

        // Points the bands at the network's input; again whenever it moves.
        bool Bind(const float* input);
        // Runs every band and writes the delivered rows into data (indexed by
        // tensor, whole tensors).
        bool Run(float* const* data, pthreadpool_t pool);

        size_t Split() const { return plan.split; }
        const std::vector<int32_t>& Delivered() const { return plan.delivered; }

    private:
        struct Band;
        BandedPrefix() = default;
        static void RunBand(void* context, size_t band);

        const Graph* graph = nullptr;
        BandPlan plan;
        std::vector<std::unique_ptr<Band>> bands;
        float* const* target = nullptr; // the data of the pass being run
        std::atomic<bool> failed{false};
    };
}

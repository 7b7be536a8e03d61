/*
 * Splits the leading operations of a network into horizontal bands of the image that run in
 * parallel, each band computing the rows it must deliver plus the extra rows its filters reach
 * into. RowLocalPrefix counts the operations that can be cut this way, PlanBands turns a count
 * into row ranges and paddings per band, and Create builds one segment per band from that plan.
 * Bind then points the bands at an input and Run computes them on a thread pool, so Bind comes
 * first. Bands share the input read-only and compute into their own storage; the rows each copies
 * out do not overlap another band's, so the copies need no lock.
 */
#include "Platform/Vestrel/BandedPrefix.h"

#include "Platform/Vestrel/XnnpackKernels.h"

#include <algorithm>
#include <cstring>

namespace Vestrel
{
    namespace
    {
        // Operations that read a window of input rows per output row, so a band needs rows beyond
        // its own edges and a padding of its own.
        bool Spatial(OpType type)
        {
            return type == OpType::Conv2D || type == OpType::DepthwiseConv2D || type == OpType::AveragePool2D ||
                   type == OpType::MaxPool2D;
        }

        // Operations whose output row r depends on input row r alone.
        bool RowWise(OpType type)
        {
            switch (type)
            {
                case OpType::Add:
                case OpType::Mul:
                case OpType::Sub:
                case OpType::Prelu:
                case OpType::Relu:
                case OpType::Relu6:
                case OpType::Logistic:
                case OpType::Pad:
                    return true;
                default:
                    return false;
            }
        }

        // Shape order is image, row, column, channel. With a single image, a run of rows is one
        // contiguous block of floats, which the input offset in Create and the memcpy in RunBand
        // depend on.
        bool ImageShaped(const Tensor& t) { return t.shape.size() == 4 && t.shape[0] == 1 && t.Count() > 0; }

        int32_t Height(const Graph& g, int32_t index) { return g.tensors[size_t(index)].shape[1]; }

        // Input rows from the first to the last one a window touches, gaps included: a filter of 3
        // rows with dilation 2 spans (3 - 1) * 2 + 1 = 5.
        int64_t EffectiveFilter(const Operation& op) { return int64_t(op.filterH - 1) * op.dilationH + 1; }

        // Whether op, whose non-constant inputs all come from before it in a
        // prefix that started at the network's input, is row local.
        bool IsRowLocal(const Graph& g, const Operation& op)
        {
            // Bands later index outputs[0] and cut its shape[1], so exactly one image-shaped
            // output is a precondition for all that follows.
            if (op.outputs.size() != 1 || !ImageShaped(g.tensors[size_t(op.outputs[0])]))
                return false;
            const Tensor& out = g.tensors[size_t(op.outputs[0])];
            if (Spatial(op.type))
                return op.inputs[0] >= 0 && !g.tensors[size_t(op.inputs[0])].constant &&
                       ImageShaped(g.tensors[size_t(op.inputs[0])]);
            if (!RowWise(op.type))
                return false;
            if (op.type == OpType::Pad)
            {
                // Columns and channels may be padded, never images or rows.
                const std::vector<int32_t>& p = g.tensors[size_t(op.inputs[1])].ints;
                // The first four numbers are the before and after amounts for images and rows.
                // Padding rows would shift output row r away from input row r, which the row-wise
                // path in Propagate takes to be equal.
                return p.size() == 8 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 &&
                       ImageShaped(g.tensors[size_t(op.inputs[0])]);
            }
            // Counts the operands that vary with the image; an operation on constants alone has no
            // rows to take a band from and is refused.
            size_t computed = 0;
            for (int32_t index : op.inputs)
            {
                // A negative index marks an absent optional operand and is skipped.
                const Tensor* t = index >= 0 ? &g.tensors[size_t(index)] : nullptr;
                if (t == nullptr)
                    continue;
                if (t->constant)
                {
                    // Constants must be the same for every row: a scalar or one
                    // value per channel.
                    if (t->Count() != 1 && !(t->Count() == out.shape[3] && t->shape.back() == out.shape[3]))
                        return false;
                    continue;
                }
                if (t->shape != out.shape) // no broadcasting of computed values
                    return false;
                ++computed;
            }
            return computed > 0;
        }

        // Division rounding down, for b > 0. C++ division truncates toward zero, so negatives take
        // the other branch: -1 / 2 gives -((1 + 1) / 2) = -1, not 0.
        int32_t FloorDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? a / b : -((-a + b - 1) / b)); }
        int32_t CeilDiv(int64_t a, int64_t b) { return FloorDiv(a + b - 1, b); }

        RowRange Union(RowRange a, RowRange b)
        {
            // An empty range must not take part in the min and max, or its bounds would stretch
            // the result to rows nobody asked for.
            if (a.Empty())
                return b;
            if (b.Empty())
                return a;
            return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
        }

        // Ranges that do not meet give lo >= hi, which the containment tests on exact rows then
        // reject for any non-empty range.
        RowRange Intersect(RowRange a, RowRange b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

        // The input rows output rows [out.lo, out.hi) of a spatial operation read.
        RowRange InputRowsOf(const Operation& op, RowRange out, int32_t inHeight)
        {
            // With stride 2, padTop 1 and a filter of 3, output rows [2, 5) start at 2 * 2 - 1 = 3
            // and end at 4 * 2 - 1 + 3 = 10, so they read [3, 10). Rows that fall in the padding
            // are clamped away. The range passed in must not be empty, since hi - 1 is taken as
            // its last row.
            const int64_t first = int64_t(out.lo) * op.strideH - op.padTop;
            const int64_t last = int64_t(out.hi - 1) * op.strideH - op.padTop + EffectiveFilter(op);
            return {int32_t(std::max<int64_t>(first, 0)), int32_t(std::min<int64_t>(last, inHeight))};
        }

        // Works out every tensor's rows, exact rows and every operation's
        // padding for a band whose input holds rows inputRows. False when an
        // operation cannot be expressed on those rows.
        bool Propagate(const Graph& g, size_t split, RowRange inputRows, BandGeometry& band)
        {
            // Everything is reset here because PlanBands calls this repeatedly on the same band
            // with wider inputs; band.keep is left alone and survives the retries.
            band.rows.assign(g.tensors.size(), RowRange{});
            band.exact.assign(g.tensors.size(), RowRange{});
            band.padTop.assign(split, 0);
            band.padBottom.assign(split, 0);
            // rows is what the band computes, exact the part of it whose values match a run over
            // the whole image. They start equal at the input and drift apart at cut edges, where
            // padding stands in for real rows.
            band.rows[size_t(g.input)] = band.exact[size_t(g.input)] = inputRows;
            for (size_t i = 0; i < split; ++i)
            {
                const Operation& op = g.operations[i];
                const int32_t outIndex = op.outputs[0];
                if (Spatial(op.type))
                {
                    const int32_t in = op.inputs[0];
                    const RowRange r = band.rows[size_t(in)], e = band.exact[size_t(in)];
                    const int64_t s = op.strideH, k = EffectiveFilter(op), length = r.hi - r.lo;
                    const int32_t inHeight = Height(g, in), outHeight = Height(g, outIndex);
                    // The band's first output row: the one its first input row
                    // starts (as the whole tensor's first does), never needing
                    // negative padding.
                    const int32_t lo = std::min(CeilDiv(r.lo, s), FloorDiv(int64_t(r.lo) + op.padTop, s));
                    // Padding that keeps the band's windows aligned with the whole image's. For
                    // input rows [4, 10), stride 2, padTop 1 and filter 3, lo is min(2, 2) = 2 and
                    // top is 4 + 1 - 4 = 1, since row 2's window starts at row 3. At r.lo = 0 this
                    // gives the operation's own padTop.
                    const int64_t top = int64_t(r.lo) + op.padTop - int64_t(lo) * s;
                    // Room left for sliding the window, counting the operation's own bottom
                    // padding. In the same example with padBottom 1 it is 6 + 1 + 1 - 3 = 5; below
                    // zero not even one window fits.
                    const int64_t span = length + top + op.padBottom - k;
                    if (r.Empty() || span < 0)
                        return false;
                    // Continuing, hi is 2 + 5 / 2 + 1 = 5, so the band yields rows [2, 5). The cap
                    // keeps it from producing rows the whole output does not have.
                    const int32_t hi = int32_t(std::min<int64_t>(outHeight, lo + span / s + 1));
                    // Just the padding the last window still lacks: 2 * 2 + 3 - 6 - 1 = 0 here.
                    const int64_t bottom = std::max<int64_t>(0, int64_t(hi - lo - 1) * s + k - length - top);
                    // The segment derives its output height from the input height and paddings, so
                    // that formula has to give hi - lo. It can differ when the cap on hi leaves
                    // surplus input rows; PlanBands then tries a wider input.
                    if (hi <= lo || (length + top + bottom - k) / s + 1 != hi - lo)
                        return false;
                    band.padTop[i] = int32_t(top);
                    band.padBottom[i] = int32_t(bottom);
                    band.rows[size_t(outIndex)] = {lo, hi};
                    // Exact rows read only exact input rows or rows outside the
                    // image (which the real padding stands for).
                    RowRange exact{hi, hi};
                    // Both ends of the rows read grow with o, so the exact output rows form one
                    // unbroken run and a single range can hold them. With exact input [4, 10) of a
                    // 20-row image, row 2 reads [3, 6) and fails, while rows 3 and 4 read [5, 8)
                    // and [7, 10), giving [3, 5).
                    for (int32_t o = lo; o < hi; ++o)
                    {
                        const RowRange read = InputRowsOf(op, {o, o + 1}, inHeight);
                        if (read.lo >= e.lo && read.hi <= e.hi)
                        {
                            exact.lo = std::min(exact.lo, o);
                            exact.hi = o + 1;
                        }
                    }
                    band.exact[size_t(outIndex)] = exact;
                    continue;
                }
                // A row-wise operation passes its operands' rows straight through; its output is
                // exact only where every computed operand is.
                RowRange rows{}, exact{};
                bool first = true;
                for (int32_t index : op.inputs)
                {
                    if (index < 0 || g.tensors[size_t(index)].constant)
                        continue;
                    const RowRange r = band.rows[size_t(index)];
                    if (first)
                    {
                        rows = r;
                        exact = band.exact[size_t(index)];
                        first = false;
                    }
                    else if (r.lo != rows.lo || r.hi != rows.hi)
                        return false; // operands over different rows
                    else
                        exact = Intersect(exact, band.exact[size_t(index)]);
                }
                band.rows[size_t(outIndex)] = rows;
                band.exact[size_t(outIndex)] = exact;
            }
            return true;
        }
    }

    // Returns how many leading operations can be banded, 0 when the input is not a single image.
    // Operations are taken in list order and counting stops at the first misfit, even if later
    // ones would qualify, so the result is a split point.
    size_t RowLocalPrefix(const Graph& g, int64_t memoryLimit)
    {
        if (g.input < 0 || !ImageShaped(g.tensors[size_t(g.input)]))
            return 0;
        std::vector<bool> available(g.tensors.size(), false);
        // Tensors a band can supply: the input and the outputs of operations already accepted. An
        // operand that is neither constant nor in this set ends the prefix.
        available[size_t(g.input)] = true;
        size_t n = 0;
        for (; n < g.operations.size(); ++n)
        {
            const Operation& op = g.operations[n];
            bool inputsAvailable = !op.inputs.empty();
            for (int32_t index : op.inputs)
                if (index >= 0 && !g.tensors[size_t(index)].constant && !available[size_t(index)])
                    inputsAvailable = false;
            if (!inputsAvailable || !IsRowLocal(g, op) || !HasVectorForm(g, op, memoryLimit))
                break;
            available[size_t(op.outputs[0])] = true;
        }
        return n;
    }

    // Expects a split no greater than RowLocalPrefix returned, as the shapes and operand rules
    // checked there are not checked again. On false the plan may hold only some of its bands and
    // must not be used.
    bool PlanBands(const Graph& g, size_t split, int32_t bandCount, BandPlan& plan)
    {
        plan = BandPlan{};
        if (split == 0 || split > g.operations.size() || bandCount < 2)
            return false;
        plan.split = split;
        // Delivered: tensors of the prefix read after it, or network outputs.
        std::vector<bool> produced(g.tensors.size(), false), delivered(g.tensors.size(), false);
        for (size_t i = 0; i < split; ++i)
            produced[size_t(g.operations[i].outputs[0])] = true;
        for (size_t i = split; i < g.operations.size(); ++i)
            for (int32_t index : g.operations[i].inputs)
                if (index >= 0 && produced[size_t(index)])
                    delivered[size_t(index)] = true;
        for (int32_t index : g.outputs)
            if (produced[size_t(index)])
                delivered[size_t(index)] = true;
        for (size_t index = 0; index < g.tensors.size(); ++index)
            if (delivered[index])
            {
                // With fewer rows than bands, some band would have nothing to keep.
                if (Height(g, int32_t(index)) < bandCount)
                    return false;
                plan.delivered.push_back(int32_t(index));
            }
        if (plan.delivered.empty())
            return false;

        const int32_t inHeight = Height(g, g.input);
        for (int32_t b = 0; b < bandCount; ++b)
        {
            BandGeometry band;
            // Rows shared out evenly; the rows each needs, walked back to the input.
            std::vector<RowRange> need(g.tensors.size());
            for (int32_t index : plan.delivered)
            {
                const int64_t h = Height(g, index);
                // Neighbouring bands use the same expression for their shared edge, so rows are
                // neither lost nor delivered twice: 10 rows in 3 bands give [0, 3), [3, 6) and [6,
                // 10). The 64-bit h keeps the product from overflowing.
                const RowRange keep{int32_t(h * b / bandCount), int32_t(h * (b + 1) / bandCount)};
                // keep runs parallel to plan.delivered: entry d belongs to the tensor at
                // delivered[d].
                band.keep.push_back(keep);
                need[size_t(index)] = keep;
            }
            // Last to first, so that every reader of a tensor inside the prefix has added its rows
            // before the operation producing that tensor passes the need on.
            for (size_t i = split; i-- > 0;)
            {
                const Operation& op = g.operations[i];
                const RowRange out = need[size_t(op.outputs[0])];
                // No delivered row depends on this output, so it asks nothing of its inputs.
                if (out.Empty())
                    continue;
                for (int32_t index : op.inputs)
                    if (index >= 0 && !g.tensors[size_t(index)].constant)
                        need[size_t(index)] = Union(need[size_t(index)], Spatial(op.type) ? InputRowsOf(op, out, Height(g, index))
                                                                                          : out);
            }
            // Widened until the delivered rows come out exact: the whole image
            // always does.
            bool planned = false;
            for (int32_t extra = 0; !planned && extra <= inHeight; ++extra)
            {
                // Grows by one row on each side per attempt and is clipped to the image, so a band
                // at the top or bottom edge widens on the inner side only.
                const RowRange inputRows{std::max(0, need[size_t(g.input)].lo - extra),
                                         std::min(inHeight, need[size_t(g.input)].hi + extra)};
                if (!Propagate(g, split, inputRows, band))
                    continue;
                planned = true;
                for (size_t d = 0; d < plan.delivered.size(); ++d)
                {
                    const RowRange exact = band.exact[size_t(plan.delivered[d])];
                    // Every kept row has to be exact; one tensor falling short sends the whole
                    // band to the next width.
                    planned = planned && exact.lo <= band.keep[d].lo && band.keep[d].hi <= exact.hi;
                }
            }
            if (!planned)
                return false;
            plan.bands.push_back(std::move(band));
        }
        return true;
    }

    // One band's cut-down network with the buffers it writes. Tensors keep their indices from the
    // full graph, so storage and data are indexed the same way.
    struct BandedPrefix::Band
    {
        Graph graph; // the prefix's tensors cut to the band's rows
        std::unique_ptr<XnnpackSegment> segment;
        std::vector<std::vector<float>> storage; // the band's rows of the tensors leaving its subgraph
        std::vector<float*> data;
        size_t inputOffset = 0; // floats before the band's first input row
        BandGeometry geometry;
    };

    std::unique_ptr<BandedPrefix> BandedPrefix::Create(const Graph& g, BandPlan plan, int64_t memoryLimit)
    {
        // The graph is kept by address, not copied, and has to outlive the returned object: Bind
        // and RunBand read it again.
        std::unique_ptr<BandedPrefix> prefix(new BandedPrefix());
        prefix->graph = &g;
        const size_t split = plan.split;
        // Tensors leaving a band's subgraph: the input, the delivered ones and
        // those nothing reads (the library gives those no memory, yet writes them).
        std::vector<bool> used(g.tensors.size(), false), read(g.tensors.size(), false);
        for (size_t i = 0; i < g.operations.size(); ++i)
            for (int32_t index : g.operations[i].inputs)
                if (index >= 0)
                {
                    // read covers the whole network, used the prefix alone. The first finds
                    // outputs nothing consumes, the second limits which constants are copied into
                    // the bands.
                    read[size_t(index)] = true;
                    used[size_t(index)] = used[size_t(index)] || i < split;
                }
        std::vector<bool> external(g.tensors.size(), false);
        external[size_t(g.input)] = true;
        for (int32_t index : plan.delivered)
            external[size_t(index)] = true;
        for (size_t i = 0; i < split; ++i)
            if (!read[size_t(g.operations[i].outputs[0])])
                external[size_t(g.operations[i].outputs[0])] = true;
        for (const BandGeometry& geometry : plan.bands)
        {
            auto band = std::make_unique<Band>();
            band->geometry = geometry;
            Graph& bg = band->graph;
            bg.input = g.input;
            bg.tensors.resize(g.tensors.size());
            for (size_t index = 0; index < g.tensors.size(); ++index)
            {
                const Tensor& t = g.tensors[index];
                Tensor& bt = bg.tensors[index];
                bt.shape = t.shape;
                bt.constant = t.constant;
                // Each band holds its own copy of the constants its operations read; those needed
                // only after the split are left out to save memory.
                if (t.constant && used[index])
                {
                    bt.values = t.values;
                    bt.ints = t.ints;
                }
                const RowRange rows = geometry.rows[index];
                // Tensors without rows in this band keep their full shape.
                if (!t.constant && !rows.Empty())
                    bt.shape[1] = rows.hi - rows.lo;
            }
            bg.operations.assign(g.operations.begin(), g.operations.begin() + long(split));
            for (size_t i = 0; i < split; ++i)
            {
                // The band's paddings replace the operation's own, since a cut edge needs a
                // different amount from the image's real edge. Row-wise operations get 0.
                bg.operations[i].padTop = geometry.padTop[i];
                bg.operations[i].padBottom = geometry.padBottom[i];
            }
            band->segment = XnnpackSegment::Create(bg, 0, split, external, memoryLimit, nullptr);
            // One band that cannot be built gives up the whole prefix, as its rows would be
            // missing from the output.
            if (band->segment == nullptr)
                return nullptr;
            band->storage.resize(g.tensors.size());
            band->data.assign(g.tensors.size(), nullptr);
            for (size_t index = 0; index < g.tensors.size(); ++index)
                if (external[index] && int32_t(index) != g.input)
                {
                    band->storage[index].assign(size_t(bg.tensors[index].Count()), 0.0f);
                    band->data[index] = band->storage[index].data();
                }
            const Tensor& in = g.tensors[size_t(g.input)];
            // Rows before the band times floats per row: a first row of 4 in an image 32 wide with
            // 3 channels skips 4 * 32 * 3 = 384 floats.
            band->inputOffset = size_t(geometry.rows[size_t(g.input)].lo) * size_t(in.shape[2]) * size_t(in.shape[3]);
            prefix->bands.push_back(std::move(band));
        }
        // Moved only now, because the loop above still reads the plan's bands.
        prefix->plan = std::move(plan);
        return prefix;
    }

    // Defined here, where Band is a complete type, as destroying the owned bands requires.
    BandedPrefix::~BandedPrefix() = default;

    // input points to the whole image, not a band. It is not copied, so it has to stay valid until
    // Run has finished. After a false return some bands may not be bound, and Run must not follow.
    bool BandedPrefix::Bind(const float* input)
    {
        for (const auto& band : bands)
        {
            band->data[size_t(graph->input)] = const_cast<float*>(input) + band->inputOffset; // read only
            if (!band->segment->Bind(band->data.data()))
                return false;
        }
        return true;
    }

    // Called by the pool, possibly on several threads at once, with b as the band's index. A
    // failed band copies nothing and the others still run.
    void BandedPrefix::RunBand(void* context, size_t b)
    {
        BandedPrefix& self = *static_cast<BandedPrefix*>(context);
        Band& band = *self.bands[b];
        if (!band.segment->Run())
        {
            self.failed = true;
            return;
        }
        for (size_t d = 0; d < self.plan.delivered.size(); ++d)
        {
            const size_t index = size_t(self.plan.delivered[d]);
            const Tensor& t = self.graph->tensors[index];
            const size_t rowFloats = size_t(t.shape[2]) * size_t(t.shape[3]);
            const RowRange keep = band.geometry.keep[d], rows = band.geometry.rows[index];
            // The target is addressed by image row, the source by row within the band: keeping [3,
            // 6) of computed rows [2, 7) copies 3 rows from band row 1 to image row 3. PlanBands
            // made keep lie inside the exact rows, so the subtraction cannot go negative.
            std::memcpy(self.target[index] + size_t(keep.lo) * rowFloats,
                        band.storage[index].data() + size_t(keep.lo - rows.lo) * rowFloats,
                        size_t(keep.hi - keep.lo) * rowFloats * sizeof(float));
        }
    }

    // data is indexed by tensor, and each delivered entry must have room for the full tensor. On
    // false those tensors may be partly written.
    bool BandedPrefix::Run(float* const* data, pthreadpool_t pool)
    {
        // Both are set before the pool starts, since RunBand reads target and may set failed. The
        // parallel call returns after the last band is done, so failed is final when it is read.
        target = data;
        failed = false;
        pthreadpool_parallelize_1d(pool, &BandedPrefix::RunBand, this, bands.size(), 0);
        return !failed;
    }
}

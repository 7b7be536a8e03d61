/*
 * Runs one graph operation at a time on float buffers with plain scalar loops. RunReference picks
 * a kernel from the operation's type, and the kernel uses the operation's tensor indices twice:
 * into the graph for shapes and into the data array for buffers. Convolution, pooling and resizing
 * read images as batch, height, width, channel, with channels adjacent in memory. Convolution and
 * fully connected work is spread over the thread pool, while the other kernels run on the calling
 * thread. Nothing is kept between calls, so an operation's inputs must have been computed before
 * it runs.
 */
#include "Platform/Vestrel/ReferenceKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vestrel
{
    namespace
    {
        template <typename F>
        void ParallelFor(pthreadpool_t pool, size_t count, F&& body)
        {
            // Without a pool, or with at most one job, the body runs inline and in index order. On
            // the pool the order is unspecified, so a body must not depend on earlier jobs and
            // must write to memory no other job touches.
            if (pool == nullptr || count < 2)
            {
                for (size_t i = 0; i < count; ++i)
                    body(i);
                return;
            }
            using Body = std::remove_reference_t<F>;
            // The pool takes a plain function pointer and a void pointer, so a captureless lambda
            // casts the context back to the callable. Passing the address of body is valid because
            // the call returns after the last job has finished.
            pthreadpool_parallelize_1d(
                pool, [](void* context, size_t i) { (*static_cast<Body*>(context))(i); }, &body, count, 0);
        }

        // Returns a reference into the graph, not a copy. An optional input marked by a negative
        // index must be filtered out before calling this.
        const std::vector<int32_t>& Shape(const Graph& g, int32_t index) { return g.tensors[size_t(index)].shape; }

        // Handles both convolution kinds in one loop nest. They differ in filter layout: the
        // ordinary kind stores output channel, height, width, input channel, while the depthwise
        // kind stores height, width, output channel.
        void Conv2D(const Graph& g, const Operation& op, float* const* data, pthreadpool_t pool)
        {
            const auto& is = Shape(g, op.inputs[0]);
            const auto& os = Shape(g, op.outputs[0]);
            const int32_t N = is[0], H = is[1], W = is[2], C = is[3];
            const int32_t OH = os[1], OW = os[2], OC = os[3];
            const int32_t KH = op.filterH, KW = op.filterW;
            const bool depthwise = op.type == OpType::DepthwiseConv2D;
            // Number of output channels made from one input channel; OC must be a multiple of C.
            // With C = 8 and OC = 16 it is 2, so output channels 0 and 1 read input channel 0, and
            // 2 and 3 read channel 1.
            const int32_t multiplier = depthwise ? OC / C : 1;
            const float* input = data[op.inputs[0]];
            const float* filter = data[op.inputs[1]];
            // Bias is optional in two ways: the input list may be shorter, or the third index may
            // be negative. The length test must come first.
            const float* bias = op.inputs.size() > 2 && op.inputs[2] >= 0 ? data[op.inputs[2]] : nullptr;
            float* output = data[op.outputs[0]];
            // One job is one output row of one image, so jobs write disjoint ranges and need no
            // locking. With OH = 10, job 13 is image 1, row 3.
            ParallelFor(pool, size_t(N) * size_t(OH), [&](size_t row) {
                const int32_t n = int32_t(row / size_t(OH)), oy = int32_t(row % size_t(OH));
                for (int32_t ox = 0; ox < OW; ++ox)
                {
                    // Casting n first makes the whole product size_t, so large tensors don't
                    // overflow 32-bit arithmetic.
                    float* out = output + ((size_t(n) * OH + oy) * OW + ox) * OC;
                    for (int32_t oc = 0; oc < OC; ++oc)
                    {
                        float sum = bias != nullptr ? bias[oc] : 0.0f;
                        for (int32_t ky = 0; ky < KH; ++ky)
                        {
                            // Input row under this filter row; it falls outside the image where
                            // the filter overlaps padding. With stride 2, padTop 1, dilation 2 and
                            // KH = 3, output row 0 reads rows -1, 1 and 3. Skipping -1 gives the
                            // same sum as reading a row of zeros, so no padded copy is needed.
                            const int32_t iy = oy * op.strideH - op.padTop + ky * op.dilationH;
                            if (iy < 0 || iy >= H)
                                continue;
                            for (int32_t kx = 0; kx < KW; ++kx)
                            {
                                const int32_t ix = ox * op.strideW - op.padLeft + kx * op.dilationW;
                                if (ix < 0 || ix >= W)
                                    continue;
                                const float* in = input + ((size_t(n) * H + iy) * W + ix) * C;
                                if (depthwise)
                                    sum += in[oc / multiplier] * filter[(size_t(ky) * KW + kx) * OC + oc];
                                else
                                {
                                    const float* w = filter + ((size_t(oc) * KH + ky) * KW + kx) * C;
                                    for (int32_t ic = 0; ic < C; ++ic)
                                        sum += in[ic] * w[ic];
                                }
                            }
                        }
                        out[oc] = Activate(op.activation, sum);
                    }
                }
            });
        }

        // Weights hold one row of depth values per output unit, so an output is the dot product of
        // an input row and a weight row, plus bias.
        void FullyConnected(const Graph& g, const Operation& op, float* const* data, pthreadpool_t pool)
        {
            const auto& ws = Shape(g, op.inputs[1]);
            const int32_t units = ws[0], depth = ws[1];
            // The input's own shape is ignored and its values are regrouped into rows of depth. A
            // 2x3x4 input with depth 12 gives 24 / 12 = 2 batches.
            const size_t batches = size_t(g.tensors[size_t(op.inputs[0])].Count() / depth);
            const float* input = data[op.inputs[0]];
            const float* weights = data[op.inputs[1]];
            const float* bias = op.inputs.size() > 2 && op.inputs[2] >= 0 ? data[op.inputs[2]] : nullptr;
            float* output = data[op.outputs[0]];
            // A job is a single output value rather than a batch, so even one batch can be shared
            // among threads.
            ParallelFor(pool, batches * size_t(units), [&](size_t job) {
                const size_t b = job / size_t(units), u = job % size_t(units);
                const float* in = input + b * size_t(depth);
                const float* w = weights + u * size_t(depth);
                float sum = bias != nullptr ? bias[u] : 0.0f;
                for (int32_t k = 0; k < depth; ++k)
                    sum += in[k] * w[k];
                output[b * size_t(units) + u] = Activate(op.activation, sum);
            });
        }

        void Pool(const Graph& g, const Operation& op, float* const* data)
        {
            const auto& is = Shape(g, op.inputs[0]);
            const auto& os = Shape(g, op.outputs[0]);
            const int32_t N = is[0], H = is[1], W = is[2], C = is[3], OH = os[1], OW = os[2];
            const bool average = op.type == OpType::AveragePool2D;
            const float* input = data[op.inputs[0]];
            float* output = data[op.outputs[0]];
            for (int32_t n = 0; n < N; ++n)
                for (int32_t oy = 0; oy < OH; ++oy)
                    for (int32_t ox = 0; ox < OW; ++ox)
                        for (int32_t c = 0; c < C; ++c)
                        {
                            // The window is clipped to the image before looping. With H = 5,
                            // filterH 3, strideH 2 and padTop 1, output row 0 covers rows -1 to 1
                            // and is cut to 0 and 1; output row 2 covers 3 to 5 and is cut to 3
                            // and 4.
                            const int32_t y0 = std::max(oy * op.strideH - op.padTop, 0);
                            const int32_t y1 = std::min(oy * op.strideH - op.padTop + op.filterH, H);
                            const int32_t x0 = std::max(ox * op.strideW - op.padLeft, 0);
                            const int32_t x1 = std::min(ox * op.strideW - op.padLeft + op.filterW, W);
                            // Starting the maximum at minus infinity lets windows of purely
                            // negative values give their true maximum; starting at zero would hide
                            // them.
                            float acc = average ? 0.0f : -std::numeric_limits<float>::infinity();
                            int32_t count = 0;
                            for (int32_t y = y0; y < y1; ++y)
                                for (int32_t x = x0; x < x1; ++x)
                                {
                                    const float v = input[((size_t(n) * H + y) * W + x) * C + c];
                                    acc = average ? acc + v : std::max(acc, v);
                                    ++count;
                                }
                            // Padding never counts towards an average.
                            if (average)
                                acc = count > 0 ? acc / float(count) : 0.0f;
                            else if (count == 0)
                                acc = 0.0f;
                            output[((size_t(n) * OH + oy) * OW + ox) * C + c] = Activate(op.activation, acc);
                        }
        }

        // Element-wise binary operation with broadcasting over up to 6 dimensions.
        template <typename F>
        void Binary(const Graph& g, const Operation& op, float* const* data, F&& f)
        {
            const auto& as = Shape(g, op.inputs[0]);
            const auto& bs = Shape(g, op.inputs[1]);
            const auto& os = Shape(g, op.outputs[0]);
            const float* a = data[op.inputs[0]];
            const float* b = data[op.inputs[1]];
            float* out = data[op.outputs[0]];
            // Equal shapes need no index mapping, so both inputs are walked linearly.
            if (as == bs)
            {
                const size_t n = size_t(g.tensors[size_t(op.outputs[0])].Count());
                for (size_t i = 0; i < n; ++i)
                    out[i] = Activate(op.activation, f(a[i], b[i]));
                return;
            }
            // Shapes are right-aligned into six slots, with missing leading dimensions set to 1.
            // The output rank must not exceed 6 nor be below either input's rank, or the unsigned
            // subtractions below wrap.
            constexpr size_t R = 6;
            size_t dims[R], sa[R], sb[R];
            const size_t rank = os.size();
            size_t strideA = 1, strideB = 1;
            for (size_t i = R; i-- > 0;)
            {
                // For leading slots the output lacks, k wraps to a huge value; present is tested
                // before k is used as an index.
                const size_t k = i + rank - R; // index into the output's dimensions
                const bool present = i >= R - rank;
                dims[i] = present ? size_t(os[k]) : 1;
                const size_t da = present && k >= rank - as.size() ? size_t(as[k - (rank - as.size())]) : 1;
                const size_t db = present && k >= rank - bs.size() ? size_t(bs[k - (rank - bs.size())]) : 1;
                // A stride of 0 makes a size-1 dimension reread the same element, which is the
                // broadcast. For a = {1, 8, 8, 3} and b = {3}, sa ends as 0, 0, 0, 24, 3, 1 and sb
                // as 0, 0, 0, 0, 0, 1, so b repeats for every pixel.
                sa[i] = da == 1 ? 0 : strideA;
                sb[i] = db == 1 ? 0 : strideB;
                strideA *= da;
                strideB *= db;
            }
            // The loops visit the output in memory order, so a running counter replaces a third
            // set of strides.
            size_t o = 0;
            for (size_t i0 = 0; i0 < dims[0]; ++i0)
                for (size_t i1 = 0; i1 < dims[1]; ++i1)
                    for (size_t i2 = 0; i2 < dims[2]; ++i2)
                        for (size_t i3 = 0; i3 < dims[3]; ++i3)
                            for (size_t i4 = 0; i4 < dims[4]; ++i4)
                                for (size_t i5 = 0; i5 < dims[5]; ++i5)
                                {
                                    const size_t ia = i0 * sa[0] + i1 * sa[1] + i2 * sa[2] + i3 * sa[3] + i4 * sa[4] + i5 * sa[5];
                                    const size_t ib = i0 * sb[0] + i1 * sb[1] + i2 * sb[2] + i3 * sb[3] + i4 * sb[4] + i5 * sb[5];
                                    out[o++] = Activate(op.activation, f(a[ia], b[ib]));
                                }
        }

        // Treats tensors as outer blocks, where a block spans the axis and everything after it.
        // Joining {1, 4, 4, 8} and {1, 4, 4, 16} on axis 3 gives 16 blocks of 24 values: the first
        // input fills positions 0 to 7, the second 8 to 23. The axis must be non-negative here.
        void Concatenation(const Graph& g, const Operation& op, float* const* data)
        {
            const auto& os = Shape(g, op.outputs[0]);
            size_t outer = 1;
            for (int32_t d = 0; d < op.axis; ++d)
                outer *= size_t(os[size_t(d)]);
            size_t outInner = 1;
            for (size_t d = size_t(op.axis); d < os.size(); ++d)
                outInner *= size_t(os[d]);
            float* out = data[op.outputs[0]];
            size_t offset = 0;
            for (int32_t index : op.inputs)
            {
                const auto& s = Shape(g, index);
                size_t inner = 1;
                for (size_t d = size_t(op.axis); d < s.size(); ++d)
                    inner *= size_t(s[d]);
                const float* in = data[index];
                for (size_t o = 0; o < outer; ++o)
                    for (size_t i = 0; i < inner; ++i)
                        out[o * outInner + offset + i] = Activate(op.activation, in[o * inner + i]);
                // The offset counts values inside one output block, so inputs land side by side in
                // list order.
                offset += inner;
            }
        }

        void Pad(const Graph& g, const Operation& op, float* const* data)
        {
            const auto& is = Shape(g, op.inputs[0]);
            // Paddings come from the tensor's integer contents, as a before and after pair per
            // dimension. The after amount is not read, since the output shape already implies it.
            const auto& paddings = g.tensors[size_t(op.inputs[1])].ints;
            // Work on four dimensions, lower ranks padded in front.
            int32_t in[4] = {1, 1, 1, 1}, before[4] = {0, 0, 0, 0}, out[4];
            // Rank must be at most 4, or this wraps. A {8, 8, 3} input gets shift 1 and becomes
            // {1, 8, 8, 3}.
            const size_t shift = 4 - is.size();
            for (size_t d = 0; d < is.size(); ++d)
            {
                in[d + shift] = is[d];
                before[d + shift] = paddings[d * 2];
            }
            const auto& os = Shape(g, op.outputs[0]);
            for (size_t d = 0; d < 4; ++d)
                out[d] = d < shift ? 1 : os[d - shift];
            float* o = data[op.outputs[0]];
            const float* s = data[op.inputs[0]];
            // Zeroing must precede the copy, which then overwrites the interior. Input and output
            // therefore need separate buffers.
            std::fill(o, o + size_t(g.tensors[size_t(op.outputs[0])].Count()), 0.0f);
            for (int32_t a = 0; a < in[0]; ++a)
                for (int32_t b = 0; b < in[1]; ++b)
                    for (int32_t c = 0; c < in[2]; ++c)
                    {
                        const size_t src = ((size_t(a) * in[1] + b) * in[2] + c) * in[3];
                        // Example: in {1, 2, 2, 1}, before {0, 1, 1, 0} and out {1, 4, 4, 1}. The
                        // value at b = 1, c = 0 moves from src 2 to dst (2 * 4 + 1) = 9.
                        const size_t dst =
                            ((size_t(a + before[0]) * out[1] + (b + before[1])) * out[2] + (c + before[2])) * out[3] + before[3];
                        CopyFloats(o + dst, s + src, size_t(in[3]));
                    }
        }

        void ResizeBilinear(const Graph& g, const Operation& op, float* const* data)
        {
            const auto& is = Shape(g, op.inputs[0]);
            const auto& os = Shape(g, op.outputs[0]);
            const int32_t N = is[0], H = is[1], W = is[2], C = is[3], OH = os[1], OW = os[2];
            // Input step per output pixel. Going from 3 to 5, aligned corners give 2 / 4 = 0.5, so
            // output 4 hits input 2 exactly; otherwise the step is 3 / 5 = 0.6. The out > 1 test
            // avoids dividing by zero.
            auto scale = [&](int32_t in, int32_t out) {
                return op.alignCorners && out > 1 ? float(in - 1) / float(out - 1) : float(in) / float(out);
            };
            const float sy = scale(H, OH), sx = scale(W, OW);
            const float* input = data[op.inputs[0]];
            float* output = data[op.outputs[0]];
            for (int32_t n = 0; n < N; ++n)
                for (int32_t y = 0; y < OH; ++y)
                {
                    const float fy = op.halfPixelCenters ? (float(y) + 0.5f) * sy - 0.5f : float(y) * sy;
                    // With both corner conventions a shrinking resize maps its last
                    // rows past the input's end: they read the edge row.
                    const int32_t y0 = std::clamp(int32_t(std::floor(fy)), 0, H - 1);
                    // No lower clamp is needed, because fy stays above -0.5 and its ceiling is at
                    // least 0. Going from 2 to 4 rows with half-pixel centers, row 0 has fy =
                    // -0.25: y0 is clamped from -1 to 0 and y1 is 0, so the weight 0.75 blends a
                    // row with itself.
                    const int32_t y1 = std::min(int32_t(std::ceil(fy)), H - 1);
                    const float ly = fy - std::floor(fy);
                    for (int32_t x = 0; x < OW; ++x)
                    {
                        const float fx = op.halfPixelCenters ? (float(x) + 0.5f) * sx - 0.5f : float(x) * sx;
                        const int32_t x0 = std::clamp(int32_t(std::floor(fx)), 0, W - 1);
                        const int32_t x1 = std::min(int32_t(std::ceil(fx)), W - 1);
                        const float lx = fx - std::floor(fx);
                        for (int32_t c = 0; c < C; ++c)
                        {
                            auto at = [&](int32_t yy, int32_t xx) { return input[((size_t(n) * H + yy) * W + xx) * C + c]; };
                            // Blends horizontally within the two rows first, then vertically
                            // between the results.
                            const float top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * lx;
                            const float bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * lx;
                            output[((size_t(n) * OH + y) * OW + x) * C + c] = top + (bottom - top) * ly;
                        }
                    }
                }
        }

        void Softmax(const Graph& g, const Operation& op, float* const* data)
        {
            const auto& s = Shape(g, op.inputs[0]);
            const size_t depth = size_t(s.back());
            // Normalises over the last dimension; all earlier ones are flattened into independent
            // rows.
            const size_t rows = size_t(g.tensors[size_t(op.inputs[0])].Count()) / depth;
            const float* in = data[op.inputs[0]];
            float* out = data[op.outputs[0]];
            for (size_t r = 0; r < rows; ++r)
            {
                const float* x = in + r * depth;
                float* y = out + r * depth;
                // Subtracting the maximum cancels out in the division but, for non-negative beta,
                // keeps exponents at or below 0, so exp cannot overflow. For {1000, 1001} and beta
                // 1 the terms are 0.368 and 1, giving 0.269 and 0.731. The largest term is 1, so
                // the sum is never near zero.
                const float top = *std::max_element(x, x + depth);
                float sum = 0.0f;
                for (size_t i = 0; i < depth; ++i)
                {
                    y[i] = std::exp((x[i] - top) * op.beta);
                    sum += y[i];
                }
                for (size_t i = 0; i < depth; ++i)
                    y[i] /= sum;
            }
        }

        template <typename F>
        void Unary(const Graph& g, const Operation& op, float* const* data, F&& f)
        {
            // Unlike Binary, this doesn't apply the operation's activation. Input and output may
            // be the same buffer, since an element is read before it is overwritten.
            const size_t n = size_t(g.tensors[size_t(op.inputs[0])].Count());
            const float* in = data[op.inputs[0]];
            float* out = data[op.outputs[0]];
            for (size_t i = 0; i < n; ++i)
                out[i] = f(in[i]);
        }
    }

    // Returns once the output buffer is complete, including work given to the pool. The pool may
    // be null.
    void RunReference(const Graph& graph, const Operation& op, float* const* data, pthreadpool_t pool)
    {
        switch (op.type)
        {
            case OpType::Conv2D:
            case OpType::DepthwiseConv2D: Conv2D(graph, op, data, pool); break;
            case OpType::FullyConnected: FullyConnected(graph, op, data, pool); break;
            case OpType::AveragePool2D:
            case OpType::MaxPool2D: Pool(graph, op, data); break;
            case OpType::Add: Binary(graph, op, data, [](float a, float b) { return a + b; }); break;
            case OpType::Mul: Binary(graph, op, data, [](float a, float b) { return a * b; }); break;
            case OpType::Sub: Binary(graph, op, data, [](float a, float b) { return a - b; }); break;
            // The slope is the second input and broadcasts like any other operand, so a shape
            // holding one value per channel works.
            case OpType::Prelu: Binary(graph, op, data, [](float x, float alpha) { return x >= 0.0f ? x : alpha * x; }); break;
            case OpType::Concatenation: Concatenation(graph, op, data); break;
            case OpType::Reshape:
            {
                // Reshaping keeps the element order, so when both tensors share a buffer there is
                // nothing to move.
                if (data[op.outputs[0]] != data[op.inputs[0]])
                    CopyFloats(data[op.outputs[0]], data[op.inputs[0]], size_t(graph.tensors[size_t(op.inputs[0])].Count()));
                break;
            }
            case OpType::Pad: Pad(graph, op, data); break;
            case OpType::ResizeBilinear: ResizeBilinear(graph, op, data); break;
            case OpType::Softmax: Softmax(graph, op, data); break;
            case OpType::Relu: Unary(graph, op, data, [](float v) { return v < 0.0f ? 0.0f : v; }); break;
            case OpType::Relu6: Unary(graph, op, data, [](float v) { return std::min(std::max(v, 0.0f), 6.0f); }); break;
            // For strongly negative v, exp(-v) overflows to infinity and the quotient becomes 0,
            // the correct limit.
            case OpType::Logistic: Unary(graph, op, data, [](float v) { return 1.0f / (1.0f + std::exp(-v)); }); break;
            case OpType::Tanh: Unary(graph, op, data, [](float v) { return std::tanh(v); }); break;
        }
    }
}

/*
 * Compiles runs of consecutive graph operations into XNNPACK runtimes and executes them. One
 * builder translates operations into library nodes, both for the trial of a single operation in
 * HasVectorForm and for the real run in XnnpackSegment::Create, so the two apply the same tests. A
 * refusal is reported as false or null, and the runner then falls back to the reference kernels.
 * Graph tensor indices double as the library's external ids, which is how Bind matches buffers to
 * values. Bind has to succeed before Run.
 */
#include "Platform/Vestrel/XnnpackKernels.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <xnnpack.h>

namespace Vestrel
{
    // Callable from several threads: call_once makes late callers wait for the first, and the
    // stored result is returned from then on. A failed initialization is therefore not tried again
    // in this process.
    bool InitializeXnnpack()
    {
        static std::once_flag once;
        static bool ready = false;
        std::call_once(once, [] { ready = xnn_initialize(nullptr) == xnn_status_success; });
        return ready;
    }

    namespace
    {
        // Expresses a fused activation as the output range the library's operators take, so Relu6
        // turns -2 into 0 and 7.5 into 6. Tanh is a curve and no range can stand for it: the
        // result is false and lo and hi stay unset, so callers must test the result before using
        // them.
        bool Clamp(Activation activation, float& lo, float& hi)
        {
            switch (activation)
            {
                case Activation::None: lo = -INFINITY; hi = INFINITY; return true;
                case Activation::Relu: lo = 0.0f; hi = INFINITY; return true;
                case Activation::ReluN1To1: lo = -1.0f; hi = 1.0f; return true;
                case Activation::Relu6: lo = 0.0f; hi = 6.0f; return true;
                case Activation::Tanh: return false;
            }
            return false;
        }

        struct SubgraphDeleter
        {
            void operator()(xnn_subgraph* s) const { xnn_delete_subgraph(s); }
        };
        using SubgraphPtr = std::unique_ptr<xnn_subgraph, SubgraphDeleter>;

        // Defines a graph's tensors and operations in one library subgraph.
        // Tensors crossing the run's boundary keep their graph index as their
        // external id; the rest get ids of the library's own.
        class SubgraphBuilder
        {
        public:
            // Keeps references to the graph and to both flag vectors, so all three must outlive
            // the builder. It does not own the subgraph either.
            SubgraphBuilder(const Graph& graph, xnn_subgraph* subgraph, const std::vector<bool>& external,
                            const std::vector<bool>& producedInside, int64_t memoryLimit)
                : g(graph), subgraph(subgraph), external(external), producedInside(producedInside),
                  memoryLimit(memoryLimit), ids(graph.tensors.size(), XNN_INVALID_VALUE_ID)
            {
            }

            // Adds one operation, and any of its tensors not yet defined, to the subgraph. False
            // means the operation has no form here; values defined before the refusal stay behind
            // in the subgraph, so callers drop the whole subgraph rather than carry on with it.
            bool Define(const Operation& op)
            {
                float lo, hi;
                // Tested ahead of the switch, so a fused Tanh refuses an operation of whatever
                // type.
                if (!Clamp(op.activation, lo, hi))
                    return false;
                for (int32_t index : op.outputs)
                    if (!Usable(index) || g.tensors[size_t(index)].constant)
                        return false;
                // A negative index marks an operand that was left out.
                const int32_t first = op.inputs.empty() ? -1 : op.inputs[0];
                if (first < 0 || !Usable(first))
                    return false;
                // Only binary operations may take a constant first operand (the
                // library computes nothing from constants alone).
                const bool binary = op.type == OpType::Add || op.type == OpType::Mul || op.type == OpType::Sub;
                if (g.tensors[size_t(first)].constant && !binary)
                    return false;
                const int32_t outIndex = op.outputs[0];
                // Has to come before the library sees the window, since the point is to refuse it
                // by size first.
                if (!WindowFits(op, g.tensors[size_t(outIndex)]))
                    return false;
                uint32_t x, out;
                switch (op.type)
                {
                    case OpType::Conv2D:
                    case OpType::DepthwiseConv2D:
                    {
                        uint32_t filter, bias;
                        if (!WeightedValues(op, x, filter, bias, out))
                            return false;
                        // Layout is batch, height, width, channels, so index 3 is the channel
                        // count.
                        const size_t C = size_t(g.tensors[size_t(first)].shape[3]);
                        const size_t OC = size_t(g.tensors[size_t(outIndex)].shape[3]);
                        // The 1 after the dilations is the group count: a single group in which
                        // every output channel reads all C input channels.
                        if (op.type == OpType::Conv2D)
                            return xnn_define_convolution_2d(subgraph, uint32_t(op.padTop), uint32_t(op.padRight),
                                                             uint32_t(op.padBottom), uint32_t(op.padLeft), uint32_t(op.filterH),
                                                             uint32_t(op.filterW), uint32_t(op.strideH), uint32_t(op.strideW),
                                                             uint32_t(op.dilationH), uint32_t(op.dilationW), 1, C, OC, lo, hi, x,
                                                             filter, bias, out, 0) == xnn_status_success;
                        // OC / C is the depth multiplier: 16 input channels and 32 output channels
                        // give 2 filters per input channel.
                        return xnn_define_depthwise_convolution_2d(
                                   subgraph, uint32_t(op.padTop), uint32_t(op.padRight), uint32_t(op.padBottom),
                                   uint32_t(op.padLeft), uint32_t(op.filterH), uint32_t(op.filterW), uint32_t(op.strideH),
                                   uint32_t(op.strideW), uint32_t(op.dilationH), uint32_t(op.dilationW), uint32_t(OC / C), C, lo,
                                   hi, x, filter, bias, out, 0) == xnn_status_success;
                    }
                    case OpType::FullyConnected:
                    {
                        uint32_t weights, bias;
                        if (!WeightedValues(op, x, weights, bias, out))
                            return false;
                        // Without kept dimensions the output is (count / depth) rows:
                        // the library's reshaping form of the layer.
                        return xnn_define_fully_connected(subgraph, lo, hi, x, weights, bias, out,
                                                          op.keepNumDims ? 0 : XNN_FLAG_TENSORFLOW_RESHAPE_2D) ==
                               xnn_status_success;
                    }
                    case OpType::AveragePool2D:
                    case OpType::MaxPool2D:
                    {
                        if (!Value(first, x) || !Value(outIndex, out))
                            return false;
                        if (op.type == OpType::AveragePool2D)
                            return xnn_define_average_pooling_2d(subgraph, uint32_t(op.padTop), uint32_t(op.padRight),
                                                                 uint32_t(op.padBottom), uint32_t(op.padLeft),
                                                                 uint32_t(op.filterH), uint32_t(op.filterW), uint32_t(op.strideH),
                                                                 uint32_t(op.strideW), lo, hi, x, out, 0) == xnn_status_success;
                        // The two ones are the dilation, which average pooling has no arguments
                        // for.
                        return xnn_define_max_pooling_2d(subgraph, uint32_t(op.padTop), uint32_t(op.padRight),
                                                         uint32_t(op.padBottom), uint32_t(op.padLeft), uint32_t(op.filterH),
                                                         uint32_t(op.filterW), uint32_t(op.strideH), uint32_t(op.strideW), 1, 1,
                                                         lo, hi, x, out, 0) == xnn_status_success;
                    }
                    case OpType::Add:
                    case OpType::Mul:
                    case OpType::Sub:
                    {
                        uint32_t y;
                        // Either operand may be constant but not both. The checks on the second
                        // index come first because the tensor lookup after them relies on it being
                        // valid.
                        if (op.inputs.size() < 2 || op.inputs[1] < 0 || !Usable(op.inputs[1]) ||
                            (g.tensors[size_t(first)].constant && g.tensors[size_t(op.inputs[1])].constant) ||
                            !Value(first, x) || !Value(op.inputs[1], y) || !Value(outIndex, out))
                            return false;
                        // The three functions share one signature, so a single call serves them
                        // all. Operand order matters for subtraction, which computes x - y.
                        auto define = op.type == OpType::Add ? xnn_define_add2
                                      : op.type == OpType::Mul ? xnn_define_multiply2
                                                               : xnn_define_subtract;
                        return define(subgraph, lo, hi, x, y, out, 0) == xnn_status_success;
                    }
                    case OpType::Prelu:
                    {
                        // The library takes one slope per channel of a 4-D input:
                        // slopes shaped (1, ..., 1, channels).
                        const Tensor& input = g.tensors[size_t(first)];
                        if (op.inputs.size() < 2 || op.inputs[1] < 0 || input.shape.size() != 4)
                            return false;
                        const Tensor& slope = g.tensors[size_t(op.inputs[1])];
                        // With 16 channels, slopes shaped (1, 1, 16) pass: the last extent and the
                        // count are both 16. Slopes shaped (8, 8, 16) also end in 16 but hold 1024
                        // values, one per pixel and channel, and are refused.
                        if (!slope.constant || slope.shape.empty() || slope.shape.back() != input.shape[3] ||
                            slope.Count() != input.shape[3] || slope.values.size() != size_t(slope.Count()))
                            return false;
                        uint32_t slopeId;
                        const size_t channels = size_t(input.shape[3]);
                        // The slopes are defined here as a one-dimensional value instead of
                        // through Value, which would pass on the graph's own shape with its
                        // leading ones. The id is not entered in ids, so a slope tensor shared by
                        // two operations is defined twice, which costs only a second entry.
                        if (!Value(first, x) || !Value(outIndex, out) ||
                            xnn_define_tensor_value(subgraph, xnn_datatype_fp32, 1, &channels, slope.values.data(),
                                                    XNN_INVALID_VALUE_ID, 0, &slopeId) != xnn_status_success)
                            return false;
                        return xnn_define_prelu(subgraph, x, slopeId, out, 0) == xnn_status_success;
                    }
                    case OpType::Pad:
                    {
                        const Tensor& input = g.tensors[size_t(first)];
                        // The amounts are integers stored as (before, after) pairs, one pair per
                        // dimension. For 0, 0, 1, 2, dimension 1 gets one row of zeros before and
                        // two after.
                        const std::vector<int32_t>& paddings = g.tensors[size_t(op.inputs[1])].ints;
                        // Usable has already limited the input's rank to XNN_MAX_TENSOR_DIMS, so
                        // the loop stays within these arrays.
                        size_t before[XNN_MAX_TENSOR_DIMS], after[XNN_MAX_TENSOR_DIMS];
                        for (size_t d = 0; d < input.shape.size(); ++d)
                        {
                            before[d] = size_t(paddings[d * 2]);
                            after[d] = size_t(paddings[d * 2 + 1]);
                        }
                        return Value(first, x) && Value(outIndex, out) &&
                               xnn_define_static_constant_pad(subgraph, before, after, 0.0f, x, out, 0) == xnn_status_success;
                    }
                    case OpType::Reshape:
                    {
                        // The target shape comes from the output tensor, where it is already
                        // resolved, and not from a shape operand.
                        const std::vector<int32_t>& shape = g.tensors[size_t(outIndex)].shape;
                        const std::vector<size_t> dims(shape.begin(), shape.end());
                        return Value(first, x) && Value(outIndex, out) &&
                               xnn_define_static_reshape(subgraph, dims.size(), dims.data(), x, out, 0) == xnn_status_success;
                    }
                    case OpType::ResizeBilinear:
                    {
                        // The library's default is half-pixel centres; it has no form
                        // with both half-pixel centres and aligned corners.
                        if (op.alignCorners && op.halfPixelCenters)
                            return false;
                        // With neither option set the library needs its legacy flag: passing 0
                        // would select half-pixel centres and shift the sampled positions.
                        const uint32_t flags = op.alignCorners       ? XNN_FLAG_ALIGN_CORNERS
                                               : op.halfPixelCenters ? 0
                                                                     : XNN_FLAG_TENSORFLOW_LEGACY_MODE;
                        const std::vector<int32_t>& shape = g.tensors[size_t(outIndex)].shape;
                        return Value(first, x) && Value(outIndex, out) &&
                               xnn_define_static_resize_bilinear_2d(subgraph, size_t(shape[1]), size_t(shape[2]), x, out,
                                                                    flags) == xnn_status_success;
                    }
                    case OpType::Softmax:
                        // The library's softmax has no scale argument, so a beta other than 1
                        // cannot be passed on and is refused.
                        return op.beta == 1.0f && Value(first, x) && Value(outIndex, out) &&
                               xnn_define_softmax(subgraph, x, out, 0) == xnn_status_success;
                    case OpType::Logistic:
                        return Value(first, x) && Value(outIndex, out) &&
                               xnn_define_sigmoid(subgraph, x, out, 0) == xnn_status_success;
                    case OpType::Relu:
                    case OpType::Relu6:
                        // A standalone Relu or Relu6 is a clamp from 0, with 6 or no bound at the
                        // top.
                        return Value(first, x) && Value(outIndex, out) &&
                               xnn_define_clamp(subgraph, 0.0f, op.type == OpType::Relu ? INFINITY : 6.0f, x, out, 0) ==
                                   xnn_status_success;
                    case OpType::Concatenation: // not in this version of the library
                    case OpType::Tanh:
                        return false;
                }
                return false;
            }

        private:
            // Input, weights, optional bias and output of a convolution or a
            // fully connected layer.
            bool WeightedValues(const Operation& op, uint32_t& x, uint32_t& weights, uint32_t& bias, uint32_t& out)
            {
                // The invalid id tells the library that there is no bias. It stays in place both
                // when the operation has only two inputs and when the third is marked absent by a
                // negative index.
                bias = XNN_INVALID_VALUE_ID;
                const int32_t biasIndex = op.inputs.size() > 2 ? op.inputs[2] : -1;
                return op.inputs.size() > 1 && Value(op.inputs[0], x) && Value(op.inputs[1], weights) &&
                       (biasIndex < 0 || Value(biasIndex, bias)) && Value(op.outputs[0], out);
            }

            // The library points at every input pixel of every output pixel's
            // window: a window field from the file must not make that list
            // larger than the memory the caller allows.
            bool WindowFits(const Operation& op, const Tensor& output) const
            {
                // Only these four types slide a window over the image; the others build no such
                // pointer list.
                const bool spatial = op.type == OpType::Conv2D || op.type == OpType::DepthwiseConv2D ||
                                     op.type == OpType::AveragePool2D || op.type == OpType::MaxPool2D;
                if (!spatial)
                    return true;
                // Pointer size times window size times output pixels. A 3 x 3 window over a 64 x
                // 64 output with 8-byte pointers needs 8 * 3 * 3 * 4096 = 294912 bytes.
                int64_t bytes = int64_t(sizeof(void*));
                // Dividing the element count by the channels leaves the pixels; max keeps the
                // divisor from being zero. The product is checked at each factor, and one that
                // overflows 64 bits counts as too large instead of wrapping to a small number.
                for (int64_t factor : {int64_t(op.filterH), int64_t(op.filterW), output.Count() / std::max(output.shape[3], 1)})
                    if (__builtin_mul_overflow(bytes, factor, &bytes))
                        return false;
                return bytes <= memoryLimit;
            }

            // Tensors the library can hold: float, non-empty, of its ranks.
            bool Usable(int32_t index) const
            {
                // For a constant, the stored floats must match the shape's count, because the
                // library gets a bare pointer and reads as many values as the shape says.
                const Tensor& t = g.tensors[size_t(index)];
                return t.shape.size() <= XNN_MAX_TENSOR_DIMS && t.Count() > 0 &&
                       (!t.constant || t.values.size() == size_t(t.Count()));
            }

            // Gives the library id of a graph tensor, defining it on first use. Later requests
            // return the same id, and that is what connects operations: the output id of one
            // becomes the input id of the next.
            bool Value(int32_t index, uint32_t& id)
            {
                if (index < 0 || !Usable(index))
                    return false;
                if (ids[size_t(index)] != XNN_INVALID_VALUE_ID)
                {
                    id = ids[size_t(index)];
                    return true;
                }
                const Tensor& t = g.tensors[size_t(index)];
                const std::vector<size_t> dims(t.shape.begin(), t.shape.end());
                uint32_t externalId = XNN_INVALID_VALUE_ID, flags = 0;
                // Constants bring their own data and never become external, even where the
                // caller's flags mark them so, as HasVectorForm's do.
                if (!t.constant && external[size_t(index)])
                {
                    externalId = uint32_t(index);
                    // The direction is seen from the run: what one of its operations computes
                    // leaves it, anything else comes in.
                    flags = producedInside[size_t(index)] ? XNN_VALUE_FLAG_EXTERNAL_OUTPUT : XNN_VALUE_FLAG_EXTERNAL_INPUT;
                }
                // The library keeps the pointer to a constant's values instead of copying them
                // here, so the graph must outlive the subgraph and any runtime made from it. A
                // tensor with neither data nor an external id is internal, and the runtime
                // provides its memory.
                if (xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(),
                                            t.constant ? t.values.data() : nullptr, externalId, flags,
                                            &ids[size_t(index)]) != xnn_status_success)
                    return false;
                id = ids[size_t(index)];
                return true;
            }

            const Graph& g;
            xnn_subgraph* subgraph;
            const std::vector<bool>& external;
            const std::vector<bool>& producedInside;
            int64_t memoryLimit;
            // Library id of each graph tensor, XNN_INVALID_VALUE_ID until Value defines it.
            std::vector<uint32_t> ids;
        };

        // Reserves one external id per graph tensor, so any tensor index is valid as an external
        // id and the library numbers its internal values after them. Returns null when creation
        // fails.
        SubgraphPtr NewSubgraph(const Graph& graph)
        {
            xnn_subgraph_t subgraph = nullptr;
            if (xnn_create_subgraph(uint32_t(graph.tensors.size()), 0, &subgraph) != xnn_status_success)
                return nullptr;
            return SubgraphPtr(subgraph);
        }
    }

    // Decides by trying: the operation has a vector form if the builder and the library accept its
    // definition. No runtime is made, so a run of accepted operations can still be refused by
    // Create, and the caller must be ready for that.
    bool HasVectorForm(const Graph& graph, const Operation& op, int64_t memoryLimit)
    {
        // Tensor indices are used as 32-bit ids, so each must stay below the value the library
        // reserves for "no id".
        if (!InitializeXnnpack() || graph.tensors.size() >= XNN_INVALID_VALUE_ID)
            return false;
        // Defined alone in a scratch subgraph, every tensor at its boundary.
        SubgraphPtr scratch = NewSubgraph(graph);
        if (scratch == nullptr)
            return false;
        const std::vector<bool> external(graph.tensors.size(), true);
        std::vector<bool> producedInside(graph.tensors.size(), false);
        for (int32_t index : op.outputs)
            producedInside[size_t(index)] = true;
        return SubgraphBuilder(graph, scratch.get(), external, producedInside, memoryLimit).Define(op);
    }

    // Compiles the operations from first up to but not including last: 2 and 5 cover operations 2,
    // 3 and 4. Returns null if any definition or the runtime itself is refused. The graph and the
    // pool must outlive the segment; a null pool means the work runs on the calling thread.
    std::unique_ptr<XnnpackSegment> XnnpackSegment::Create(const Graph& graph, size_t first, size_t last,
                                                           const std::vector<bool>& external, int64_t memoryLimit,
                                                           pthreadpool_t pool)
    {
        if (!InitializeXnnpack() || first >= last || last > graph.operations.size() ||
            graph.tensors.size() >= XNN_INVALID_VALUE_ID)
            return nullptr;
        SubgraphPtr subgraph = NewSubgraph(graph);
        if (subgraph == nullptr)
            return nullptr;
        std::unique_ptr<XnnpackSegment> segment(new XnnpackSegment());
        segment->first = first;
        segment->last = last;
        // Completed for the whole run before anything is defined, since Value chooses input or
        // output flags by it and the listing below uses it to tell incoming tensors from inner
        // ones.
        std::vector<bool> producedInside(graph.tensors.size(), false);
        for (size_t i = first; i < last; ++i)
            for (int32_t index : graph.operations[i].outputs)
                producedInside[size_t(index)] = true;
        // Keeps a tensor read by several operations of the run from being listed, and later bound,
        // more than once.
        std::vector<bool> listed(graph.tensors.size(), false);
        SubgraphBuilder builder(graph, subgraph.get(), external, producedInside, memoryLimit);
        for (size_t i = first; i < last; ++i)
        {
            const Operation& op = graph.operations[i];
            if (!builder.Define(op))
                return nullptr;
            // What remains are tensors that have to come from outside. The caller must have marked
            // them external, because Value gives only such tensors the external id that Bind
            // refers to.
            for (int32_t index : op.inputs)
                if (index >= 0 && !graph.tensors[size_t(index)].constant && !producedInside[size_t(index)] &&
                    !listed[size_t(index)])
                {
                    listed[size_t(index)] = true;
                    segment->inputs.push_back(index);
                }
            // Outputs not marked external are used only inside the run and live in the runtime's
            // own memory, so they need no buffer from the caller.
            for (int32_t index : op.outputs)
                if (external[size_t(index)])
                    segment->outputs.push_back(index);
        }
        // The subgraph is only needed up to here and is freed on return; the runtime continues
        // without it.
        if (xnn_create_runtime_v2(subgraph.get(), pool, 0, &segment->runtime) != xnn_status_success)
        {
            // Makes sure the destructor does not delete a runtime that was never made.
            segment->runtime = nullptr;
            return nullptr;
        }
        return segment;
    }

    // The runtime may still refer to the thread pool, so segments have to be destroyed before the
    // pool, as the runner's destructor does.
    XnnpackSegment::~XnnpackSegment()
    {
        if (runtime != nullptr)
            xnn_delete_runtime(runtime);
    }

    // Points the runtime's external values at the caller's buffers. The array is indexed by graph
    // tensor, and the entries of all listed inputs and outputs must be set. Buffers are used in
    // place, so they must stay alive and unmoved until the last Run or the next Bind; new contents
    // in the same buffer need no new Bind.
    bool XnnpackSegment::Bind(float* const* data)
    {
        std::vector<xnn_external_value> values;
        values.reserve(inputs.size() + outputs.size());
        for (int32_t index : inputs)
            values.push_back({uint32_t(index), data[index]});
        for (int32_t index : outputs)
            values.push_back({uint32_t(index), data[index]});
        return xnn_setup_runtime(runtime, values.size(), values.data()) == xnn_status_success;
    }

    // Reads and writes the buffers of the last successful Bind. On false the outputs must not be
    // used.
    bool XnnpackSegment::Run() { return xnn_invoke_runtime(runtime) == xnn_status_success; }

    // True only for tensors entering from outside, not for those passed between operations of the
    // run. The runner uses it to find the segments to bind again when the network's input buffer
    // changes.
    bool XnnpackSegment::Reads(int32_t index) const { return std::find(inputs.begin(), inputs.end(), index) != inputs.end(); }

    // True only for results that reach the caller's buffers. A tensor computed and used up inside
    // the run gives false, which tells the runner not to allocate storage for it.
    bool XnnpackSegment::Writes(int32_t index) const
    {
        return std::find(outputs.begin(), outputs.end(), index) != outputs.end();
    }
}

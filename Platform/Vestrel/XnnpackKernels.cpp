#include "Platform/Vestrel/XnnpackKernels.h"

#include <cmath>
#include <mutex>
#include <xnnpack.h>

namespace Vestrel
{
    bool InitializeXnnpack()
    {
        static std::once_flag once;
        static bool ready = false;
        std::call_once(once, [] { ready = xnn_initialize(nullptr) == xnn_status_success; });
        return ready;
    }

    namespace
    {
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
    }

    std::unique_ptr<XnnpackOperator> XnnpackOperator::Create(const Graph& graph, const Operation& op, const float* const* data)
    {
        float lo, hi;
        if (!InitializeXnnpack() || !Clamp(op.activation, lo, hi))
            return nullptr;
        const float* bias = op.inputs.size() > 2 && op.inputs[2] >= 0 ? data[op.inputs[2]] : nullptr;
        std::unique_ptr<XnnpackOperator> out(new XnnpackOperator());
        xnn_status status = xnn_status_unsupported_parameter;
        if (op.type == OpType::Conv2D || op.type == OpType::DepthwiseConv2D)
        {
            const auto& is = graph.tensors[size_t(op.inputs[0])].shape;
            const auto& os = graph.tensors[size_t(op.outputs[0])].shape;
            const size_t C = size_t(is[3]), OC = size_t(os[3]);
            const bool depthwise = op.type == OpType::DepthwiseConv2D;
            // A depthwise filter is [1, kh, kw, channels * multiplier]: one group
            // per input channel.
            status = xnn_create_convolution2d_nhwc_f32(
                uint32_t(op.padTop), uint32_t(op.padRight), uint32_t(op.padBottom), uint32_t(op.padLeft),
                uint32_t(op.filterH), uint32_t(op.filterW), uint32_t(op.strideH), uint32_t(op.strideW),
                uint32_t(op.dilationH), uint32_t(op.dilationW), depthwise ? uint32_t(C) : 1, depthwise ? 1 : C,
                depthwise ? OC / C : OC, C, OC, data[op.inputs[1]], bias, lo, hi,
                depthwise ? XNN_FLAG_DEPTHWISE_CONVOLUTION : 0, &out->op);
        }
        else if (op.type == OpType::FullyConnected)
        {
            const auto& ws = graph.tensors[size_t(op.inputs[1])].shape;
            const size_t units = size_t(ws[0]), depth = size_t(ws[1]);
            status = xnn_create_fully_connected_nc_f32(depth, units, depth, units, data[op.inputs[1]], bias, lo, hi, 0,
                                                       &out->op);
        }
        if (status != xnn_status_success)
            return nullptr;
        return out;
    }

    XnnpackOperator::~XnnpackOperator()
    {
        if (op != nullptr)
            xnn_delete_operator(op);
    }

    bool XnnpackOperator::Run(const Graph& graph, const Operation& operation, float* const* data, pthreadpool_t pool)
    {
        xnn_status status;
        if (operation.type == OpType::FullyConnected)
        {
            const size_t depth = size_t(graph.tensors[size_t(operation.inputs[1])].shape[1]);
            const size_t batches = size_t(graph.tensors[size_t(operation.inputs[0])].Count()) / depth;
            status = xnn_setup_fully_connected_nc_f32(op, batches, data[operation.inputs[0]], data[operation.outputs[0]], pool);
        }
        else
        {
            const auto& is = graph.tensors[size_t(operation.inputs[0])].shape;
            status = xnn_setup_convolution2d_nhwc_f32(op, size_t(is[0]), size_t(is[1]), size_t(is[2]),
                                                      data[operation.inputs[0]], data[operation.outputs[0]], pool);
        }
        return status == xnn_status_success && xnn_run_operator(op, pool) == xnn_status_success;
    }
}

#pragma once

#include "Platform/Vestrel/Graph.h"

#include <memory>
#include <pthreadpool.h>

struct xnn_operator;

namespace Vestrel
{
    // Initialises the vector kernel library once per process; false when this
    // processor cannot run it (the reference kernels are used then).
    bool InitializeXnnpack();

    // One convolution, depthwise convolution or fully connected layer on the
    // vector kernels, with its weights packed once at creation.
    class XnnpackOperator
    {
    public:
        // Null when the operation (or its fused activation) has no vector form.
        static std::unique_ptr<XnnpackOperator> Create(const Graph& graph, const Operation& op, const float* const* data);
        ~XnnpackOperator();
        XnnpackOperator(const XnnpackOperator&) = delete;
        XnnpackOperator& operator=(const XnnpackOperator&) = delete;

        bool Run(const Graph& graph, const Operation& op, float* const* data, pthreadpool_t pool);

    private:
        XnnpackOperator() = default;
        xnn_operator* op = nullptr;
    };
}

#pragma once

#include "Platform/Vestrel/Graph.h"

#include <pthreadpool.h>

namespace Vestrel
{
    // Runs one operation with the plain reference kernels. data[i] is tensor i's
    // values (constants included); shapes were checked when the graph loaded.
    // The convolutions and fully connected layers split their rows over pool.
    void RunReference(const Graph& graph, const Operation& op, float* const* data, pthreadpool_t pool);
}

#pragma once

#include "Platform/Vestrel/Graph.h"

#include <cstring>
#include <pthreadpool.h>

namespace Vestrel
{
    // Runs one operation with the plain reference kernels. data[i] is tensor i's
    // values (constants included); shapes were checked when the graph loaded.
    // The convolutions and fully connected layers split their rows over pool.
    void RunReference(const Graph& graph, const Operation& op, float* const* data, pthreadpool_t pool);

    // Copies count floats between buffers that do not overlap. An empty tensor
    // has no storage (a null pointer), and copying it is nothing at all.
    inline void CopyFloats(float* to, const float* from, size_t count)
    {
        if (count > 0)
            std::memcpy(to, from, count * sizeof(float));
    }
}

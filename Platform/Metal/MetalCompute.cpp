// Dispatches of our Metal's compute encoder: the checks every dispatch
// shares and the indirect form, whose group counts stay in the argument
// buffer for the GPU to read (a dispatch changes no byte here, so they are
// only recorded with the buffer and offset).
#include "Platform/Metal/Metal.h"

#include <string>
#include <utility>

namespace mtl
{
bool ComputeCommandEncoder::CheckDispatch(const char* what, Size threadsPerThreadgroup)
{
    if (!Usable(what))
        return false;
    if (m_State.computePipeline == nullptr)
    {
        m_Buffer->device()->ReportError(std::string(what) + ": no compute pipeline state set");
        return false;
    }
    const uint64_t threads = uint64_t(threadsPerThreadgroup.width) * threadsPerThreadgroup.height * threadsPerThreadgroup.depth;
    if (threads == 0 || threads > uint64_t(m_State.computePipeline->maxTotalThreadsPerThreadgroup))
    {
        m_Buffer->device()->ReportError(std::string(what) + ": " + std::to_string(threads) + " threads per threadgroup outside 1-" +
                                        std::to_string(m_State.computePipeline->maxTotalThreadsPerThreadgroup));
        return false;
    }
    return true;
}

ComputeCommandEncoder::ComputeCommandEncoder(CommandBuffer* buffer) : CommandEncoder(buffer, "compute")
{
    m_Compute.Attach(&buffer->m_Changes, &buffer->m_ChangeObjects, BindingChange::kCompute, buffer);
    buffer->BeginChanges();
}

RecordedWork ComputeCommandEncoder::Snapshot() { return m_State; }

void ComputeCommandEncoder::DispatchThreadgroupsWithIndirectBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, Size threadsPerThreadgroup)
{
    const char* what = "dispatchThreadgroupsWithIndirectBuffer";
    if (!CheckDispatch(what, threadsPerThreadgroup))
        return;
    if (buffer == nullptr)
    {
        m_Buffer->device()->ReportError(std::string(what) + ": no argument buffer");
        return;
    }
    if (offset % 4 != 0 || offset > buffer->length() || buffer->length() - offset < 12)
    {
        m_Buffer->device()->ReportError(std::string(what) + ": arguments at offset " + std::to_string(offset) + " do not fit a buffer of " +
                                        std::to_string(buffer->length()) + " bytes");
        return;
    }
    RecordedWork w = Snapshot();
    w.kind = RecordedWork::kDispatchIndirect;
    w.indirectBuffer = buffer;
    w.indirectOffset = offset;
    w.threadsPerThreadgroup = threadsPerThreadgroup;
    RecordWork(std::move(w));
}
} // namespace mtl

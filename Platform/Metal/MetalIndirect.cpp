// Indirect draws of our Metal: the argument record is read on the GPU
// thread when the draw runs, never when it is encoded, so arguments that
// earlier GPU work of the same command buffer writes are the ones drawn.
// A record outside its buffer or misaligned is refused at encoding (a debug
// layer's check), the draw then does nothing.
#include "Platform/Metal/Metal.h"

#include <cstring>
#include <string>

namespace mtl
{
namespace
{
    // The record, from the bytes the GPU sees when the draw runs; false
    // when it does not fit them.
    bool ReadArguments(Buffer& buffer, size_t offset, uint32_t* words, size_t count)
    {
        const std::span<const uint8_t> bytes = buffer.gpuBytes();
        if (!RangeFits(offset, count * 4, bytes.size()))
            return false;
        std::memcpy(words, bytes.data() + offset, count * 4);
        return true;
    }

    bool ArgumentsFit(const std::shared_ptr<Buffer>& arguments, size_t offset, size_t words)
    {
        return arguments != nullptr && offset % 4 == 0 && RangeFits(offset, words * 4, arguments->length());
    }
} // namespace

void RenderCommandEncoder::DrawPrimitivesIndirect(PrimitiveType type, const std::shared_ptr<Buffer>& arguments, size_t offset)
{
    if (!CheckDrawState("drawPrimitives:indirectBuffer:"))
        return;
    if (!ArgumentsFit(arguments, offset, 4))
    {
        m_Buffer->device()->ReportError("drawPrimitives:indirectBuffer: the argument record lies outside its buffer or is misaligned");
        return;
    }
    RecordedWork w = Snapshot();
    w.kind = RecordedWork::kDrawIndirect;
    w.primitive = type;
    w.indirectBuffer = arguments;
    w.indirectOffset = offset;
    w.encoderLabel = label;
    // A part of a parallel pass filled in its stages (Snapshot).
    const size_t changesEnd = m_IsChild ? 0 : m_Buffer->m_Changes.size();
    AddStep([b = m_Buffer, w = std::move(w), child = m_IsChild, changesEnd]() mutable {
        if (!child)
            b->FillStages(w, changesEnd);
        uint32_t a[4] = {};
        if (!ReadArguments(*w.indirectBuffer, w.indirectOffset, a, 4))
            return;
        w.vertexCount = a[0];
        w.instanceCount = a[1];
        w.vertexStart = a[2];
        w.baseInstance = a[3];
        std::lock_guard<std::mutex> lock(b->m_LogLock);
        b->m_Work.push_back(std::move(w));
    });
}

void RenderCommandEncoder::DrawIndexedPrimitivesIndirect(PrimitiveType type, uint32_t indexType, const std::shared_ptr<Buffer>& indexBuffer,
                                                         size_t indexOffset, const std::shared_ptr<Buffer>& arguments, size_t offset)
{
    if (!CheckDrawState("drawIndexedPrimitives:indirectBuffer:"))
        return;
    const size_t indexSize = indexType == 0 ? 2 : 4;
    if (indexBuffer == nullptr || indexOffset % indexSize != 0 || indexOffset > indexBuffer->length())
    {
        m_Buffer->device()->ReportError("drawIndexedPrimitives:indirectBuffer: no index buffer, or its offset is outside it or misaligned");
        return;
    }
    if (!ArgumentsFit(arguments, offset, 5))
    {
        m_Buffer->device()->ReportError("drawIndexedPrimitives:indirectBuffer: the argument record lies outside its buffer or is misaligned");
        return;
    }
    RecordedWork w = Snapshot();
    w.kind = RecordedWork::kDrawIndexedIndirect;
    w.primitive = type;
    w.indexType = indexType;
    w.indexBuffer = indexBuffer;
    w.indexOffset = indexOffset;
    w.indirectBuffer = arguments;
    w.indirectOffset = offset;
    w.encoderLabel = label;
    const size_t changesEnd = m_IsChild ? 0 : m_Buffer->m_Changes.size();
    AddStep([b = m_Buffer, w = std::move(w), child = m_IsChild, changesEnd]() mutable {
        if (!child)
            b->FillStages(w, changesEnd);
        uint32_t a[5] = {};
        if (!ReadArguments(*w.indirectBuffer, w.indirectOffset, a, 5))
            return;
        w.indexCount = a[0];
        w.instanceCount = a[1];
        // The record's first index moves the index read; base vertex and
        // base instance are the draw's own.
        w.indexOffset += size_t(a[2]) * (w.indexType == 0 ? 2 : 4);
        w.vertexStart = a[3];
        w.baseInstance = a[4];
        // Indices the record sends past the index buffer are not drawn (a
        // GPU reads zeros or faults; the draw is dropped and reported).
        const size_t indexSize = w.indexType == 0 ? 2 : 4;
        if (w.indexOffset > w.indexBuffer->length() || (w.indexBuffer->length() - w.indexOffset) / indexSize < w.indexCount)
        {
            b->LogLine("drawIndexedPrimitives:indirectBuffer: the indices lie outside the index buffer; not drawn");
            return;
        }
        std::lock_guard<std::mutex> lock(b->m_LogLock);
        b->m_Work.push_back(std::move(w));
    });
}
} // namespace mtl

/*
 * Replays a stream of graphics commands on a device. PlayUntilEnd calls PlayOne repeatedly and
 * gives the stream's bytes back after each command; PlayOne reads an id, then the operands that id
 * calls for, and makes the matching device call. Where the stream names the client's surfaces,
 * buffers, states or compute programs, they are exchanged for the device's own on the way.
 * Commands whose writer waits end in Signal, after any results have been stored. No command length
 * is read, so the reads here must match the writer in order, size and alignment.
 */
#include "Runtime/GfxDevice/threaded/GfxCommandPlayer.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RenderPass.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxCommandRecords.h"
#include "Runtime/GfxDevice/threaded/ResolvedBatchHeader.h"
#include "Runtime/GfxDevice/threaded/ResolvedBufferList.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/CurrentThread.h"

#include <cstring>

// Notes the calling thread as the owner of the process's real device, so it has to run on the
// thread that has just taken the device. Any other device fails the comparison and leaves the
// recorded owner as it was.
void RecordRealGfxDeviceOwner(GfxDevice& device)
{
    if (&device == GetUncheckedRealGfxDevice())
        SetRealGfxDeviceThreadID(static_cast<unsigned long long>(CurrentThread::GetID()));
}

namespace
{
    // Bit 0 of the upload and update flags says that the writer put a pointer in the stream in
    // place of the bytes: flags of 5 (binary 101) give true, 4 gives false. The memory pointed at
    // then has to stay valid until this command has been played.
    bool ByPointer(uint32_t flags) { return (flags & 1u) != 0; }
    // Surface commands carry the client's surface, while the device must get the one behind it.
    // The lookup happens at replay because AllocRenderSurface, itself a command, is what fills in
    // the link.
    RenderSurfaceHandle Real(RenderSurfaceBase* surface) { return RenderSurfaceHandle(GetRealRenderSurface(surface)); }
    // Reads 16 floats, 16 * 4 = 64 bytes, for which the stream is asked for 4-byte alignment only;
    // memcpy needs no more than that from its source.
    Matrix4x4f ReadMatrix(GfxStreamReader& r)
    {
        Matrix4x4f m;
        if (const void* p = r.GetBytes(64, 4))
            std::memcpy(m.m_Data, p, 64);
        return m;
    }
    RectInt ReadRect(GfxStreamReader& r) { return r.GetRecord<RectInt>(4); }
}

// Passes the pointer to the device exactly as the stream holds it, whereas the update and draw
// commands turn theirs into the device's buffer with RealBuffer first.
void GfxCommandPlayer::PlayDeleteBuffer(GfxBuffer* buffer) { m_Device->DeleteBuffer(buffer); }

// The answer to an id for which the switch in PlayOne has no case. It logs the id, reads no
// operands and lets playback go on with whatever follows the id. m_LastCommand still names the
// command before this one, since PlayOne stores the new id only after the switch, so the message
// shows what led up to it.
GfxPlayResult GfxCommandPlayer::HandleUnknownCommand(uint32_t id, GfxStreamReader& reader)
{
    (void)reader;
    ErrorStringMsg("Gfx command not handled: %d (Last command: %d)", static_cast<int>(id), static_cast<int>(m_LastCommand));
    return kGfxPlayContinue;
}

// Runs commands until PlayOne reports the end of the stream or a quit, and hands that result on so
// the caller can tell the two apart. An unknown id doesn't stop it, because HandleUnknownCommand
// answers kGfxPlayContinue.
GfxPlayResult GfxCommandPlayer::PlayUntilEnd(GfxStreamReader& reader)
{
    for (;;)
    {
        GfxPlayResult result = PlayOne(reader);
        // Gives back the bytes of the command just played, the last one included. PlayOne hands
        // the device pointers straight into the stream, so this can't come earlier; data that is
        // needed for longer has to be copied during the device call.
        reader.Release();
        if (result != kGfxPlayContinue)
            return result;
    }
}

// Plays one command, or reports the end when no id is left. Where a device call takes several
// operands from the stream, they are first read into locals and at most one read is left among the
// arguments: C++ doesn't fix the order in which arguments are evaluated, so two reads in one call
// could swap the operands. Keep to this when adding a case.
GfxPlayResult GfxCommandPlayer::PlayOne(GfxStreamReader& r)
{
    const void* idBytes = r.GetBytes(4, 4);
    // Running out of bytes counts as a normal end, with the same result as an explicit end marker;
    // m_LastCommand keeps its value.
    if (idBytes == nullptr)
        return kGfxPlayEndOfStream;
    uint32_t id;
    std::memcpy(&id, idBytes, 4);
    GfxDevice& d = *m_Device;
    GfxPlayResult result = kGfxPlayContinue;

    switch (id)
    {
    case kGfxCmd_InvalidateState: d.InvalidateState(); break;
    case kGfxCmd_SetMaxBufferedFrames: d.SetMaxBufferedFrames(r.GetI32()); break;
    case kGfxCmd_Clear:
    {
        GfxCmdClear c = r.GetRecord<GfxCmdClear>();
        d.Clear(static_cast<GfxClearFlags>(c.flags), ColorRGBAf(c.color[0], c.color[1], c.color[2], c.color[3]), c.depth, c.stencil);
        break;
    }
    case kGfxCmd_SetUserBackfaceMode: d.SetUserBackfaceMode(r.GetBool()); break;
    case kGfxCmd_SetForceCullMode: d.SetForceCullMode(static_cast<CullMode>(r.GetI32())); break;
    case kGfxCmd_SetInvertProjectionMatrix: d.SetInvertProjectionMatrix(r.GetBool()); break;
    case kGfxCmd_RenderTargetBarrier: d.RenderTargetBarrier(); break;
    // The stream names the client's state object. The real one is looked up now, not when the
    // command was written, because an earlier command of the same stream may be what creates it.
    case kGfxCmd_SetBlendState: d.SetBlendState(RealBlendState(r.GetPointer<const DeviceBlendState>())); break;
    case kGfxCmd_SetDepthState: d.SetDepthState(RealDepthState(r.GetPointer<const DeviceDepthState>())); break;
    case kGfxCmd_SetStencilState:
    {
        const DeviceStencilState* state = r.GetPointer<const DeviceStencilState>();
        d.SetStencilState(RealStencilState(state), r.GetI32());
        break;
    }
    case kGfxCmd_SetRasterState: d.SetRasterState(RealRasterState(r.GetPointer<const DeviceRasterState>())); break;
    case kGfxCmd_SetSRGBWrite: d.SetSRGBWrite(r.GetBool()); break;
    case kGfxCmd_SetWorldMatrix: d.SetWorldMatrix(ReadMatrix(r)); break;
    case kGfxCmd_SetViewMatrix: d.SetViewMatrix(ReadMatrix(r)); break;
    case kGfxCmd_SetProjectionMatrix: d.SetProjectionMatrix(ReadMatrix(r)); break;
    case kGfxCmd_UpdateViewProjectionMatrix: d.UpdateViewProjectionMatrix(); break;
    case kGfxCmd_SetStereoMatrix:
    {
        MonoOrStereoscopicEye eye = static_cast<MonoOrStereoscopicEye>(r.GetU32());
        BuiltinShaderMatrixParam param = static_cast<BuiltinShaderMatrixParam>(r.GetU32());
        d.SetStereoMatrix(eye, param, ReadMatrix(r));
        break;
    }
    case kGfxCmd_UpdateStereoViewProjectionMatrix: d.UpdateStereoViewProjectionMatrix(static_cast<MonoOrStereoscopicEye>(r.GetU32())); break;
    case kGfxCmd_SetSinglePassStereoEyeMask: d.SetSinglePassStereoEyeMask(static_cast<TargetEyeMask>(r.GetU32())); break;
    case kGfxCmd_SaveStereoConstants: d.SaveStereoConstants(); break;
    case kGfxCmd_RestoreStereoConstants: d.RestoreStereoConstants(); break;
    case kGfxCmd_SetBackfaceMode: d.SetBackfaceMode(r.GetBool()); break;
    case kGfxCmd_SetViewport: d.SetViewport(ReadRect(r)); break;
    case kGfxCmd_SetStereoViewport:
    {
        StereoscopicEye eye = static_cast<StereoscopicEye>(r.GetU32());
        d.SetStereoViewport(eye, ReadRect(r));
        break;
    }
    case kGfxCmd_SetStereoScissorRects:
    {
        RectInt rects[2];
        if (const void* p = r.GetBytes(sizeof(rects), 4))
            std::memcpy(rects, p, sizeof(rects));
        d.SetStereoScissorRects(rects);
        break;
    }
    case kGfxCmd_SetScissorRect: d.SetScissorRect(ReadRect(r)); break;
    case kGfxCmd_DisableScissor: d.DisableScissor(); break;
    case kGfxCmd_SetTextures:
    {
        ShaderType type = static_cast<ShaderType>(r.GetU32());
        int count = r.GetI32();
        // With a count of 0 or less nothing follows in the stream, so no bytes are read and the
        // device gets a null array along with the count as written. Otherwise the array is used in
        // place and is valid only for this call.
        const void* p = count > 0 ? r.GetBytes(static_cast<uint32_t>(count) * sizeof(GfxTextureParam), 4) : nullptr;
        d.SetTextures(type, count, static_cast<const GfxTextureParam*>(p));
        break;
    }
    case kGfxCmd_SetSamplers:
    {
        ShaderType type = static_cast<ShaderType>(r.GetU32());
        int count = r.GetI32();
        // Samplers are taken as 8 bytes each, so 3 of them are 24 bytes. The bytes are then viewed
        // as GfxSamplerParam, so this factor has to change along with the size of that type.
        const void* p = count > 0 ? r.GetBytes(static_cast<uint32_t>(count) * 8u, 4) : nullptr;
        d.SetSamplers(type, count, static_cast<const GfxSamplerParam*>(p));
        break;
    }
    case kGfxCmd_SetTextureSamplingParams:
    {
        TextureID texture(r.GetU32());
        d.SetTextureSamplingParams(texture, r.GetRecord<GfxTextureSamplingParams>(4));
        break;
    }
    case kGfxCmd_SetShaderPropertiesCopied:
    {
        const uint64_t size = r.GetU64();
        const void* flat = r.GetText(uint32_t(size));
        // A view of the flat form in the stream: read before the bytes are
        // given back.
        ShaderPropertySheet sheet(kMemTempAlloc);
        // The sheet's bytes have been taken from the stream before they are checked, so a sheet
        // that can't be read costs only this command: the error is logged, the device isn't
        // called, and reading goes on behind the sheet.
        if (flat != nullptr && sheet.SerializeFromExternal(flat, size_t(size)))
            d.SetShaderPropertiesCopied(sheet);
        else
            ErrorString("SetShaderPropertiesCopied: the property sheet in the command stream is damaged");
        break;
    }
    case kGfxCmd_SetShaderPropertiesShared:
        // The pointer brings a reference with it that this command has to give up. That happens
        // after the device call, so the sheet stays alive through it; a null pointer skips both
        // steps.
        if (ShaderPropertySheet* sheet = r.GetPointer<ShaderPropertySheet>())
        {
            d.SetShaderPropertiesShared(*sheet);
            // The writer's reference.
            sheet->Release();
        }
        break;
    case kGfxCmd_DestroySubProgram: d.DestroySubProgram(r.GetPointer<SubProgram>()); break;
    case kGfxCmd_UpdateConstantBuffer:
    {
        GfxCmdConstantBuffer c = r.GetRecord<GfxCmdConstantBuffer>();
        const void* data = r.GetDataBlock(static_cast<uint32_t>(c.size), false);
        d.UpdateConstantBuffer(c.key, data, static_cast<size_t>(c.size));
        break;
    }
    case kGfxCmd_AdjustInstancingConstantBufferBindings:
    {
        size_t count = static_cast<size_t>(r.GetU64());
        // Two arrays of count keys, 8 bytes each, stand one behind the other: with a count of 3,
        // 24 bytes of keys come first, then 24 bytes of replacements. The two reads have to stay
        // in this order.
        const CbKey* keys = static_cast<const CbKey*>(r.GetBytes(static_cast<uint32_t>(count * 8), 8));
        const CbKey* replacements = static_cast<const CbKey*>(r.GetBytes(static_cast<uint32_t>(count * 8), 8));
        d.AdjustInstancingConstantBufferBindings(keys, replacements, count, r.GetU32());
        break;
    }
    case kGfxCmd_SetStereoConstantBuffers:
    {
        GfxCmdStereoConstantBuffers c = r.GetRecord<GfxCmdStereoConstantBuffers>();
        d.SetStereoConstantBuffers(c.leftName, c.rightName, c.declaredName, static_cast<size_t>(c.size));
        break;
    }
    case kGfxCmd_EndGeometryJobFrame: d.EndGeometryJobFrame(); break;
    case kGfxCmd_EndAsyncJobFrame: d.EndAsyncJobFrame(); break;
    case kGfxCmd_PutGeometryJobFence:
    {
        GeometryJobFence fence = r.GetU32();
        d.PutGeometryJobFence(fence);
        break;
    }
    case kGfxCmd_AcquireSharedDynamicVBOChunk:
    {
        GfxCmdAcquireSharedChunk c = r.GetRecord<GfxCmdAcquireSharedChunk>();
        d.AcquireSharedDynamicVBOChunk(static_cast<GfxBufferTarget>(c.target), static_cast<size_t>(c.count), c.stride);
        break;
    }
    case kGfxCmd_BeginDynamicBatching:
    {
        GfxCmdBeginDynamicBatching c = r.GetRecord<GfxCmdBeginDynamicBatching>();
        d.BeginDynamicBatching(c.channels, c.availableChannels, static_cast<unsigned int>(c.maxVertices), c.vertexDecl, c.stride, static_cast<size_t>(c.maxIndices),
                               static_cast<GfxPrimitiveType>(c.topology));
        break;
    }
    case kGfxCmd_DynamicBatchMesh:
    {
        GfxCmdDynamicBatchMesh c = r.GetRecord<GfxCmdDynamicBatchMesh>();
        Matrix4x4f m;
        std::memcpy(m.m_Data, c.matrix, sizeof(c.matrix));
        GfxTransformVerticesParams params;
        std::memcpy(&params.packed, c.params, sizeof(c.params));
        d.DynamicBatchMesh(m, c.vertices, c.firstVertex, c.vertexCount, c.indices, c.indexCount, params, static_cast<GfxTransformVerticesFlags>(c.flags), c.extra);
        break;
    }
    case kGfxCmd_EndDynamicBatching: d.EndDynamicBatching(static_cast<int>(r.GetU32())); break;
    case kGfxCmd_DrawSharedGeometryJobs:
    {
        GfxCmdDrawSharedGeometryJobs c = r.GetRecord<GfxCmdDrawSharedGeometryJobs>();
        // A count above 0x7FFFFFFF is treated as 0: no ranges are read for it, and the device is
        // told that there are none.
        const uint64_t count = c.rangeCount <= 0x7FFFFFFFu ? c.rangeCount : 0;
        const DrawBuffersRange* ranges = static_cast<const DrawBuffersRange*>(r.GetBytes(static_cast<uint32_t>(count * sizeof(DrawBuffersRange)), 4));
        // The chunk handles name the shared buffers of this thread; the
        // device resolves them itself.
        d.DrawSharedGeometryJobs(c.vertexBuffer, c.vertexStride, c.indexBuffer, c.indexStride, c.fence, ranges, static_cast<size_t>(count), c.vertexDecl);
        break;
    }
    case kGfxCmd_ScheduleGeometryJobsInternal:
    {
        GfxCmdScheduleGeometryJobs c = r.GetRecord<GfxCmdScheduleGeometryJobs>();
        const GeometryJobInstruction* written =
            static_cast<const GeometryJobInstruction*>(r.GetBytes(c.count * static_cast<uint32_t>(sizeof(GeometryJobInstruction)), 8));
        // The instructions name the writer's buffers: hand the device its own.
        dynamic_array<GeometryJobInstruction> instructions(kMemTempAlloc);
        // When the instructions can't be read the list stays empty, and the device is then given
        // the list's size, 0, and not the count in the record.
        if (written != nullptr)
            instructions.assign(written, written + c.count);
        for (GeometryJobInstruction& instruction : instructions)
        {
            instruction.vertexBuffer = RealBuffer(instruction.vertexBuffer);
            instruction.indexBuffer = RealBuffer(instruction.indexBuffer);
        }
        d.ScheduleGeometryJobsInternal(c.jobFunc, instructions.data(), static_cast<unsigned int>(instructions.size()));
        break;
    }
    case kGfxCmd_ScheduleSharedGeometryJobsInternal:
    {
        GfxCmdScheduleSharedGeometryJobs c = r.GetRecord<GfxCmdScheduleSharedGeometryJobs>();
        // The record holds both buffers by value, so an absent one needs a mark: no buffer and the
        // target kGfxBufferTargetNone. The device gets null for it. A set target alone is enough
        // to count as present. The addresses handed over otherwise lie within the local c and end
        // with this case.
        auto present = [](const DynamicVBOBuffer& b) { return b.buffer != nullptr || b.target != kGfxBufferTargetNone; };
        d.ScheduleSharedGeometryJobsInternal(c.fence, c.jobFunc, c.releaseFunc, c.dependencyFunc, c.data, c.jobCount,
                                             present(c.vertexBuffer) ? &c.vertexBuffer : nullptr, present(c.indexBuffer) ? &c.indexBuffer : nullptr);
        break;
    }
    case kGfxCmd_DrawBuffersBatchMode:
    {
        // The arrays follow the header in the stream. A pointer inside the header serves here only
        // as a mark: non-null says that its array was written. The items must be read first,
        // because the lengths of the other arrays are counted from them.
        GfxBatchHeader header = r.GetRecord<GfxBatchHeader>(8);
        const GfxBatchItem* items = header.items != nullptr
            ? static_cast<const GfxBatchItem*>(r.GetBytes(header.itemCount * static_cast<uint32_t>(sizeof(GfxBatchItem)), 8)) : nullptr;
        header.items = items;
        // The counts come from the copied items, as the writer took them.
        const GfxBatchArrayCounts counts(header);
        // Takes the next array when its mark is set; for a null mark it reads nothing and gives
        // null. The calls below follow the order in the stream: instancing data, ranges, textures,
        // geometries, blocks. Swapping two of them would hand each the other's bytes.
        auto next = [&r](const void* marker, uint64_t bytes, uint32_t alignment) -> const void* {
            return marker != nullptr ? r.GetBytes(static_cast<uint32_t>(bytes), alignment) : nullptr;
        };
        header.instancingData = static_cast<BuiltinInstancingData* const*>(next(header.instancingData, counts.instancing * sizeof(BuiltinInstancingData*), 8));
        header.ranges = static_cast<const DrawBuffersRange*>(next(header.ranges, counts.ranges * sizeof(DrawBuffersRange), 4));
        header.textures = static_cast<const GfxTextureParam*>(next(header.textures, counts.textures * sizeof(GfxTextureParam), 4));
        header.geometries = static_cast<const GfxBatchGeometry*>(next(header.geometries, counts.geometries * sizeof(GfxBatchGeometry), 8));
        header.blocks = static_cast<const uint8_t*>(next(header.blocks, counts.blockBytes, 4));
        // Carries the header with the client's buffers exchanged through RealBuffer; it has to
        // live until the draw call returns.
        ResolvedBatchHeader real(header, [this](GfxBuffer* b) { return RealBuffer(b); });
        d.DrawBuffersBatchMode(real.Get());
        break;
    }
    case kGfxCmd_AddSetPassStat: d.AddSetPassStat(); break;
    case kGfxCmd_ReleaseSharedMeshData: d.ReleaseSharedMeshData(r.GetPointer<const SharedMeshData>()); break;
    case kGfxCmd_ReleaseSharedTextureData: d.ReleaseSharedTextureData(r.GetPointer<const SharedTextureData>()); break;
    case kGfxCmd_ReleaseAsyncCommandHeader: d.ReleaseAsyncCommandHeader(r.GetPointer<GfxDeviceAsyncCommand::Arg>()); break;
    case kGfxCmd_InitializeGPUSkinPoseBufferInternal: d.InitializeGPUSkinPoseBufferInternal(r.GetPointer<GPUSkinPoseBuffer>()); break;
    case kGfxCmd_DeleteGPUSkinPoseBuffer: d.DeleteGPUSkinPoseBuffer(r.GetPointer<GPUSkinPoseBuffer>()); break;
    case kGfxCmd_UpdateSkinPoseBuffer:
    {
        GPUSkinPoseBuffer* buffer = r.GetPointer<GPUSkinPoseBuffer>();
        d.UpdateSkinPoseBuffer(buffer, r.GetPointer<MatrixArrayJobOutput>());
        break;
    }
    case kGfxCmd_SkinOnGPU:
    {
        GfxCmdSkinOnGPU c = r.GetRecord<GfxCmdSkinOnGPU>();
        // A negative count becomes 0, and then no source pointers are read. The resolved list
        // keeps the order of the stream and must outlive the call that uses its array.
        const int count = c.sourceCount > 0 ? c.sourceCount : 0;
        GfxBuffer* const* sources = count > 0 ? static_cast<GfxBuffer* const*>(r.GetBytes(static_cast<uint32_t>(count) * sizeof(GfxBuffer*), 8)) : nullptr;
        ResolvedBufferList real(sources, count, [this](GfxBuffer* b) { return RealBuffer(b); });
        d.SkinOnGPU(real.Get(), count, static_cast<GPUSkinPoseBuffer*>(c.pose), RealBuffer(c.destination), c.vertexCount, c.bonesPerVertex, c.vertexDecl, c.channels);
        break;
    }
    case kGfxCmd_UpdateComputeSkinPoseBuffer:
    {
        GfxBuffer* buffer = r.GetPointer<GfxBuffer>();
        d.UpdateComputeSkinPoseBuffer(RealBuffer(buffer), r.GetPointer<MatrixArrayJobOutput>());
        break;
    }
    case kGfxCmd_CreateColorRenderSurfacePlatform:
    case kGfxCmd_CreateDepthRenderSurfacePlatform:
    {
        GfxCmdSurfaceFormat c = r.GetRecord<GfxCmdSurfaceFormat>();
        RenderSurfaceBase* real = GetRealRenderSurface(c.surface);
        // A client surface carries the description its caller set; the real
        // surface behind it is created from a copy of it.
        if (real != nullptr && real != c.surface)
        {
            *real = *c.surface;
            // The copy also took over the client's wrapper mark and its link, which leads to this
            // very surface. Both are cleared so that the real surface doesn't pass for a wrapper
            // of itself. The resolve surface is exchanged as well, because the copy names the
            // client's one.
            real->wrapper = false;
            real->wrapped = nullptr;
            real->resolveSurface = GetRealRenderSurface(c.surface->resolveSurface);
        }
        bool ok = id == kGfxCmd_CreateColorRenderSurfacePlatform ? d.CreateColorRenderSurfacePlatform(real, static_cast<GraphicsFormat>(c.format))
                                                                : d.CreateDepthRenderSurfacePlatform(real, static_cast<DepthBufferFormat>(c.format));
        // The client learns of a failure through its surface's flags.
        if (!ok && c.surface != nullptr)
            c.surface->flags |= kSurfaceCreateNeverUsed;
        break;
    }
    case kGfxCmd_CreateStencilViewPlatform:
    {
        GfxCmdStencilView c = r.GetRecord<GfxCmdStencilView>();
        d.CreateStencilViewPlatform(TextureID(c.texture), GetRealRenderSurface(c.surface), static_cast<GraphicsFormat>(c.format));
        break;
    }
    case kGfxCmd_DestroyStencilViewPlatform:
    {
        GfxCmdTextureSurface c = r.GetRecord<GfxCmdTextureSurface>();
        d.DestroyStencilViewPlatform(TextureID(c.texture), GetRealRenderSurface(c.surface));
        break;
    }
    case kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform:
    case kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>());
        bool copy = r.GetBool();
        if (id == kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform)
            d.SwitchColorRenderSurfaceOutOfFastMemoryPlatform(surface, copy);
        else
            d.SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(surface, copy);
        break;
    }
    case kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>());
        SurfaceUsage usage = static_cast<SurfaceUsage>(r.GetU32());
        FastMemoryFlags flags = static_cast<FastMemoryFlags>(r.GetU32());
        bool copy = r.GetBool();
        d.SwitchColorRenderSurfaceIntoFastMemoryPlatform(surface, usage, flags, copy, r.GetF32());
        break;
    }
    case kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>());
        bool stencil = r.GetBool();
        SurfaceUsage usage = static_cast<SurfaceUsage>(r.GetU32());
        FastMemoryFlags flags = static_cast<FastMemoryFlags>(r.GetU32());
        bool copy = r.GetBool();
        d.SwitchDepthRenderSurfaceIntoFastMemoryPlatform(surface, stencil, usage, flags, copy, r.GetF32());
        break;
    }
    case kGfxCmd_ResizeRenderSurface:
    {
        RenderSurfaceBase* surface = GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>());
        float w = r.GetF32();
        d.ResizeRenderSurface(surface, w, r.GetF32());
        break;
    }
    case kGfxCmd_AliasRenderSurfacePlatform:
    {
        RenderSurfaceBase* surface = GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>());
        d.AliasRenderSurfacePlatform(surface, TextureID(r.GetU32()));
        break;
    }
    case kGfxCmd_DestroyRenderSurfacePlatform: d.DestroyRenderSurfacePlatform(GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>())); break;
    case kGfxCmd_SetScalableBufferFrameData: d.SetScalableBufferFrameData(r.GetPointer<ScalableBufferFrameData>()); break;
    case kGfxCmd_DiscardContents:
    {
        RenderSurfaceHandle surface = Real(r.GetPointer<RenderSurfaceBase>());
        d.DiscardContents(surface);
        break;
    }
    case kGfxCmd_SetRenderTargets:
    {
        GfxRenderTargetSetup setup = r.GetRecord<GfxRenderTargetSetup>(8);
        // All slots of the colour array are translated, whether or not the setup uses them. This
        // works on a local copy, so the bytes in the stream stay as written.
        for (RenderSurfaceHandle& color : setup.color)
            color = Real(color.object);
        setup.depth = Real(setup.depth.object);
        d.SetRenderTargets(setup);
        break;
    }
    case kGfxCmd_ResolveColorSurface:
    {
        RenderSurfaceHandle source = Real(r.GetPointer<RenderSurfaceBase>());
        d.ResolveColorSurface(source, Real(r.GetPointer<RenderSurfaceBase>()));
        break;
    }
    case kGfxCmd_ResolveDepthIntoTexture:
    {
        GfxCmdSurfacePair c = r.GetRecord<GfxCmdSurfacePair>();
        d.ResolveDepthIntoTexture(Real(c.source), Real(c.destination));
        break;
    }
    case kGfxCmd_SetBackBufferColorDepthSurface:
    {
        // Four pointers come in a fixed order: the new colour and depth surfaces, then the
        // client's own back-buffer pair. Only the first two are exchanged for real surfaces; the
        // client pair is kept as written because its links are what gets set below.
        RenderSurfaceBase* color = r.GetPointer<RenderSurfaceBase>();
        RenderSurfaceBase* depth = r.GetPointer<RenderSurfaceBase>();
        RenderSurfaceBase* clientColor = r.GetPointer<RenderSurfaceBase>();
        RenderSurfaceBase* clientDepth = r.GetPointer<RenderSurfaceBase>();
        color = GetRealRenderSurface(color);
        depth = GetRealRenderSurface(depth);
        d.SetBackBufferColorDepthSurface(color, depth);
        // The client's back-buffer surfaces stand for the real ones.
        if (clientColor != nullptr && clientColor != color)
            clientColor->wrapped = color;
        // Comparing with depth keeps a surface that is its own real one from being linked to
        // itself; the colour check above does the same.
        if (clientDepth != nullptr && clientDepth != depth)
            clientDepth->wrapped = depth;
        break;
    }
    case kGfxCmd_SetSurfaceFlags:
    {
        GfxCmdSurfaceFlags c = r.GetRecord<GfxCmdSurfaceFlags>();
        d.SetSurfaceFlags(Real(c.surface), c.flags);
        break;
    }
    case kGfxCmd_GenerateRenderSurfaceMips: d.GenerateRenderSurfaceMips(GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>())); break;
    case kGfxCmd_RegisterNativeTexture:
    {
        GfxCmdRegisterNativeTexture c = r.GetRecord<GfxCmdRegisterNativeTexture>();
        d.RegisterNativeTexture(TextureID(c.texture), static_cast<intptr_t>(c.nativeTexture), static_cast<TextureDimension>(c.dimension));
        break;
    }
    case kGfxCmd_UnregisterNativeTexture: d.UnregisterNativeTexture(TextureID(r.GetU32())); break;
    case kGfxCmd_UploadTexture2D:
    {
        GfxCmdUploadTexture2D c = r.GetRecord<GfxCmdUploadTexture2D>();
        // A negative dataSize reads as 0 bytes. With bit 0 of the flags set the block is found
        // through a pointer, otherwise its bytes are in the stream; the sub-data, cube and 3D
        // uploads below follow the same rule.
        const void* data = r.GetDataBlock(static_cast<uint32_t>(c.dataSize > 0 ? c.dataSize : 0), ByPointer(c.uploadFlags));
        d.UploadTexture2D(TextureID(c.texture), static_cast<TextureDimension>(c.dimension), static_cast<const uint8_t*>(data), c.dataSize, c.width, c.height,
                          static_cast<GraphicsFormat>(c.format), c.mipCount, static_cast<TextureUploadFlags>(c.uploadFlags), static_cast<TextureUsageMode>(c.usageMode));
        break;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
        GfxCmdUploadTextureSubData2D c = r.GetRecord<GfxCmdUploadTextureSubData2D>();
        const void* data = r.GetDataBlock(static_cast<uint32_t>(c.dataSize > 0 ? c.dataSize : 0), ByPointer(c.uploadFlags));
        d.UploadTextureSubData2D(TextureID(c.texture), static_cast<const uint8_t*>(data), c.dataSize, c.mipLevel, c.x, c.y, c.width, c.height,
                                 static_cast<GraphicsFormat>(c.format), static_cast<TextureUploadFlags>(c.uploadFlags));
        break;
    }
    case kGfxCmd_UploadTextureCube:
    {
        GfxCmdUploadTextureCube c = r.GetRecord<GfxCmdUploadTextureCube>();
        const void* data = r.GetDataBlock(static_cast<uint32_t>(c.dataSize > 0 ? c.dataSize : 0), ByPointer(c.uploadFlags));
        d.UploadTextureCube(TextureID(c.texture), static_cast<const uint8_t*>(data), c.dataSize, c.faceDataSize, c.size, static_cast<GraphicsFormat>(c.format),
                            c.mipCount, static_cast<TextureUploadFlags>(c.uploadFlags));
        break;
    }
    case kGfxCmd_UploadTexture3D:
    {
        GfxCmdUploadTexture3D c = r.GetRecord<GfxCmdUploadTexture3D>();
        const void* data = r.GetDataBlock(static_cast<uint32_t>(c.dataSize > 0 ? c.dataSize : 0), ByPointer(c.uploadFlags));
        d.UploadTexture3D(TextureID(c.texture), static_cast<const uint8_t*>(data), c.dataSize, c.width, c.height, c.depth, static_cast<GraphicsFormat>(c.format),
                          c.mipCount, static_cast<TextureUploadFlags>(c.uploadFlags));
        break;
    }
    case kGfxCmd_UploadTexture2DArray:
    {
        GfxCmdUploadTexture2DArray c = r.GetRecord<GfxCmdUploadTexture2DArray>();
        // elementSize covers one array element, so 4 elements of 1024 bytes make a block of 4096.
        // An element count below 0 is taken as 0.
        const size_t size = static_cast<size_t>(c.elementSize) * static_cast<size_t>(c.elementCount > 0 ? c.elementCount : 0);
        const void* data = r.GetDataBlock(static_cast<uint32_t>(size), ByPointer(c.uploadFlags));
        d.UploadTexture2DArray(TextureID(c.texture), static_cast<const uint8_t*>(data), static_cast<size_t>(c.elementSize), c.width, c.height, c.elementCount,
                               static_cast<GraphicsFormat>(c.format), c.mipCount, static_cast<TextureUploadFlags>(c.uploadFlags));
        break;
    }
    case kGfxCmd_UploadTextureCubeArray:
    {
        GfxCmdUploadTextureCubeArray c = r.GetRecord<GfxCmdUploadTextureCubeArray>();
        // A cube has 6 faces and faceDataSize covers one of them: 2 cubes with faces of 1024 bytes
        // make 1024 * 2 * 6 = 12288 bytes.
        const size_t size = static_cast<size_t>(c.faceDataSize) * static_cast<size_t>(c.elementCount > 0 ? c.elementCount : 0) * 6;
        const void* data = r.GetDataBlock(static_cast<uint32_t>(size), ByPointer(c.uploadFlags));
        d.UploadTextureCubeArray(TextureID(c.texture), static_cast<const uint8_t*>(data), static_cast<size_t>(c.faceDataSize), c.width, c.elementCount,
                                 static_cast<GraphicsFormat>(c.format), c.mipCount, static_cast<TextureUploadFlags>(c.uploadFlags));
        break;
    }
    case kGfxCmd_DeleteTexture: d.DeleteTexture(TextureID(r.GetU32())); break;
    case kGfxCmd_CopyTexture:
    {
        TextureID source(r.GetU32());
        d.CopyTexture(source, TextureID(r.GetU32()));
        break;
    }
    case kGfxCmd_CopyTextureElements:
    {
        GfxCmdCopyTextureElements c = r.GetRecord<GfxCmdCopyTextureElements>();
        d.CopyTexture(TextureID(c.source), c.sourceElement, c.sourceMip, c.sourceMipCount, TextureID(c.destination), c.destinationElement, c.destinationMip,
                      c.destinationMipCount);
        break;
    }
    case kGfxCmd_CopyTextureRegion:
    {
        GfxCmdCopyTextureRegion c = r.GetRecord<GfxCmdCopyTextureRegion>();
        // The device takes 9 source values and 6 destination values one by one, in the order of
        // the record's arrays, so reordering either array means changing this call too.
        const int32_t* s = c.sourceArgs;
        const int32_t* t = c.destinationArgs;
        d.CopyTexture(TextureID(c.source), s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], TextureID(c.destination), t[0], t[1], t[2], t[3], t[4], t[5]);
        break;
    }
    case kGfxCmd_EndBatchModeUpdate: d.EndBatchModeUpdate(); break;
    case kGfxCmd_BeginFrame: d.BeginFrame(); break;
    case kGfxCmd_EndFrame: d.EndFrame(); break;
    case kGfxCmd_ExecuteCallback:
    case kGfxCmd_SubmitPresentFrameCallbacks:
    {
        // A count is followed by that many function pointers. They run in stream order on the
        // thread that plays the stream and get the device being played on; null entries are read
        // but not called.
        uint64_t count = r.GetU64();
        for (uint64_t i = 0; i < count; ++i)
        {
            GfxDevice::PresentFrameCallback callback = reinterpret_cast<GfxDevice::PresentFrameCallback>(r.GetRecord<uintptr_t>(8));
            if (callback != nullptr)
                callback(d, kGfxDeviceCallbackRenderThread);
        }
        break;
    }
    case kGfxCmd_PresentFrame:
    {
        GfxCmdPresentFrame c = r.GetRecord<GfxCmdPresentFrame>();
        // A mask of 0xFFFFFFFF selects the overload without a mask; any other value is passed on.
        // The present event follows the device call and is raised only when the record asks for it
        // with 1, so a waiter wakes after the frame has been handed over.
        if (c.channelMask == 0xFFFFFFFFu)
            d.PresentFrame();
        else
            d.PresentFrame(c.channelMask);
        if (c.signalPresent == 1)
            Signal(kEventPresent);
        break;
    }
    case kGfxCmd_Flush: d.Flush(); break;
    case kGfxCmd_FinishRendering:
        // The reply has to follow the device's own wait, because the writer takes it to mean that
        // rendering has finished.
        d.FinishRendering();
        Signal(kEventReply);
        break;
    case kGfxCmd_InsertCPUFence:
        // Zero is skipped when the counter wraps: after the highest value the first increment
        // gives 0 and the second gives 1, so a passed fence doesn't leave it at 0. The counter
        // moves before the event, so that whoever wakes up finds the new value.
        if (++m_PassedCPUFence == 0)
            ++m_PassedCPUFence;
        Signal(kEventCPUFence);
        break;
    case kGfxCmd_ImmediateVertex:
    case kGfxCmd_ImmediateNormal:
    case kGfxCmd_ImmediateTexCoordAll:
    {
        // The initialisers of one declaration run from left to right, unlike function arguments,
        // so x, y and z come out in stream order. The three commands share this layout and differ
        // only in the device call.
        float x = r.GetF32(), y = r.GetF32(), z = r.GetF32();
        if (id == kGfxCmd_ImmediateVertex)
            d.ImmediateVertex(x, y, z);
        else if (id == kGfxCmd_ImmediateNormal)
            d.ImmediateNormal(x, y, z);
        else
            d.ImmediateTexCoordAll(x, y, z);
        break;
    }
    case kGfxCmd_ImmediateColor:
    {
        float cr = r.GetF32(), cg = r.GetF32(), cb = r.GetF32(), ca = r.GetF32();
        d.ImmediateColor(cr, cg, cb, ca);
        break;
    }
    case kGfxCmd_ImmediateTexCoord:
    {
        int unit = r.GetI32();
        float x = r.GetF32(), y = r.GetF32(), z = r.GetF32();
        d.ImmediateTexCoord(unit, x, y, z);
        break;
    }
    case kGfxCmd_ImmediateBegin:
    {
        GfxPrimitiveType type = static_cast<GfxPrimitiveType>(r.GetU32());
        d.ImmediateBegin(type, r.GetU32());
        break;
    }
    case kGfxCmd_ImmediateEnd: d.ImmediateEnd(); break;
    case kGfxCmd_CaptureScreenshot:
    {
        GfxCmdCaptureScreenshot c = r.GetRecord<GfxCmdCaptureScreenshot>();
        // The device writes to c.pixels and the outcome goes through c.result, both addresses
        // supplied by the writer. Both must be filled before the reply, because the writer may go
        // on and give up that memory as soon as the reply arrives.
        bool ok = d.CaptureScreenshot(c.left, c.bottom, c.width, c.height, c.pixels);
        if (c.result != nullptr)
            *c.result = ok ? 1 : 0;
        Signal(kEventReply);
        break;
    }
    case kGfxCmd_BlitTexture:
    {
        GfxCmdBlitTexture c = r.GetRecord<GfxCmdBlitTexture>();
        const bool ok = d.BlitTexture(c.source);
        // Without a place for the result the outcome is dropped, but the reply is still sent,
        // since the writer would otherwise go on waiting.
        if (c.result != nullptr)
            *c.result = ok ? 1 : 0;
        Signal(kEventReply);
        break;
    }
    case kGfxCmd_ReadbackImage:
    {
        GfxCmdReadbackImage c = r.GetRecord<GfxCmdReadbackImage>();
        // With no image the device isn't asked and the result is 0; the reply is sent in that case
        // too.
        bool ok = c.image != nullptr && d.ReadbackImage(*c.image, c.left, c.bottom, c.width, c.height, c.destX, c.destY);
        if (c.result != nullptr)
            *c.result = ok ? 1 : 0;
        Signal(kEventReply);
        break;
    }
    case kGfxCmd_GrabIntoRenderTexture:
    {
        GfxCmdGrabIntoRenderTexture c = r.GetRecord<GfxCmdGrabIntoRenderTexture>();
        d.GrabIntoRenderTexture(Real(c.color), Real(c.depth), c.x, c.y, c.width, c.height);
        break;
    }
    case kGfxCmd_SetActiveContext:
    case kGfxCmd_SetDisplayTarget:
    {
        if (id == kGfxCmd_SetActiveContext)
            d.SetActiveContext(r.GetPointer<void>());
        else
            d.SetDisplayTarget(r.GetU32());
        // A new context or display can bring other back-buffer surfaces, so the client's pair is
        // linked again to the device's current ones. This has to come after the device call above
        // and before the reply, which is sent for the context change only.
        RenderSurfaceBase* clientColor = r.GetPointer<RenderSurfaceBase>();
        RenderSurfaceBase* clientDepth = r.GetPointer<RenderSurfaceBase>();
        if (clientColor != nullptr)
            clientColor->wrapped = d.GetBackBufferColorSurface().object;
        if (clientDepth != nullptr)
            clientDepth->wrapped = d.GetBackBufferDepthSurface().object;
        if (id == kGfxCmd_SetActiveContext)
            Signal(kEventReply);
        break;
    }
    case kGfxCmd_ResetFrameStats: d.ResetFrameStats(); break;
    case kGfxCmd_BeginFrameStats: d.BeginFrameStats(); break;
    case kGfxCmd_EndFrameStats: d.EndFrameStats(); break;
    case kGfxCmd_SaveDrawStats: d.SaveDrawStats(); break;
    case kGfxCmd_RestoreDrawStats: d.RestoreDrawStats(); break;
    case kGfxCmd_SynchronizeStats: PlaySynchronizeStats(); break;
    case kGfxCmd_SetGlobalDepthBias:
    {
        float bias = r.GetF32();
        d.SetGlobalDepthBias(bias, r.GetF32());
        break;
    }
    case kGfxCmd_SetWireframe: d.SetWireframe(r.GetBool()); break;
    case kGfxCmd_Quit:
        // PlayUntilEnd returns on the quit result, so that run leaves any commands behind this one
        // unplayed.
        Signal(kEventReply);
        result = kGfxPlayQuit;
        break;
    case kGfxCmd_InitializeBufferInternal:
    {
        GfxBuffer* buffer = r.GetPointer<GfxBuffer>();
        bool hasData = r.GetBool();
        GfxUpdateBufferFlags flags = static_cast<GfxUpdateBufferFlags>(r.GetU32());
        // No byte count is read here: the size comes from the description of the buffer the writer
        // named, taken before that buffer is exchanged for the device's. The writer must have used
        // the same size, or the next id would be read from the wrong place.
        const void* data = hasData && buffer != nullptr ? r.GetDataBlock(static_cast<uint32_t>(buffer->GetDesc().size), ByPointer(flags)) : nullptr;
        d.InitializeBufferInternal(RealBuffer(buffer), data, flags);
        break;
    }
    case kGfxCmd_DeleteBuffer: PlayDeleteBuffer(r.GetPointer<GfxBuffer>()); break;
    case kGfxCmd_UpdateBuffer:
    {
        GfxCmdUpdateBuffer c = r.GetRecord<GfxCmdUpdateBuffer>();
        const void* data = c.hasData != 0 && c.buffer != nullptr ? r.GetDataBlock(static_cast<uint32_t>(c.buffer->GetDesc().size), ByPointer(c.updateFlags)) : nullptr;
        d.UpdateBuffer(RealBuffer(c.buffer), data, static_cast<GfxUpdateBufferFlags>(c.updateFlags));
        break;
    }
    case kGfxCmd_EndBufferWrite:
    {
        GfxCmdEndBufferWrite c = r.GetRecord<GfxCmdEndBufferWrite>();
        // The data is taken from the stream before any check, so a refused write still leaves the
        // reader at the next command.
        const void* data = r.GetDataBlock(static_cast<uint32_t>(c.size), false);
        GfxBuffer* buffer = RealBuffer(c.buffer);
        // The write window must lie inside the buffer (64-bit sums: no wrap).
        const uint64_t bufferSize = buffer != nullptr ? buffer->GetBufferSize() : 0;
        // In a buffer of 256 bytes, offset 192 with size 64 ends at 256 and passes. Offset 200
        // with size 64 gets through the two single tests but ends at 264 and is refused. A missing
        // buffer or missing data ends here too.
        if (buffer == nullptr || data == nullptr || bufferSize < c.offset || bufferSize < c.size || bufferSize < c.offset + c.size)
        {
            ErrorString("Illegal offset/size in BeginBufferWrite()");
            break;
        }
        void* p = d.BeginBufferWrite(buffer, static_cast<size_t>(c.offset), static_cast<size_t>(c.size));
        // Without a pointer to write to there is nothing to fill, and EndBufferWrite is left out
        // along with the copy.
        if (p == nullptr)
            break;
        std::memcpy(p, data, static_cast<size_t>(c.size));
        d.EndBufferWrite(buffer, static_cast<size_t>(c.size));
        break;
    }
    case kGfxCmd_UpdateBufferRanges:
    {
        GfxCmdUpdateBufferRanges c = r.GetRecord<GfxCmdUpdateBufferRanges>();
        // Nothing more is read for an empty update, so its record must be the whole command.
        if (c.rangeCount <= 0)
            break;
        if (ByPointer(c.updateFlags))
        {
            // Here the range array is still the writer's memory, and so is the data its entries
            // point at; both have to last until this call returns.
            const GfxUpdateBufferRange* ranges = r.GetPointer<const GfxUpdateBufferRange>();
            d.UpdateBufferRanges(RealBuffer(c.buffer), ranges, c.rangeCount, static_cast<size_t>(c.writeStart), static_cast<size_t>(c.writeEnd),
                                 static_cast<GfxUpdateBufferFlags>(c.updateFlags));
            break;
        }
        const uint64_t packed = r.GetU64();
        const uint8_t* block = static_cast<const uint8_t*>(r.GetDataBlock(static_cast<uint32_t>(packed), false));
        // The packed block starts with 8 bytes per range, a 4-byte offset and a 4-byte size, and
        // the data of the ranges follows without gaps. For two ranges of 16 and 32 bytes the table
        // takes 2 * 8 = 16 bytes, the data starts at 16 and at 32, and the block is 64 bytes long.
        const uint64_t headerBytes = static_cast<uint64_t>(c.rangeCount) * 8;
        if (block == nullptr || packed < headerBytes)
            break;
        dynamic_array<GfxUpdateBufferRange> ranges(kMemTempAlloc);
        ranges.resize_initialized(static_cast<size_t>(c.rangeCount));
        uint64_t dataOffset = headerBytes;
        for (int i = 0; i < c.rangeCount; ++i)
        {
            std::memcpy(&ranges[i].offset, block + i * 8, 4);
            std::memcpy(&ranges[i].size, block + i * 8 + 4, 4);
            // A size running past the packed block would read outside it.
            if (dataOffset + ranges[i].size > packed)
            {
                // The range that doesn't fit and those after it are dropped, while the ones before
                // it are still updated. With sizes 16 and 32 in a block of only 60 bytes, range 0
                // stays, since 16 + 16 = 32 fits, and range 1 goes, since 32 + 32 = 64 does not.
                ranges.resize_initialized(static_cast<size_t>(i));
                break;
            }
            ranges[i].data = block + dataOffset;
            dataOffset += ranges[i].size;
        }
        d.UpdateBufferRanges(RealBuffer(c.buffer), ranges.data(), static_cast<int>(ranges.size()), static_cast<size_t>(c.writeStart), static_cast<size_t>(c.writeEnd),
                             static_cast<GfxUpdateBufferFlags>(c.updateFlags));
        break;
    }
    case kGfxCmd_DrawBuffers:
    {
        GfxCmdDrawBuffers c = r.GetRecord<GfxCmdDrawBuffers>();
        const int count = c.vertexBufferCount;
        const int ranges = c.rangeCount > 0 ? c.rangeCount : 0;
        // The stream holds the buffer pointers, then the strides if hasStrides is set, then the
        // ranges. Of these arrays only the buffers are translated; strides and ranges are used in
        // place.
        GfxBuffer* const* buffers = static_cast<GfxBuffer* const*>(r.GetBytes(static_cast<uint32_t>(count) * sizeof(GfxBuffer*), 8));
        const unsigned int* strides = c.hasStrides ? static_cast<const unsigned int*>(r.GetBytes(static_cast<uint32_t>(count) * 4, 4)) : nullptr;
        const DrawBuffersRange* drawRanges = static_cast<const DrawBuffersRange*>(r.GetBytes(static_cast<uint32_t>(ranges) * sizeof(DrawBuffersRange), 4));
        ResolvedBufferList real(buffers, count, [this](GfxBuffer* b) { return RealBuffer(b); });
        d.DrawBuffers(RealBuffer(c.indexBuffer), c.indexStride, real.Get(), strides, count, drawRanges, ranges, c.vertexDecl);
        break;
    }
    case kGfxCmd_DrawBuffersIndirect:
    {
        GfxCmdDrawBuffersIndirect c = r.GetRecord<GfxCmdDrawBuffersIndirect>();
        const int count = c.vertexBufferCount;
        // Laid out like DrawBuffers but without a range array, since the draw's arguments come
        // from argsBuffer at argsOffset.
        GfxBuffer* const* buffers = static_cast<GfxBuffer* const*>(r.GetBytes(static_cast<uint32_t>(count) * sizeof(GfxBuffer*), 8));
        const unsigned int* strides = c.hasStrides ? static_cast<const unsigned int*>(r.GetBytes(static_cast<uint32_t>(count) * 4, 4)) : nullptr;
        ResolvedBufferList real(buffers, count, [this](GfxBuffer* b) { return RealBuffer(b); });
        d.DrawBuffersIndirect(RealBuffer(c.indexBuffer), c.indexStride, real.Get(), strides, count, c.vertexDecl, static_cast<GfxPrimitiveType>(c.topology), c.argsBuffer,
                              c.argsOffset);
        break;
    }
    // Both markers end playback with the same result, so a caller can't tell from it whether a
    // display list or a command stream has ended.
    case kGfxCmd_EndOfDisplayList:
    case kGfxCmd_EndOfCommandStream: result = kGfxPlayEndOfStream; break;
    case kGfxCmd_AllocRenderSurface:
    {
        RenderSurfaceBase* client = r.GetPointer<RenderSurfaceBase>();
        bool color = r.GetBool();
        RenderSurfaceBase* real = d.AllocRenderSurface(color);
        if (client != nullptr)
        {
            // From here on GetRealRenderSurface can lead from the client's surface to the real
            // one, which the later surface commands in the stream depend on.
            client->wrapper = true;
            client->wrapped = real;
        }
        break;
    }
    case kGfxCmd_CopyRenderSurfaceDesc:
    {
        RenderSurfaceBase* destination = GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>());
        d.CopyRenderSurfaceDesc(destination, GetRealRenderSurface(r.GetPointer<RenderSurfaceBase>()));
        break;
    }
    case kGfxCmd_DeallocRenderSurface:
    {
        RenderSurfaceBase* client = r.GetPointer<RenderSurfaceBase>();
        // The real surface is looked up before the device gives it up. Afterwards the client's
        // link is cleared so that nothing reaches the old surface through it; the client's surface
        // object itself stays. A surface that is its own real one must not be written to after the
        // device call, hence the comparison.
        RenderSurfaceBase* real = GetRealRenderSurface(client);
        d.DeallocRenderSurface(real);
        if (client != nullptr && client != real)
            client->wrapped = nullptr;
        break;
    }
    case kGfxCmd_ReleaseThreadOwnership:
        // The command names take the writer's view: when the client releases the device, the
        // playing thread acquires it. Ownership, the recorded owner and the flag are all settled
        // before the reply, since the client may go on as soon as it arrives.
        d.AcquireThreadOwnership();
        RecordRealGfxDeviceOwner(d);
        m_DeviceHandedOver = false;
        Signal(kEventReply);
        break;
    case kGfxCmd_AcquireThreadOwnership:
        // The opposite hand-over: this thread lets go before it replies, so that the client can
        // take the device at once. m_DeviceHandedOver stays true until a ReleaseThreadOwnership
        // command brings the device back.
        d.ReleaseThreadOwnership();
        m_DeviceHandedOver = true;
        Signal(kEventReply);
        break;
    case kGfxCmd_BeginProfileEvent: d.BeginProfileEvent(r.GetPointer<profiling::Marker>()); break;
    case kGfxCmd_EndProfileEvent: d.EndProfileEvent(r.GetPointer<profiling::Marker>()); break;
    case kGfxCmd_InsertCustomMarker: d.InsertCustomMarker(r.GetI32()); break;
    case kGfxCmd_InsertCustomMarkerCallbackAndData:
    {
        auto callback = reinterpret_cast<void (*)(int, void*)>(r.GetRecord<uintptr_t>(8));
        int eventId = r.GetI32();
        uint64_t size = r.GetU64();
        // A size other than 0 means that the bytes are in the stream, and the device gets a
        // pointer that is valid only until this command's bytes are given back. A size of 0 means
        // that a pointer from the writer follows instead; it is passed through as it is, together
        // with the size of 0.
        void* data = size != 0 ? const_cast<void*>(r.GetText(static_cast<uint32_t>(size))) : r.GetPointer<void>();
        d.InsertCustomMarkerCallbackAndData(callback, eventId, data, static_cast<size_t>(size));
        break;
    }
    case kGfxCmd_AsyncResourceUpload:
    {
        const int32_t timeSliceMS = r.GetI32();
        const AsyncUploadManagerSettings settings = r.GetRecord<AsyncUploadManagerSettings>(4);
        d.AsyncResourceUpload(timeSliceMS, settings);
        break;
    }
    case kGfxCmd_SyncAsyncResourceUpload:
    {
        const AsyncFence fence = r.GetRecord<AsyncFence>(8);
        const AsyncUploadManagerSettings settings = r.GetRecord<AsyncUploadManagerSettings>(4);
        // The reply comes only after the device call has returned, which holds the writer until
        // then; the plain AsyncResourceUpload above sends none.
        d.SyncAsyncResourceUpload(fence, settings);
        Signal(kEventReply);
        break;
    }
    case kGfxCmd_InsertCustomMarkerCallback:
    {
        auto callback = reinterpret_cast<void (*)(int)>(r.GetRecord<uintptr_t>(8));
        d.InsertCustomMarkerCallback(callback, r.GetI32());
        break;
    }
    case kGfxCmd_SetComputeBufferData:
    {
        GfxBuffer* buffer = r.GetPointer<GfxBuffer>();
        uint64_t size = r.GetU64();
        uint64_t offset = r.GetU64();
        const void* data = r.GetDataBlock(static_cast<uint32_t>(size), false);
        d.SetComputeBufferData(RealBuffer(buffer), data, static_cast<size_t>(size), static_cast<size_t>(offset));
        break;
    }
    case kGfxCmd_GetComputeBufferData:
    {
        GfxBuffer* buffer = r.GetPointer<GfxBuffer>();
        uint64_t size = r.GetU64();
        uint64_t offset = r.GetU64();
        // The device writes straight to the address the writer supplied, which is the last operand
        // in the stream. That memory has to stay valid until the reply.
        d.GetComputeBufferData(RealBuffer(buffer), r.GetPointer<void>(), static_cast<size_t>(size), static_cast<size_t>(offset));
        Signal(kEventReply);
        break;
    }
    case kGfxCmd_SetComputeBufferCounterValue:
    {
        ComputeBufferID buffer = r.GetU32();
        d.SetComputeBufferCounterValue(buffer, r.GetU32());
        break;
    }
    case kGfxCmd_CopyComputeBufferCount:
    {
        ComputeBufferID source = r.GetU32();
        ComputeBufferID destination = r.GetU32();
        d.CopyComputeBufferCount(source, destination, r.GetU32());
        break;
    }
    case kGfxCmd_CopyBuffer:
    {
        GfxBuffer* source = r.GetPointer<GfxBuffer>();
        d.CopyBuffer(RealBuffer(source), RealBuffer(r.GetPointer<GfxBuffer>()));
        break;
    }
    case kGfxCmd_SetRandomWriteTargetTexture:
    {
        int index = r.GetI32();
        d.SetRandomWriteTargetTexture(index, TextureID(r.GetU32()));
        break;
    }
    case kGfxCmd_SetRandomWriteTargetBuffer:
    {
        int index = r.GetI32();
        d.SetRandomWriteTargetBuffer(index, r.GetU32());
        break;
    }
    case kGfxCmd_ClearRandomWriteTargets: d.ClearRandomWriteTargets(); break;
    case kGfxCmd_SetComputeProgram:
    {
        // The stream holds the address of the client's handle. The real program is looked up only
        // now, when earlier commands of the stream, its creation among them, have been played.
        const ComputeProgramHandle program = RealComputeProgram(r.GetRecord<uintptr_t>(8));
        d.SetComputeProgram(program);
        break;
    }
    case kGfxCmd_DispatchComputeProgram:
    {
        const ComputeProgramHandle program = RealComputeProgram(r.GetRecord<uintptr_t>(8));
        unsigned int x = r.GetU32(), y = r.GetU32(), z = r.GetU32();
        d.DispatchComputeProgram(program, x, y, z);
        break;
    }
    case kGfxCmd_DispatchComputeProgramIndirect:
    {
        const ComputeProgramHandle program = RealComputeProgram(r.GetRecord<uintptr_t>(8));
        // A buffer id and one more value take the place of the three sizes, which selects the
        // other overload of DispatchComputeProgram.
        ComputeBufferID args = r.GetU32();
        d.DispatchComputeProgram(program, args, r.GetU32());
        break;
    }
    case kGfxCmd_DrawNullGeometry:
    {
        GfxPrimitiveType topology = static_cast<GfxPrimitiveType>(r.GetU32());
        int vertexCount = r.GetI32();
        d.DrawNullGeometry(topology, vertexCount, r.GetI32());
        break;
    }
    case kGfxCmd_DrawNullGeometryIndirect:
    {
        GfxPrimitiveType topology = static_cast<GfxPrimitiveType>(r.GetU32());
        ComputeBufferID args = r.GetU32();
        d.DrawNullGeometryIndirect(topology, args, r.GetU32());
        break;
    }
    case kGfxCmd_DrawIndexedNullGeometry:
    {
        GfxPrimitiveType topology = static_cast<GfxPrimitiveType>(r.GetU32());
        GfxBuffer* indices = r.GetPointer<GfxBuffer>();
        int indexCount = r.GetI32();
        int instanceCount = r.GetI32();
        d.DrawIndexedNullGeometry(topology, RealBuffer(indices), indexCount, instanceCount, r.GetI32());
        break;
    }
    case kGfxCmd_DrawIndexedNullGeometryIndirect:
    {
        GfxPrimitiveType topology = static_cast<GfxPrimitiveType>(r.GetU32());
        GfxBuffer* indices = r.GetPointer<GfxBuffer>();
        ComputeBufferID args = r.GetU32();
        d.DrawIndexedNullGeometryIndirect(topology, RealBuffer(indices), args, r.GetU32());
        break;
    }
    case kGfxCmd_DestroyGpuProgram: d.DestroyGpuProgram(r.GetPointer<const GpuProgram>()); break;
    case kGfxCmd_SetStereoTarget: d.SetStereoTarget(static_cast<StereoscopicEye>(r.GetU32())); break;
    case kGfxCmd_EndStereoEye: d.EndStereoEye(static_cast<StereoscopicEye>(r.GetU32())); break;
    case kGfxCmd_SetSinglePassStereo: d.SetSinglePassStereo(static_cast<SinglePassStereo>(r.GetU32())); break;
    case kGfxCmd_SendVRDeviceEvent:
    {
        unsigned int eventType = r.GetU32();
        d.SendVRDeviceEvent(eventType, r.GetU32());
        break;
    }
    case kGfxCmd_SetInstanceCountMultiplier: d.SetInstanceCountMultiplier(r.GetI32()); break;
    case kGfxCmd_BeginRenderPass:
    {
        // The setup varies in size and is rebuilt piece by piece: the number of sub-passes; for
        // each one an input count and its inputs, a colour count and its colours, and the depth
        // flag; then the attachment count, the attachments and the depth attachment. Each count
        // sizes the read that follows it, so the order is fixed.
        RenderPassSetup setup;
        const uint64_t subPassCount = r.GetU64();
        setup.subPasses.resize_initialized(static_cast<size_t>(subPassCount));
        for (RenderPassSetup::SubPass& pass : setup.subPasses)
        {
            uint64_t inputs = r.GetU64();
            pass.inputs.resize_uninitialized(static_cast<size_t>(inputs));
            // Entries are 4 bytes, so 2 inputs take 8 bytes. Empty lists are skipped because
            // memcpy needs valid pointers even for zero bytes.
            if (inputs != 0)
                std::memcpy(pass.inputs.data(), r.GetBytes(static_cast<uint32_t>(inputs * 4), 4), static_cast<size_t>(inputs * 4));
            uint64_t colors = r.GetU64();
            pass.colors.resize_uninitialized(static_cast<size_t>(colors));
            if (colors != 0)
                std::memcpy(pass.colors.data(), r.GetBytes(static_cast<uint32_t>(colors * 4), 4), static_cast<size_t>(colors * 4));
            pass.depth = r.GetBool();
        }
        const uint64_t attachments = r.GetU64();
        setup.attachments.resize_initialized(static_cast<size_t>(attachments));
        if (attachments != 0)
        {
            const uint32_t bytes = static_cast<uint32_t>(attachments * sizeof(RenderPassSetup::Attachment));
            std::memcpy(static_cast<void*>(setup.attachments.data()), r.GetBytes(bytes, 8), bytes);
        }
        setup.depthAttachment = r.GetI32();
        for (RenderPassSetup::Attachment& a : setup.attachments)
        {
            // The surfaces are exchanged in the setup's own copy of the attachments, so the bytes
            // in the stream stay as they were.
            a.surface = Real(a.surface.object);
            a.companion = Real(a.companion.object);
        }
        d.BeginRenderPass(setup);
        break;
    }
    case kGfxCmd_NextSubPass: d.NextSubPass(); break;
    case kGfxCmd_EndRenderPass: d.EndRenderPass(); break;
    case kGfxCmd_SetTextureName:
    {
        TextureID texture(r.GetU32());
        uint32_t length = r.GetU32();
        // A length of 0 stands for no name and gives the device null, not an empty string.
        const char* name = length != 0 ? static_cast<const char*>(r.GetText(length)) : nullptr;
        d.SetTextureName(texture, name);
        break;
    }
    case kGfxCmd_SetRenderSurfaceName:
    case kGfxCmd_SetBufferName:
    case kGfxCmd_SetGpuProgramName:
    {
        // The three naming commands share this record. With 8-byte pointers it is 8 + 4 bytes and
        // 4 of padding, 16 in all. The writer must use the same layout, since the name is read
        // from behind it.
        struct
        {
            void* object;
            uint32_t length;
        } c = r.GetRecord<decltype(c)>();
        const char* name = c.length != 0 ? static_cast<const char*>(r.GetText(c.length)) : nullptr;
        if (id == kGfxCmd_SetRenderSurfaceName)
            d.SetRenderSurfaceName(GetRealRenderSurface(static_cast<RenderSurfaceBase*>(c.object)), name);
        else if (id == kGfxCmd_SetBufferName)
            d.SetBufferName(RealBuffer(static_cast<GfxBuffer*>(c.object)), name);
        else
            d.SetGpuProgramName(static_cast<GpuProgram*>(c.object), name);
        break;
    }
    case kGfxCmd_SetTargetQueueType: d.SetTargetQueueType(static_cast<ComputeQueueType>(r.GetU32())); break;
    case kGfxCmd_CreateGPUFence:
    {
        GPUFenceInternals* fence = r.GetPointer<GPUFenceInternals>();
        GPUFenceType type = static_cast<GPUFenceType>(r.GetU32());
        d.CreateGPUFence(fence, type, static_cast<SynchronisationStage>(r.GetU32()));
        break;
    }
    case kGfxCmd_WaitOnGPUFence:
    {
        GPUFenceInternals* fence = r.GetPointer<GPUFenceInternals>();
        d.WaitOnGPUFence(fence, static_cast<SynchronisationStage>(r.GetU32()));
        break;
    }
    case kGfxCmd_SetDebugSettings:
    {
        GfxDevice::DebugSettings settings;
        // A 64-bit value is read but only its low 32 bits are kept: 0x0000000200000005 gives 5.
        settings.flags = r.GetRecord<uint64_t>(4) & 0xFFFFFFFFu;
        d.SetDebugSettings(settings);
        break;
    }
    case kGfxCmd_SetPaperWhiteInNits: d.SetPaperWhiteInNits(r.GetF32()); break;
    case kGfxCmd_NoOperation: break;
    case kGfxCmd_RecreatePrimarySwapchain: d.RecreatePrimarySwapchain(); break;
    default: result = HandleUnknownCommand(id, r); break;
    }
    // Stored last, so that the message for an unknown command can name the id before it. End
    // markers and the quit are stored too, while running out of bytes returns before this line.
    m_LastCommand = id;
    return result;
}

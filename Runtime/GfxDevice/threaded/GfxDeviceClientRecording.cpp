// The threaded client's display-list recording and its shader set-ups.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

// Points the writer at the stream of the second context, so that the calls after this one land in
// a list instead of the normal queue. There is a single recording context, which is why a second
// BeginRecording before EndRecording is refused and changes nothing.
bool GfxDeviceClient::BeginRecording()
{
    if (m_RecordingDepth != 0)
    {
        ErrorString("BeginRecording: a display list is already being recorded");
        return false;
    }
    // Bound before m_CurrentContext moves, so the copy below reads the context that was current
    // until now.
    DisplayListContext& source = *m_CurrentContext;
    m_RecordingDepth = 1;
    SetRecording(true);
    DisplayListContext& context = m_Contexts[1];
    // The list starts from the stages active outside it; shaderStateRecorded stays false until
    // SetShaders runs inside the list.
    std::memcpy(context.shadersActive, source.shadersActive, sizeof(context.shadersActive));
    context.shaderStateRecorded = false;
    context.stencilRef = 0;
    m_CurrentContext = &context;
    m_Writer->SetStream(*context.stream);
    // Forced on even for a client that is not threaded, since otherwise SetShaders and the like
    // would go straight to the real device and leave nothing in the list. EndRecording puts back
    // the value of m_Threaded.
    m_Serialize = true;
    return true;
}

// Turns the recorded stream into a list, restores the normal context and calls the list once.
// False can therefore mean that the commands did run but the list cannot be kept; *list is null in
// every such case.
bool GfxDeviceClient::EndRecording(GfxDisplayList** list, const ShaderPropertySheet& properties)
{
    if (list != nullptr)
        *list = nullptr;
    if (m_RecordingDepth == 0)
    {
        ErrorString("EndRecording: no display list is being recorded");
        return false;
    }
    DisplayListContext& context = *m_CurrentContext;
    // Written before the size is taken, so the end command is part of the list; the run over the
    // list's bytes stops there.
    m_Writer->PutCommand(kGfxCmd_EndOfDisplayList);
    ThreadedStreamBuffer& stream = *context.stream;
    // Saved here because the context is reset before the flag is tested.
    const bool reusable = !context.notReusable;
    ThreadedDisplayList* recorded =
        ZELTO_NEW(ThreadedDisplayList, kMemGfxDevice)(kMemGfxDevice, stream.GetBuffer(), stream.GetCurrentSize(), context, *this);
    // Reset only after the list has been built from this stream and context. Stream, context and
    // mode must all be back before the call below, or it would be written into the recording
    // stream.
    context.Reset();
    m_RecordingDepth = 0;
    SetRecording(false);
    m_Serialize = m_Threaded;
    m_CurrentContext = &m_Contexts[0];
    m_Writer->SetStream(*m_CurrentContext->stream);

    // The recorded work is done now as well.
    const bool played = recorded->Call(properties);
    // For example, a list whose shader set-up fell back on a default texture has been played once
    // by now, but is released and reported as false.
    if (!reusable || !played)
    {
        recorded->Release();
        return false;
    }
    if (list != nullptr)
        *list = recorded;
    else
        recorded->Release();
    return true;
}

// When serialising, the list pointer and this call's parameter values go into the stream, and the
// worker patches the list just before running it. Otherwise the list is patched and run on the
// calling thread before this returns.
void GfxDeviceClient::PlayDisplayList(ThreadedDisplayList& list, const ShaderPropertySheet& properties)
{
    if (m_Serialize)
    {
        // The worker releases this reference once it has run the list.
        list.AddRef();
        m_Writer->PutCommand(kGfxCmd_CallDisplayList);
        m_Writer->PutPointer(&list);
        list.GetData().WriteParameters(*m_Writer, properties, GetBuiltinParamValues());
        m_Writer->Publish();
        return;
    }
    list.GetData().PatchImmediate(properties, GetBuiltinParamValues());
    m_Worker->CallImmediate(list);
}

void GfxDeviceClient::UpdateShadersActive(const bool active[kShaderTypeCount])
{
    // The size comes from the member: the parameter is really a pointer, and its sizeof would be
    // that of a pointer.
    std::memcpy(m_CurrentContext->shadersActive, active, sizeof(m_CurrentContext->shadersActive));
}

// Either hands prepared parameters to the real device at once or writes them to the stream. The
// stream order is all programs, all parameter pointers, then a size and its bytes for each stage
// that has a program; PlaySetShaders on the worker reads exactly this order.
void GfxDeviceClient::SetShaders(GpuProgram* const* programs, const GpuProgramParameters* const* params, const ShaderPropertySheet* localProperties,
                                 const ShaderPropertySheet* globalProperties)
{
    DisplayListContext& context = *m_CurrentContext;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        context.shadersActive[stage] = programs[stage] != nullptr;
    context.shaderStateRecorded = true;

    if (!m_Serialize)
    {
        // Direct: one parameter buffer per stage, prepared here.
        dynamic_array<uint8_t, 4> buffers[kShaderTypeCount] = { dynamic_array<uint8_t, 4>(kMemTempAlloc), dynamic_array<uint8_t, 4>(kMemTempAlloc),
                                                                dynamic_array<uint8_t, 4>(kMemTempAlloc), dynamic_array<uint8_t, 4>(kMemTempAlloc),
                                                                dynamic_array<uint8_t, 4>(kMemTempAlloc), dynamic_array<uint8_t, 4>(kMemTempAlloc),
                                                                dynamic_array<uint8_t, 4>(kMemTempAlloc) };
        const uint8_t* pointers[kShaderTypeCount] = {};
        GpuProgram* realPrograms[kShaderTypeCount] = {};
        const GpuProgramParameters* realParams[kShaderTypeCount] = {};
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
        {
            realPrograms[stage] = programs[stage];
            realParams[stage] = params[stage];
            if (programs[stage] == nullptr || params[stage] == nullptr)
                continue;
            params[stage]->PrepareValues(localProperties, globalProperties, buffers[stage], 0, nullptr, nullptr);
            // Taken after PrepareValues, which may grow and so move the buffer. The buffers end
            // with this block, so the pointers hold only for the call below.
            pointers[stage] = buffers[stage].data();
        }
        if (m_Real->IsThreadable())
            static_cast<GfxThreadableDevice*>(m_Real)->SetShadersThreadable(realPrograms, realParams, pointers);
        // The transform-changed bits stay: a back end uploads the built-in
        // matrices a newly applied program has not received at the next
        // draw, from those bits.
        return;
    }

    const bool recording = m_RecordingDepth != 0;
    const uint32_t layout = recording && globalProperties != nullptr ? ComputeSheetLayoutSignature(*globalProperties) : 0;
    m_Writer->PutCommand(kGfxCmd_SetShadersMainThread);
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        m_Writer->PutPointer(programs[stage]);
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        m_Writer->PutPointer(programs[stage] != nullptr ? params[stage] : nullptr);
    GfxPatchInfo stagePatches(kMemTempAlloc);
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        // No size is written for such a stage. The reader skips it by the same null test, so both
        // sides must keep the same rule.
        if (programs[stage] == nullptr)
            continue;
        // Emptied, not freed: the next stage and draw reuse the memory.
        m_PrepareScratch.clear();
        bool usesDefaultTexture = false;
        stagePatches.Clear();
        if (params[stage] != nullptr)
            params[stage]->PrepareValues(localProperties, globalProperties, m_PrepareScratch, 0, recording ? &stagePatches : nullptr, &usesDefaultTexture);
        const uint32_t size = uint32_t(m_PrepareScratch.size());
        m_Writer->PutU32(size);
        if (size == 0)
            continue;
        void* room = m_Writer->Reserve(size, 4);
        if (room == nullptr)
            continue;
        std::memcpy(room, m_PrepareScratch.data(), size);
        if (!recording)
            continue;
        // The recording stream only grows: the room ends at its size.
        const uint64_t roomOffset = uint64_t(context.stream->GetCurrentSize()) - ((size + 3u) & ~3u);
        bool fromGlobal = false;
        for (int t = 0; t < GfxPatch::kTypeCount; ++t)
        {
            for (GfxPatch patch : stagePatches.patches[t])
            {
                // Counts as global when the patch has a sheet offset and the top two bits of its
                // name are clear: 0x00000005 passes, 0x40000005 does not.
                fromGlobal |= patch.sheetOffset >= 0 && (uint32_t(patch.name) & 0xC0000000u) == 0;
                // Offsets arrive relative to the stage's own data and become stream offsets. With
                // 10 bytes, padded to 12, ending a stream of 212, the room starts at 200 and a
                // patch at 4 moves to 204.
                patch.offset += roomOffset;
                context.patchInfo.patches[t].push_back(patch);
            }
            context.patchInfo.counts[t] += stagePatches.counts[t];
        }
        // One global patch in the stage is enough to tie the list to the sheet layout computed
        // above.
        if (fromGlobal)
            context.NoteSheetLayout(layout);
        // Once set by one stage the flag stays set for the whole recording, and EndRecording then
        // keeps no list.
        context.notReusable |= usesDefaultTexture;
    }
    m_Writer->Publish();
}

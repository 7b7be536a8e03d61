#pragma once
// Display lists of the threaded client: recorded command bytes replayed with
// refreshed shader property values.
//
// While the client records (GfxDeviceClient::BeginRecording), the shader
// set-ups it writes register a patch for every parameter value that did not
// come from the material's own sheet: values from the global sheet, built-in
// values and defaults. A patch names the byte offset of the value in the
// recorded bytes and where the value came from. Call(sheet) takes those
// values again, from `sheet` in the place of the recording-time global sheet
// and from the client's current built-in values, and writes them over the
// recorded ones before the list runs.
//
// Sheet offsets are only meaningful for a sheet laid out like the one the
// list was recorded with. The list therefore keeps the layout signature of
// that sheet, and Call refuses (error, nothing played) a sheet of another
// layout, or one where a patched property is not found at its recorded
// offset under its name and type, or whose value would run past the sheet's
// values.
//
// Ownership: a list owns a copy of its bytes and patches; it keeps a pointer
// to the client that recorded it, which must outlive it. DisplayListContext
// owns its stream only when it made one (the recording stream).
//
// Threads: Call and WriteParameters on the client's thread; Patch on the
// thread that replays the list (the worker); PatchImmediate on the client's
// thread when it replays the list itself.
#include "Runtime/GfxDevice/GfxDisplayList.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/GfxCommandStream.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <memory>

class BuiltinShaderParamValues;
class GfxDeviceClient;
class ShaderPropertySheet;

// The per-level recording state of the client: level 0 writes into the
// worker's queue, level 1 into a growable recording stream.
struct DisplayListContext
{
    DisplayListContext();
    ~DisplayListContext();
    DisplayListContext(const DisplayListContext&) = delete;
    DisplayListContext& operator=(const DisplayListContext&) = delete;

    // Makes a growable stream this context owns.
    void CreateRecordingStream();
    // Clears flags, patches and the recording stream (storage kept).
    void Reset();
    // Notes the layout of the global sheet whose offsets a patch refers to;
    // a second, different layout makes the recording not reusable.
    void NoteSheetLayout(uint32_t layout);

    ThreadedStreamBuffer* stream = nullptr;
    GfxPatchInfo patchInfo;
    bool notReusable = false;
    bool shaderStateRecorded = false;
    bool shadersActive[kShaderTypeCount] = {};
    int32_t stencilRef = 0;
    bool sheetLayoutKnown = false;
    uint32_t sheetLayout = 0;

private:
    std::unique_ptr<ThreadedStreamBuffer> m_OwnedStream;
};

// The signature of a sheet's layout: its names, types and value offsets.
uint32_t ComputeSheetLayoutSignature(const ShaderPropertySheet& sheet);

class ThreadedDisplayList : public GfxDisplayList
{
public:
    // The recorded bytes and the values to refresh in them.
    class PatchableData
    {
    public:
        PatchableData(const void* data, size_t size, const GfxPatchInfo& patches);

        // False, with an error, when `sheet` cannot stand in for the sheet
        // the patches were recorded with (see the header comment).
        bool CheckSheet(const ShaderPropertySheet& sheet, uint32_t recordedLayout) const;
        // Client side: the refreshed values of every patch, one block per
        // type (floats, vectors, matrices, textures, buffers).
        void WriteParameters(GfxStreamWriter& writer, const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins) const;
        // Replaying side: reads the blocks WriteParameters wrote and copies
        // them over the recorded values.
        void Patch(GfxStreamReader& reader);
        // Writes the refreshed values straight into the recorded bytes.
        void PatchImmediate(const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins);

        uint8_t* GetBytes() { return m_Bytes.data(); }
        size_t GetSize() const { return m_Bytes.size(); }
        bool HasSheetOffsets() const;
        bool PatchesInBounds() const;
        size_t GetPatchCount() const;

    private:
        void Fill(int type, const GfxPatch& patch, uint8_t* destination, const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins) const;
        size_t BlockSize(int type) const;

        dynamic_array<uint8_t> m_Bytes;
        dynamic_array<GfxPatch> m_Patches[GfxPatch::kTypeCount];
        uint64_t m_Counts[GfxPatch::kTypeCount];
    };

    ThreadedDisplayList(MemLabelId label, const void* data, size_t size, const DisplayListContext& context, GfxDeviceClient& client);

    bool Call(const ShaderPropertySheet& properties) override;

    PatchableData& GetData() { return m_Data; }
    bool IsShaderStateRecorded() const { return m_ShaderStateRecorded; }

private:
    GfxDeviceClient* m_Client;
    PatchableData m_Data;
    bool m_ShaderStateRecorded;
    bool m_ShadersActive[kShaderTypeCount];
    int32_t m_StencilRef;
    uint32_t m_SheetLayout;
    bool m_Valid;
};

#pragma once
// A Metal device over the test host set up to draw: a vertex and a fragment
// program whose parameter sets a test fills (then calls UseShaders), a
// 4 x 4 colour target, a position stream, and the constant bytes a recorded
// draw read back from its bindings.
//
// Ownership: the rig owns its programs, buffer and surfaces and frees them
// with itself; tests give value streams that outlive the UseShaders call.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace metaldrawrig
{
struct DrawRig
{
    DrawRig() : params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)}
    {
        const std::vector<uint8_t> vb = Blob("vertexMain", "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n");
        const std::vector<uint8_t> fb = Blob("fragmentMain", "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n");
        vertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
        fragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());
        VertexChannelsInfo channels{};
        channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
        decl = std::make_unique<VertexDeclarationMetal>(channels);
        color = d.Color(4, 4);
        raster = d.device->CreateRasterState(GfxRasterState());
        d.device->SetRasterState(raster);
        GfxBufferDesc desc;
        desc.size = 12 * 3;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        vertexBuffer = d.device->AllocateBufferInternal(desc);
        const std::vector<uint8_t> zeros(size_t(desc.size), 0);
        d.device->InitializeBufferInternal(vertexBuffer, zeros.data(), kGfxUpdateBufferConsumeNow);
        Target();
    }
    ~DrawRig()
    {
        d.device->DeleteBuffer(vertexBuffer);
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        ZELTO_DELETE(vertex, kMemGfxDevice);
        ZELTO_DELETE(fragment, kMemGfxDevice);
    }
    DrawRig(const DrawRig&) = delete;
    DrawRig& operator=(const DrawRig&) = delete;

    static std::vector<uint8_t> Blob(const std::string& entry, const std::string& source)
    {
        GpuProgramMetal::BlobHeader h;
        h.pointSizeWord = 1; // no point size written
        return WriteMetalShaderBlob(h, entry, source);
    }
    // The programs with their sets, and a value stream per stage or none.
    void UseShaders(const uint8_t* vertexValues, const uint8_t* fragmentValues) { UseShaders(params[1], vertexValues, fragmentValues); }
    // The same with another set for the fragment program.
    void UseShaders(const GpuProgramParameters& fragmentSet, const uint8_t* vertexValues, const uint8_t* fragmentValues)
    {
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* p[kShaderTypeCount] = {};
        const uint8_t* values[kShaderTypeCount] = {};
        programs[kShaderVertex] = vertex;
        programs[kShaderFragment] = fragment;
        p[kShaderVertex] = &params[0];
        p[kShaderFragment] = &fragmentSet;
        values[kShaderVertex] = vertexValues;
        values[kShaderFragment] = fragmentValues;
        const bool any = vertexValues != nullptr || fragmentValues != nullptr;
        d.device->SetShadersThreadable(programs, p, any ? values : nullptr);
    }
    void Target() { d.device->SetRenderTargetsImpl(metaltestsurfaces::SurfaceDevice::Setup(color, nullptr)); }
    void Draw()
    {
        DrawBuffersRange range;
        range.vertexCount = 3;
        GfxBuffer* streams[1] = {vertexBuffer};
        d.device->DrawBuffers(nullptr, 0, streams, nullptr, 1, &range, 1, decl.get());
    }
    // Ends the pass, runs what was recorded and returns the frame's draws;
    // the next draw opens a pass on the target again.
    std::vector<mtl::RecordedWork> RunFrame()
    {
        std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        d.Run();
        Target();
        return buffer != nullptr ? buffer->Work() : std::vector<mtl::RecordedWork>();
    }
    // `size` bytes at `offset` of the buffer a recorded stage had in `slot`
    // (0xCD bytes where it had none).
    static std::vector<uint8_t> Bound(const mtl::BoundResources& stage, int slot, size_t offset, size_t size)
    {
        std::vector<uint8_t> out(size, 0xCD);
        const std::shared_ptr<mtl::Buffer>& buffer = stage.buffers[size_t(slot)];
        if (buffer != nullptr && buffer->contents() != nullptr)
            std::memcpy(out.data(), static_cast<const uint8_t*>(buffer->contents()) + stage.bufferOffsets[size_t(slot)] + offset, size);
        return out;
    }
    ConstantBuffersMetal& Constants() { return d.device->GetContext().GetConstantBuffers(); }

    metaltestsurfaces::SurfaceDevice d;
    GpuProgramParameters params[2];
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    std::unique_ptr<VertexDeclarationMetal> decl;
    RenderSurfaceMetal* color = nullptr;
    DeviceRasterState* raster = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
};

// A prepared value stream written by hand: words and floats, then the
// textures and the empty buffer, sampler and binding records.
struct ValueStream
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t w)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &w, 4);
    }
    void Floats(const float* f, size_t n)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4 * n);
        std::memcpy(bytes.data() + at, f, 4 * n);
    }
    void Tail()
    {
        Word(0);           // no textures
        Word(0xFFFFFFFFu); // no buffer records
        Word(0);           // no samplers
        Word(0);           // no constant-buffer bindings
    }
};
} // namespace metaldrawrig

/*
 * Clears the open pass by drawing one quad over the whole viewport. InitializeClearFramebuffer
 * compiles the two programs once into the quad object, ClearFramebuffer does nothing until they
 * exist, and UninitializeClearFramebuffer releases them. A clear saves the device's states, sets
 * its own, draws four vertices and restores what it saved. What gets written is chosen through
 * masks and states, so one pair of programs serves every combination of flags.
 */
#include "Runtime/GfxDevice/metal/ClearMetal.h"

#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include <cstring>

namespace metal
{
namespace
{
// One source holds both entry points. The attribute numbers 0 and 3 must match the channel
// bindings set in InitializeClearFramebuffer.
const char kClearSource[] =
    "#include <metal_stdlib>\n"
    "using namespace metal;\n"
    "struct ClearIn { float4 pos [[attribute(0)]]; half4 color [[attribute(3)]]; };\n"
    "struct ClearOut { float4 pos [[position]]; half4 color; };\n"
    "vertex ClearOut clear_vprog(ClearIn in [[stage_in]]) { ClearOut o; o.pos = in.pos; o.color = in.color; return o; }\n"
    "fragment half4 clear_fshader(ClearOut in [[stage_in]]) { return in.color; }\n";
} // namespace

ClearFramebufferDrawQuad::~ClearFramebufferDrawQuad() { UninitializeClearFramebuffer(*this); }

bool InitializeClearFramebuffer(ClearFramebufferDrawQuad& quad, GfxDeviceMetalBase& device)
{
    (void)device;
    if (!quad.initialized)
    {
        // Set before compiling, so a failed attempt is not repeated for each clear; later calls
        // just return false.
        quad.initialized = true;
        // The programs stay in locals until both compile, so a vertex program in the quad means
        // that the fragment program exists too.
        GpuProgramMetal* vertex = ZELTO_NEW(GpuProgramMetal, kMemGfxDevice)();
        GpuProgramMetal* fragment = ZELTO_NEW(GpuProgramMetal, kMemGfxDevice)();
        const bool ok = vertex->CreateFromSource(kShaderVertex, kClearSource, sizeof(kClearSource) - 1, "clear_vprog") &&
                        fragment->CreateFromSource(kShaderFragment, kClearSource, sizeof(kClearSource) - 1, "clear_fshader");
        if (!ok)
        {
            ZELTO_DELETE(vertex, kMemGfxDevice);
            ZELTO_DELETE(fragment, kMemGfxDevice);
            return false;
        }
        vertex->SetLabel("Hidden/InternalClearMetal");
        fragment->SetLabel("Hidden/InternalClearMetal");
        // Position in channel 0, colour in channel 3, at the same attributes.
        int32_t bindings[kGpuProgramChannelCount];
        // Unused channels stay at -1, since 0 is a real attribute.
        for (int32_t& b : bindings)
            b = -1;
        bindings[0] = 0;
        bindings[3] = 3;
        vertex->SetBoundChannels((1 << 0) | (1 << 3), bindings);
        quad.vertexProgram = vertex;
        quad.fragmentProgram = fragment;
        quad.vertexParams = std::make_unique<GpuProgramParameters>(kMemGfxDevice);
        quad.fragmentParams = std::make_unique<GpuProgramParameters>(kMemGfxDevice);
    }
    return quad.vertexProgram != nullptr;
}

// May be called twice, or on a quad that was never set up, as the pointers are tested and then
// nulled. Resetting the flag lets the next InitializeClearFramebuffer compile anew.
void UninitializeClearFramebuffer(ClearFramebufferDrawQuad& quad)
{
    if (quad.vertexProgram != nullptr)
        ZELTO_DELETE(quad.vertexProgram, kMemGfxDevice);
    if (quad.fragmentProgram != nullptr)
        ZELTO_DELETE(quad.fragmentProgram, kMemGfxDevice);
    quad.vertexProgram = nullptr;
    quad.fragmentProgram = nullptr;
    quad.vertexParams.reset();
    quad.fragmentParams.reset();
    quad.initialized = false;
}

void ClearFramebuffer(ClearFramebufferDrawQuad& quad, GfxDeviceMetalBase& device, GfxClearFlags flags, const ColorRGBAf& color, float depth,
                      uint32_t stencil)
{
    if (quad.vertexProgram == nullptr)
        return;
    // 1. What the engine had set.
    const DeviceBlendState* savedBlend = device.GetBlendState();
    const DeviceRasterState* savedRaster = device.GetRasterState();
    const DeviceDepthState* savedDepth = device.GetDepthState();
    const DeviceStencilState* savedStencil = device.GetStencilState();
    const int savedStencilRef = device.GetContext().GetDeviceState().stencilRef;
    const bool savedWireframe = device.GetWireframe();
    // Recorded before the clear's programs are set, while the contents are still the engine's own.
    ConstantBufferContentMetal savedConstants;
    device.GetContext().GetConstantBuffers().RecordBufferContent(savedConstants);
    GpuProgram* savedPrograms[kShaderTypeCount] = {};
    const GpuProgramParameters* savedParams[kShaderTypeCount] = {};
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
    {
        savedPrograms[stage] = device.GetProgram(ShaderType(stage));
        savedParams[stage] = device.GetProgramParams(ShaderType(stage));
    }

    // 2. The clear's states.
    GfxBlendState blend;
    for (GfxBlendTargetState& target : blend.renderTarget)
        target = GfxBlendTargetState();
    // Without the colour flag the quad is still drawn, for depth or stencil, but the first
    // target's mask is 0 and its colour stays.
    blend.renderTarget[0].writeMask = (flags & kGfxClearColor) != 0 ? 0xF : 0;
    blend.alphaToMask = false;
    GfxDepthState depthState;
    depthState.depthFunc = 8;
    depthState.depthWrite = (flags & kGfxClearDepth) != 0;
    GfxStencilState stencilState;
    stencilState.readMask = stencilState.writeMask = 0xFF;
    stencilState.stencilFuncFront = stencilState.stencilFuncBack = 8;
    if ((flags & kGfxClearStencil) != 0)
    {
        // Replace with the value asked for as the reference.
        stencilState.stencilEnable = true;
        stencilState.stencilPassOpFront = stencilState.stencilPassOpBack = 2;
    }
    GfxRasterState raster;
    raster.cullMode = 0;
    raster.depthBias = 0;
    raster.slopeScaledDepthBias = 0;
    raster.depthClip = true;

    // 3. Programs and states.
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    programs[kShaderVertex] = quad.vertexProgram;
    programs[kShaderFragment] = quad.fragmentProgram;
    params[kShaderVertex] = quad.vertexParams.get();
    params[kShaderFragment] = quad.fragmentParams.get();
    device.SetShadersThreadable(programs, params, nullptr);
    device.SetBlendState(device.CreateBlendState(blend));
    device.SetDepthState(device.CreateDepthState(depthState));
    // Only the low 8 bits of the stencil value count: 300 becomes 44.
    device.SetStencilState(device.CreateStencilState(stencilState), (flags & kGfxClearStencil) != 0 ? int(stencil & 0xFF) : 0);
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetWireframe(false);

    // 4. The quad, at depth 1 - depth.
    const float z = 1.0f - depth;
    // The channel mask matches the one given to the vertex program: position and colour.
    device.ImmediateBegin(kPrimitiveQuads, (1u << 0) | (1u << 3));
    device.ImmediateColor(color.r, color.g, color.b, color.a);
    // A clear to depth 1 draws at z 0, and a clear to depth 0 draws at z 1. The vertex program
    // passes positions through, so the corners at -1 and 1 cover the viewport without any matrix.
    device.ImmediateVertex(-1, -1, z);
    device.ImmediateVertex(-1, 1, z);
    device.ImmediateVertex(1, 1, z);
    device.ImmediateVertex(1, -1, z);
    device.ImmediateEnd();

    // 5. Everything back.
    device.SetShadersThreadable(savedPrograms, savedParams, nullptr);
    // Comes after the programs are back, so the recorded contents are the last thing applied to
    // the constants.
    device.GetContext().GetConstantBuffers().RestoreBufferContent(savedConstants);
    device.SetBlendState(savedBlend);
    device.SetRasterState(savedRaster);
    device.SetDepthState(savedDepth);
    device.SetStencilState(savedStencil, savedStencilRef);
    device.SetWireframe(savedWireframe);
}
} // namespace metal

// Makes an empty quad on first use; its programs come only with InitializeClearFramebuffer.
metal::ClearFramebufferDrawQuad& GfxDeviceMetalBase::GetClearQuad()
{
    if (m_ClearQuad == nullptr)
        m_ClearQuad = std::make_shared<metal::ClearFramebufferDrawQuad>();
    return *m_ClearQuad;
}

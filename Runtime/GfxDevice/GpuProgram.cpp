/*
 * Creates and destroys GPU programs and feeds texture and sampler records from a value stream to
 * the device. Program types are sorted by number into OpenGL ES, Metal and other APIs; the first
 * two go to constructor functions that the back ends install in two file-level pointers.
 * CheckGpuProgramUsable answers from the calling thread's device whether a type fits, while
 * CreateGpuProgram decides by the real device. The constructors must be installed before the first
 * creation, as the pointers are read without a lock.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

const char* const kGpuProgramUnrecognisedTypeMessage =
    "GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset from an old Zelto version.";

namespace
{
    GpuProgramConstructor s_GLESConstructor = nullptr;
    GpuProgramConstructor s_MetalConstructor = nullptr;

    bool IsGLESType(ShaderGpuProgramType type) { return type >= 2 && type <= 8; }
    bool IsMetalType(ShaderGpuProgramType type) { return type == 23 || type == 24; }
    bool IsGLESRenderer(GfxDeviceRenderer r) { return r == kGfxRendererOpenGLES20 || r == kGfxRendererOpenGLES3x || r == kGfxRendererOpenGLCore; }
    // Program types of other graphics APIs: never created here, no message.
    bool IsOtherAPIType(ShaderGpuProgramType type)
    {
        // Together with the two ranges above this leaves 0, 13, 14, 26 to 30 and everything from
        // 32 up as unrecognised.
        return (type >= 15 && type <= 22) || type == 31 || type == 1 || (type >= 9 && type <= 12) || type == 25;
    }
}

GpuProgram::GpuProgram()
    : m_BackendInt0(-1)
    , m_NotSupported(false)
    , m_BackendFlag(false)
    , m_BackendInt1(1)
    , m_BoundChannelMask(-1)
{
    // -1 marks a channel without a binding, the same default CreateGpuProgramOutput uses.
    for (int32_t& binding : m_VertexInputBindings)
        binding = -1;
}

GpuProgram::~GpuProgram() = default;

void GpuProgram::SetBoundChannels(int32_t mask, const int32_t (&bindings)[kGpuProgramChannelCount])
{
    m_BoundChannelMask = mask;
    std::memcpy(m_VertexInputBindings, bindings, sizeof(m_VertexInputBindings));
}

const uint8_t* GpuProgram::ApplyTextureParameters(const uint8_t* stream, GfxDevice& device, ShaderType stage)
{
    // The count is a 4-byte prefix, so two 16-byte textures move the stream on by 36 bytes. An
    // empty part still moves it by 4, and the returned position must be used for the next part.
    const StreamRecords<GfxTextureParam> textures = ReadRecords<GfxTextureParam>(stream);
    if (textures.count != 0)
        device.SetTextures(stage, textures.count, textures.records);
    return textures.next;
}

const uint8_t* GpuProgram::ApplySamplerParameters(const uint8_t* stream, GfxDevice& device, ShaderType stage)
{
    // Same layout with 8-byte records: three samplers take 28 bytes.
    const StreamRecords<GfxSamplerParam> samplers = ReadRecords<GfxSamplerParam>(stream);
    if (samplers.count != 0)
        device.SetSamplers(stage, samplers.count, samplers.records);
    return samplers.next;
}

CreateGpuProgramOutput::CreateGpuProgramOutput()
    : params(nullptr)
    , names(nullptr)
    , sourceName(nullptr)
    , boundChannelMask(-1)
    , subProgramParams(kMemShader)
    , keywordSet{}
    , nativeExtensionCanCompile(false)
{
    for (int32_t& binding : vertexInputBindings)
        binding = -1;
}

CreateGpuProgramOutput::~CreateGpuProgramOutput()
{
    if (params != nullptr)
        ZELTO_DELETE(params, kMemShader);
}

GpuProgramParameters* CreateGpuProgramOutput::CreateParams()
{
    // A pointer obtained earlier from CreateParams or GetParams dangles after this.
    if (params != nullptr)
        ZELTO_DELETE(params, kMemShader);
    params = ZELTO_NEW(GpuProgramParameters, kMemShader)(kMemShader);
    return params;
}

int32_t CheckGpuProgramUsable(ShaderGpuProgramType type)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
    // A missing device counts as the Null renderer, so every type is reported usable then.
    if (renderer == kGfxRendererNull)
        return kGpuProgramUsable;
    // An OpenGL ES type that the caps do not support gets the same answer as one from another API,
    // even on an OpenGL ES renderer.
    if (IsGLESType(type))
        return IsGLESRenderer(renderer) && GetGraphicsCaps().SupportsGLESProgramType(type) ? kGpuProgramUsable : kGpuProgramOtherAPI;
    if (IsMetalType(type))
        return renderer == kGfxRendererMetal ? kGpuProgramUsable : kGpuProgramOtherAPI;
    // 13 and 14 are turned away here but are not in IsOtherAPIType, so CreateGpuProgram warns
    // about them instead of returning null silently. Types in no group, such as 26, count as
    // usable and meet that warning too.
    if (IsOtherAPIType(type) || type == 13 || type == 14)
        return kGpuProgramOtherAPI;
    return kGpuProgramUsable;
}

GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& code, CreateGpuProgramOutput& output)
{
    GfxDevice* real = GetUncheckedRealGfxDevice();
    const GfxDeviceRenderer renderer = real != nullptr ? real->GetRenderer() : kGfxRendererNull;

    if (IsGLESType(type))
    {
        // Without a real device the renderer is Null, which fails this test and the Metal one
        // below.
        if (!IsGLESRenderer(renderer) || !GetGraphicsCaps().SupportsGLESProgramType(type) || s_GLESConstructor == nullptr)
            return nullptr;
        return s_GLESConstructor(type, code, output);
    }
    if (IsMetalType(type))
    {
        if (renderer != kGfxRendererMetal)
            return nullptr;
        GpuProgram* program = nullptr;
        if (type == 23 && code.empty())
            program = ZELTO_NEW(GpuProgramDummyMetal, kMemGfxDevice)();
        else if (s_MetalConstructor != nullptr)
            program = s_MetalConstructor(type, code, output);
        // Copied after the constructor has run, so channel values it wrote to the output reach the
        // program. OpenGL ES programs are returned above without this step.
        if (program != nullptr)
            program->SetBoundChannels(output.boundChannelMask, output.vertexInputBindings);
        return program;
    }
    if (IsOtherAPIType(type))
        return nullptr;
    WarningStringMsg("%s", kGpuProgramUnrecognisedTypeMessage);
    return nullptr;
}

void DeleteGpuProgram(const GpuProgram* program)
{
    if (program == nullptr)
        return;
    // The cast is for the delete alone; the virtual destructor lets a base pointer destroy the
    // back end's class.
    GpuProgram* owned = const_cast<GpuProgram*>(program);
    ZELTO_DELETE(owned, kMemGfxDevice);
}

// Passing null uninstalls the back end: later OpenGL ES creations then return null.
void SetGLESGpuProgramConstructor(GpuProgramConstructor constructor) { s_GLESConstructor = constructor; }
void SetMetalGpuProgramConstructor(GpuProgramConstructor constructor) { s_MetalConstructor = constructor; }
GpuProgramConstructor GetGLESGpuProgramConstructor() { return s_GLESConstructor; }

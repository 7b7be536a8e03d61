// The threaded client's shader set-up from sub-programs and its per-draw
// property sheets.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClientForward.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

// A stage without a sub-program or GPU program stays null in both arrays, which SetShaders takes
// as inactive. The parameters are passed by address, and when serialising those addresses go into
// the stream, so they must stay valid until the worker has played the command.
void GfxDeviceClient::SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties)
{
    GpuProgram* gpuPrograms[kShaderTypeCount] = {};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        const SubProgram* sub = programs.programs[stage];
        if (sub == nullptr || sub->GetGpuProgram() == nullptr)
            continue;
        gpuPrograms[stage] = sub->GetGpuProgram();
        params[stage] = &sub->GetParams();
    }
    SetShaders(gpuPrograms, params, localProperties, globalProperties);
}

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (properties.GetPropertyCount() == 0)
        return;
    if (!m_Serialize)
    {
        m_Real->SetShaderPropertiesCopied(properties);
        return;
    }
    // The size goes ahead of the data and also sets the room reserved, so it must match what
    // SerializeTo writes.
    const size_t size = properties.GetSerializeSize();
    m_Writer->PutCommand(kGfxCmd_SetShaderPropertiesCopied);
    m_Writer->PutU64(size);
    // The flat form is written in place: no staging copy.
    if (void* room = m_Writer->Reserve(uint32_t(size), 4))
        properties.SerializeTo(room);
}

// Only the pointer travels when serialising. The added reference keeps the sheet alive but does
// not freeze its contents, so a change made before the worker plays the command would be seen
// there.
void GfxDeviceClient::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    if (properties.GetPropertyCount() == 0)
        return;
    if (!m_Serialize)
    {
        m_Real->SetShaderPropertiesShared(properties);
        return;
    }
    // The worker releases this reference after the call.
    const_cast<ShaderPropertySheet&>(properties).AddRef();
    m_Writer->PutCommand(kGfxCmd_SetShaderPropertiesShared);
    m_Writer->PutPointer(&properties);
}

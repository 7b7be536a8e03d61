#pragma once
// Test support: a packed shader with an instancing variant, for the forward
// loop's instanced drawing. Its one pass ("Always") has two variants:
//   - plain: colour = the constant magenta, so a draw that misses the
//     instancing path shows in the pixels;
//   - "INSTANCING_ON": per instance an object-to-world matrix and a colour
//     from the instancing block "ZeltoInstancing_Props" (eight instances of
//     80 bytes: the matrix at 0, "_Color" at 64), indexed by
//     zelto_BaseInstanceID + gl_InstanceID.
// The OpenGL ES device reflects the block from the program; the recording
// device reads the parameters from the packed record, so `withBlockRecord`
// writes the block's layout into the instancing variant's record too.
// Every shader made is added to `made` for the caller to destroy. And
// instancing switched on for the scope of a test on a device without caps of
// its own. Main thread.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <optional>
#include <vector>

namespace instancedshadertest
{
    constexpr int kInstancesPerBlock = 8;
    constexpr int kInstanceStride = 80;
    constexpr int kColorOffset = 64;

    inline const char* InstancedSource()
    {
        return "#ifdef VERTEX\n"
               "#version 300 es\n"
               "uniform highp mat4 zelto_MatrixVP;\n"
               "in highp vec4 in_POSITION0;\n"
               "out mediump vec4 vs_COLOR0;\n"
               "#ifdef INSTANCING_ON\n"
               "uniform highp float zelto_BaseInstanceID;\n"
               "struct PropsStruct { highp mat4 zelto_ObjectToWorldArray; mediump vec4 _Color; };\n"
               "layout(std140) uniform ZeltoInstancing_Props { PropsStruct PropsArray[8]; };\n"
               "void main()\n"
               "{\n"
               "    int i = int(zelto_BaseInstanceID) + gl_InstanceID;\n"
               "    gl_Position = zelto_MatrixVP * (PropsArray[i].zelto_ObjectToWorldArray * in_POSITION0);\n"
               "    vs_COLOR0 = PropsArray[i]._Color;\n"
               "}\n"
               "#else\n"
               "uniform highp mat4 zelto_ObjectToWorld;\n"
               "void main()\n"
               "{\n"
               "    gl_Position = zelto_MatrixVP * (zelto_ObjectToWorld * in_POSITION0);\n"
               "    vs_COLOR0 = vec4(1.0, 0.0, 1.0, 1.0);\n"
               "}\n"
               "#endif\n"
               "#endif\n"
               "#ifdef FRAGMENT\n"
               "#version 300 es\n"
               "precision mediump float;\n"
               "in mediump vec4 vs_COLOR0;\n"
               "layout(location = 0) out mediump vec4 SV_Target0;\n"
               "void main() { SV_Target0 = vs_COLOR0; }\n"
               "#endif\n";
    }

    // The instancing variant's block as the packed record describes it.
    inline void AddBlockRecord(ZezadoDad::SerializedSubProgram& program)
    {
        // Built from this record rather than from the compiled program's.
        program.m_BlobIndex = ZezadoDad::SerializedSubProgram::kNoBlobIndex;
        program.m_VectorParams.clear();
        program.m_MatrixParams.clear();
        program.AddMatrixParam("zelto_MatrixVP", 0, 0, 0, 4);
        program.AddVectorParam("zelto_BaseInstanceID", 64, 0, 0, 1);
        program.SetConstBuffer("ZeltoInstancing_Props", kInstancesPerBlock * kInstanceStride);
        program.BindCB("ZeltoInstancing_Props", 1);
        program.AddStructParam("PropsArray", 0, kInstancesPerBlock, kInstanceStride);
        program.AddMatrixParam("PropsArray.zelto_ObjectToWorldArray", 0, 0, 0, 4);
        program.AddVectorParam("PropsArray._Color", kColorOffset, 0, 0, 4);
    }

    inline Shader* LoadInstancedShader(std::vector<Shader*>& made, bool withBlockRecord)
    {
        std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Hidden/Internal-Colored");
        if (!description)
            return nullptr;
        description->name = "Hidden/Test/Instanced Colored";
        ShaderPackPass& pass = description->subShaders[0].passes[0];
        pass.source = InstancedSource();
        pass.channels = {{0, 0}};
        pass.uniforms.clear();
        ShaderPackPass::Uniform vp;
        vp.name = "zelto_MatrixVP";
        vp.rows = 4;
        vp.matrix = true;
        ShaderPackPass::Uniform world = vp;
        world.name = "zelto_ObjectToWorld";
        pass.uniforms = {vp, world};
        pass.variants = {{}, {"INSTANCING_ON"}};
        shadertest::PackedShaderEdit addBlockRecord;
        if (withBlockRecord)
            addBlockRecord = [](Shader& packed) {
                ZezadoDad::SerializedPass& serialized = packed.GetParsedForm()->m_SubShaders[0].m_Passes[0];
                // Variant 1 of each stage is the instancing one.
                for (int stage = 1; stage <= 2; ++stage)
                    if (serialized.m_Programs[stage].m_SubPrograms.size() == 2)
                        AddBlockRecord(serialized.m_Programs[stage].m_SubPrograms[1]);
            };
        return shadertest::LoadPackedShader(*description, made, true, addBlockRecord);
    }

    // Instancing as an OpenGL ES 3 device with instancing and 64 KiB
    // constant buffers reports it, for the scope (a recording device reports
    // no caps of its own); the instancing caps are reset when it ends.
    class ScopedInstancingCaps
    {
    public:
        ScopedInstancingCaps()
        {
            GraphicsCaps caps;
            caps.hasInstancing = true;
            caps.maxConstantBufferSize = 65536;
            Instancing::OnGraphicsCapsChanged(caps, kGfxRendererOpenGLES3x);
        }
        ~ScopedInstancingCaps() { Instancing::ResetCapsForTests(); }
        ScopedInstancingCaps(const ScopedInstancingCaps&) = delete;
        ScopedInstancingCaps& operator=(const ScopedInstancingCaps&) = delete;
    };
}

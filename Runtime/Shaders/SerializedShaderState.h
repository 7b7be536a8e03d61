#pragma once
// The render state of one serialized pass and the records it is made of:
// values that are either constants or the name of a material property that
// replaces them at draw time, per-render-target blending, stencil
// operations, and the pass's tag map.
//
// Reading interns property names (FastPropertyName) and tag texts
// (ShaderTagID); writing writes their texts back. A state stored in the
// first layout (blending at the state level, one set for every target) is
// converted by the type-tree-checked reader into render target 0's blend
// state.
//
// Threads: the thread that loads or writes the shader; the name and tag
// tables they intern into lock themselves.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>
#include <type_traits>

namespace ZezadoDad
{
    namespace serializeddetail
    {
        // A property name stored as its text; "" stands for no name (-1).
        template<class TransferFunction>
        void TransferPropertyName(FastPropertyName& name, const char* fieldName, TransferFunction& transfer)
        {
            core::string text(kMemShader);
            if constexpr (!TransferFunction::IsReading())
                if (name.IsValid())
                    text = name.GetName();
            transfer.Transfer(text, fieldName);
            if constexpr (TransferFunction::IsReading())
            {
                if (text.empty())
                    name = FastPropertyName();
                else
                    name.Init(text.c_str());
            }
        }
    }

    struct SerializedShaderFloatValue
    {
        float val = 0.0f;
        FastPropertyName name;

        SerializedShaderFloatValue() = default;
        explicit SerializedShaderFloatValue(float v) : val(v) {}

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(val, "val");
            serializeddetail::TransferPropertyName(name, "name", transfer);
        }
        static const char* GetTypeString() { return "SerializedShaderFloatValue"; }
        bool operator==(const SerializedShaderFloatValue& o) const { return val == o.val && name == o.name; }
    };

    struct SerializedShaderVectorValue
    {
        SerializedShaderFloatValue x, y, z, w;
        FastPropertyName name;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(x, "x");
            transfer.Transfer(y, "y");
            transfer.Transfer(z, "z");
            transfer.Transfer(w, "w");
            serializeddetail::TransferPropertyName(name, "name", transfer);
        }
        static const char* GetTypeString() { return "SerializedShaderVectorValue"; }
        bool operator==(const SerializedShaderVectorValue& o) const
        {
            return x == o.x && y == o.y && z == o.z && w == o.w && name == o.name;
        }
    };

    struct SerializedShaderRTBlendState
    {
        SerializedShaderFloatValue srcBlend{ 1.0f };
        SerializedShaderFloatValue destBlend{ 0.0f };
        SerializedShaderFloatValue srcBlendAlpha{ 1.0f };
        SerializedShaderFloatValue destBlendAlpha{ 0.0f };
        SerializedShaderFloatValue blendOp{ 0.0f };
        SerializedShaderFloatValue blendOpAlpha{ 0.0f };
        SerializedShaderFloatValue colMask{ 15.0f };

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(srcBlend, "srcBlend");
            transfer.Transfer(destBlend, "destBlend");
            transfer.Transfer(srcBlendAlpha, "srcBlendAlpha");
            transfer.Transfer(destBlendAlpha, "destBlendAlpha");
            transfer.Transfer(blendOp, "blendOp");
            transfer.Transfer(blendOpAlpha, "blendOpAlpha");
            transfer.Transfer(colMask, "colMask");
        }
        static const char* GetTypeString() { return "SerializedShaderRTBlendState"; }
        bool operator==(const SerializedShaderRTBlendState& o) const
        {
            return srcBlend == o.srcBlend && destBlend == o.destBlend && srcBlendAlpha == o.srcBlendAlpha &&
                destBlendAlpha == o.destBlendAlpha && blendOp == o.blendOp && blendOpAlpha == o.blendOpAlpha && colMask == o.colMask;
        }
    };

    struct SerializedStencilOp
    {
        SerializedShaderFloatValue pass, fail, zFail, comp;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(pass, "pass");
            transfer.Transfer(fail, "fail");
            transfer.Transfer(zFail, "zFail");
            transfer.Transfer(comp, "comp");
        }
        static const char* GetTypeString() { return "SerializedStencilOp"; }
        bool operator==(const SerializedStencilOp& o) const { return pass == o.pass && fail == o.fail && zFail == o.zFail && comp == o.comp; }
    };

    // Tag name -> tag value, sorted by tag ID; stored as a text-to-text map
    // in ascending order of the name text. Of two stored entries with one
    // name the first wins.
    struct SerializedTagMap
    {
        dynamic_array<ShaderTagPair> tags{ kMemShader };

        // Adds or replaces one tag (authoring, tests).
        void Set(core::string_ref name, core::string_ref value);
        // The value of a tag, or the invalid ID.
        ShaderTagID Get(ShaderTagID name) const;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            std::map<core::string, core::string> texts;
            if constexpr (!TransferFunction::IsReading())
                ToTexts(texts);
            transfer.Transfer(texts, "tags");
            if constexpr (TransferFunction::IsReading())
                FromTexts(texts);
        }
        static const char* GetTypeString() { return "SerializedTagMap"; }
        bool operator==(const SerializedTagMap& o) const;

    private:
        void ToTexts(std::map<core::string, core::string>& texts) const;
        void FromTexts(const std::map<core::string, core::string>& texts);
    };

    struct SerializedShaderState
    {
        enum { kRenderTargetCount = 8 };

        core::string m_Name{ kMemShader };
        SerializedShaderRTBlendState rtBlend[kRenderTargetCount];
        bool rtSeparateBlend = false;
        SerializedShaderFloatValue zClip, zTest, zWrite, culling, offsetFactor, offsetUnits, alphaToMask;
        SerializedStencilOp stencilOp, stencilOpFront, stencilOpBack;
        SerializedShaderFloatValue stencilReadMask, stencilWriteMask, stencilRef, fogStart, fogEnd, fogDensity;
        SerializedShaderVectorValue fogColor;
        int32_t fogMode = -1;
        int32_t gpuProgramID = -1;
        SerializedTagMap m_Tags;
        int32_t m_LOD = 0;
        bool lighting = false;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
        static const char* GetTypeString() { return "SerializedShaderState"; }
    };

    template<class TransferFunction>
    void SerializedShaderState::Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Name, "m_Name");
        static const char* const kBlendNames[kRenderTargetCount] = {
            "rtBlend0", "rtBlend1", "rtBlend2", "rtBlend3", "rtBlend4", "rtBlend5", "rtBlend6", "rtBlend7" };
        for (int i = 0; i < kRenderTargetCount; ++i)
            transfer.Transfer(rtBlend[i], kBlendNames[i]);
        transfer.Transfer(rtSeparateBlend, "rtSeparateBlend");
        transfer.Align();
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            // The first layout kept one blend state for every target at the
            // state level.
            if (transfer.IsOldVersion(1))
            {
                SerializedShaderRTBlendState& rt = rtBlend[0];
                transfer.Transfer(rt.srcBlend, "srcBlend");
                transfer.Transfer(rt.destBlend, "destBlend");
                transfer.Transfer(rt.srcBlendAlpha, "srcBlendAlpha");
                transfer.Transfer(rt.destBlendAlpha, "destBlendAlpha");
                transfer.Transfer(rt.blendOp, "blendOp");
                transfer.Transfer(rt.blendOpAlpha, "blendOpAlpha");
                transfer.Transfer(rt.colMask, "colMask");
                rtSeparateBlend = false;
            }
        }
        transfer.Transfer(zClip, "zClip");
        transfer.Transfer(zTest, "zTest");
        transfer.Transfer(zWrite, "zWrite");
        transfer.Transfer(culling, "culling");
        transfer.Transfer(offsetFactor, "offsetFactor");
        transfer.Transfer(offsetUnits, "offsetUnits");
        transfer.Transfer(alphaToMask, "alphaToMask");
        transfer.Transfer(stencilOp, "stencilOp");
        transfer.Transfer(stencilOpFront, "stencilOpFront");
        transfer.Transfer(stencilOpBack, "stencilOpBack");
        transfer.Transfer(stencilReadMask, "stencilReadMask");
        transfer.Transfer(stencilWriteMask, "stencilWriteMask");
        transfer.Transfer(stencilRef, "stencilRef");
        transfer.Transfer(fogStart, "fogStart");
        transfer.Transfer(fogEnd, "fogEnd");
        transfer.Transfer(fogDensity, "fogDensity");
        transfer.Transfer(fogColor, "fogColor");
        transfer.Transfer(fogMode, "fogMode");
        transfer.Transfer(gpuProgramID, "gpuProgramID");
        transfer.Transfer(m_Tags, "m_Tags");
        transfer.Transfer(m_LOD, "m_LOD");
        transfer.Transfer(lighting, "lighting");
        transfer.Align();
    }
}

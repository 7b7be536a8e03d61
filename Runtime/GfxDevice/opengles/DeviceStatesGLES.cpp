/*
 * Turns the engine's blend and stencil descriptions into records of GL enums, narrowed to 16 bits.
 * Both builders fill a local result, keep the description beside the enums and return the result
 * by value, so they share no state and need no call order. The blend builder also reads its own
 * translated enums back to decide whether blending has to be enabled.
 */
#include "Runtime/GfxDevice/opengles/DeviceStatesGLES.h"

#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

namespace
{
    // Expects the engine's operation number, so it has to be given source.blendOp and not the GL
    // enum in result.blendOp.
    bool IsMinMax(int32_t operation) { return operation == 3 || operation == 4; }
    bool IsAdvanced(int32_t operation) { return operation >= 21 && operation <= 35; }
}

DeviceBlendStateGLES MakeDeviceBlendStateGLES(const GfxBlendState& state)
{
    DeviceBlendStateGLES result;
    result.sourceState = state;
    // Separate blending turns the switch on at once; the loop below can raise it but does not
    // clear it.
    result.blendingEnabled = state.separateMRTBlend;
    for (int target = 0; target < kMaxBlendTargets; ++target)
    {
        const GfxBlendTargetState& source = state.renderTarget[target];
        result.srcBlend[target] = static_cast<uint16_t>(gl::GetBlendFactor(source.srcBlend));
        result.dstBlend[target] = static_cast<uint16_t>(gl::GetBlendFactor(source.dstBlend));
        result.srcBlendAlpha[target] = static_cast<uint16_t>(gl::GetBlendFactor(source.srcBlendAlpha));
        result.dstBlendAlpha[target] = static_cast<uint16_t>(gl::GetBlendFactor(source.dstBlendAlpha));
        result.blendOp[target] = static_cast<uint16_t>(gl::GetBlendEquation(source.blendOp));
        result.blendOpAlpha[target] = static_cast<uint16_t>(gl::GetBlendEquation(source.blendOpAlpha));
        // The bits combine: a colour operation of 3 with an alpha operation of 21 gives 1 | 2 = 3,
        // which is kBlendMinMaxAndAdvanced.
        uint16_t kind = DeviceBlendStateGLES::kBlendPlain;
        if (IsMinMax(source.blendOp) || IsMinMax(source.blendOpAlpha))
            kind |= DeviceBlendStateGLES::kBlendMinMax;
        if (IsAdvanced(source.blendOp) || IsAdvanced(source.blendOpAlpha))
            kind |= DeviceBlendStateGLES::kBlendAdvanced;
        result.blendKind[target] = kind;
        // One, zero and add compute source * 1 + destination * 0, the same as no blending. The
        // equation has to be tested too, because the same factors with another equation need not
        // give the plain source.
        const bool replaces = result.srcBlend[target] == GL_ONE && result.dstBlend[target] == GL_ZERO &&
                              result.srcBlendAlpha[target] == GL_ONE && result.dstBlendAlpha[target] == GL_ZERO &&
                              result.blendOp[target] == GL_FUNC_ADD && result.blendOpAlpha[target] == GL_FUNC_ADD;
        if (!replaces)
            result.blendingEnabled = true;
    }
    return result;
}

DeviceStencilStateGLES MakeDeviceStencilStateGLES(const GfxStencilState& state)
{
    DeviceStencilStateGLES result;
    result.sourceState = state;
    result.stencilFuncFront = static_cast<uint16_t>(gl::GetCompareFunction(state.stencilFuncFront));
    result.stencilPassOpFront = static_cast<uint16_t>(gl::GetStencilOperation(state.stencilPassOpFront));
    result.stencilFailOpFront = static_cast<uint16_t>(gl::GetStencilOperation(state.stencilFailOpFront));
    result.stencilZFailOpFront = static_cast<uint16_t>(gl::GetStencilOperation(state.stencilZFailOpFront));
    result.stencilFuncBack = static_cast<uint16_t>(gl::GetCompareFunction(state.stencilFuncBack));
    result.stencilPassOpBack = static_cast<uint16_t>(gl::GetStencilOperation(state.stencilPassOpBack));
    result.stencilFailOpBack = static_cast<uint16_t>(gl::GetStencilOperation(state.stencilFailOpBack));
    result.stencilZFailOpBack = static_cast<uint16_t>(gl::GetStencilOperation(state.stencilZFailOpBack));
    return result;
}

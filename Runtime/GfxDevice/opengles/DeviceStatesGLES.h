#pragma once
// The OpenGL ES forms of the blend and stencil state objects: the engine
// description they were made from plus its GL enums, translated once when the
// object is built so that applying a state costs no table lookups. Built and
// interned by the device's state cache; immutable afterwards.
#include "Runtime/GfxDevice/DeviceStates.h"

#include <cstdint>

struct DeviceBlendStateGLES : DeviceBlendState
{
    // How a target blends: plain, with min or max, with an advanced
    // equation (which needs a blend barrier between draws), or both.
    enum BlendKind : uint16_t { kBlendPlain = 0, kBlendMinMax = 1, kBlendAdvanced = 2, kBlendMinMaxAndAdvanced = 3 };

    uint16_t srcBlend[kMaxBlendTargets] = {};
    uint16_t dstBlend[kMaxBlendTargets] = {};
    uint16_t srcBlendAlpha[kMaxBlendTargets] = {};
    uint16_t dstBlendAlpha[kMaxBlendTargets] = {};
    uint16_t blendOp[kMaxBlendTargets] = {};
    uint16_t blendOpAlpha[kMaxBlendTargets] = {};
    uint16_t blendKind[kMaxBlendTargets] = {};
    // Blending is on when targets blend separately or any target blends
    // other than "source replaces destination". Alpha-to-coverage is a
    // separate switch and does not turn blending on.
    bool blendingEnabled = false;
};

struct DeviceStencilStateGLES : DeviceStencilState
{
    uint16_t stencilFuncFront = 0;
    uint16_t stencilPassOpFront = 0;
    uint16_t stencilFailOpFront = 0;
    uint16_t stencilZFailOpFront = 0;
    uint16_t stencilFuncBack = 0;
    uint16_t stencilPassOpBack = 0;
    uint16_t stencilFailOpBack = 0;
    uint16_t stencilZFailOpBack = 0;
};

// Builds the GL form of a description.
DeviceBlendStateGLES MakeDeviceBlendStateGLES(const GfxBlendState& state);
DeviceStencilStateGLES MakeDeviceStencilStateGLES(const GfxStencilState& state);

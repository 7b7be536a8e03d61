#pragma once
// Render-state descriptions and the device objects made from them. A device
// creates one object per distinct description (CreateBlendState and friends)
// and keeps it for its lifetime; callers hold the returned pointer and set it
// again whenever they draw with that state.
#include <cstdint>

enum { kMaxBlendTargets = 8 };

struct GfxBlendTargetState
{
    uint8_t writeMask = 15;
    uint8_t srcBlend = 1;      // one
    uint8_t dstBlend = 0;      // zero
    uint8_t srcBlendAlpha = 1;
    uint8_t dstBlendAlpha = 0;
    uint8_t blendOp = 0;
    uint8_t blendOpAlpha = 0;
    uint8_t padding = 0;
};

struct GfxBlendState
{
    GfxBlendTargetState renderTarget[kMaxBlendTargets];
    bool separateMRTBlend = false;
    bool alphaToMask = false;
};

struct GfxDepthState
{
    bool depthWrite = true;
    int8_t depthFunc = 4;      // less-equal
};

struct GfxStencilState
{
    bool stencilEnable = false;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    uint8_t stencilFuncFront = 8;   // always
    uint8_t stencilPassOpFront = 0; // keep
    uint8_t stencilFailOpFront = 0;
    uint8_t stencilZFailOpFront = 0;
    uint8_t stencilFuncBack = 8;
    uint8_t stencilPassOpBack = 0;
    uint8_t stencilFailOpBack = 0;
    uint8_t stencilZFailOpBack = 0;
};

struct GfxRasterState
{
    int32_t cullMode = 2;      // 0 off, 1 front, 2 back
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
    bool depthClip = true;
};

// The device objects hold the description they were made from.
struct DeviceBlendState { GfxBlendState sourceState; };
struct DeviceDepthState { GfxDepthState sourceState; };
struct DeviceStencilState { GfxStencilState sourceState; };
struct DeviceRasterState { GfxRasterState sourceState; };

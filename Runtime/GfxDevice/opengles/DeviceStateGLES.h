#pragma once
// The device's cache of render state objects: every blend, depth, stencil
// and raster object the device hands out is interned here (one object per
// distinct description, kept until the cache dies, so pointers stay valid
// and identity is equality), together with the objects currently applied,
// the viewport, the scissor and the face winding. Applying an object that
// is current costs one pointer comparison; a change sends GL only the calls
// for the fields that differ, through the gateway.
//
// Ownership: the device owns one cache by value; the gateway must outlive
// it. Threads: the thread that owns the device's context. Nothing throws.
//
// Before the first use and after anything changed GL behind the device's
// back, Invalidate must run: it resets GL through the gateway and makes the
// current objects the defaults that reset leaves behind.
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/DeviceStatesGLES.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct DeviceDepthStateGLES : DeviceDepthState
{
    uint16_t depthFuncGL = 0;
};

class DeviceStateGLES
{
public:
    explicit DeviceStateGLES(ApiGLES& api);
    DeviceStateGLES(const DeviceStateGLES&) = delete;
    DeviceStateGLES& operator=(const DeviceStateGLES&) = delete;

    // Resets GL (the gateway's Invalidate) and the current objects to the
    // defaults: depth without writes, always passing; blending off with all
    // colour channels written; stencil off; back faces culled, no bias,
    // depth clip on; scissor test off; front face from the back-face modes.
    // defaults: what the context binds for "no framebuffer" (the host's
    // back buffer) and "no vertex array".
    void Invalidate(const gl::ContextDefaults& defaults = gl::ContextDefaults());

    // Interning: equal descriptions (field by field; padding never counts)
    // give the same object.
    const DeviceBlendStateGLES* CreateBlendState(const GfxBlendState& state);
    const DeviceDepthStateGLES* CreateDepthState(const GfxDepthState& state);
    const DeviceStencilStateGLES* CreateStencilState(const GfxStencilState& state);
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state);
    // The object equal to blend (null: the current one) with writeMask on
    // every target.
    const DeviceBlendStateGLES* UpdateColorMask(const DeviceBlendStateGLES* blend, uint8_t writeMask);
    // The object equal to raster (null: the current one) with bias added
    // (the sum truncated toward zero) and slope added.
    const DeviceRasterState* AddDepthBias(const DeviceRasterState* raster, float bias, float slope);
    size_t GetInternedCount() const;

    // Applying. colorSurfaceIsDummy / depthSurfaceIsDummy: the active
    // target has no storage of that kind (writes are masked off, the
    // default depth state is used). activeTargets: colour targets bound
    // (separate per-target blending is set on that many).
    void SetBlendState(const DeviceBlendStateGLES* blend, int activeTargets, bool colorSurfaceIsDummy);
    void SetDepthState(const DeviceDepthStateGLES* depth, bool depthSurfaceIsDummy);
    void SetStencilState(const DeviceStencilStateGLES* stencil, int reference);
    // depthBias/slope: the device's global bias (0: none); forcedCull: the
    // device's forced cull mode (-1: none). Null raster: the current one.
    void SetRasterState(const DeviceRasterState* raster, float depthBias, float slopeBias, int forcedCull);

    const DeviceBlendStateGLES* GetBlendState() const { return m_Blend; }
    const DeviceDepthStateGLES* GetDepthState() const { return m_Depth; }
    const DeviceStencilStateGLES* GetStencilState() const { return m_Stencil; }
    const DeviceRasterState* GetRasterState() const { return m_Raster; }
    const DeviceBlendStateGLES* GetDefaultBlendState() const { return m_DefaultBlend; }
    const DeviceDepthStateGLES* GetDefaultDepthState() const { return m_DefaultDepth; }
    int GetStencilRef() const { return m_StencilRef; }

    // Face winding: clockwise when the back-face mode equals the user
    // back-face mode, counter-clockwise otherwise. Each setter returns
    // whether the mode changed.
    bool SetUserBackfaceMode(bool enable);
    bool SetBackfaceMode(bool backface);
    bool GetUserBackfaceMode() const { return m_UserBackface; }
    bool GetBackfaceMode() const { return m_Backface; }

    // Viewport and scissor, in the bound framebuffer's pixels.
    void SetViewport(const RectInt& rect);
    RectInt GetViewport() const { return m_Viewport; }
    void SetScissorRect(const RectInt& rect);
    void DisableScissor();
    bool IsScissorEnabled() const { return m_ScissorEnabled; }
    RectInt GetScissorRect() const { return m_Scissor; }

private:
    void ApplyBlendState(const DeviceBlendStateGLES* blend, int activeTargets);
    void ApplyFrontFace();

    ApiGLES& m_Api;
    std::map<std::string, std::unique_ptr<DeviceBlendStateGLES>> m_BlendStates;
    std::map<std::string, std::unique_ptr<DeviceDepthStateGLES>> m_DepthStates;
    std::map<std::string, std::unique_ptr<DeviceStencilStateGLES>> m_StencilStates;
    std::map<std::string, std::unique_ptr<DeviceRasterState>> m_RasterStates;
    const DeviceBlendStateGLES* m_Blend = nullptr;
    const DeviceDepthStateGLES* m_Depth = nullptr;
    const DeviceStencilStateGLES* m_Stencil = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
    const DeviceBlendStateGLES* m_DefaultBlend = nullptr; // writes no colour
    const DeviceDepthStateGLES* m_DefaultDepth = nullptr;
    int m_StencilRef = -1;
    bool m_UserBackface = false;
    bool m_Backface = false;
    bool m_ScissorEnabled = false;
    RectInt m_Viewport{0, 0, 0, 0};
    RectInt m_Scissor{0, 0, 0, 0};
    // Whether GL's scissor box is m_Scissor (not after a reset).
    bool m_ScissorKnown = false;
};

#pragma once
// Grab passes: a pass that draws nothing but copies what has been rendered
// so far into a texture from the temporary render-texture pool and
// publishes it under a property name (the pass's texture name, or
// "_GrabTexture" for a pass without one) in a pass context's property sheet,
// so that later passes can sample the screen behind them.
//
// Two ways in:
// - directly, when a pass is applied on the main thread
//   (GrabPasses::ApplyGrabPassMainThread): grabs now into a pooled texture;
// - through a per-render-loop GrabPasses set that the render loop fills on
//   the main thread before drawing (Add), whose entries the pass application
//   then uses (ApplyGrabPass). A named grab is taken once per render loop,
//   the default-name grab at every application.
//
// Frame state: the shared default-name texture and the named textures of
// the current render loop. ClearGrabPassFrameState (after every render loop)
// gives them back to the pool; GrabPassesDidClearAllTempRenderTextures
// (after the pool was emptied) only forgets them.
//
// Cameras live in a floor above this one: the render loop describes the
// camera it renders with a GrabPassCamera.
//
// Threads: everything but ApplyGrabPass on the main thread. ApplyGrabPass
// may run where passes are applied; it changes only its entry and the given
// sheet. Failures (no pool texture, no colour surface) publish nothing; Add
// reports them with false. Nothing is logged here.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <map>

// What a grab needs to know of the camera being rendered.
struct GrabPassCamera
{
    // The camera's pixel rectangle (rounded) and render rectangle.
    RectInt pixelRect{ 0, 0, 0, 0 };
    RectInt renderRect{ 0, 0, 0, 0 };
    // The colour format of the camera's HDR setting.
    GraphicsFormat colorFormat = kFormatRGBA8_UNorm;
    // The default colour format of the same HDR setting in the project's
    // colour space; when a grab's format differs from it the grab texture
    // reads and writes in sRGB. kFormatNone: no such default.
    GraphicsFormat defaultColorFormat = kFormatNone;
    // The camera allows dynamic resolution and the device supports it.
    bool dynamicResolution = false;
    // The camera's target texture (null: the screen) and whether it renders
    // to a stereo target.
    RenderTexture* targetTexture = nullptr;
    bool stereoTarget = false;
};

// The property name a grab without its own name publishes under.
ZezadoDad::FastPropertyName GetGrabTexturePropertyName();

// The descriptor of a grab texture for the camera (see the source).
RenderTextureDesc GetDesiredRenderTextureDesc(const GrabPassCamera& camera);

// A pool texture for a grab of the name (see the source); `reused` tells
// whether the named texture of this render loop was handed out again.
// Null when the pool gives none.
RenderTexture* GetSizedTexture(const GrabPassCamera& camera, ZezadoDad::FastPropertyName name, bool defaultName, bool grabNow, bool& reused);

// After every render loop: the grab textures go back to the pool.
void ClearGrabPassFrameState();
// After the pool was emptied: forget the grab textures (already released).
void GrabPassesDidClearAllTempRenderTextures();

class GrabPasses
{
public:
    struct Entry
    {
        explicit Entry(MemLabelId label) : sheet(label) {}
        // The grab texture under the grab name.
        ShaderPropertySheet sheet;
        RenderSurfaceHandle colorSurface;
        RenderTextureDesc desc;
        RectInt rect{ 0, 0, 0, 0 };
        uint8_t flags = 0;
    };
    enum EntryFlags : uint8_t
    {
        kDefaultName = 1 << 0,
        kGrabbed = 1 << 1,
    };

    explicit GrabPasses(MemLabelId label);
    ~GrabPasses();
    GrabPasses(const GrabPasses&) = delete;
    GrabPasses& operator=(const GrabPasses&) = delete;

    // Collects a grab pass met by the render loop (`textureName` the pass's
    // grab texture name, unset for none) and publishes its texture in
    // `globalSheet`. False when no texture could be had.
    bool Add(ZezadoDad::FastPropertyName textureName, const GrabPassCamera& camera, ShaderPropertySheet& globalSheet);
    // The pass application: grabs the entry of the name (unless a named
    // grab was taken this render loop) and copies its texture into the
    // context's sheet. No entry: nothing happens.
    void ApplyGrabPass(ZezadoDad::FastPropertyName textureName, ShaderPropertySheet& contextSheet);
    // The pass application on the main thread without a set: with a
    // current camera (null: none, nothing happens) grabs now and publishes
    // the texture in the context's sheet.
    static void ApplyGrabPassMainThread(ZezadoDad::FastPropertyName textureName, const GrabPassCamera* currentCamera, ShaderPropertySheet& contextSheet);

    const Entry* Find(ZezadoDad::FastPropertyName name) const;
    size_t GetEntryCount() const { return m_Entries.size(); }

private:
    MemLabelId m_Label;
    std::map<int32_t, Entry*> m_Entries;
};

/*
 * Connects the splash sequence to the engine by filling a table of hooks with the functions below,
 * and draws the quad list the sequence hands over. Each settings query copies the player settings'
 * record into one static snapshot and returns a pointer to it. The two materials are kept as
 * instance IDs: CreateSplashScreenMaterials makes whichever no longer resolves, and
 * DrawSplashScreenQuads looks both up again at each call, so nothing appears before they are made.
 * Background quads go out as four immediate vertices, logos as the sprite's own mesh. The static
 * state has no lock and belongs to one thread.
 */
#include "Runtime/Misc/SplashScreenRendering.h"

#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/2D/Renderer/SpriteDrawing.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>

namespace
{
    const char kSplashEngineLogoName[] = "ZeltoSplash-cube.png";
    const Object::HideFlags kSplashMaterialHideFlags = Object::HideFlags(61);

    // Instance IDs, not pointers: a material destroyed by someone else (the
    // registry at shutdown) is then simply made again.
    int32_t s_SplashBackgroundMaterialID = 0;
    int32_t s_SplashForegroundMaterialID = 0;
    // The single snapshot SplashEngineSettings refills and returns by address: the pointer stays
    // valid between calls, but the next query overwrites its contents.
    SplashScreenSettings s_SplashEngineSettings;

    profiling::Marker s_SplashBackgroundMarker(0, "SplashScreenRenderBackground", 0);
    profiling::Marker s_SplashForegroundMarker(0, "SplashScreenRenderForeground", 0);

    // Null for the ID 0, for an ID that no longer resolves, and, through the dynamic_cast, for one
    // that resolves to something other than a material.
    Material* SplashMaterialFromID(int32_t id)
    {
        return id != 0 ? dynamic_cast<Material*>(Object::IDToPointer(id)) : nullptr;
    }

    // The shader is chosen in three steps: the named one, the error shader, then
    // Shader::GetDefault. Without a script mapper the first two are skipped, though the error is
    // still logged. The result can be null, which the caller stores as ID 0.
    Material* MakeSplashMaterial(const char* shaderName, const char* materialName)
    {
        const ScriptMapper* mapper = static_cast<const ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
        Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
        if (shader == nullptr)
        {
            ErrorStringMsg("Could not find splash screen shader: '%s'", shaderName);
            shader = mapper != nullptr ? mapper->FindShader("Hidden/InternalErrorShader") : nullptr;
            if (shader == nullptr)
                shader = Shader::GetDefault();
        }
        Material* material = Material::CreateMaterial(shader, kSplashMaterialHideFlags);
        if (material != nullptr)
            material->SetName(materialName);
        return material;
    }

    // The sequence reads the player settings' record every frame; references
    // are resolved only while the sequence runs, so that a background or
    // logo unloaded at its end is not loaded again by a later query.
    const SplashScreenSettings* SplashEngineSettings()
    {
        PlayerSettings* player = GetPlayerSettingsPtr();
        // Null tells the sequence that there are no player settings, so it counts as not wanted.
        if (player == nullptr)
            return nullptr;
        const PlayerSettingsSplashScreen& record = player->GetSplashScreen();
        SplashScreenSettings& out = s_SplashEngineSettings;
        out.backgroundColor = record.GetSplashScreenBackgroundColor();
        out.showSplashScreen = record.GetShowZeltoSplashScreen();
        out.showEngineLogo = record.GetShowZeltoSplashLogo();
        out.overlayOpacity = record.GetSplashScreenOverlayOpacity();
        out.animation = record.GetSplashScreenAnimation();
        out.logoStyle = record.GetSplashScreenLogoStyle();
        out.backgroundAnimationZoom = record.GetSplashScreenBackgroundAnimationZoom();
        out.logoAnimationZoom = record.GetSplashScreenLogoAnimationZoom();
        out.backgroundLandscapeAspect = record.GetSplashScreenBackgroundLandscapeAspect();
        out.backgroundPortraitAspect = record.GetSplashScreenBackgroundPortraitAspect();
        out.backgroundLandscapeUvs = record.GetSplashScreenBackgroundLandscapeUvs();
        out.backgroundPortraitUvs = record.GetSplashScreenBackgroundPortraitUvs();
        // Anything but Finished counts as running, so references are also resolved before the
        // first frame. Afterwards the logo entries and their durations remain, but with null
        // sprites.
        const bool running = GetSplashScreenState() != kSplashFinished;
        const dynamic_array<SplashScreenLogo>& logos = record.GetSplashScreenLogos();
        // Same size every frame: no allocation after the first.
        out.logos.resize(logos.size());
        for (size_t i = 0; i < logos.size(); ++i)
        {
            out.logos[i].duration = logos[i].duration;
            out.logos[i].logo = running ? static_cast<Sprite*>(logos[i].logo) : nullptr;
        }
        out.backgroundLandscape = running ? static_cast<Texture2D*>(record.GetSplashScreenBackgroundLandscape()) : nullptr;
        out.backgroundPortrait = running ? static_cast<Texture2D*>(record.GetSplashScreenBackgroundPortrait()) : nullptr;
        return &out;
    }

    Sprite* SplashLoadEngineLogo()
    {
        return GetBuiltinResourceManager().GetResource<Sprite>(kSplashEngineLogoName);
    }

    // The built-in file is held under one name as two resources, the sprite and its texture, so
    // both types have to be unloaded.
    void SplashUnloadEngineLogo()
    {
        BuiltinResourceManager& resources = GetBuiltinResourceManager();
        resources.UnloadResource(TypeOf<Sprite>(), kSplashEngineLogoName);
        resources.UnloadResource(TypeOf<Texture2D>(), kSplashEngineLogoName);
    }

    // The logo must not be null. Its sprite object stays; only the texture behind it goes.
    void SplashUnloadLogoTexture(Sprite* logo)
    {
        // Only a texture that is loaded is unloaded: resolving the reference
        // would load it first.
        if (Object* texture = Object::IDToPointer(logo->GetRenderData().texture.GetInstanceID()))
            UnloadObject(texture);
    }

    void SplashUnloadBackground(Texture* texture)
    {
        UnloadObject(texture);
    }

    bool SplashIsLinear()
    {
        return Texture::GetActiveColorSpace() == kLinearColorSpace;
    }

    GfxDevice* SplashDevice()
    {
        return GetGfxDevice();
    }

    // Returns 0 without a screen manager, which DrawSplashScreenQuads takes as nothing to draw on.
    int SplashScreenWidth()
    {
        const ScreenManager* screen = GetScreenManagerPtr();
        return screen != nullptr ? screen->GetWidth() : 0;
    }

    int SplashScreenHeight()
    {
        const ScreenManager* screen = GetScreenManagerPtr();
        return screen != nullptr ? screen->GetHeight() : 0;
    }

    // Only x and y of the bounds matter for fitting a flat logo. On false the four outputs are
    // left unwritten, so the caller must not read them.
    bool SplashSpriteBounds(Sprite* sprite, float& cx, float& cy, float& ex, float& ey)
    {
        if (!sprite->PrepareRenderingDataIfNeeded(false))
            return false;
        const AABB bounds = sprite->GetBounds();
        cx = bounds.GetCenter().x;
        cy = bounds.GetCenter().y;
        ex = bounds.GetExtent().x;
        ey = bounds.GetExtent().y;
        return true;
    }

    void SplashStateChanged(SplashScreenState state)
    {
        GlobalCallbacks::Get().splashScreenStateChanged.Invoke(int(state));
    }

    // Built at the first call rather than during static initialisation, so the name does not
    // depend on the order in which other static objects are constructed.
    const ZezadoDad::FastPropertyName& SplashMainTexName()
    {
        static const ZezadoDad::FastPropertyName name("_MainTex");
        return name;
    }

    const ZezadoDad::FastPropertyName& SplashColorName()
    {
        static const ZezadoDad::FastPropertyName name("_Color");
        return name;
    }

    // One quad in screen pixels through the background material.
    void DrawSplashBackgroundQuad(GfxDevice& device, ShaderPassContext& context, Material& material, const SplashQuad& quad)
    {
        Texture* texture = quad.texture;
        if (texture == nullptr)
            texture = builtintex::GetWhiteTexture();
        material.SetTexture(SplashMainTexName(), texture);
        // The texture is set before the pass, since the pass is what hands the material's
        // properties to the device. The returned mask names the vertex inputs for ImmediateBegin;
        // -1 means the pass cannot be used and the quad is skipped.
        const int mask = material.SetPassSlow(0, context);
        if (mask == -1)
            return;
        const Rectf& r = quad.rect;
        const Rectf& uv = quad.uv;
        // Alpha is halved along with the colour channels, because the shader's doubling covers all
        // four: an opaque white quad is sent as 0.5, 0.5, 0.5, 0.5.
        const ColorRGBAf c(quad.color.r * 0.5f, quad.color.g * 0.5f, quad.color.b * 0.5f, quad.color.a * 0.5f);
        struct Corner { float x, y, u, v; };
        // Corners run bottom left, top left, top right, bottom right. Keep them in order around
        // the edge: swapping two neighbours would make the quad cross itself. Each corner takes
        // the matching corner of the texture rectangle.
        const Corner corners[4] = {
            {r.x, r.y, uv.x, uv.y},
            {r.x, r.y + r.height, uv.x, uv.y + uv.height},
            {r.x + r.width, r.y + r.height, uv.x + uv.width, uv.y + uv.height},
            {r.x + r.width, r.y, uv.x + uv.width, uv.y},
        };
        device.ImmediateBegin(kPrimitiveQuads, VertexInputMasks(mask));
        for (const Corner& corner : corners)
        {
            device.ImmediateColor(c.r, c.g, c.b, c.a);
            device.ImmediateTexCoordAll(corner.u, corner.v, 0.0f);
            device.ImmediateVertex(corner.x, corner.y, 0.0f);
        }
        device.ImmediateEnd();
    }

    // The logo's sprite mesh, fitted to the quad, through the foreground
    // material.
    void DrawSplashLogo(GfxDevice& device, ShaderPassContext& context, Material& material, const SplashQuad& quad, float W, float H)
    {
        Sprite* sprite = quad.sprite;
        // These sizes are divisors in SplashSpriteViewRect, so zero must be turned away before it
        // is called.
        if (sprite == nullptr || quad.rect.width <= 0.0f || quad.rect.height <= 0.0f || W <= 0.0f || H <= 0.0f)
            return;
        if (!sprite->PrepareRenderingDataIfNeeded(true))
            return;
        const AABB bounds = sprite->GetBounds();
        // A sprite without width or height would give a view rectangle of zero size, which no
        // matrix can map to the screen.
        if (bounds.GetExtent().x <= 0.0f || bounds.GetExtent().y <= 0.0f)
            return;
        SpriteRenderData& rd = sprite->GetRenderData();
        material.SetTexture(SplashMainTexName(), static_cast<Texture2D*>(rd.texture));
        material.SetColor(SplashColorName(), quad.color);
        const int mask = material.SetPassSlow(0, context);
        if (mask == -1)
            return;
        // From here on the mesh data is held and must be given back by ReleaseSharedMeshData. That
        // is why the drawing below is nested in one condition instead of returning early.
        SharedMeshData* mesh = rd.AcquireReadOnlyData();
        if (mesh == nullptr)
            return;
        MeshBuffers buffers;
        VertexDeclaration* declaration = nullptr;
        DrawBuffersRange range;
        if (rd.GetGeometryBuffers().GetMeshBuffers(buffers) &&
            PrepareSpriteMeshBuffersAndDrawRange(device, *mesh, rd.GetVertexFormat(), ShaderChannelMask(mask), buffers, declaration, range, false) &&
            declaration != nullptr)
        {
            // Strides come from the mesh's own vertex streams. The loop stops at the smaller of
            // the buffer count and kMaxVertexStreams; entries beyond it stay 0.
            unsigned int strides[MeshBuffers::kMaxStreams] = {};
            const VertexData& vertices = mesh->GetVertexData();
            for (int stream = 0; stream < buffers.vertexBufferCount && stream < kMaxVertexStreams; ++stream)
                strides[stream] = vertices.GetStream(stream).stride;
            // The vertices stay in sprite units and the world matrix is the identity; position and
            // size on screen come from this view rectangle alone.
            const Rectf view = SplashSpriteViewRect(quad.rect, bounds.GetCenter().x, bounds.GetCenter().y, bounds.GetExtent().x,
                                                    bounds.GetExtent().y, W, H);
            LoadPixelMatrix(view, device, true);
            device.SetWorldMatrix(Matrix4x4f::identity);
            device.DrawBuffers(buffers.indexBuffer, 2, buffers.vertexBuffers, strides, buffers.vertexBufferCount, &range, 1, declaration);
        }
        ReleaseSharedMeshData(mesh);
    }
}

// The now hook stays null, so the sequence takes its time from GetTimeSinceStartup.
SplashScreenServices MakeEngineSplashScreenServices()
{
    SplashScreenServices services;
    services.settings = &SplashEngineSettings;
    services.loadEngineLogo = &SplashLoadEngineLogo;
    services.unloadEngineLogo = &SplashUnloadEngineLogo;
    services.unloadLogo = &SplashUnloadLogoTexture;
    services.unloadBackground = &SplashUnloadBackground;
    services.isLinearColorSpace = &SplashIsLinear;
    services.device = &SplashDevice;
    services.screenWidth = &SplashScreenWidth;
    services.screenHeight = &SplashScreenHeight;
    services.createMaterials = &CreateSplashScreenMaterials;
    services.drawQuads = &DrawSplashScreenQuads;
    services.spriteBounds = &SplashSpriteBounds;
    services.stateChanged = &SplashStateChanged;
    return services;
}

// Each material is checked by itself, so a repeated call only replaces the one that is gone. A
// failed creation leaves ID 0 and is tried again at the next call; the result is true even then,
// and the drawing checks each material for null.
bool CreateSplashScreenMaterials()
{
    if (SplashMaterialFromID(s_SplashBackgroundMaterialID) == nullptr)
    {
        Material* material = MakeSplashMaterial("Hidden/Internal-GUITexture", "SplashScreen-Background");
        s_SplashBackgroundMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    }
    if (SplashMaterialFromID(s_SplashForegroundMaterialID) == nullptr)
    {
        Material* material = MakeSplashMaterial("Sprites/Default", "SplashScreen-Foreground");
        s_SplashForegroundMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    }
    return true;
}

Material* GetSplashScreenBackgroundMaterial()
{
    return SplashMaterialFromID(s_SplashBackgroundMaterialID);
}

Material* GetSplashScreenForegroundMaterial()
{
    return SplashMaterialFromID(s_SplashForegroundMaterialID);
}

void ReleaseSplashScreenMaterials()
{
    for (int32_t* id : {&s_SplashBackgroundMaterialID, &s_SplashForegroundMaterialID})
    {
        if (Material* material = SplashMaterialFromID(*id))
            DestroySingleObject(material);
        *id = 0;
    }
    // Drops the sprite and texture pointers of the last query, which could otherwise outlive their
    // objects. A settings pointer handed out earlier now shows the defaults.
    s_SplashEngineSettings = SplashScreenSettings();
}

// Finds the area in sprite units that the whole screen must show. Example: centre (0, 0), extents
// (1, 1), quad (100, 200, 200, 200) on 800 x 600. The view is 2 * 800 / 200 = 8 wide and 2 * 600 /
// 200 = 6 high. The quad's centre (200, 300) lies at 0.25 and 0.5 of the screen, so the view
// starts at (-2, -3). The sprite's left edge, -1, then falls on pixel 1 / 8 * 800 = 100. The axes
// scale separately, so a quad of another aspect stretches the sprite.
Rectf SplashSpriteViewRect(const Rectf& quad, float cx, float cy, float ex, float ey, float W, float H)
{
    const float sx = 2.0f * ex * W / quad.width;
    const float sy = 2.0f * ey * H / quad.height;
    const float centreX = quad.x + quad.width * 0.5f;
    const float centreY = quad.y + quad.height * 0.5f;
    return Rectf(cx - (centreX / W) * sx, cy - (centreY / H) * sy, sx, sy);
}

void DrawSplashScreenQuads(const std::vector<SplashQuad>& quads)
{
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetSharedPassContext();
    Material* background = GetSplashScreenBackgroundMaterial();
    Material* foreground = GetSplashScreenForegroundMaterial();
    if (device == nullptr || context == nullptr)
        return;
    const float W = float(SplashScreenWidth());
    const float H = float(SplashScreenHeight());
    if (W <= 0.0f || H <= 0.0f)
        return;
    // Saves the device's matrices and puts them back when it goes out of scope, so it must be
    // constructed before the first matrix change below.
    DeviceMVPMatricesState saved(*device);
    // Whole-screen pixel coordinates, whatever viewport the last camera left.
    SetupPixelCorrectCoordinates(0);
    // Quads are drawn in list order without sorting: a background listed after a logo would be
    // painted over it. A quad whose material is missing is skipped while the others are still
    // drawn.
    for (const SplashQuad& quad : quads)
    {
        if (!quad.foreground && background != nullptr)
        {
            ProfilerMarkerScope marker(s_SplashBackgroundMarker);
            // Set again for each background quad, because DrawSplashLogo leaves its own sprite
            // view on the device.
            LoadPixelMatrix(Rectf(0.0f, 0.0f, W, H), *device, true);
            device->SetWorldMatrix(Matrix4x4f::identity);
            DrawSplashBackgroundQuad(*device, *context, *background, quad);
        }
        else if (quad.foreground && foreground != nullptr)
        {
            ProfilerMarkerScope marker(s_SplashForegroundMarker);
            DrawSplashLogo(*device, *context, *foreground, quad, W, H);
        }
    }
}

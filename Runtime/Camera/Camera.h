#pragma once
// Camera: the scene component that looks at the world from its game object's
// transform and renders it into a target, the back buffer of display 0 or a
// render texture. It owns its settings (the copyable block below, the
// serialized part of which is its stored form), the matrices it caches
// behind dirty flags, and its explicit render targets (surface handles it
// does not own). While enabled and active it is listed by the render manager
// (RenderManager.h), on-screen or off-screen by whether it has a target
// texture, in depth order.
//
// Every camera ever constructed is in a process-wide list until its main
// thread clean-up; the render-texture hooks walk it so that a dying texture
// or surface never stays a camera's target.
//
// Projection and conversions (CameraProjection.cpp): camera space looks down
// -z; the implicit projection and skybox projection are recomputed lazily
// behind their dirty flags, the implicit view and world-to-clip matrices on
// every request (the transform may have moved).
//
// This build has no XR device and no stereoscopic screen: no camera reports
// stereo, the per-eye matrices are the stored ones, and the field of view is
// always the camera's own.
//
// Threads: main thread only; getters write caches without locks. Failures
// are log lines; nothing throws. Out-of-range settings are repaired by
// CheckConsistency and the setters' clamps, and a camera whose settings stay
// unusable is not valid to render (IsValidToRender).
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BoundedDrawingBox.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/CameraMatrixMemo.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"

class Camera;
class CullResults;
class GfxDevice;
class Material;
class RenderEventsContext;
class RenderLoop;
class RenderTexture;
class Shader;
class ShadowMapCache;
class Texture;
struct PresentBaseImage;
class Transform;
struct CullingParameters;
struct ImageFilter;
struct RenderSurfaceBase;
struct RenderTargetEnvironment;
struct ShaderPassContext;

// A snapshot of one camera for a render.
struct CameraRenderingParams
{
    Matrix4x4f matView;
    Matrix4x4f matProj;
    Vector3f worldPosition;
    float stereoSeparation = 0.0f;
};

// One cull request of a camera.
struct CameraCullingParameters
{
    Camera* camera = nullptr;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    uint32_t cullingOptions = 0;
};

enum CameraClearFlags : uint32_t
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepth = 3,
    kCameraClearNothing = 4,
};

enum CameraProjectionMatrixMode : int32_t
{
    kProjectionMatrixModeExplicit = 0,
    kProjectionMatrixModeImplicit = 1,
    kProjectionMatrixModePhysicalProperties = 2,
};

enum CameraGateFitMode : int32_t
{
    kGateFitNone = 0,
    kGateFitVertical = 1,
    kGateFitHorizontal = 2,
    kGateFitFill = 3,
    kGateFitOverscan = 4,
};

enum CameraRenderingPath : int32_t
{
    kRenderPathUseGraphicsSettings = -1,
    kRenderPathVertex = 0,
    kRenderPathForward = 1,
    kRenderPathPrePass = 2,
    kRenderPathDeferred = 3,
};

enum CameraType : int32_t
{
    kCameraTypeGame = 1,
    kCameraTypePreview = 4,
    kCameraTypeVR = 8,
};

enum CameraDepthTextureMode : int32_t
{
    kDepthTexDepthBit = 1,
    kDepthTexDepthNormalsBit = 2,
    kDepthTexMotionVectorsBit = 4,
};

// Which view a conversion uses.
enum CameraEye : int32_t
{
    kCameraEyeLeft = 0,
    kCameraEyeRight = 1,
    kCameraEyeMono = 2,
};

class Camera final : public Behaviour
{
    ZELTO_DECLARE_OBJECT(Camera, Behaviour)
public:
    enum { kMaxTargetColorBuffers = 8, kLayerCount = 32, kClassVersion = 2 };

    // The settings block a camera copies as a whole; the "Reset" rule of
    // each field is in Reset.
    struct CopiableState
    {
        Vector2f m_SensorSize;
        Vector2f m_LensShift;
        float m_FocalLength;
        int32_t m_GateFitMode;
        Matrix4x4f m_WorldToCameraMatrix;
        Matrix4x4f m_ProjectionMatrix;
        Matrix4x4f m_WorldToClipMatrix;
        Matrix4x4f m_SkyboxProjectionMatrix;
        float m_FieldOfView;
        float m_NonXRFieldOfView;
        Matrix4x4f m_StereoViewMatrices[2];
        Matrix4x4f m_StereoProjectionMatrices[2];
        Matrix4x4f m_StereoWorldToClipMatrices[2];
        Matrix4x4f m_CullingMatrix;
        PPtr<RenderTexture> m_TargetTexture;
        RenderSurfaceHandle m_TargetColorBuffers[kMaxTargetColorBuffers];
        int32_t m_TargetColorBufferCount;
        RenderSurfaceHandle m_TargetDepthBuffer;
        RenderTexture* m_TargetBufferTextures[kMaxTargetColorBuffers];
        int32_t m_TargetDisplay;
        int32_t m_TargetEye;
        PPtr<Shader> m_ReplacementShader;
        core::string m_ReplacementTag;
        uint32_t m_ClearFlags;
        ColorRGBAf m_BackGroundColor;
        Rectf m_NormalizedViewPortRect;
        BitField m_CullingMask;
        uint32_t m_EventMask;
        float m_Depth;
        Vector3f m_Velocity;
        Vector3f m_LastPosition;
        float m_OrthographicSize;
        float m_NearClip;
        float m_FarClip;
        int32_t m_RenderingPath;
        float m_LayerCullDistances[kLayerCount];
        float m_Aspect;
        int32_t m_OpaqueSortMode;
        int32_t m_TransparencySortMode;
        Vector3f m_TransparencySortAxis;
        bool m_UseGraphicsSettingsTransparencySort;
        int32_t m_DepthTextureMode;
        bool m_DirtyProjectionMatrix;
        bool m_DirtySkyboxProjectionMatrix;
        bool m_ImplicitWorldToCameraMatrix;
        int32_t m_projectionMatrixMode;
        bool m_ImplicitSkyboxProjectionMatrix;
        int32_t m_StereoViewMatrixMode;
        bool m_ImplicitStereoProjectionMatrices;
        bool m_ImplicitCullingMatrix;
        bool m_ImplicitAspect;
        bool m_Orthographic;
        bool m_OcclusionCulling;
        bool m_LayerCullSpherical;
        bool m_HDR;
        bool m_UsingHDR;
        bool m_AllowMSAA;
        bool m_AllowDynamicResolution;
        bool m_ForceIntoRT;
        bool m_DeferredFlag;
        float m_StereoSeparation;
        float m_StereoConvergence;
        int32_t m_CameraType;
        uint64_t m_OverrideSceneCullingMask;
        const void* m_Scene;

        CopiableState();
        // The fields the component's Reset restores.
        void Reset();
    };

    // What stereo rendering saves and restores.
    struct MatrixState
    {
        Matrix4x4f worldToCamera;
        Matrix4x4f projection;
        Matrix4x4f skyboxProjection;
        bool implicitWorldToCamera;
        int32_t projectionMatrixMode;
        bool implicitSkyboxProjection;
    };

    Camera(MemLabelId label, ObjectCreationMode mode);
    ~Camera() override;

    static void InitializeClass();
    static void CleanupClass();
    // Older data stored the orthographic flag as "is ortho graphic".
    static void RegisterNameConversions();

    // ---- object life -----------------------------------------------------------------
    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Every constructed camera not yet cleaned up (order not kept).
    static const dynamic_array<Camera*>& GetAllCameras();

    // ---- settings ------------------------------------------------------------------------
    float GetNear() const { return m_State.m_NearClip; }
    void SetNear(float value);
    float GetFar() const { return m_State.m_FarClip; }
    void SetFar(float value);
    float GetOrthographicSize() const { return m_State.m_OrthographicSize; }
    void SetOrthographicSize(float value);
    bool GetOrthographic() const { return m_State.m_Orthographic; }
    void SetOrthographic(bool value);
    float GetVerticalFieldOfView() const { return m_State.m_FieldOfView; }
    void SetVerticalFieldOfView(float degrees);
    float GetAspect() const { return m_State.m_Aspect; }
    void SetAspect(float aspect);
    // Aspect from the camera rectangle (1 when its height is 0); implicit again.
    void ResetAspect();
    bool GetImplicitAspect() const { return m_State.m_ImplicitAspect; }
    const Rectf& GetNormalizedViewportRect() const { return m_State.m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    float GetDepth() const { return m_State.m_Depth; }
    // Re-lists the camera so the render manager's depth order holds.
    void SetDepth(float depth);
    const ColorRGBAf& GetBackgroundColor() const { return m_State.m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_State.m_BackGroundColor = color; }
    uint32_t GetClearFlags() const { return m_State.m_ClearFlags; }
    void SetClearFlags(int flags) { m_State.m_ClearFlags = uint32_t(flags); }
    uint32_t GetCullingMask() const { return m_State.m_CullingMask.m_Bits; }
    void SetCullingMask(uint32_t mask) { m_State.m_CullingMask.m_Bits = mask; }
    int GetRenderingPath() const { return m_State.m_RenderingPath; }
    void SetRenderingPath(int path) { m_State.m_RenderingPath = path; }
    // The path actually used: the camera's own, or the active tier's from
    // the graphics settings when the camera's is -1 (forward without them).
    int CalculateRenderingPath() const;
    int GetDepthTextureMode() const { return m_State.m_DepthTextureMode; }
    void SetDepthTextureMode(int mode) { m_State.m_DepthTextureMode = mode; }
    int GetTargetDisplay() const { return m_State.m_TargetDisplay; }
    int GetTargetEye() const { return m_State.m_TargetEye; }
    int GetCameraType() const { return m_State.m_CameraType; }
    void SetCameraType(int type) { m_State.m_CameraType = type; }
    bool GetHDR() const { return m_State.m_HDR; }
    void SetHDR(bool hdr) { m_State.m_HDR = hdr; }
    bool GetAllowMSAA() const { return m_State.m_AllowMSAA; }
    bool GetAllowDynamicResolution() const { return m_State.m_AllowDynamicResolution; }
    bool GetForceIntoRT() const { return m_State.m_ForceIntoRT; }
    bool GetOcclusionCulling() const { return m_State.m_OcclusionCulling; }
    void SetOcclusionCulling(bool value) { m_State.m_OcclusionCulling = value; }
    float GetStereoSeparation() const;
    float GetStereoConvergence() const { return m_State.m_StereoConvergence; }
    int GetGateFit() const { return m_State.m_GateFitMode; }
    const Vector2f& GetSensorSize() const { return m_State.m_SensorSize; }
    const Vector2f& GetLensShift() const { return m_State.m_LensShift; }
    float GetFocalLength() const { return m_State.m_FocalLength; }
    bool GetUsePhysicalProperties() const { return m_State.m_projectionMatrixMode == kProjectionMatrixModePhysicalProperties; }
    int GetProjectionMatrixMode() const { return m_State.m_projectionMatrixMode; }
    // Puts the camera in physical mode (or back to implicit) and recomputes.
    void SetUsePhysicalProperties(bool physical);
    void SetSensorSize(const Vector2f& size);
    void SetLensShift(const Vector2f& shift);
    void SetGateFit(int mode);
    void SetFocalLength(float focalLength);
    float GetGateFittedFieldOfView() const { return m_GateFittedFieldOfView; }
    const Vector2f& GetGateFittedLensShift() const { return m_GateFittedLensShift; }
    const float* GetLayerCullDistances() const { return m_State.m_LayerCullDistances; }
    uint64_t GetSceneCullingMask() const;
    const Vector3f& GetVelocity() const { return m_State.m_Velocity; }
    Shader* GetReplacementShader() const;
    const CopiableState& GetState() const { return m_State; }
    bool IsCurrentlyRendering() const { return m_IsCurrentlyRendering; }
    // Whether this camera's frame renders shadows at all (quality and device).
    bool CalculateCanDoShadows() const;
    // The transform's world position (the origin without a transform).
    Vector3f GetPosition() const;

    // ---- targets ---------------------------------------------------------------------------
    // The serialized target texture, resolved (null when none or gone).
    RenderTexture* GetTargetTexture() const;
    // A texture (created if needed) or null for the back buffer; the camera
    // moves between the render manager's lists when that changes.
    void SetTargetTexture(RenderTexture* texture);
    // A second colour target beside the target texture: fragment output 1
    // lands in it, in the same render. Found again (and created if needed)
    // at every render, so it follows a texture whose surfaces were made
    // again; used only while it is a live render texture other than the
    // target texture, of its size. SetTargetTexture ends it; null ends it.
    void SetSecondTargetTexture(RenderTexture* texture);
    RenderTexture* GetSecondTargetTexture() const { return ResolveRenderTexture(m_SecondTargetTextureID); }
    void SetTargetBuffers(int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth, RenderTexture** textures);
    void SetTargetTextureBuffers(RenderTexture* texture, int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                 RenderTexture** textures);
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }
    int GetTargetColorBufferCount() const { return m_State.m_TargetColorBufferCount; }
    RenderSurfaceHandle GetTargetColorBuffer(int index) const { return m_State.m_TargetColorBuffers[index]; }
    RenderSurfaceHandle GetTargetDepthBuffer() const { return m_State.m_TargetDepthBuffer; }
    bool HasExplicitTargetBuffers() const { return m_ExplicitTargetBuffers; }
    // Binds what this render draws into; true when that is the back buffer.
    bool ApplyRenderTexture();
    // The cameras' entries of the render-target environment (dying textures
    // and surfaces, the current camera's pixel rectangle for the temporary
    // pool's camera size and for back-buffer viewports); cleared when not
    // installing. The class initialisation installs them.
    static void FillRenderTargetHooks(RenderTargetEnvironment& environment, bool install);
    // Hooks of the render-texture code: a dying texture or surface stops
    // being any camera's target.
    static void OnRenderTextureDestroyed(RenderTexture* texture);
    static void OnRenderSurfaceDestroyed(RenderSurfaceBase* surface, RenderTexture* texture);

    // ---- bounded drawing -------------------------------------------------------------------
    // A camera whose picture changes only around one object clears and
    // draws only there: inside the screen box of a mesh renderer's bounds
    // (the mesh's local bounds through the renderer's transform) as the
    // projecting camera sees them, grown by `margin` pixels and cut to the
    // camera's render rectangle. The box is found at every render, so it
    // follows the mesh; pixels outside it keep what the target held. A
    // renderer ID of 0 draws the whole rectangle again; a projector ID of 0
    // (or a projector that is gone) projects with this camera. When the
    // renderer or its mesh is gone, or a corner of the bounds is not in
    // front of the projector, the render covers the whole rectangle. Main
    // thread, like every camera setting.
    void SetBoundedDrawing(int32_t rendererInstanceID, int32_t projectorInstanceID, int32_t margin);
    // One more object for a camera whose picture changes around several:
    // it draws the smallest rectangle holding every object's box (each
    // found as SetBoundedDrawing's one, with its own projector and margin;
    // boxes outside the view add nothing) and the whole rectangle when any
    // box cannot be found. On a camera without objects it is the first, as
    // with SetBoundedDrawing; a renderer ID of 0 removes them all (the whole
    // rectangle again), as SetBoundedDrawing(0, ...) does. A camera holds at most kMaxBoundedDrawingEntries objects:
    // one more makes it draw the whole rectangle until the next
    // SetBoundedDrawing. Main thread.
    void AddBoundedDrawing(int32_t rendererInstanceID, int32_t projectorInstanceID, int32_t margin);
    static constexpr size_t kMaxBoundedDrawingEntries = 64;
    bool HasBoundedDrawing() const { return !m_BoundedEntries.empty(); }
    // The objects bounding the drawing, first the one SetBoundedDrawing set.
    const std::vector<BoundedDrawingEntry>& GetBoundedDrawingEntries() const { return m_BoundedEntries; }
    int32_t GetBoundedRendererID() const { return m_BoundedEntries.empty() ? 0 : m_BoundedEntries.front().rendererInstanceID; }
    int32_t GetBoundedProjectorID() const { return m_BoundedEntries.empty() ? 0 : m_BoundedEntries.front().projectorInstanceID; }
    int32_t GetBoundedMargin() const { return m_BoundedEntries.empty() ? 0 : m_BoundedEntries.front().margin; }
    // The box the last render drew into, in fractions of the render
    // rectangle (x, y lower-left, x, y upper-right); the whole rectangle
    // (0, 0, 1, 1) for a camera without bounded drawing or before its first
    // render, an empty box (x >= z) when the object was outside the view.
    Vector4f GetLastDrawnBox() const { return m_LastDrawnBox; }
    // The picture the target takes outside the box: a bounded render first
    // copies this render texture whole into its target (a memory copy, no
    // shading), so a pass that writes one picture over another needs to
    // shade only the box. The copy needs the device's texture copies and a
    // texture of the target's size and colour format that is not the target
    // itself; without them the render covers the whole rectangle, which is
    // always a correct picture. 0 (the default) copies nothing: pixels
    // outside the box keep what the target held. Main thread.
    void SetBoundedBase(int32_t renderTextureInstanceID) { m_BoundedBaseID = renderTextureInstanceID; }
    int32_t GetBoundedBaseID() const { return m_BoundedBaseID; }
    // Where the bounded base is needed: a camera whose target is read only
    // inside the boxes of some objects (its readers' boxes) names each one
    // here, found as AddBoundedDrawing finds its boxes (its own projector
    // and margin, in pixels of this camera's render rectangle, at every
    // render), and each bounded render then copies only the smallest
    // rectangle holding those boxes and its own drawing box; the rest of
    // the target keeps whatever it held, so the caller must know that
    // nothing reads it there. With no object (the default), an object
    // whose box cannot be found, more than kMaxBoundedDrawingEntries
    // objects (until the list is emptied), or a target with mip levels, the
    // base is copied whole. A renderer ID of 0 empties the list. Main
    // thread.
    void AddBoundedBaseRegion(int32_t rendererInstanceID, int32_t projectorInstanceID, int32_t margin);
    const std::vector<BoundedDrawingEntry>& GetBoundedBaseRegion() const { return m_BaseRegionEntries; }
    // The part of its target the last render's base copy covered, in
    // fractions of the target (x, y lower-left, x, y upper-right); (0, 0,
    // 0, 0) when the last render copied no base.
    Vector4f GetLastBaseCopyBox() const { return m_LastBaseCopyBox; }
    // The picture a camera that renders to the screen starts from: a 2D
    // texture of the screen's size whose first row is its top (as camera
    // images are uploaded), copied whole onto the screen at the start of
    // each render (a memory copy where the device has one, never shaded),
    // in place of the colour clear; what the camera draws then goes over
    // it. Only a texture the device can copy so is taken: SetBaseImage
    // returns false and keeps none for any other (another size or stored
    // layout, a device without such copies, a camera with a target texture
    // or a partial viewport), so the caller draws the picture itself.
    // 0 removes it. A render whose copy fails after all clears as usual.
    // Main thread.
    bool SetBaseImage(int32_t textureInstanceID);
    int32_t GetBaseImageID() const { return m_BaseImageID; }
    // The base image's own pixels on the CPU, for the next render only:
    // rows top first, four bytes a pixel in the base texture's channel
    // order, `size` bytes (at least its width x height x 4), and the
    // `rectCount` parts of the view (fractions, x, y lower-left, x, y
    // upper-right; at most PresentBaseImage::kMaxRects) the render draws
    // over the picture; outside them it draws nothing. Where the device
    // takes them (GfxDevice::SetPresentBase) and no later camera draws
    // onto the screen, the render neither copies the base image nor
    // clears, and the frame's present fills the screen from the pixels and
    // reads back only those parts. The pixels must stay as given until the
    // render starts, where they are read. Otherwise the base image is first
    // refilled from them, where it is a texture that takes its bytes
    // straight to the GPU (not readable: Texture2D::UploadRawTextureDataToGpu),
    // and then copied, so the caller that lends them need not have uploaded
    // them; a readable texture is copied as it stands. False, nothing kept,
    // for null pixels, too many parts or a part outside [0, 1]. Main thread.
    bool SetBaseImagePixels(const uint8_t* pixels, size_t size, const Vector4f* rects, int rectCount);
    // With the base pixels of the next render, what it draws over them
    // inside their parts: the change plane of `chainTextureID` over
    // `videoTextureID` (textures of half the view's width and height, drawn
    // before this render and not again before the present), and nothing
    // else. Where every part is whole pixels and no pixel lies in two, and
    // the device computes that change at present byte for byte as it would
    // draw it (GfxDevice::SetPresentBaseWithChange), the render draws
    // nothing; everywhere else it draws as without this call (over the
    // base given to the present without the change, or copied), so a
    // refusal never loses the change. The textures stay the caller's; they
    // are not kept past that render. False, nothing kept, without base
    // pixels given first or for an id that is no texture. Main thread.
    bool SetBaseImageChange(int32_t chainTextureID, int32_t videoTextureID);
    // Whether the last render left its base image to the present.
    bool GetBaseImagePresented() const { return m_BaseImagePresented; }
    // Whether the last render started from its base image.
    bool GetBaseImageCopied() const { return m_BaseImageCopied; }
    // The box of the next render in pixels of `rect` (exposed for tests).
    RectInt CalculateBoundedDrawingRect(const Rectf& rect) const;
    // The box the next render will draw into as the scene stands now, in
    // fractions as GetLastDrawnBox's: the renderers' bounds are brought up
    // to date first, as the render does, so a caller that asks just before
    // the render (its pre-render callback) gets the render's own box. The
    // whole target when not bounded, and for a camera with a bounded base
    // (whose copy may fall back to the whole target). Main thread.
    Vector4f GetNextDrawnBox();

    // ---- pixel rectangles ----------------------------------------------------------------
    Rectf GetCameraTargetRect(bool stereoLookup, bool scaled) const;
    Rectf GetCameraRect(bool scaled) const;
    RectInt GetScreenViewportRectInt(bool scaled) const;
    Rectf GetRenderRectangle() const;
    bool IsRenderingToScalableBuffer() const;
    bool IsValidToRender() const;

    // ---- stereo (no XR device here) ---------------------------------------------------------
    bool GetStereoEnabled() const;
    bool GetStereoSingleCullEnabled() const;
    bool UsesStereoRenderTarget() const { return false; }
    int GetSinglePassStereo() const { return 0; }

    // ---- view and projection (CameraProjection.cpp) --------------------------------------
    void GetImplicitWorldToCameraMatrix(Matrix4x4f& out) const;
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    static void CalculateMatrixShaderProps(const Matrix4x4f& view, Matrix4x4f& worldToCamera, Matrix4x4f& cameraToWorld);

    const Matrix4x4f& GetProjectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void GetImplicitProjectionMatrix(float nearPlane, float farPlane, float fieldOfView, float aspect, Matrix4x4f& out) const;
    const Matrix4x4f& GetNonJitteredProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    const Matrix4x4f& GetCullingMatrix() const;
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    static bool IsObliqueProjection(const Matrix4x4f& matrix) { return matrix[2] != 0.0f || matrix[6] != 0.0f; }
    float GetVerticalFieldOfViewAnimated() const;

    void CalculateProjectionParamsFromPhysicalProperties();
    void CalculateGateFitParams();
    static void CalculateProjectionMatrixFromPhysicalProperties(Matrix4x4f& out, float focalLength, const Vector2f& sensorSize,
                                                                Vector2f lensShift, float nearPlane, float farPlane, float aspect, int gateFit);

    void GetSkyboxProjectionMatrix(float nearPlane, Matrix4x4f& out) const;

    const Matrix4x4f& GetStereoViewMatrix(int eye) const { return m_State.m_StereoViewMatrices[eye & 1]; }
    const Matrix4x4f& GetStereoProjectionMatrix(int eye) const { return m_State.m_StereoProjectionMatrices[eye & 1]; }
    const Matrix4x4f& GetStereoWorldToClipMatrix(int eye) const;

    void SaveMatrixState(MatrixState& state) const;
    void RestoreMatrixState(const MatrixState& state);

    // Motion vectors: the previous frame's view-projection.
    void InitializePreviousViewProjectionMatrix();
    void StashLastUsedViewProjectionMatrix(const Matrix4x4f& matrix) { m_LastUsedViewProjectionMatrix = matrix; }
    void UpdatePreviousViewProjectionMatrix();
    const Matrix4x4f& GetPreviousViewProjectionMatrix() const { return m_PreviousViewProjectionMatrix; }

    // Six planes (left, right, bottom, top, near, far) as (normal, distance)
    // with normals pointing inwards; see the source for the near and far rule.
    void CalculateFrustumPlanes(Vector4f planes[6], const Matrix4x4f& matrix, float farDistance, float& baseFarDistance,
                                bool forceAxisPlanes) const;
    void GetFrustumPlaneSizeAt(float distance, float& width, float& height) const;
    float CalculateFarPlaneWorldSpaceLength() const;

    // ---- conversions (eye: 0 left, 1 right, 2 mono) ---------------------------------------
    Vector3f ScreenToWorldPoint(const Vector3f& screen, int eye = kCameraEyeMono) const;
    Vector3f ViewportToWorldPoint(const Vector3f& viewport, int eye = kCameraEyeMono) const;
    // A viewport point at distance viewport.z in front of the camera, in
    // camera space with z the distance (positive in front).
    Vector3f ViewportToCameraPoint(const Vector3f& viewport, int eye = kCameraEyeMono) const;
    Vector3f WorldToViewportPoint(const Vector3f& world, int eye = kCameraEyeMono) const;
    void CalculateViewportRayVectors(const Rectf& normalized, float distance, int eye, Vector3f out[4]) const;

    // ---- culling (CameraCulling.cpp) --------------------------------------------------------
    enum CullingOption : uint32_t
    {
        kCullFlagForceEvenIfCameraIsNotActive = 1,
        kCullFlagOcclusionCull = 2,
        kCullFlagNeedsLighting = 4,
        kCullFlagNeedsReflectionProbes = 8,
        kCullFlagStereo = 16,
    };
    // Culls with lights and reflection probes (and occlusion when the
    // camera asks for it) after sending "OnPreCull".
    void Cull(CullResults& results, uint32_t options = 0);
    // A stand-alone cull: runs for a disabled camera too; the replacement
    // shader and tag (may be null / empty) go into the request.
    void StandaloneCull(Shader* replacementShader, const char* replacementTag, CullResults& results);
    // The cull itself. Refused, with "Recursive culling with the same
    // camera is not possible for camera with name '%s'.", while this
    // camera's own cull runs; nothing happens for a camera not valid to
    // render or one that "OnPreCull" turned off (results stay unculled).
    void CustomCull(const CameraCullingParameters& request, CullResults& results, bool sendOnPreCull);
    // Frustum planes, LOD parameters, masks and layer cull distances.
    void CalculateCullingParameters(CullingParameters& parameters) const;
    // "OnPreCull" to the game object, then the script pre-cull callback;
    // false when the cull must not go on.
    bool SendOnPreCullMessage(uint32_t cullingOptions);
    bool IsCulling() const { return m_IsCulling; }

    // ---- rendering (CameraRender.cpp) --------------------------------------------------------
    enum RenderFlag : uint32_t
    {
        kRenderFlagStandalone = 1,
        kRenderFlagSinglePassStereoDoubleWide = 2,
        kRenderFlagSetRenderTarget = 4,
        kRenderFlagStandaloneNoRestore = 16,
        kRenderFlagDontSendMessages = 64,
        kRenderFlagSinglePassStereoInstancing = 256,
        kRenderFlagSinglePassStereoMultiview = 512,
    };
    typedef void (*RenderCallback)();

    // What draws the camera's frame between the pre- and post-render parts.
    class PerformRenderFunction
    {
    public:
        virtual ~PerformRenderFunction() = default;
        virtual void Perform(Camera& camera, int renderingPath, CullResults& results) = 0;
    };
    // Runs the camera's render loop.
    class DefaultPerformRenderFunction : public PerformRenderFunction
    {
    public:
        static DefaultPerformRenderFunction& Instance();
        void Perform(Camera& camera, int renderingPath, CullResults& results) override;
    };

    // Renders one culled camera (see CameraRender.cpp for the order). A null
    // function takes the default one.
    void CustomRender(CullResults& results, ShaderPassContext& passContext, uint32_t renderFlags, PerformRenderFunction* perform,
                      RenderCallback afterLensFlares, RenderCallback afterImageFilters);
    void DoRender(CullResults& results, uint32_t renderFlags, PerformRenderFunction* perform);
    void PreMultiCustomRender(CullResults& results, uint32_t renderFlags, bool suppressMarker);
    void PostMultiCustomRender(uint32_t renderFlags, bool suppressMarker);
    CameraRenderingParams ExtractCameraRenderingParams() const;
    void SetupRender(ShaderPassContext& passContext, const CameraRenderingParams& params, uint32_t renderFlags);
    void SetupRender(ShaderPassContext& passContext, uint32_t renderFlags);
    void SetRenderTargetAndViewport();
    void SetCameraShaderProps(ShaderPassContext& passContext, const CameraRenderingParams& params);
    bool CalculateUsingHDR() const;
    bool GetUsingHDR() const { return m_State.m_UsingHDR; }
    void SetActiveVRUsage() const;
    // The clear of the frame (flags and background colour); colorOnly keeps
    // depth and stencil.
    void ClearNoSkybox(bool colorOnly);
    // Clears the current target: 1 (skybox) and 2 colour, depth and stencil
    // (1 with a skybox material: depth and stencil), 3 depth and stencil,
    // 4 nothing; colorOnly keeps only the colour part.
    void ClearFramebuffer(int clearMode, const Rectf& rect, const ColorRGBAf& color, bool hasSkybox, bool colorOnly);
    // Nothing without a skybox material or unless the camera clears to the sky.
    void RenderSkybox();
    // The render settings' skybox material (no skybox component is
    // registered in this build); null when it does not resolve.
    Material* GetSkyboxMaterial() const;
    void UpdateDepthTextures(CullResults& results, uint32_t renderFlags);
    void CleanupDepthTextures();
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
    RenderTexture* GetBuiltinRenderTexture(int type) const;
    void DoRenderPostLayers(uint32_t renderFlags, RenderCallback callback);
    // The lights' lens flares, when the camera's game object has an enabled
    // flare layer (FlareLayer.h). Single-pass stereo does not exist here:
    // one pass with the camera's view matrix.
    void RenderLensFlares();
    // Copies what the real target holds into the current (intermediate)
    // texture so that the camera draws over it.
    void ResolveLastTargetToCurrentTarget();
    void UpdateVelocity();
    void CleanupAfterRendering();
    // No XR device: single-pass stereo never switches on.
    void BeginSinglePassStereo(ShaderPassContext& passContext, uint32_t renderFlags) { (void)passContext; (void)renderFlags; }
    void EndSinglePassStereo(ShaderPassContext& passContext) { (void)passContext; }
    bool GetRenderLoopJittered() const { return m_RenderLoopJittered; }

    RenderLoop& GetRenderLoop() const { return *m_RenderLoop; }
    RenderEventsContext& GetRenderEvents() const { return *m_RenderEvents; }
    ShadowMapCache* GetShadowMapCache() const { return m_ShadowMapCache; }
    // Runs the command buffers of a camera event (all masks).
    void ExecuteCommandBuffers(int event) const;

    // ---- stand-alone and cubemap rendering (CameraStandaloneRender.cpp) --------------------
    // Renders the camera once, outside the render manager's stacks, with
    // the device state and current camera saved and put back (render flag
    // 16: the caller does that). A replacement shader sends no pre- and
    // post-render messages. A second stand-alone render of the same camera
    // started meanwhile does nothing.
    void StandaloneRender(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag);
    void StandaloneCustomRender(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag, PerformRenderFunction* perform);
    // Renders the faces of `faceMask` (bit i: face i, in the order +x, -x,
    // +y, -y, +z, -z) into a readable cubemap texture or a cube render
    // texture; false (with an error) when the target is unusable. The
    // camera's settings are its own again afterwards.
    bool StandaloneRenderToCubemap(Texture* texture, int faceMask, CullingNodeFilter filter, void* filterUserData, int supersampling, int eye);
    // Renders this camera alone through the active scriptable pipeline.
    void CustomRenderWithPipeline(ShaderPassContext& passContext, CullingNodeFilter filter, void* filterUserData);
    bool IsStandaloneRendering() const { return m_IsStandaloneRendering; }

    // ---- image filters -------------------------------------------------------------------
    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(const ImageFilter& filter);
    bool HasImageFilters() const;
    int GetCommandBufferImageFilterCount() const;

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    friend struct CameraProjectionCache;

    Transform* GetTransformPtr() const;
    void SetDirty() { m_State.m_DirtyProjectionMatrix = true; m_State.m_DirtySkyboxProjectionMatrix = true; }
    bool HasAnyTarget() const;
    void ReRegister();
    static RenderTexture* ResolveRenderTexture(int32_t instanceID);
    const Matrix4x4f& GetProjectionForEye(int eye) const;
    Matrix4x4f GetViewForEye(int eye) const;
    // Bounded drawing around one render: the base copied into the target,
    // the scissor on, then off again.
    void BeginBoundedDrawing();
    // Copies the bounded base into the current target (where the base
    // region says, found through `boxes`, the render's, and always over
    // `drawn`, the render's box in pixels of its rectangle); true when there
    // is no base or it was copied, false when it cannot be (draw whole).
    bool CopyBoundedBase(GfxDevice& device, BoundedDrawingBoxes& boxes, const RectInt& drawn);
    // The base image's texture when the device can copy it onto the
    // screen as this camera renders now; null otherwise.
    Texture* CopyableBaseImage(int32_t textureInstanceID) const;
    // Lends the base pixels given for this render to the device's present;
    // whether it took them.
    bool PresentBaseFromPixels(GfxDevice& device, Texture& base);
    // Lends `image` with the change given for this render
    // (SetBaseImageChange) where it can be computed; whether the device
    // took both.
    bool PresentBaseWithChange(GfxDevice& device, const PresentBaseImage& image);
    // The present did not take the base pixels: they go into the base
    // texture before it is copied (see SetBaseImagePixels).
    void RefillBaseFromPixels(Texture& base);
    void EndBoundedDrawing();

    mutable CopiableState m_State;
    // A render asks for the same implicit view, its inverse and the
    // projection's inverse many times: each is kept with its inputs
    // (CameraMatrixMemo.h), so an unchanged camera computes them once.
    mutable TransformChainMemo m_ImplicitViewMemo;
    mutable MatrixInverseMemo m_CameraToWorldMemo;
    MatrixInverseMemo m_InverseProjectionMemo;

    RenderLoop* m_RenderLoop = nullptr;
    RenderEventsContext* m_RenderEvents = nullptr;
    // The shadow maps drawn for this camera in its current render, by light
    // (owned; emptied, its textures released, after every render).
    ShadowMapCache* m_ShadowMapCache = nullptr;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    bool m_RenderLoopJittered = true;
    bool m_IsCurrentlyRendering = false;
    bool m_StereoRenderingInProgress = false;
    bool m_IsStandaloneRendering = false;
    bool m_IsCulling = false;
    bool m_HasNonJitteredProjection = false;
    bool m_HasStereoNonJitteredProjection[2] = {false, false};
    bool m_ExplicitTargetBuffers = false;
    int32_t m_SecondTargetTextureID = 0;
    RenderTexture* m_CurrentTargetTexture = nullptr;
    Matrix4x4f m_PreviousViewProjectionMatrix;
    Matrix4x4f m_LastUsedViewProjectionMatrix;
    Matrix4x4f m_NonJitteredProjectionMatrix;
    // Bounded drawing: the renderers, their projecting cameras and margins, the pixel box of the render under way (while
    // m_BoundedDrawingActive) and the last render's box as fractions.
    std::vector<BoundedDrawingEntry> m_BoundedEntries;
    // More objects were named than a camera keeps: the whole rectangle until
    // the next SetBoundedDrawing.
    bool m_BoundedOverflow = false;
    int32_t m_BoundedBaseID = 0;
    // The base region's objects; m_BaseRegionOverflow: more were named than
    // it keeps, so the base is copied whole until the list is emptied.
    std::vector<BoundedDrawingEntry> m_BaseRegionEntries;
    bool m_BaseRegionOverflow = false;
    Vector4f m_LastBaseCopyBox = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    int32_t m_BaseImageID = 0;
    bool m_BaseImageCopied = false;
    // The base pixels given for the next render (SetBaseImagePixels).
    const uint8_t* m_BasePixels = nullptr;
    size_t m_BasePixelsSize = 0;
    int m_BasePixelRectCount = 0;
    Vector4f m_BasePixelRects[8];
    bool m_BaseImagePresented = false;
    // The change given for the next render's base (SetBaseImageChange; 0: none).
    int32_t m_BaseChangeChainID = 0;
    int32_t m_BaseChangeVideoID = 0;
    bool m_BaseChangePresented = false;
    bool m_BoundedDrawingActive = false;
    RectInt m_BoundedDrawingRect = RectInt(0, 0, 0, 0);
    Vector4f m_LastDrawnBox = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    float m_GateFittedFieldOfView = 60.0f;
    Vector2f m_GateFittedLensShift = Vector2f(0.0f, 0.0f);
};

// Projection of single points (the rectangle is a pixel rectangle).
// CameraProject: false and a zero point when the point's w vanishes;
// otherwise the pixel position and, as z, the distance in front of the camera.
bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip, const RectInt& viewport,
                   Vector3f& out);
// CameraUnProject: the world point at distance screen.z in front of the
// camera under the pixel; false and a zero point when it cannot be found.
bool CameraUnProject(const Vector3f& screen, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld, const RectInt& viewport,
                     Vector3f& out);

// Repeated world-to-viewport conversions of one camera view.
struct CameraProjectionCache
{
    Rectf rect;
    RectInt rectInt;
    Matrix4x4f cameraToWorld;
    Matrix4x4f worldToClip;
    bool rendersToScreen;

    CameraProjectionCache(const Camera& camera, int eye = kCameraEyeMono);
    Vector3f WorldToViewportPoint(const Vector3f& point) const;
};

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    // Bit 23 of a field's meta flags, as the stored layout records it.
    constexpr TransferMetaFlags kMetaBit23 = 0x00800000;
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    transfer.Transfer(m_State.m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_State.m_BackGroundColor, "m_BackGroundColor");
    int32_t projectionMatrixMode = m_State.m_projectionMatrixMode;
    transfer.Transfer(projectionMatrixMode, "m_projectionMatrixMode");
    m_State.m_projectionMatrixMode = projectionMatrixMode;
    int32_t gateFitMode = m_State.m_GateFitMode;
    transfer.Transfer(gateFitMode, "m_GateFitMode");
    m_State.m_GateFitMode = gateFitMode;
    transfer.Align();
    transfer.Transfer(m_State.m_SensorSize, "m_SensorSize", kFixedSizeValueMask);
    transfer.Transfer(m_State.m_LensShift, "m_LensShift", kFixedSizeValueMask);
    transfer.Transfer(m_State.m_FocalLength, "m_FocalLength", kMetaBit23);
    transfer.Transfer(m_State.m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_State.m_NearClip, "near clip plane");
    transfer.Transfer(m_State.m_FarClip, "far clip plane");
    transfer.Transfer(m_State.m_FieldOfView, "field of view", kMetaBit23);
    transfer.Transfer(m_State.m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_State.m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_State.m_Depth, "m_Depth");
    transfer.Transfer(m_State.m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_State.m_RenderingPath, "m_RenderingPath", kMetaBit23);
    transfer.Transfer(m_State.m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_State.m_TargetDisplay, "m_TargetDisplay", kMetaBit23);
    int32_t targetEye = m_State.m_TargetEye;
    transfer.Transfer(targetEye, "m_TargetEye");
    m_State.m_TargetEye = targetEye;
    transfer.Transfer(m_State.m_HDR, "m_HDR");
    transfer.Transfer(m_State.m_AllowMSAA, "m_AllowMSAA");
    transfer.Transfer(m_State.m_AllowDynamicResolution, "m_AllowDynamicResolution", kMetaBit23);
    transfer.Transfer(m_State.m_ForceIntoRT, "m_ForceIntoRT");
    transfer.Transfer(m_State.m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_State.m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_State.m_StereoSeparation, "m_StereoSeparation");
}

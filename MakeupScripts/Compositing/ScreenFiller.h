#pragma once
// Fitting to the camera image and the screen. The compositing draws every
// filter's input on a quad (a Plane) in front of that filter's camera, and
// draws the makeup meshes and masks with perspective mesh and mask cameras;
// the camera image, the render targets (TextureSizeOptimizer) and the
// screen differ in size and aspect, so ScreenFiller scales every registered
// plane and camera to them: at registration when the sizes are known, and
// again every frame (its driver's LateUpdate).
//
// - Cameras get aspect W / H and the vertical field of view 2·atan(d / 3),
//   so they see a half-height of d at the planes' distance of 3.
// - A mode-0 plane shows an uncropped image held in the part
//   [0, IW/TW] × [0, IH/TH] of its texture: it gets the image's aspect and
//   those texture coordinates, flipped vertically. Its texture coordinates
//   are rewritten only when the image or texture size changed since they
//   were last written (or the plane's mesh or mode changed); scaling is
//   redone every frame. A mode-1 plane (already cropped to the target's
//   proportions) covers the whole view.
// - FillScreen picks, per the target's and the image's aspect, the fit that
//   leaves no part of the view uncovered.
//
// The sizes come from the game loop with each camera frame; while one of
// the four is 0 nothing is fitted. The filler belongs to the compositing
// context; planes remove themselves when destroyed, cameras leave through
// CameraGameObjectUtils::DeleteCamera. Main thread only.
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/RenderTargetSize.h"

#include <array>
#include <optional>
#include <vector>

namespace tavrin::compositing
{
class ScreenFiller;

enum class FillStrategy : int32_t
{
    FillY = 0,
    FillX = 1,
    FillScreen = 2,
};

// The quad component: a 2 × 2 quad in its own xy plane with its renderer
// and mesh filter.
class Plane : public Behaviour
{
public:
    Plane(ScreenFiller& filler, Scene& scene) : m_Filler(filler), m_Scene(scene) {}

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    // Writes the quad (vertices, triangles, texture coordinates) into the
    // mesh filter's mesh.
    void SetPlaneMesh();

    MeshFilter* GetMeshFilter() const { return m_MeshFilter; }
    SceneRenderer* GetMeshRenderer() const { return m_MeshRenderer; }
    // 0: uncropped image (texture coordinates trimmed); 1: cropped texture.
    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t mode);

    static constexpr std::array<Vector3, 4> kVertices = {Vector3{-1, -1, 0}, Vector3{1, -1, 0}, Vector3{-1, 1, 0}, Vector3{1, 1, 0}};
    static constexpr std::array<Vector2, 4> kTexCoords = {Vector2{0, 0}, Vector2{1, 0}, Vector2{0, 1}, Vector2{1, 1}};
    static constexpr std::array<int32_t, 6> kTriangles = {0, 3, 1, 0, 2, 3};

private:
    friend class ScreenFiller;
    ScreenFiller& m_Filler;
    Scene& m_Scene;
    MeshFilter* m_MeshFilter = nullptr;
    SceneRenderer* m_MeshRenderer = nullptr;
    int32_t m_Mode = 1;
    // The (IW, IH, TW, TH) the texture coordinates were last written for.
    std::optional<std::array<int32_t, 4>> m_TexCoordsFor;
};

// A rectangle in fractions of the camera image: x from the left, y from
// the top.
struct ImageRegion
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

class ScreenFiller
{
public:
    explicit ScreenFiller(Scene& scene) : m_Scene(scene) {}

    // Sizes of the current camera frame (set by the game loop).
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    int32_t TexWidth = 0;
    int32_t TexHeight = 0;
    FillStrategy fillStrategy = FillStrategy::FillScreen;

    void AddPlane(Plane& plane);
    void RemovePlane(Plane& plane);
    void AddCamera(SceneCamera& camera);
    void RemoveCamera(SceneCamera& camera);

    void Fill(SceneCamera& camera);
    void Fill(Plane& plane);
    void FillX(SceneCamera& camera);
    void FillY(SceneCamera& camera);
    void FillScreen(SceneCamera& camera);
    void FillX(Plane& plane);
    void FillY(Plane& plane);
    void FillScreen(Plane& plane);
    // Trims the plane's texture coordinates to the image part of its
    // texture, when the sizes differ from those last written.
    void CalculateTextureCoordinates(Plane& plane);
    static void ScaleMesh(MeshFilter& filter, float x, float y);

    // Refits every registered camera, then every plane.
    void LateUpdate();

    bool HasSizes() const { return ImageWidth != 0 && ImageHeight != 0 && TexWidth != 0 && TexHeight != 0; }
    const std::vector<Plane*>& VideoPlanes() const { return m_VideoPlanes; }
    const std::vector<SceneCamera*>& TrackingCameras() const { return m_TrackingCamera; }
    // The render-target size the fits use now.
    RenderTargetSize TargetSize() const;
    // The part of the camera image a fitted mode-0 plane shows across the
    // whole view, by the current sizes and strategy: centred, and past 0-1
    // on the sides a fit leaves uncovered. This is the framing of every
    // picture rendered after the camera image (a pass's read-back). None
    // while a size is 0.
    std::optional<ImageRegion> VisibleImagePart() const;

    // Planes lie at this distance in front of their camera.
    static constexpr float kPlaneDistance = 3.0f;
    static constexpr float kDegreesPerHalfAngle = 114.59156f;

private:
    void FitCamera(SceneCamera& camera, bool fitWidth);
    void FitPlane(Plane& plane, bool fitWidth);
    bool UseFillY() const;

    Scene& m_Scene;
    std::vector<Plane*> m_VideoPlanes;
    std::vector<SceneCamera*> m_TrackingCamera;
};

// Runs the filler's per-frame refit; one in the scene.
class ScreenFillerDriver : public Behaviour
{
public:
    explicit ScreenFillerDriver(ScreenFiller& filler) : m_Filler(filler) {}
    void LateUpdate() override { m_Filler.LateUpdate(); }

private:
    ScreenFiller& m_Filler;
};
} // namespace tavrin::compositing

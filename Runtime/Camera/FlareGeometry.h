#pragma once
// Lens flares: a chain of textured sprites along the line from a source's
// place on screen through the centre of the view. The manager keeps one
// entry per source (its index is the flare handle; released entries are
// reused) and per camera one visibility value per entry that fades towards
// 0 or 1. The element writers below turn one flare element into a quad.
//
// Thread: entries and visibility tables belong to the main thread; the
// step and writer functions are pure and run on any thread. Nothing throws.
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Camera/TransformReplacementWatch.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>

class Material;
class Texture;
class Transform;
struct SharedGeometryJobData;
struct FlareElement;
struct FlareManagerUpdateJobData;
struct TransformAccess;

struct FlareVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(FlareVertex) == 24, "flare vertex is 24 bytes");

class FlareManager
{
public:
    enum OwnerType { kLensFlare = 0, kLight = 1 };

    struct FlareEntry
    {
        ColorRGBAf color = ColorRGBAf(0, 0, 0, 0);
        Vector3f position = Vector3f(0, 0, 0);
        int flare = 0; // instance ID of the flare asset, 0 = none
        Transform* transform = nullptr; // not owned
        uint32_t layerMask = 0xFFFFFFFFu;
        uint32_t ignoredLayerMask = 0xFFFFFFFFu;
        float brightness = 0.0f;
        float fadeSpeed = 3.0f;
        OwnerType ownerType = kLight;
        bool directional = false;
        bool used = true;
    };

    FlareManager();
    ~FlareManager();
    FlareManager(const FlareManager&) = delete;
    FlareManager& operator=(const FlareManager&) = delete;

    // Reuses the first released entry (its visibility reset to 0 for every
    // camera) or appends a new one; returns the handle.
    int AddFlare(OwnerType owner);
    // Marks the entry in use and stores the source's settings. A handle
    // AddFlare did not return is ignored.
    void UpdateFlare(int handle, int flareInstanceID, Transform* transform, bool directional, float brightness,
                     const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask, uint32_t ignoredLayerMask);
    // Releases the entry for reuse (its transform no longer watched); the
    // owner does this when it goes away.
    void ReleaseFlare(int handle);
    // Stores the entry's transform; the transform-replacement system of the
    // entry's owner kind stops watching the old one and watches the new one.
    void SetFlareTransform(FlareEntry& entry, Transform* transform);
    // A replaced transform: the light on its game object with a flare
    // handle points its entry at the new transform.
    static void HandleFlareTransformReplacement(const TransformAccess* accesses, uint32_t count);

    // The camera's visibility values, one per entry, made on first request.
    dynamic_array<float>& GetOrCreateCameraVisibility(int cameraID);
    // Null for a camera that never asked.
    dynamic_array<float>* FindCameraVisibility(int cameraID);
    void RemoveCamera(int cameraID);

    const dynamic_array<FlareEntry>& GetEntries() const { return m_Entries; }

    // What drawing reads of a flare asset. The flare assets (Flare.h)
    // resolve themselves by instance ID; a resolver installed here replaces
    // that (tests; null puts it back). The elements and texture must stay
    // alive while RenderFlares runs.
    struct FlareAsset
    {
        const FlareElement* elements = nullptr;
        int elementCount = 0;
        Texture* texture = nullptr;
        int32_t textureLayout = 0;
        bool useFog = false;
    };
    typedef bool (*AssetResolver)(int flareInstanceID, FlareAsset& out);
    static void SetAssetResolver(AssetResolver resolver);

    // Refreshes every entry's position and steps its visibility for the
    // render manager's current camera, ten entries per job, waiting for all.
    // No physics module exists here, so a source in the viewport counts as
    // unoccluded. Nothing for a camera without a visibility array.
    void Update();
    static void UpdateJob(FlareManagerUpdateJobData* data);
    // Makes the flare material from the graphics settings when needed.
    void LoadFlareMaterial();
    // Draws the current camera's flares: visibility stepped, visible flares
    // whose asset and texture resolve written by one geometry job each into
    // shared buffers, one draw per run of flares sharing a texture. `view`
    // is the camera's world-to-camera matrix. Device view and world
    // matrices are restored. Main thread.
    void RenderFlares(const Matrix4x4f& view);
    static void RenderGeometryJob(SharedGeometryJobData* data, unsigned int flare);
    static void ReleaseGeometryJobMem(SharedGeometryJobData* data);

private:
    dynamic_array<FlareEntry> m_Entries;
    core::hash_map<int, dynamic_array<float>*> m_Visibility;
    Material* m_Material = nullptr; // made on first draw, owned
    TransformReplacementWatch m_TransformWatch;
    int32_t m_MaterialID = 0;
};

// The one manager, made and destroyed with the render manager's class.
void InitializeFlareManager();
void CleanupFlareManager();
FlareManager* GetFlareManager();

// Steps `current` towards `target` by fadeSpeed x dt fading in and half of
// that fading out, clamped to [0, 1].
float StepFlareVisibility(float current, float target, float fadeSpeed, float dt);

// The texture rectangle of image `imageIndex` in texture layout `layout`,
// inset by half a texel `halfTexel`, flipped so uv0 is the low-u, top corner.
void GetFlareElementUVs(int layout, int imageIndex, const Vector2f& halfTexel, Vector2f& uv0, Vector2f& uv1);

// The four vertices of one element in view space around `centre`.
void SetupMonoFlareElement(FlareVertex* out, const Vector2f& extent, const Vector2f& uv0, const Vector2f& uv1,
                           const ColorRGBA32& color, const Vector3f& centre);

// Six indices per element (two triangles of its quad), relative to the
// flare's first vertex.
void WriteFlareIndices(uint16_t* out, int elementCount);

// One sprite of a flare asset, copied unchanged into the render data.
struct FlareElement
{
    int32_t imageIndex;
    float position;   // 0 at the source, 1 at the centre of the view
    float size;
    ColorRGBAf color;
    bool useLightColor;
    bool rotate;
    bool zoom;
    bool fade;
};
static_assert(sizeof(FlareElement) == 32, "a flare element is 32 bytes");

// What one flare's geometry depends on, copied at render time.
struct FlareRenderHeader
{
    Matrix4x4f view;
    Matrix4x4f inverseView;
    float brightness = 0.0f; // the entry's brightness x its visibility
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    int32_t textureLayout = 0;
    float fogDensity = 0.0f;
    float twiceNear = 0.0f;
    bool directional = false;
    bool useFog = false;
    Vector3f position = Vector3f(0, 0, 0); // world direction when directional
    Vector2f halfTexel = Vector2f(0, 0);
    int32_t elementCount = 0;
    bool stereo = false;
};

// Writes the flare's 4 vertices per element in view space (mono) and, when
// `indices` is given, its 6 indices per element. `vertices` may be null to
// write the indices only.
void WriteFlareGeometry(const FlareRenderHeader& header, const FlareElement* elements, FlareVertex* vertices,
                        uint16_t* indices, bool linearColorSpace);

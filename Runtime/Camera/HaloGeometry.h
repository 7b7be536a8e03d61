#pragma once
// Halos: glowing discs drawn around lights. The manager keeps one record per
// halo in creation order, identified by a handle; each frame the visible
// halos are packed into chunks of 64 and each is written as a 21-vertex
// strip (eight fan triangles around the centre, separated by degenerate
// triangles) so every halo of a camera goes out in one draw.
//
// Thread: records are created, changed and deleted on the main thread; the
// vertex writers are pure and run on any thread. Nothing here throws.
#include "Runtime/Camera/TransformReplacementWatch.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>

class CullResults;
struct TransformAccess;
class Material;
class Transform;
struct ShaderPassContext;
struct SharedGeometryJobData;

constexpr int kHaloVertexCount = 21;
constexpr int kHalosPerChunk = 64;

struct HaloVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(HaloVertex) == 24, "halo vertex is 24 bytes");

class HaloManager
{
public:
    enum OwnerType { kHaloComponent = 0, kLight = 1 };

    struct HaloData
    {
        Transform* transform = nullptr; // not owned
        Vector3f worldPosition = Vector3f(0, 0, 0);
        Vector3f viewPosition = Vector3f(0, 0, 0);
        ColorRGBA32 color = ColorRGBA32(0, 0, 0, 255);
        float size = 1.0f;
        int handle = 0;
        uint32_t layerMask = 1;
        OwnerType ownerType = kLight;
    };

    // Registers one transform-hierarchy system per owner kind, interested in
    // transform replacement (when the hierarchy dispatch exists).
    HaloManager();
    // Unregisters them and destroys the halo material it made.
    ~HaloManager();
    HaloManager(const HaloManager&) = delete;
    HaloManager& operator=(const HaloManager&) = delete;

    // Appends a record; its handle is one past the last record's (1 when
    // empty), so a handle is unique among live halos and never 0.
    int AddHalo(OwnerType owner);
    // Sets the record with that handle; an unknown handle is ignored.
    void UpdateHalo(int handle, Transform* transform, ColorRGBA32 color, float size, uint32_t layerMask);
    // Removes the record with that handle keeping the others' order; an
    // unknown handle changes nothing.
    void DeleteHalo(int handle);

    // Moves the watch of the record's owner-kind system from the old
    // transform to the new one, then stores it.
    void SetHaloTransform(HaloData& halo, Transform* transform);
    // A transform replaced another on its game object: the halo of that
    // game object's light takes the new transform (the watch moved with it).
    static void HandleHaloTransformReplacement(const TransformAccess* accesses, uint32_t count);

    const dynamic_array<HaloData>& GetHalos() const { return m_Halos; }
    bool HasAnyHalos() const { return !m_Halos.empty(); }
    // At least one record, and no replacement shader on the culling results
    // (a replacement pass draws no halos).
    bool HasAnyHalos(const CullResults* results) const;

    // Draws every visible halo of the render manager's current camera in one
    // draw: records culled on this thread, survivors copied into chunks of
    // 64, vertices written by one geometry job per chunk into a shared
    // dynamic buffer, one triangle strip with the built-in halo material.
    // `view` is the camera's world-to-camera matrix (or one eye's). The
    // device's view and world matrices are restored. Main thread.
    void RenderHalos(const CullResults* results, ShaderPassContext& context, const Matrix4x4f& view);
    // The geometry job of one chunk and the release of the render-time block
    // (any thread; they touch only the block).
    static void RenderGeometryJob(SharedGeometryJobData* data, unsigned int chunk);
    static void ReleaseGeometryJobMem(SharedGeometryJobData* data);

    // Refreshes each record's view position from `worldPositions` (one per
    // record) and returns in `visible` the indices of the halos at least
    // their size in front of the camera whose layer the camera sees.
    void CullHalos(const Vector3f* worldPositions, const Matrix4x4f& view, uint32_t cullingMask,
                   dynamic_array<uint32_t>& visible);

private:
    HaloData* Find(int handle);

    dynamic_array<HaloData> m_Halos;
    TransformReplacementWatch m_TransformWatch;
    Material* m_Material = nullptr; // made on first draw, owned
    int32_t m_MaterialID = 0;
};

// The one manager, made and destroyed with the render manager's class.
void InitializeHaloManager();
void CleanupHaloManager();
HaloManager* GetHaloManager();

// Vertex counts of the chunks for `visibleCount` halos: 64 halos per chunk.
int GetHaloChunkCount(int visibleCount);
int GetHaloChunkVertexCount(int visibleCount, int chunk);

// The colour of a halo close to the camera fades out over its last size of
// distance: full at 2 x size in front, 1/256 at size in front.
ColorRGBA32 ApplyHaloNearFade(ColorRGBA32 color, float viewZ, float size);

// The 21 positions of one halo in view space (camera looks down -z).
void GetHaloVertexPositionsMono(Vector3f* out, const Vector3f& viewPosition, float size, float viewZ);
// The 21 positions in world space, facing `cameraPosition`.
void GetHaloVertexPositionsStereo(Vector3f* out, const Vector3f& worldPosition, const Vector3f& cameraPosition,
                                  float size);

// Writes the 21 vertices of one halo: the near fade, the conversion to
// linear space when `linearColorSpace`, positions and the fan's UVs.
void WriteHaloVertices(HaloVertex* out, const HaloManager::HaloData& halo, bool stereo,
                       const Vector3f& cameraPosition, bool linearColorSpace);

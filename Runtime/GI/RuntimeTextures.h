#pragma once
// One system's realtime GI data as an ordinary texture, for the debug
// views: its albedo or emissive input, its irradiance or directionality
// output (read from the system's output atlas at its offset), or the lit
// points of its input workspace. A terrain split into chunk systems gives
// one texture for the whole terrain (neighbouring output chunks share their
// edge texels).
//
// Lookups: the input system hash names the mapping's system, whose
// radiosity hash names the loaded data. Result codes of the fill: 0 done,
// 2 no size for the system and type, 3 no such system in the mapping,
// 4 no source texture or its pixels unreadable, 5 no data for the type,
// 6 no texture to write to.
//
// Ownership: a job owns the texture it made until Create hands it over
// (the caller then destroys it with DestroySingleObject); a texture of a
// failed fill goes with the job. Threads: main thread. Nothing is logged.
#include "Runtime/GI/GISystemTextures.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Math/Color.h"

#include <cstdint>

class EnlightenRuntimeManager;
class EnlightenSceneMapping;
class Texture2D;

enum RuntimeTextureResult : int32_t
{
    kRuntimeTextureDone = 0,
    kRuntimeTextureNoSize = 2,
    kRuntimeTextureNoSystem = 3,
    kRuntimeTextureNoSource = 4,
    kRuntimeTextureNoData = 5,
    kRuntimeTextureNoTexture = 6,
};

// The size of the lit-points texture of n points: width the integer part
// of sqrt(n) (at least 1), height n / width + 1; false for n < 1.
bool InputWorkspaceTextureSize(uint32_t points, int& width, int& height);
// A terrain of numX x numY chunks of width x height: outputs (irradiance,
// directionality) share edge texels, the other kinds do not.
void TerrainTextureSize(int type, int numX, int numY, int& width, int& height);

bool GetRuntimeTextureSize(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash, int type,
                           int& width, int& height);
// width x height texels of albedo, emission (halves clamped to 8 bits) or
// lit points (texelCount zeroed first) into `out`.
bool GetRuntimeTextureDataRGBA32(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash,
                                 int type, ColorRGBA32* out, int texelCount);

class CreateEnlightenRuntimeTextureJob
{
public:
    CreateEnlightenRuntimeTextureJob(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, int type,
                                     const Hash128& runtimeTextureHash, const Hash128& inputSystemHash);
    ~CreateEnlightenRuntimeTextureJob();
    CreateEnlightenRuntimeTextureJob(const CreateEnlightenRuntimeTextureJob&) = delete;
    CreateEnlightenRuntimeTextureJob& operator=(const CreateEnlightenRuntimeTextureJob&) = delete;

    // Makes the target texture of the system's size (and the source for
    // the output kinds); false without one.
    bool Prepare();
    // Fills the target; one of the result codes above.
    int CreateRuntimeTexture();
    // Prepare, fill, upload: the texture (the caller's now) or null.
    Texture2D* Create();

    Texture2D* GetTexture() const { return m_Texture; }
    const Hash128& GetRuntimeTextureHash() const { return m_RuntimeTextureHash; }

private:
    int FillColorRGBA32();
    int FillColorRGBAf();
    bool OutputSize(int& width, int& height, bool& terrain) const;

    EnlightenRuntimeManager& m_Manager;
    const EnlightenSceneMapping& m_Mapping;
    int m_Type;
    Hash128 m_RuntimeTextureHash;
    Hash128 m_InputSystemHash;
    Texture2D* m_Source = nullptr;
    Texture2D* m_Texture = nullptr;
};

#pragma once
// Per-object shader set-up the render loops call just before a draw: the
// object's lightmap keywords and textures, its baked shadow mask, its world
// matrix with its winding, which sub-shader of a shader (or of a
// replacement shader) draws it, and the quality level's render options.
// No state of their own: their effects are the device's built-in values and
// the keyword set of the pass context they are given.
//
// Lightmaps: the tables are the caller's (null: the scene has none; nothing
// in this build bakes lightmaps). An index above 0xFFFD means no lightmap;
// an index past a table binds the empty record (texture 0).
//
// Threads: wherever the loop sets up a draw; each call touches only the
// given pass context and the calling thread's device.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/ShaderTags.h"

#include <cstdint>

class Matrix4x4f;
class Shader;
class SharedMaterialData;
struct ShaderPassContext;

// Static (baked) and dynamic (realtime) lightmap indices of a renderer.
struct LightmapIndices
{
    uint16_t staticIndex = 0xFFFF;
    uint16_t dynamicIndex = 0xFFFF;
};

// One lightmap: colour, directionality and shadow mask.
struct LightmapTextures
{
    TextureID lightmap;
    TextureID directionality;
    TextureID shadowMask;
};

struct LightmapTables
{
    const LightmapTextures* baked = nullptr;
    uint32_t bakedCount = 0;
    const LightmapTextures* realtime = nullptr;
    uint32_t realtimeCount = 0;
    // The mode word before the lightmaps mode: 2 rules out the combined
    // directional keyword.
    int32_t modeWord = 0;
    int32_t lightmapsMode = 0; // 1: combined directional
};

struct SharedLightmapSettingsData;

// The baked and realtime lightmap tables of the lightmap settings in force
// (empty without settings), taken once per render loop. Holds a reference
// to the settings' shared data, which changes only by copy, so a loop on
// another thread keeps reading the tables it started with.
class LightmapTablesInForce
{
public:
    LightmapTablesInForce();
    ~LightmapTablesInForce();
    LightmapTablesInForce(const LightmapTablesInForce&) = delete;
    LightmapTablesInForce& operator=(const LightmapTablesInForce&) = delete;
    const LightmapTables* Get() const { return &m_Tables; }

private:
    SharedLightmapSettingsData* m_Data = nullptr;
    LightmapTextures* m_Records = nullptr;   // baked, then realtime
    LightmapTables m_Tables;
};

// Built-in texture slots of the device written here.
enum : int32_t
{
    kBuiltinTexWhite = 0,
    kBuiltinTexLightmap = 12,
    kBuiltinTexLightmapInd = 13,
    kBuiltinTexShadowMask = 14,
    kBuiltinTexDynamicLightmap = 15,
    kBuiltinTexDynamicDirectionality = 16,
};

void SetupObjectLightmaps(const LightmapTables* tables, LightmapIndices indices, ShaderPassContext& context, bool keywordsOnly);
// Binds the object's shadow mask (white without one, or when not used);
// sets or clears "SHADOWS_SHADOWMASK" when setKeyword.
void SetupBakedOcclusionForGeometry(bool useShadowMask, const LightmapTables* tables, LightmapIndices indices, ShaderPassContext& context,
                                    bool setKeyword);
// World matrix and winding (odd negative scale, bit 2 of the transform
// type) of the next draw on the calling thread's device.
void SetupObjectMatrix(const Matrix4x4f& matrix, int transformType);
// Bit 0: the current quality level's soft vegetation.
int GetCurrentRenderOptions();

// -1: the object has no sub-shader to draw with. Without a replacement:
// the shader's active sub-shader. With one: tag <= 0 takes its sub-shader
// 0; otherwise the object's value of the tag (the material's override, then
// the shader's own) picks the replacement's sub-shader with that value.
int CalculateSubShaderIndexToUse(const Shader* shader, const Shader* replacement, ShaderTagID tag, ShaderTagID tagValue);
int CalculateSubShaderIndexToUse(const Shader* shader, const Shader* replacement, ShaderTagID tag, const SharedMaterialData& material);

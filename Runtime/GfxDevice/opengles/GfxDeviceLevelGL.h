#pragma once
// The OpenGL feature levels the device runs at. Levels 1 to 5 are OpenGL ES,
// 6 to 13 desktop OpenGL core profiles; the device asks for a level and the
// entry-point loader brings it down to what the context really offers.
#include <cstdint>

enum GfxDeviceLevelGL : int32_t
{
    kGfxLevelUninitialized = 0,
    kGfxLevelES2 = 1,
    kGfxLevelES3 = 2,
    kGfxLevelES31 = 3,
    kGfxLevelES31AEP = 4,
    kGfxLevelES32 = 5,
    kGfxLevelCore32 = 6,
    kGfxLevelCore33 = 7,
    kGfxLevelCore40 = 8,
    kGfxLevelCore41 = 9,
    kGfxLevelCore42 = 10,
    kGfxLevelCore43 = 11,
    kGfxLevelCore44 = 12,
    kGfxLevelCore45 = 13,

    kGfxLevelFirst = kGfxLevelES2,
    kGfxLevelLast = kGfxLevelCore45,
    kGfxLevelESFirst = kGfxLevelES2,
    kGfxLevelESLast = kGfxLevelES32,
    kGfxLevelCoreFirst = kGfxLevelCore32,
    kGfxLevelCoreLast = kGfxLevelCore45,
};

inline bool IsGfxLevelES(GfxDeviceLevelGL level) { return level >= kGfxLevelESFirst && level <= kGfxLevelESLast; }
inline bool IsGfxLevelES2(GfxDeviceLevelGL level) { return level == kGfxLevelES2; }
// OpenGL ES 3.0 and above (levels 2 to 5).
inline bool IsGfxLevelES3(GfxDeviceLevelGL level) { return level >= kGfxLevelES3 && level <= kGfxLevelESLast; }
inline bool IsGfxLevelCore(GfxDeviceLevelGL level) { return level >= kGfxLevelCoreFirst && level <= kGfxLevelCoreLast; }

// The level's display name, " <OpenGL ES 3.0>" and the like; with the
// "force-clamped" option on the command line the names say "(no
// extensions)". Level 0 and values outside the enumeration are " <OpenGL>".
const char* GetGfxDeviceLevelString(GfxDeviceLevelGL level);

namespace gl
{
    // What a level guarantees: its GL version and the shader capability
    // bits every context of that level has.
    struct LevelDesc
    {
        int32_t major;
        int32_t minor;
        int32_t shaderCapsMask;
    };

    // The record of a level from 1 to 13. Other values are the caller's
    // error: they get the record of level 1 (OpenGL ES 2.0), the level that
    // promises least.
    const LevelDesc& GetLevelDesc(GfxDeviceLevelGL level);

    // The highest level a context reporting major.minor allows, for a
    // request in the same family (OpenGL ES for requests 1 to 5, desktop
    // above), and the requested level brought down to it.
    GfxDeviceLevelGL GetContextLevelBound(GfxDeviceLevelGL requested, int32_t major, int32_t minor);
    GfxDeviceLevelGL LowerLevelToContext(GfxDeviceLevelGL requested, int32_t major, int32_t minor);
}

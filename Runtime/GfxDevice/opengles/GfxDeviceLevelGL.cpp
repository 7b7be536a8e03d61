/*
 * Turns a device level into a display name or a version record, and turns a reported context
 * version into the highest level it permits. Both lookups index constant tables, so the order of
 * the entries must follow the enumeration. LowerLevelToContext takes the smaller of the request
 * and the bound, so a bound of kGfxLevelCore45 leaves any valid request as it is.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"

#include "Runtime/Misc/ProcessArguments.h"

#include <algorithm>

const char* GetGfxDeviceLevelString(GfxDeviceLevelGL level)
{
    static const char* const kNames[] = {
        " <OpenGL>", " <OpenGL ES 2.0>", " <OpenGL ES 3.0>", " <OpenGL ES 3.1>", " <OpenGL ES 3.1 AEP>",
        " <OpenGL ES 3.2>", " <OpenGL 3.2>", " <OpenGL 3.3>", " <OpenGL 4.0>", " <OpenGL 4.1>",
        " <OpenGL 4.2>", " <OpenGL 4.3>", " <OpenGL 4.4>", " <OpenGL 4.5>"};
    static const char* const kClampedNames[] = {
        " <OpenGL>", " <OpenGL ES 2.0 (no extensions)>", " <OpenGL ES 3.0 (no extensions)>",
        " <OpenGL ES 3.1 (no extensions)>", " <OpenGL ES 3.1 AEP (no extensions)>",
        " <OpenGL ES 3.2 (no extensions)>", " <OpenGL 3.2 (no extensions)>", " <OpenGL 3.3 (no extensions)>",
        " <OpenGL 4.0 (no extensions)>", " <OpenGL 4.1 (no extensions)>", " <OpenGL 4.2 (no extensions)>",
        " <OpenGL 4.3 (no extensions)>", " <OpenGL 4.4 (no extensions)>", " <OpenGL 4.5 (no extensions)>"};
    if (level < kGfxLevelFirst || level > kGfxLevelLast)
        return kNames[0];
    return HasARGV("force-clamped") ? kClampedNames[level] : kNames[level];
}

namespace gl
{
const LevelDesc& GetLevelDesc(GfxDeviceLevelGL level)
{
    // Constant data: nothing to guard at first use.
    static const LevelDesc kLevels[] = {
        {2, 0, 0xE3},     {3, 0, 0xFEB},    {3, 1, 0x10CFEB}, {3, 1, 0x10CFEB}, {3, 2, 0x10CFEB},
        {3, 2, 0x1FFF},   {3, 3, 0x1FFF},   {4, 0, 0x1FFF},   {4, 1, 0x133FFF}, {4, 2, 0x133FFF},
        {4, 3, 0x13FFFF}, {4, 4, 0x13FFFF}, {4, 5, 0x13FFFF}};
    if (level < kGfxLevelFirst || level > kGfxLevelLast)
        return kLevels[0];
    // The records start at level 1 while the names start at level 0, so level 5 reads index 4, {3,
    // 2, 0x10CFEB}.
    return kLevels[level - 1];
}

GfxDeviceLevelGL GetContextLevelBound(GfxDeviceLevelGL requested, int32_t major, int32_t minor)
{
    if (requested >= kGfxLevelCoreFirst)
    {
        // Minor versions follow each other in the enumeration: 4.3 gives 8 + 3 = 11,
        // kGfxLevelCore43, and a minor above 5 stays at kGfxLevelCore45.
        if (major == 4)
            return static_cast<GfxDeviceLevelGL>(std::clamp(kGfxLevelCore40 + minor, int32_t(kGfxLevelCore40), int32_t(kGfxLevelCore45)));
        if (major == 3)
            return minor > 2 ? kGfxLevelCore33 : kGfxLevelCore32;
        return kGfxLevelCore45;
    }
    if (major == 3)
    {
        if (minor == 0)
            return kGfxLevelES3;
        // A request for kGfxLevelES31AEP on a 3.1 context therefore comes down to kGfxLevelES31.
        if (minor == 1)
            return kGfxLevelES31;
        return kGfxLevelCore45;
    }
    if (major == 2)
        return kGfxLevelES2;
    return kGfxLevelCore45;
}

GfxDeviceLevelGL LowerLevelToContext(GfxDeviceLevelGL requested, int32_t major, int32_t minor)
{
    return std::min(requested, GetContextLevelBound(requested, major, minor));
}
}

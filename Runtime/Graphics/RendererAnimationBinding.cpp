/*
 * Parses animation curve paths into 32-bit attributes and converts curve floats to and from
 * renderer settings. The two path parsers divide the work by curve kind: an object-reference curve
 * can only yield a material slot and a float curve only a shader property, so at most one of them
 * accepts a given path. Both write their output argument only on success. Parsing a property path
 * also interns its name, which the later bind step relies on.
 */
#include "Runtime/Graphics/RendererAnimationBinding.h"

#include "Runtime/Identifiers/CRC32.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    constexpr char kMaterialSlotPrefix[] = "m_Materials.Array.data[";
    constexpr char kMaterialPrefix[] = "material.";
}

// The terminator is not hashed. Callers must rule out null first, because strlen reads through the
// pointer.
uint32_t CalculatePathCRC(const char* path)
{
    return CRCDone(CRCFeed(CRCBegin(), path, std::strlen(path)));
}

bool GenerateMaterialReferenceBinding(const char* path, bool isObjectReferenceCurve, uint32_t& slot)
{
    if (path == nullptr || !isObjectReferenceCurve)
        return false;
    const size_t prefixLength = sizeof(kMaterialSlotPrefix) - 1;
    if (std::strncmp(path, kMaterialSlotPrefix, prefixLength) != 0 || std::strchr(path, ']') == nullptr)
        return false;
    const char* digits = path + prefixLength;
    char* end = nullptr;
    // strtol reports overflow through errno but never resets it, so a stale error would reject a
    // good path.
    errno = 0;
    const long value = std::strtol(digits, &end, 10);
    // Digits must be there and end at the bracket; a slot is never negative.
    if (end == digits || *end != ']' || errno != 0 || value < 0 || value > INT_MAX)
        return false;
    slot = uint32_t(value);
    return true;
}

bool GenerateMaterialPropertyBinding(const char* path, bool isObjectReferenceCurve, uint32_t& attribute)
{
    if (path == nullptr || isObjectReferenceCurve)
        return false;
    const size_t prefixLength = sizeof(kMaterialPrefix) - 1;
    if (std::strncmp(path, kMaterialPrefix, prefixLength) != 0)
        return false;
    const char* rest = path + prefixLength;
    const char* dot = std::strchr(rest, '.');
    if (dot == nullptr)
    {
        // Constructed for its effect on the name table: binding looks the name up by hash and
        // finds only interned names.
        ZezadoDad::FastPropertyName name(rest);
        attribute = (ZezadoDad::GenerateFastPropertyName28BitHash(rest) & RendererAnimationBindingAttribute::kPropertyMask)
            | RendererAnimationBindingAttribute::kFloatProperty;
        return true;
    }
    // Exactly one character may follow the first dot, so "material._A.b.x" is refused.
    if (dot[1] == '\0' || dot[2] != '\0')
        return false;
    uint32_t component = 0;
    bool colour = false;
    switch (dot[1])
    {
        case 'r': colour = true; [[fallthrough]];
        case 'x': component = 0; break;
        case 'g': colour = true; [[fallthrough]];
        case 'y': component = 1; break;
        case 'b': colour = true; [[fallthrough]];
        case 'z': component = 2; break;
        case 'a': colour = true; [[fallthrough]];
        case 'w': component = 3; break;
        default: return false;
    }
    const std::string propertyName(rest, size_t(dot - rest));
    ZezadoDad::FastPropertyName name(propertyName.c_str());
    // For "material._Color.g" the component is 1 and the colour bit is set, making the top four
    // bits 0x5; ".y" gives 0x1.
    attribute = (ZezadoDad::GenerateFastPropertyName28BitHash(propertyName.c_str())
                 & RendererAnimationBindingAttribute::kPropertyMask)
        | (component << RendererAnimationBindingAttribute::kComponentShift)
        | (colour ? uint32_t(RendererAnimationBindingAttribute::kColorComponent) : 0u);
    return true;
}

float GetReceiveShadowsValue(uint32_t rendererFlags)
{
    return (rendererFlags & RendererFlags::kReceiveShadows) != 0 ? 1.0f : 0.0f;
}

uint32_t SetReceiveShadowsValue(uint32_t rendererFlags, float value)
{
    // NaN fails both comparisons and therefore clears the flag.
    if (value > 0.001f || value < -0.001f)
        return rendererFlags | RendererFlags::kReceiveShadows;
    return rendererFlags & ~uint32_t(RendererFlags::kReceiveShadows);
}

int16_t SortingOrderFromValue(float value)
{
    // Curves can carry any float: out-of-range and NaN values are pinned
    // before the conversion, which would otherwise be undefined.
    const float rounded = std::floor(value + 0.5f);
    // The negated comparison also catches NaN, which a plain "less than" would let through.
    if (!(rounded >= -2147483648.0f))
        return 0;
    if (rounded >= 2147483648.0f)
        return int16_t(-1);
    // Keeps the low 16 bits: 40000 becomes -25536.
    return int16_t(int32_t(rounded));
}

void InitializeRendererAnimationBindingInterface()
{
}

void CleanupRendererAnimationBindingInterface()
{
}

#pragma once
// How an animation system reaches renderer properties: material references
// per slot ("m_Materials.Array.data[N]"), material shader properties
// ("material.<name>" or "material.<name>.<component>") and a small table of
// renderer fields found by the CRC-32 of their path.
//
// This build has no animation system, so nothing registers these bindings
// at start-up (InitializeRendererAnimationBindingInterface does nothing);
// the path parsing and the field table are complete so an animation module
// can register them as they are.
// Thread: main thread. Nothing here throws.
#include "Runtime/Graphics/RendererTypes.h"

#include <cstddef>
#include <cstdint>

class Renderer;

namespace RendererAnimationBindingAttribute
{
    enum : uint32_t
    {
        kPropertyMask = 0x0FFFFFFFu, // 28-bit name hash while generating, name index once bound
        kComponentShift = 28,        // 2 bits: x/r, y/g, z/b, w/a
        kColorComponent = 1u << 30,  // the component was named by a colour letter
        kFloatProperty = 1u << 31,   // no component
    };
}

// A material slot curve: true with the slot for an object-reference curve
// on "m_Materials.Array.data[<integer other than -1>]".
bool GenerateMaterialReferenceBinding(const char* path, bool isObjectReferenceCurve, uint32_t& slot);

// A float curve on "material.<name>[.<one of rgbaxyzw>]": the attribute
// carries the name's 28-bit hash, the component and the two kind bits. The
// name is interned in the property-name table.
bool GenerateMaterialPropertyBinding(const char* path, bool isObjectReferenceCurve, uint32_t& attribute);

// Renderer fields animated through the generic table.
float GetReceiveShadowsValue(uint32_t rendererFlags);
// Set when |value| > 0.001, else cleared.
uint32_t SetReceiveShadowsValue(uint32_t rendererFlags, float value);
// Rounded to nearest (halves up), truncated to 16 bits.
int16_t SortingOrderFromValue(float value);

// A table of at most Capacity renderer fields found by the CRC-32 of their
// property path.
template<size_t Capacity>
class GenericPropertyBindingT
{
public:
    typedef float (*Getter)(void* object);
    typedef void (*Setter)(void* object, float value);
    enum ValueType { kFloat = 0, kInt = 1, kBool = 2 };

    struct Entry
    {
        uint32_t crc;
        Getter getter;
        Setter setter;
        ValueType type;
        bool discrete;
    };

    // False (and nothing added) once the table holds Capacity entries.
    bool Register(const char* path, ValueType type, Getter getter, Setter setter, bool discrete);

    // The attribute is the path's CRC-32; fails for object-reference curves
    // and unknown paths.
    bool GenerateBinding(const char* path, bool isObjectReferenceCurve, uint32_t& attribute, bool& discrete) const;
    // The index of the entry with that CRC, -1 when none.
    int BindValue(uint32_t attribute) const;
    float GetFloatValue(int index, void* object) const { return m_Entries[index].getter(object); }
    void SetFloatValue(int index, void* object, float value) const { m_Entries[index].setter(object, value); }
    size_t GetCount() const { return m_Count; }
    const Entry& GetEntry(int index) const { return m_Entries[index]; }

private:
    Entry m_Entries[Capacity] = {};
    size_t m_Count = 0;
};

uint32_t CalculatePathCRC(const char* path);

template<size_t Capacity>
bool GenericPropertyBindingT<Capacity>::Register(const char* path, ValueType type, Getter getter, Setter setter,
                                                 bool discrete)
{
    if (m_Count >= Capacity || path == nullptr)
        return false;
    m_Entries[m_Count++] = Entry{CalculatePathCRC(path), getter, setter, type, discrete};
    return true;
}

template<size_t Capacity>
bool GenericPropertyBindingT<Capacity>::GenerateBinding(const char* path, bool isObjectReferenceCurve,
                                                        uint32_t& attribute, bool& discrete) const
{
    if (isObjectReferenceCurve || path == nullptr)
        return false;
    const int index = BindValue(CalculatePathCRC(path));
    if (index < 0)
        return false;
    attribute = m_Entries[index].crc;
    discrete = m_Entries[index].discrete;
    return true;
}

template<size_t Capacity>
int GenericPropertyBindingT<Capacity>::BindValue(uint32_t attribute) const
{
    for (size_t i = 0; i < m_Count; ++i)
        if (m_Entries[i].crc == attribute)
            return int(i);
    return -1;
}

// Does nothing without an animation system, which is always the case here.
void InitializeRendererAnimationBindingInterface();
void CleanupRendererAnimationBindingInterface();

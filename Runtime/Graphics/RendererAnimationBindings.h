#pragma once
// The three renderer bindings an animation system would register for the
// Renderer type, working on real renderers and materials: material
// references per slot, material shader properties (written into the
// renderer's own property sheet, never into the materials) and the table of
// renderer fields ("m_ReceiveShadows", "m_SortingOrder").
//
// No animation system exists in this build, so nothing registers or drives
// them; they are complete for a module that would.
// Thread: main thread. Nothing throws; an unknown slot, property or entry
// reads 0 and writes nothing.
#include "Runtime/Graphics/RendererAnimationBinding.h"

class Renderer;

// A curve bound to one renderer: the attribute the binding chose and the
// target.
struct RendererBoundCurve
{
    uint32_t attribute = 0;
    Renderer* target = nullptr;
};

// Object-reference curves on material slots.
class RendererAnimationBinding
{
public:
    // The attribute is the slot.
    bool GenerateBinding(const char* path, bool isObjectReferenceCurve, uint32_t& attribute) const
    {
        return GenerateMaterialReferenceBinding(path, isObjectReferenceCurve, attribute);
    }
    void BindValue(uint32_t attribute, Renderer& target, RendererBoundCurve& out) const { out = RendererBoundCurve{attribute, &target}; }
    // The slot's material instance ID, 0 for a slot past the material count.
    int GetPPtrValue(const RendererBoundCurve& curve) const;
    void SetPPtrValue(const RendererBoundCurve& curve, int instanceID) const;
    float GetFloatValue(const RendererBoundCurve&) const { return 0.0f; }
    void SetFloatValue(const RendererBoundCurve&, float) const {}
};

// Float curves on material shader properties.
class RendererMaterialAnimationBinding
{
public:
    bool GenerateBinding(const char* path, bool isObjectReferenceCurve, uint32_t& attribute) const
    {
        return GenerateMaterialPropertyBinding(path, isObjectReferenceCurve, attribute);
    }
    // Turns the name hash into the property index (kind bits kept); false
    // when no interned name has the hash.
    bool BindValue(uint32_t attribute, Renderer& target, RendererBoundCurve& out) const;
    // The renderer's own sheet first, then the first material slot that has
    // the property (its colour component or float); 0 otherwise.
    float GetFloatValue(const RendererBoundCurve& curve) const;
    // Into the renderer's own sheet (made private), its hash recomputed.
    void SetFloatValue(const RendererBoundCurve& curve, float value) const;
    int GetPPtrValue(const RendererBoundCurve&) const { return 0; }
    void SetPPtrValue(const RendererBoundCurve&, int) const {}
};

// The generic table with the renderer's two animated fields registered.
void RegisterRendererGenericProperties(GenericPropertyBindingT<16>& table);
